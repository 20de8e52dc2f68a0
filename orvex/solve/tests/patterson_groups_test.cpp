// Patterson interpretation in the non-centrosymmetric classes and with a centre of symmetry at the
// origin: two bromine atoms in a light-atom model, in a table of space groups whose operators gemmi
// supplies; F^2 calculated in the test (IT92 scattering factors, B = 3 A^2). The run must place both
// Br within 0.1 A of their true sites after an origin shift (and hand) that the group permits.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cctype>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "computed_data.hpp"
#include "core_fixture.hpp"
#include "synthetic_model.hpp"
#include "orvex/solve/solver.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::core_test {
namespace {

struct GroupCase {
  const char* label;
  const char* hm;  // gemmi's name of the setting
  double cell[6];
};

// Two Br and six C in the asymmetric unit, clear of the symmetry elements of the groups below.
const ModelAtom MODEL[] = {
    {gemmi::El::Br, {0.137, 0.218, 0.092}}, {gemmi::El::Br, {0.356, 0.071, 0.281}},
    {gemmi::El::C, {0.052, 0.341, 0.197}},  {gemmi::El::C, {0.171, 0.402, 0.331}},
    {gemmi::El::C, {0.297, 0.318, 0.402}},  {gemmi::El::C, {0.402, 0.233, 0.361}},
    {gemmi::El::C, {0.246, 0.452, 0.128}},  {gemmi::El::C, {0.083, 0.127, 0.415}},
};

std::vector<gemmi::Op> all_ops(const gemmi::SpaceGroup& sg) { return sg.operations().all_ops_sorted(); }

std::array<double, 3> apply(const gemmi::Op& op, const double* x) { return match_test::apply(op, x); }

// The inversion -x, -y, -z is one of the group's operators.
bool centre_at_origin(const gemmi::SpaceGroup& sg) {
  const gemmi::Op::Rot inversion = gemmi::Op::identity().negated_rot();
  for (const gemmi::Op& op : sg.operations().sym_ops)
    if (op.rot == inversion && op.tran == gemmi::Op::Tran{0, 0, 0}) return true;
  return false;
}

// A group with its centre at the origin as its instructions give it: the centric lattice type and
// the operators of positive determinant.
std::string centric_operator_cards(const gemmi::SpaceGroup& sg) {
  const std::string types = "PIRFABC";
  std::string out = "LATT " + std::to_string(types.find(sg.centring_type()) + 1) + "\n";
  for (const gemmi::Op& op : sg.operations().sym_ops)
    if (op != gemmi::Op::identity() && op.det_rot() > 0) out += computed_data::symm_card(op);
  return out;
}

std::string crystal_cards(const GroupCase& g, const gemmi::SpaceGroup& sg) {
  char line[160];
  std::snprintf(line, sizeof line, "TITL synth in %s\nCELL 0.71073 %.3f %.3f %.3f %.2f %.2f %.2f\n", g.label, g.cell[0],
                g.cell[1], g.cell[2], g.cell[3], g.cell[4], g.cell[5]);
  const int z = static_cast<int>(all_ops(sg).size());
  std::string out = line;
  out += "ZERR " + std::to_string(z) + " 0.001 0.001 0.001 0.01 0.01 0.01\n";
  out += centre_at_origin(sg) ? centric_operator_cards(sg) : full_operator_cards(sg);
  return out + "SFAC C BR\nUNIT " + std::to_string(6 * z) + " " + std::to_string(2 * z) + "\n";
}

// HKLF 4 data to 0.85 A, one index of each Friedel pair, the absences left out.
std::string hkl_text(const GroupCase& g, const gemmi::SpaceGroup& sg) { return model_hkl_text(g.cell, sg, MODEL); }

double frac_wrap(double v) { return v - std::round(v); }

// x -> hand x + s maps the group onto itself: every operator (R, t) has a partner (R, t') with
// t' = hand (t + (R - 1) s) modulo the lattice.
bool permitted(const std::vector<gemmi::Op>& ops, int hand, const double* s) {
  for (const gemmi::Op& op : ops) {
    double want[3];
    for (int i = 0; i < 3; ++i) {
      double rs = 0;
      for (int j = 0; j < 3; ++j) rs += op.rot[i][j] / double(gemmi::Op::DEN) * s[j];
      want[i] = hand * (op.tran[i] / double(gemmi::Op::DEN) + rs - s[i]);
    }
    bool partner = false;
    for (const gemmi::Op& other : ops) {
      if (other.rot != op.rot) continue;
      bool same = true;
      for (int i = 0; i < 3; ++i)
        same = same && std::fabs(frac_wrap(other.tran[i] / double(gemmi::Op::DEN) - want[i])) < 0.02;
      partner = partner || same;
    }
    if (!partner) return false;
  }
  return true;
}

// The largest distance (A) of a true heavy atom from the nearest found site, at the best permitted
// origin shift and hand; 99 when none fits. Along a polar axis the shift is the mean of the misfits.
// With `matched`, the index of the site nearest to each heavy atom at that shift.
double heavy_atom_misfit(const double* cell, const std::vector<gemmi::Op>& ops,
                         const std::vector<std::array<double, 3>>& heavy_sites,
                         const std::vector<std::array<double, 3>>& sites, bool snap = false,
                         std::vector<std::size_t>* matched = nullptr) {
  std::vector<const ModelAtom*> heavy;
  std::vector<ModelAtom> atoms;
  for (const auto& x : heavy_sites) atoms.push_back({gemmi::El::X, {x[0], x[1], x[2]}});
  for (const ModelAtom& at : atoms) heavy.push_back(&at);
  const auto polar = polar_axes(ops);
  // The worst distance at shift s, and the mean misfit vector of the heavy atoms.
  std::vector<std::size_t> nearest_site(heavy.size()), best_sites;
  const auto misfit = [&](int hand, const double* s, double* mean) {
    double worst = 0;
    std::fill(mean, mean + 3, 0.0);
    for (std::size_t h = 0; h < heavy.size(); ++h) {
      const ModelAtom* at = heavy[h];
      double nearest = 99, best_d[3] = {0, 0, 0};
      for (std::size_t n = 0; n < sites.size(); ++n) {
        const auto& f = sites[n];
        const double x0[3] = {hand * f[0] + s[0], hand * f[1] + s[1], hand * f[2] + s[2]};
        for (const gemmi::Op& o2 : ops) {
          const auto x = apply(o2, x0);
          double d[3];
          for (int i = 0; i < 3; ++i) d[i] = frac_wrap(at->x[i] - x[i]);
          const double dist = std::sqrt(match_test::dist2(cell, d));
          if (dist < nearest) {
            nearest = dist;
            nearest_site[h] = n;
            std::copy(d, d + 3, best_d);
          }
        }
      }
      worst = std::max(worst, nearest);
      for (int i = 0; i < 3; ++i) mean[i] += best_d[i] / static_cast<double>(heavy.size());
    }
    return worst;
  };
  double best = 99;
  for (int hand : {1, -1})
    for (const auto& site : sites)
      for (const gemmi::Op& op : ops) {
        // The shift that puts this site onto an image of the first heavy atom.
        const auto y = apply(op, heavy[0]->x);
        double s[3];
        for (int i = 0; i < 3; ++i) s[i] = y[i] - hand * site[static_cast<std::size_t>(i)];
        if (!permitted(ops, hand, s)) continue;
        // With `snap`, the permitted shift itself (a multiple of 1/24 off the polar axes, in a group
        // whose origin is free along nothing but them), not the one that fits this site exactly within
        // the test's tolerance of 0.02: that would hide a misfit of up to 0.02 of the axis.
        if (snap)
          for (int i = 0; i < 3; ++i)
            if (!polar[static_cast<std::size_t>(i)]) s[i] = std::round(24.0 * s[i]) / 24.0;
        double mean[3];
        const double first = misfit(hand, s, mean);
        if (first < best) {
          best = first;
          best_sites = nearest_site;
        }
        for (int i = 0; i < 3; ++i)
          if (polar[static_cast<std::size_t>(i)]) s[i] += mean[i];
        const double second = misfit(hand, s, mean);
        if (second < best) {
          best = second;
          best_sites = nearest_site;
        }
      }
  if (matched) *matched = best_sites;
  return best;
}

const GroupCase GROUPS[] = {
    {"P212121", "P 21 21 21", {7.5, 9.0, 11.0, 90, 90, 90}},
    {"Pna21", "P n a 21", {10.0, 11.0, 7.5, 90, 90, 90}},
    {"Pc", "P 1 c 1", {8.0, 9.0, 10.0, 90, 105, 90}},
    {"Cc", "C 1 c 1", {12.0, 9.0, 10.0, 90, 110, 90}},
    {"P41", "P 41", {8.0, 8.0, 12.0, 90, 90, 90}},
    {"P43212", "P 43 21 2", {8.0, 8.0, 14.0, 90, 90, 90}},
    {"P31c", "P 3 1 c", {9.0, 9.0, 12.0, 90, 90, 120}},
    {"R3", "R 3:H", {12.0, 12.0, 9.0, 90, 90, 120}},
    {"P63", "P 63", {9.0, 9.0, 10.0, 90, 90, 120}},
    {"Fdd2", "F d d 2", {14.0, 16.0, 8.0, 90, 90, 90}},
    // Rhombohedral axes: the three-fold along the diagonal, and with the two-folds that reverse it.
    {"R3_rhombohedral", "R 3:R", {8.0, 8.0, 8.0, 75, 75, 75}},
    {"R32_rhombohedral", "R 3 2:R", {8.0, 8.0, 8.0, 75, 75, 75}},
    {"P_1bar", "P -1", {7.5, 9.0, 11.0, 80, 75, 70}},
    {"P21c", "P 1 21/c 1", {8.0, 9.0, 10.0, 90, 105, 90}},
    {"C2c", "C 1 2/c 1", {12.0, 9.0, 10.0, 90, 110, 90}},
};

class PattersonGroups : public SolverFolder, public ::testing::WithParamInterface<GroupCase> {};

TEST_P(PattersonGroups, PlacesBothBromineAtoms) {
  const GroupCase& g = GetParam();
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(g.hm);
  ASSERT_NE(sg, nullptr) << g.hm;
  const auto ops = all_ops(*sg);
  write_ins(crystal_cards(g, *sg) + "PATT\nHKLF 4\nEND\n");
  write_text(folder / "test.hkl", hkl_text(g, *sg));
  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const auto sites = match_test::read_result_sites(folder / "test.res");
  ASSERT_FALSE(sites.empty());
  std::vector<std::array<double, 3>> bromine;
  for (const ModelAtom& at : MODEL)
    if (at.el == gemmi::El::Br) bromine.push_back({at.x[0], at.x[1], at.x[2]});
  const double misfit = heavy_atom_misfit(g.cell, ops, bromine, sites);
  RecordProperty("heavy_atom_misfit", std::to_string(misfit));
  EXPECT_LE(misfit, 0.1) << read_file(folder / "test.res");
}

INSTANTIATE_TEST_SUITE_P(Groups, PattersonGroups, ::testing::ValuesIn(GROUPS),
                         [](const auto& info) { return std::string(info.param.label); });

// A chloronitrobenzene in P31c (Z = 6, made by the computed-data generator): its one Cl, a light heavy
// atom among ten, is placed on its site by the superposition refined on its E-map peak.
using ComputedPatterson = SolverFolder;

TEST_F(ComputedPatterson, P31cChlorineIsPlacedOnItsSite) {
  const computed_data::Model model = computed_data::chloronitrobenzene_p31c();
  const computed_data::Files files = computed_data::make_files(model, 0.8, "PATT");
  write_ins(files.ins);
  write_text(folder / "test.hkl", files.hkl);
  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const auto sites = match_test::read_result_sites(folder / "test.res");
  ASSERT_FALSE(sites.empty());
  std::vector<std::array<double, 3>> chlorine;
  for (const computed_data::Atom& a : model.atoms)
    if (a.element == "Cl") chlorine.push_back(a.xyz);
  ASSERT_EQ(chlorine.size(), 1u);
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(model.group);
  const double misfit = heavy_atom_misfit(model.cell.parameters().data(), all_ops(*sg), chlorine, sites, true);
  RecordProperty("chlorine_misfit", std::to_string(misfit));
  // Error-free data: the E-map refinement puts it within a few hundredths (0.13 A off without it).
  EXPECT_LE(misfit, 0.05) << read_file(folder / "test.res");
}

// Two (4-chlorophenyl)dimethylphosphine oxides in the asymmetric unit of P31c (computed data, exact to
// 0.8 A): two P and two Cl, heavy atoms of near atomic number. Either route places all four within 0.05 A
// of their sites once refined on their E-map, and names each by its E-map height (the two Cl higher than
// the two P, by more than the heights of either pair differ): the superposition's own estimates of the
// atomic numbers (18.2, 13.2, 12.7 and 8.6 here) would name three of the four wrongly.
class PhosphorusChlorine : public SolverFolder, public ::testing::WithParamInterface<const char*> {};

TEST_P(PhosphorusChlorine, HeavyAtomsAreFoundOnTheirSites) {
  const computed_data::Model model = computed_data::chlorophenyl_phosphine_oxide_p31c();
  const computed_data::Files files = computed_data::make_files(model, 0.8, GetParam());
  write_ins(files.ins);
  write_text(folder / "test.hkl", files.hkl);
  run_shelxs(*st, {});
  ASSERT_TRUE(boxes.empty()) << boxes.front();
  const match_test::Structure found = match_test::read_res(folder / "test.res");
  std::vector<std::array<double, 3>> sites;
  std::vector<int> z;
  for (const match_test::Atom& a : found.atoms)
    if (std::toupper(static_cast<unsigned char>(a.name[0])) != 'Q') {
      sites.push_back({a.x[0], a.x[1], a.x[2]});
      z.push_back(static_cast<int>(std::lround(a.weight)));
    }
  std::vector<std::array<double, 3>> heavy;
  std::vector<int> heavy_z;
  for (const computed_data::Atom& a : model.atoms)
    if (a.element == "P" || a.element == "Cl") {
      heavy.push_back(a.xyz);
      heavy_z.push_back(a.element == "P" ? 15 : 17);
    }
  ASSERT_EQ(heavy.size(), 4u);
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(model.group);
  std::vector<std::size_t> matched;
  const double misfit = heavy_atom_misfit(model.cell.parameters().data(), all_ops(*sg), heavy, sites, true, &matched);
  RecordProperty("heavy_atom_misfit", std::to_string(misfit));
  EXPECT_LE(misfit, 0.05) << read_file(folder / "test.res");
  ASSERT_EQ(matched.size(), heavy.size());
  for (std::size_t h = 0; h < heavy.size(); ++h) EXPECT_EQ(z[matched[h]], heavy_z[h]) << h;
}

// The direct-methods route takes its heavy atoms from the peaks of its last E-map, moved onto the maxima
// of the map's series (the grid leaves the worst P 0.09 A off).
INSTANTIATE_TEST_SUITE_P(Methods, PhosphorusChlorine, ::testing::Values("PATT", "TREF"),
                         [](const auto& info) { return std::string(info.param); });

}  // namespace
}  // namespace orvex::core_test
