// The names a CIF gives a space group in the setting of its cell: the extended Hermann-Mauguin symbol with
// the setting said where a group has more than one (axes, origin choice), and the Hall symbol, which names
// any setting, with the change of basis from a tabulated one where no tabulated setting is that of the cell
// (P 21 in a C-centred cell of twice the volume, as TRANSFORM makes it).
#pragma once

#include <string>

#include "orvex/model/structure_model.hpp"
#include "symkit/group.hpp"

namespace orvex::cif_build {

struct SpaceGroupNames {
  // The extended Hermann-Mauguin symbol as the CIF dictionary writes it, the setting after " :" where the
  // tables have more than one ("R -3 c :R", "R -3 c :H", "F d -3 m :2"); empty where no tabulated setting
  // is the cell's.
  std::string hm;
  // The Hall symbol: the tabulated one, or one of a tabulated setting with the change of basis to the
  // cell's in parentheses ("P 2yb (x+y,x-y,-z)"); empty where none was found.
  std::string hall;
  int number = 0;  // International Tables number, 0 when not known
};

// The names of a group (its operations in the cell's axes). The Hall symbol is checked: gemmi's reading
// of it gives exactly the group's operations.
SpaceGroupNames space_group_names(const symkit::Group& group);

// The names of the model's group (its LATT and SYMM cards); empty names for a model whose cards make no
// space group.
SpaceGroupNames space_group_names(const StructureModel& model);

}  // namespace orvex::cif_build
