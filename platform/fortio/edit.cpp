// Output editing of one field: I, F, E, D, ES, G and A as Fortran writes them, asterisks on overflow.
#include "fortio/edit.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "fortio/error.hpp"

namespace fortio {

namespace detail {

void bad_edit(const char* what, int value) {
  throw FormatError(std::string(what) + " (" + std::to_string(value) + ")", {}, 0);
}

namespace {

// Largest digit strings: 309 integer digits of a double, up to max_width + max_scale decimals,
// and the exact expansion of the smallest subnormal (1074 decimals).
constexpr int digit_capacity = 2 * max_width + 2 * max_scale + 1200;

struct Digits {
  char d[digit_capacity];
  int n = 0;
};

void stars(std::string& out, int w) { out.append(static_cast<std::size_t>(w), '*'); }

// |x| as 0.D1D2...Dn × 10^x0 exactly, D1 non-zero, no trailing zeros. Every double has a finite
// decimal expansion with at most 53 - exponent decimals, which to_chars prints exactly.
struct Exact {
  char d[1400];
  int n = 0;
  int x0 = 0;
};

void expand_exactly(double ax, Exact& ex) {
  int e2 = 0;
  std::frexp(ax, &e2);
  const int p = std::max(0, 53 - e2);
  char tmp[1400];
  const auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::fixed, p);
  const char* s = tmp;
  const char* end = r.ptr;
  const char* dot = std::find(s, end, '.');
  while (s < dot && *s == '0') ++s;
  ex.n = 0;
  if (s < dot) {
    ex.x0 = static_cast<int>(dot - s);
    for (; s < end; ++s)
      if (*s != '.') ex.d[ex.n++] = *s;
  } else {
    s = dot < end ? dot + 1 : end;
    const char* first = s;
    while (s < end && *s == '0') ++s;
    ex.x0 = -static_cast<int>(s - first);
    for (; s < end; ++s) ex.d[ex.n++] = *s;
  }
  while (ex.n > 0 && ex.d[ex.n - 1] == '0') --ex.n;
}

// Keeps the first j digits of ex (j may be <= 0 or beyond its length) rounded by mode; the result
// is the integer those digits form, without leading zeros. Returns true when rounding carried
// into a new leading digit.
bool round_exact(const Exact& ex, int j, Round mode, bool negative, Digits& out) {
  bool inexact;
  int r0 = 0;
  bool rest = false;
  if (j < 0) {
    inexact = ex.n > 0;
    rest = inexact;
  } else if (j >= ex.n) {
    inexact = false;
  } else {
    inexact = true;
    r0 = ex.d[j] - '0';
    rest = j + 1 < ex.n;
  }
  bool up = false;
  if (inexact) {
    switch (mode) {
    case Round::nearest: {
      const bool odd = j > 0 && j <= ex.n && ((ex.d[j - 1] - '0') & 1);
      up = r0 > 5 || (r0 == 5 && (rest || odd));
      break;
    }
    case Round::compatible: up = r0 >= 5; break;
    case Round::zero: up = false; break;
    case Round::up: up = !negative; break;
    case Round::down: up = negative; break;
    }
  }
  out.n = 0;
  for (int i = 0; i < j; ++i) out.d[out.n++] = i < ex.n ? ex.d[i] : '0';
  if (!up) return false;
  int i = out.n - 1;
  while (i >= 0 && out.d[i] == '9') out.d[i--] = '0';
  if (i >= 0) {
    ++out.d[i];
    return false;
  }
  std::memmove(out.d + 1, out.d, static_cast<std::size_t>(out.n));
  out.d[0] = '1';
  ++out.n;
  return true;
}

constexpr double exact_pow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

void integer_digits(unsigned long long v, Digits& out) {
  char tmp[24];
  char* p = tmp + sizeof tmp;
  while (v) {
    *--p = static_cast<char>('0' + v % 10);
    v /= 10;
  }
  out.n = static_cast<int>(tmp + sizeof tmp - p);
  std::memcpy(out.d, p, static_cast<std::size_t>(out.n));
}

// N = round(ax × 10^q) as digits without leading zeros (none for 0).
void round_fixed(double ax, int q, Round mode, bool negative, Digits& out) {
  if (mode == Round::nearest && q >= 0 && q <= 22) {
    // y = ax × 10^q is within y × 2^-53 of the true product (10^q is exact), so when its
    // fraction is clearly away from one half the rounding is decided without printing digits.
    const double y = ax * exact_pow10[q];
    if (y < 1e15) {
      const double whole = std::floor(y);
      const double frac = y - whole;
      if (std::fabs(frac - 0.5) > y * 0x1p-51) {
        integer_digits(static_cast<unsigned long long>(whole) + (frac > 0.5 ? 1 : 0), out);
        return;
      }
    }
  }
  if (mode == Round::nearest && q >= 0) {
    // to_chars rounds the exact binary value, ties to even: what gfortran writes by default.
    char tmp[digit_capacity];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::fixed, q);
    out.n = 0;
    for (const char* s = tmp; s < r.ptr; ++s)
      if (*s != '.' && (out.n > 0 || *s != '0')) out.d[out.n++] = *s;
    return;
  }
  Exact ex;
  expand_exactly(ax, ex);
  round_exact(ex, q + ex.x0, mode, negative, out);
  int z = 0;
  while (z < out.n && out.d[z] == '0') ++z;
  if (z > 0) {
    std::memmove(out.d, out.d + z, static_cast<std::size_t>(out.n - z));
    out.n -= z;
  }
}

// ax > 0 rounded to s significant digits: out holds exactly s digits, the value being
// 0.D1...Ds × 10^(returned exponent).
int round_significant(double ax, int s, Round mode, bool negative, Digits& out) {
  if (mode == Round::nearest) {
    char tmp[digit_capacity];
    const auto r = std::to_chars(tmp, tmp + sizeof tmp, ax, std::chars_format::scientific, s - 1);
    out.n = 0;
    const char* p = tmp;
    for (; p < r.ptr && *p != 'e'; ++p)
      if (*p != '.') out.d[out.n++] = *p;
    int x = 0;
    std::from_chars(p + 1 + (p[1] == '+'), r.ptr, x);
    return x + 1;
  }
  Exact ex;
  expand_exactly(ax, ex);
  const bool carry = round_exact(ex, s, mode, negative, out);
  out.n = s;
  return ex.x0 + (carry ? 1 : 0);
}

char sign_char(bool negative, bool plus) { return negative ? '-' : (plus ? '+' : 0); }

// Room for n more characters at the end of out; fields are written in place.
char* grow(std::string& out, int n) {
  const std::size_t at = out.size();
  out.resize(at + static_cast<std::size_t>(n));
  return out.data() + at;
}
char* fill(char* p, char c, int n) {
  std::memset(p, c, static_cast<std::size_t>(n));
  return p + n;
}
char* copy(char* p, const char* s, int n) {
  std::memcpy(p, s, static_cast<std::size_t>(n));
  return p + n;
}

// Infinity and NaN as gfortran writes them: "Infinity" when it fits, else "Inf", else asterisks.
void put_nonfinite(std::string& out, int w, double v, bool plus) {
  std::string_view body = "NaN";
  char sign = 0;
  if (std::isinf(v)) {
    sign = sign_char(std::signbit(v), plus);
    const int s = sign ? 1 : 0;
    body = (w == 0 || w >= 8 + s) ? "Infinity" : "Inf";
  }
  const int need = static_cast<int>(body.size()) + (sign ? 1 : 0);
  if (w > 0 && need > w) return stars(out, w);
  if (w > need) out.append(static_cast<std::size_t>(w - need), ' ');
  if (sign) out.push_back(sign);
  out.append(body);
}

// Fw.d with scale factor k; false (and asterisks written) on overflow.
bool put_f(std::string& out, int w, int d, int k, bool plus, Round mode, double v) {
  const bool negative = std::signbit(v);
  Digits n;
  round_fixed(std::fabs(v), d + k, mode, negative, n);
  const char sign = sign_char(negative, plus);
  const int int_digits = std::max(0, n.n - d);
  int need = (sign ? 1 : 0) + int_digits + 1 + d;
  bool lead_zero = false;
  if (int_digits == 0) {
    // The zero before the point is optional unless there would be no digit at all.
    lead_zero = d == 0 || (w > 0 && need + 1 <= w);
    need += lead_zero ? 1 : 0;
  }
  if (w > 0 && need > w) {
    stars(out, w);
    return false;
  }
  char* p = grow(out, w > need ? w : need);
  p = fill(p, ' ', w > need ? w - need : 0);
  if (sign) *p++ = sign;
  if (lead_zero) *p++ = '0';
  p = copy(p, n.d, int_digits);
  *p++ = '.';
  if (n.n < d) {
    p = fill(p, '0', d - n.n);
    copy(p, n.d, n.n);
  } else {
    copy(p, n.d + int_digits, d);
  }
  return true;
}

void put_e(std::string& out, const Edit& ed, int k, double v) {
  const int w = ed.w, d = ed.d;
  if (!(-d < k && k < d + 2))
    throw FormatError("scale factor " + std::to_string(k) + "P is out of range for " + to_string(ed) +
                          " (it must lie between -d and d+2)",
                      {}, 0);
  const bool negative = std::signbit(v);
  const double ax = std::fabs(v);
  const int s = k > 0 ? d + 1 : d + k;
  Digits n;
  int expo = 0;
  if (ax == 0) {
    n.n = s;
    std::memset(n.d, '0', static_cast<std::size_t>(s));
  } else {
    expo = round_significant(ax, s, ed.round, negative, n) - k;
  }
  const int ae = expo < 0 ? -expo : expo;
  int exp_chars = 4;
  bool fits = true;
  if (ed.e == 0) {
    fits = ae <= 999;
  } else {
    exp_chars = ed.e + 2;
    int limit = 1;
    for (int i = 0; i < ed.e && limit <= 1000; ++i) limit *= 10;
    fits = ae < limit;
  }
  const char sign = sign_char(negative, ed.plus);
  const int mant = k > 0 ? d + 2 : d + 1;  // digits and point, without an optional leading zero
  int need = (sign ? 1 : 0) + mant + exp_chars;
  const bool lead_zero = k <= 0 && need + 1 <= w;
  need += lead_zero ? 1 : 0;
  if (!fits || need > w) return stars(out, w);
  out.append(static_cast<std::size_t>(w - need), ' ');
  if (sign) out.push_back(sign);
  if (k > 0) {
    out.append(n.d, static_cast<std::size_t>(k));
    out.push_back('.');
    out.append(n.d + k, static_cast<std::size_t>(s - k));
  } else {
    if (lead_zero) out.push_back('0');
    out.push_back('.');
    out.append(static_cast<std::size_t>(-k), '0');
    out.append(n.d, static_cast<std::size_t>(s));
  }
  if (ed.e == 0 && ae > 99) {
    out.push_back(expo < 0 ? '-' : '+');  // no room for the letter: +ddd
  } else {
    out.push_back(ed.letter);
    out.push_back(expo < 0 ? '-' : '+');
  }
  char eb[8];
  char* p = eb + sizeof eb;
  int a = ae;
  do {
    *--p = static_cast<char>('0' + a % 10);
    a /= 10;
  } while (a);
  const int have = static_cast<int>(eb + sizeof eb - p);
  const int want = ed.e == 0 ? (ae > 99 ? 3 : 2) : ed.e;
  out.append(static_cast<std::size_t>(want - have), '0');
  out.append(p, static_cast<std::size_t>(have));
}

void put_g(std::string& out, const Edit& ed, int k, double v) {
  const int trailing = ed.e > 0 ? ed.e + 2 : 4;
  if (ed.d == 0) return put_e(out, ed, k, v);
  const double ax = std::fabs(v);
  int decimals;
  if (ax == 0) {
    decimals = ed.d - 1;
  } else {
    Digits n;
    const int x = round_significant(ax, ed.d, ed.round, std::signbit(v), n);
    if (x < 0 || x > ed.d) return put_e(out, ed, k, v);
    decimals = ed.d - x;
  }
  // F form: the scale factor has no effect, and the exponent's columns stay blank.
  const std::size_t before = out.size();
  if (ed.w - trailing < 1 || !put_f(out, ed.w - trailing, decimals, 0, ed.plus, ed.round, v)) {
    out.resize(before);
    return stars(out, ed.w);
  }
  out.append(static_cast<std::size_t>(trailing), ' ');
}

[[noreturn]] void wrong_value(const Edit& ed, const char* value) {
  if (ed.kind == EditKind::none) throw FormatError(std::string("no edit descriptor given before ") + value, {}, 0);
  throw FormatError(std::string("the edit descriptor ") + to_string(ed) + " cannot write " + value, {}, 0);
}

}  // namespace

