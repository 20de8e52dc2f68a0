// Peaks and holes of a map at the extrema of its Fourier series, as a brute-force search finds them: on a
// small iron structure against a Fourier sum worked out here by hand, and on p21c (Ga and Al) against its
// series searched on a fine grid round each listed site.
#include <gemmi/it92.hpp>
#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex/maps/fourier_job.hpp"
#include "orvex/maps/peaks.hpp"
#include "xtalmath/text.hpp"

namespace orvex::maps {
namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// Values of a density along a row: out[i] at start + i step.
using RowValues = std::function<void(const Fractional& start, const Fractional& step, std::span<double> out)>;

// The lowest (sign -1) or highest (sign +1) value of a density within `radius` (Å) of `centre`, searched
// on a grid of 0.08 Å, then on grids five and twenty-five times finer round the best point so far; its
// place is returned in `best`. The ball keeps the search to the one extremum: the slope of a higher
// neighbour begins farther out.
double brute_force(const RowValues& rows, const xtalmath::UnitCell& cell, const Fractional& centre, double radius,
                   double sign, Fractional& best) {
  const std::array<double, 3> edge{cell.a(), cell.b(), cell.c()};
  double extreme = -1e300;
  Fractional around = centre;
  double step = 0.08;
  for (int pass = 0; pass < 3; ++pass) {
    // Each finer grid reaches past the half step of the one before along every axis.
    const int n = pass == 0 ? static_cast<int>(std::ceil(radius / step)) : 3;
    std::vector<double> row(static_cast<std::size_t>(2 * n + 1));
    Fractional found = around;
    for (int j = -n; j <= n; ++j)
      for (int k = -n; k <= n; ++k) {
        const Fractional start{around[0] - n * step / edge[0], around[1] + j * step / edge[1],
                               around[2] + k * step / edge[2]};
        std::fill(row.begin(), row.end(), 0.0);
        rows(start, {step / edge[0], 0, 0}, row);
        for (int i = 0; i <= 2 * n; ++i) {
          const Fractional x{start[0] + i * step / edge[0], start[1], start[2]};
          if (sign * row[static_cast<std::size_t>(i)] > extreme && lattice_distance(x, centre, cell) <= radius) {
            extreme = sign * row[static_cast<std::size_t>(i)];
            found = x;
          }
        }
      }
    around = found;
    step /= 5;
  }
  best = around;
  return sign * extreme;
}

// Iron with two oxygens and a carbon in P1, its reflections to 0.8 Å with Fc by hand (gemmi's IT92 form
// factors, isotropic displacement): a calculated map's ripples round the iron are what a heavy atom's
// holes are.
struct IronCluster {
  struct Site {
    gemmi::El element;
    Fractional x;
    double u;
  };
  const std::vector<Site> sites{{gemmi::El::Fe, {0.10, 0.20, 0.30}, 0.012},
                                {gemmi::El::O, {0.30, 0.22, 0.31}, 0.02},
                                {gemmi::El::O, {0.08, 0.38, 0.33}, 0.02},
                                {gemmi::El::C, {0.45, 0.60, 0.75}, 0.03}};
  const xtalmath::UnitCell cell{8, 9, 10, 90, 100, 90};
  const gemmi::UnitCell theirs{8, 9, 10, 90, 100, 90};
  std::vector<Reflection> reflections;  // one of each Friedel pair
  double f000 = 0;

  IronCluster() {
    for (const Site& s : sites) f000 += gemmi::IT92<double>::get(s.element).calculate_sf(0);
    for (int h = 0; h <= 10; ++h)
      for (int k = -12; k <= 12; ++k)
        for (int l = -13; l <= 13; ++l) {
          // The half of the sphere with h > 0, or h = 0 and k > 0, or h = k = 0 and l > 0.
          if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
          const double s2 = theirs.calculate_1_d2(gemmi::Miller{{h, k, l}}) / 4;
          if (s2 > 1 / (4 * 0.8 * 0.8)) continue;
          std::complex<double> f;
          for (const Site& s : sites)
            f += gemmi::IT92<double>::get(s.element).calculate_sf(s2) *
                 std::exp(-8 * std::numbers::pi * std::numbers::pi * s.u * s2) *
                 std::polar(1.0, two_pi * (h * s.x[0] + k * s.x[1] + l * s.x[2]));
          reflections.push_back({{h, k, l}, std::abs(f), 0.1, f});
        }
  }

