// Published structures with their H atoms taken out: DODUVU, run on the rest of the model, puts an H atom
// near the published one. A carbon with one H gets a terminal search; the two or three H atoms of a CH2 or
// CH3 group are refined together from starting points on a cone around the bond the terminal search
// points along, the refined positions fed back as the next run's starting points until they stay put.
//
// A hydroxyl H is placed by its hydrogen bond: with pair potentials alone its lowest place is straight away
// from its carbon, about 1 A from where the hydrogen bonds put it. The run applies no symmetry, so the
// acceptor O of a neighbouring molecule is added to the atom list; an edge search between donor and
// acceptor gives each possible bond its lowest hole and energy, the rule that one O...O contact carries
// one H picks the network (in sucrose it leaves a single one), and a joint refinement holds each chosen H
// on the tetrahedral cone around its C-O bond, pulled round towards its acceptor.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "orvex/hydex/interpreter.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/structure_match.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex::hydex {
namespace {

namespace fs = std::filesystem;

struct PublishedH {
  std::string label;
  Frac xyz{};
  int parent = -1;  // index among the heavy atoms
};

struct Fixture {
  RunModel model;  // the heavy atoms
  std::vector<PublishedH> hydrogens;
  std::vector<gemmi::Op> ops;  // the whole group
  fs::path ins;
};

// The published .res without its H atoms and AFIX lines, as the project's .ins; the H atoms kept aside.
Fixture fixture(const std::string& name, const orvex_test::TempFolder& folder) {
  Fixture f;
  const fs::path published = orvex_test::structure_file(name, "res");
  int mode = 2;
  load_shelx_model(mode, ShelxFiles{.ins = {}, .res = published, .listing = {}});
  const StructureModel& m = STRUCTURE_MODEL;
  int h_type = 0;
  for (int t = 1; t <= m.sfac_count; ++t)
    if (xtalmath::trim(m.sfac_names[static_cast<std::size_t>(t - 1)]) == "H") h_type = t;
  std::vector<std::string> h_labels;
  for (int i = 0; i < m.atom_count; ++i)
    if (m.atom_type[static_cast<std::size_t>(i)] == h_type)
      h_labels.push_back(xtalmath::upper(m.labels[static_cast<std::size_t>(i)]));
  std::ifstream in(published);
  std::string text, line;
  bool continued = false;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    const bool skip = continued || xtalmath::iequals(first, "AFIX") ||
                      std::find(h_labels.begin(), h_labels.end(), xtalmath::upper(first)) != h_labels.end();
    continued = skip && !xtalmath::trim(line).empty() && xtalmath::trim_right(line).back() == '=';
    if (!skip) text += line + "\n";
  }
  f.ins = folder.write(name + ".ins", text);
  // Published H atoms and the whole group from the .res.
  const match_test::Structure s = match_test::read_res(published);
  f.ops = s.ops;
  RunModel all = run_model_of(m);
  for (int i = 0; i < m.atom_count; ++i) {
    if (m.atom_type[static_cast<std::size_t>(i)] == h_type)
      f.hydrogens.push_back({all.labels[static_cast<std::size_t>(i)], m.xyz[static_cast<std::size_t>(i)]});
  }
  mode = 1;
  load_shelx_model(mode, ShelxFiles{.ins = f.ins, .res = {}, .listing = {}});
  f.model = run_model_of(STRUCTURE_MODEL);
  const Metric metric(f.model.cell);
  for (PublishedH& h : f.hydrogens) {
    double best = 1e9;
    for (std::size_t a = 0; a < f.model.atoms.size(); ++a) {
      const double r = metric.distance(h.xyz, f.model.atoms[a].xyz);
      if (r < best) best = r, h.parent = static_cast<int>(a);
    }
  }
  return f;
}

// The distance from a position to the nearest symmetry equivalent of a published H.
double nearest_equivalent(const Fixture& f, const Metric& metric, const Frac& p, const Frac& h) {
  double best = 1e9;
  for (const gemmi::Op& op : f.ops) {
    const std::array<double, 3> q = op.apply_to_xyz({h[0], h[1], h[2]});
    Frac e{q[0], q[1], q[2]};
    for (int i = 0; i < 3; ++i)
      e[static_cast<std::size_t>(i)] -= std::round(e[static_cast<std::size_t>(i)] - p[static_cast<std::size_t>(i)]);
    best = std::min(best, metric.distance(p, e));
  }
  return best;
}

