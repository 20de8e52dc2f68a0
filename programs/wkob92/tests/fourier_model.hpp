// Structure factors of a published model worked out in the test, independently of the program: every
// atom of the asymmetric unit under every operator of the group (gemmi's parse of the result file's
// SYMM cards), IT92 scattering factors from gemmi, one isotropic B for all atoms, every index of one
// hemisphere out to a resolution limit.
#pragma once

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "orvex_test/structure_match.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/fft.hpp"

namespace fourier_test {

using orvex::match_test::Structure;

inline Structure published(const char* name) {
  return orvex::match_test::read_res(orvex_test::structure_file(name, "res"));
}

inline gemmi::UnitCell unit_cell(const Structure& s) {
  return gemmi::UnitCell(s.cell[0], s.cell[1], s.cell[2], s.cell[3], s.cell[4], s.cell[5]);
}

inline double scattering(const orvex::match_test::Atom& a, double s2) {
  const int z = static_cast<int>(std::lround(a.weight / a.occupancy));
  return gemmi::IT92<double>::get(gemmi::Element(z).elem).calculate_sf(s2) * a.occupancy;
}

// F(h) = sum f exp(-B s²) exp(2 pi i h.x) over the atoms of the whole cell.
inline std::complex<double> structure_factor(const Structure& s, const gemmi::UnitCell& uc, int h, int k, int l,
                                             double b) {
  const double s2 = uc.calculate_1_d2(gemmi::Miller{{h, k, l}}) / 4.0;
  std::complex<double> f{};
  for (const auto& a : s.atoms) {
    const double fa = scattering(a, s2) * std::exp(-b * s2);
    for (const auto& op : s.ops) {
      const auto x = orvex::match_test::apply(op, a.x);
      const double arg = 2.0 * std::numbers::pi * (h * x[0] + k * x[1] + l * x[2]);
      f += fa * std::complex<double>(std::cos(arg), std::sin(arg));
    }
  }
  return f;
}

// The coefficients of every index of the hemisphere with d >= d_min.
inline std::vector<wkob92::MapCoefficient> model_coefficients(const Structure& s, double d_min, double b) {
  const gemmi::UnitCell uc = unit_cell(s);
  std::vector<wkob92::MapCoefficient> out;
  const int hm = static_cast<int>(s.cell[0] / d_min) + 1, km = static_cast<int>(s.cell[1] / d_min) + 1,
            lm = static_cast<int>(s.cell[2] / d_min) + 1;
  for (int l = 0; l <= lm; ++l)
    for (int h = -hm; h <= hm; ++h)
      for (int k = -km; k <= km; ++k) {
        if (l == 0 && (h < 0 || (h == 0 && k < 0))) continue;
        if (uc.calculate_1_d2(gemmi::Miller{{h, k, l}}) > 1.0 / (d_min * d_min)) continue;
        const auto f = structure_factor(s, uc, h, k, l, b);
        out.push_back({h, k, l, static_cast<float>(f.real()), static_cast<float>(f.imag())});
      }
  return out;
}

}  // namespace fourier_test
