/*
 * Improves an atomic model by repeated Fourier cycles: the current atom list is weighted into a
 * model, structure factors and a residual are computed from it, and a new map is searched for the
 * peaks that form the next list. A first stage treats the peaks as one species with graded
 * occupancies; a second labels them by height and refines them. List 15 holds the current atoms
 * and list 30 the set kept from the cycle before, which is brought back when the residual gets
 * worse. The whole run can be done in one call, or a session can let its caller drive the cycles
 * one by one.
 */
#include "wkob92/recycling.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <ostream>

#include "wkob92/listing_line.hpp"
#include "wkob92/job.hpp"
#include "wkob92/peak_table.hpp"
#include "wkob92/edited_list_stage.hpp"
#include "wkob92/special.hpp"
#include "wkob92/final_atom_list.hpp"

namespace wkob92 {

// The result counts from 1, like the species numbers stored in atoms. Only the first entry is
// tested, so hydrogen has to stand first in the list to be passed over.
int first_heavy_species(const std::vector<Species>& species) {
  return (!species.empty() && species[0].atomic_number == 1) ? 2 : 1;
}

// Adds up the cell contents from the first species that is not hydrogen. A list with hydrogen
// alone starts past its end and gives 0.
int expected_atom_count(const std::vector<Species>& species) {
  int n = 0;
  for (std::size_t s = static_cast<std::size_t>(first_heavy_species(species) - 1); s < species.size(); ++s)
    n += species[s].in_cell;
  return n;
}

// Number of general positions in the cell: with centre 1, four stored operators and a multiplicity
// of 2 it is 2 * 4 * 2 = 16. At least one operator is counted, even when none is stored.
int cell_multiplicity(const SymmetryData& symmetry) {
  return (1 + symmetry.centre) * std::max(1, symmetry.stored) * static_cast<int>(std::lround(symmetry.multiplicity));
}

// Finds how many rows of the table fill the cell, returned as a position from 1, or 0 when no row
// counts. With multiplicity 4, 8 atoms expected and peaks of occupancy 1, the sum runs 4, 8, 12
// and the cut is 2.
int cut_position(const std::vector<Atom>& table, int multiplicity, int expected, bool labelled_only) {
  float sum = 0.0f;
  int last_within = 0, last_counted = 0;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (labelled_only && table[i].species <= 0) continue;
    sum += site_occupancy_of(table[i]) * static_cast<float>(multiplicity);
    last_counted = static_cast<int>(i) + 1;
    // The margin of 1/12 atom lets a sum that lands on the expected count pass despite rounding in
    // fractional occupancies.
    if (sum - static_cast<float>(expected) < 1.0f / 12.0f) last_within = last_counted;
  }
  if (last_within > 0) return last_within;
  // Even the first peak overfills the cell: the cut is the first atom counted.
  for (std::size_t i = 0; i < table.size(); ++i)
    if (!labelled_only || table[i].species > 0) return static_cast<int>(i) + 1;
  return 0;
}

// Gives the labelled rows down to the cut a species by comparing their heights with that of the
// first row, while ContentCount keeps track of the cell contents. Rows that get no species from
// it, and rows after it reports exhaustion, keep the label they came with.
void label_by_height(std::vector<Atom>& table, int cut, const std::vector<Species>& species, int multiplicity,
                     float residual) {
  if (table.empty() || species.empty()) return;
  ContentCount content(species);
  // The height limits depend on the residual: below 0.2 the lower one is eased to 0.4 and the
  // upper one is in effect removed, otherwise they are 0.6 and 1.4.
  const float lo = residual < 0.2f ? 0.4f : 0.6f, hi = residual < 0.2f ? 10000.0f : 1.4f;
  const float h1 = height_of(table[0]);
  bool exhausted = false;
  for (int i = 0; i < cut && i < static_cast<int>(table.size()) && !exhausted; ++i) {
    Atom& a = table[static_cast<std::size_t>(i)];
    if (a.species <= 0) continue;
    // Atoms this peak puts in the cell, rounded to the nearest whole: occupancy 0.5 with
    // multiplicity 8 gives 4.
    const int n = static_cast<int>(site_occupancy_of(a) * static_cast<float>(multiplicity) + 0.5f);
    if (const int c = content.place(n, height_of(a), h1, lo, hi, exhausted); c > 0) a.species = content.species_at(c);
  }
}

// Averages the row at the cut with up to two rows of the same species above it, so that one odd
// height does not set the scale for the weaker peaks. A cut outside the table gives 1, and the
// lower bound of 1e-6 lets callers divide by the result.
float mean_height_at_cut(const std::vector<Atom>& table, int cut) {
  if (cut <= 0 || cut > static_cast<int>(table.size())) return 1.0f;
  const Atom& at = table[static_cast<std::size_t>(cut - 1)];
  float sum = height_of(at);
  int n = 1;
  for (int i = cut - 2; i >= 0 && n < 3; --i)
    if (table[static_cast<std::size_t>(i)].species == at.species) {
      sum += height_of(table[static_cast<std::size_t>(i)]);
      ++n;
    }
  return std::max(1e-6f, sum / static_cast<float>(n));
}

