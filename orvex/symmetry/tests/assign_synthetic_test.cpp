// The assignment on data made from a model: random atoms expanded by the operators of a space group,
// intensities |F|^2 with counting noise, systematically absent reflections included (they come out as
// noise around zero). Each data set must lead to the candidate row of its own group, and the figure of merit
// to the group itself where the absences alone cannot tell the groups of a row apart only by frequency.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/sg_frequencies.hpp"
#include "orvex/symmetry/assign.hpp"
#include "orvex_test/test_data.hpp"
#include "symkit/group.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {
namespace {

struct Model {
  std::string hall;
  xtalmath::UnitCell cell;
  double dmin = 1.0;  // resolution in Å
  int atoms = 5;
  unsigned seed = 7;
};

// Worked out here from the six parameters, independently of the cell's own metric.
xtalmath::Mat3 reciprocal_metric(const xtalmath::UnitCell& cell) {
  using xtalmath::el;
  const double d = M_PI / 180.0;
  const double a = cell.a(), b = cell.b(), c = cell.c();
  const double ca = std::cos(cell.alpha() * d), cb = std::cos(cell.beta() * d), cg = std::cos(cell.gamma() * d);
  const xtalmath::Mat3 g = {a * a,      a * b * cg, a * c * cb, a * b * cg, b * b,
                            b * c * ca, a * c * cb, b * c * ca, c * c};
  const double det = el(g, 1, 1) * (el(g, 2, 2) * el(g, 3, 3) - el(g, 2, 3) * el(g, 3, 2)) -
                     el(g, 1, 2) * (el(g, 2, 1) * el(g, 3, 3) - el(g, 2, 3) * el(g, 3, 1)) +
                     el(g, 1, 3) * (el(g, 2, 1) * el(g, 3, 2) - el(g, 2, 2) * el(g, 3, 1));
  xtalmath::Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int i1 = (j + 1) % 3 + 1, i2 = (j + 2) % 3 + 1, j1 = (i + 1) % 3 + 1, j2 = (i + 2) % 3 + 1;
      el(r, i + 1, j + 1) = (el(g, i1, j1) * el(g, i2, j2) - el(g, i1, j2) * el(g, i2, j1)) / det;
    }
  return r;
}

// Every reflection within the resolution sphere (both halves, so that equivalents are there to merge).
ReflectionColumns synthetic_data(const Model& m) {
  symkit::Group group;
  EXPECT_EQ(group.set_hall(m.hall), 0) << m.hall;
  std::mt19937 rng(m.seed);
  std::uniform_real_distribution<double> uniform(0.0, 1.0);
  std::normal_distribution<double> gauss(0.0, 1.0);

  std::vector<std::array<double, 3>> sites;
  std::vector<double> weights;
  for (int a = 0; a < m.atoms; ++a) {
    const std::array<double, 3> x{uniform(rng), uniform(rng), uniform(rng)};
    const double w = 1.0 + 3.0 * uniform(rng);
    for (const auto& op : group.operators())
      for (const auto& c : group.centring()) {
        std::array<double, 3> y{};
        for (int r = 0; r < 3; ++r)
          y[r] = op.rot[r][0] * x[0] + op.rot[r][1] * x[1] + op.rot[r][2] * x[2] +
                 static_cast<double>(op.tran[r] + c[r]) / symkit::DEN;
        sites.push_back(y);
        weights.push_back(w);
      }
  }

  const auto gs = reciprocal_metric(m.cell);
  const double limit = 1.0 / (m.dmin * m.dmin);
  const int hmax[3] = {static_cast<int>(m.cell.a() / m.dmin), static_cast<int>(m.cell.b() / m.dmin),
                       static_cast<int>(m.cell.c() / m.dmin)};
  // exp(2 pi i n x) of every site for every index n in range, one table per axis: the structure factor is
  // then two complex products per site.
  std::array<std::vector<std::complex<double>>, 3> powers;
  for (int axis = 0; axis < 3; ++axis) {
    const int span = 2 * hmax[axis] + 1;
    powers[axis].resize(sites.size() * static_cast<std::size_t>(span));
    for (std::size_t s = 0; s < sites.size(); ++s)
      for (int n = -hmax[axis]; n <= hmax[axis]; ++n)
        powers[axis][s * span + static_cast<std::size_t>(n + hmax[axis])] =
            std::polar(1.0, 2.0 * M_PI * n * sites[s][static_cast<std::size_t>(axis)]);
  }
  struct Raw {
    int h, k, l;
    double i;
  };
  std::vector<Raw> raw;
  double total = 0;
  for (int h = -hmax[0]; h <= hmax[0]; ++h)
    for (int k = -hmax[1]; k <= hmax[1]; ++k)
      for (int l = -hmax[2]; l <= hmax[2]; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double v[3] = {double(h), double(k), double(l)};
        double q = 0;
        for (int i = 0; i < 3; ++i)
          for (int j = 0; j < 3; ++j) q += v[i] * xtalmath::el(gs, i + 1, j + 1) * v[j];
        if (q > limit) continue;
        std::complex<double> f = 0;
        const int idx[3] = {h, k, l};
        for (std::size_t s = 0; s < sites.size(); ++s) {
          std::complex<double> t = weights[s];
          for (int axis = 0; axis < 3; ++axis)
            t *= powers[axis][s * static_cast<std::size_t>(2 * hmax[axis] + 1) +
                              static_cast<std::size_t>(idx[axis] + hmax[axis])];
          f += t;
        }
        raw.push_back({h, k, l, std::norm(f)});
        total += std::norm(f);
      }
  const double scale = 1000.0 * static_cast<double>(raw.size()) / total;
  ReflectionColumns data;
  data.reserve(raw.size());
  for (const Raw& r : raw) {
    const double i = r.i * scale;
    const double sigma = 0.02 * i + 0.5;
    data.add(r.h, r.k, r.l, static_cast<float>(i + sigma * gauss(rng)), static_cast<float>(sigma));
  }
  return data;
}

