// The crystal-chemical interpretation on the published atoms of sucrose, alert and p21c, given with their
// species, as bare peaks, scattered by 0.1 Å, with atoms missing, spurious peaks added and molecules torn
// apart by symmetry. The bonds, rings and the gathered molecule are checked against connectivity worked out
// here with gemmi from covalent radii over the space group's images.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include "cell_of.hpp"
#include "job_helpers.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex_test/temp_folder.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/data.hpp"
#include "wkob92/interp.hpp"
#include "wkob92/symbols.hpp"

namespace {

struct ResAtom {
  std::string name;
  std::string element;  // as SFAC names it
  std::array<double, 3> xyz{};
};

// The non-hydrogen atoms of a .res file (the first part of disordered groups).
std::vector<ResAtom> res_atoms(const std::filesystem::path& res) {
  std::ifstream in(res);
  std::string line;
  std::vector<std::string> sfac;
  std::vector<ResAtom> atoms;
  bool body = false;
  int part = 0;
  static const std::set<std::string> keywords = {"AFIX", "PART", "MOLE", "DFIX", "SADI", "SIMU", "DELU", "RIGU", "ISOR",
                                                 "EADP", "EXYZ", "FLAT", "SAME", "REM",  "HFIX", "BIND", "FREE", "CONN",
                                                 "RESI", "WGHT", "SUMP", "DANG", "CHIV", "DAMP", "HKLF", "END"};
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ' ') continue;
    std::istringstream s(line);
    std::string word;
    s >> word;
    std::string upper = word;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (upper == "SFAC") {
      for (std::string e; s >> e;) sfac.push_back(e);
      continue;
    }
    if (upper == "FVAR") {
      body = true;
      continue;
    }
    if (upper == "HKLF" || upper == "END") break;
    if (upper == "PART") {
      s >> part;
      continue;
    }
    if (!body || keywords.count(upper) || part > 1) continue;
    int type = 0;
    ResAtom a;
    a.name = word;
    if (!(s >> type >> a.xyz[0] >> a.xyz[1] >> a.xyz[2]) || type < 1 || type > static_cast<int>(sfac.size())) continue;
    for (double& v : a.xyz)
      if (std::abs(v) > 5.0) v -= v > 0 ? 10.0 : -10.0;
    a.element = sfac[static_cast<std::size_t>(type - 1)];
    if (a.element == "H" || a.element == "h") continue;
    atoms.push_back(a);
  }
  return atoms;
}

struct Case {
  const char* name;
  const char* symbol;
  const char* gemmi_name;
  std::vector<wkob92::ContentEntry> content;
};

const Case sucrose{"sucrose", "p 21", "P 1 21 1", {{"c", 24}, {"h", 44}, {"o", 22}}};
const Case alert{"alert", "p -1", "P -1", {{"c", 44}, {"h", 46}, {"n", 2}}};
const Case p21c{"p21c", "p 21/c", "P 1 21/c 1", {{"c", 136}, {"h", 96}, {"o", 16}, {"f", 144}, {"al", 4}, {"ga", 4}}};

using Pair = std::array<int, 2>;

// A published structure with everything the interpretation and the reference need.
struct Fixture {
  xtalmath::UnitCell cell;
  wkob92::CrystalData crystal;
  wkob92::SymmetryData symmetry;
  std::vector<wkob92::Species> species;
  std::vector<ResAtom> atoms;
  gemmi::UnitCell uc;

