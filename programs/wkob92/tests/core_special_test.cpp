// Site multiplicity and site symmetry of twenty special positions, against gemmi: its count of the
// symmetry images that fall on the position, and its operators that leave the position in place.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>
#include <cmath>
#include <set>

#include "wkob92/crystal.hpp"
#include "wkob92/special.hpp"
#include "wkob92/symbols.hpp"

namespace {

struct Case {
  const char* symbol;  // the program's spelling
  const char* gemmi_name;
  std::array<double, 6> cell;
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
    wkob92::CellParameters cell;
    cell.edges = {static_cast<float>(c.cell[0]), static_cast<float>(c.cell[1]), static_cast<float>(c.cell[2])};
    cell.angles = {static_cast<float>(c.cell[3]), static_cast<float>(c.cell[4]), static_cast<float>(c.cell[5])};
    const wkob92::CrystalData crystal = wkob92::YFL01(wkob92::FRM01(cell));
    const wkob92::Site site = wkob92::KSPECB(crystal, *symmetry, c.xyz);

    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(c.gemmi_name);
    ASSERT_NE(sg, nullptr);
    gemmi::UnitCell uc(c.cell[0], c.cell[1], c.cell[2], c.cell[3], c.cell[4], c.cell[5]);
    uc.set_cell_images_from_spacegroup(sg);
    const gemmi::Fractional f(c.xyz[0], c.xyz[1], c.xyz[2]);
    EXPECT_EQ(site.multiplicity, 1 + uc.is_special_position(f, 0.6));
    EXPECT_FLOAT_EQ(site.occupancy, 1.0f / static_cast<float>(site.multiplicity));

    // The site group: the rotations of gemmi's operators that map the position onto itself.
    std::multiset<std::array<std::array<int, 3>, 3>> theirs, mine;
    for (const gemmi::Op& op : sg->operations().all_ops_sorted()) {
      const std::array<double, 3> g = op.apply_to_xyz(std::array<double, 3>{f.x, f.y, f.z});
      const double dx = g[0] - f.x, dy = g[1] - f.y, dz = g[2] - f.z;
      if (std::fabs(dx - std::round(dx)) > 1e-4 || std::fabs(dy - std::round(dy)) > 1e-4 || std::fabs(dz - std::round(dz)) > 1e-4)
        continue;
      std::array<std::array<int, 3>, 3> r{};
      for (std::size_t i = 0; i < 3; ++i)
        for (std::size_t j = 0; j < 3; ++j) r[i][j] = op.rot[i][j] / gemmi::Op::DEN;
      theirs.insert(r);
    }
    for (const auto& s : site.operators) mine.insert(s.op.rotation);
    EXPECT_EQ(mine, theirs);
  }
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
