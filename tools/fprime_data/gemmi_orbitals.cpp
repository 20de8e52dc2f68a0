// The Cromer-Liberman orbital data that gemmi/fprime.hpp carries, printed for make_xsect_data.py
// (which builds and runs this program; it is not part of the CMake build).
//
// Built with GEMMI_FPRIM_ALL_DOUBLE so that the header's literals reach us as doubles rather than
// rounded to float. Output, one item per line, blank-separated:
//   orbital Z index nparm binding_energy_keV e1..e6 sigma1..sigma11
//       e1-e5 the energies of the five quadrature points (keV), e6 the edge energy (0 when the
//       orbital has no edge point, nparm 10); sigma1-5 the cross-sections (barns) at the fixed
//       energies 80, 26.7, 8.9, 3 and 1 keV, sigma6-10 at e1-e5, sigma11 at e6
//   correction Z value            gemmi's energy-independent term added to f' (Kissel-Pratt
//                                 correction minus the Cromer-Liberman relativistic term)
//   check Z energy_eV fp fpp      gemmi's own f', f'' for the cross-check, one line per energy
//                                 given as an argument (eV), for every Z
#include <cstdio>
#include <cstdlib>
#include <vector>

#define GEMMI_FPRIM_ALL_DOUBLE
#include <gemmi/fprime.hpp>

int main(int argc, char** argv) {
  using namespace gemmi::impl_fprim;
  std::vector<double> energies;
  for (int i = 1; i < argc; ++i) energies.push_back(std::strtod(argv[i], nullptr));
  for (int z = 3; z <= 92; ++z) {
    int n = 0;
    const OrbitalCoef* c = get_orbital_coefficients(z, &n);
    for (int i = 0; i < n; ++i) {
      std::printf("orbital %d %d %d %.17g", z, i, c[i].nparm, (double)c[i].binden);
      for (int j = 0; j < 6; ++j) std::printf(" %.17g", (double)c[i].xnrg[j]);
      for (int j = 0; j < 11; ++j) std::printf(" %.17g", (double)c[i].xsc[j]);
      std::printf("\n");
    }
  }
  for (int z = 1; z <= 92; ++z) std::printf("correction %d %.17g\n", z, (double)calculate_correction(z));
  for (int z = 3; z <= 92; ++z)
    for (double e : energies) {
      double fpp = 0;
      const double fp = gemmi::cromer_liberman(z, e, &fpp);
      std::printf("check %d %.6f %.6f %.6f\n", z, e, fp, fpp);
    }
  return 0;
}