namespace {

// The distances between positions under the group's symmetry.
class ImageDistances {
 public:
  ImageDistances(const CrystalData& crystal, const SymmetryData& symmetry)
      : crystal_(crystal), ops_(general_position(symmetry)) {
    Metric g{};
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) g[i][j] = crystal.metric(static_cast<int>(i) + 1, static_cast<int>(j) + 1);
    per_angstrom_ = axis_reach(g, 1.0);
  }

  // The shortest distance from x to any symmetry image of y over the nearby lattice translations. An
  // image whose difference from x along an axis already exceeds the shortest distance so far is passed
  // over unmeasured: it cannot be nearer.
  float shortest(const std::array<float, 3>& x, const std::array<float, 3>& y) const {
    float best = 9999.0f;
    // The start value of 9999 is too large for the axis test to skip anything, so an image is
    // measured first and later ones are tested against a real distance.
    for (const SymOp& op : ops_) {
      const std::array<float, 3> image = image_of(op, y);
      bool beyond = false;
      for (std::size_t i = 0; i < 3 && !beyond; ++i) {
        const float d = image[i] - x[i];
        // Subtracting the nearest whole number picks the closest lattice translation: 0.9 becomes
        // -0.1. On an orthogonal 10 A axis the reach is 0.1 per angstrom, so with best at 2 A an
        // image 0.35 away along it is skipped.
        beyond = std::fabs(d - std::nearbyint(d)) > best * per_angstrom_[i];
      }
      if (beyond) continue;
      const Separation s = XDIST(crystal_, x, image);
      if (s.distance < best) best = s.distance;
    }
    return best;
  }

 private:
  // Held by reference, so the crystal data must outlive this object.
  const CrystalData& crystal_;
  std::vector<SymOp> ops_;
  // The largest fractional shift along each axis that a distance of one angstrom allows.
  std::array<double, 3> per_angstrom_{};
};

float bond_radius(const Species& s) { return s.line1_rest[1]; }

}  // namespace

// For each labelled peak, finds the nearest labelled peak further down and unlabels it when it
// lies closer than the two radii added, less 0.5. The earlier row survives, and each row can
// remove one other at most. With radii of 0.77 both, the limit is 1.04, so a peak at 0.9 is
// dropped.
int drop_close_peaks(std::vector<Atom>& table, const std::vector<Species>& species, const CrystalData& crystal,
                     const SymmetryData& symmetry) {
  const ImageDistances distances(crystal, symmetry);
  int dropped = 0;
  for (std::size_t i = 0; i + 1 < table.size(); ++i) {
    if (table[i].species <= 0) continue;
    float d = 9999.0f;
    std::size_t nearest = table.size();
    for (std::size_t j = i + 1; j < table.size(); ++j) {
      if (table[j].species <= 0) continue;
      const float dj = distances.shortest(table[i].xyz, table[j].xyz);
      if (dj < d) {
        d = dj;
        nearest = j;
      }
    }
    if (nearest == table.size()) continue;
    const float limit = bond_radius(species[static_cast<std::size_t>(table[nearest].species - 1)]) +
                        bond_radius(species[static_cast<std::size_t>(table[i].species - 1)]) - 0.5f;
    if (d < limit) {
      // The row stays in the table with species 0, so that row numbers taken earlier, such as the
      // cut, still point to the same peaks.
      table[nearest].species = 0;
      table[nearest].serial = 0;
      ++dropped;
    }
  }
  return dropped;
}

// Returns for each peak the index from 0 of the saved atom it matches, or -1. Saved atoms choose
// in list order, each taking the nearest peak still free within 0.6, so an earlier atom can take a
// peak that a later one lies closer to.
std::vector<int> match_to_saved(const std::vector<Atom>& table, const std::vector<Atom>& saved,
                                const CrystalData& crystal, const SymmetryData& symmetry, bool labelled_only) {
  const ImageDistances distances(crystal, symmetry);
  std::vector<int> match(table.size(), -1);
  for (std::size_t k = 0; k < saved.size(); ++k) {
    if (saved[k].species <= 0) continue;
    float best = 0.6f;
    std::size_t found = table.size();
    for (std::size_t j = 0; j < table.size(); ++j) {
      if ((labelled_only && table[j].species <= 0) || match[j] >= 0) continue;
      const float d = distances.shortest(table[j].xyz, saved[k].xyz);
      if (d < best) {
        best = d;
        found = j;
      }
    }
    if (found != table.size()) match[found] = static_cast<int>(k);
  }
  return match;
}

