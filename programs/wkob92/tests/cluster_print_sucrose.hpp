// Sucrose's published non-hydrogen atoms interpreted at print level 0, for the tests of the projection
// plots; the listing of the interpretation is kept.
#pragma once

#include <gemmi/elem.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <sstream>
#include <utility>
#include <vector>

#include "cell_of.hpp"
#include "job_helpers.hpp"
#include "normal_models.hpp"
#include "orvex_test/test_data.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// Sucrose's published non-hydrogen atoms, heaviest first (oxygen, then carbon), as a labelled table.
struct InterpretedSucrose {
  // Members are initialised in the order they are declared, and crystal and uc both read cell, so
  // cell has to stay ahead of them.
  xtalmath::UnitCell cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  CrystalData crystal = cell_of({float(cell.a()), float(cell.b()), float(cell.c()), float(cell.alpha()),
                                 float(cell.beta()), float(cell.gamma())});
  SymmetryData symmetry = *INSYM("p 21", std::nullopt);
  std::vector<Species> species =
      read_species(orvex_test::data_file("form.dat"), {{"c", 24}, {"h", 44}, {"o", 22}}).species;
  AtomSet table;
  Interpretation result;
  std::string listing;
  gemmi::UnitCell uc{cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma()};

  InterpretedSucrose() {
    std::vector<std::pair<int, Atom>> atoms;
    for (const ModelAtom& m : res_atoms(orvex_test::structure_file("sucrose", "res"))) {
      // Anything that isn't carbon counts as oxygen, which holds only because the model has no
      // other elements. The weights become 600 and 800.
      const int z = m.element == gemmi::El::C ? 6 : 8;
      Atom a;
      for (std::size_t i = 0; i < 3; ++i) a.xyz[i] = static_cast<float>(m.xyz[i]);
      a.weight = static_cast<float>(100 * z);
      atoms.push_back({z, a});
    }
    // A stable sort keeps the file's order within each element, so the peak numbers are the same
    // on every run. It has to come before MAINCL, whose bonds refer to peaks by their place in the
    // table.
    std::stable_sort(atoms.begin(), atoms.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
    for (const auto& [z, a] : atoms) table.atoms.push_back(a);
    int mode = 2;
    std::ostringstream out;
    result = MAINCL(table, mode, 0, {crystal, symmetry, species}, {}, out);
    listing = out.str();
  }
  gemmi::Position at(const std::array<double, 3>& x) const {
    return uc.orthogonalize(gemmi::Fractional(x[0], x[1], x[2]));
  }
  // Peak numbers count from 1, as in the bond lists. A 0 would wrap to a huge index, so bond
  // points, which have no peak number, go through the overload that takes coordinates.
  gemmi::Position at(int peak) const {
    const auto& a = table.atoms[static_cast<std::size_t>(peak - 1)].xyz;
    return at({a[0], a[1], a[2]});
  }
};

}  // namespace wkob92
