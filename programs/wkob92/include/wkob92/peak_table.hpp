// The program's routine OUTPEA.
// The peak table: the crystal-chemical interpretation of the current peak list turned into the labels
// of the atom table (species counted from list 3, the fragment number as serial), atoms on special
// positions placed exactly on them, the R values kept in step, and the table printed.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "wkob92/fourier.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {

// What the table and the interpretation read besides the atoms.
struct PeakTableInputs {
  const CrystalData& crystal;
  const SymmetryData& symmetry;
  const std::vector<Species>& species;
  InterpretationSettings settings;  // "dmax", "radi", "coor" of the command
  std::string title;
};

// The interpretation settings a map command's directives gave.
InterpretationSettings interpretation_settings(const MapParameters& p);

// The recycling's counters as the peak table sees and updates them.
inline constexpr int stage_intermediate = 1000;  // the interpretation between the two stages
inline constexpr int stage_final = 2000;         // codes handed over by the close of the recycling
struct PeakTableState {
  int cycle_count = 0;  // recycling cycles of the command; 0 prints everything
  int stage = 0;        // 0 E-map and first stage, 1 and above second stage, or the two values above
  float current_r = 1.0f;
  float previous_r = 999999.9f;
  int model_edited = 0;  // 0 the program's own model, 1 edited by the user, 2 edited and not yet refined
  int print_level = 0;
};

// Interpretation codes per atom: 100 k + f (k the species counted from the heaviest, f the fragment),
// negative for an atom the interpretation did not accept, -99999 for one it left out.
// mode: that of MAINCL (2 after a first-stage map, 3 after the E-map and between the stages, 4 at the
// close). The table's labels, coordinates (special positions) and stored R change; the table is printed
// at print level 2 and above. A stop of the interpretation propagates (its message is in the listing).
void OUTPEA(AtomSet& table, std::vector<int>& codes, int& mode, PeakTableState& state, const PeakTableInputs& in,
            std::ostream& out);

}  // namespace wkob92