namespace {

std::string label_of(const std::vector<Species>& species, int s) {
  return s > 0 && s <= static_cast<int>(species.size()) ? species[static_cast<std::size_t>(s - 1)].symbol() : "  ";
}

// A species number outside the list gives 0, which callers use to avoid dividing by it.
float z_of(const std::vector<Species>& species, int s) {
  return s > 0 && s <= static_cast<int>(species.size())
             ? static_cast<float>(species[static_cast<std::size_t>(s - 1)].atomic_number)
             : 0.0f;
}

// One line of the old or the new list: species, position, height, x, y, z.
void list_line(std::ostream& out, const std::vector<Species>& species, const Atom& a, int position) {
  out << "  " << label_of(species, a.species)
      << listing_line("%5d%8.1f%10.3f%10.3f%10.3f\n", position, static_cast<double>(height_of(a)),
                      static_cast<double>(a.xyz[0]), static_cast<double>(a.xyz[1]), static_cast<double>(a.xyz[2]));
}

}  // namespace

// Moves each labelled peak that falls on a saved atom back to that atom's coordinates and weight,
// and returns how many were moved. The species stays that of the new peak. The saved thermal
// factor is taken over only when both species agree; other peaks get the overall value.
int assign_to_saved(std::vector<Atom>& table, const std::vector<Atom>& saved, const CrystalData& crystal,
                    const SymmetryData& symmetry, float overall_b, const std::vector<Species>& species, int print_level,
                    std::ostream* out) {
  const bool trace = out != nullptr && print_level >= 3;
  if (trace) {
    *out << " vecchia lista \n";
    for (std::size_t k = 0; k < saved.size(); ++k) list_line(*out, species, saved[k], static_cast<int>(k) + 1);
    *out << " nuova lista \n";
    for (std::size_t j = 0; j < table.size(); ++j) list_line(*out, species, table[j], static_cast<int>(j) + 1);
  }
  const std::vector<int> match = match_to_saved(table, saved, crystal, symmetry, true);
  std::vector<float> new_b(table.size(), overall_b);
  int matched = 0;
  // Saved atoms in list order, as they took their peaks.
  std::vector<int> peak_of(saved.size(), -1);
  // Turns the match round, from saved atom to peak, so that the trace can follow the order of the
  // saved list.
  for (std::size_t j = 0; j < table.size(); ++j)
    if (match[j] >= 0) peak_of[static_cast<std::size_t>(match[j])] = static_cast<int>(j);
  for (std::size_t k = 0; k < saved.size(); ++k) {
    const int j = peak_of[k];
    if (j < 0) continue;
    const Atom& s = saved[k];
    const Atom& p = table[static_cast<std::size_t>(j)];
    if (p.species == s.species) {
      new_b[static_cast<std::size_t>(j)] = s.b;
    } else if (trace) {
      const float zs = z_of(species, s.species), zp = z_of(species, p.species);
      const float value = zp > 0.0f ? (s.b * zs / zp + overall_b) / 2.0f : overall_b;
      *out << " Era " << label_of(species, s.species)
           << listing_line("%4d%5.0f%7.3f%8.3f%8.3f%8.3f%8.3f%8.3f", static_cast<int>(k) + 1, static_cast<double>(zs),
                           static_cast<double>(s.b), static_cast<double>(s.xyz[0]), static_cast<double>(s.xyz[1]),
                           static_cast<double>(s.xyz[2]), static_cast<double>(height_of(s)),
                           static_cast<double>(s.weight))
           << "  e sara' " << label_of(species, p.species)
           << listing_line("%4d%5.0f%7.3f%8.3f%8.3f%8.3f%8.3f%8.3f\n", j + 1, static_cast<double>(zp),
                           static_cast<double>(value), static_cast<double>(p.xyz[0]), static_cast<double>(p.xyz[1]),
                           static_cast<double>(p.xyz[2]), static_cast<double>(height_of(p)),
                           static_cast<double>(p.weight));
    }
  }
  if (trace)
    for (std::size_t j = 0; j < table.size(); ++j) {
      const Atom& p = table[j];
      if (p.species <= 0) continue;
      *out << "  " << label_of(species, p.species)
           << listing_line("%4d%10.3f%10.3f%10.3f%10.3f", static_cast<int>(j) + 1, static_cast<double>(p.xyz[0]),
                           static_cast<double>(p.xyz[1]), static_cast<double>(p.xyz[2]), static_cast<double>(new_b[j]));
      if (match[j] >= 0) {
        const Atom& s = saved[static_cast<std::size_t>(match[j])];
        *out << std::string(10, ' ') << label_of(species, s.species)
             << listing_line("%4d%10.3f%10.3f%10.3f%10.3f", match[j] + 1, static_cast<double>(s.xyz[0]),
                             static_cast<double>(s.xyz[1]), static_cast<double>(s.xyz[2]), static_cast<double>(s.b));
      }
      *out << '\n';
    }
  // The table is changed only now because the trace above prints the peaks at their own new
  // positions.
  for (std::size_t j = 0; j < table.size(); ++j) {
    table[j].b = new_b[j];
    if (match[j] < 0) continue;
    const Atom& s = saved[static_cast<std::size_t>(match[j])];
    // The saved atom's own coordinates, so that the model keeps the connected set it had.
    table[j].xyz = s.xyz;
    table[j].weight = s.weight;
    ++matched;
  }
  return matched;
}