  explicit Fixture(const Case& c) {
    cell = res_cell(orvex_test::structure_file(c.name, "res"));
    crystal =
        cell_of({static_cast<float>(cell.a()), static_cast<float>(cell.b()), static_cast<float>(cell.c()),
                 static_cast<float>(cell.alpha()), static_cast<float>(cell.beta()), static_cast<float>(cell.gamma())});
    symmetry = *wkob92::INSYM(c.symbol, std::nullopt);
    species = wkob92::read_species(orvex_test::data_file("form.dat"), c.content).species;
    atoms = res_atoms(orvex_test::structure_file(c.name, "res"));
    uc = gemmi::UnitCell(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
    uc.set_cell_images_from_spacegroup(gemmi::find_spacegroup_by_name(c.gemmi_name));
  }

  wkob92::InterpretationCrystal input() const { return {crystal, symmetry, species}; }

  // List position (from 1) of an element.
  int species_of(const std::string& element) const {
    for (std::size_t s = 0; s < species.size(); ++s)
      if (gemmi::Element(species[s].label).elem == gemmi::Element(element).elem) return static_cast<int>(s + 1);
    return 0;
  }
  double z_of(const std::string& element) const { return gemmi::Element(element).atomic_number(); }

  // Reference bonds between positions (table order, from 1): covalent radii + 0.45 Å, any image.
  std::set<Pair> bonds(const std::vector<std::array<double, 3>>& xyz, const std::vector<std::string>& element) const {
    std::set<Pair> out;
    for (std::size_t i = 0; i < xyz.size(); ++i)
      for (std::size_t j = i + 1; j < xyz.size(); ++j) {
        const gemmi::Position pi = uc.orthogonalize(gemmi::Fractional(xyz[i][0], xyz[i][1], xyz[i][2]));
        const gemmi::Position pj = uc.orthogonalize(gemmi::Fractional(xyz[j][0], xyz[j][1], xyz[j][2]));
        const double d = std::sqrt(uc.find_nearest_image(pi, pj, gemmi::Asu::Any).dist_sq);
        const double limit = gemmi::Element(element[i]).covalent_r() + gemmi::Element(element[j]).covalent_r() + 0.45;
        if (d < limit) out.insert({static_cast<int>(i + 1), static_cast<int>(j + 1)});
      }
    return out;
  }

  double direct_distance(const std::array<float, 3>& a, const std::array<float, 3>& b) const {
    return uc.orthogonalize(gemmi::Fractional(a[0], a[1], a[2]))
        .dist(uc.orthogonalize(gemmi::Fractional(b[0], b[1], b[2])));
  }

  // True when b is a symmetry image of a (any operator and lattice translation).
  bool is_image(const std::array<float, 3>& a, const std::array<float, 3>& b) const {
    const gemmi::Position pa = uc.orthogonalize(gemmi::Fractional(a[0], a[1], a[2]));
    const gemmi::Position pb = uc.orthogonalize(gemmi::Fractional(b[0], b[1], b[2]));
    return std::sqrt(uc.find_nearest_image(pb, pa, gemmi::Asu::Any).dist_sq) < 1e-3;
  }
};

// Ring systems of a graph: the ring atoms are those two of whose neighbours stay joined without them; a
// system is a set of ring atoms joined through ring atoms by bonds that are not the only link between them.
std::vector<std::set<int>> reference_rings(const std::set<Pair>& bonds) {
  std::map<int, std::set<int>> adj;
  for (const Pair& b : bonds) {
    adj[b[0]].insert(b[1]);
    adj[b[1]].insert(b[0]);
  }
  auto joined_without = [&](int from, int to, Pair skip_edge) {
    std::set<int> seen{from};
    std::vector<int> todo{from};
    while (!todo.empty()) {
      const int u = todo.back();
      todo.pop_back();
      for (int v : adj[u]) {
        if ((u == skip_edge[0] && v == skip_edge[1]) || (u == skip_edge[1] && v == skip_edge[0])) continue;
        if (seen.insert(v).second) todo.push_back(v);
      }
    }
    return seen.count(to) > 0;
  };
  // A bond is in a ring when its atoms stay joined without it.
  std::set<Pair> ring_bonds;
  for (const Pair& b : bonds)
    if (joined_without(b[0], b[1], b)) ring_bonds.insert(b);
  std::vector<std::set<int>> systems;
  std::set<int> placed;
  for (const Pair& b : ring_bonds) {
    if (placed.count(b[0])) continue;
    std::set<int> sys{b[0]};
    std::vector<int> todo{b[0]};
    while (!todo.empty()) {
      const int u = todo.back();
      todo.pop_back();
      for (const Pair& r : ring_bonds) {
        const int v = r[0] == u ? r[1] : r[1] == u ? r[0] : 0;
        if (v && sys.insert(v).second) todo.push_back(v);
      }
    }
    placed.insert(sys.begin(), sys.end());
    systems.push_back(sys);
  }
  std::sort(systems.begin(), systems.end());
  return systems;
}

struct Peaks {
  wkob92::AtomSet table;
  std::vector<std::string> element;  // "" for a spurious peak
};

// The atoms as a table in order of decreasing height; height ~ Z with a small spread, labelled or bare.
Peaks peak_table(const Fixture& fx, const std::vector<ResAtom>& atoms, bool labelled, std::mt19937& rng) {
  std::uniform_real_distribution<double> spread(-0.3, 0.3);
  std::vector<std::pair<double, std::size_t>> order;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    order.push_back({atoms[i].element.empty() ? 2.0 + spread(rng) : fx.z_of(atoms[i].element) + spread(rng), i});
  std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  Peaks p;
  for (const auto& [height, i] : order) {
    wkob92::Atom a;
    a.xyz = {static_cast<float>(atoms[i].xyz[0]), static_cast<float>(atoms[i].xyz[1]),
             static_cast<float>(atoms[i].xyz[2])};
    a.weight = static_cast<float>(height * 100.0);
    if (labelled && !atoms[i].element.empty()) {
      a.species = fx.species_of(atoms[i].element);
      a.serial = static_cast<int>(p.table.atoms.size() % 99 + 1);
    }
    p.table.atoms.push_back(a);
    p.element.push_back(atoms[i].element);
  }
  return p;
}

std::set<Pair> as_set(const std::vector<Pair>& v) {
  std::set<Pair> s;
  for (const Pair& b : v) s.insert({std::min(b[0], b[1]), std::max(b[0], b[1])});
  return s;
}

std::vector<std::array<double, 3>> positions(const Peaks& p) {
  std::vector<std::array<double, 3>> out;
  for (const auto& a : p.table.atoms) out.push_back({a.xyz[0], a.xyz[1], a.xyz[2]});
  return out;
}

std::vector<std::set<int>> as_systems(const std::vector<std::vector<int>>& v) {
  std::vector<std::set<int>> out;
  for (const auto& s : v) out.emplace_back(s.begin(), s.end());
  std::sort(out.begin(), out.end());
  return out;
}

// Every bond joins two positions directly (no symmetry): the molecule has been gathered in one piece.
void expect_gathered(const Fixture& fx, const wkob92::AtomSet& table, const std::set<Pair>& bonds) {
  for (const Pair& b : bonds) {
    const double d = fx.direct_distance(table.atoms[static_cast<std::size_t>(b[0] - 1)].xyz,
                                        table.atoms[static_cast<std::size_t>(b[1] - 1)].xyz);
    EXPECT_LT(d, 2.0) << "bond " << b[0] << "-" << b[1] << " is not gathered";
  }
}

}  // namespace