  // rho(x) = (F(000) + 2 sum over the half sphere of Re F(h) exp(-2 pi i h.x)) / V, along a row.
  void density(const Fractional& start, const Fractional& step, std::span<double> out) const {
    std::fill(out.begin(), out.end(), f000 / theirs.volume);
    for (const Reflection& r : reflections) {
      const auto& h = r.hkl;
      std::complex<double> wave =
          2.0 * r.fc * std::polar(1.0, -two_pi * (h[0] * start[0] + h[1] * start[1] + h[2] * start[2]));
      const std::complex<double> turn = std::polar(1.0, -two_pi * (h[0] * step[0] + h[1] * step[1] + h[2] * step[2]));
      for (double& v : out) {
        v += wave.real() / theirs.volume;
        wave *= turn;
      }
    }
  }
};

TEST(MapExtrema, HolesAndPeaksOfACalculatedMapAtTheMinimaAndMaximaOfTheHandSum) {
  const IronCluster iron;
  const SpaceGroupOps p1({SymOp::identity()}, false);
  const CoefficientSet set =
      map_coefficients(iron.reflections, CoefficientKind::calculated, p1, iron.cell, {}, iron.f000);
  ASSERT_EQ(set.terms.size(), iron.reflections.size());
  DensityMap map(choose_grid(iron.cell, p1, 0.33, set.terms), iron.cell);
  std::string error;
  ASSERT_TRUE(fourier_synthesis(set, p1, map, error)) << error;
  const FourierSeries series(set, p1, iron.cell);
  const Fractional fe = iron.sites[0].x;
  const RowValues hand = [&](const Fractional& start, const Fractional& step, std::span<double> out) {
    iron.density(start, step, out);
  };
  for (const bool holes : {true, false}) {
    SCOPED_TRACE(holes ? "holes" : "peaks");
    PeakSearch search;
    search.max_peaks = 6;
    search.negated = holes;
    const std::vector<Peak> sites = find_peaks(map, p1, search, &series);
    ASSERT_EQ(sites.size(), 6u);
    int near_iron = 0;
    for (const Peak& p : sites) {
      // The hand sum's own minimum (maximum) round the site.
      Fractional best{};
      const double extreme = brute_force(hand, iron.cell, p.xyz, 0.25, holes ? -1 : 1, best);
      EXPECT_NEAR(p.height, extreme, 2e-4) << p.xyz[0] << " " << p.xyz[1] << " " << p.xyz[2];
      EXPECT_LT(lattice_distance(p.xyz, best, iron.cell), 0.01);
      near_iron += lattice_distance(p.xyz, fe, iron.cell) < 1.0;
    }
    // The ripples of the iron are among the deepest holes; the iron is the highest peak.
    EXPECT_GE(near_iron, 1);
    if (!holes) {
      EXPECT_LT(lattice_distance(sites[0].xyz, fe, iron.cell), 0.02);
    }
  }
}

// The maps of p21c from its published model and data: the deepest holes (those beside its gallium and
// aluminium in the calculated and 2Fo - Fc maps) and the highest peak, each against the series searched round
// it. The difference map's holes agreed before; the maps with F(000) are those whose holes lay too shallow.
TEST(MapExtrema, HolesBesideTheGalliumOfP21cAtTheSeriesMinimum) {
  const MapInput& input = maps_test::published("p21c");
  std::vector<Fractional> heavy;
  for (int a = 0; a < STRUCTURE_MODEL.atom_count; ++a) {
    const std::string type = xtalmath::upper(STRUCTURE_MODEL.sfac_names[STRUCTURE_MODEL.atom_type[a] - 1]);
    if (type == "GA" || type == "AL") heavy.push_back(STRUCTURE_MODEL.xyz[a]);
  }
  ASSERT_EQ(heavy.size(), 2u);
  const struct {
    CoefficientKind kind;
    std::size_t holes;  // the deepest, checked
    bool beside_heavy;  // all of them within 1 Å of Ga or Al
  } cases[] = {{CoefficientKind::calculated, 3, true},
               {CoefficientKind::two_fo_fc, 3, true},
               {CoefficientKind::difference, 1, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(coefficient_name(c.kind));
    const CoefficientSet set = map_coefficients(input.reflections, c.kind, input.group, input.cell, {},
                                                c.kind == CoefficientKind::difference ? 0.0 : input.f000);
    DensityMap map(choose_grid(input.cell, input.group, 0.33, set.terms), input.cell);
    std::string error;
    ASSERT_TRUE(fourier_synthesis(set, input.group, map, error)) << error;
    const FourierSeries series(set, input.group, input.cell);
    const RowValues value = [&](const Fractional& start, const Fractional& step, std::span<double> out) {
      series.add_row(start, step, out);
    };
    PeakSearch deepest;
    deepest.max_peaks = 10;
    deepest.negated = true;
    const std::vector<Peak> holes = find_peaks(map, input.group, deepest, &series);
    PeakSearch highest;
    highest.max_peaks = 1;
    const std::vector<Peak> peaks = find_peaks(map, input.group, highest, &series);
    ASSERT_EQ(holes.size(), 10u);
    ASSERT_EQ(peaks.size(), 1u);
    // Deepest first, and none deeper than the lowest point of the grid misses.
    EXPECT_LE(holes[0].height, map.minimum());
    for (std::size_t i = 0; i < c.holes; ++i) {
      const Peak& p = holes[i];
      double nearest = 1e9;
      for (const Fractional& h : heavy)
        nearest = std::min(nearest, symmetry_distance(p.xyz, h, input.group, input.cell));
      if (c.beside_heavy) {
        EXPECT_LT(nearest, 1.0);
      }
      Fractional best{};
      const double lowest = brute_force(value, input.cell, p.xyz, 0.25, -1, best);
      EXPECT_NEAR(p.height, lowest, 1e-3) << "hole " << i + 1;
      EXPECT_LT(lattice_distance(p.xyz, best, input.cell), 0.01) << "hole " << i + 1;
    }
    Fractional best{};
    EXPECT_NEAR(peaks[0].height, brute_force(value, input.cell, peaks[0].xyz, 0.25, 1, best), 1e-3);
    EXPECT_LT(lattice_distance(peaks[0].xyz, best, input.cell), 0.01);
  }
}

}  // namespace
}  // namespace orvex::maps