void put_int(std::string& out, const Edit& ed, bool negative, unsigned long long magnitude) {
  if (ed.kind != EditKind::I && ed.kind != EditKind::G) wrong_value(ed, "an integer");
  const int w = ed.w;
  const int m = ed.kind == EditKind::I ? ed.d : -1;
  char buf[24];
  char* end = buf + sizeof buf;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude);
  int digits = static_cast<int>(end - p);
  if (m == 0 && digits == 1 && *p == '0') {
    // Iw.0 writes a zero as blanks only.
    out.append(static_cast<std::size_t>(w), ' ');
    return;
  }
  const int zeros = m > digits ? m - digits : 0;
  const char sign = sign_char(negative, ed.plus);
  const int need = (sign ? 1 : 0) + zeros + digits;
  if (w > 0 && need > w) return stars(out, w);
  char* q = grow(out, w > need ? w : need);
  q = fill(q, ' ', w > need ? w - need : 0);
  if (sign) *q++ = sign;
  q = fill(q, '0', zeros);
  copy(q, p, digits);
}

void put_real(std::string& out, const Edit& ed, double v) {
  if (ed.kind != EditKind::F && ed.kind != EditKind::E && ed.kind != EditKind::G) wrong_value(ed, "a real value");
  if (ed.w < 0 || ed.w > max_width || ed.d < 0 || ed.d > max_width || ed.e < 0 || ed.e > max_width ||
      ed.k < -max_scale || ed.k > max_scale)
    throw FormatError("edit descriptor out of range: " + to_string(ed), {}, 0);
  if (!std::isfinite(v)) return put_nonfinite(out, ed.w, v, ed.plus);
  const int k = ed.fixed_scale ? 1 : ed.k;
  switch (ed.kind) {
  case EditKind::F: put_f(out, ed.w, ed.d, k, ed.plus, ed.round, v); break;
  case EditKind::E: put_e(out, ed, k, v); break;
  default: put_g(out, ed, k, v); break;
  }
}

