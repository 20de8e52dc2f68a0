// Site multiplicity and site symmetry of twenty special positions, against gemmi: its count of the
// symmetry images that fall on the position, and its operators that leave the position in place.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <cmath>
#include <set>

#include "cell_of.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/special.hpp"
#include "wkob92/symbols.hpp"

namespace {

struct Case {
  const char* symbol;  // the program's spelling
  const char* gemmi_name;
  xtalmath::UnitCell cell;
  std::array<float, 3> xyz;
};

const Case cases[] = {
    {"p -1", "P -1", {5, 6, 7, 80, 85, 95}, {0.0f, 0.0f, 0.0f}},
    {"p -1", "P -1", {5, 6, 7, 80, 85, 95}, {0.5f, 0.5f, 0.0f}},
    {"p 21/c", "P 1 21/c 1", {5, 6, 7, 90, 100, 90}, {0.5f, 0.0f, 0.5f}},
    {"p 2/m", "P 1 2/m 1", {5, 6, 7, 90, 100, 90}, {0.0f, 0.5f, 0.5f}},
    {"p 2/m", "P 1 2/m 1", {5, 6, 7, 90, 100, 90}, {0.0f, 0.3f, 0.5f}},
    {"c 2/c", "C 1 2/c 1", {9, 6, 7, 90, 100, 90}, {0.0f, 0.2f, 0.25f}},
    {"c 2/c", "C 1 2/c 1", {9, 6, 7, 90, 100, 90}, {0.25f, 0.25f, 0.0f}},
    {"p n m a", "P n m a", {9, 6, 7, 90, 90, 90}, {0.1f, 0.25f, 0.3f}},
    {"p m m m", "P m m m", {5, 6, 7, 90, 90, 90}, {0.5f, 0.5f, 0.5f}},
    {"c m c m", "C m c m", {5, 9, 7, 90, 90, 90}, {0.0f, 0.1f, 0.25f}},
    {"p 4/m m m", "P 4/m m m", {5, 5, 7, 90, 90, 90}, {0.0f, 0.0f, 0.0f}},
    {"p 4/m m m", "P 4/m m m", {5, 5, 7, 90, 90, 90}, {0.5f, 0.0f, 0.5f}},
    {"i 4/m", "I 4/m", {5, 5, 7, 90, 90, 90}, {0.0f, 0.5f, 0.25f}},
    {"p 63/m m c", "P 63/m m c", {4, 4, 7, 90, 90, 120}, {1.0f / 3, 2.0f / 3, 0.25f}},
    {"p 6/m m m", "P 6/m m m", {4, 4, 7, 90, 90, 120}, {0.0f, 0.0f, 0.0f}},
    {"r -3 m", "R -3 m", {4, 4, 12, 90, 90, 120}, {0.0f, 0.0f, 0.5f}},
    {"p -3 m 1", "P -3 m 1", {4, 4, 7, 90, 90, 120}, {1.0f / 3, 2.0f / 3, 0.2f}},
    {"f m 3 m", "F m -3 m", {8, 8, 8, 90, 90, 90}, {0.0f, 0.0f, 0.0f}},
    {"f m 3 m", "F m -3 m", {8, 8, 8, 90, 90, 90}, {0.25f, 0.25f, 0.25f}},
    {"p m 3 m", "P m -3 m", {4, 4, 4, 90, 90, 90}, {0.5f, 0.5f, 0.0f}},
};

TEST(SpecialPositions, MultiplicityAndSiteSymmetryAgreeWithGemmi) {
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.symbol) + " at " + std::to_string(c.xyz[0]) + " " + std::to_string(c.xyz[1]) + " " +
                 std::to_string(c.xyz[2]));
    const auto symmetry = wkob92::INSYM(c.symbol, std::nullopt);
    ASSERT_TRUE(symmetry);
    std::array<float, 6> card{};
    for (std::size_t i = 0; i < 6; ++i) card[i] = static_cast<float>(c.cell.parameters()[i]);
    const wkob92::CrystalData crystal = wkob92::YFL01(wkob92::FRM01(wkob92::CellParameters::from_card(card)));
    const wkob92::Site site = wkob92::KSPECB(crystal, *symmetry, c.xyz);

    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(c.gemmi_name);
    ASSERT_NE(sg, nullptr);
    gemmi::UnitCell uc(c.cell.a(), c.cell.b(), c.cell.c(), c.cell.alpha(), c.cell.beta(), c.cell.gamma());
    uc.set_cell_images_from_spacegroup(sg);
    const gemmi::Fractional f(c.xyz[0], c.xyz[1], c.xyz[2]);
    EXPECT_EQ(site.multiplicity, 1 + uc.is_special_position(f, 0.6));
    EXPECT_FLOAT_EQ(site.occupancy, 1.0f / static_cast<float>(site.multiplicity));

    // The site group: the rotations of gemmi's operators that map the position onto itself.
    std::multiset<wkob92::SymOp::Rot> theirs, mine;
    for (const gemmi::Op& op : sg->operations().all_ops_sorted()) {
      const std::array<double, 3> g = op.apply_to_xyz(std::array<double, 3>{f.x, f.y, f.z});
      const double dx = g[0] - f.x, dy = g[1] - f.y, dz = g[2] - f.z;
      if (std::fabs(dx - std::round(dx)) > 1e-4 || std::fabs(dy - std::round(dy)) > 1e-4 ||
          std::fabs(dz - std::round(dz)) > 1e-4)
        continue;
      wkob92::SymOp::Rot r{};
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
      theirs.insert(r);
    }
    for (const auto& s : site.operators) mine.insert(s.op.rot);
    EXPECT_EQ(mine, theirs);

    // The restriction codes must describe shifts and displacement tensors that every site operation
    // leaves unchanged: build both from the codes with unrelated free values and apply the operations.
    using Parameters = std::array<double, std::tuple_size_v<wkob92::RestrictionCodes>>;  // x, y, z, U11 ... U12
    const Parameters own{0.011, 0.017, 0.023, 0.031, 0.037, 0.041, 0.0043, 0.0047, 0.0053};
    Parameters value{};
    for (std::size_t p = 0; p < value.size(); ++p) {
      const int code = site.codes[p];
      value[p] = code == 0   ? 0.0
                 : code > 20 ? 2.0 * own[static_cast<std::size_t>(code - 21)]
                 : code > 10 ? 0.5 * own[static_cast<std::size_t>(code - 11)]
                 : code > 0  ? own[static_cast<std::size_t>(code - 1)]
                             : -own[static_cast<std::size_t>(-code - 1)];
    }
    const double u[3][3] = {
        {value[3], value[8], value[7]}, {value[8], value[4], value[6]}, {value[7], value[6], value[5]}};
    for (const auto& s : site.operators) {
      const auto& r = s.op.rot;
      for (std::size_t i = 0; i < 3; ++i) {
        double shift = 0.0;
        for (std::size_t j = 0; j < 3; ++j) shift += r[i][j] * value[j];
        EXPECT_NEAR(shift, value[i], 1e-12) << "coordinate " << i;
        for (std::size_t j = 0; j < 3; ++j) {
          double rur = 0.0;
          for (std::size_t m = 0; m < 3; ++m)
            for (std::size_t n = 0; n < 3; ++n) rur += r[i][m] * u[m][n] * r[j][n];
          EXPECT_NEAR(rur, u[i][j], 1e-12) << "U" << i + 1 << j + 1;
        }
      }
    }
    // The moved position is fixed by gemmi's site operations exactly (to float precision).
    const gemmi::Fractional moved(site.moved[0], site.moved[1], site.moved[2]);
    for (const gemmi::Op& op : sg->operations().all_ops_sorted()) {
      const std::array<double, 3> g = op.apply_to_xyz(std::array<double, 3>{f.x, f.y, f.z});
      const double dx = g[0] - f.x, dy = g[1] - f.y, dz = g[2] - f.z;
      if (std::fabs(dx - std::round(dx)) > 1e-4 || std::fabs(dy - std::round(dy)) > 1e-4 ||
          std::fabs(dz - std::round(dz)) > 1e-4)
        continue;
      const std::array<double, 3> h = op.apply_to_xyz(std::array<double, 3>{moved.x, moved.y, moved.z});
      for (std::size_t i = 0; i < 3; ++i) {
        const double d = h[i] - (i == 0 ? moved.x : i == 1 ? moved.y : moved.z);
        EXPECT_NEAR(d - std::round(d), 0.0, 1e-5);
      }
    }
  }
}

