// The synthesis against gemmi's FFT of the same coefficients on the same grid, and the grid choice.
#include <gemmi/fourier.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex/maps/synthesis.hpp"

namespace orvex::maps {
namespace {

// The coefficients as gemmi's map routines read them: F and phi (degrees) per unique reflection.
struct GemmiCoefficients {
  std::vector<MapCoefficient> terms;
  gemmi::UnitCell cell;
  const gemmi::SpaceGroup* group;
  using num_type = double;

  std::size_t size() const { return terms.size(); }
  std::size_t stride() const { return 1; }
  gemmi::Miller get_hkl(std::size_t i) const { return terms[i].hkl; }
  double get_f(std::size_t i) const { return std::abs(terms[i].value); }
  double get_phi(std::size_t i) const { return std::arg(terms[i].value); }
  const gemmi::UnitCell& unit_cell() const { return cell; }
  const gemmi::SpaceGroup* spacegroup() const { return group; }
};

struct AgreementCase {
  const char* structure;
  const char* hermann_mauguin;
  CoefficientKind kind;
  double spacing;
};

class GemmiAgreement : public ::testing::TestWithParam<AgreementCase> {};

TEST_P(GemmiAgreement, EveryGridPointWithinATenThousandthOfTheMaximum) {
  const AgreementCase& c = GetParam();
  const MapInput& input = maps_test::published(c.structure);
  CoefficientSet set = map_coefficients(input.reflections, c.kind, input.group, input.cell, {}, input.f000);
  ASSERT_GT(set.terms.size(), 1000u);
  const GridSize grid = choose_grid(input.cell, input.group, c.spacing, set.terms);
  DensityMap map(grid, input.cell);
  std::string error;
  ASSERT_TRUE(fourier_synthesis(set, input.group, map, error)) << error;

  GemmiCoefficients theirs{set.terms,
                           gemmi::UnitCell(input.cell.a(), input.cell.b(), input.cell.c(), input.cell.alpha(),
                                           input.cell.beta(), input.cell.gamma()),
                           gemmi::find_spacegroup_by_name(c.hermann_mauguin)};
  ASSERT_NE(theirs.group, nullptr);
  if (set.f000 != 0) theirs.terms.push_back({{0, 0, 0}, set.f000});
  const gemmi::Grid<float> reference =
      gemmi::transform_f_phi_to_map<float>(theirs, {grid.nu, grid.nv, grid.nw}, 0, true);
  ASSERT_EQ(reference.nu, grid.nu);
  ASSERT_EQ(reference.nv, grid.nv);
  ASSERT_EQ(reference.nw, grid.nw);

  double largest = 0, worst = 0;
  for (std::size_t i = 0; i < map.values().size(); ++i) {
    largest = std::max(largest, std::abs(static_cast<double>(reference.data[i])));
    worst = std::max(worst, std::abs(map.values()[i] - reference.data[i]));
  }
  EXPECT_GT(largest, 0.5);
  EXPECT_LT(worst, 1e-4 * largest) << "grid " << grid.nu << " x " << grid.nv << " x " << grid.nw;
}

INSTANTIATE_TEST_SUITE_P(PublishedStructures, GemmiAgreement,
                         ::testing::Values(AgreementCase{"sucrose", "P 1 21 1", CoefficientKind::observed, 0.3},
                                           AgreementCase{"alert", "P -1", CoefficientKind::two_fo_fc, 0.4},
                                           AgreementCase{"p21c", "P 1 21/c 1", CoefficientKind::difference, 0.4},
                                           AgreementCase{"sucrose", "P 1 21 1", CoefficientKind::normalised, 0.5}),
                         [](const auto& info) {
                           return std::string(info.param.structure) + "_" +
                                  std::to_string(static_cast<int>(info.param.kind));
                         });

TEST(MapGrid, CountsHoldTheDataAndTheSymmetry) {
  const MapInput& input = maps_test::published("p21c");
  const CoefficientSet set = map_coefficients(input.reflections, CoefficientKind::observed, input.group, input.cell);
  int hmax[3] = {0, 0, 0};
  for (const MapCoefficient& t : set.terms)
    for (int i = 0; i < 3; ++i) hmax[i] = std::max(hmax[i], std::abs(t.hkl[i]));
  for (double spacing : {0.1, 0.3, 2.0}) {
    const GridSize g = choose_grid(input.cell, input.group, spacing, set.terms);
    const int n[3] = {g.nu, g.nv, g.nw};
    const double edge[3] = {input.cell.a(), input.cell.b(), input.cell.c()};
    for (int i = 0; i < 3; ++i) {
      EXPECT_GE(n[i], 2 * hmax[i] + 1);
      EXPECT_LE(edge[i] / n[i], spacing + 1e-9);
      int m = n[i];
      for (int p : {2, 3, 5})
        while (m % p == 0) m /= p;
      EXPECT_EQ(m, 1) << n[i];
    }
    // The 2(1) screw along b and the c glide put points at y + 1/2 and z + 1/2.
    EXPECT_EQ(g.nv % 2, 0);
    EXPECT_EQ(g.nw % 2, 0);
  }
}

TEST(MapGrid, ThreefoldAxesShareOneCount) {
  // P3: x, y -> -y, x - y mixes a and b.
  std::vector<SymOp> ops(3);
  ops[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  ops[1].rot = {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};
  ops[2].rot = {{{-1, 1, 0}, {-1, 0, 0}, {0, 0, 1}}};
  const SpaceGroupOps group(ops, false);
  const xtalmath::UnitCell cell(10, 10, 3, 90, 90, 120);
  const GridSize g = choose_grid(cell, group, 0.7, {});
  EXPECT_EQ(g.nu, g.nv);
  EXPECT_EQ(g.nw, 5);
}

TEST(MapSynthesis, ATermOutsideTheGridIsRefused) {
  std::vector<SymOp> ops(1);
  ops[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const SpaceGroupOps group(ops, false);
  CoefficientSet set;
  set.terms.push_back({{3, 0, 0}, {1, 0}});
  DensityMap map({6, 4, 4}, xtalmath::UnitCell(5, 5, 5, 90, 90, 90));
  std::string error;
  EXPECT_FALSE(fourier_synthesis(set, group, map, error));
  EXPECT_EQ(error, "Reflection 3 0 0 does not fit the map grid.");
}

TEST(MapSynthesis, OneCosineWaveInP1) {
  // F(1 0 0) = F(-1 0 0) = 10 gives rho = 20 cos(2 pi x) / V.
  std::vector<SymOp> ops(1);
  ops[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  const SpaceGroupOps group(ops, false);
  CoefficientSet set;
  set.terms.push_back({{1, 0, 0}, {10, 0}});
  set.f000 = 50;
  const xtalmath::UnitCell cell(4, 5, 5, 90, 90, 90);
  DensityMap map({8, 2, 2}, cell);
  std::string error;
  ASSERT_TRUE(fourier_synthesis(set, group, map, error)) << error;
  for (int u = 0; u < 8; ++u)
    EXPECT_NEAR(map.at(u, 1, 1), (50 + 20 * std::cos(2 * std::numbers::pi * u / 8)) / 100.0, 1e-12) << u;
}

}  // namespace
}  // namespace orvex::maps

namespace orvex::maps {
namespace {

TEST(MapSynthesis, ScrewAxisTermsInP21) {
  // P2(1): x, y, z and -x, y + 1/2, -z. C(1 2 3) = 3 + 4i gives C(-1 2 -3) = C(1 2 3) exp(-2 pi i 2/2) and
  // the Friedel mates; rho = 2/V Re(sum C(h) exp(-2 pi i h.x)) over h = (1 2 3), (-1 2 -3).
  std::vector<SymOp> ops(2);
  ops[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  ops[1].rot = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}};
  ops[1].tran = {0, 12, 0};  // 24ths
  const SpaceGroupOps group(ops, false);
  CoefficientSet set;
  const std::complex<double> c(3, 4);
  set.terms.push_back({{1, 2, 3}, c});
  const xtalmath::UnitCell cell(4, 5, 6, 90, 100, 90);
  DensityMap map({9, 10, 12}, cell);
  std::string error;
  ASSERT_TRUE(fourier_synthesis(set, group, map, error)) << error;
  const std::complex<double> c2 = c * std::polar(1.0, -2 * std::numbers::pi * 1.0);
  for (int w = 0; w < 12; w += 5)
    for (int v = 0; v < 10; v += 3)
      for (int u = 0; u < 9; u += 2) {
        const double x = u / 9.0, y = v / 10.0, z = w / 12.0;
        const double expected = 2 / cell.volume() *
                                (c * std::polar(1.0, -2 * std::numbers::pi * (x + 2 * y + 3 * z)) +
                                 c2 * std::polar(1.0, -2 * std::numbers::pi * (-x + 2 * y - 3 * z)))
                                    .real();
        EXPECT_NEAR(map.at(u, v, w), expected, 1e-12) << u << " " << v << " " << w;
      }
}

}  // namespace
}  // namespace orvex::maps