void put_text(std::string& out, const Edit& ed, std::string_view text) {
  if (ed.kind != EditKind::A && ed.kind != EditKind::G) wrong_value(ed, "a text");
  if (ed.w < 0) {
    out.append(text);
  } else if (text.size() >= static_cast<std::size_t>(ed.w)) {
    out.append(text.substr(0, static_cast<std::size_t>(ed.w)));
  } else {
    out.append(ed.w - text.size(), ' ');
    out.append(text);
  }
}

}  // namespace detail

std::string to_string(const Edit& ed) {
  std::string s;
  auto num = [&s](int v) { s += std::to_string(v); };
  switch (ed.kind) {
  case EditKind::none: return "(none)";
  case EditKind::I:
    s = "I";
    num(ed.w);
    if (ed.d >= 0) {
      s += '.';
      num(ed.d);
    }
    return s;
  case EditKind::A:
    s = "A";
    if (ed.w >= 0) num(ed.w);
    return s;
  case EditKind::F: s = "F"; break;
  case EditKind::G: s = "G"; break;
  case EditKind::E: s = ed.fixed_scale ? "ES" : std::string(1, ed.letter); break;
  }
  num(ed.w);
  s += '.';
  num(ed.d);
  if (ed.e > 0) {
    s += 'E';
    num(ed.e);
  }
  return s;
}

}  // namespace fortio
