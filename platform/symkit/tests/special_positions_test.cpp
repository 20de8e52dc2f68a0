// Special positions derived from the operators, checked against the Wyckoff positions of
// International Tables for Crystallography Vol. A (multiplicities and site symmetries of every
// position but the general one; ITA's oriented site symbols written here as point groups).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <gemmi/symmetry.hpp>

#include "symkit/symkit.hpp"

namespace {

struct WyckoffCase {
  const char* name;
  const char* hall;
  std::vector<int> multiplicities;  // ascending, as ITA lists them from letter a on
};

const WyckoffCase wyckoff_cases[] = {
    {"P1", "P 1", {}},
    {"P212121", "P 2ac 2ab", {}},
    {"P-1", "-P 1", {1, 1, 1, 1, 1, 1, 1, 1}},
    {"P21/c", "-P 2ybc", {2, 2, 2, 2}},
    {"C2/c", "-C 2yc", {4, 4, 4, 4, 4}},
    {"Pmmm", "-P 2 2", {1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 4, 4, 4, 4, 4, 4}},
    {"Pnma", "-P 2ac 2n", {4, 4, 4}},
    {"I41/amd:2", "-I 4bd 2", {4, 4, 8, 8, 8, 16, 16, 16}},
    {"R-3:H", "-R 3", {3, 3, 6, 9, 9}},
    {"R-3m:R", "-P 3* 2", {1, 1, 2, 3, 3, 6, 6, 6}},
    {"P6/mmm", "-P 6 2", {1, 1, 2, 2, 2, 3, 3, 4, 6, 6, 6, 6, 6, 12, 12, 12, 12}},
    {"Fm-3m", "-F 4 2 3", {4, 4, 8, 24, 24, 32, 48, 48, 48, 96, 96}},
    {"Fd-3m:1", "F 4d 2 3 -1d", {8, 8, 16, 16, 32, 48, 96, 96}},
    {"Ia-3d", "-I 4bd 2c 3", {16, 16, 24, 24, 32, 48, 48}},
    {"Pn-3n:1", "P 4 2 3 -1n", {2, 6, 8, 12, 12, 16, 24, 24}},
};

TEST(SpecialPositions, MultiplicitiesAsInInternationalTables) {
  for (const WyckoffCase& c : wyckoff_cases) {
    SCOPED_TRACE(c.name);
    symkit::Group g;
    ASSERT_EQ(g.set_hall(c.hall), 0);
    std::vector<int> m;
    for (const symkit::SpecialPosition& sp : g.special_positions()) {
      m.push_back(sp.multiplicity);
      EXPECT_EQ(g.order() % sp.multiplicity, 0);
      EXPECT_FALSE(sp.site_symmetry.empty());
    }
    EXPECT_EQ(m, c.multiplicities);
  }
}

// The positions of P21/c: the four inversion centres 2a-2d, each with multiplicity 2 of the
// four general positions.
TEST(SpecialPositions, P21c) {
  symkit::Group g;
  ASSERT_EQ(g.set_hall("-P 2ybc"), 0);
  std::vector<std::string> coordinates;
  for (const symkit::SpecialPosition& sp : g.special_positions()) {
    coordinates.push_back(sp.coordinates);
    EXPECT_EQ(sp.multiplicity, 2);
    EXPECT_EQ(sp.dimension, 0);
    EXPECT_EQ(sp.site_symmetry, "-1");
  }
  EXPECT_EQ(coordinates, (std::vector<std::string>{"0,0,0", "0,0,1/2", "1/2,0,0", "1/2,0,1/2"}));
}

// Fm-3m: 4a m-3m at 0,0,0; 8c -43m at 1/4,1/4,1/4; 24e 4mm on 0,0,z (ITA: x,0,0);
// 32f 3m on x,x,x; 96k m on x,x,z.
TEST(SpecialPositions, SiteSymmetriesOfFm3m) {
  symkit::Group g;
  ASSERT_EQ(g.set_hall("-F 4 2 3"), 0);
  std::map<std::string, std::pair<int, std::string>> by_text;
  for (const symkit::SpecialPosition& sp : g.special_positions())
    by_text[sp.coordinates] = {sp.multiplicity, sp.site_symmetry};
  EXPECT_EQ(by_text["0,0,0"], std::make_pair(4, std::string("m-3m")));
  EXPECT_EQ(by_text["1/4,1/4,1/4"], std::make_pair(8, std::string("-43m")));
  EXPECT_EQ(by_text["0,0,z"], std::make_pair(24, std::string("4mm")));
  EXPECT_EQ(by_text["x,x,x"], std::make_pair(32, std::string("3m")));
  EXPECT_EQ(by_text["x,x,z"], std::make_pair(96, std::string("m")));
}

TEST(SpecialPositions, LinesAndPlanesAreWrittenWithParameters) {
  symkit::Group g;
  ASSERT_EQ(g.set_hall("-P 2yb"), 0);  // P21/m: 2e on the mirror plane x,1/4,z
  const auto& sp = g.special_positions();
  ASSERT_EQ(sp.size(), 5u);
  EXPECT_EQ(sp.back().coordinates, "x,1/4,z");
  EXPECT_EQ(sp.back().dimension, 2);
  EXPECT_EQ(sp.back().site_symmetry, "m");
  ASSERT_EQ(g.set_hall("P 2y"), 0);  // P2: the twofold axes 1a-1d
  ASSERT_EQ(g.special_positions().size(), 4u);
  EXPECT_EQ(g.special_positions()[0].coordinates, "0,y,0");
  EXPECT_EQ(g.special_positions()[0].site_symmetry, "2");
}

// For every tabulated setting, a point of each special position (its parameters given values
// no special position has) has exactly `multiplicity` distinct images in the cell, and a general
// point has `order` of them: the orbit counted by brute force, independently of how the
// positions were found.
TEST(SpecialPositions, OrbitSizesOfEveryTabulatedSetting) {
  const std::array<double, 3> generic{0.1234, 0.3579, 0.6913};
  auto images = [](const symkit::Group& g, const std::array<double, 3>& p) {
    std::vector<std::array<double, 3>> seen;
    for (const xtalmath::SymOp& op : symkit::all_operations(g.operators(), g.centring())) {
      std::array<double, 3> q{};
      for (int i = 0; i < 3; ++i) {
        q[i] = double(op.tran[i]) / symkit::DEN;
        for (int j = 0; j < 3; ++j) q[i] += op.rot[i][j] * p[j];
        q[i] -= std::floor(q[i]);
      }
      bool known = std::any_of(seen.begin(), seen.end(), [&](const std::array<double, 3>& s) {
        for (int i = 0; i < 3; ++i) {
          double d = std::fabs(s[i] - q[i]);
          if (std::min(d, 1 - d) > 1e-9) return false;
        }
        return true;
      });
      if (!known) seen.push_back(q);
    }
    return static_cast<int>(seen.size());
  };
  int positions = 0;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    SCOPED_TRACE(sg.hall);
    symkit::Group g;
    ASSERT_EQ(g.set_hall(sg.hall), 0);
    EXPECT_EQ(images(g, generic), g.order());
    for (const symkit::SpecialPosition& sp : g.special_positions()) {
      SCOPED_TRACE(sp.coordinates);
      xtalmath::RealSymOp param;
      ASSERT_TRUE(symkit::parse_triplet(sp.coordinates, param));
      const std::array<double, 3> p = param.apply(generic);
      EXPECT_EQ(images(g, p), sp.multiplicity);
      EXPECT_LT(sp.multiplicity, g.order());
      ++positions;
    }
  }
  EXPECT_GT(positions, 3000);
}

TEST(PointGroupSymbol, ClassesByTheirRotations) {
  using R = xtalmath::SymOp::Rot;
  const R e{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const R inv{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  const R two_z{{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}};
  const R m_z{{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  EXPECT_EQ(symkit::point_group_symbol(std::vector<R>{e}), "1");
  EXPECT_EQ(symkit::point_group_symbol(std::vector<R>{e, inv}), "-1");
  EXPECT_EQ(symkit::point_group_symbol(std::vector<R>{e, two_z}), "2");
  EXPECT_EQ(symkit::point_group_symbol(std::vector<R>{e, m_z}), "m");
  EXPECT_EQ(symkit::point_group_symbol(std::vector<R>{e, two_z, inv, m_z}), "2/m");
  EXPECT_EQ(symkit::point_group_symbol(std::vector<R>{e, two_z, inv}), "");  // not a group
}

}  // namespace