// The state that lasts from one cycle to the next. The run, the inputs and the parameters are held
// by reference and must outlive it. In each cycle the stage functions fill r and coefficients from
// the atom list, and the map step turns those coefficients into the next list.
struct Recycler {
  Run& run;
  std::ostream& out;
  const MapInputs& in;
  MapParameters& p;
  float overall_b;
  int phase_set;
  bool fragment;
  std::vector<CycleReflection> reflections;
  StructureFactors sf;
  Model carried;  // keeps the scale from cycle to cycle
  // Zero during the first stage, 1 when the second begins, and one more after each cycle of
  // refinement.
  int stage = 0;
  bool model_edited = false;
  // The previous residual starts so high that the first comparison counts as an improvement.
  float r = 1.0f, previous_r = 999999.9f;
  // Labelled atoms in the last model that had any; the drop from one model to the next is reported
  // as ghosts.
  int live = 0;
  int previous_expected = 0;
  std::vector<PhasedCoefficient> coefficients;
  MapWorkspace own_maps;
  // May refer to own_maps in this same object, so a Recycler has to stay where it was built: a
  // copy would go on using the workspace of its source.
  MapWorkspace& maps;

  Recycler(Run& rn, const MapInputs& i, MapParameters& pp, float b, int set, bool frag, std::ostream& listing,
           MapWorkspace* shared_maps = nullptr)
      : run(rn),
        out(listing),
        in(i),
        p(pp),
        overall_b(b),
        phase_set(set),
        fragment(frag),
        reflections(observed_reflections(i.list, i.crystal, pp)),
        sf(i.crystal, i.symmetry, i.species),
        maps(shared_maps != nullptr ? *shared_maps : own_maps) {
    carried.overall_b = b;
  }

  int multiplicity() const { return cell_multiplicity(in.symmetry); }
  int last_species() const { return static_cast<int>(in.species.size()); }
  // The upper end is not checked here, unlike in the free function of the same name, so the
  // species must be one of the list.
  float z_of(int species) const {
    return species > 0 ? static_cast<float>(in.species[static_cast<std::size_t>(species - 1)].atomic_number) : 0.0f;
  }

  // The cycle loop starts at 2, so the number stored is one lower and the first pass is recorded
  // as cycle 1.
  void store(AtomSet& set, int cycle) {
    set.phase_set = phase_set;
    set.recycling.residual = r;
    set.recycling.cycle = cycle - 1;
    set.recycling.stage = stage;
    FRM15(run.structure(), set);
  }

  // Structure factors of the model, and the next map's coefficients from them.
  void structure_factors(SfMode mode, int cycle, int passes, Model& model) {
    SfRecycling sr;
    sr.model_edited = model_edited;
    sr.stage = stage;
    int labelled = 0;
    for (const ModelAtom& a : model.atoms) labelled += a.species > 0 ? 1 : 0;
    sr.live_atoms = sr.peaks_kept = labelled;
    // Atoms expected in the asymmetric unit: 60 in the cell with multiplicity 4 make 15. The
    // bounds keep both the divisor and the result at 1 or more.
    sr.peaks_expected = std::max(1, expected_atom_count(in.species) / std::max(1, multiplicity()));
    model.k = carried.k;
    const SfResult fc = sf.run(mode, cycle, passes, reflections, model, sr, p.print_level);
    out << fc.listing;
    carried.k = model.k;
    r = sr.residual;
    coefficients.clear();
    coefficients.reserve(reflections.size());
    for (std::size_t i = 0; i < reflections.size(); ++i) {
      // Phases come in degrees, one for each reflection in the same order, and are turned into
      // radians for the cosine and sine parts.
      const float phi = static_cast<float>(fc.phase[i]) * std::numbers::pi_v<float> / 180.0f;
      coefficients.push_back(
          {reflections[i].hkl, fc.coefficient[i] * std::cos(phi), fc.coefficient[i] * std::sin(phi)});
    }
  }

  // Starts from the atom's own thermal factor, or from the overall one when it has none. Species 0
  // with occupancy 0 makes a placeholder that keeps model row i in step with table row i.
  ModelAtom model_atom(const Atom& a, int species, float occupancy) const {
    ModelAtom m;
    m.species = species;
    m.xyz = a.xyz;
    m.occupancy = occupancy;
    m.b = a.b > 0.0f ? a.b : overall_b;
    return m;
  }

