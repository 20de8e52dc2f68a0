// Published models for the normalisation tests: the non-hydrogen atoms of a .res file and their
// structure factors, computed with gemmi's IT92 factors and a group's operators.
#pragma once

#include <gemmi/elem.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/symmetry.hpp>

#include <array>
#include <cctype>
#include <complex>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

struct ModelAtom {
  gemmi::El element;
  std::array<double, 3> xyz;
};

// The carbon and oxygen atoms of a .res file whose SFAC line reads C H O (types 1 and 3).
inline std::vector<ModelAtom> res_atoms(const std::filesystem::path& res) {
  std::ifstream in(res);
  std::string line;
  std::vector<ModelAtom> atoms;
  while (std::getline(in, line)) {
    if (line.rfind("HKLF", 0) == 0 || line.rfind("END", 0) == 0) break;
    std::istringstream s(line);
    std::string label;
    int type = 0;
    ModelAtom a{gemmi::El::C, {}};
    if (!(s >> label >> type >> a.xyz[0] >> a.xyz[1] >> a.xyz[2]) || label.size() > 4 ||
        !std::isalpha(static_cast<unsigned char>(label[0])))
      continue;
    if (type != 1 && type != 3) continue;
    a.element = type == 1 ? gemmi::El::C : gemmi::El::O;
    atoms.push_back(a);
  }
  return atoms;
}

// F of the first `count` atoms at (h, k, l) and s² = (sin theta / lambda)², with the temperature factor B.
inline std::complex<double> model_f(const std::vector<ModelAtom>& atoms, std::size_t count, const gemmi::GroupOps& ops,
                                    int h, int k, int l, double s2, double b = 0.0) {
  std::complex<double> f{};
  for (std::size_t i = 0; i < count; ++i) {
    const double f0 = gemmi::IT92<double>::get(atoms[i].element).calculate_sf(s2) * std::exp(-b * s2);
    for (const gemmi::Op& op : ops.sym_ops) {
      const std::array<double, 3> x = op.apply_to_xyz(atoms[i].xyz);
      f += f0 * std::polar(1.0, 2.0 * std::numbers::pi * (h * x[0] + k * x[1] + l * x[2]));
    }
  }
  return f;
}
