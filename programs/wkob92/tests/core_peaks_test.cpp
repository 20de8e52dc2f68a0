// The peak search on structure-factor maps of published models (coefficients worked out in the test
// with gemmi's IT92 factors): the published atoms are found within 0.15 Å, judged by the suite's own
// matcher allowing symmetry equivalents, and the highest peaks are atoms. Small hand-drawn maps check
// the plateau rule, the merging of symmetry images and the occupancy of a special position.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "cell_of.hpp"
#include "fourier_model.hpp"
#include "wkob92/fft.hpp"
#include "wkob92/mapgeom.hpp"
#include "wkob92/peaks.hpp"
#include "wkob92/symbols.hpp"

namespace {

using fourier_test::Structure;

struct Case {
  const char* structure;
  const char* symbol;
  double d_min;
  double tolerance;  // Å
};

// The nearest image (Å) of a published atom to a position.
double nearest_atom(const Structure& s, const std::array<float, 3>& p) {
  double best = 1e9;
  for (const auto& a : s.atoms)
    for (const auto& op : s.ops) {
      const auto x = orvex::match_test::apply(op, a.x);
      double d[3];
      for (int i = 0; i < 3; ++i)
        d[i] =
            std::remainder(static_cast<double>(p[static_cast<std::size_t>(i)]) - x[static_cast<std::size_t>(i)], 1.0);
      best = std::min(best, std::sqrt(orvex::match_test::dist2(s.cell, d)));
    }
  return best;
}

class ModelMap : public ::testing::TestWithParam<Case> {};

TEST_P(ModelMap, PeaksLieOnThePublishedAtoms) {
  const Case& c = GetParam();
  Structure s = fourier_test::published(c.structure);
  // Disordered parts are left out: a half atom's peak may drown in the ripple of its neighbours.
  std::erase_if(s.atoms, [](const auto& a) { return a.occupancy < 0.99; });
  const auto symmetry = wkob92::INSYM(c.symbol, std::nullopt);
  ASSERT_TRUE(symmetry);
  const auto crystal =
      cell_of({static_cast<float>(s.cell[0]), static_cast<float>(s.cell[1]), static_cast<float>(s.cell[2]),
               static_cast<float>(s.cell[3]), static_cast<float>(s.cell[4]), static_cast<float>(s.cell[5])});
  const auto grid = wkob92::choose_grid(crystal.edges, 1.0f / 3.0f);
  wkob92::MapTransform transform(grid.nx, grid.ny, grid.nz);
  wkob92::DensityMap map;
  const auto coef = fourier_test::model_coefficients(s, c.d_min, 2.0);
  transform.transform(coef, map);
  float modulus = 0.0f;
  for (const auto& k : coef) modulus += std::hypot(k.a, k.b);
  wkob92::scale_and_round(map, 3000.0f / modulus);

  const int non_h = static_cast<int>(s.atoms.size() * s.ops.size());
  const wkob92::PeakSearchResult r = wkob92::search_peaks(map, crystal, *symmetry, non_h, {});
  ASSERT_GE(r.peaks.size(), s.atoms.size());
  EXPECT_NEAR(r.expected_atoms, static_cast<float>(s.atoms.size()), 1e-3f);
  std::vector<std::array<double, 3>> sites;
  for (std::size_t i = 0; i < std::min(r.peaks.size(), s.atoms.size() + 5); ++i)
    sites.push_back({r.peaks[i].xyz[0], r.peaks[i].xyz[1], r.peaks[i].xyz[2]});
  EXPECT_DOUBLE_EQ(orvex::match_test::matched_fraction(s, sites, c.tolerance), 1.0);
  // The highest peaks, as many as there are atoms, are the atoms.
  for (std::size_t i = 0; i < s.atoms.size(); ++i)
    EXPECT_LT(nearest_atom(s, r.peaks[i].xyz), c.tolerance) << "peak " << i + 1;
  EXPECT_GE(r.expected, static_cast<int>(s.atoms.size()) - 1);
  EXPECT_GE(r.atoms, r.expected);
  for (std::size_t i = 1; i < r.peaks.size(); ++i) EXPECT_GE(r.peaks[i - 1].height, r.peaks[i].height);
}

INSTANTIATE_TEST_SUITE_P(Published, ModelMap,
                         ::testing::Values(Case{"sucrose", "p 21", 0.8, 0.15}, Case{"alert", "p -1", 0.8, 0.15},
                                           Case{"p21c", "p 21/c", 0.9, 0.2}));

// A 10 Å cube with Gaussian blobs drawn straight onto a 20-point grid.
struct Drawn {
  wkob92::CrystalData crystal = cell_of({10.0f, 10.0f, 10.0f, 90.0f, 90.0f, 90.0f});
  wkob92::DensityMap map;
  Drawn() {
    map.nx = map.ny = map.nz = 20;
    map.values.assign(8000, 0.0f);
  }
  void blob(std::array<float, 3> at, float height) {
    for (int z = 0; z < 20; ++z)
      for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
          const std::array<float, 3> p{x / 20.0f, y / 20.0f, z / 20.0f};
          float d2 = 0.0f;
          for (std::size_t i = 0; i < 3; ++i) {
            const float d = (p[i] - at[i]) - std::round(p[i] - at[i]);
            d2 += 100.0f * d * d;
          }
          map.values[map.index(x, y, z)] += std::round(height * std::exp(-2.0f * d2));
        }
  }
};