TEST(Interpretation, PublishedAtomsGiveTheirBondsRingsAndOneGatheredMolecule) {
  struct Expect {
    const Case* c;
    std::vector<std::size_t> ring_sizes;  // of the ring systems
  };
  // Sucrose: a pyranose and a furanose ring; alert: its aromatic rings as published.
  for (const Expect& e : {Expect{&sucrose, {5, 6}}, Expect{&alert, {}}}) {
    SCOPED_TRACE(e.c->name);
    const Fixture fx(*e.c);
    std::mt19937 rng(7);
    Peaks peaks = peak_table(fx, fx.atoms, true, rng);
    const std::vector<std::array<double, 3>> start = positions(peaks);
    const std::set<Pair> reference = fx.bonds(start, peaks.element);
    const auto reference_systems = reference_rings(reference);
    if (!e.ring_sizes.empty()) {
      std::vector<std::size_t> sizes;
      for (const auto& s : reference_systems) sizes.push_back(s.size());
      std::sort(sizes.begin(), sizes.end());
      ASSERT_EQ(sizes, e.ring_sizes);
    }
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    const wkob92::AtomSet before = peaks.table;
    const wkob92::Interpretation r =
        wkob92::MAINCL(peaks.table, mode, 0, fx.input(), wkob92::InterpretationSettings{}, listing);
    EXPECT_EQ(mode, wkob92::interpret_labels);
    EXPECT_EQ(as_set(r.bonds), reference);
    EXPECT_EQ(as_systems(r.ring_systems), reference_systems);
    EXPECT_TRUE(r.polymeric_bonds.empty());
    ASSERT_GE(r.fragments, 1);
    EXPECT_EQ(r.fragment_counts[0], static_cast<int>(peaks.table.atoms.size()));
    // Every atom accepted in fragment 1 as its own species (counted from the heaviest).
    const int ns = static_cast<int>(fx.species.size());
    for (std::size_t i = 0; i < peaks.table.atoms.size(); ++i)
      EXPECT_EQ(r.labels[i], 100 * (ns - before.atoms[i].species + 1) + 1) << "peak " << i + 1;
    expect_gathered(fx, peaks.table, reference);
    for (std::size_t i = 0; i < peaks.table.atoms.size(); ++i)
      EXPECT_TRUE(fx.is_image(before.atoms[i].xyz, peaks.table.atoms[i].xyz)) << "peak " << i + 1;
    // The display's bond list holds the same pairs.
    ASSERT_TRUE(peaks.table.has_bonds);
    EXPECT_EQ(peaks.table.bonds.size(), r.bonds.size());
  }
}

namespace {

// The atoms moved one by one to random symmetry images, scattered by 0.1 Å, some left out, and ghost
// peaks added half-way along some bonds (lower than every atom).
std::vector<ResAtom> damaged(const Fixture& fx, const Case& c, const std::vector<ResAtom>& atoms,
                             const std::set<std::size_t>& missing, int ghosts, std::mt19937& rng) {
  const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name(c.gemmi_name)->operations();
  std::vector<gemmi::Op> all;
  for (const gemmi::Op& op : ops) all.push_back(op);
  std::uniform_int_distribution<std::size_t> pick(0, all.size() - 1);
  std::uniform_int_distribution<int> cell(-1, 1);
  std::normal_distribution<double> jitter(0.0, 0.1 / std::sqrt(3.0));
  std::vector<ResAtom> out;
  for (std::size_t i = 0; i < atoms.size(); ++i) {
    if (missing.count(i)) continue;
    ResAtom a = atoms[i];
    const gemmi::Op& op = all[pick(rng)];
    a.xyz = op.apply_to_xyz(a.xyz);
    gemmi::Position p = fx.uc.orthogonalize(gemmi::Fractional(a.xyz[0], a.xyz[1], a.xyz[2]));
    p += gemmi::Position(jitter(rng), jitter(rng), jitter(rng));
    const gemmi::Fractional f = fx.uc.fractionalize(p);
    a.xyz = {f.x + cell(rng), f.y + cell(rng), f.z};
    out.push_back(a);
  }
  for (int g = 0; g < ghosts; ++g) {
    const ResAtom& a = atoms[static_cast<std::size_t>(3 * g) % atoms.size()];
    const ResAtom& b = atoms[static_cast<std::size_t>(3 * g + 1) % atoms.size()];
    ResAtom ghost;
    ghost.name = "Q";
    for (int k = 0; k < 3; ++k) ghost.xyz[k] = 0.5 * (a.xyz[k] + b.xyz[k]);
    out.push_back(ghost);
  }
  return out;
}

}  // namespace