// The lines of the last "Refined H-atom positions" table of a listing.
std::vector<Frac> refined_positions(const std::vector<std::string>& listing) {
  std::vector<Frac> placed;
  bool table = false;
  for (const std::string& l : listing) {
    if (l.find("Refined H-atom positions") != std::string::npos) {
      table = true;
      placed.clear();
      continue;
    }
    if (!table || l.find("H#") != std::string::npos || xtalmath::is_blank(l)) continue;
    std::istringstream words(l);
    int k = 0;
    Frac x{};
    double e = 0;
    if (words >> k >> x[0] >> x[1] >> x[2] >> e)
      placed.push_back(x);
    else
      table = false;
  }
  return placed;
}

struct Lines {
  std::vector<std::string> listing, window;
  RunOutput output() {
    RunOutput out;
    out.listing = [this](const std::string& l) { listing.push_back(l); };
    out.window = [this](const std::string& l) { window.push_back(l); };
    // The one box a run that writes H atoms ends with: the positions come from the potential alone.
    out.message = [](const std::string& l) {
      if (!l.starts_with("DODUVU wrote ")) ADD_FAILURE() << l;
    };
    return out;
  }
};

std::string hloc_line(const Frac& x, const std::string& atom, double d) {
  char line[200];
  std::snprintf(line, sizeof line, "HLOC  %8.5f%8.5f%8.5f TERM %-5s%5.2f 0.05\n", x[0], x[1], x[2], atom.c_str(), d);
  return line;
}

// Riding C-H lengths of the published refinements (100-150 K): CH 1.00, CH2 0.99, CH3 0.98, aromatic CH 0.95.
double bond_length(const Fixture& f, int parent, int hydrogens) {
  if (hydrogens == 3) return 0.98;
  if (hydrogens == 2) return 0.99;
  const Metric metric(f.model.cell);
  int neighbours = 0;
  for (const SiteAtom& a : f.model.atoms)
    neighbours += metric.distance(a.xyz, f.model.atoms[static_cast<std::size_t>(parent)].xyz) < 1.7 ? 1 : 0;
  return neighbours - 1 == 2 ? 0.95 : 1.00;  // two heavy neighbours: an aromatic ring carbon
}

class HydexRecovery : public ::testing::TestWithParam<const char*> {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
};

