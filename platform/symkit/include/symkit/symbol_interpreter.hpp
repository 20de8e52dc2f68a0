// The KOB space-group symbol interpreter, which wkob92 reads its group with and the KOB front end checks
// its symbols by: a Hermann-Mauguin symbol in KOB's spelling ("p 21/c", "p 21 21 21", "f m 3 m": lattice
// letter, blank, up to three fields; the cubic 3 without its bar, or with it as modern tables write it:
// "f m -3 m") is checked, its point group recognised from fixed tables, its operators generated with
// their translations, the origin moved to the conventional one, and the seminvariant class assigned.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "symkit/group.hpp"
#include "xtalmath/symop.hpp"
#include "xtalmath/unit_cell.hpp"

namespace symkit {

// An operator of the group; the interpreter keeps its translation (24ths) reduced into 0..23.
using xtalmath::SymOp;

struct Seminvariants {
  int group_class = 0;                   // 1..18
  xtalmath::Matrix3<int> relation{};     // the class's relation matrix
  std::array<std::string, 3> vector;     // two-character items: " 0", " g", " h" ...
  std::array<std::string, 5> condition;  // two-character pieces: "h+", "k=", "2n" ...
  int count = 0;                         // number of moduli
  std::array<int, 3> moduli{};
  std::array<int, 3> sums{};
};

struct SymmetryData {
  std::string symbol;            // 16 characters, lower case, single blanks
  std::vector<SymOp> operators;  // every operator; for a centrosymmetric group the inverted copies follow
  int stored = 0;                // N: operators stored (half of them for a centrosymmetric group)
  int centre = 0;                // 1 for a centrosymmetric group
  char lattice = 'p';            // lattice letter, lower case
  int lattice_index = 1;         // 1 P, 2 A, 3 B, 4 C, 5 I, 6 F, 7 R
  int lattice_code = 1;          // as list 2 keeps it: 1 P, 2 I, 3 R, 4 F, 5 A, 6 B, 7 C
  float multiplicity = 1.0f;     // lattice points per cell
  int family = 1;                // 1 triclinic ... 5 trigonal or hexagonal, 6 cubic
  int point_group = 0;           // index 1..45 of the point-group table
  std::vector<int> product;      // NT x NT, row by row, 1-based operator numbers
  Seminvariants seminvariants;
  std::vector<std::array<int, 3>> centring;  // lattice translations in 24ths, zero vector first
  // The space group of every operator with every lattice translation: it answers which reflections are
  // absent, their epsilon and whether they are centric. make_group() fills it; empty, no reflection is
  // absent. The fields above stay as the listings and list 2 write them.
  Group group;

  // False (the group empty) when the operators and translations do not close to a space group.
  bool make_group();
};

// Compresses blank runs, keeps 16 characters and checks the syntax; nullopt for a bad symbol.
std::optional<std::string> ONEBL(std::string_view text);

// Interprets a symbol. shift: the origin-shift directive's values in 24ths, when given. The listing of
// what was found (family, group, operators, seminvariant condition) is appended to listing when not null.
// nullopt for a symbol the tables do not know, or (with the reason in error when not null) for an origin
// shift that would take the centre of symmetry off the origin.
// An r symbol means hexagonal axes; with rhombohedral_axes the group is given on the rhombohedral cell
// (no centring), as data indexed on that cell need it.
std::optional<SymmetryData> INSYM(std::string_view symbol, const std::optional<std::array<int, 3>>& shift,
                                  std::string* listing = nullptr, std::string* error = nullptr,
                                  bool rhombohedral_axes = false);

// The crystal family's name as the listing prints it ("monoclinic", "hexagonal" for family 5).
std::string family_name(int family);

// Whether a cell (a, b, c in Å, alpha, beta, gamma in degrees) has the metric that the group's
// rotations keep: every rotation R must leave G = RᵀGR, each element within 1 % of the product of the two
// edges it joins (0.5 % in an edge, 0.6 degrees in an angle). A cubic symbol on a monoclinic cell, or a
// b-unique monoclinic symbol on a c-unique cell, does not fit.
bool fits_cell(const std::vector<SymOp::Rot>& rotations, const xtalmath::UnitCell& cell);
bool fits_cell(const SymmetryData& symmetry, const xtalmath::UnitCell& cell);

// An operator as the listing writes it: "-x,y+1/2,-z+1/2".
std::string operator_text(const SymOp& op);

}  // namespace symkit
