// Fourier recycling: the peaks of one map become a model whose structure factors phase the next map.
// The first stage treats the peaks as weighted atoms of the heaviest species; the second labels them by
// height, drops peaks too close to a stronger one, keeps the positions of the last accepted model where
// a peak falls on it, and refines the model by diagonal least squares before each map. Both stages stop
// when R stops falling; the atom list kept is always the best accepted one.
#pragma once

#include <iosfwd>
#include <memory>
#include <vector>

#include "wkob92/fourier.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {

// The table the stages work on: list 15's atoms in decreasing height. The height sits in Atom::occupancy
// and the site occupancy in Atom::weight, as list 15 keeps them.
inline float height_of(const Atom& a) { return a.occupancy; }
inline float site_occupancy_of(const Atom& a) { return a.weight; }

// Atoms of the cell from the first non-hydrogen species to the last.
int expected_atom_count(const std::vector<Species>& species);
// Copies of a general position in the cell.
int cell_multiplicity(const SymmetryData& symmetry);
// The first non-hydrogen species, from 1.
int first_heavy_species(const std::vector<Species>& species);

// The table position (from 1) up to which the peaks account for the expected atoms; 0 for an empty
// table. Only atoms with a species count when labelled_only is set.
int cut_position(const std::vector<Atom>& table, int multiplicity, int expected, bool labelled_only);

// Species by height up to the cut, counting down the cell content from the heaviest species.
void label_by_height(std::vector<Atom>& table, int cut, const std::vector<Species>& species, int multiplicity,
                     float residual);

// The mean height at the cut: the atom there and up to two before it of the same species; 1 without a cut.
float mean_height_at_cut(const std::vector<Atom>& table, int cut);

// For every labelled peak, its nearest weaker labelled neighbour (over every symmetry image) is dropped
// when the two are closer than their bond radii less 0.5 Å allow. Returns the number dropped.
int drop_close_peaks(std::vector<Atom>& table, const std::vector<Species>& species, const CrystalData& crystal,
                     const SymmetryData& symmetry);

// For each table entry, the saved atom (index) it lies on, -1 for none: each atom of the saved model with a
// species, in list order, takes the nearest entry not yet taken within 0.6 Å over every symmetry image;
// only entries with a species when labelled_only is set.
std::vector<int> match_to_saved(const std::vector<Atom>& table, const std::vector<Atom>& saved,
                                const CrystalData& crystal, const SymmetryData& symmetry, bool labelled_only);

// Each atom of the saved model takes the nearest unmatched labelled peak within 0.6 Å (over every
// symmetry image): the peak moves onto the atom, takes its occupancy and, for the same species, its B.
// Other peaks take the overall B. Returns the number matched. From print level 3 the old and the new list
// (" vecchia lista ", " nuova lista "), the saved atoms whose peak changes species (" Era ") and every
// labelled peak with the saved atom it took are listed on out.
int assign_to_saved(std::vector<Atom>& table, const std::vector<Atom>& saved, const CrystalData& crystal,
                    const SymmetryData& symmetry, float overall_b, const std::vector<Species>& species = {},
                    int print_level = 0, std::ostream* out = nullptr);

// The whole recycling of a command from list 15 (cycles 2 to count + 1) and its close; list 15 ends as
// the final atom list. Returns the command's status. The listing goes to `listing` when given (else the
// run's), and the R of the last cycle to final_residual. The maps take their memory from `maps` when
// given, so that the recyclings of one command share it.
int recycle(Run& run, const MapInputs& inputs, MapParameters& p, float overall_b, int phase_set,
            std::ostream* listing = nullptr, float* final_residual = nullptr, MapWorkspace* maps = nullptr);

// Where a recycling resumes: the stage counter, the R values and whether the user edited the atom list
// (an edited list keeps its species through the cycles). A new recycling starts from the defaults.
struct RecyclingStart {
  int stage = 0;
  float residual = 1.0f;
  float previous_residual = 999999.9f;
  bool model_edited = false;
};

struct Recycler;

// One recycling taken a cycle at a time, for a command that drives the cycles itself: each cycle() is
// one map cycle from list 15 (0 a map was computed and searched, 1 the recycling is to stop, -1 an
// error, reported), and stop() closes the recycling with the final list 15 and its table.
class RecyclingSession {
 public:
  RecyclingSession(Run& run, const MapInputs& inputs, MapParameters& p, float overall_b, int phase_set,
                   const RecyclingStart& start);
  ~RecyclingSession();
  RecyclingSession(const RecyclingSession&) = delete;
  RecyclingSession& operator=(const RecyclingSession&) = delete;
  // False when no reflection passes the thresholds (reported on the listing).
  bool has_reflections() const;
  int cycle(int cycle);
  // 0, or -1 when the final interpretation stopped the command (reported).
  int stop();
  // R of the last structure factors.
  float residual() const;

 private:
  std::unique_ptr<Recycler> recycler_;
};

}  // namespace wkob92
