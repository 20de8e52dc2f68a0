// The program's routine SFTRC.
// The second recycling stage for an atom list the user edited (deleted atoms, changed species): the
// species come from the edited model rather than from the peak heights. Peaks of a new map that fall on
// an atom of the last accepted model take that atom's species, position, occupancy and B; the others are
// labelled by height against what the accepted ones leave of the cell content.
#pragma once

#include <iosfwd>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/sfls.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

// The cell content counted from the heaviest species (position 1), hydrogen left out: how many atoms of
// each position are still to be placed, and their atomic numbers (0 for hydrogen-like ones).
struct ContentCount {
  explicit ContentCount(const std::vector<Species>& species);
  int position_of(int species) const { return species > 0 ? ns - species + 1 : 0; }
  int species_at(int position) const { return ns - position + 1; }
  // The position a peak of n atoms with this height takes, 0 when none: the heaviest species left whose
  // expected height (by atomic number, from the first peak's) has the height within lo to hi times it.
  // `exhausted` is set when the content ran out below a free species, which ends the labelling of
  // every later peak.
  int place(int n, float height, float first_height, float lo, float hi, bool& exhausted);

  int ns = 0;
  int positions = 0;
  std::vector<int> remaining, z;
};

struct EditedStage {
  const std::vector<Species>& species;
  const CrystalData& crystal;
  const SymmetryData& symmetry;
  int multiplicity = 1;
  float residual = 1.0f;
  float overall_b = 0.0f;
  int stage = 1;  // 1: the first cycle on the edited list itself
  int print_level = 0;
};

// Each atom of the saved model, in list order, takes the nearest peak not yet taken within 0.6 Å over
// every symmetry image (whether or not the peak is labelled): the peak moves onto the atom and takes its
// species, occupancy and B; every other peak takes the overall B. Returns the number matched.
// At print level 3 and above every labelled peak is listed, with the saved atom it took.
int assign_edited(std::vector<Atom>& table, const std::vector<Atom>& saved, const std::vector<Species>& species,
                  const CrystalData& crystal, const SymmetryData& symmetry, float overall_b, int print_level,
                  std::ostream& out);

// Labels the peaks up to the cut that have no species yet by height (band 0.6 to 1.4 of the expected
// height), counting the cell content down past the species already set; what finds no place takes the
// first non-hydrogen species, and so does every unlabelled peak after the cut. Serials become 1.
void label_edited(std::vector<Atom>& table, int cut, const std::vector<Species>& species, int multiplicity);

// The weighted model of one cycle, one entry per table entry: with a stage counter above 1 the table is
// a new peak list matched to the saved model and labelled; with stage 1 the edited list is taken as it
// stands, unless it holds no atom at all, whose peaks are then labelled. Atoms after the cut are weighted
// by height and those weighted 0.3 or less rejected. The table's occupancies become the weighted ones.
Model edited_model(std::vector<Atom>& table, const std::vector<Atom>& saved, const EditedStage& stage,
                   std::ostream& out);

// The refined positions and B back into the table; atoms keep their species, without serial.
void keep_edited(std::vector<Atom>& table, const Model& refined);

}  // namespace wkob92