class Synthetic : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat"), SPACEGROUP_TABLE), SginfoStatus::ok);
    ASSERT_TRUE(use_sgfreq_file(orvex_test::data_file("sgfreq.dat")));
  }
  static void TearDownTestSuite() { reset_sgfreq(); }
  void SetUp() override { CRYSTAL_INFO = CrystalInfo{}; }

  AssignmentOutcome run(const Model& m, std::string_view system, std::vector<std::string>* lines = nullptr) {
    const ReflectionColumns data = synthetic_data(m);
    AssignmentSettings settings;
    settings.crystal_system = std::string(system);
    // The cell as the panel gives it, in single precision.
    const auto p = [&](std::size_t k) { return static_cast<float>(m.cell.parameters()[k]); };
    settings.cell = xtalmath::UnitCell(p(0), p(1), p(2), p(3), p(4), p(5));
    settings.options.mean_isigma_cutoff = mean_isigma_cutoff_for(data.mean_isigma());
    AssignListing out;
    if (lines) out.to_file = [lines](std::string_view l) { lines->emplace_back(l); };
    return assign_space_group(data.span(), settings, merger_, out);
  }

  LaueMerger merger_;
};

std::string text_of(const std::vector<std::string>& lines) {
  std::string t;
  for (const auto& l : lines) t += l + "\n";
  return t;
}

