// The crystal-chemical interpretation of a peak or atom list: every peak is given a species from the cell
// contents, the peak heights and the bond geometry, the peaks are joined into fragments over acceptable
// bonds and bond angles, each fragment (rings first) is gathered around one set of symmetry images, and
// the bonds are left for the molecular display.
#pragma once

#include <array>
#include <iosfwd>
#include <stdexcept>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/structure_file.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// A table the interpretation cannot go on with; the message is the listing's last line and the run ends.
class InterpretationStop : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "coor": the bond limits and coordination type a species is held to.
struct CoordinationCondition {
  std::string species;   // label as in the species list (any case)
  float minimum = 0.0f;  // Å; counts above 0.3
  float maximum = 0.0f;
  int type = 0;  // 1 to 3; 0 keeps the group's own
};

struct InterpretationSettings {
  float dmax = 0.0f;                              // longest bond (Å); counts above 0.5
  std::vector<float> radii;                       // per species of the list (list order); above 0 replaces its radius
  std::vector<CoordinationCondition> conditions;  // at most 10
  float residual = 0.0f;                          // R of the current atom set; 0 when there is none yet
};

// What the interpretation reads besides the atom table: lists 1, 2 and 3.
struct InterpretationCrystal {
  const CrystalData& crystal;
  const SymmetryData& symmetry;
  const std::vector<Species>& species;  // in list order, increasing atomic number
};

// How the species are found: 1 to 3 from the heights and the cell contents, 4 and 5 from the labels the
// atoms carry; 1 and 4 list only at print level 3 and above, 3 lists at level 1, 2 and 5 at level 0.
inline constexpr int interpret_from_heights_quiet = 1;
inline constexpr int interpret_from_heights = 2;
inline constexpr int interpret_peak_table = 3;
inline constexpr int interpret_labels_quiet = 4;
inline constexpr int interpret_labels = 5;

struct Interpretation {
  // Per atom-table entry: 100 k + f (k the species counted from the heaviest, f the fragment), negated for
  // a peak of fragment f that broke the distance or angle rules, -99999 for a peak left out.
  std::vector<int> labels;
  int fragments = 0;
  std::vector<int> fragment_counts;                 // accepted peaks per fragment
  std::vector<std::vector<int>> ring_peaks;         // per fragment, increasing peak numbers
  std::vector<std::vector<int>> fusion_peaks;       // per fragment
  std::vector<std::vector<int>> ring_systems;       // every fragment's, each in increasing peak numbers
  std::vector<std::array<int, 2>> polymeric_bonds;  // ring bonds that close only through another cell
  std::vector<std::array<int, 2>> bonds;            // peak numbers, each bond once
  // The points a third and two thirds along each bond (fractional, moved as the peaks) and their fragment.
  std::vector<std::array<double, 3>> bond_points;
  std::vector<int> bond_point_fragments;
};

// The interpretation of the table's atoms (peak numbers are table positions from 1; the table is in order
// of decreasing height). Coordinates come back moved to the images that keep each fragment together,
// heights of 0 or less as 100 x species; the bonds go to the table's bond list. mode: as above; when the
// table carries no label in modes 4 and 5 the species are found from the heights and mode comes back
// unchanged. level: the print level.
Interpretation MAINCL(AtomSet& table, int& mode, int level, const InterpretationCrystal& crystal,
                      const InterpretationSettings& settings, std::ostream& listing);

// The regrouping behind the molecular display's "Regroup": the interpretation of an edited atom set with
// the cell, symmetry and species of the structure file and the default limits. A stop leaves the set as it
// came, its message in the listing. False when the file lacks lists 1 to 3 or the interpretation stopped.
bool regroup_for_display(StructureFile& file, AtomSet& atoms, int& mode, std::ostream& listing);

}  // namespace wkob92