// Codes worked out by hand from the site group's action on x and on U.
TEST(SpecialPositions, RestrictionCodesOfKnownSites) {
  struct Known {
    const char* symbol;
    std::array<float, 6> cell;
    std::array<float, 3> xyz;
    int multiplicity;
    wkob92::RestrictionCodes codes;
    const char* field;  // pieces of six characters, each overwriting the end of the one before
  };
  const Known known[] = {
      // inversion centre: position fixed, U unrestricted
      {"p -1",
       {5, 6, 7, 80, 85, 95},
       {0, 0, 0},
       2,
       {0, 0, 0, 4, 5, 6, 7, 8, 9},
       "  0   0   0  11  22   33   23   13   12   "},
      // threefold axis of a trigonal group: U11 = U22, U12 = U11/2, U13 = U23 = 0
      {"p 3",
       {4, 4, 7, 90, 90, 120},
       {1.0f / 3, 2.0f / 3, 0.2f},
       3,
       {0, 0, 3, 4, 4, 6, 0, 0, 14},
       "  0   0   z  11  11   33    0    0  11/2  "},
      // fourfold axis along c
      {"p 4",
       {5, 5, 7, 90, 90, 90},
       {0, 0, 0.3f},
       4,
       {0, 0, 3, 4, 4, 6, 0, 0, 0},
       "  0   0   z  11  11   33    0    0    0   "},
      // threefold axis along [111]: x = y = z, U11 = U22 = U33, U23 = U13 = U12
      {"p 2 3",
       {6, 6, 6, 90, 90, 90},
       {0.2f, 0.2f, 0.2f},
       3,
       {1, 1, 1, 4, 4, 4, 7, 7, 7},
       "  x   x   x  11  11   11   23   23   23   "},
      // twofold axis along b
      {"p 2",
       {5, 6, 7, 90, 100, 90},
       {0, 0.3f, 0.5f},
       2,
       {0, 2, 0, 4, 5, 6, 0, 8, 0},
       "  0   y   0  11  22   33    0   13    0   "},
      // mirror perpendicular to b
      {"p m",
       {5, 6, 7, 90, 100, 90},
       {0.1f, 0, 0.3f},
       2,
       {1, 0, 3, 4, 5, 6, 0, 8, 0},
       "  x   0   z  11  22   33    0   13    0   "},
  };
  for (const Known& k : known) {
    SCOPED_TRACE(k.symbol);
    const auto symmetry = wkob92::INSYM(k.symbol, std::nullopt);
    ASSERT_TRUE(symmetry);
    const wkob92::Site site = wkob92::KSPECB(cell_of(k.cell), *symmetry, k.xyz);
    EXPECT_EQ(site.multiplicity, k.multiplicity);
    EXPECT_EQ(site.codes, k.codes);
    EXPECT_EQ(wkob92::restriction_field(site.codes), k.field);
    // Below level 2 the site is found but nothing is restricted.
    EXPECT_EQ(wkob92::KSPECB(cell_of(k.cell), *symmetry, k.xyz, 0.6f, 1).codes, wkob92::all_free);
  }
}

