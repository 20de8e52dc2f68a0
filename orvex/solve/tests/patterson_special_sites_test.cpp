// Patterson solution and special positions, on computed data (the computed-data generator, exact data to
// 0.9 A, hydrogen atoms included):
// - trigonal crystals of a bis(chlorophenyl)phosphoryl ethane in a general position, its heavy atoms two P
//   and two Cl: the run must place at least three of the four within 0.3 A of their true sites and none on
//   a special position, for none of the true heavy atoms lies on one and the Patterson has no self-vector
//   of such a site;
// - heavy atoms that do lie on special positions (P of a tris(chlorophenyl)phosphine oxide on a
//   three-fold axis, Cu of a trans-dichlorobis(pyridine)copper on an inversion centre of P-1): the run
//   must still place them there, with the occupancy of the site, and the Cl beside them.
// The comparison is worked out here with gemmi (nearest images in the cell) over every affine map of the
// lattice's holohedry that maps the group onto itself: the origin shifts, along a polar axis any shift,
// and the other hand where the group allows it.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "core_fixture.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"
#include "synthetic_model.hpp"

namespace orvex::core_test {
namespace {

using Frac = std::array<double, 3>;

// x -> R x + s in fractional coordinates.
struct Affine {
  double r[3][3];
  Frac s;
  Frac apply(const Frac& x) const {
    Frac y{};
    for (int i = 0; i < 3; ++i) y[i] = r[i][0] * x[0] + r[i][1] * x[1] + r[i][2] * x[2] + s[i];
    return y;
  }
};

Affine affine_of(const gemmi::Op& op) {
  Affine a{};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) a.r[i][j] = op.rot[i][j] / double(gemmi::Op::DEN);
    a.s[i] = op.tran[i] / double(gemmi::Op::DEN);
  }
  return a;
}

double near_whole(double v) { return std::fabs(v - std::round(v)); }

// Whether x -> R x + s maps every operator (Q, q) of the group onto one of its operators:
// R Q R^-1 is a rotation of the group with translation R q + s - R Q R^-1 s modulo the lattice.
bool normalises(const std::vector<gemmi::Op>& ops, const gemmi::Op::Rot& rot, const Frac& s) {
  const gemmi::Op r_op{rot, {0, 0, 0}};
  const gemmi::Op r_inv = r_op.inverse();
  const Affine r = affine_of(r_op);
  for (const gemmi::Op& g : ops) {
    const gemmi::Op::Rot conj = r_op.combine(g).combine(r_inv).rot;
    const Affine ga = affine_of(g);
    const Affine ca = affine_of(gemmi::Op{conj, {0, 0, 0}});
    Frac want{};
    for (int i = 0; i < 3; ++i) {
      want[i] = s[i];
      for (int j = 0; j < 3; ++j) want[i] += r.r[i][j] * ga.s[j] - ca.r[i][j] * s[j];
    }
    bool found = false;
    for (const gemmi::Op& h : ops) {
      if (h.rot != conj) continue;
      const Affine ha = affine_of(h);
      bool same = true;
      for (int i = 0; i < 3; ++i) same = same && near_whole(ha.s[i] - want[i]) < 1e-4;
      found = found || same;
    }
    if (!found) return false;
  }
  return true;
}

struct Match {
  int within = 0;                 // true heavy atoms within 0.3 A of a found site
  std::vector<double> distance;   // per true heavy atom, A
  std::vector<std::size_t> site;  // per true heavy atom, the nearest found site
};

// The map of the found sites onto the true heavy atoms that brings the most of them within 0.3 A (the
// smallest sum of distances among those). Each candidate map puts one found site on an image of one true
// heavy atom (exactly along a polar axis); its rotation part is one of the holohedry of the lattice
// (`holohedry`, a group name gemmi knows).
Match best_match(const gemmi::UnitCell& cell, const gemmi::SpaceGroup& sg, const char* holohedry,
                 const std::vector<Frac>& heavy, const std::vector<Frac>& sites) {
  const std::vector<gemmi::Op> ops = sg.operations().all_ops_sorted();
  const std::array<bool, 3> polar = polar_axes(ops);
  Match best;
  best.distance.assign(heavy.size(), 99.0);
  best.site.assign(heavy.size(), 0);
  double best_sum = 1e9;
  for (const gemmi::Op& rot_op : gemmi::find_spacegroup_by_name(holohedry)->operations().sym_ops) {
    const Affine r = affine_of(rot_op);
    for (const Frac& h0 : heavy)
      for (const gemmi::Op& g : ops)
        for (const Frac& site : sites) {
          const Frac image = affine_of(g).apply(h0);
          // The holohedry's operators have no translation: r alone turns the site.
          const Frac turned = r.apply(site);
          Affine map = r;
          // Off a polar axis the shifts that map the group onto itself are multiples of 1/24: the shift
          // that fits this site exactly would hide its misfit.
          for (int i = 0; i < 3; ++i) {
            map.s[i] = image[i] - turned[i];
            if (!polar[static_cast<std::size_t>(i)]) map.s[i] = std::round(24.0 * map.s[i]) / 24.0;
          }
          if (!normalises(ops, rot_op.rot, map.s)) continue;
          Match m;
          double sum = 0;
          for (const Frac& h : heavy) {
            const gemmi::Position true_site = cell.orthogonalize(gemmi::Fractional(h[0], h[1], h[2]));
            double d2 = 1e9;
            std::size_t nearest = 0;
            for (std::size_t n = 0; n < sites.size(); ++n) {
              const Frac y = map.apply(sites[n]);
              const gemmi::Position found_site = cell.orthogonalize(gemmi::Fractional(y[0], y[1], y[2]));
              const double e2 = cell.find_nearest_image(true_site, found_site, gemmi::Asu::Any).dist_sq;
              if (e2 < d2) {
                d2 = e2;
                nearest = n;
              }
            }
            m.distance.push_back(std::sqrt(d2));
            m.site.push_back(nearest);
            m.within += std::sqrt(d2) <= 0.3 ? 1 : 0;
            sum += std::min(std::sqrt(d2), 1.0);
          }
          if (m.within > best.within || (m.within == best.within && sum < best_sum)) {
            best = m;
            best_sum = sum;
          }
        }
  }
  return best;
}

