// R(merge) of the standards analysis against a merge done here with gemmi's space-group operators, on
// decayed sucrose data with equivalents that STDANAL scales first, and on small hand-worked cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include <gemmi/cif.hpp>
#include <gemmi/symmetry.hpp>

#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/stdanal.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "orvex_test/temp_folder.hpp"
#include "stdanal_fixture.hpp"

namespace orvex::stdanal {
namespace {

using Hkl = std::array<int, 3>;

// A model with the cell and the given operators (rotation rows with translations); the identity comes first.
StructureModel model_of(const xtalmath::UnitCell& cell, std::vector<xtalmath::RealSymOp> operators, bool centric,
                        std::vector<std::array<double, 3>> lattice = {}) {
  StructureModel m;
  m.cell = cell;
  m.operators[0] = xtalmath::RealSymOp{};
  m.operator_count = 1;
  for (const xtalmath::RealSymOp& op : operators) m.operators[static_cast<std::size_t>(m.operator_count++)] = op;
  m.lattice_point_count = 1;
  for (const auto& t : lattice) m.lattice_translations[static_cast<std::size_t>(m.lattice_point_count++)] = t;
  m.acentric = centric ? 0 : 1;
  return m;
}

const xtalmath::RealSymOp screw_b =
    xtalmath::RealSymOp::from_rows({{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0}}});  // -x, y+1/2, -z

std::string shelx_line(const Hkl& h, double i, double sigma) {
  char line[64];
  std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.2f   1\n", h[0], h[1], h[2], i, sigma);
  return line;
}

struct Independent {
  double r = 0;
  long reflections = 0, observations = 0, equivalents = 0;
  std::map<Hkl, std::vector<std::pair<double, double>>> sets;  // representative: (F, sigma F)
};

// The merge worked out with gemmi's operators of the space group: absences by gemmi, the representative
// the largest index (h, then k, then l) among the images, the R value as m sum w (F - <F>)^2 over
// (m - 1) sum w F^2, summed over the sets.
Independent independent_merge(const std::string& hkl, const gemmi::GroupOps& ops) {
  Independent out;
  std::istringstream in(hkl);
  for (std::string line; std::getline(in, line);) {
    const Hkl h{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4))};
    if (h == Hkl{0, 0, 0}) break;
    if (ops.is_systematically_absent(h)) continue;
    Hkl best = h;
    for (const gemmi::Op& op : ops.sym_ops) best = std::max(best, op.apply_to_hkl(h));
    const double i = std::stod(line.substr(12, 8)), s = std::stod(line.substr(20, 8));
    const double f = std::sqrt(std::abs(i));
    out.sets[best].emplace_back(f, 0.5 * s / std::max(f, 0.1));
    ++out.reflections;
  }
  double numerator = 0, denominator = 0;
  for (const auto& [index, obs] : out.sets) {
    if (obs.size() < 2) continue;
    double sw = 0, swf = 0;
    for (auto [f, s] : obs) sw += 1 / (s * s), swf += f / (s * s);
    const double mean = swf / sw;
    double spread = 0, total = 0;
    for (auto [f, s] : obs) spread += (f - mean) * (f - mean) / (s * s), total += f * f / (s * s);
    const auto m = static_cast<double>(obs.size());
    numerator += m * spread;
    denominator += (m - 1) * total;
    ++out.equivalents;
    out.observations += static_cast<long>(obs.size());
  }
  out.r = std::sqrt(numerator / denominator);
  return out;
}

// Every reflection of the generated collection measured three times as it decays: itself, its image
// under the 2-fold axis and its Friedel opposite, a little apart in time, with the first two a known
// 0.4 % up and down.
std::string decayed_equivalents(const cad4_data::Cad4File& file, std::map<Hkl, double>& expected) {
  std::string unc;
  int sequence = 0;
  for (const cad4_data::Measurement& m : file.measurements) {
    if (m.role != cad4_data::Role::normal) continue;
    const Hkl copies[3] = {{m.h, m.k, m.l}, {-m.h, m.k, -m.l}, {-m.h, -m.k, -m.l}};
    const double error[3] = {1.004, 0.996, 1.001};
    for (int c = 0; c < 3; ++c) {
      char line[96];
      std::snprintf(line, sizeof line, "%4d%4d%4d%10.2f%10.2f%1d%10ld%5d\n", copies[c][0], copies[c][1], copies[c][2],
                    m.intensity * m.decay * error[c], m.sigma * m.decay, 1, m.time + 20 * c, ++sequence);
      unc += line;
    }
    expected[{m.h, m.k, m.l}] = m.intensity;
  }
  return unc + "   0   0   0      0.00      0.00 0         0    0\n";
}