  // The first stage: every peak an atom of the heaviest species, weighted by its height and rank.
  void stage_a(AtomSet& set, int cycle) {
    std::vector<Atom>& t = set.atoms;
    const int cut = cut_position(t, multiplicity(), expected_atom_count(in.species), true);
    int labelled = 0;
    for (const Atom& a : t) labelled += a.species > 0 ? 1 : 0;
    const float hc = cut > 0 ? height_of(t[static_cast<std::size_t>(cut - 1)]) : 1.0f;
    const float top = t.empty() ? 1.0f : std::max(1e-6f, height_of(t[0]));
    int s1 = t.empty() ? 0 : t[0].species, s2 = 0;
    for (const Atom& a : t)
      if (a.species > 0) s2 = a.species;
    // The relative height at which the scale changes. With oxygen in the first row and carbon as
    // the last label it is 0.667 * 6 / 8, or about 0.5.
    const float floor = s1 > 0 && s2 > 0 ? 0.667f * z_of(s2) / z_of(s1) : 0.667f;
    Model model;
    model.overall_b = overall_b;
    int rank = 0;
    bool below = false;
    float hf = 1.0f;
    const bool keep_species = fragment && cycle == 2;
    for (std::size_t i = 0; i < t.size(); ++i) {
      const Atom& a = t[i];
      if (a.species <= 0) {
        model.atoms.push_back(model_atom(a, 0, 0.0f));
        continue;
      }
      ++rank;
      // Falls with rank from 0.8: among ten labelled peaks the first gets 0.8 and the tenth 0.8 *
      // sqrt(0.1), about 0.25. It is applied only to peaks without a serial.
      const float f = 0.8f * std::sqrt(static_cast<float>(labelled - rank + 1) / static_cast<float>(labelled));
      const bool bare_peak = a.serial == 0;
      float w = 1.0f;
      if (static_cast<int>(i) + 1 <= cut) {
        if (bare_peak) w = f;
      } else {
        // Past the cut, a peak as high as the one at the cut gets 0.667, and lower ones get less
        // in proportion.
        w = 0.667f * height_of(a) / std::max(1e-6f, hc);
        if (bare_peak) w *= f;
      }
      float relative;
      if (!below && height_of(a) / top >= floor) {
        relative = height_of(a) / top;
      } else if (!below) {
        // The first peak under the floor is lifted to it, and its height becomes the reference for
        // the peaks after it. With floor 0.5, a later peak of half that height gets 0.5 *
        // sqrt(0.5), about 0.35.
        below = true;
        hf = std::max(1e-6f, height_of(a));
        relative = floor;
      } else {
        relative = floor * std::sqrt(std::max(0.0f, height_of(a)) / hf);
      }
      // The first cycle of a run that starts from a fragment keeps the species and occupancies of
      // the list instead of the graded ones.
      if (keep_species) {
        model.atoms.push_back(model_atom(a, a.species, site_occupancy_of(a)));
        continue;
      }
      // The scattering the peak would stand for, in electrons. With Z = 8, w = 0.3 and relative =
      // 0.4 it is 0.96, below 1, so the peak becomes a placeholder.
      const float product = z_of(last_species()) * w * relative;
      if (product < 1.0f) {
        if (p.print_level >= 3)
          out << listing_line(" atom %3d rejected%10.5f%10.5f%10.5f%10.5f%10.5f%10.5f\n", static_cast<int>(i) + 1,
                              static_cast<double>(site_occupancy_of(a)), static_cast<double>(height_of(a)),
                              static_cast<double>(w), static_cast<double>(relative), static_cast<double>(floor),
                              static_cast<double>(product));
        model.atoms.push_back(model_atom(a, 0, 0.0f));
        continue;
      }
      model.atoms.push_back(model_atom(a, last_species(), w * relative * site_occupancy_of(a)));
    }
    count_live(model);
    structure_factors(SfMode::structure_factors, cycle, 1, model);
    store(set, cycle);
  }

  void count_live(const Model& model) {
    int n = 0;
    for (const ModelAtom& a : model.atoms) n += a.species > 0 ? 1 : 0;
    // A model without any labelled atom leaves the last count as it was.
    if (n == 0) return;
    const int rejected = live - n;
    live = n;
    if (rejected > 0 && p.print_level >= 2) out << ' ' << rejected << " ghost(s) rejected\n";
  }

