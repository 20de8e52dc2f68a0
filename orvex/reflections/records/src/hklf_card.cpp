/*
 * Turns the text of an HKLF card into settings (code, scale, index matrix and a thirteenth number)
 * or into a fault with its words. The text is cut into fields, each field must pass a strict
 * number grammar, and the numbers are then judged by how many there are and by the determinant of
 * the matrix. The helpers for using the result apply the matrix to an index triple and tell
 * whether a triple lies outside the limiting sphere.
 */
#include "orvex/reflections/hklf_card.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include "xtalmath/mat3f.hpp"

namespace orvex {

// Sign and fraction are dropped, so codes -5.9 and 5 both give 5.
int HklfSettings::kind() const noexcept {
  // A code beyond every kind (1e39, nan) is none, and no int holds it.
  const double n = std::fabs(std::trunc(code));
  return n <= 1e6 ? static_cast<int>(n) : -1;
}

std::array<double, 3> HklfSettings::transformed(double h, double k, double l) const noexcept {
  const auto& m = matrix;
  return {m(1, 1) * h + m(1, 2) * k + m(1, 3) * l, m(2, 1) * h + m(2, 2) * k + m(2, 3) * l,
          m(3, 1) * h + m(3, 2) * k + m(3, 3) * l};
}

// Numbers are counted from 1 as on the card. A wrong count leaves settings as they were, while a
// singular matrix is reported after settings have been filled.
HklfCardFault read_hklf_numbers(std::span<const double> numbers, HklfSettings& settings) {
  const std::size_t n = numbers.size();
  // Code and scale may stand alone or be left out, but a matrix needs all nine elements: 2 + 9 =
  // 11, so 3 to 10 numbers would be a matrix cut short.
  if ((n >= 3 && n <= 10) || n > max_hklf_numbers) return HklfCardFault::number_count;
  const auto number = [&](std::size_t i, double otherwise) { return i <= n ? numbers[i - 1] : otherwise; };
  HklfSettings s;
  s.code = number(1, 0);
  s.scale = number(2, 1);
  xtalmath::Mat3f single{};
  if (n >= 11) {
    std::array<double, 9> rows{};
    std::copy_n(numbers.begin() + 2, 9, rows.begin());
    s.matrix = xtalmath::Mat3::from_rows(rows);
    // The determinant is judged on a single precision copy; the settings keep the matrix as
    // from_rows made it.
    for (std::size_t i = 0; i < 9; ++i) single[i] = static_cast<float>(s.matrix[i]);
  } else {
    single = xtalmath::Mat3f::identity();
  }
  s.condensed_start = number(13, 0);
  settings = s;
  const double det = single.determinant();
  // A determinant that is no number (an element beyond single precision) is no matrix of axes either.
  return !(std::fabs(det) >= 0.01) ? HklfCardFault::singular_matrix : HklfCardFault::none;
}

namespace {

bool digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

// Takes "1.", ".5" and "-2e3", refuses ".", "1e" and "+-1". On refusal value is left untouched.
bool card_number(std::string_view field, double& value) {
  // The grammar first, so that no reader takes more than another: from_chars alone would take "inf",
  // "nan" and "infinity" as numbers.
  std::size_t i = 0;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
  bool digits = false;
  while (i < field.size() && digit(field[i])) ++i, digits = true;
  if (i < field.size() && field[i] == '.') {
    ++i;
    while (i < field.size() && digit(field[i])) ++i, digits = true;
  }
  if (!digits) return false;
  if (i < field.size() && (field[i] == 'e' || field[i] == 'E')) {
    ++i;
    if (i < field.size() && (field[i] == '+' || field[i] == '-')) ++i;
    const std::size_t exponent = i;
    while (i < field.size() && digit(field[i])) ++i;
    if (i == exponent) return false;
  }
  if (i != field.size()) return false;
  // from_chars reads a leading minus but not a plus, so the plus is stepped over. field[0] exists
  // because a digit was found.
  const std::size_t first = field[0] == '+' ? 1 : 0;
  double v = 0;
  const auto [end, ec] = std::from_chars(field.data() + first, field.data() + field.size(), v);
  // "1e999" passes the grammar but is out of range for a double, and is refused here.
  if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(v)) return false;
  value = v;
  return true;
}

// The fields are views into the caller's text, which must outlive them. Runs of separators count
// as one, so "4,,1" gives two fields.
std::vector<std::string_view> card_fields(std::string_view text, std::string_view more) {
  text = text.substr(0, text.find('!'));
  std::string separators = " \t,\r";
  separators += more;
  std::vector<std::string_view> fields;
  for (std::size_t at = text.find_first_not_of(separators); at != std::string_view::npos;
       at = text.find_first_not_of(separators, at)) {
    const std::size_t end = std::min(text.find_first_of(separators, at), text.size());
    fields.push_back(text.substr(at, end - at));
    at = end;
  }
  return fields;
}

HklfCardReading read_hklf_card(std::string_view text) {
  HklfCardReading out;
  std::vector<double> numbers;
  for (const std::string_view field : card_fields(text)) {
    double v = 0;
    if (!card_number(field, v)) {
      out.fault = HklfCardFault::not_a_number;
      out.field = std::string(field);
      // On a bad field, count is how many numbers were read before it.
      out.count = static_cast<int>(numbers.size());
      return out;
    }
    numbers.push_back(v);
  }
  out.count = static_cast<int>(numbers.size());
  out.fault = read_hklf_numbers(numbers, out.settings);
  return out;
}

std::string hklf_card_fault_words(const HklfCardReading& card) {
  switch (card.fault) {
  case HklfCardFault::none: return {};
  case HklfCardFault::not_a_number: return "the HKLF card cannot be read as the code and index matrix of the data";
  case HklfCardFault::number_count:
    if (card.count > static_cast<int>(max_hklf_numbers))
      return "the HKLF card gives " + std::to_string(card.count) + " numbers, more than the " +
             std::to_string(max_hklf_numbers) + " it holds";
    return "the HKLF card gives " + std::to_string(card.count) +
           " numbers, which are neither n and s alone nor the nine numbers of an index matrix after them";
  case HklfCardFault::singular_matrix:
    return "the index matrix of the HKLF card is singular (its determinant is below 0.01)";
  }
  return {};
}

bool beyond_limiting_sphere(const xtalmath::UnitCell& cell, double wavelength, const std::array<double, 3>& hkl) {
  // sin(theta) = lambda / 2d above 1. Products of 1e30 and more stay finite in a double; what is not finite
  // is beyond any sphere.
  const double inverse_d2 = cell.inverse_d2(hkl[0], hkl[1], hkl[2]);
  const double sin2 = inverse_d2 * wavelength * wavelength / 4;
  // Written as a negation so that nan counts as beyond: with a wavelength of 1, an inverse_d2 of 5
  // gives 1.25 and is beyond, 2 gives 0.5 and is not.
  return !(sin2 <= 1);
}

}  // namespace orvex