using reduction_test::reduced_standards;

// Sucrose (P 21) losing 0.6 % at each standards group; scaled by the fitted straight line, merged in the
// point group 2 of the acentric model and in the Laue group 2/m with the model made centrosymmetric.
TEST(StdanalMerge, ScaledSucroseMergesLikeGemmisOperatorsAndGivesBackTheSourceIntensities) {
  const cad4_data::Source& source = reduction_test::sucrose_source();
  cad4_data::Options options;
  options.decay_per_group = 0.006;
  const cad4_data::Cad4File file = cad4_data::make_cad4_file(source, options);
  std::map<Hkl, double> expected;
  const std::string unc = decayed_equivalents(file, expected);
  const Decay decay(read_standards(reduced_standards(file)), Function::line);
  const Scaling scaled = scale_reflections(unc, decay);
  ASSERT_TRUE(scaled.error.empty()) << scaled.error;
  ASSERT_LT(scaled.cf_min, 0.97);  // the decay is large enough to matter

  // The published space group, from the structure's Hall symbol.
  gemmi::cif::Document published = gemmi::cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  const std::string* hall = published.sole_block().find_value("_space_group_name_Hall");
  ASSERT_NE(hall, nullptr);
  const gemmi::SpaceGroup* group =
      gemmi::find_spacegroup_by_ops(gemmi::symops_from_hall(gemmi::cif::as_string(*hall).c_str()));
  ASSERT_NE(group, nullptr) << *hall;
  ASSERT_EQ(group->short_name(), "P21");
  const struct {
    bool centric;
    const char* group;
    long observations_per_set;
  } cases[] = {{false, "P 1 21 1", 2}, {true, "P 1 21/m 1", 3}};
  orvex_test::TempFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.group);
    const StructureModel model = model_of(xtalmath::UnitCell(source.cell), {screw_b}, c.centric);
    const MergeResult result = merge(scaled.hkl, MergeLayout::shelx, model, folder.path() / "st2.tmp", true);
    const Independent want = independent_merge(scaled.hkl, gemmi::find_spacegroup_by_name(c.group)->operations());
    EXPECT_EQ(result.reflections, want.reflections);
    EXPECT_EQ(result.equivalents, want.equivalents);
    EXPECT_EQ(result.observations, want.observations);
    EXPECT_GE(result.observations, c.observations_per_set * result.equivalents - 40);  // h0l and 0k0 form smaller sets
    EXPECT_GT(result.equivalents, 250);
    EXPECT_NEAR(result.r, want.r, 1e-6 * want.r);
    EXPECT_GT(result.r, 0.001);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "st2.tmp"));

    // Every merged set of the centrosymmetric merge holds one source reflection.
    if (!c.centric) continue;
    std::size_t present = 0;
    for (const auto& [index, intensity] : expected)
      present += group->operations().is_systematically_absent(index) ? 0 : 1;
    ASSERT_EQ(result.sets.size(), present);
    for (const MergedSet& s : result.sets) {
      Hkl source_index = s.hkl;
      for (const gemmi::Op& op : group->operations().sym_ops)
        for (int sign : {1, -1}) {
          Hkl image = op.apply_to_hkl(s.hkl);
          for (int& v : image) v *= sign;
          if (expected.count(image)) source_index = image;
        }
      ASSERT_EQ(expected.count(source_index), 1u) << s.hkl[0] << ' ' << s.hkl[1] << ' ' << s.hkl[2];
      const double want_i = expected[source_index];
      EXPECT_NEAR(s.f * s.f / want_i, 1.0, 0.01 + 0.02 / want_i) << s.hkl[0] << ' ' << s.hkl[1] << ' ' << s.hkl[2];
    }
    // A merge that has to go through the scratch file in small loads comes to the same figures.
    const MergeResult spilled = merge(scaled.hkl, MergeLayout::shelx, model, folder.path() / "st2.tmp", false, 100);
    EXPECT_EQ(spilled.equivalents, result.equivalents);
    EXPECT_EQ(spilled.reflections, result.reflections);
    EXPECT_DOUBLE_EQ(spilled.r, result.r);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "st2.tmp"));
  }
}

struct MergeCase {
  const char* name;
  bool centric;
  std::vector<xtalmath::RealSymOp> operators;
  std::vector<std::array<double, 3>> lattice;
  std::string text;
  MergeLayout layout;
  long reflections, observations, equivalents;
  double r;
};