  // The second stage: labelled by height, close peaks dropped, the saved model's atoms kept where a
  // peak falls on them, weak peaks weighted down, and the model refined.
  void stage_b(AtomSet& set, int cycle) {
    std::vector<Atom>& t = set.atoms;
    std::vector<int> saved_serial(t.size());
    std::vector<float> saved_occupancy(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      // Serials and weights are set aside because labelling and matching overwrite them; they go
      // back into the table after the refinement.
      saved_serial[i] = t[i].serial;
      saved_occupancy[i] = t[i].weight;
      t[i].species = first_heavy_species(in.species);
      t[i].serial = 1;
    }
    const int cut = cut_position(t, multiplicity(), expected_atom_count(in.species), false);
    // The order matters: dropping close peaks needs the radii of the species just given, and
    // matching must see only the peaks that are left. The residual used here is still that of the
    // cycle before.
    label_by_height(t, cut, in.species, multiplicity(), r);
    drop_close_peaks(t, in.species, in.crystal, in.symmetry);
    // The first refinement cycle starts from the peaks alone; matching with list 30 begins in the
    // next one.
    if (stage != 1 && run.structure().SRLIN(30)) {
      const AtomSet saved = SFL15(run.structure(), 30);
      assign_to_saved(t, saved.atoms, in.crystal, in.symmetry, overall_b, in.species, p.print_level, &out);
    }
    const float hbar = mean_height_at_cut(t, cut);
    const float root = std::cbrt(std::max(0.0f, r));
    Model model;
    model.overall_b = overall_b;
    for (std::size_t i = 0; i < t.size(); ++i) {
      Atom& a = t[i];
      if (a.species <= 0) {
        model.atoms.push_back(model_atom(a, 0, 0.0f));
        continue;
      }
      float w = 1.0f;
      if (static_cast<int>(i) + 1 > cut) {
        // Weak peaks count for less as the model gets better. With r = 0.216 the root is 0.6, so a
        // peak at 0.8 of the mean height gets 0.48, while one at 0.45 gets 0.27 and is dropped.
        w = root * height_of(a) / hbar;
        if (w <= 0.3f) {
          a.species = 0;
          a.serial = 0;
          model.atoms.push_back(model_atom(a, 0, 0.0f));
          continue;
        }
      }
      model.atoms.push_back(model_atom(a, a.species, w * site_occupancy_of(a)));
    }
    count_live(model);
    structure_factors(SfMode::refine, cycle, 7, model);
    for (std::size_t i = 0; i < t.size(); ++i) {
      // This copy relies on the model having one row for each table row, which the placeholders
      // above provide.
      t[i].xyz = model.atoms[i].xyz;
      if (t[i].species > 0) t[i].b = model.atoms[i].b;
      t[i].serial = t[i].species > 0 ? saved_serial[i] : 0;
      t[i].weight = saved_occupancy[i];
    }
    // The refined model's fragments gathered and its bonds found for the display.
    int mode = interpret_labels;
    InterpretationSettings settings = interpretation_settings(p);
    settings.residual = std::max(0.0f, r);
    MAINCL(set, mode, p.print_level, {in.crystal, in.symmetry, in.species}, settings, out);
    store(set, cycle);
  }

  // The second stage for an atom list the user edited: the species come from the edited model.
  void stage_c(AtomSet& set, int cycle) {
    AtomSet saved;
    // As in stage_b, the first cycle of the stage works without saved atoms, and the set handed on
    // is then empty.
    if (stage != 1 && run.structure().SRLIN(30)) saved = SFL15(run.structure(), 30);
    const EditedStage es{in.species, in.crystal, in.symmetry, multiplicity(), r, overall_b, stage, p.print_level};
    Model model = edited_model(set.atoms, saved.atoms, es, out);
    count_live(model);
    structure_factors(SfMode::refine, cycle, 7, model);
    keep_edited(set.atoms, model);
    store(set, cycle);
  }

  void header(const char* text, int blanks) {
    out << "\n\n " << std::string(79, '+') << "\n\n"
        << std::string(static_cast<std::size_t>(blanks), ' ') << text << '\n';
  }
  void final_header() {
    header("***   Final interpretation  ***", 19);
    out << "\n\n\n" << std::string(9, ' ') << run.title() << "\n\n\n";
  }
  // Copies the saved list 30 back over list 15, which undoes the last cycle.
  void restore_saved() { CP3015(run.structure()); }

