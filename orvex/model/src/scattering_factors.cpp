// SFAC entries and form-factor curves from the element table's coefficients.
#include "orvex/model/scattering_factors.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "fortio/format.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// Writes form-factor coefficients as the text of an SFAC card, appends such text to a file, and
// samples a form factor as a curve with its axis limits. The card runs over two lines, the first
// ending in the continuation sign "=".
std::string sfac_entry(const std::string& symbol, const xtalmath::FormFactorCoefficients& a, double fp, double fpp,
                       double mu, double covalent_radius, double weight) {
  static const fortio::Format format("('SFAC  ',A2,5X,4F9.5,2F10.5,' = ',/,6X,3F10.5,2F8.3,F10.3,2F8.3)");
  const std::string s = xtalmath::padded(symbol, 2);
  return fortio::formatted(format, s, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7], a[8], fp, fpp, mu,
                           covalent_radius, weight);
}

bool append_sfac_entry(const std::filesystem::path& file, std::string_view entry) {
  std::ofstream out(file, std::ios::app | std::ios::binary);
  if (!out) return false;
  out << entry << '\n';
  out.close();
  // Closing first flushes the buffer, so a write that fails only at that point is still reported.
  return static_cast<bool>(out);
}

FormFactorCurve form_factor_curve(const ElementProperties& v, double wavelength) {
  FormFactorCurve c;
  // Also catches NaN; the curve is then returned without points.
  if (!(wavelength > 0)) return c;
  c.s.resize(100);
  c.f0.resize(100);
  for (int p = 1; p <= 100; ++p) {
    // The first point is s = 0, where f is the four amplitudes plus the constant v[8]. At
    // wavelength 0.5 the step is 0.02 and the last s is 1.98.
    const double s = 0.01 * (p - 1) / wavelength;
    double f = v[8];
    for (std::size_t i = 0; i < 4; ++i) f += v[2 * i] * std::exp(-v[2 * i + 1] * s * s);
    c.s[static_cast<std::size_t>(p - 1)] = s;
    c.f0[static_cast<std::size_t>(p - 1)] = f;
  }
  const auto [lo, hi] = std::minmax_element(c.f0.begin(), c.f0.end());
  c.x_min = *std::min_element(c.s.begin(), c.s.end());
  c.x_max = *std::max_element(c.s.begin(), c.s.end());
  c.y_max = *hi + 0.1 * (*hi - *lo);
  return c;
}

}  // namespace orvex
