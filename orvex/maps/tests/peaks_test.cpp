// Peaks of Fo maps on the published atoms, the Ga-Ga vectors of a Patterson map, and the peak list.
#include "orvex/maps/peaks.hpp"

#include <algorithm>
#include <cmath>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex_test/structure_match.hpp"

namespace orvex::maps {
namespace {

namespace match = orvex::match_test;

// The shortest distance from p to any image of the published atom under the published symmetry.
double distance_to(const Fractional& p, const match::Structure& s, const match::Atom& atom,
                   const xtalmath::UnitCell& cell) {
  double best = 1e9;
  for (const gemmi::Op& op : s.ops) {
    const auto x = match::apply(op, atom.x);
    best = std::min(best, lattice_distance(p, {x[0], x[1], x[2]}, cell));
  }
  return best;
}

struct Synthesis {
  CoefficientSet coefficients;
  DensityMap map;
};

Synthesis synthesis(const MapInput& input, CoefficientKind kind, double spacing) {
  Synthesis s{map_coefficients(input.reflections, kind, input.group, input.cell, {}, input.f000), {}};
  s.map = DensityMap(choose_grid(input.cell, input.group, spacing, s.coefficients.terms), input.cell);
  std::string error;
  EXPECT_TRUE(fourier_synthesis(s.coefficients, input.group, s.map, error)) << error;
  return s;
}

struct AtomPeakCase {
  const char* structure;
  int heavier_z;      // atomic number of the heavier atoms
  int heavier_rank;   // the highest peak of a heavier atom is at most this far down the list
  bool median_above;  // the median peak of the heavier atoms is above every lighter atom's peak
};

class ObservedMapPeaks : public ::testing::TestWithParam<AtomPeakCase> {};

TEST_P(ObservedMapPeaks, HighestPeaksLieOnThePublishedAtomsInOrderOfElectrons) {
  const AtomPeakCase& c = GetParam();
  const MapInput& input = maps_test::published(c.structure);
  const match::Structure published = match::read_res(orvex_test::structure_file(c.structure, "res"));
  const std::size_t atoms = published.atoms.size();
  const Synthesis s = synthesis(input, CoefficientKind::observed, 0.25);
  const FourierSeries series(s.coefficients, input.group, input.cell);
  PeakSearch search;
  search.max_peaks = static_cast<int>(atoms);
  const std::vector<Peak> peaks = find_peaks(s.map, input.group, search, &series);
  ASSERT_EQ(peaks.size(), atoms);

  // Each peak on its own published atom.
  std::vector<int> owner(atoms, -1);
  std::vector<double> heavy;
  double highest_light = -1e9;
  std::size_t first_heavy = peaks.size();
  for (std::size_t p = 0; p < peaks.size(); ++p) {
    std::size_t nearest = 0;
    double best = 1e9;
    for (std::size_t a = 0; a < atoms; ++a) {
      const double d = distance_to(peaks[p].xyz, published, published.atoms[a], input.cell);
      if (d < best) {
        best = d;
        nearest = a;
      }
    }
    EXPECT_LT(best, 0.15) << "peak " << p + 1 << " height " << peaks[p].height << " nearest "
                          << published.atoms[nearest].name;
    EXPECT_EQ(owner[nearest], -1) << published.atoms[nearest].name << " has two peaks";
    owner[nearest] = static_cast<int>(p);
    if (published.atoms[nearest].weight >= c.heavier_z) {
      heavy.push_back(peaks[p].height);
      first_heavy = std::min(first_heavy, p);
    } else {
      highest_light = std::max(highest_light, peaks[p].height);
    }
  }
  for (std::size_t p = 1; p < peaks.size(); ++p) EXPECT_GE(peaks[p - 1].height, peaks[p].height);
  // Peak heights follow the electrons damped by each atom's own displacement, so a heavier atom that
  // moves more can fall below a still lighter one: the heavier atoms lead the list and, where there
  // are several, their median stands above every lighter atom.
  EXPECT_LT(first_heavy, static_cast<std::size_t>(c.heavier_rank));
  if (c.median_above) {
    std::sort(heavy.begin(), heavy.end());
    EXPECT_GT(heavy[heavy.size() / 2], highest_light);
  }
}

INSTANTIATE_TEST_SUITE_P(PublishedStructures, ObservedMapPeaks,
                         ::testing::Values(AtomPeakCase{"sucrose", 8, 1, true}, AtomPeakCase{"alert", 7, 2, false}),
                         [](const auto& info) { return std::string(info.param.structure); });

TEST(PattersonMap, GaGaVectorsOfP21cWithTheOriginHighest) {
  const MapInput& input = maps_test::published("p21c");
  const match::Structure published = match::read_res(orvex_test::structure_file("p21c", "res"));
  const auto ga = std::find_if(published.atoms.begin(), published.atoms.end(),
                               [](const match::Atom& a) { return a.name == "GA1"; });
  ASSERT_NE(ga, published.atoms.end());
  const DensityMap map = synthesis(input, CoefficientKind::patterson, 0.3).map;

  // The origin peak is the largest value of the map, at the origin itself.
  const auto top = std::max_element(map.values().begin(), map.values().end());
  EXPECT_EQ(top - map.values().begin(), 0);

  // The vectors between the Ga images: 2x 2y 2z, 2x 1/2 1/2-2z and 0 1/2-2y 1/2, as the published
  // operators give them.
  std::vector<Fractional> vectors;
  for (const gemmi::Op& a : published.ops)
    for (const gemmi::Op& b : published.ops) {
      const auto p = match::apply(a, ga->x), q = match::apply(b, ga->x);
      const Fractional v{wrap_unit(p[0] - q[0]), wrap_unit(p[1] - q[1]), wrap_unit(p[2] - q[2])};
      if (lattice_distance(v, {0, 0, 0}, input.cell) > 1.0) vectors.push_back(v);
    }
  ASSERT_EQ(vectors.size(), 12u);
  // Peaks are told apart by the symmetry of the Patterson function, not of the crystal.
  PeakSearch search;
  search.max_peaks = 4;
  search.exclude_origin = 1.0;
  const SpaceGroupOps patterson = input.group.patterson();
  const std::vector<Peak> peaks = find_peaks(map, patterson, search);
  ASSERT_EQ(peaks.size(), 4u);
  auto nearest_vector = [&](const Peak& p) {
    double best = 1e9;
    for (const Fractional& v : vectors) best = std::min(best, lattice_distance(p.xyz, v, input.cell));
    return best;
  };
  // The two Harker vectors (two Ga pairs each) are the highest peaks; the general vector 2x 2y 2z comes
  // among the next two, beside the Al-Al Harker peak near 0 0 1/2 that the light atoms near y = 1/4 raise.
  EXPECT_LT(nearest_vector(peaks[0]), 0.1);
  EXPECT_LT(nearest_vector(peaks[1]), 0.1);
  EXPECT_LT(std::min(nearest_vector(peaks[2]), nearest_vector(peaks[3])), 0.1);
  const Fractional general{wrap_unit(2 * ga->x[0]), wrap_unit(2 * ga->x[1]), wrap_unit(2 * ga->x[2])};
  EXPECT_TRUE(std::any_of(peaks.begin(), peaks.end(), [&](const Peak& p) {
    return symmetry_distance(p.xyz, general, patterson, input.cell) < 0.1;
  }));
}

TEST(PeakList, QAtomsForAResultFile) {
  const std::vector<Peak> peaks{{{0.25, 0.5, 0.125}, 3.456}, {{0.0, 0.999999, 0.5}, 1.2}};
  EXPECT_EQ(peak_atom_lines(peaks),
            "Q1    1  0.2500  0.5000  0.1250 11.000000  0.05    3.46\n"
            "Q2    1  0.0000  1.0000  0.5000 11.000000  0.05    1.20\n");
}

TEST(PeakSearch, SymmetryEquivalentsAreListedOnce) {
  // One Gaussian blob at (0.2, 0.3, 0.4) and its P-1 image at (0.8, 0.7, 0.6) give one peak.
  std::vector<SymOp> ops(2);
  ops[0].rot = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
  ops[1].rot = {{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}};
  const SpaceGroupOps group(ops, true);
  const xtalmath::UnitCell cell(8, 8, 8, 90, 90, 90);
  DensityMap map({32, 32, 32}, cell);
  for (int w = 0; w < 32; ++w)
    for (int v = 0; v < 32; ++v)
      for (int u = 0; u < 32; ++u) {
        double value = 0;
        for (const Fractional& centre : {Fractional{0.2, 0.3, 0.4}, Fractional{0.8, 0.7, 0.6}}) {
          const double d = lattice_distance({u / 32.0, v / 32.0, w / 32.0}, centre, cell);
          value += 5 * std::exp(-d * d / 0.18);
        }
        map.values()[map.index(u, v, w)] = value;
      }
  const std::vector<Peak> peaks = find_peaks(map, group);
  ASSERT_EQ(peaks.size(), 1u);
  EXPECT_LT(symmetry_distance(peaks[0].xyz, {0.2, 0.3, 0.4}, group, cell), 0.02);
  EXPECT_NEAR(peaks[0].height, 5, 0.05);
}

}  // namespace
}  // namespace orvex::maps