TEST_P(HydexRecovery, EveryCarbonBondedHydrogenIsPlacedWithinTwoTenthsOfAnAngstrom) {
  const std::string name = GetParam();
  orvex_test::TempFolder folder("orvex-hydex-recovery");
  const Fixture f = fixture(name, folder);
  const Metric metric(f.model.cell);
  std::map<int, int> count;
  for (const PublishedH& h : f.hydrogens) ++count[h.parent];
  const auto label = [&](int atom) { return f.model.labels[static_cast<std::size_t>(atom)]; };
  const RunFiles files{f.ins, folder / (name + ".res"), folder / "hydex.ins"};

  // One terminal search per carbon with one H, as the control panel writes them.
  std::string instructions;
  for (const auto& [parent, n] : count)
    if (n == 1 && label(parent)[0] == 'C') {
      char line[160];
      std::snprintf(line, sizeof line, "TERM  %-5s%5.2f 0.05 250\nGO\n", label(parent).c_str(),
                    bond_length(f, parent, 1));
      instructions += line;
    }
  instructions += "END\n";
  // Next to three or four carbon and oxygen atoms an H has an energy near 20: the panel's highest PE
  // cutoff lets such holes into the .res.
  RunSettings settings;
  settings.pe_cutoff = 30;
  Lines search;
  const RunResult result = run_instructions(f.model, instructions, settings, files, search.output());
  ASSERT_EQ(result.end, RunEnd::finished);
  std::vector<Frac> placed;
  {
    std::ifstream res(files.res);
    std::string line;
    while (std::getline(res, line))
      if (line.size() > 40 && line[0] == 'H' && std::isdigit(static_cast<unsigned char>(line[1]))) {
        std::istringstream words(line);
        std::string l;
        int type = 0;
        Frac x{};
        words >> l >> type >> x[0] >> x[1] >> x[2];
        placed.push_back(x);
      }
  }
  // The listing shows the energy of every hole it chose.
  EXPECT_GE(
      std::count_if(search.listing.begin(), search.listing.end(),
                    [](const std::string& l) { return l.find(" Minimised potential energy =") != std::string::npos; }),
      static_cast<long>(std::count_if(count.begin(), count.end(),
                                      [&](const auto& c) { return c.second == 1 && label(c.first)[0] == 'C'; })));

  // The groups of two and three, each refined jointly until a run moves no H by more than 0.002 A.
  for (const auto& [parent, n] : count) {
    if (n < 2 || label(parent)[0] != 'C') continue;
    const double d = bond_length(f, parent, n);
    PotentialField field{metric, {}, f.model.atoms};
    std::string unknown;
    fill_element_slots(
        field.slots, f.model.sfac_names, [](const std::string&) {}, unknown);
    SiteRequest request;
    request.bonded[0] = parent;
    request.target = {d, d, d};
    const SearchResult pole =
        search_site(field, f.model.labels, request, 250, 0, {[](const std::string&) {}, [](const std::string&) {}});
    ASSERT_FALSE(pole.holes.empty()) << label(parent);
    // Starting points 45 degrees off the terminal search's hole, spread evenly around the bond.
    const xtalmath::Mat3 o = orthogonalisation(f.model.cell);
    xtalmath::Mat3 oi{};
    double det = 0;
    xtalmath::LIB1_SMI3(o, oi, det);
    xtalmath::Vec3 c{}, p{};
    xtalmath::LIB1_MV(o, f.model.atoms[static_cast<std::size_t>(parent)].xyz, c);
    xtalmath::LIB1_MV(o, pole.holes[0].xyz, p);
    xtalmath::Vec3 axis{p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    const double length = std::hypot(axis[0], axis[1], axis[2]);
    for (double& v : axis) v /= length;
    xtalmath::Vec3 u{1 - axis[0] * axis[0], -axis[0] * axis[1], -axis[0] * axis[2]};
    const double ul = std::hypot(u[0], u[1], u[2]);
    for (double& v : u) v /= ul;
    const xtalmath::Vec3 w{axis[1] * u[2] - axis[2] * u[1], axis[2] * u[0] - axis[0] * u[2],
                           axis[0] * u[1] - axis[1] * u[0]};
    std::vector<Frac> group;
    for (int k = 0; k < n; ++k) {
      const double phi = 2 * std::numbers::pi * k / n, tilt = std::numbers::pi / 4;
      xtalmath::Vec3 s{};
      for (std::size_t i = 0; i < 3; ++i)
        s[i] = c[i] + d * (std::cos(tilt) * axis[i] + std::sin(tilt) * (std::cos(phi) * u[i] + std::sin(phi) * w[i]));
      Frac x{};
      xtalmath::LIB1_MV(oi, s, x);
      group.push_back(x);
    }
    bool settled = false;
    for (int run = 0; run < 60 && !settled; ++run) {
      std::string joint;
      for (const Frac& x : group) joint += hloc_line(x, label(parent), d);
      Lines lines;
      ASSERT_EQ(run_instructions(f.model, joint + "GO\nEND\n", RunSettings{}, files, lines.output()).end,
                RunEnd::finished);
      const std::vector<Frac> refined = refined_positions(lines.listing);
      ASSERT_EQ(refined.size(), group.size());
      settled = true;
      for (std::size_t k = 0; k < refined.size(); ++k)
        settled = settled && metric.distance(refined[k], group[k]) <= 0.002;
      group = refined;
    }
    EXPECT_TRUE(settled) << label(parent);
    placed.insert(placed.end(), group.begin(), group.end());
  }

  int checked = 0;
  for (const PublishedH& h : f.hydrogens) {
    if (label(h.parent)[0] != 'C') continue;
    ++checked;
    double best = 1e9;
    for (const Frac& x : placed) best = std::min(best, nearest_equivalent(f, metric, x, h.xyz));
    EXPECT_LE(best, 0.2) << name << " " << h.label << " on " << label(h.parent);
  }
  EXPECT_EQ(checked, name == "sucrose" ? 14 : 23);
}

INSTANTIATE_TEST_SUITE_P(Published, HydexRecovery, ::testing::Values("sucrose", "alert"));

// A hydroxyl O: an oxygen with a single heavy-atom neighbour, its carbon.
struct Hydroxyl {
  int oxygen = -1, carbon = -1;
};

std::vector<Hydroxyl> hydroxyls(const RunModel& model, const Metric& metric, int oxygen_slot) {
  std::vector<Hydroxyl> found;
  for (std::size_t o = 0; o < model.atoms.size(); ++o) {
    if (model.atoms[o].slot != oxygen_slot) continue;
    std::vector<int> near;
    for (std::size_t a = 0; a < model.atoms.size(); ++a)
      if (a != o && metric.distance(model.atoms[o].xyz, model.atoms[a].xyz) < 1.7) near.push_back(static_cast<int>(a));
    if (near.size() == 1) found.push_back({static_cast<int>(o), near[0]});
  }
  return found;
}

// Bond counts from `from` to the atoms of its molecule within `depth` bonds (-1 beyond).
std::vector<int> bond_steps(const RunModel& model, const Metric& metric, int from, int depth) {
  std::vector<int> steps(model.atoms.size(), -1);
  steps[static_cast<std::size_t>(from)] = 0;
  for (int d = 1; d <= depth; ++d)
    for (std::size_t a = 0; a < model.atoms.size(); ++a)
      if (steps[a] == d - 1)
        for (std::size_t b = 0; b < model.atoms.size(); ++b)
          if (steps[b] < 0 && metric.distance(model.atoms[a].xyz, model.atoms[b].xyz) < 1.7) steps[b] = d;
  return steps;
}

// A possible acceptor of a hydroxyl's hydrogen bond: an O of the packing (any symmetry equivalent) within
// 3.4 A of the donor, not within three bonds of it in its own molecule, in a direction a tetrahedral O-H
// can point along (C-O...O within 25 degrees of the C-O-H angle).
struct Acceptor {
  Frac xyz{};
  int atom = -1;     // the O of the asymmetric unit it is an equivalent of
  bool own = false;  // that O itself, already in the atom list
  double distance = 0;
  std::string label;  // its label in the run's atom list
};

std::vector<Acceptor> acceptors(const Fixture& f, const Metric& metric, const Hydroxyl& donor, int oxygen_slot) {
  const std::vector<SiteAtom>& atoms = f.model.atoms;
  const Frac& d = atoms[static_cast<std::size_t>(donor.oxygen)].xyz;
  const Frac& c = atoms[static_cast<std::size_t>(donor.carbon)].xyz;
  const std::vector<int> steps = bond_steps(f.model, metric, donor.oxygen, 3);
  std::vector<Acceptor> found;
  for (std::size_t a = 0; a < atoms.size(); ++a) {
    if (atoms[a].slot != oxygen_slot) continue;
    for (const gemmi::Op& op : f.ops) {
      const std::array<double, 3> q = op.apply_to_xyz({atoms[a].xyz[0], atoms[a].xyz[1], atoms[a].xyz[2]});
      Frac e{q[0], q[1], q[2]};
      for (std::size_t i = 0; i < 3; ++i) e[i] -= std::round(e[i] - d[i]);
      const bool own = metric.distance(e, atoms[a].xyz) < 1e-3;
      if (own && steps[a] >= 0) continue;
      const double r = metric.distance(d, e), rc = metric.distance(c, d), rca = metric.distance(c, e);
      const double angle = std::acos((rc * rc + r * r - rca * rca) / (2 * rc * r)) * 180 / std::numbers::pi;
      if (r <= 3.4 && std::abs(angle - 109.5) <= 25)
        found.push_back({e, static_cast<int>(a), own, r, f.model.labels[a]});
    }
  }
  return found;
}

// The lowest-energy hole of each edge search of a listing, chosen by the energies the listing shows.
struct ListedHole {
  Frac xyz{};
  double energy = 1e30;
};
std::vector<ListedHole> lowest_hole_per_search(const std::vector<std::string>& listing) {
  std::vector<ListedHole> lowest;
  double energy = 0;
  bool have_energy = false;
  for (const std::string& l : listing) {
    if (l.find("Search for edge bridging H-atom") != std::string::npos) {
      lowest.emplace_back();
      have_energy = false;
    } else if (const auto at = l.find("Minimised potential energy ="); at != std::string::npos) {
      energy = std::stod(l.substr(at + 28));
      have_energy = true;
    } else if (const auto pos = l.find("H-atom  position");
               pos != std::string::npos && have_energy && !lowest.empty()) {
      std::istringstream words(l.substr(pos + 16));
      Frac x{};
      words >> x[0] >> x[1] >> x[2];
      if (energy < lowest.back().energy) lowest.back() = {x, energy};
      have_energy = false;
    }
  }
  return lowest;
}

// The point at `oh` from the donor O, at a tetrahedral angle to its C-O bond, nearest to `near`.
Frac tetrahedral_point(const RunModel& model, const Hydroxyl& donor, const Frac& near, double oh) {
  const xtalmath::Mat3 o = orthogonalisation(model.cell);
  xtalmath::Mat3 oi{};
  double det = 0;
  xtalmath::LIB1_SMI3(o, oi, det);
  xtalmath::Vec3 ox{}, cx{}, nx{};
  xtalmath::LIB1_MV(o, model.atoms[static_cast<std::size_t>(donor.oxygen)].xyz, ox);
  xtalmath::LIB1_MV(o, model.atoms[static_cast<std::size_t>(donor.carbon)].xyz, cx);
  xtalmath::LIB1_MV(o, near, nx);
  xtalmath::Vec3 u{ox[0] - cx[0], ox[1] - cx[1], ox[2] - cx[2]}, v{nx[0] - ox[0], nx[1] - ox[1], nx[2] - ox[2]};
  const double ul = std::hypot(u[0], u[1], u[2]);
  for (double& x : u) x /= ul;
  const double along = v[0] * u[0] + v[1] * u[1] + v[2] * u[2];
  for (std::size_t i = 0; i < 3; ++i) v[i] -= along * u[i];
  const double vl = std::hypot(v[0], v[1], v[2]);
  const double tilt = (180 - 109.5) * std::numbers::pi / 180;
  xtalmath::Vec3 h{};
  for (std::size_t i = 0; i < 3; ++i) h[i] = ox[i] + oh * (std::cos(tilt) * u[i] + std::sin(tilt) * v[i] / vl);
  Frac x{};
  xtalmath::LIB1_MV(oi, h, x);
  return x;
}

class HydexHydroxylRecovery : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
};