TEST(Interpretation, ScatteredTornAndIncompletePeakListsStillGiveTheMolecule) {
  struct Damage {
    const Case* c;
    bool labelled;
    std::set<std::size_t> missing;
    int ghosts;
  };
  const Damage cases[] = {
      {&sucrose, true, {2, 9}, 2},
      {&sucrose, false, {4}, 2},  // bare peaks: the species come from the heights and the contents
      {&alert, true, {0, 7}, 2},
      {&alert, false, {}, 1},
  };
  for (const Damage& d : cases) {
    SCOPED_TRACE(std::string(d.c->name) + (d.labelled ? " labelled" : " bare"));
    const Fixture fx(*d.c);
    std::mt19937 rng(11);
    // The reference: published positions of the atoms kept, in the order the table will hold them.
    std::vector<ResAtom> kept;
    for (std::size_t i = 0; i < fx.atoms.size(); ++i)
      if (!d.missing.count(i)) kept.push_back(fx.atoms[i]);
    const std::vector<ResAtom> input = damaged(fx, *d.c, fx.atoms, d.missing, d.ghosts, rng);
    Peaks peaks = peak_table(fx, input, d.labelled, rng);
    // Table position of each kept atom: the damaged copies keep their names.
    std::vector<std::array<double, 3>> published;
    std::vector<std::string> element;
    for (std::size_t t = 0; t < peaks.table.atoms.size(); ++t) {
      const std::size_t in =
          static_cast<std::size_t>(std::find_if(input.begin(), input.end(),
                                                [&](const ResAtom& a) {
                                                  return a.xyz[0] == static_cast<double>(peaks.table.atoms[t].xyz[0]) ||
                                                         std::abs(a.xyz[0] - peaks.table.atoms[t].xyz[0]) < 1e-6;
                                                }) -
                                   input.begin());
      ASSERT_LT(in, input.size());
      const auto ref =
          std::find_if(kept.begin(), kept.end(), [&](const ResAtom& a) { return a.name == input[in].name; });
      published.push_back(ref == kept.end() ? std::array<double, 3>{9, 9, 9} : ref->xyz);
      element.push_back(ref == kept.end() ? "" : ref->element);
    }
    std::vector<std::array<double, 3>> atoms_only;
    std::vector<std::string> atoms_element;
    std::vector<int> table_of;
    for (std::size_t t = 0; t < published.size(); ++t)
      if (!element[t].empty()) {
        atoms_only.push_back(published[t]);
        atoms_element.push_back(element[t]);
        table_of.push_back(static_cast<int>(t + 1));
      }
    std::set<Pair> reference;
    for (const Pair& b : fx.bonds(atoms_only, atoms_element))
      reference.insert(
          {std::min(table_of[static_cast<std::size_t>(b[0] - 1)], table_of[static_cast<std::size_t>(b[1] - 1)]),
           std::max(table_of[static_cast<std::size_t>(b[0] - 1)], table_of[static_cast<std::size_t>(b[1] - 1)])});

    const wkob92::AtomSet before = peaks.table;
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    const wkob92::Interpretation r =
        wkob92::MAINCL(peaks.table, mode, 0, fx.input(), wkob92::InterpretationSettings{}, listing);
    EXPECT_EQ(mode, wkob92::interpret_labels);
    EXPECT_EQ(as_set(r.bonds), reference);
    EXPECT_EQ(as_systems(r.ring_systems), reference_rings(reference));
    for (std::size_t t = 0; t < element.size(); ++t) {
      const int peak = static_cast<int>(t + 1);
      const bool bonded =
          std::any_of(reference.begin(), reference.end(), [&](const Pair& b) { return b[0] == peak || b[1] == peak; });
      if (element[t].empty()) {
        EXPECT_LT(r.labels[t], 0) << "ghost peak " << peak << " accepted";
      } else if (bonded) {  // an atom whose neighbours are all missing is a lone peak and may be left out
        EXPECT_GT(r.labels[t], 0) << element[t] << " peak " << peak << " rejected";
      }
      EXPECT_TRUE(fx.is_image(before.atoms[t].xyz, peaks.table.atoms[t].xyz)) << "peak " << t + 1;
    }
    expect_gathered(fx, peaks.table, reference);
  }
}

// p21c's anion: Al-O-C angles near 150° lie outside the 85°-145° window of oxygen, so its ligands come
// apart; what is kept must still be true bonds, the AlO4 core must be whole, and the heavy atoms keep
// their species.
TEST(Interpretation, AnIonicSaltKeepsOnlyTrueBondsAndItsHeavyAtoms) {
  const Fixture fx(p21c);
  std::mt19937 rng(5);
  Peaks peaks = peak_table(fx, fx.atoms, true, rng);
  const std::set<Pair> reference = fx.bonds(positions(peaks), peaks.element);
  int mode = wkob92::interpret_labels;
  std::ostringstream listing;
  const wkob92::AtomSet before = peaks.table;
  const wkob92::Interpretation r = wkob92::MAINCL(peaks.table, mode, 0, fx.input(), {}, listing);
  const std::set<Pair> found = as_set(r.bonds);
  EXPECT_TRUE(std::includes(reference.begin(), reference.end(), found.begin(), found.end()));
  ASSERT_EQ(peaks.element[0], "GA");
  ASSERT_EQ(peaks.element[1], "AL");
  int al_o = 0;
  for (const Pair& b : found) al_o += b[0] == 2 && peaks.element[static_cast<std::size_t>(b[1] - 1)] == "O";
  EXPECT_EQ(al_o, 4);
  EXPECT_EQ(std::abs(r.labels[0]) / 100, 1);  // gallium, the heaviest
  EXPECT_EQ(std::abs(r.labels[1]) / 100, 2);  // aluminium
  expect_gathered(fx, peaks.table, found);
  for (std::size_t i = 0; i < peaks.table.atoms.size(); ++i)
    EXPECT_TRUE(fx.is_image(before.atoms[i].xyz, peaks.table.atoms[i].xyz)) << "peak " << i + 1;
}