std::string distances_text(const Match& m) {
  std::string text;
  for (double d : m.distance) {
    char number[16];
    std::snprintf(number, sizeof number, " %.3f", d);
    text += number;
  }
  return text;
}

// The atoms of the result file (the peaks left out).
std::vector<match_test::Atom> result_atoms(const fs::path& res) {
  std::vector<match_test::Atom> atoms;
  for (const match_test::Atom& a : match_test::read_res(res).atoms)
    if (std::toupper(static_cast<unsigned char>(a.name[0])) != 'Q') atoms.push_back(a);
  return atoms;
}

// A structure folder that holds the files of a computed model with PATT (exact data to 0.9 A).
class ComputedFolder : public SolverFolder {
 protected:
  void write_files(const computed_data::Model& model) {
    const computed_data::Files files = computed_data::make_files(model, 0.9, "PATT");
    write_ins(files.ins);
    write_text(folder / "test.hkl", files.hkl);
    sg = gemmi::find_spacegroup_by_name(model.group);
    if (sg == nullptr) throw std::runtime_error("gemmi knows no group " + model.group);
    const auto p = model.cell.parameters();
    cell = gemmi::UnitCell(p[0], p[1], p[2], p[3], p[4], p[5]);
    cell.set_cell_images_from_spacegroup(sg);
  }
  const gemmi::SpaceGroup* sg = nullptr;
  gemmi::UnitCell cell;  // with the images of the group
};

// ---- heavy atoms in general positions

struct GeneralCase {
  const char* label;
  const char* group;  // gemmi's name
  double cell[6];
  unsigned seed;  // of the molecule's placement
};

// The run superposes on a Harker or cross vector and finds the right origin; before the sites' own
// symmetry counted as evidence it put light peaks on the three-fold axes (and, in P-3, on a -3 site), and
// mixed the atoms of the structure with those of its inverse.
const GeneralCase GENERAL[] = {
    {"P31c", "P 3 1 c", {16.0, 16.0, 17.0, 90, 90, 120}, 3},
    {"P3121", "P 31 2 1", {16.0, 16.0, 17.0, 90, 90, 120}, 12},
    {"P_3bar", "P -3", {16.0, 16.0, 17.0, 90, 90, 120}, 6},
};

void PrintTo(const GeneralCase& c, std::ostream* os) { *os << c.label; }

class PattersonGeneralSites : public ComputedFolder, public ::testing::WithParamInterface<GeneralCase> {};

TEST_P(PattersonGeneralSites, HeavyAtomsAreFoundAndNoneOnASpecialPosition) {
  const GeneralCase& c = GetParam();
  const computed_data::Model model = computed_data::chlorophenyl_phosphoryl_ethane(
      c.group, computed_data::UnitCell(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]), c.seed);
  write_files(model);
  std::vector<Frac> heavy;
  for (const computed_data::Atom& a : model.atoms)
    if (a.element == "P" || a.element == "Cl") {
      heavy.push_back(a.xyz);
      // The model's heavy atoms lie clear of every symmetry element.
      ASSERT_EQ(cell.is_special_position(gemmi::Fractional(a.xyz[0], a.xyz[1], a.xyz[2]), 1.0), 0) << a.label;
    }
  ASSERT_EQ(heavy.size(), 4u);

  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const std::string res = read_file(folder / "test.res");
  std::vector<Frac> sites;
  for (const match_test::Atom& a : result_atoms(folder / "test.res")) {
    sites.push_back({a.x[0], a.x[1], a.x[2]});
    EXPECT_EQ(cell.is_special_position(gemmi::Fractional(a.x[0], a.x[1], a.x[2]), 0.5), 0)
        << a.name << " lies on a special position\n"
        << res;
    EXPECT_DOUBLE_EQ(a.occupancy, 1.0) << a.name;
  }
  ASSERT_FALSE(sites.empty()) << res;
  const Match m = best_match(cell, *sg, "P 6/m m m", heavy, sites);
  RecordProperty("heavy_atoms_within_0_3", m.within);
  RecordProperty("distances", distances_text(m));
  EXPECT_GE(m.within, 3) << "distances (P, P, Cl, Cl):" << distances_text(m) << "\n" << res;
}

