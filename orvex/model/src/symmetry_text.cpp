// Symmetry-operator text and comparisons.
#include "orvex/model/symmetry_text.hpp"

#include <cmath>
#include <cstdlib>

#include "fortio/edit.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// Zero and one are tested this finely: the values come from exact fractions and small integers.
constexpr double tiny = 1e-30;
constexpr double tolerance = 0.000001;

// Within the tolerance of a whole number: t1 + t2 = 0.9999999 is a lattice vector as much as
// 1.0000001 is.
bool whole(double x) { return std::fabs(x - std::round(x)) < tolerance; }

void append_decimal(std::string& out, double t) {
  std::string d;
  fortio::append(d, fortio::F(12, 6), t);
  out += ' ';
  out += xtalmath::trim_left(d);
}

void append_translation(std::string& out, double t) {
  const double twelfths = t * 12;
  const long long n = std::llround(twelfths);  // halves away from zero
  if (std::fabs(twelfths - static_cast<double>(n)) > 1e-4 || n > 99 * 12) {
    append_decimal(out, t);
    return;
  }
  for (int d : {6, 4, 3, 2, 1}) {
    if (n % d != 0) continue;
    fortio::append(out, fortio::I(2), n / d);
    out += '/';
    out += std::to_string(12 / d);
    return;
  }
}

int equal_elements(const xtalmath::Mat3& a, const xtalmath::Mat3& b, double sign) {
  for (size_t i = 0; i < a.size(); ++i)
    if (std::fabs(a[i] - sign * b[i]) >= tolerance) return 0;
  return 1;
}

}  // namespace

std::string scout_row(double c1, double c2, double c3, double& t) {
  // Raised by whole cells until not negative; in one step, so that a huge value cannot keep a
  // loop of additions going.
  if (std::isfinite(t) && t < 0) t -= std::floor(t);
  std::string row;
  if (std::fabs(t) >= tiny) {
    if (std::isfinite(t))
      append_translation(row, t);
    else
      append_decimal(row, t);
  }
  const double c[3] = {c1, c2, c3};
  for (int k = 0; k < 3; ++k) {
    if (std::fabs(c[k]) < tiny) continue;
    row += c[k] <= 0 ? " - " : " + ";
    if (std::fabs(std::fabs(c[k]) - 1) >= tiny) fortio::append(row, fortio::F(3, 1), std::fabs(c[k]));
    row += static_cast<char>('X' + k);
  }
  return row;
}

void SCOUT(std::string& text, int& position, double c1, double c2, double c3, double& t) {
  const std::string row = scout_row(c1, c2, c3, t);
  const auto at = static_cast<std::size_t>(position > 1 ? position - 1 : 0);
  if (text.size() < at + row.size()) text.resize(at + row.size(), ' ');
  text.replace(at, row.size(), row);
  position = static_cast<int>(at + row.size()) + 1;
}

int MEQ(const xtalmath::Mat3& a, const xtalmath::Mat3& b) { return equal_elements(a, b, 1.0); }
int MEQ1(const xtalmath::Mat3& a, const xtalmath::Mat3& b) { return equal_elements(a, b, -1.0); }

int MODT1(const xtalmath::Vec3& t1, const xtalmath::Vec3& t2) {
  for (int i = 0; i < 3; ++i)
    if (!whole(t1[i] + t2[i])) return 0;
  return 1;
}

int VEQ(const xtalmath::Vec3& t1, const xtalmath::Vec3& t2, int lattice) {
  static const double h = 0.5, t = 1.0 / 3, d = 2.0 / 3;
  static const std::array<std::array<xtalmath::Vec3, 3>, 8> vectors{{
      {},                                   // 0: none
      {},                                   // 1 P: none
      {{{h, h, h}}},                        // 2 I
      {{{t, d, d}, {d, t, t}}},             // 3 R
      {{{0, h, h}, {h, 0, h}, {h, h, 0}}},  // 4 F
      {{{0, h, h}}},                        // 5 A
      {{{h, 0, h}}},                        // 6 B
      {{{h, h, 0}}},                        // 7 C
  }};
  static const std::array<int, 8> count{0, 0, 1, 2, 3, 1, 1, 1};
  if (lattice < 2 || lattice > 7) return 0;
  // The signed difference: for R, (1/3,-1/3,-1/3) is a centring vector as much as (1/3,2/3,2/3).
  for (int k = 0; k < count[lattice]; ++k) {
    const xtalmath::Vec3& c = vectors[lattice][k];
    if (whole(t1[0] - t2[0] - c[0]) && whole(t1[1] - t2[1] - c[1]) && whole(t1[2] - t2[2] - c[2])) return 1;
  }
  return 0;
}

double RNORMX(double x) {
  if (!std::isfinite(x)) return 0.0;
  double r = x - std::floor(x);
  return r >= 1.0 ? 0.0 : r;  // -1e-20 - floor(-1e-20) rounds to 1.0
}

int CKLAB(std::string_view symbol) {
  auto at = [&](size_t i) -> char {
    if (i >= symbol.size() || i >= 8) return ' ';
    char c = symbol[i];
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  const char c1 = at(0), c2 = at(1);
  const bool letter1 = c1 >= 'A' && c1 <= 'Z';
  const bool letter2 = (c2 >= 'A' && c2 <= 'Z') || c2 == ' ';
  return letter1 && letter2 ? 0 : 1;
}

int INTEG(char c) { return (c >= '0' && c <= '9') || c == '.' ? 1 : 0; }

std::string operator_text(const xtalmath::RealSymOp& op, OperatorRowWriter row) {
  std::string text;
  int pos = 1;
  for (int r = 0; r < 3; ++r) {
    if (r > 0) {
      text += ',';
      ++pos;
    }
    row(text, pos, op.r(r, 0), op.r(r, 1), op.r(r, 2), op.tran[static_cast<std::size_t>(r)]);
  }
  return text;
}

}  // namespace orvex