TEST(StdanalMerge, AbsencesFriedelOppositesAndWeakReflectionsFollowTheModel) {
  // Two observations, F = 0 with sigma(F) 5 x 1 (F below 0.1) and F = 1 with sigma(F) 0.1: weights 0.04 and
  // 100; R^2 = 2 sum w (F - <F>)^2 / sum w F^2.
  const double w1 = 0.04, w2 = 100, mean = w2 / (w1 + w2);
  const double weak_r = std::sqrt(2 * (w1 * mean * mean + w2 * (1 - mean) * (1 - mean)) / w2);
  // F = 10 and 11, each sigma(F) = 0.5 / F: weights 400 and 484.
  const double wa = 400, wb = 484, m = (wa * 10 + wb * 11) / (wa + wb);
  const double unc_r = std::sqrt(2 * (wa * (10 - m) * (10 - m) + wb * (11 - m) * (11 - m)) / (wa * 100 + wb * 121));
  const MergeCase cases[] = {
      {"C centring leaves out 1 0 0",
       true,
       {},
       {{0.5, 0.5, 0}},
       shelx_line({1, 0, 0}, 100, 1) + shelx_line({1, 1, 0}, 100, 1) + shelx_line({2, 0, 0}, 100, 1),
       MergeLayout::shelx,
       2,
       0,
       0,
       0},
      {"21 along b leaves out 0 1 0, keeps 0 2 0",
       true,
       {screw_b},
       {},
       shelx_line({0, 1, 0}, 100, 1) + shelx_line({0, 2, 0}, 100, 1) + shelx_line({0, -2, 0}, 100, 1),
       MergeLayout::shelx,
       2,
       2,
       1,
       0},
      {"acentric keeps Friedel opposites apart",
       false,
       {},
       {},
       shelx_line({1, 2, 3}, 100, 1) + shelx_line({-1, -2, -3}, 81, 1),
       MergeLayout::shelx,
       2,
       0,
       0,
       0},
      {"centrosymmetric merges them",
       true,
       {},
       {},
       shelx_line({1, 2, 3}, 100, 1) + shelx_line({-1, -2, -3}, 100, 1),
       MergeLayout::shelx,
       2,
       2,
       1,
       0},
      {"negative intensity merges by its magnitude",
       true,
       {},
       {},
       shelx_line({1, 2, 3}, -4, 2) + shelx_line({1, 2, 3}, 4, 2),
       MergeLayout::shelx,
       2,
       2,
       1,
       0},
      {"weak reflection's sigma(F)",
       true,
       {},
       {},
       shelx_line({1, 2, 3}, 0.001, 1) + shelx_line({1, 2, 3}, 1, 0.2),
       MergeLayout::shelx,
       2,
       2,
       1,
       weak_r},
      {"single measurements only",
       true,
       {},
       {},
       shelx_line({1, 2, 3}, 10, 1) + shelx_line({3, 2, 1}, 10, 1),
       MergeLayout::shelx,
       2,
       0,
       0,
       0},
      {"uncorrected layout, reading ends at 0 0 0; blank and bad lines passed over",
       true,
       {},
       {},
       "   1   2   3    100.00      1.00 1         0    1\n\n   1 x 2   3    100.00      1.00\n"
       "   1   2   3    121.00      1.00 1         0    1\n   0   0   0      0.00      0.00\n"
       "   1   2   3    400.00      1.00 1         0    1\n",
       MergeLayout::uncorrected,
       2,
       2,
       1,
       unc_r},
      {"implied decimals in the SHELX layout",
       true,
       {},
       {},
       "   1   2   3   10000     100\n   1   2   3  100.00    1.00\n",
       MergeLayout::shelx,
       2,
       2,
       1,
       0},
  };
  orvex_test::TempFolder folder;
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const StructureModel model = model_of({10, 11, 12, 90, 100, 90}, c.operators, c.centric, c.lattice);
    const MergeResult r = merge(c.text, c.layout, model, folder.path() / "st2.tmp");
    EXPECT_EQ(r.reflections, c.reflections);
    EXPECT_EQ(r.observations, c.observations);
    EXPECT_EQ(r.equivalents, c.equivalents);
    EXPECT_NEAR(r.r, c.r, 1e-7);
  }
  // Without a model's cell nothing is merged.
  const MergeResult empty = merge(shelx_line({1, 2, 3}, 1, 1) + shelx_line({1, 2, 3}, 2, 1), MergeLayout::shelx,
                                  StructureModel{}, folder.path() / "st2.tmp");
  EXPECT_EQ(empty.reflections + empty.observations + empty.equivalents, 0);
}

}  // namespace
}  // namespace orvex::stdanal