namespace {

// A small cell of its own: P1 with the given species and peaks (element, x, y, z), heights decreasing.
struct Synthetic {
  wkob92::CrystalData crystal;
  wkob92::SymmetryData symmetry;
  std::vector<wkob92::Species> species;
  wkob92::AtomSet table;
  Synthetic(std::array<float, 6> cell, std::vector<wkob92::ContentEntry> content,
            std::vector<std::pair<std::string, std::array<float, 3>>> atoms, const char* group = "p 1") {
    crystal = cell_of(cell);
    symmetry = *wkob92::INSYM(group, std::nullopt);
    species = wkob92::read_species(orvex_test::data_file("form.dat"), content).species;
    float height = 1000.0f;
    for (const auto& [element, xyz] : atoms) {
      wkob92::Atom a;
      for (std::size_t s = 0; s < species.size(); ++s)
        if (gemmi::Element(species[s].label).elem == gemmi::Element(element).elem) a.species = static_cast<int>(s + 1);
      a.serial = 1;
      a.xyz = xyz;
      a.weight = height;
      height -= 10.0f;
      table.atoms.push_back(a);
    }
  }
  wkob92::InterpretationCrystal input() const { return {crystal, symmetry, species}; }
};

}  // namespace

// A chain C1-C2-C3-C1' along a 4.2 Å axis: the three peaks form a ring in the table, but the ring closes
// only through the next cell, so its closing bond is polymeric and is no bond of the gathered chain.
TEST(Interpretation, ARingClosingThroughTheNextCellIsAPolymericBond) {
  Synthetic s({4.2f, 6.0f, 6.0f, 90, 90, 90}, {{"c", 3}},
              {{"C", {0.0f, 0.0f, 0.0f}}, {"C", {1.0f / 3, 0.1f, 0.0f}}, {"C", {2.0f / 3, 0.05f, 0.1f}}});
  int mode = wkob92::interpret_labels;
  std::ostringstream listing;
  const wkob92::Interpretation r = wkob92::MAINCL(s.table, mode, 1, s.input(), {}, listing);
  ASSERT_EQ(r.polymeric_bonds.size(), 1u);
  EXPECT_EQ(as_set(r.polymeric_bonds), (std::set<Pair>{{1, 3}}));
  EXPECT_EQ(as_set(r.bonds), (std::set<Pair>{{1, 2}, {2, 3}}));
  EXPECT_EQ(as_systems(r.ring_systems), (std::vector<std::set<int>>{{1, 2, 3}}));
  EXPECT_NE(listing.str().find(" interpretation finds a polimeric structure through bond(s)   3  1"), std::string::npos)
      << listing.str();
}

TEST(Interpretation, EdgeCasesOfTheSetUp) {
  const Fixture fx(sucrose);
  std::mt19937 rng(3);
  // Two peaks: no interpretation, both given the lightest species heavier than hydrogen (carbon, second
  // from the heaviest), the bond list left alone.
  {
    Peaks two = peak_table(fx, {fx.atoms[0], fx.atoms[1]}, true, rng);
    const wkob92::AtomSet before = two.table;
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    const wkob92::Interpretation r = wkob92::MAINCL(two.table, mode, 0, fx.input(), {}, listing);
    EXPECT_EQ(r.labels, (std::vector<int>{200, 200}));
    EXPECT_FALSE(two.table.has_bonds);
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(two.table.atoms[i].xyz, before.atoms[i].xyz);
  }
  // Heights of 0 become 100 x species (list numbers: H 1, C 2, O 3) and stay so; an occupancy of 0 is
  // used as 1 and left as it was.
  {
    Peaks peaks = peak_table(fx, fx.atoms, true, rng);
    for (auto& a : peaks.table.atoms) {
      a.weight = 0.0f;
      a.occupancy = 0.0f;
    }
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    const wkob92::Interpretation r = wkob92::MAINCL(peaks.table, mode, 0, fx.input(), {}, listing);
    for (std::size_t i = 0; i < peaks.table.atoms.size(); ++i) {
      EXPECT_FLOAT_EQ(peaks.table.atoms[i].weight, peaks.element[i] == "C" ? 200.0f : 300.0f);
      EXPECT_EQ(peaks.table.atoms[i].occupancy, 0.0f);
      EXPECT_GT(r.labels[i], 0);
    }
  }
  // Bare peaks in mode 5: found from the heights, and the caller's mode back as it was.
  {
    Peaks peaks = peak_table(fx, fx.atoms, false, rng);
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    wkob92::MAINCL(peaks.table, mode, 0, fx.input(), {}, listing);
    EXPECT_EQ(mode, wkob92::interpret_labels);
  }
}

