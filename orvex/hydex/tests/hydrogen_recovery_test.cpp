// Published structures with their H atoms taken out: DODUVU, run on the rest of the model, puts an H atom
// near the published one. A carbon with one H gets a terminal search; the two or three H atoms of a CH2 or
// CH3 group are refined together from starting points on a cone around the bond the terminal search
// points along, the refined positions fed back as the next run's starting points until they stay put.
//
// Hydroxyl H atoms are left out: with pair potentials alone the lowest place for an H on an oxygen is
// straight away from its carbon (about 1 A from where the hydrogen bonds put it), with or without the
// neighbouring molecules in the list.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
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
  RunModel model;              // the heavy atoms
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
    if (xtalmath::trim(m.sfac_names[static_cast<std::size_t>(t - 1)]) == "H")
      h_type = t;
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
    if (!skip)
      text += line + "\n";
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
      if (r < best)
        best = r, h.parent = static_cast<int>(a);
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
    if (!table || l.find("H#") != std::string::npos || xtalmath::is_blank(l))
      continue;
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
    out.message = [](const std::string& l) { ADD_FAILURE() << l; };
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
  if (hydrogens == 3)
    return 0.98;
  if (hydrogens == 2)
    return 0.99;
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
  for (const PublishedH& h : f.hydrogens)
    ++count[h.parent];
  const auto label = [&](int atom) { return f.model.labels[static_cast<std::size_t>(atom)]; };
  const RunFiles files{f.ins, folder / (name + ".res"), folder / "hydex.ins"};

  // One terminal search per carbon with one H, as the control panel writes them.
  std::string instructions;
  for (const auto& [parent, n] : count)
    if (n == 1 && label(parent)[0] == 'C') {
      char line[160];
      std::snprintf(line, sizeof line, "TERM  %-5s%5.2f 0.05 250\nGO\n", label(parent).c_str(), bond_length(f, parent, 1));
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
  EXPECT_GE(std::count_if(search.listing.begin(), search.listing.end(),
                          [](const std::string& l) { return l.find(" Minimised potential energy =") != std::string::npos; }),
            static_cast<long>(std::count_if(count.begin(), count.end(), [&](const auto& c) { return c.second == 1 && label(c.first)[0] == 'C'; })));

  // The groups of two and three, each refined jointly until a run moves no H by more than 0.002 A.
  for (const auto& [parent, n] : count) {
    if (n < 2 || label(parent)[0] != 'C')
      continue;
    const double d = bond_length(f, parent, n);
    PotentialField field{metric, {}, f.model.atoms};
    std::string unknown;
    fill_element_slots(field.slots, f.model.sfac_names, [](const std::string&) {}, unknown);
    SiteRequest request;
    request.bonded[0] = parent;
    request.target = {d, d, d};
    const SearchResult pole = search_site(field, f.model.labels, request, 250, 0, {[](const std::string&) {}, [](const std::string&) {}});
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
    for (double& v : axis)
      v /= length;
    xtalmath::Vec3 u{1 - axis[0] * axis[0], -axis[0] * axis[1], -axis[0] * axis[2]};
    const double ul = std::hypot(u[0], u[1], u[2]);
    for (double& v : u)
      v /= ul;
    const xtalmath::Vec3 w{axis[1] * u[2] - axis[2] * u[1], axis[2] * u[0] - axis[0] * u[2], axis[0] * u[1] - axis[1] * u[0]};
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
      for (const Frac& x : group)
        joint += hloc_line(x, label(parent), d);
      Lines lines;
      ASSERT_EQ(run_instructions(f.model, joint + "GO\nEND\n", RunSettings{}, files, lines.output()).end, RunEnd::finished);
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
    if (label(h.parent)[0] != 'C')
      continue;
    ++checked;
    double best = 1e9;
    for (const Frac& x : placed)
      best = std::min(best, nearest_equivalent(f, metric, x, h.xyz));
    EXPECT_LE(best, 0.2) << name << " " << h.label << " on " << label(h.parent);
  }
  EXPECT_EQ(checked, name == "sucrose" ? 14 : 23);
}

INSTANTIATE_TEST_SUITE_P(Published, HydexRecovery, ::testing::Values("sucrose", "alert"));

}  // namespace
}  // namespace orvex::hydex
