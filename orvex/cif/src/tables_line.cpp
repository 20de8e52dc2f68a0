// The line writer of the tables: entries side by side at their columns, numbers in CIF notation rounded
// to the decimals the template allows, the s.u. in units of the last digit.
#include "orvex/cif/tables_line.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "ciftbx/numb.hpp"
#include "xtalmath/text.hpp"

namespace orvex::cif_tables {

namespace {

constexpr int kLineWidth = 128;

// A whole text read as one number; false when anything is left over.
bool read_number(const std::string& text, double& value) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  value = std::strtod(begin, &end);
  return end == begin + text.size() && std::isfinite(value);
}

}  // namespace

std::string reformat_number(const std::string& text, int power, int max_decimals) {
  const std::size_t length = text.size();
  // The number ends before the bracket; a text without one is all number.
  std::size_t bracket = text.find('(');
  if (bracket == 0 || bracket == std::string::npos) bracket = length;
  const std::string mantissa = text.substr(0, bracket);
  const std::size_t point = mantissa.find('.');
  const int decimals_given = point == std::string::npos ? -1 : static_cast<int>(mantissa.size() - point - 1);
  double value = 0.0;
  if (!read_number(mantissa, value)) return text;
  double su = -1.0;
  if (length >= bracket + 2) {
    std::string digits = text.substr(bracket + 1);
    if (digits.back() == ')') digits.pop_back();
    double units = 0.0;
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || !read_number(digits, units))
      return text;
    su = units * std::pow(10.0, -std::max(decimals_given, 0));
  }
  const double scale = std::pow(10.0, power);
  value *= scale;
  if (su >= 0) su *= scale;
  // Ten decimals or more carry nothing a publication table shows.
  const int decimals = std::clamp(std::min(decimals_given - power, max_decimals), 0, 9);
  // Rounded as the decimal texts round (0.0055 to three decimals is 0.006), not as their binary values.
  std::string out = ciftbx::fixed_decimal(value, decimals);
  if (su >= 0) {
    std::string units = ciftbx::fixed_decimal(su, decimals);
    units.erase(std::remove(units.begin(), units.end(), '.'), units.end());
    const std::size_t first = units.find_first_not_of('0');
    // An s.u. below one unit of the last digit is shown as one unit.
    units = first == std::string::npos ? std::string("1") : units.substr(first);
    out += "(" + units + ")";
  }
  return out;
}

std::string tables_line(const std::vector<TemplateField>& fields) {
  std::string line(kLineWidth, ' ');
  int last = 0;
  for (const TemplateField& field : fields) {
    const std::string text = field.numeric ? reformat_number(field.text, field.power, field.max_decimals) : field.text;
    const int length = std::max(1, static_cast<int>(text.size()));
    int start = 0, end = 0;
    if (field.column == 0) {
      start = last + 1;
      end = start + length - 1;
    } else if (field.column > 0) {
      start = field.column;
      end = start + length - 1;
    } else {
      end = -field.column;
      if (field.numeric) {
        // Digits before the point (or the bracket) end at the column.
        std::size_t h = text.find('.');
        if (h == std::string::npos) h = text.find('(');
        if (h != std::string::npos) end += length - static_cast<int>(h);
      }
      start = std::max(1, end - length + 1);
    }
    end = std::min(end, kLineWidth);
    for (int c = start; c <= end; ++c) {
      const std::size_t k = static_cast<std::size_t>(c - start);
      line[static_cast<std::size_t>(c - 1)] = k < text.size() ? text[k] : ' ';
    }
    last = std::min(std::max(last, end), kLineWidth - 1);
  }
  return line.substr(0, static_cast<std::size_t>(std::max(last, 1))) + " ";
}

}  // namespace orvex::cif_tables
