// The Fourier command: the E-map of a phase set of list 16, or a map phased by known atoms (a fragment
// file, or the atoms of list 15), searched for peaks that become list 15. The map machinery here (grid,
// hemisphere, transform, peak search, listings) also serves the Patterson command and the recycling.
#pragma once

#include <array>
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "wkob92/crystal.hpp"
#include "wkob92/fft.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/mapgeom.hpp"
#include "wkob92/peaks.hpp"
#include "wkob92/sfls.hpp"
#include "wkob92/symbols.hpp"

namespace wkob92 {

class Run;

struct CoordinationEntry {
  int species = 0;  // position in the species list, from 1
  float minimum = 0.0f, maximum = 0.0f;
  std::optional<int> type;  // 0 to 3
  std::string label;        // as written, lower case
};

// The settings of one map command; every command starts from these defaults.
struct MapParameters {
  int section_order = 1;     // 1 constant y, 2 constant x, 3 constant z
  float grid = 0.33333334f;  // Å
  int print_threshold = 100;
  bool print_map = false;
  std::array<float, 3> limits{1.0f, 1.0f, 1.0f};
  int peaks = 0;
  int projections = 0;
  int phase_set = 0;  // 0 best, n set n, 1000 the last, 1001 the one before
  bool suppress_psi_e = false;
  int cycles = -100;  // negative: start with the E-map
  float minimum_fo = -1.0f;
  float sigma_multiple = -1.0f;
  float dmax = 0.0f;
  std::vector<float> radii;  // per species, -1 = default
  std::vector<CoordinationEntry> coordination;
  std::string fragment_file;  // empty: none
  int print_level = 0;
  int patterson_type = 0;  // 0 a phased map; 1 |E|², 2 |F|², 3 |F||E|
};

// DIRFOU: the directives of %fourier. Returns -1 after a directive error (reported on out).
int DIRFOU(Run& run, const std::vector<Species>& species, bool sigma_usable, MapParameters& p, std::ostream& out);

// One set of phases of list 16, as the E-map takes it.
struct PhaseSet {
  int number = 0;                  // the ranking position used
  std::array<Word, 11> figures{};  // the phasing command's eleven words (CFOM fifth)
  std::vector<float> weights;
  std::vector<int> phases;  // whole degrees, for the first reflections of list 7 in order
  float cfom() const { return real_of(figures[4]); }
};
// Chooses and reads a set: request below 1 takes the best-ranked set and lowers its ranking value by
// 100 in the list, so that the next map without a request takes the next one. nullopt after an error,
// reported on out.
std::optional<PhaseSet> read_phase_set(StructureFile& file, int request, std::ostream& out);
// Lowers the ranking value of the set at that position by 100, so that the next map without a request
// passes it over.
void lower_ranking(StructureFile& file, int position);

// A map ready for the peak search, with what its listings need.
struct MapCycle {
  MapGrid grid;
  HemisphereCoefficients hemisphere;
  DensityMap map;
};

// Grid, hemisphere and transform of the independent coefficients; the map is scaled to 3000 over the
// modulus sum and rounded. The grid box is listed (count = independent reflections) when out is given.
MapCycle compute_map(const std::vector<PhasedCoefficient>& reflections, const CrystalData& crystal,
                     const SymmetryData& symmetry, float spacing, std::ostream* out);

// What the maps of a recycling keep from cycle to cycle: the grid's transform and the map's arrays, so
// that a map of a large cell does not take (and clear) fresh memory on every cycle.
struct MapWorkspace {
  std::optional<MapTransform> transform;
  MapCycle cycle;
};

// compute_map into the workspace's map cycle, which it returns.
MapCycle& compute_map(const std::vector<PhasedCoefficient>& reflections, const CrystalData& crystal,
                      const SymmetryData& symmetry, float spacing, std::ostream* out, MapWorkspace& workspace);

// The independent reflections of an E-map: E times the set's weight at the set's phase.
std::vector<PhasedCoefficient> emap_coefficients(const ReflectionList& list, const PhaseSet& set);

// Reflections of an atom-phased map: observed amplitudes above the thresholds of the parameters.
std::vector<CycleReflection> observed_reflections(const ReflectionList& list, const CrystalData& crystal,
                                                  const MapParameters& p);

// The atoms of list 15 (or a fragment) as a structure-factor model: a peak without species counts as the
// first non-hydrogen species; B is the atom's own, else the overall value.
Model model_of(const std::vector<Atom>& atoms, const std::vector<Species>& species, float overall_b);

// The peaks as list-15 entries: species 0, the height in the height field, the site occupancy.
std::vector<Atom> peak_atoms(const std::vector<Peak>& peaks, int count, float b);

// The peak list of the map commands: number, height, x, y, z, occupancy.
void list_peaks(std::ostream& out, const std::vector<Peak>& peaks, int count);

// The map printed in sections on the listing, as the "map" directive asks: values in tenths of the
// scaled map, limited to -99 to 99, with "**" under each above the print threshold.
void print_map(std::ostream& out, const DensityMap& map, const MapParameters& p, const std::string& title);

// The non-hydrogen atoms of the cell content.
int non_hydrogen_atoms(const std::vector<Species>& species);

// What every map command reads: lists 1, 2, 3 and 7. nullopt, reported on out, when one is missing.
struct MapInputs {
  CrystalData crystal;
  SymmetryData symmetry;
  std::vector<Species> species;
  ReflectionList list;
};
std::optional<MapInputs> load_map_inputs(StructureFile& file, std::ostream& out);

// FOURIE: the command as the job loop calls it.
void FOURIE(Run& run, int& status);

}  // namespace wkob92
