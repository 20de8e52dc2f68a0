// Numeric input fields: the digits are gathered into a plain decimal text that from_chars
// converts with correct rounding, as gfortran's strtod does, so that "12.3" and "  1230" with
// F6.2 give the same double.
#include "decode.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>
#include <type_traits>

namespace fortio::detail {

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }
bool digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_nocase(std::string_view s, std::string_view word) {
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i)
    if (lower(s[i]) != word[i]) return false;
  return true;
}

// Steps over the leading blanks and the sign of a numeric field. False for an all-blank
// field, which reads as zero.
bool start_number(std::string_view f, std::size_t& i, bool& negative) {
  i = 0;
  negative = false;
  while (i < f.size() && blank(f[i])) ++i;
  if (i == f.size()) return false;
  if (f[i] == '+' || f[i] == '-') {
    negative = f[i] == '-';
    ++i;
  }
  return true;
}

template <class T>
Decoded decode_real_as(std::string_view f, int d, int k, bool bz, T& value) {
  const std::size_t n = f.size();
  std::size_t i = 0;
  bool negative = false;
  if (!start_number(f, i, negative)) {
    value = 0;
    return Decoded::ok;
  }
  {
    std::size_t e = n;
    while (e > i && blank(f[e - 1])) --e;
    const std::string_view word = f.substr(i, e - i);
    if (equals_nocase(word, "inf") || equals_nocase(word, "infinity")) {
      value = negative ? -std::numeric_limits<T>::infinity() : std::numeric_limits<T>::infinity();
      return Decoded::ok;
    }
    if (equals_nocase(word, "nan")) {
      value = std::numeric_limits<T>::quiet_NaN();
      return Decoded::ok;
    }
  }

  // Mantissa digits go into buf without leading zeros; their scale is tracked in exp10.
  char small[1100];
  std::string large;
  char* buf = small;
  if (n + 32 > sizeof small) {
    large.resize(n + 32);
    buf = large.data();
  }
  std::size_t nd = 0;
  unsigned long long mantissa = 0;  // of the first 19 significant digits
  bool any_digit = false, point = false;
  long exp10 = 0;
  for (; i < n; ++i) {
    char c = f[i];
    if (blank(c)) {
      if (!bz) continue;
      c = '0';
    }
    if (digit(c)) {
      any_digit = true;
      if (nd > 0 || c != '0') {
        if (nd < 19) mantissa = mantissa * 10 + static_cast<unsigned>(c - '0');
        buf[nd++] = c;
      }
      if (point) --exp10;
    } else if (c == '.') {
      if (point) return Decoded::bad;
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return Decoded::bad;
  if (!point && d > 0) exp10 -= d;

  if (i < n) {
    char c = lower(f[i]);
    if (c == 'e' || c == 'd' || c == 'q') {
      ++i;
      while (i < n && blank(f[i]) && !bz) ++i;
      c = i < n ? f[i] : '\0';
    }
    bool exp_negative = false, exp_sign = false;
    if (c == '+' || c == '-') {
      exp_negative = c == '-';
      exp_sign = true;
      ++i;
    }
    long e = 0;
    bool exp_digit = false;
    for (; i < n; ++i) {
      char x = f[i];
      if (blank(x)) {
        if (!bz) continue;
        x = '0';
        // As gfortran: under BZ a blank is an exponent digit only after a sign.
        exp_digit = exp_digit || exp_sign;
      } else if (!digit(x)) {
        return Decoded::bad;
      } else {
        exp_digit = true;
      }
      e = e * 10 + (x - '0');
      // gfortran's limit: a written exponent of 10000 or more is an error, not infinity.
      if (e >= 10000) return Decoded::bad;
    }
    if (!exp_digit) return Decoded::bad;
    exp10 += exp_negative ? -e : e;
  } else {
    exp10 -= k;
  }

  if (nd == 0) {
    value = negative ? -T(0) : T(0);
    return Decoded::ok;
  }
  if constexpr (std::is_same_v<T, double>) {
    // Clinger's fast path: an exact integer below 2^53 and an exact power of ten, so one
    // correctly rounded operation gives the correctly rounded value.
    constexpr double p10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                              1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (nd <= 15 && exp10 >= -22 && exp10 <= 22) {
      const double m = static_cast<double>(mantissa);
      const double v = exp10 < 0 ? m / p10[-exp10] : m * p10[exp10];
      value = negative ? -v : v;
      return Decoded::ok;
    }
  }
  std::size_t len = nd;
  buf[len++] = 'e';
  const auto r = std::to_chars(buf + len, buf + len + 24, exp10);
  len = static_cast<std::size_t>(r.ptr - buf);
  T v{};
  const auto res = std::from_chars(buf, buf + len, v);
  if (res.ec == std::errc::result_out_of_range) {
    // Too large becomes infinity, too small zero, as gfortran reads them.
    const bool huge = static_cast<long>(nd) + exp10 > 0;
    v = huge ? std::numeric_limits<T>::infinity() : T(0);
  } else if (res.ec != std::errc()) {
    return Decoded::bad;
  }
  value = negative ? -v : v;
  return Decoded::ok;
}

}  // namespace

Decoded decode_int(std::string_view f, bool bz, long long& value) {
  const std::size_t n = f.size();
  std::size_t i = 0;
  bool negative = false;
  if (!start_number(f, i, negative)) {
    value = 0;
    return Decoded::ok;
  }
  unsigned long long v = 0;
  bool any = false, overflow = false;
  for (; i < n; ++i) {
    char c = f[i];
    if (blank(c)) {
      if (!bz) continue;
      c = '0';
    }
    if (!digit(c)) return Decoded::bad;
    any = true;
    if (v > (std::numeric_limits<unsigned long long>::max() - 9) / 10)
      overflow = true;
    else
      v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (!any) return Decoded::bad;
  const unsigned long long limit =
      static_cast<unsigned long long>(std::numeric_limits<long long>::max()) + (negative ? 1 : 0);
  if (overflow || v > limit) return Decoded::out_of_range;
  value = negative ? static_cast<long long>(0ull - v) : static_cast<long long>(v);
  return Decoded::ok;
}

Decoded decode_real(std::string_view field, int d, int k, bool blank_zero, double& value) {
  return decode_real_as(field, d, k, blank_zero, value);
}

Decoded decode_real(std::string_view field, int d, int k, bool blank_zero, float& value) {
  return decode_real_as(field, d, k, blank_zero, value);
}

}  // namespace fortio::detail
