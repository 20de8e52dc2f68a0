// CIF numbers with standard uncertainties: reading "1.234(5)" and writing a value with its s.u.
#include "ciftbx/numb.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

namespace ciftbx {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digits from pos on; pos moves past them.
std::string_view digits_at(std::string_view s, std::size_t& pos) {
  std::size_t start = pos;
  while (pos < s.size() && is_digit(s[pos])) ++pos;
  return s.substr(start, pos - start);
}

// "(12)" at pos: the digits inside; pos moves past the closing parenthesis. Empty when absent or malformed
// (then `bad` is set when an opening parenthesis was there).
std::string_view su_at(std::string_view s, std::size_t& pos, bool& bad) {
  if (pos >= s.size() || s[pos] != '(') return {};
  std::size_t p = pos + 1;
  std::string_view d = digits_at(s, p);
  if (d.empty() || p >= s.size() || s[p] != ')') {
    bad = true;
    return {};
  }
  pos = p + 1;
  return d;
}

double to_double(const std::string& text, bool& ok) {
  double v = 0.0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  ok = ec == std::errc() && ptr == text.data() + text.size() && std::isfinite(v);
  return v;
}

void drop_negative_zero(std::string& s) {
  if (s.empty() || s[0] != '-') return;
  for (std::size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == 'e' || c == 'E') break;
    if (c >= '1' && c <= '9') return;
  }
  s.erase(0, 1);
}

void apply_leading_zero(std::string& s, bool leading_zero) {
  if (leading_zero) return;
  if (s.size() > 1 && s[0] == '0' && s[1] == '.')
    s.erase(0, 1);
  else if (s.size() > 2 && s[0] == '-' && s[1] == '0' && s[2] == '.')
    s.erase(1, 1);
}

std::string plain_value(double value, const NumbStyle& style) {
  char buf[64];
  std::to_chars_result r;
  if (style.single_precision)
    r = std::to_chars(buf, buf + sizeof buf, static_cast<float>(value));
  else
    r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::general, 15);
  std::string s(buf, r.ptr);
  drop_negative_zero(s);
  apply_leading_zero(s, style.leading_zero);
  return s;
}

}  // namespace

std::optional<Numb> parse_numb(std::string_view s) {
  std::size_t pos = 0;
  std::string mantissa;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) {
    if (s[pos] == '-') mantissa += '-';
    ++pos;
  }
  std::string_view whole = digits_at(s, pos);
  std::string_view fraction;
  bool point = false;
  if (pos < s.size() && s[pos] == '.') {
    point = true;
    ++pos;
    fraction = digits_at(s, pos);
  }
  if (whole.empty() && fraction.empty()) return std::nullopt;
  mantissa.append(whole.empty() ? std::string_view("0") : whole);
  if (point && !fraction.empty()) {
    mantissa += '.';
    mantissa.append(fraction);
  }

  bool bad = false;
  std::string_view su_digits = su_at(s, pos, bad);
  if (bad) return std::nullopt;

  long exponent = 0;
  if (pos < s.size() && (s[pos] == 'e' || s[pos] == 'E')) {
    ++pos;
    bool negative = false;
    if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
    std::string_view e = digits_at(s, pos);
    if (e.empty() || e.size() > 4) return std::nullopt;
    std::from_chars(e.data(), e.data() + e.size(), exponent);
    if (negative) exponent = -exponent;
  }
  if (su_digits.empty()) {
    su_digits = su_at(s, pos, bad);
    if (bad) return std::nullopt;
  }
  if (pos != s.size()) return std::nullopt;

  bool ok = false;
  Numb n;
  n.value = to_double(mantissa + "e" + std::to_string(exponent), ok);
  if (!ok) return std::nullopt;
  if (!su_digits.empty()) {
    long scale = exponent - static_cast<long>(fraction.size());
    n.su = to_double(std::string(su_digits) + "e" + std::to_string(scale), ok);
    if (!ok) return std::nullopt;
  }
  return n;
}

std::optional<long long> decimal_units(double x, int pos) {
  if (!std::isfinite(x) || pos > 300 || pos < -300) return std::nullopt;
  // A power of ten below one is no binary number: multiply by its inverse, which is exact up to 10^22.
  const double q = pos <= 0 ? x * std::pow(10.0, -pos) : x / std::pow(10.0, pos);
  const double magnitude = std::fabs(q);
  if (!(magnitude < 9e15)) return std::nullopt;
  // The decimal text of x stands at the half where q falls short of it by the binary representation's error
  // (0.0055 is 0.0054999999999999999, 5.4999999999999991 in thousandths): a relative 1e-9 covers it.
  const auto units = static_cast<long long>(std::floor(magnitude + 0.5 + 1e-9 * std::max(1.0, magnitude)));
  return q < 0 ? -units : units;
}

std::string fixed_decimal(double x, int decimals) {
  const auto units = decimals >= 0 ? decimal_units(x, -decimals) : std::nullopt;
  if (!units) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", std::clamp(decimals, 0, 300), x);
    return buf;
  }
  std::string digits = std::to_string(*units < 0 ? -*units : *units);
  const auto d = static_cast<std::size_t>(decimals);
  if (digits.size() <= d) digits.insert(0, d + 1 - digits.size(), '0');
  if (d > 0) digits.insert(digits.size() - d, ".");
  // The sign of a value that rounds to zero goes, as no decimal shows it.
  return (*units < 0 ? "-" : "") + digits;
}

std::string format_numb(double value, double su, const NumbStyle& style) {
  if (!std::isfinite(value)) return "?";
  if (!(su > 0.0) || !std::isfinite(su)) return plain_value(value, style);

  // The s.u. to one or two significant digits: `digits` units of 10^pos, each rounded as the decimal text
  // of the s.u. rounds (0.0055 to one digit is 0.006).
  int e = static_cast<int>(std::floor(std::log10(su)));
  auto two = decimal_units(su, e - 1);
  if (two && *two >= 100) {
    ++e;
    two = decimal_units(su, e - 1);
  }
  if (!two) return plain_value(value, style);
  long long digits = *two;
  int pos = e - 1;
  if (*two > style.su_limit) {
    digits = decimal_units(su, e).value_or(0);
    pos = e;
  }
  if (pos > 15 || pos < -30)  // no fixed-point text could carry it
    return plain_value(value, style);

  std::string text;
  std::string su_text;
  if (pos < 0) {
    text = fixed_decimal(value, -pos);
    su_text = std::to_string(digits);
  } else {
    const double scale = std::pow(10.0, pos);
    const auto units = decimal_units(value, pos);
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.0f", units ? static_cast<double>(*units) * scale : value);
    text = buf;
    su_text = std::to_string(static_cast<long long>(std::llround(static_cast<double>(digits) * scale)));
  }
  drop_negative_zero(text);
  apply_leading_zero(text, style.leading_zero);
  return text + "(" + su_text + ")";
}

}  // namespace ciftbx