// Bare peaks whose heights follow the atomic numbers: every non-hydrogen atom gets its published species
// from the heights and the cell contents (gallium and aluminium of p21c split off by the drop in height,
// then fluorine, oxygen and carbon by their counts), also with one oxygen and one carbon exchanged in
// height, which the bonds put right (a peak with three bonds is no oxygen).
TEST(Interpretation, BarePeaksGetTheirSpeciesFromHeightsContentsAndBonds) {
  struct SpeciesCase {
    const Case* c;
    bool exchange;
  };
  for (const SpeciesCase& sc : {SpeciesCase{&sucrose, false}, SpeciesCase{&sucrose, true}, SpeciesCase{&alert, false},
                                SpeciesCase{&p21c, false}}) {
    SCOPED_TRACE(std::string(sc.c->name) + (sc.exchange ? " exchanged" : ""));
    const Fixture fx(*sc.c);
    std::mt19937 rng(13);
    Peaks peaks = peak_table(fx, fx.atoms, false, rng);
    if (sc.exchange) {
      // The weakest oxygen and the strongest carbon with three neighbours change heights.
      const std::set<Pair> bonds = fx.bonds(positions(peaks), peaks.element);
      auto degree = [&](int p) {
        return std::count_if(bonds.begin(), bonds.end(), [&](const Pair& b) { return b[0] == p || b[1] == p; });
      };
      int weakest_o = 0, strongest_c = 0;
      for (int p = 1; p <= static_cast<int>(peaks.element.size()); ++p) {
        if (peaks.element[static_cast<std::size_t>(p - 1)] == "O") weakest_o = p;
        if (peaks.element[static_cast<std::size_t>(p - 1)] == "C" && degree(p) == 3 && strongest_c == 0)
          strongest_c = p;
      }
      ASSERT_TRUE(weakest_o && strongest_c);
      auto& a = peaks.table.atoms[static_cast<std::size_t>(weakest_o - 1)];
      auto& b = peaks.table.atoms[static_cast<std::size_t>(strongest_c - 1)];
      std::swap(a.xyz, b.xyz);
      std::swap(peaks.element[static_cast<std::size_t>(weakest_o - 1)],
                peaks.element[static_cast<std::size_t>(strongest_c - 1)]);
    }
    int mode = wkob92::interpret_from_heights;
    std::ostringstream listing;
    const wkob92::Interpretation r = wkob92::MAINCL(peaks.table, mode, 0, fx.input(), {}, listing);
    const int ns = static_cast<int>(fx.species.size());
    for (std::size_t i = 0; i < peaks.element.size(); ++i)
      EXPECT_EQ(std::abs(r.labels[i]) / 100, ns - fx.species_of(peaks.element[i]) + 1)
          << peaks.element[i] << " peak " << i + 1;
  }
}

