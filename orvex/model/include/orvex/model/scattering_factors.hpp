// An element's X-ray scattering factor from the coefficients of ELEMENT_TABLE: the SHELX SFAC entry
// that carries them, the file SFAC.OUT that collects such entries, and the form-factor curve.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "xtalmath/form_factor.hpp"

namespace orvex {

// The two lines of an SFAC entry, ('SFAC  ',A2,5X,4F9.5,2F10.5,' = ',/,6X,3F10.5,2F8.3,F10.3,
// 2F8.3): the symbol, a1 b1 a2 b2 a3 b3, the continuation mark; a4 b4 c, f', f'', mu, the
// covalent radius and the atomic weight. coefficients holds a1 ... c.
std::string sfac_entry(const std::string& symbol, const xtalmath::FormFactorCoefficients& coefficients, double fp,
                       double fpp, double mu, double covalent_radius, double weight);

// Appends an entry of sfac_entry to `file` (created when missing); false when it cannot be written.
bool append_sfac_entry(const std::filesystem::path& file, std::string_view entry);

// The X-ray form factor f0(s) = c + sum a_i exp(-b_i s^2) at the 100 points s = 0.01 (p - 1) /
// wavelength, p = 1 ... 100 (sin(theta) from 0 to 0.99), with the plot's ranges: x from the
// smallest to the largest s, y from 0 to the largest f0 raised by a tenth of its span.
struct FormFactorCurve {
  std::vector<double> s, f0;
  double x_min = 0, x_max = 0, y_max = 0;
};
FormFactorCurve form_factor_curve(const ElementProperties& values, double wavelength);

}  // namespace orvex