TEST_F(HydexHydroxylRecovery, EveryHydroxylHydrogenOfSucroseIsPlacedByItsHydrogenBond) {
  constexpr double oh = 0.84;  // the riding O-H of the published refinement at 100 K
  orvex_test::TempFolder folder("orvex-hydex-hydroxyl");
  const Fixture f = fixture("sucrose", folder);
  const Metric metric(f.model.cell);
  const auto label = [&](int atom) { return f.model.labels[static_cast<std::size_t>(atom)]; };
  const auto xyz = [&](int atom) { return f.model.atoms[static_cast<std::size_t>(atom)].xyz; };
  int oxygen_slot = 0;
  for (std::size_t t = 0; t < f.model.sfac_names.size(); ++t)
    if (xtalmath::trim(f.model.sfac_names[t]) == "O") oxygen_slot = static_cast<int>(t + 1);
  ASSERT_GT(oxygen_slot, 0);
  const std::vector<Hydroxyl> donors = hydroxyls(f.model, metric, oxygen_slot);
  std::vector<int> published_parents;
  for (const PublishedH& h : f.hydrogens)
    if (f.model.atoms[static_cast<std::size_t>(h.parent)].slot == oxygen_slot) published_parents.push_back(h.parent);
  ASSERT_EQ(published_parents.size(), 8U);
  ASSERT_EQ(donors.size(), 8U);
  for (const Hydroxyl& h : donors)
    EXPECT_NE(std::find(published_parents.begin(), published_parents.end(), h.oxygen), published_parents.end())
        << label(h.oxygen);

  // One edge search per donor and possible acceptor, the acceptor's equivalent added to the atom list when
  // it is not the O of the list itself. The search starts from the middle of the O...O edge and gives up
  // an edge whose middle lies five sigmas beyond a target: the O-H sigma is the least that lets it start.
  RunModel model = f.model;
  std::vector<std::vector<Acceptor>> candidates;
  std::string searches;
  int search_count = 0;
  for (const Hydroxyl& donor : donors) {
    candidates.push_back(acceptors(f, metric, donor, oxygen_slot));
    ASSERT_FALSE(candidates.back().empty()) << label(donor.oxygen);
    for (Acceptor& a : candidates.back()) {
      if (!a.own) {
        a.label += "_" + std::to_string(model.atoms.size());
        model.labels.push_back(a.label);
        model.atoms.push_back({a.xyz, oxygen_slot});
      }
      char line[200];
      std::snprintf(line, sizeof line, "EDGE %s %s %.3f %.3f %.3f 0.05 250\nGO\n", label(donor.oxygen).c_str(),
                    a.label.c_str(), oh, a.distance - oh, (a.distance / 2 - oh) / 5 + 0.005);
      searches += line;
      ++search_count;
    }
  }
  const RunFiles files{f.ins, folder / "sucrose.res", folder / "hydex.ins"};
  Lines search;
  ASSERT_EQ(run_instructions(model, searches + "END\n", RunSettings{}, files, search.output()).end, RunEnd::finished);
  // The listing shows the minimised energy of every hole; the lowest of each search is the one taken.
  const auto energy_line = [](const std::string& l) {
    return l.find(" Minimised potential energy =") != std::string::npos;
  };
  EXPECT_GE(std::count_if(search.listing.begin(), search.listing.end(), energy_line), search_count);
  const std::vector<ListedHole> holes = lowest_hole_per_search(search.listing);
  ASSERT_EQ(holes.size(), static_cast<std::size_t>(search_count));
  std::vector<std::vector<ListedHole>> hole_of(donors.size());
  for (std::size_t d = 0, k = 0; d < donors.size(); ++d)
    for (std::size_t c = 0; c < candidates[d].size(); ++c, ++k) {
      ASSERT_LT(holes[k].energy, 1e30) << "no hole between " << label(donors[d].oxygen) << " and "
                                       << candidates[d][c].label;
      hole_of[d].push_back(holes[k]);
    }

  // An O...O contact carries one H: of the networks that use no contact from both ends, the one of lowest
  // summed energy.
  const auto contact = [&](std::size_t d, std::size_t c) {
    const int a = donors[d].oxygen, b = candidates[d][c].atom;
    return std::make_tuple(std::min(a, b), std::max(a, b), std::lround(candidates[d][c].distance * 1000));
  };
  std::vector<std::size_t> choice(donors.size(), 0), best;
  double best_energy = 1e30;
  for (;;) {
    bool shared = false;
    double energy = 0;
    for (std::size_t d = 0; d < donors.size(); ++d) {
      energy += hole_of[d][choice[d]].energy;
      for (std::size_t e = 0; e < d; ++e) shared = shared || contact(d, choice[d]) == contact(e, choice[e]);
    }
    if (!shared && energy < best_energy) best_energy = energy, best = choice;
    std::size_t d = 0;
    while (d < donors.size() && ++choice[d] == candidates[d].size()) choice[d++] = 0;
    if (d == donors.size()) break;
  }
  ASSERT_EQ(best.size(), donors.size());

  // The chosen H atoms refined together as face-bridging between the O, its C and the acceptor: O-H and
  // H...C hold the riding O-H and the tetrahedral C-O-H angle, the looser H...O pulls the H round the C-O
  // bond towards the acceptor. Each starts at the tetrahedral point nearest its hole, which may lie too far
  // out from the C for a joint refinement to start.
  std::string joint;
  for (std::size_t d = 0; d < donors.size(); ++d) {
    const Acceptor& a = candidates[d][best[d]];
    const Frac x = tetrahedral_point(f.model, donors[d], hole_of[d][best[d]].xyz, oh);
    const double co = metric.distance(xyz(donors[d].oxygen), xyz(donors[d].carbon));
    const double ch = std::sqrt(oh * oh + co * co - 2 * oh * co * std::cos(109.5 * std::numbers::pi / 180));
    char line[200];
    std::snprintf(line, sizeof line, "HLOC %.5f %.5f %.5f FACB %s %s %s %.3f %.3f %.3f 0.01 0.01 0.05\n", x[0], x[1],
                  x[2], label(donors[d].oxygen).c_str(), label(donors[d].carbon).c_str(), a.label.c_str(), oh, ch,
                  a.distance - oh);
    joint += line;
  }
  Lines refinement;
  ASSERT_EQ(run_instructions(model, joint + "GO\nEND\n", RunSettings{}, files, refinement.output()).end,
            RunEnd::finished);
  const std::vector<Frac> placed = refined_positions(refinement.listing);
  ASSERT_EQ(placed.size(), donors.size());

  for (std::size_t d = 0; d < donors.size(); ++d) {
    const Acceptor& a = candidates[d][best[d]];
    for (const PublishedH& h : f.hydrogens) {
      if (h.parent != donors[d].oxygen) continue;
      const double r = nearest_equivalent(f, metric, placed[d], h.xyz);
      EXPECT_LE(r, 0.3) << h.label << " on " << label(h.parent) << " bridging to " << a.label << ", search energy "
                        << hole_of[d][best[d]].energy;
    }
  }
}

}  // namespace
}  // namespace orvex::hydex