INSTANTIATE_TEST_SUITE_P(Trigonal, PattersonGeneralSites, ::testing::ValuesIn(GENERAL),
                         [](const auto& info) { return std::string(info.param.label); });

// ---- heavy atoms on special positions

// trans-Dichlorobis(pyridine)copper(II) with Cu on the inversion centre at the origin of P-1 (Cu-Cl 2.29 A,
// Cu-N 2.02 A, the ring a hexagon of 1.39 A turned 40 degrees out of the Cl-Cu-N plane, C-H 0.95 A), the
// molecule's long axis along c.
computed_data::Model copper_on_centre() {
  const computed_data::UnitCell edges(9.0, 8.0, 14.0, 85.0, 80.0, 75.0);
  const auto p = edges.parameters();
  const gemmi::UnitCell cell(p[0], p[1], p[2], p[3], p[4], p[5]);
  const double turn = 40.0 * std::acos(-1.0) / 180.0;
  const gemmi::Vec3 along(0, 0, 1), across(std::cos(turn), std::sin(turn), 0);
  std::vector<std::pair<std::string, gemmi::Vec3>> half{{"Cu", {0, 0, 0}}, {"Cl", {2.29, 0, 0}}, {"N", {0, 0, 2.02}}};
  const gemmi::Vec3 centre = half[2].second + along * 1.39;
  for (int k = 1; k < 6; ++k) {
    const double a = k * std::acos(-1.0) / 3.0;
    const gemmi::Vec3 spoke = along * -std::cos(a) + across * std::sin(a);
    half.push_back({"C", centre + spoke * 1.39});
    half.push_back({"H", centre + spoke * 2.34});
  }
  computed_data::Model model{"dichlorobis(pyridine)copper", "P -1", edges, 0.71073, {}};
  int serial = 0;
  for (const auto& [element, r] : half) {
    const gemmi::Fractional f = cell.fractionalize(gemmi::Position(r));
    model.atoms.push_back({element + std::to_string(++serial), element, {f.x, f.y, f.z}, element == "H" ? 0.05 : 0.04});
  }
  return model;
}

struct SpecialCase {
  const char* label;
  const char* holohedry;
  computed_data::Model (*model)();
};

const SpecialCase SPECIAL[] = {
    {"P31c_P_on_axis", "P 6/m m m",
     [] {
       return computed_data::tris_chlorophenyl_phosphine_oxide("P 3 1 c", {14.0, 14.0, 10.0, 90, 90, 120}, 1);
     }},
    {"P_3bar_P_on_axis", "P 6/m m m",
     [] {
       return computed_data::tris_chlorophenyl_phosphine_oxide("P -3", {14.0, 14.0, 11.0, 90, 90, 120}, 1);
     }},
    {"P_1bar_Cu_on_centre", "P -1", copper_on_centre},
};

void PrintTo(const SpecialCase& c, std::ostream* os) { *os << c.label; }

class PattersonSpecialSites : public ComputedFolder, public ::testing::WithParamInterface<SpecialCase> {};

TEST_P(PattersonSpecialSites, HeavyAtomOnASpecialPositionIsKept) {
  const SpecialCase& c = GetParam();
  const computed_data::Model model = c.model();
  write_files(model);
  // The heaviest atom on a special position and the chlorine beside it; the images of the site that
  // fall on it give its occupancy.
  std::vector<Frac> heavy;
  double occupancy = 0;
  for (const computed_data::Atom& a : model.atoms) {
    const int mates = cell.is_special_position(gemmi::Fractional(a.xyz[0], a.xyz[1], a.xyz[2]), 0.1);
    if (a.element == "Cl" || ((a.element == "P" || a.element == "Cu") && mates > 0)) heavy.push_back(a.xyz);
    if (a.element == "P" || a.element == "Cu") occupancy = 1.0 / (mates + 1);
  }
  ASSERT_EQ(heavy.size(), 2u);
  ASSERT_LT(occupancy, 1.0);

  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const std::string res = read_file(folder / "test.res");
  const std::vector<match_test::Atom> atoms = result_atoms(folder / "test.res");
  std::vector<Frac> sites;
  for (const match_test::Atom& a : atoms) sites.push_back({a.x[0], a.x[1], a.x[2]});
  ASSERT_FALSE(sites.empty()) << res;
  const Match m = best_match(cell, *sg, c.holohedry, heavy, sites);
  RecordProperty("distances", distances_text(m));
  EXPECT_EQ(m.within, 2) << "distances (special, Cl):" << distances_text(m) << "\n" << res;
  EXPECT_NEAR(atoms[m.site[0]].occupancy, occupancy, 1e-4) << atoms[m.site[0]].name << "\n" << res;
}

INSTANTIATE_TEST_SUITE_P(Sites, PattersonSpecialSites, ::testing::ValuesIn(SPECIAL),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace orvex::core_test