TEST_F(Synthetic, NamedGroupsAreSelected) {
  struct Case {
    const char* hall;
    xtalmath::UnitCell cell;
    const char* system;
    const char* expected;
  };
  // Hall symbols of the table (sginfo.dat) for the standard settings.
  const Case cases[] = {
      {"-C 2yc", {12.1, 8.3, 10.2, 90, 104.5, 90}, "Monoclinic", "C 2/c"},
      {"-P 2ac 2ab", {8.1, 9.2, 10.3, 90, 90, 90}, "Orthorhombic", "P b c a"},
      {"P 2ac 2ab", {7.1, 8.4, 9.6, 90, 90, 90}, "Orthorhombic", "P 21 21 21"},
      {"-R 3 2\"c", {9.0, 9.0, 16.0, 90, 90, 120}, "Trigonal", "R -3 c"},
      {"-I 4ad", {9.5, 9.5, 12.5, 90, 90, 90}, "Tetragonal", "I 41/a"},
      {"-F 4 2 3", {8.0, 8.0, 8.0, 90, 90, 90}, "Cubic", "F m -3 m"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    const AssignmentOutcome r = run({c.hall, c.cell, 1.0, 5, 11}, c.system, &lines);
    EXPECT_EQ(r.choice.symbol, c.expected) << c.hall << "\n" << text_of(lines);
    EXPECT_FALSE(r.choice.merged_data) << c.hall;
  }
}

// Every orthorhombic setting of the table (all extinction symbols, each in every setting the table holds):
// its data give a candidate line that names its group, and the group chosen is one of that line, which is
// the group itself when the line names only one.
TEST_F(Synthetic, EveryOrthorhombicSettingFindsItsExtinctionSymbol) {
  std::set<std::string> rows;
  int sets = 0;
  for (const SpaceGroupEntry& e : SPACEGROUP_TABLE.entries) {
    if (e.number < 16 || e.number > 74) continue;
    ++sets;
    std::vector<std::string> lines;
    const Model m{e.hall, {7.3, 8.1, 9.4, 90, 90, 90}, 1.0, 5, static_cast<unsigned>(e.number * 31 + sets)};
    const AssignmentOutcome r = run(m, "Orthorhombic", &lines);
    const auto& cands = r.choice.candidates;
    bool named = false;
    for (const Candidate& c : cands) named = named || c.number == e.number;
    EXPECT_TRUE(named) << e.symbol << " (" << e.hall << ")\n" << text_of(lines);
    ASSERT_GE(r.choice.chosen, 0) << e.symbol << "\n" << text_of(lines);
    if (cands.size() == 1) {
      EXPECT_EQ(cands[0].number, e.number) << e.symbol;
    }
    rows.insert(r.choice.line);
  }
  EXPECT_EQ(sets, 247);
  EXPECT_EQ(rows.size(), 111u);
}

// The monoclinic settings with the unique axis b (cell choices 1 to 3 and their reversed axes).
TEST_F(Synthetic, EveryMonoclinicSettingWithUniqueAxisBFindsItsRow) {
  std::set<std::string> rows;
  for (const SpaceGroupEntry& e : SPACEGROUP_TABLE.entries) {
    if (e.number < 3 || e.number > 15) continue;
    const std::string code = e.setting_code1_tail();
    if (code.empty() || (code[0] != 'b' && code.rfind("-b", 0) != 0)) continue;
    std::vector<std::string> lines;
    const Model m{e.hall, {8.3, 9.1, 10.2, 90, 103.0, 90}, 1.0, 5, static_cast<unsigned>(e.number * 17 + rows.size())};
    const AssignmentOutcome r = run(m, "Monoclinic", &lines);
    bool named = false;
    for (const Candidate& c : r.choice.candidates) named = named || c.number == e.number;
    EXPECT_TRUE(named) << e.symbol << " (" << e.hall << ")\n" << text_of(lines);
    rows.insert(r.choice.line);
  }
  EXPECT_EQ(rows.size(), 14u);
}

// Every group of the higher systems in every setting of the table that the candidate tables cover (the
// tetragonal C and F cells are not among them): its data name it among the candidates, and together the
// settings reach every row that a tabulated setting can give (the trigonal table's two rows for the reverse
// rhombohedral setting are not in the table).
TEST_F(Synthetic, EveryHigherSymmetryGroupFindsItsRow) {
  struct Range {
    int lo, hi;
    const char* system;
    xtalmath::UnitCell cell;
    std::size_t rows;
  };
  const Range ranges[] = {{75, 142, "Tetragonal", {8.6, 8.6, 11.2, 90, 90, 90}, 31},
                          {143, 167, "Trigonal", {8.6, 8.6, 11.2, 90, 90, 120}, 6},
                          {168, 194, "Hexagonal", {8.6, 8.6, 11.2, 90, 90, 120}, 7},
                          {195, 230, "Cubic", {7.4, 7.4, 7.4, 90, 90, 90}, 17}};
  for (const Range& rg : ranges) {
    std::set<std::string> rows;
    for (const SpaceGroupEntry& e : SPACEGROUP_TABLE.entries) {
      if (e.number < rg.lo || e.number > rg.hi || e.setting_code1_tail() == "R") continue;
      if (rg.lo == 75 && (e.symbol[0] == 'C' || e.symbol[0] == 'F')) continue;
      std::vector<std::string> lines;
      const Model m{e.hall, rg.cell, 1.0, 5, static_cast<unsigned>(e.number * 13 + 5)};
      const AssignmentOutcome r = run(m, rg.system, &lines);
      bool named = false;
      for (const Candidate& c : r.choice.candidates) named = named || c.number == e.number;
      EXPECT_TRUE(named) << e.symbol << " (" << e.hall << ")\n" << text_of(lines);
      rows.insert(r.choice.line);
    }
    EXPECT_EQ(rows.size(), rg.rows) << rg.system;
  }
}

// The rhombohedral groups on rhombohedral axes: R 3 c and R -3 c by the 00l reflections, the others together.
TEST_F(Synthetic, RhombohedralAxes) {
  for (const SpaceGroupEntry& e : SPACEGROUP_TABLE.entries) {
    if (e.setting_code1_tail() != "R") continue;
    std::vector<std::string> lines;
    const Model m{e.hall, {7.1, 7.1, 7.1, 78, 78, 78}, 1.0, 5, static_cast<unsigned>(e.number * 13 + 5)};
    const AssignmentOutcome r = run(m, "Trigonal", &lines);
    EXPECT_EQ(r.codes.axes, 1);
    bool named = false;
    for (const Candidate& c : r.choice.candidates) named = named || c.number == e.number;
    EXPECT_TRUE(named) << e.symbol << " (" << e.hall << ")\n" << text_of(lines);
  }
}

}  // namespace
}  // namespace orvex
