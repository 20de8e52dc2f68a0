// xtalmath text helpers: case, justification, closing up, file names, one-number reads, atom labels.
#include "xtalmath/text.hpp"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace xtalmath {

namespace {

constexpr char blank = ' ';

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::size_t nonblank_length(std::string_view text) {
  const std::size_t last = text.find_last_not_of(blank);
  return last == std::string_view::npos ? 0 : last + 1;
}

std::string fit(std::string result, std::size_t length) {
  if (length != natural_length) result.resize(length, blank);
  return result;
}

// The first blank-delimited field of a text as a Fortran read of the line's first 80 characters
// sees it after left-justification. Empty when there is no field or the 80 columns hold no blank.
bool first_field(std::string_view text, std::string_view& field) {
  constexpr std::size_t buffer = 80;
  const std::size_t n = std::min(nonblank_length(text), buffer);
  if (n == 0) return false;
  std::string_view content = text.substr(0, n);
  content.remove_prefix(std::min(content.find_first_not_of(blank), content.size()));
  const std::size_t end = content.find(blank);
  if (end == std::string_view::npos && content.size() == buffer) return false;
  field = content.substr(0, end);
  // A field of width 0 (the first 80 columns blank) is no valid edit descriptor.
  return !field.empty();
}

// Iw input: an optional sign and at least one digit, within 32 bits.
bool parse_integer(std::string_view field, int& value) {
  bool negative = false;
  if (field.front() == '+' || field.front() == '-') {
    negative = field.front() == '-';
    field.remove_prefix(1);
  }
  if (field.empty()) return false;
  std::int64_t v = 0;
  for (char c : field) {
    if (!is_digit(c)) return false;
    v = v * 10 + (c - '0');
    if (v > std::int64_t{std::numeric_limits<int>::max()} + 1) return false;
  }
  if (negative) v = -v;
  if (v > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(v);
  return true;
}

// Fw.0 input: [sign] mantissa [exponent], the mantissa digits with an optional point (at least
// one digit), the exponent E, e, D or d with an optionally signed integer, or a sign directly
// followed by digits (1.5+2 is 150).
bool parse_real(std::string_view field, double& value) {
  std::size_t p = 0;
  const auto digits = [&] {
    const std::size_t start = p;
    while (p < field.size() && is_digit(field[p])) ++p;
    return field.substr(start, p - start);
  };
  bool negative = false;
  if (field[p] == '+' || field[p] == '-') negative = field[p++] == '-';
  const std::string_view whole = digits();
  std::string_view fraction;
  if (p < field.size() && field[p] == '.') {
    ++p;
    fraction = digits();
  }
  if (whole.empty() && fraction.empty()) return false;

  bool exponent_negative = false;
  std::string_view exponent;
  if (p < field.size()) {
    const char c = field[p];
    if (c == 'E' || c == 'e' || c == 'D' || c == 'd') {
      ++p;
      if (p < field.size() && (field[p] == '+' || field[p] == '-')) exponent_negative = field[p++] == '-';
    } else if (c == '+' || c == '-') {
      exponent_negative = c == '-';
      ++p;
    } else {
      return false;
    }
    exponent = digits();
    if (exponent.empty() || p != field.size()) return false;
  }

  // Rebuilt in the one form from_chars takes whatever the locale: digits.digits e[-]digits.
  std::string text;
  text.reserve(field.size() + 4);
  if (negative) text += '-';
  text += whole.empty() ? std::string_view("0") : whole;
  text += '.';
  text += fraction.empty() ? std::string_view("0") : fraction;
  if (!exponent.empty()) {
    text += 'e';
    if (exponent_negative) text += '-';
    text += exponent;
  }
  double v = 0.0;
  const auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec == std::errc::result_out_of_range) {
    // Too small to represent reads as zero; too large is a failure. The decimal order of the
    // leading significant digit plus the exponent tells which.
    std::int64_t order = 0;
    const std::size_t lead = whole.find_first_not_of('0');
    if (lead != std::string_view::npos) {
      order = static_cast<std::int64_t>(whole.size() - lead);
    } else {
      const std::size_t first = fraction.find_first_not_of('0');
      order = -static_cast<std::int64_t>(first == std::string_view::npos ? 0 : first);
    }
    std::int64_t e = 0;
    for (char c : exponent) e = std::min<std::int64_t>(e * 10 + (c - '0'), 1'000'000);
    if (exponent_negative) e = -e;
    if (order + e > 0) return false;
    value = negative ? -0.0 : 0.0;
    return true;
  }
  if (ec != std::errc() || ptr != text.data() + text.size()) return false;
  value = v;
  return true;
}

}  // namespace