TEST(PeakSearch, SymmetryImagesMergeAndSpecialSitesHaveTheirOccupancy) {
  const auto p21 = wkob92::INSYM("p 21", std::nullopt);
  ASSERT_TRUE(p21);
  Drawn d;
  d.blob({0.2f, 0.15f, 0.3f}, 1000.0f);
  d.blob({-0.2f, 0.65f, -0.3f}, 1000.0f);  // its image under the screw axis
  d.blob({0.6f, 0.4f, 0.1f}, 600.0f);
  wkob92::PeakSettings settings;
  settings.requested = 2;
  const auto r = wkob92::search_peaks(d.map, d.crystal, *p21, 4, settings);
  ASSERT_GE(r.peaks.size(), 2u);
  EXPECT_FLOAT_EQ(r.peaks[0].height, 1000.0f);
  EXPECT_FLOAT_EQ(r.peaks[1].height, 600.0f);
  EXPECT_FLOAT_EQ(r.peaks[0].occupancy, 1.0f);
  for (std::size_t i = 2; i < r.peaks.size(); ++i) EXPECT_LT(r.peaks[i].height, 600.0f);

  const auto p2 = wkob92::INSYM("p 2", std::nullopt);
  ASSERT_TRUE(p2);
  Drawn axis;
  axis.blob({0.0f, 0.3f, 0.5f}, 900.0f);  // on the twofold axis at x = 0, z = 1/2
  const auto on_axis = wkob92::search_peaks(axis.map, axis.crystal, *p2, 2, settings);
  ASSERT_FALSE(on_axis.peaks.empty());
  EXPECT_FLOAT_EQ(on_axis.peaks[0].occupancy, 0.5f);
  EXPECT_NEAR(on_axis.peaks[0].xyz[1], 0.3f, 1e-3f);
}

TEST(PeakSearch, APlateauOfTwoEqualPointsGivesOnePeak) {
  const auto p1 = wkob92::INSYM("p 1", std::nullopt);
  ASSERT_TRUE(p1);
  Drawn d;
  d.map.values[d.map.index(5, 5, 5)] = 500.0f;
  d.map.values[d.map.index(6, 5, 5)] = 500.0f;
  wkob92::PeakSettings settings;
  settings.requested = 1;
  settings.min_distance = 0.1f;  // smaller than the 0.5 Å between the two points: no merging helps
  const auto r = wkob92::search_peaks(d.map, d.crystal, *p1, 1, settings);
  int found = 0;
  for (const auto& p : r.peaks) found += p.height == 500.0f ? 1 : 0;
  EXPECT_EQ(found, 1);
  EXPECT_EQ(r.atoms, 1);
}

TEST(PeakSearch, ACentrosymmetricMapIsSearchedOverHalfItsSections) {
  const auto p1bar = wkob92::INSYM("p -1", std::nullopt);
  ASSERT_TRUE(p1bar);
  wkob92::PeakSettings settings;
  settings.requested = 1;
  // A lone blob beyond section NY/2 = 10 is never reached; its centrosymmetric image would have been.
  Drawn beyond;
  beyond.blob({0.3f, 0.75f, 0.4f}, 1000.0f);
  for (const auto& p : wkob92::search_peaks(beyond.map, beyond.crystal, *p1bar, 2, settings).peaks)
    EXPECT_LT(p.height, 1000.0f);
  Drawn within;
  within.blob({0.7f, 0.25f, 0.6f}, 1000.0f);
  const auto r = wkob92::search_peaks(within.map, within.crystal, *p1bar, 2, settings);
  ASSERT_EQ(r.peaks.size(), 1u);
  EXPECT_FLOAT_EQ(r.peaks[0].height, 1000.0f);
  EXPECT_NEAR(r.peaks[0].xyz[1], 0.25f, 1e-4f);
}

}  // namespace