TEST(SpecialPositions, NearbyImagesPullAPositionOntoItsSite) {
  const auto p2 = wkob92::INSYM("p 2", std::nullopt);
  ASSERT_TRUE(p2);
  const auto cell = cell_of({5, 6, 7, 90, 90, 90});
  // 0.25 Å from the twofold axis: its image is 0.5 Å away, so it sits on the axis.
  const wkob92::Site near = wkob92::KSPECB(cell, *p2, {0.05f, 0.3f, 0.0f});
  EXPECT_EQ(near.multiplicity, 2);
  EXPECT_NEAR(near.moved[0], 0.0f, 1e-6f);
  EXPECT_NEAR(near.moved[1], 0.3f, 1e-6f);
  EXPECT_NEAR(near.moved[2], 0.0f, 1e-6f);
  // 0.35 Å away the image is 0.7 Å off: a general position, left where it is.
  const wkob92::Site far = wkob92::KSPECB(cell, *p2, {0.07f, 0.3f, 0.0f});
  EXPECT_EQ(far.multiplicity, 1);
  EXPECT_EQ(far.moved, (std::array<float, 3>{0.07f, 0.3f, 0.0f}));
  EXPECT_EQ(far.codes, wkob92::all_free);
  EXPECT_EQ(wkob92::XPRINT(far).substr(0, 30), "  0.070  0.300  0.000  1.0000 ");
  EXPECT_EQ(wkob92::XPRINT(far).size(), 78u);
  // The site across the cell edge: the position is pulled to x = 1, not averaged with x = 0.95.
  const wkob92::Site edge = wkob92::KSPECB(cell, *p2, {0.96f, 0.3f, 0.98f});
  EXPECT_EQ(edge.multiplicity, 2);
  EXPECT_NEAR(edge.moved[0], 1.0f, 1e-6f);
  EXPECT_NEAR(edge.moved[2], 1.0f, 1e-6f);
}

