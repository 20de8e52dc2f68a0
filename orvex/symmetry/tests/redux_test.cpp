// Cell reduction: reduced cells of published cells, given in their own and in skewed settings, against
// gemmi's Niggli reduction; the vector list and the listing's special cases.
#include "orvex/symmetry/redux.hpp"

#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "computed_data.hpp"
#include "xtalmath/api.hpp"

namespace orvex {
namespace {

// The cell of the axes M (rows in the old axes), from G' = M G M^T.
std::array<double, 6> transformed(const std::array<double, 6>& p, const xtalmath::Mat3& m) {
  const double d = std::numbers::pi / 180.0;
  const double ab = p[0] * p[1] * std::cos(p[5] * d), ac = p[0] * p[2] * std::cos(p[4] * d),
               bc = p[1] * p[2] * std::cos(p[3] * d);
  const xtalmath::Mat3 g{p[0] * p[0], ab, ac, ab, p[1] * p[1], bc, ac, bc, p[2] * p[2]};
  const xtalmath::Mat3 gn = m * g * m.transposed();
  const double a = std::sqrt(gn(1, 1)), b = std::sqrt(gn(2, 2)), c = std::sqrt(gn(3, 3));
  return {
      a, b, c, std::acos(gn(2, 3) / (b * c)) / d, std::acos(gn(1, 3) / (a * c)) / d, std::acos(gn(1, 2) / (a * b)) / d};
}

// gemmi's Niggli reduction, through the generator of the computed crystals (gemmi's reduction header may be
// compiled into one object of a program only).
gemmi::UnitCell niggli(const std::array<double, 6>& p) {
  const auto s = computed_data::reduced_setting("P 1", xtalmath::UnitCell(p[0], p[1], p[2], p[3], p[4], p[5]));
  // The columns of the change of basis are the new axes.
  const xtalmath::Mat3 m{s[0][0], s[1][0], s[2][0], s[0][1], s[1][1], s[2][1], s[0][2], s[1][2], s[2][2]};
  const std::array<double, 6> q = transformed(p, m);
  return gemmi::UnitCell(q[0], q[1], q[2], q[3], q[4], q[5]);
}

TEST(CellReduction, ReducedCellsOfPublishedCellsHaveTheNiggliEdgesAndVolume) {
  struct Published {
    const char* name;
    std::array<double, 6> cell;
  };
  const Published cells[] = {
      {"sucrose", {7.7160, 8.6638, 10.8118, 90, 102.982, 90}},
      {"p21c", {10.5086, 20.9035, 20.5072, 90, 94.13, 90}},
      {"alert", {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.504}},
      {"alpha-quartz", {4.9134, 4.9134, 5.4052, 90, 90, 120}},
      {"corundum", {4.7589, 4.7589, 12.991, 90, 90, 120}},
      {"rutile", {4.5937, 4.5937, 2.9587, 90, 90, 90}},
      {"alpha-glycine", {5.1020, 11.9709, 5.4575, 90, 111.7, 90}},
      {"urea", {5.565, 5.565, 4.684, 90, 90, 90}},
      {"benzoic acid", {5.510, 5.157, 21.973, 90, 97.41, 90}},
      {"naphthalene", {8.235, 6.003, 8.658, 90, 122.92, 90}},
  };
  // The cell as published, and in two skewed settings of the same lattice.
  const xtalmath::Mat3 settings[] = {xtalmath::Mat3::identity(), xtalmath::Mat3::from_rows({1, 0, 0, 0, 1, 0, 1, 0, 1}),
                                     xtalmath::Mat3::from_rows({1, 1, 0, 0, 1, 0, -1, 0, 1})};
  for (const Published& p : cells)
    for (const auto& m : settings) {
      const std::array<double, 6> start = transformed(p.cell, m);
      const gemmi::UnitCell expected = niggli(p.cell);
      const ReduxResult r = reduce_cell(start, 0);
      ASSERT_TRUE(r.error.empty()) << p.name;
      ASSERT_TRUE(r.reduced) << p.name;
      EXPECT_NEAR(r.reduced_cell.a(), expected.a, 1e-4) << p.name;
      EXPECT_NEAR(r.reduced_cell.b(), expected.b, 1e-4) << p.name;
      EXPECT_NEAR(r.reduced_cell.c(), expected.c, 1e-4) << p.name;
      EXPECT_NEAR(std::abs(r.reduced_cell.volume()), expected.volume, 1e-3 * expected.volume) << p.name;
      // The angles agree up to the sign of a cosine that the Niggli conventions fix only at 90 degrees.
      const auto& cs = r.reduced_cell.cosines();
      const double d = std::numbers::pi / 180.0;
      std::array<double, 3> ours{std::abs(cs[0]), std::abs(cs[1]), std::abs(cs[2])};
      std::array<double, 3> theirs{std::abs(std::cos(expected.alpha * d)), std::abs(std::cos(expected.beta * d)),
                                   std::abs(std::cos(expected.gamma * d))};
      std::sort(ours.begin(), ours.end());
      std::sort(theirs.begin(), theirs.end());
      for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(ours[k], theirs[k], 1e-5) << p.name;
      long det = 0;
      const auto& j = r.j;
      det = j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) - j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
            j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
      EXPECT_EQ(det, 1) << p.name;
    }
}

TEST(CellReduction, CubicCellListsItsEdgesFirstAndKeepsItsCell) {
  const ReduxResult r = reduce_cell({5, 5, 5, 90, 90, 90}, 0);
  ASSERT_GE(r.vectors.size(), 3u);
  EXPECT_EQ(r.vectors[0].hkl, (std::array<int, 3>{0, 1, 0}));
  EXPECT_EQ(r.vectors[1].hkl, (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(r.vectors[2].hkl, (std::array<int, 3>{0, 0, 1}));
  EXPECT_DOUBLE_EQ(default_max_vector_length({5, 5, 5, 90, 90, 90}), 10.0);
  EXPECT_TRUE(r.vectors.back().length <= 10.0);
  ASSERT_TRUE(r.reduced);
  EXPECT_NEAR(r.reduced_cell.a(), 5.0, 1e-9);
  using Row = std::array<int, 3>;
  EXPECT_EQ(r.j, (std::array<Row, 3>{Row{0, 1, 0}, Row{1, 0, 0}, Row{0, 0, -1}}));
  const std::size_t heading = r.listing.find(" A(reduced)=J*A where J is\n");
  ASSERT_NE(heading, std::string::npos);
  EXPECT_EQ(r.listing.substr(heading + 27, 57), "    0.    1.    0.\n    1.    0.    0.\n    0.    0.   -1.\n");
  // Cosine and degree input give the same cell; a first value of 1 or less is a reciprocal cell.
  const ReduxResult cosines = reduce_cell({5, 5, 5, 0.5, 0.5, 0.5}, 0);
  const ReduxResult degrees = reduce_cell({5, 5, 5, 60, 60, 60}, 0);
  EXPECT_NEAR(cosines.reduced_cell.volume(), degrees.reduced_cell.volume(), 1e-4);
  const ReduxResult reciprocal = reduce_cell({0.2, 0.2, 0.2, 90, 90, 90}, 10);
  EXPECT_NEAR(reciprocal.reduced_cell.a(), 5.0, 1e-9);
}

TEST(CellReduction, AShortEdgeAndItsMultipleDoNotMakeACell) {
  const ReduxResult r = reduce_cell({3, 7, 8, 90, 90, 90}, 0);
  ASSERT_GE(r.vectors.size(), 2u);
  EXPECT_EQ(r.vectors[0].hkl, (std::array<int, 3>{1, 0, 0}));
  EXPECT_EQ(r.vectors[1].hkl, (std::array<int, 3>{2, 0, 0}));
  ASSERT_TRUE(r.reduced);
  EXPECT_NEAR(r.reduced_cell.a(), 3, 1e-9);
  EXPECT_NEAR(r.reduced_cell.b(), 7, 1e-9);
  EXPECT_NEAR(r.reduced_cell.c(), 8, 1e-9);
  // (1 0 0) and (2 0 0) make the angle 0.
  EXPECT_NE(r.listing.find("   1   2      1  0  0      2  0  0      0.00"), std::string::npos);
  // Neither the zero vector nor both of v and -v.
  for (const LatticeVector& v : r.vectors) {
    EXPECT_NE(v.hkl, (std::array<int, 3>{0, 0, 0}));
    EXPECT_TRUE(v.hkl[2] > 0 || (v.hkl[2] == 0 && v.hkl[0] > 0) || (v.hkl[2] == 0 && v.hkl[0] == 0 && v.hkl[1] > 0));
  }
}

TEST(CellReduction, TooManyVectorsAndDegenerateCellsAreRefused) {
  const ReduxResult many = reduce_cell({3, 3, 3, 90, 90, 90}, 40);
  EXPECT_EQ(many.error, "Too many vectors !   Reduce max. vector length.");
  EXPECT_EQ(many.listing.find("Lattice vectors"), std::string::npos);
  const ReduxResult flat = reduce_cell({5, 5, 5, 90, 90, 180}, 0);
  EXPECT_FALSE(flat.error.empty());
  EXPECT_TRUE(flat.listing.empty());
  // Above 200 vectors the listing ends at the heading of the angle table.
  const ReduxResult big = reduce_cell({5, 6, 7, 90, 90, 90}, 30);
  EXPECT_GT(big.vectors.size(), 200u);
  EXPECT_LT(big.vectors.size(), 2000u);
  EXPECT_TRUE(big.listing.ends_with(" Angles between vectors\n"));
}

}  // namespace
}  // namespace orvex
