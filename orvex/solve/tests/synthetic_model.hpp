// Light-atom models in a space group that gemmi supplies: the SHELX symmetry cards of the group
// and F^2 calculated in the test (IT92 scattering factors, B = 3 A^2) as an HKLF 4 file.
#pragma once

#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>

#include <array>
#include <cmath>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "synthetic_hkl.hpp"
#include "orvex_test/structure_match.hpp"
#include "xtalmath/api.hpp"

namespace orvex::core_test {

struct ModelAtom {
  gemmi::El el;
  double x[3];
};

// LATT with a negative sign and every operator but the identity as SYMM: the group given as
// non-centrosymmetric with its whole operator list, inversions included.
inline std::string full_operator_cards(const gemmi::SpaceGroup& sg) {
  const std::string types = "PIRFABC";
  std::string out = "LATT -" + std::to_string(types.find(sg.centring_type()) + 1) + "\n";
  for (const gemmi::Op& op : sg.operations().sym_ops)
    if (op != gemmi::Op::identity()) out += computed_data::symm_card(op);
  return out;
}

// Per axis: whether every operator keeps it (a polar axis, along which the origin is free).
inline std::array<bool, 3> polar_axes(const std::vector<gemmi::Op>& ops) {
  std::array<bool, 3> polar{true, true, true};
  for (const gemmi::Op& op : ops)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        const int unit = i == j ? gemmi::Op::DEN : 0;
        if (op.rot[i][j] != unit || op.rot[j][i] != unit) polar[static_cast<std::size_t>(i)] = false;
      }
  return polar;
}

// Reciprocal metric from the direct one.
struct Reciprocal {
  xtalmath::Mat3 g;
  explicit Reciprocal(const double* c) {
    const double r = std::numbers::pi / 180;
    const double ab = c[0] * c[1] * std::cos(c[5] * r), ac = c[0] * c[2] * std::cos(c[4] * r),
                 bc = c[1] * c[2] * std::cos(c[3] * r);
    const xtalmath::Mat3 G{c[0] * c[0], ab, ac, ab, c[1] * c[1], bc, ac, bc, c[2] * c[2]};
    g = G.inverse().value();
  }
  double inv_d2(int h, int k, int l) const {
    const double v[3] = {double(h), double(k), double(l)};
    double s = 0;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) s += v[i] * g(i + 1, j + 1) * v[j];
    return s;
  }
};

// HKLF 4 data to dmin, one index of each Friedel pair, the absences left out.
inline std::string model_hkl_text(const double* cell, const gemmi::SpaceGroup& sg, std::span<const ModelAtom> model,
                                  double dmin = 0.85) {
  const Reciprocal rec(cell);
  const auto group = sg.operations();
  const auto ops = group.all_ops_sorted();
  int lim[3];
  for (int i = 0; i < 3; ++i) lim[i] = static_cast<int>(cell[i] / dmin) + 1;
  std::vector<std::array<double, 4>> refl;
  for (int h = 0; h <= lim[0]; ++h)
    for (int k = -lim[1]; k <= lim[1]; ++k)
      for (int l = -lim[2]; l <= lim[2]; ++l) {
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        const double q = rec.inv_d2(h, k, l);
        if (q > 1.0 / (dmin * dmin) || group.is_systematically_absent({{h, k, l}})) continue;
        const double stol2 = q / 4.0;
        double a = 0, b = 0;
        for (const ModelAtom& at : model) {
          const double f = gemmi::IT92<double>::get(at.el).calculate_sf(stol2) * std::exp(-3.0 * stol2);
          for (const gemmi::Op& op : ops) {
            const auto y = match_test::apply(op, at.x);
            const double ph = 2 * std::numbers::pi * (h * y[0] + k * y[1] + l * y[2]);
            a += f * std::cos(ph);
            b += f * std::sin(ph);
          }
        }
        refl.push_back({double(h), double(k), double(l), a * a + b * b});
      }
  return hklf4_text(refl);
}

}  // namespace orvex::core_test
