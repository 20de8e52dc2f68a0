// Approximate atomic charges for CALC-OH: the structure read back from parst.ins, elements from the atom
// labels, bonds from covalent radii, and an electronegativity-equalisation share of charge over each atom
// with two bonds or more and its neighbours; the shares averaged per atom and centred on zero.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

// One row of the charges' element table: covalent radius (pm) and electronegativity.
struct ChargeElement {
  std::string_view symbol;  // upper case, one or two letters
  int radius_pm;
  double electronegativity;
};
// By its symbol in upper case, blank-padded or not ("C", "C ", "CL"); nullptr when not in the table.
const ChargeElement* charge_element(std::string_view symbol);

// What the charges need of parst.ins.
struct ParstAtom {
  std::string label;  // six characters as the file has them, the first two upper-cased
  std::array<double, 3> xyz{};
};
struct ParstStructure {
  xtalmath::UnitCell cell{0, 0, 0, 0, 0, 0};
  std::vector<std::string> composition;  // the symbols of record 5, upper case, two characters
  std::vector<ParstAtom> atoms;
};
// nullopt with the reason when the file cannot be read so far.
struct ParstRead {
  std::optional<ParstStructure> structure;
  std::string error;
};
ParstRead read_parst_structure(std::string_view ins_text);

// The element of a label among the composition symbols, two characters: the first symbol equal to the
// label's first two characters, else the first whose first character is the label's (that character and
// a blank); else the label's first two characters with the notice "Atom " + label + " is not among the
// given species".
std::string CH_LABL(std::string_view label, const std::vector<std::string>& composition, std::string* notice);

struct AtomicCharges {
  int status = 0;                                  // 0 good, 1 a label's element is not in the table (no charges then)
  std::vector<std::string> elements;               // per atom, from CH_LABL
  std::vector<std::vector<int>> bonds;             // per atom: its bonded partners of higher index
  std::vector<std::vector<double>> contributions;  // per atom, in the order they came (at most 12)
  std::vector<double> charges;                     // the final, centred charges
};
// The notices are the boxes the computation shows ("There is no C1 atom" ...), in order.
AtomicCharges atomic_charges(const ParstStructure& structure, const std::function<void(std::string_view)>& notice);

}  // namespace orvex
