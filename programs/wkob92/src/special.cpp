/*
 * Finds which symmetry operators, combined with the centring translations, bring a site back onto
 * itself within a tolerance. Each one that does is recorded with its signed rotation order, and
 * their count sets the site's multiplicity and occupancy.
 */
#include "wkob92/special.hpp"

#include <cmath>

namespace wkob92 {

// The determinant, +1 or -1, turns an improper rotation into its proper part. A mirror has
// determinant -1 and trace 1, so -1 selects order 2 and the result is -2.
int signed_order(const std::array<std::array<int, 3>, 3>& r) {
  const int det = r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
                  r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
  const int trace = r[0][0] + r[1][1] + r[2][2];
  // The proper part's trace names the order: 3 -> 1, -1 -> 2, 0 -> 3, 1 -> 4, 2 -> 6.
  const int proper_trace = det * trace;
  int order = 1;
  switch (proper_trace) {
    case 3: order = 1; break;
    case -1: order = 2; break;
    case 0: order = 3; break;
    case 1: order = 4; break;
    case 2: order = 6; break;
    default: order = 1;
  }
  return det < 0 ? -order : order;
}

Site KSPECB(const CrystalData& crystal, const SymmetryData& symmetry, const std::array<float, 3>& xyz, float tolerance) {
  Site site;
  const auto& g = crystal.metric;  // column by column, symmetric
  const auto distance2 = [&](const std::array<double, 3>& d) {
    double s = 0.0;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) s += d[i] * g[j * 3 + i] * d[j];
    return s;
  };
  const int N = symmetry.stored;
  const std::size_t all = symmetry.operators.size();
  for (std::size_t k = 0; k < all; ++k) {
    const SymOp& op = symmetry.operators[k];
    for (const auto& c : symmetry.centring) {
      std::array<double, 3> d{};
      for (std::size_t i = 0; i < 3; ++i) {
        double y = (op.translation[i] + c[i]) / 24.0;
        for (std::size_t j = 0; j < 3; ++j) y += op.rotation[i][j] * xyz[j];
        const double diff = y - xyz[i];
        // Taking off the nearest whole number compares with the closest lattice copy along each
        // axis: 0.98 becomes -0.02.
        d[i] = diff - std::round(diff);
      }
      if (distance2(d) > static_cast<double>(tolerance) * tolerance) continue;
      SiteOperator s;
      s.order = signed_order(op.rotation);
      const int number = static_cast<int>(k) + 1;
      // With a centre, operators past the stored N count as negatives of the stored ones: for N =
      // 4, number 6 becomes -2.
      s.operator_number = number > N && symmetry.centre == 1 ? -(number - N) : number;
      s.op = op;
      // Translations are in 24ths of a cell, so 12 + 12 wraps to 0. The whole-cell shift removed
      // by rounding above is not kept.
      for (std::size_t i = 0; i < 3; ++i) s.op.translation[i] = (op.translation[i] + c[i]) % 24;
      site.operators.push_back(s);
    }
  }
  // The floor of 1 keeps the division below defined when no operator matched.
  site.multiplicity = static_cast<int>(std::max<std::size_t>(1, site.operators.size()));
  site.occupancy = 1.0f / static_cast<float>(site.multiplicity);
  return site;
}

}  // namespace wkob92