void UPCASE(std::string& text) {
  for (char& c : text) c = to_upper(c);
}

void LOCASE(std::string& text) {
  for (char& c : text) c = to_lower(c);
}

void TRIM(std::string& text) {
  const std::size_t lead = std::min(text.find_first_not_of(blank), text.size());
  if (lead == 0) return;
  std::copy(text.begin() + static_cast<std::ptrdiff_t>(lead), text.end(), text.begin());
  std::fill(text.end() - static_cast<std::ptrdiff_t>(lead), text.end(), blank);
}

void TRIMR(std::string& text) {
  const std::size_t trail = text.size() - nonblank_length(text);
  if (trail == 0 || trail == text.size()) return;
  std::copy_backward(text.begin(), text.end() - static_cast<std::ptrdiff_t>(trail), text.end());
  std::fill(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(trail), blank);
}

int LENG(std::string_view text) { return static_cast<int>(nonblank_length(text)); }

std::string CONTRACTSTRING(std::string_view text, std::size_t length) {
  text = text.substr(0, 1000);
  std::string result;
  result.reserve(text.size());
  for (char c : text)
    if (c != blank) result += c;
  return fit(std::move(result), length);
}

std::string SHORTNAME(std::string_view path, std::size_t length) {
  path = path.substr(0, nonblank_length(path));
  // "\" separates the folders of the paths the suite has always stored; "/" those of this system.
  const std::size_t separator = path.find_last_of("\\/");
  if (separator != std::string_view::npos) path.remove_prefix(separator + 1);
  return fit(std::string(path), length);
}

void READIBUF(std::string_view text, int& value, int& ierr) {
  value = 0;
  ierr = 1;
  std::string_view field;
  int v = 0;
  if (!first_field(text, field) || !parse_integer(field, v)) return;
  value = v;
  ierr = 0;
}

void READRBUF(std::string_view text, double& value, int& ierr) {
  value = 0.0;
  ierr = 1;
  std::string_view field;
  double v = 0.0;
  if (!first_field(text, field) || !parse_real(field, v)) return;
  value = v;
  ierr = 0;
}

void PTBRK(std::string& label, std::size_t declared) {
  const std::size_t n = nonblank_length(label);
  if (n <= 1 || n >= declared || label.find('(') != std::string::npos) return;
  const char second = label[1];
  const bool two_letter = (second >= 'a' && second <= 'z') || (second >= 'A' && second <= 'Z');
  const std::size_t symbol = two_letter ? 2 : 1;
  if (n == symbol) return;

  std::string result;
  result.reserve(std::max(label.size(), n + 2));
  result.append(label, 0, symbol);
  result += '(';
  result.append(label, symbol, n - symbol);
  if (result.size() < declared) result += ')';
  if (result.size() < label.size()) result.resize(label.size(), blank);
  label = std::move(result);
}

void RMBRK(std::string& label) {
  if (label.find('(') == std::string::npos) return;
  const std::size_t n = nonblank_length(label);
  // Labels pass through an 80-character work buffer: a longer one keeps its first 80 characters.
  constexpr std::size_t buffer = 80;
  std::size_t out = 0;
  for (std::size_t i = 0; i < n && out < buffer; ++i)
    if (label[i] != '(' && label[i] != ')') label[out++] = label[i];
  std::fill(label.begin() + static_cast<std::ptrdiff_t>(out), label.end(), blank);
}

}  // namespace xtalmath
