// The molecular display's model: the atoms of list 15 as points in a Cartesian display frame, with
// labels, colours, radii and bond limits, the unit-cell edges as chains of extra points, and the bonds.
// The view (orientation and projection) turns these points in place.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"
#include "xtalmath/mat3f.hpp"

namespace wkob92::moldisp {

inline constexpr int kPointCapacity = 800;
inline constexpr int kBondCapacity = 800;

// Points and matrices in single precision, as the display has always turned them; matrices column by
// column (element (i, j) from 1 is el(m, i, j)), their products those of Mat3f.
using xtalmath::el;
using xtalmath::Mat3f;
using xtalmath::Vec3f;

struct Point {
  Vec3f xyz{};          // Å, display frame: x right, y up, z towards the viewer
  std::string label;    // up to 5 characters; blank for cell-edge points
  int colour = 7;       // palette index
  float radius = 0.0f;  // Å; -radius hidden, -10 - radius deleted
  float bond_limit = 0.0f;
  int parent = 0;              // index (0-based) of the independent atom the point was made from
  int px = 0, py = 0, pr = 0;  // pixel position and radius
  float drawn_radius = 0.0f;
  bool visible() const { return radius > 0.0f; }
  bool deleted() const { return radius < -10.0f; }
};

struct Bond {
  int a = 0, b = 0;  // 0-based point numbers
  friend bool operator==(const Bond&, const Bond&) = default;
};

// What the display reads of a species: the element label, its atomic number and its length (the ball
// radius is a third of it, the bond limit twice it plus 0.3 Å).
struct SpeciesLook {
  std::string element;
  int atomic_number = 0;
  float length = 0.0f;
  float second_b = 0.0f;  // the sign test of the "nl" labels
};
std::vector<SpeciesLook> species_looks(const std::vector<Species>& species);

// Cartesian = M x fractional, c along z and a in the xz plane.
Mat3f orthogonalisation(const std::array<float, 3>& edges, const std::array<float, 3>& angles_deg);

struct DisplayAtoms {
  std::vector<Point> points;  // atoms first (na), then cell-edge points (ne)
  int na = 0;
  int ne = 0;
  int independent = 0;
  std::vector<int> depth_order;  // nearest last
};

struct DisplayBonds {
  std::vector<Bond> working;  // atom bonds followed by the fixed cell-edge bonds
  std::vector<Bond> fixed;    // the cell-edge bonds in order of creation
  std::vector<Bond> saved;    // copy of the working list that survives a symmetry expansion
  int atom_bonds() const { return static_cast<int>(working.size() - fixed.size()); }
};

struct DisplayModel {
  Mat3f cell_matrix = Mat3f::identity();
  std::vector<SpeciesLook> species;
  int hydrogen_shift = 0;
  int interpretation = 0;  // the peak-interpretation flag of the recycling
  AtomSet atoms;           // the atom table as loaded from list 15
  DisplayAtoms display;
  DisplayBonds bonds;
  int edges = 0;  // toggles
  int symmetry = 0;
  int scale = 1;
};

// 1 when species 1 is hydrogen and the interpretation flag is not 1.
int hydrogen_shift(const std::vector<SpeciesLook>& species, int interpretation);
// The 5-character label of point k (1-based) of species s (0 for a peak).
std::string CREALAB(int k, int s, const std::vector<SpeciesLook>& species, int interpretation, float occupancy);
// The display's legend: the element labels of species hs + 1 .. NSP, upper-cased, joined by "+".
std::string legend_text(const std::vector<SpeciesLook>& species, int hydrogen_shift);

// Builds the atom points from the atom set and appends the cell edges.
void TOGYRAVI2(DisplayModel& model);
// The cell-edge points after the atoms and their fixed bonds.
void AGGIUSPIG(DisplayModel& model);
// The bonds from the distances of the atoms (labels beginning with "Q" are never bonded); save: keep a
// copy of the working list.
void BUILDBONDS(DisplayModel& model, bool save);
// The bonds from list 15's bond block; defaults_only: set only the per-point defaults.
void GETBONDS(DisplayModel& model, bool defaults_only);

// Cell, species and atoms together: the whole model, bonds from the block or from the distances.
DisplayModel build_model(const CrystalData& crystal, const std::vector<Species>& species, const AtomSet& atoms,
                         int interpretation = 0);

}  // namespace wkob92::moldisp
