// Per-element columns that gemmi's headers carry, for make_element_data.py (which builds and runs
// this program; it is not part of the CMake build).
//
// One line per atomic number 1-107, blank-separated:
//   Z symbol it92(0/1) a1 b1 a2 b2 a3 b3 a4 b4 c cl(0/1) fp fpp (Cu) fp fpp (Mo) fp fpp (Ag)
//   covalent_radius vdw_radius
// Form-factor coefficients: International Tables Vol. C (1992), as gemmi/it92.hpp has them (Z 1-98).
// f', f'': Cromer-Liberman with the Kissel-Pratt correction, gemmi/fprime.hpp (Z 3-92).
// Radii: gemmi/elem.hpp (covalent: Cordero et al. 2008; van der Waals: Mantina et al. 2009 and
// Bondi 1964, gaps filled from cctbx).
// The photon energies are passed as arguments (eV), in the order Cu, Mo, Ag.
#include <cstdio>
#include <cstdlib>

#include <gemmi/elem.hpp>
#include <gemmi/fprime.hpp>
#include <gemmi/it92.hpp>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: gemmi_columns E_Cu E_Mo E_Ag   (photon energies in eV)\n");
    return 2;
  }
  double energy[3];
  for (int i = 0; i < 3; ++i) energy[i] = std::strtod(argv[i + 1], nullptr);
  for (int z = 1; z <= 107; ++z) {
    const gemmi::El el = static_cast<gemmi::El>(z);
    std::printf("%d %s", z, gemmi::element_name(el));
    if (const auto* c = gemmi::IT92<double>::get_ptr(el)) {
      std::printf(" 1");
      for (int i = 0; i < 4; ++i) std::printf(" %.6f %.6f", c->a(i), c->b(i));
      std::printf(" %.6f", c->c());
    } else {
      std::printf(" 0 0 0 0 0 0 0 0 0 0");
    }
    const bool cl = z >= 3 && z <= 92;
    std::printf(" %d", cl ? 1 : 0);
    for (int i = 0; i < 3; ++i) {
      double fp = 0, fpp = 0;
      if (cl) fp = gemmi::cromer_liberman(z, energy[i], &fpp);
      std::printf(" %.6f %.6f", fp, fpp);
    }
    std::printf(" %.3f %.3f\n", gemmi::covalent_radius(el), gemmi::vdw_radius(el));
  }
  return 0;
}
