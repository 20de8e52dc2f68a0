// xtalmath dispersion: whether the f', f'' and absorption cross-section of a DISP card can be an element's,
// with the words in which every reader of the card refuses them.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>

namespace xtalmath {

// The bound on f' and f'' in electrons. At the absorption edges of the heaviest elements, where they are
// largest, f' falls to about -35 and f'' rises to about 30; a number of 100 or more is a slip (99999999 for
// a value not known) that would outweigh every atom of the cell.
inline constexpr double largest_dispersion = 100.0;
// The bound on the absorption cross-section per atom in barns: the heaviest elements just past their M edges
// (3.5 A) absorb some 2e6 barns per atom, and no element at any wavelength a reader takes absorbs more.
inline constexpr double largest_cross_section = 1e7;

// Why f', f'' and mu (barns per atom; negative: not given) are no element's, in words for a message after
// the card's place: "f'' = 99999999 is beyond +-100 electrons, no element's anomalous scattering". Empty for
// values an element can have. The numbers are finite: a field that is no number is refused as such first.
inline std::string dispersion_fault(double f1, double f2, double mu = -1) {
  const auto shown = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.8g", v);
    return std::string(text);
  };
  const auto scattering = [&](const char* name, double v) {
    return std::string(name) + " = " + shown(v) + " is beyond +-" + shown(largest_dispersion) +
           " electrons, no element's anomalous scattering";
  };
  if (!(std::fabs(f1) < largest_dispersion)) return scattering("f'", f1);
  if (!(std::fabs(f2) < largest_dispersion)) return scattering("f''", f2);
  if (mu >= 0 && !(mu <= largest_cross_section))
    return "mu = " + shown(mu) + " barns is beyond " + shown(largest_cross_section) +
           " barns per atom, no element's absorption";
  return {};
}

}  // namespace xtalmath
