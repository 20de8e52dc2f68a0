// Precision rules of the tables, the s.u. and label cells, and the numeric helpers.
#include "orvex/geom/precision.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <string>
#include <unordered_map>

#include "fortio/format.hpp"
#include "fortio/whole_number.hpp"
#include "geometry_internal.hpp"

namespace orvex::geom {

// Clamps x in the caller's variable too. For negative x the arctangent is negative, so pi is
// added: x = -0.5 gives atan(-1.732) = -1.0472, then 2.0944, which is 120 degrees. An x near zero
// returns pi/2 before the division by x.
double GEOM_ACOS(double& x) {
  if (std::fabs(x) > 1.0) x = x >= 0 ? 1.0 : -1.0;
  if (std::fabs(x) < 1.0e-35) return 1.5707964;
  const double t = std::atan(std::sqrt(1 - x * x) / x);
  return x < 0 ? t + 3.141593 : t;
}

// Only adds the half and cuts nothing off, so 2.3 gives 2.8. Comparing that with a whole limit has
// the same outcome as comparing the rounded number.
double GEOM_NINT(double x) { return x >= 0 ? x + 0.5 : x - 0.5; }

void GEOM_MV(const xtalmath::Mat3& a, const xtalmath::Vec3& x, xtalmath::Vec3& y) {
  // The copy lets y be the same vector as x.
  const xtalmath::Vec3 in = x;
  for (std::size_t j = 0; j < 3; ++j) y[j] = a[j] * in[0] + a[j + 3] * in[1] + a[j + 6] * in[2];
}

const fortio::Format& compiled(std::string_view text) {
  // Entries are never erased and the map's nodes do not move when it grows, so a returned
  // reference stays good for the life of the calling thread.
  thread_local std::unordered_map<std::string, fortio::Format> formats;
  auto at = formats.find(std::string(text));
  if (at == formats.end()) at = formats.emplace(std::string(text), fortio::Format(text)).first;
  return at->second;
}

double FNORM(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

// The s.u. number is rounded up. With a limit of 20, su 0.0123 gives 13 at three decimals; su
// 0.0234 would give 24, so it becomes 3 at two. Both formats keep the decimal point in one column.
BondPrecision GEOM_PRECIS(double su, int sigma_bond_limit) {
  BondPrecision p;
  p.format = "(1x,16a1,f8.3,13a1)";
  if (su <= 0) return p;
  // An s.u. of a damaged model beyond an int's whole numbers stays at the last of them.
  const auto digits = [](double v) {
    return fortio::whole_number(v, fortio::Rounding::toward_zero).value_or(std::numeric_limits<int>::max() - 1) + 1;
  };
  p.su_number = digits(1000 * su);
  if (p.su_number < sigma_bond_limit) return p;
  p.su_number = digits(100 * su);
  p.decimals = 2;
  p.format = "(1x,16a1,f7.2,13a1)";
  return p;
}

void GEOM_SETPRE(double su, int limit, int& decimals, std::string& format, PrecisionKind kind) {
  decimals = 1;
  // Takes the most decimals that keep the rounded s.u. below the limit: su 0.0023 with limit 20
  // gives 230, 23, then 2 at d = 3.
  for (int d = 5; d >= 1; --d)
    if (GEOM_NINT(su * std::pow(10.0, d)) < limit) {
      decimals = d;
      break;
    }
  const std::string d = std::to_string(decimals);
  format.resize(80, ' ');
  switch (kind) {
  case PrecisionKind::coordinate: {
    const std::string head = "(1X,10A1,F" + std::to_string(decimals + 3) + "." + d + ",7A1,2(F8." + d + ",7A1)," +
                             std::to_string(6 - decimals) + "X,";
    // Exactly 33 characters, so the U part behind them survives. The skip of 6 - decimals makes up
    // for the first field's width, and U starts at the same column.
    format.replace(0, 33, head.substr(0, 33));
    break;
  }
  case PrecisionKind::uij:
    // The other five fields are F6, so the caller's decimals are capped as well.
    decimals = std::min(decimals, 4);
    format = "(1X,10A1,F" + std::to_string(decimals + 2) + "." + std::to_string(decimals) + ",4A1,5(F6." +
             std::to_string(decimals) + ",4A1))";
    break;
  case PrecisionKind::ueq: format.replace(33, 47, "f" + std::to_string(decimals + 3) + "." + d + ",4a1)"); break;
  }
  while (!format.empty() && format.back() == ' ') format.pop_back();
}

std::string GEOM_TABLE(int su_number, int width) {
  std::string text;
  if (su_number >= 0) {
    std::string n = fortio::formatted(compiled("(I5)"), su_number);
    n.erase(0, n.find_first_not_of(' '));
    text = "(" + n + ")";
  }
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  // An s.u. that does not fit its field (a Sigma limit above 99 in the 4-character fields) shows as
  // asterisks, as a number too wide for its field does, rather than without its closing parenthesis.
  if (text.size() > w) return std::string(w, '*');
  text.resize(w, ' ');
  return text;
}

std::string GEOM_CTABLE(const std::string& label, bool dash, int width) {
  std::string text;
  for (char c : label)
    if (c != ' ') text.push_back(c);
  const auto w = static_cast<std::size_t>(std::max(width, 0));
  if (text.size() > w) text.resize(w);
  const int len = static_cast<int>(text.size());
  const int r = width - len;
  text.resize(w, ' ');
  // Centres the dash in the free space: "O(1)" in 8 leaves r = 4 and puts it at index 5, "O(1) -
  // ".
  if (dash && r > 0) text[static_cast<std::size_t>(len + r % 2 + r / 2 - 1)] = '-';
  return text;
}

}  // namespace orvex::geom