TEST(Interpretation, PeaksTooCloseAndLonePeaks) {
  // Gallium: a heavy species of coordination type 1. Peak 2 lies 0.5 Å from peak 1 and is neglected;
  // peaks 1 and 3 are 2.5 Å apart (a bond within 2.09-2.85 Å), peak 4 is far from all.
  Synthetic s({12.0f, 12.0f, 12.0f, 90, 90, 90}, {{"ga", 4}},
              {{"Ga", {0.1f, 0.1f, 0.1f}},
               {"Ga", {0.1f + 0.5f / 12, 0.1f, 0.1f}},
               {"Ga", {0.1f, 0.1f + 2.5f / 12, 0.1f}},
               {"Ga", {0.6f, 0.6f, 0.6f}}});
  int mode = wkob92::interpret_labels;
  std::ostringstream listing;
  const wkob92::Interpretation r = wkob92::MAINCL(s.table, mode, 2, s.input(), {}, listing);
  ASSERT_EQ(r.labels.size(), 4u);
  EXPECT_EQ(r.labels[1], -99999);
  EXPECT_EQ(r.labels[0], 101);  // the pair is the larger fragment
  EXPECT_EQ(r.labels[2], 101);
  EXPECT_EQ(r.labels[3], 102);  // a lone heavy peak stays a fragment of its own
  EXPECT_EQ(as_set(r.bonds), (std::set<Pair>{{1, 3}}));
  const std::string text = listing.str();
  for (const char* expected :
       {" the following peaks have been neglected:    2", "  fragments with less than five peaks",
        "  peak number     4 is isolated", "    1 with    2"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
}

TEST(Interpretation, TheFragmentListingShowsEveryPeakWithItsLinksAndRings) {
  const Fixture fx(sucrose);
  std::mt19937 rng(7);
  Peaks peaks = peak_table(fx, fx.atoms, true, rng);
  for (int level : {0, 1}) {
    Peaks copy = peaks;
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    wkob92::MAINCL(copy.table, mode, level, fx.input(), {}, listing);
    const bool shown = listing.str().find("\n " + std::string(76, '-') +
                                          "\n fragment number   1 ,   23 peaks included\n\n\n      peak   1    2") !=
                       std::string::npos;
    EXPECT_EQ(shown, level > 0) << listing.str();
    if (level > 0) {
      EXPECT_NE(listing.str().find(" linked to"), std::string::npos);
      EXPECT_NE(listing.str().find("  ring    "), std::string::npos);
    }
  }
}

// The user's settings: a "coor" maximum of 1.50 Å for carbon cuts the C-C bonds (1.52-1.54 Å in sucrose)
// and keeps the C-O ones; a minimum of 0.2 is no condition; a "radi" value replaces the radius and is
// starred; an R of 0.12 widens the lower tolerance from 0.35 to 0.54 Å.
TEST(Interpretation, UserConditionsRadiiAndTheResidualSetTheLimits) {
  const Fixture fx(sucrose);
  std::mt19937 rng(7);
  const Peaks peaks = peak_table(fx, fx.atoms, true, rng);
  const std::set<Pair> reference = fx.bonds(positions(peaks), peaks.element);
  std::set<Pair> short_bonds;
  for (const Pair& b : reference) {
    const auto& a = peaks.table.atoms[static_cast<std::size_t>(b[0] - 1)];
    const auto& c = peaks.table.atoms[static_cast<std::size_t>(b[1] - 1)];
    const gemmi::Position pa = fx.uc.orthogonalize(gemmi::Fractional(a.xyz[0], a.xyz[1], a.xyz[2]));
    const gemmi::Position pc = fx.uc.orthogonalize(gemmi::Fractional(c.xyz[0], c.xyz[1], c.xyz[2]));
    if (std::sqrt(fx.uc.find_nearest_image(pa, pc, gemmi::Asu::Any).dist_sq) <= 1.50) short_bonds.insert(b);
  }
  ASSERT_LT(short_bonds.size(), reference.size());
  {
    wkob92::InterpretationSettings settings;
    settings.conditions.push_back({"c", 0.2f, 1.50f, 0});
    wkob92::AtomSet table = peaks.table;
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    const wkob92::Interpretation r = wkob92::MAINCL(table, mode, 0, fx.input(), settings, listing);
    EXPECT_EQ(as_set(r.bonds), short_bonds);
  }
  {
    wkob92::InterpretationSettings settings;
    settings.radii = {-1.0f, -1.0f, 0.70f};  // H, C, O in list order
    settings.residual = 0.12f;
    wkob92::AtomSet table = peaks.table;
    int mode = wkob92::interpret_labels;
    std::ostringstream listing;
    wkob92::MAINCL(table, mode, 2, fx.input(), settings, listing);
    // O: radius 0.70, limits 0.70 + 0.70 - 0.54 = 0.86 and 0.70 + 0.73 + 0.41 = 1.84, starred.
    // C: 0.73 + 0.70 - 0.54 = 0.89 and 0.73 + 0.73 + 0.41 = 1.87.
    for (const char* line : {"  O     0.700       0.86      1.84      85.00    145.00     8.000        * ",
                             "  C     0.730       0.89      1.87      85.00    145.00     6.000          "})
      EXPECT_NE(listing.str().find(line), std::string::npos) << line << "\n" << listing.str();
  }
}

// A peak on a centre of symmetry is bonded to its neighbour and to the neighbour's inverse: its own
// inverse is the same site and no contact, the two bonds are one bond of the list, the pair is no ring,
// and the contact through the centre is listed with operator -1. (Gallium, of coordination type 1, allows
// the straight angle.)
TEST(Interpretation, APeakOnACentreOfSymmetry) {
  Synthetic s({10.0f, 10.0f, 10.0f, 90, 90, 90}, {{"c", 4}, {"ga", 2}},
              {{"Ga", {0.0f, 0.0f, 0.0f}}, {"C", {0.2f, 0.0f, 0.0f}}, {"C", {0.2f, 0.15f, 0.0f}}}, "p -1");
  int mode = wkob92::interpret_labels;
  std::ostringstream listing;
  const wkob92::Interpretation r = wkob92::MAINCL(s.table, mode, 2, s.input(), {}, listing);
  EXPECT_EQ(as_set(r.bonds), (std::set<Pair>{{1, 2}, {2, 3}}));
  EXPECT_TRUE(r.ring_systems.empty());
  EXPECT_EQ(r.fragments, 1);
  // Peak 1 sees peak 2 at 2.00 Å twice (directly and through the centre), peak 3 at 2.50 Å twice.
  EXPECT_NE(listing.str().find("  1)    2( 1)  2.00    2(-1)  2.00    3( 1)  2.50    3(-1)  2.50\n"), std::string::npos)
      << listing.str();
}

// Contacts through the centring of a C-centred cell: peak 2 is bonded to the image of peak 1 half a cell
// away along a + b, 6.1 Å from peak 1 itself; the chain is gathered through that image.
TEST(Interpretation, ContactsThroughTheLatticeCentring) {
  Synthetic s({10.0f, 10.0f, 10.0f, 90, 90, 90}, {{"c", 12}},
              {{"C", {0.1f, 0.1f, 0.1f}}, {"C", {0.45f, 0.6f, 0.1f}}, {"C", {0.45f, 0.75f, 0.1f}}}, "c 2");
  int mode = wkob92::interpret_labels;
  std::ostringstream listing;
  const wkob92::Interpretation r = wkob92::MAINCL(s.table, mode, 0, s.input(), {}, listing);
  EXPECT_EQ(as_set(r.bonds), (std::set<Pair>{{1, 2}, {2, 3}}));
  EXPECT_EQ(r.fragments, 1);
}

// Fewer peaks than the cell contents: the species list is cut at the species where the peaks run out and
// that species keeps only what is left (sucrose's 11 O and 12 C over 15 peaks: 4 carbons).
TEST(Interpretation, FewerPeaksThanTheContents) {
  const Fixture fx(sucrose);
  std::mt19937 rng(7);
  Peaks peaks = peak_table(fx, fx.atoms, false, rng);
  peaks.table.atoms.resize(15);
  int mode = wkob92::interpret_from_heights;
  std::ostringstream listing;
  const wkob92::Interpretation r = wkob92::MAINCL(peaks.table, mode, 0, fx.input(), {}, listing);
  EXPECT_NE(
      listing.str().find(
          "\nnot enought peaks present . the lightest specie considered is C , asymetric unit content =      4.00\n"),
      std::string::npos)
      << listing.str();
  int carbons = 0;
  for (int label : r.labels) carbons += std::abs(label) / 100 == 2;
  EXPECT_EQ(carbons, 4);
}

// Without a species heavier than hydrogen nothing can be interpreted: a clear stop, the table untouched.
TEST(Interpretation, NoSpeciesToGiveIsAClearStop) {
  Synthetic s({10.0f, 10.0f, 10.0f, 90, 90, 90}, {{"h", 4}},
              {{"H", {0.1f, 0.1f, 0.1f}}, {"H", {0.2f, 0.1f, 0.1f}}, {"H", {0.3f, 0.1f, 0.1f}}});
  const wkob92::AtomSet before = s.table;
  int mode = wkob92::interpret_from_heights;
  std::ostringstream listing;
  EXPECT_THROW(wkob92::MAINCL(s.table, mode, 0, s.input(), {}, listing), wkob92::InterpretationStop);
  EXPECT_NE(listing.str().find(" no atomic species heavier than hydrogen"), std::string::npos);
  for (std::size_t i = 0; i < before.atoms.size(); ++i) EXPECT_EQ(s.table.atoms[i].xyz, before.atoms[i].xyz);
}

// Two fragments a cell apart: the smaller one moves as a whole to the image nearest the larger one, every
// peak by the same lattice vector (here -a), and nothing in it is bent.
TEST(Interpretation, ASecondFragmentMovesNextToTheFirstAsAWhole) {
  Synthetic s({8.0f, 8.0f, 8.0f, 90, 90, 90}, {{"c", 5}},
              {{"C", {0.1f, 0.1f, 0.1f}},
               {"C", {0.2875f, 0.1f, 0.1f}},
               {"C", {0.2875f, 0.2875f, 0.1f}},
               {"C", {1.6f, 0.6f, 0.55f}},
               {"C", {1.7875f, 0.6f, 0.55f}}});
  int mode = wkob92::interpret_labels;
  std::ostringstream listing;
  const wkob92::Interpretation r = wkob92::MAINCL(s.table, mode, 0, s.input(), {}, listing);
  EXPECT_EQ(r.fragments, 2);
  EXPECT_EQ(r.fragment_counts, (std::vector<int>{3, 2}));
  EXPECT_EQ(r.labels, (std::vector<int>{101, 101, 101, 102, 102}));
  const std::array<std::array<float, 3>, 5> expected = {{{0.1f, 0.1f, 0.1f},
                                                         {0.2875f, 0.1f, 0.1f},
                                                         {0.2875f, 0.2875f, 0.1f},
                                                         {0.6f, 0.6f, 0.55f},
                                                         {0.7875f, 0.6f, 0.55f}}};
  for (std::size_t i = 0; i < expected.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c) EXPECT_NEAR(s.table.atoms[i].xyz[c], expected[i][c], 1e-5f) << i + 1;
}

TEST(Interpretation, TheDisplaysRegroupTakesTheCrystalFromTheStructureFile) {
  orvex_test::TempFolder tmp("regroup");
  std::vector<std::pair<const char*, int>> content = {{"c", 24}, {"h", 44}, {"o", 22}};
  const auto [status, listing] = run_job(published_data_commands("sucrose", "p 21", content) + "%end\n", tmp,
                                         {{wkob92::cmd_data, wkob92::DATAKOB}});
  ASSERT_EQ(status, 0) << listing;
  wkob92::StructureFile file;
  open_existing(file, tmp / "sucrose.bin");

  // The published molecule, each atom then moved to another image, as an edit may leave it.
  const Fixture fx(sucrose);
  std::mt19937 rng(5);
  Peaks peaks = peak_table(fx, fx.atoms, true, rng);
  const std::set<Pair> reference = fx.bonds(positions(peaks), peaks.element);
  std::vector<gemmi::Op> ops;
  for (const gemmi::Op& op : gemmi::find_spacegroup_by_name(sucrose.gemmi_name)->operations()) ops.push_back(op);
  for (std::size_t i = 0; i < peaks.table.atoms.size(); ++i) {
    auto& xyz = peaks.table.atoms[i].xyz;
    const auto moved = ops[i % ops.size()].apply_to_xyz(std::array<double, 3>{xyz[0], xyz[1], xyz[2]});
    xyz = {static_cast<float>(moved[0] + static_cast<double>(i % 3)), static_cast<float>(moved[1]),
           static_cast<float>(moved[2] - 1.0)};
  }
  const wkob92::AtomSet torn = peaks.table;
  int mode = wkob92::interpret_labels;
  std::ostringstream out;
  ASSERT_TRUE(wkob92::regroup_for_display(file, peaks.table, mode, out)) << out.str();
  ASSERT_EQ(peaks.table.atoms.size(), torn.atoms.size());
  expect_gathered(fx, peaks.table, reference);

  // Without the crystal data nothing is touched.
  orvex_test::TempFolder empty("regroup_empty");
  wkob92::StructureFile bare;
  std::string reason, title = "bare";
  ASSERT_TRUE(bare.open(empty / "bare.bin", reason)) << reason;
  bare.set_up(title, true);
  wkob92::AtomSet untouched = torn;
  EXPECT_FALSE(wkob92::regroup_for_display(bare, untouched, mode, out));
  for (std::size_t i = 0; i < torn.atoms.size(); ++i) EXPECT_EQ(untouched.atoms[i].xyz, torn.atoms[i].xyz);
}
