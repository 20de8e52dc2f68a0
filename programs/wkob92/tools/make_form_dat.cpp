// Writes form.dat, the scattering-factor file of wkob92, from the published four-Gaussian coefficients of
// International Tables for Crystallography Vol. C (1992), Table 6.1.1.4, as gemmi carries them, with the
// elements' standard atomic weights and covalent and van der Waals radii.
//
// Layout: a release line, the number of lines per element (5), then per element five lines that each
// begin with the element symbol: Z, weight, covalent radius, van der Waals radius; a1 b1 a2 b2 a3 b3;
// a4 b4 c; three values kept for the program's own use (0 here); a closing line.
#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: make_form_dat <form.dat to write>\n";
    return 2;
  }
  std::ofstream out(argv[1]);
  if (!out) {
    std::cerr << "make_form_dat: cannot write " << argv[1] << "\n";
    return 1;
  }
  out << "92.11 scattering factors: International Tables Vol. C (1992) Table 6.1.1.4\n";
  out << "    5\n";
  char line[200];
  for (int z = 1; z <= 98; ++z) {
    const gemmi::El el = static_cast<gemmi::El>(z);
    const auto* coef = gemmi::IT92<double>::get_ptr(el);
    if (!coef) continue;
    std::string name = gemmi::element_name(el);
    name.resize(4, ' ');
    std::snprintf(line, sizeof line, "%s %4d %9.4f %7.3f %7.3f\n", name.c_str(), z, gemmi::molecular_weight(el),
                  gemmi::covalent_radius(el), gemmi::vdw_radius(el));
    out << line;
    std::snprintf(line, sizeof line, "%s %9.5f %9.5f %9.5f %9.5f %9.5f %9.5f\n", name.c_str(), coef->a(0), coef->b(0),
                  coef->a(1), coef->b(1), coef->a(2), coef->b(2));
    out << line;
    std::snprintf(line, sizeof line, "%s %9.5f %9.5f %9.5f\n", name.c_str(), coef->a(3), coef->b(3), coef->c());
    out << line;
    out << name << "    0.0    0.0    0.0\n";
    out << gemmi::element_name(el) << '\n';
  }
  return out ? 0 : 1;
}
