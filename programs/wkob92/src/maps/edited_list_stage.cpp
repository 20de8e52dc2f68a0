// The program's routine SFTRC.
#include "wkob92/edited_list_stage.hpp"

#include <algorithm>
#include <cmath>
#include <ostream>

#include "wkob92/listing_line.hpp"
#include "wkob92/recycling.hpp"

namespace wkob92 {

namespace {

// Species numbers count from 1; 0 or a number past the list gives two blanks, which keeps the
// listing columns aligned.
std::string symbol(const std::vector<Species>& species, int s) {
  if (s <= 0 || s > static_cast<int>(species.size())) return "  ";
  return species[static_cast<std::size_t>(s - 1)].symbol();
}

}  // namespace

// Positions count from 1 and run backwards through the species list, leaving out a hydrogen that
// stands first; element 0 of both arrays is unused. With H, C, N, O there are three positions: 1
// is O, 2 is N and 3 is C.
ContentCount::ContentCount(const std::vector<Species>& species) : ns(static_cast<int>(species.size())) {
  positions = ns - (!species.empty() && species[0].atomic_number == 1 ? 1 : 0);
  remaining.assign(static_cast<std::size_t>(positions) + 1, 0);
  z.assign(static_cast<std::size_t>(positions) + 1, 0);
  for (int c = 1; c <= positions; ++c) {
    const Species& s = species[static_cast<std::size_t>(ns - c)];
    remaining[static_cast<std::size_t>(c)] = s.in_cell;
    z[static_cast<std::size_t>(c)] = s.atomic_number <= 1 ? 0 : s.atomic_number;
  }
}

// Takes n atoms from the first position that still has them and whose scaled height fits, and
// returns that position. With O first (z 8), a first height of 800 and limits 0.6 and 1.4, C
// expects 600 and accepts heights between 360 and 840, ends excluded. A result of 0 without
// exhausted set concerns this peak alone.
int ContentCount::place(int n, float height, float first_height, float lo, float hi, bool& exhausted) {
  if (positions < 1) return 0;
  const float z1 = static_cast<float>(std::max(1, z[1]));
  for (int p = 1; p <= positions; ++p) {
    if (remaining[static_cast<std::size_t>(p)] == 0) continue;
    for (int c = p;;) {
      int& left = remaining[static_cast<std::size_t>(c)];
      // A count driven below zero by label_edited fails this test too, so the search steps on to
      // the next position.
      if (left - n >= 0) {
        const float e = static_cast<float>(z[static_cast<std::size_t>(c)]) * first_height / z1;
        if ((lo * e < height && height < hi * e) || z[static_cast<std::size_t>(c)] == 0) {
          left -= n;
          return c;
        }
        break;  // outside the band: the next free species
      }
      // This species is used up: the next lighter one is tried without testing the height.
      if (++c > positions) {
        exhausted = true;
        return 0;
      }
    }
  }
  return 0;
}

// Copies the saved atom onto each peak matched to it and returns how many matched. An unmatched
// peak keeps its own position, weight and species and takes only the overall B.
int assign_edited(std::vector<Atom>& table, const std::vector<Atom>& saved, const std::vector<Species>& species,
                  const CrystalData& crystal, const SymmetryData& symmetry, float overall_b, int print_level,
                  std::ostream& out) {
  // Every peak is a candidate: the peaks of a new map carry no species yet.
  const std::vector<int> match = match_to_saved(table, saved, crystal, symmetry, false);
  int matched = 0;
  for (std::size_t j = 0; j < table.size(); ++j) {
    Atom& a = table[j];
    if (match[j] < 0) {
      a.b = overall_b;
    } else {
      const Atom& s = saved[static_cast<std::size_t>(match[j])];
      a.xyz = s.xyz;
      a.weight = s.weight;
      a.b = s.b;
      a.species = s.species;
      a.serial = 1;
      ++matched;
    }
    if (print_level >= 3 && a.species > 0) {
      out << "  " << symbol(species, a.species)
          << listing_line("%4d%10.3f%10.3f%10.3f%10.3f", static_cast<int>(j) + 1, static_cast<double>(a.xyz[0]),
                          static_cast<double>(a.xyz[1]), static_cast<double>(a.xyz[2]), static_cast<double>(a.b));
      if (match[j] >= 0) {
        const Atom& s = saved[static_cast<std::size_t>(match[j])];
        out << std::string(10, ' ')
            << listing_line(" nalf(%2d)%4d%10.3f%10.3f%10.3f%10.3f", s.species, match[j] + 1,
                            static_cast<double>(s.xyz[0]), static_cast<double>(s.xyz[1]), static_cast<double>(s.xyz[2]),
                            static_cast<double>(s.b));
      }
      out << '\n';
    }
  }
  return matched;
}

// Works in three passes: species already present are charged to the cell content, the other peaks
// up to the cut are placed by height, and the results are written back. Charging first keeps a
// higher unlabelled peak from using up the share of an atom already known.
void label_edited(std::vector<Atom>& table, int cut, const std::vector<Species>& species, int multiplicity) {
  if (table.empty() || species.empty()) return;
  ContentCount content(species);
  const int last = std::min(cut, static_cast<int>(table.size()));
  const auto atoms_of = [&](const Atom& a) {
    // Atoms in the cell for this site, rounded to the nearest: occupancy 0.5 with multiplicity 4
    // gives 2.
    return static_cast<int>(site_occupancy_of(a) * static_cast<float>(multiplicity) + 0.5f);
  };
  std::vector<int> position(static_cast<std::size_t>(std::max(0, last)), 0);
  for (int i = 0; i < last; ++i) {
    const Atom& a = table[static_cast<std::size_t>(i)];
    const int p = content.position_of(a.species);
    if (p < 1 || p > content.positions) continue;
    position[static_cast<std::size_t>(i)] = p;
    content.remaining[static_cast<std::size_t>(p)] -= atoms_of(a);
  }
  const float h1 = height_of(table[0]);
  bool exhausted = false;
  for (int i = 0; i < last && !exhausted; ++i) {
    if (position[static_cast<std::size_t>(i)] != 0) continue;
    const Atom& a = table[static_cast<std::size_t>(i)];
    position[static_cast<std::size_t>(i)] = content.place(atoms_of(a), height_of(a), h1, 0.6f, 1.4f, exhausted);
  }
  const int light = first_heavy_species(species);
  for (std::size_t i = 0; i < table.size(); ++i) {
    Atom& a = table[i];
    if (static_cast<int>(i) < last) {
      const int p = position[i];
      a.species = p > 0 ? content.species_at(p) : (a.species > 0 ? a.species : light);
      a.serial = 1;
    } else if (a.species <= 0) {
      a.species = light;
      a.serial = 1;
    }
  }
}

Model edited_model(std::vector<Atom>& table, const std::vector<Atom>& saved, const EditedStage& es, std::ostream& out) {
  // The cut is taken before assign_edited replaces positions and weights, so it rests on the peaks
  // as they came in.
  const int cut = cut_position(table, es.multiplicity, expected_atom_count(es.species), false);
  if (es.stage != 1) {
    assign_edited(table, saved, es.species, es.crystal, es.symmetry, es.overall_b, es.print_level, out);
    label_edited(table, cut, es.species, es.multiplicity);
  } else if (std::none_of(table.begin(), table.end(), [](const Atom& a) { return a.species > 0; })) {
    // A bare peak list (a map searched without recycling) has no species to keep; taken as it stands it
    // would leave no atom to phase the next map, so its peaks are labelled by height.
    label_edited(table, cut, es.species, es.multiplicity);
  }
  const float hbar = mean_height_at_cut(table, cut);
  // Past the cut a peak is weighted by this root times its height over the mean. R 0.216 gives a
  // root of 0.6: a peak at 0.8 of the mean gets 0.48, while one at 0.4 gets 0.24 and is dropped.
  const float root = std::cbrt(std::max(0.0f, es.residual));
  Model model;
  model.overall_b = es.overall_b;
  model.atoms.reserve(table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    Atom& a = table[i];
    float w = 1.0f;
    if (static_cast<int>(i) + 1 > cut) {
      w = root * height_of(a) / hbar;
      if (w <= 0.3f) {
        w = 0.0f;
        a.species = 0;
      }
    }
    const float before = site_occupancy_of(a);
    a.weight = w * before;
    if (a.species <= 0) a.serial = 0;
    if (es.print_level >= 2)
      out << listing_line("%4d)", static_cast<int>(i) + 1)
          << (a.species > 0 ? "  " + symbol(es.species, a.species) + "  " : std::string(6, ' '))
          << listing_line("%8.1f%10.3f%10.3f%10.3f%10.3f%10.8f%6.2f%8.4f%8.4f\n", static_cast<double>(height_of(a)),
                          1.0, 1.0 / static_cast<double>(hbar), static_cast<double>(es.residual) * 100.0, 1.0 / 3.0,
                          static_cast<double>(w), static_cast<double>(before), static_cast<double>(a.weight),
                          static_cast<double>(w));
    // A dropped peak still gets an entry, with species 0 and occupancy 0, so that model.atoms[i]
    // stays the partner of table[i]; keep_edited pairs them by this index.
    ModelAtom m;
    m.species = a.species > 0 ? a.species : 0;
    m.xyz = a.xyz;
    m.occupancy = a.weight;
    m.b = a.b > 0.0f ? a.b : es.overall_b;
    model.atoms.push_back(m);
  }
  return model;
}

// A rejection is copied back, but an entry without a species is not revived. Positions are taken
// for each pair, B just where a species remains.
void keep_edited(std::vector<Atom>& table, const Model& refined) {
  for (std::size_t i = 0; i < table.size() && i < refined.atoms.size(); ++i) {
    Atom& a = table[i];
    const ModelAtom& m = refined.atoms[i];
    if (a.species > 0 && m.species <= 0) a.species = 0;  // rejected by the refinement for a runaway B
    a.xyz = m.xyz;
    if (a.species > 0) a.b = m.b;
    a.serial = 0;
  }
}

}  // namespace wkob92