  // One cycle: 0 a map was computed and searched, 1 the stage or the recycling ended, -1 an error.
  int cycle_once(int cycle) {
    StructureFile& file = run.structure();
    // Takes the list left by the last map or interpretation, lets the stage in force turn it into
    // a model and a residual, and then decides whether to stop or to compute another map.
    AtomSet set = SFL15(file);
    if (stage == 1) {
      header("***   Fourier recycling restarted  ***", 20);
      out << '\n'
          << std::string(9, ' ') << "  In step B scale factor, atomic coordinates and isotropic\n"
          << std::string(13, ' ') << " thermal factors are refined via diagonal matrix.\n\n"
          << std::string(23, ' ') << "Step      cycle       residual\n\n";
    }
    if (model_edited) {
      stage_c(set, cycle);
      // Raised before the stop test below, so that test sees 2 after the first refinement cycle
      // when the stage began at 1.
      ++stage;
    } else if (stage == 0) {
      stage_a(set, cycle);
    } else {
      stage_b(set, cycle);
      ++stage;
    }
    if (run.display_status()) {
      StatusDisplay::Cycle c;
      c.set = phase_set;
      c.cycle = cycle - 1;
      c.mode = stage == 0 ? 1 : 2;
      c.r = r;
      c.r_previous = previous_r;
      c.cycle_limit = p.cycles;
      c.restart_marker = model_edited ? 1 : 0;
      c.stage = stage == 0 ? 0 : 1;
      c.residual = r;
      run.display_status()->recycling_cycle(c);
    }
    // The last pass only evaluates the latest peaks; a further map would have no cycle left to use
    // it.
    if (cycle == p.cycles + 1) {
      final_header();
      return 1;
    }
    const float dr = previous_r - r;
    if (stage == 0) {
      // The first stage ends when the residual falls by less than 0.0025. From 0.300 to 0.299 ends
      // it and keeps the new list, while a rise to 0.310 also brings back the one before.
      if (dr < 0.0025f) {
        header("***   Intermediate interpretation  ***", 19);
        out << "\n\n";
        if (dr < 0.0f) restore_saved();
        stage = 1;
        return 1;
      }
    } else if (dr < 0.0f && stage > 3) {
      // A stage that began at 1 reaches 4 in its third cycle, so a rise of the residual in the
      // first two is tolerated.
      if (p.print_level >= 3) out << " r-fac stop % " << stage << '\n';
      final_header();
      restore_saved();
      return 1;
    }
    previous_r = r;
    // The current atoms are saved before the map, whose peaks then replace list 15. A stop in the
    // next cycle comes before this copy, so list 30 still holds the better set.
    CP1530(file);
    return map_cycle(cycle);
  }

  int map_cycle(int cycle) {
    if (coefficients.empty()) {
      out << "\n *** error *** no reflections supplied\n";
      return -1;
    }
    const MapCycle& m = compute_map(coefficients, in.crystal, in.symmetry, p.grid, nullptr, maps);
    PeakSettings ps;
    ps.requested = p.peaks;
    ps.projections = p.projections;
    ps.cycle = cycle;
    ps.cycle_count = p.cycles;
    PeakRecycling pr;
    pr.residual = r;
    pr.stage = stage;
    pr.previous_expected = previous_expected;
    pr.model_edited = model_edited;
    const PeakSearchResult found = search_peaks(m.map, in.crystal, in.symmetry, non_hydrogen_atoms(in.species), ps, pr);
    // Handed to the next peak search, which receives it as its previous expected count.
    previous_expected = found.expected;
    if (p.print_level >= 2) {
      out << found.listing << '\n';
      list_peaks(out, found.peaks, found.atoms);
    }
    AtomSet set;
    set.atoms = peak_atoms(found.peaks, found.atoms, overall_b);
    // Labelled peaks without serial; an edited model's cycle labels the new peaks itself.
    if (!model_edited)
      for (Atom& a : set.atoms) a.species = first_heavy_species(in.species);
    store(set, cycle);
    return 0;
  }

  PeakTableState table_state() const {
    PeakTableState st;
    st.cycle_count = p.cycles;
    st.stage = stage;
    st.current_r = r;
    st.previous_r = previous_r;
    st.print_level = p.print_level;
    return st;
  }
  PeakTableInputs table_inputs() const {
    return {in.crystal, in.symmetry, in.species, interpretation_settings(p), run.title()};
  }

  // The peak table of the map just searched (mode 2) or of the list between the stages (mode 3).
  void interpret_peaks(int mode, bool between_stages) {
    StructureFile& file = run.structure();
    AtomSet set = SFL15(file);
    PeakTableState st = table_state();
    if (between_stages) {
      st.stage = stage_intermediate;
      // The table between the stages is printed at level 1 even when the user asked for less.
      st.print_level = std::max(1, st.print_level);
    }
    OUTPEA(set, codes, mode, st, table_inputs(), out);
    r = st.current_r;
    previous_r = st.previous_r;
    if (!between_stages) {
      set.has_bonds = true;
      FRM15(file, set);
    }
  }

  // The close: the best list, with the peaks nearly as high as the last labelled atom in the final
  // interpretation.
  void close() {
    PeakTableState st = table_state();
    // Works on a copy of the state, so r keeps the residual of the last cycle for the caller.
    STOPR(run.structure(), codes, st, table_inputs(), out);
  }

  // Passed to each interpretation and again to the close, so it has to last as long as the
  // recycler.
  std::vector<int> codes;
};