TEST(SpecialPositions, ShortestDistanceAllowsLatticeTranslations) {
  const auto cell = cell_of({4, 5, 6, 90, 90, 120});
  const auto same = wkob92::XDIST(cell, {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f});
  EXPECT_EQ(same.distance, 0.0f);
  EXPECT_EQ(same.difference, (std::array<float, 3>{0, 0, 0}));
  EXPECT_NEAR(wkob92::XDIST(cell, {0.2f, 0.3f, 0.4f}, {1.2f, -1.7f, 2.4f}).distance, 0.0f, 1e-5f);
  // Across the cell edge: (0.9, 0, 0) to (0.1, 0, 0) is 0.2 a.
  const auto across = wkob92::XDIST(cell, {0.9f, 0, 0}, {0.1f, 0, 0});
  EXPECT_NEAR(across.distance, 0.8f, 1e-5f);
  EXPECT_NEAR(across.difference[0], 0.2f, 1e-6f);
  // In the hexagonal metric (a, b) with gamma 120: |0.5a + 0.5b|² = (4² + 5² - 4·5)/4.
  EXPECT_NEAR(wkob92::XDIST(cell, {0, 0, 0}, {0.5f, 0.5f, 0}).distance, std::sqrt(21.0f) / 2, 1e-5f);
}

TEST(SpecialPositions, FloatingOrigin) {
  const std::pair<const char*, int> groups[] = {{"p 1", 111},      {"p 2", 10},    {"p 3", 1},   {"p -1", 0},
                                                {"p 21 21 21", 0}, {"p m m 2", 1}, {"p 21/c", 0}};
  for (const auto& [symbol, code] : groups) {
    const auto symmetry = wkob92::INSYM(symbol, std::nullopt);
    ASSERT_TRUE(symmetry) << symbol;
    EXPECT_EQ(wkob92::XFLORI(*symmetry), code) << symbol;
  }
  EXPECT_EQ(wkob92::XWRIFL(111), "\n *** warning *** freely floating origin along xyz\n\n");
  EXPECT_EQ(wkob92::XWRIFL(10), "\n *** warning *** freely floating origin along  y \n\n");
  EXPECT_EQ(wkob92::XWRIFL(0), "");
  EXPECT_EQ(wkob92::XCMPRP("   "), "");
  EXPECT_EQ(wkob92::XCMPRP(" c  12 "), "c12");
}

TEST(SpecialPositions, SignedOrders) {
  EXPECT_EQ(wkob92::signed_order({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}), 1);
  EXPECT_EQ(wkob92::signed_order({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}), -1);
  EXPECT_EQ(wkob92::signed_order({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}), -2);
  EXPECT_EQ(wkob92::signed_order({{{0, -1, 0}, {1, 0, 0}, {0, 0, -1}}}), -4);
  EXPECT_EQ(wkob92::signed_order({{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}), 3);
  EXPECT_EQ(wkob92::signed_order({{{1, -1, 0}, {1, 0, 0}, {0, 0, 1}}}), 6);
}

}  // namespace