// Runs the whole recycling on list 15 and returns 0, or -1 after an error or a stopped
// interpretation. The final residual is written only on success.
int recycle(Run& run, const MapInputs& inputs, MapParameters& p, float overall_b, int phase_set, std::ostream* listing,
            float* final_residual, MapWorkspace* maps) {
  std::ostream& out = listing != nullptr ? *listing : run.listing();
  StructureFile& file = run.structure();
  if (!file.SRLIN(15)) {
    out << "\n *** error ***  no atoms in direct access file.\n";
    return -1;
  }
  AtomSet start = SFL15(file);
  const bool fragment = !p.fragment_file.empty();
  Recycler rc(run, inputs, p, overall_b, phase_set, fragment, out, maps);
  if (rc.reflections.empty()) {
    out << "\n *** error *** no reflections supplied\n";
    return -1;
  }
  // A peak list that was never interpreted: every peak a labelled peak without serial.
  if (std::none_of(start.atoms.begin(), start.atoms.end(), [](const Atom& a) { return a.species > 0; }))
    for (Atom& a : start.atoms) {
      a.species = first_heavy_species(inputs.species);
      a.serial = 0;
    }
  // Written back before the first cycle, which reads its atoms from the file and not from this
  // copy.
  FRM15(file, start);
  // The starting count against which the first cycle reports its ghosts.
  for (const Atom& a : start.atoms) rc.live += a.species > 0 ? 1 : 0;

  const std::size_t total = inputs.list.records.size();
  out << "\n\n " << std::string(79, '+') << "\n\n"
      << std::string(20, ' ') << "***   Fourier recycling section  ***\n\n"
      << std::string(9, ' ') << run.title() << "\n\n"
      << listing_line("%10s%5d (%3d%% of total ) reflections used with Fo > ", "",
                      static_cast<int>(rc.reflections.size()),
                      total ? static_cast<int>(std::lround(100.0 * static_cast<double>(rc.reflections.size()) /
                                                           static_cast<double>(total)))
                            : 0);
  if (p.sigma_multiple > 0.0f)
    out << listing_line("%4.2f * sigma(Fo)", static_cast<double>(p.sigma_multiple));
  else
    out << listing_line("%8.2f", static_cast<double>(std::max(0.0f, p.minimum_fo)));
  out << "\n\n" << std::string(23, ' ') << "Step      cycle       residual\n\n";

  // Gives list 30 a valid set from the start, so a restore has something to bring back.
  CP1530(file);
  // The state is -1 in the first stage, 0 in the second and 1 once the run is over.
  int state = -1;
  try {
    // With p.cycles = 6 the numbers run from 2 to 7: passes 2 to 6 may compute a map, and 7 only
    // evaluates the last one.
    for (int cycle = 2; cycle <= p.cycles + 1; ++cycle) {
      if (state == 1) break;
      if (cycle == p.cycles + 1) state = 1;
      const int status = rc.cycle_once(cycle);
      if (status < 0) return -1;
      // Peaks are interpreted after each map of the first stage; in the second, stage_b or stage_c
      // treats them at the start of the next cycle.
      if (status == 0 && state != 0) rc.interpret_peaks(interpret_from_heights, false);
      // The end of the first stage lifts -1 to 0 and interprets the list between the stages. The
      // end of the second lifts 0 to 1, and the loop breaks on its next turn.
      if (status > 0 && ++state == 0) rc.interpret_peaks(interpret_peak_table, true);
    }
    rc.close();
  } catch (const InterpretationStop&) {
    return -1;  // the interpretation's message ends the listing
  }
  if (final_residual != nullptr) *final_residual = rc.r;
  return 0;
}

// Resumes from a given stage and pair of residuals instead of starting afresh, and never treats
// the list as a fragment. An empty reflection list is only reported here, so the caller should ask
// has_reflections before the first cycle.
RecyclingSession::RecyclingSession(Run& run, const MapInputs& inputs, MapParameters& p, float overall_b, int phase_set,
                                   const RecyclingStart& start)
    : recycler_(std::make_unique<Recycler>(run, inputs, p, overall_b, phase_set, false, run.listing())) {
  Recycler& rc = *recycler_;
  rc.stage = start.stage;
  rc.r = start.residual;
  rc.previous_r = start.previous_residual;
  rc.model_edited = start.model_edited;
  if (run.structure().SRLIN(15))
    for (const Atom& a : SFL15(run.structure()).atoms) rc.live += a.species > 0 ? 1 : 0;
  if (rc.reflections.empty()) run.listing() << "\n *** error *** no reflections supplied\n";
}

// Defined here, where Recycler is a complete type, because unique_ptr needs that to delete it.
RecyclingSession::~RecyclingSession() = default;

bool RecyclingSession::has_reflections() const { return !recycler_->reflections.empty(); }
// Returns 0 when a new map was searched, 1 when the stage or the run has ended and -1 on an error.
// The caller counts the cycles from 2 and, unlike in recycle, no interpretation follows.
int RecyclingSession::cycle(int cycle) {
  try {
    return recycler_->cycle_once(cycle);
  } catch (const InterpretationStop&) {
    return -1;  // the interpretation's message ends the listing
  }
}
// Does the closing interpretation, to be called once the cycles are over; -1 means that it was
// stopped.
int RecyclingSession::stop() {
  try {
    recycler_->close();
  } catch (const InterpretationStop&) {
    return -1;
  }
  return 0;
}
float RecyclingSession::residual() const { return recycler_->r; }

}  // namespace wkob92
