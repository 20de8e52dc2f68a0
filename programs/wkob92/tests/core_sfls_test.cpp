// Structure factors of the published models against the test's own sum (gemmi's IT92 factors and
// gemmi's parse of the result file's symmetry), and the diagonal least squares bringing a displaced model
// back to the published positions.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <vector>

#include "cell_of.hpp"
#include "fourier_model.hpp"
#include "wkob92/sfls.hpp"
#include "wkob92/symbols.hpp"

namespace {

using fourier_test::Structure;

// reflections and reference run in parallel: entry i of both belongs to the same hkl, and the
// tests compare results by that index.
struct Fixture {
  Structure s;
  wkob92::CrystalData crystal;
  wkob92::SymmetryData symmetry;
  std::vector<wkob92::Species> species;
  std::vector<wkob92::CycleReflection> reflections;
  std::vector<std::complex<double>> reference;
  wkob92::Model model;
};

Fixture set_up(const char* name, const char* symbol, std::vector<wkob92::ContentEntry> content, double d_min,
               double b) {
  Fixture u;
  u.s = fourier_test::published(name);
  // This must come before the coefficients are formed: the model below gives every atom occupancy
  // 1, so the reference sum has to be over the same fully occupied atoms.
  std::erase_if(u.s.atoms, [](const auto& a) { return a.occupancy < 0.99; });
  u.crystal =
      cell_of({static_cast<float>(u.s.cell[0]), static_cast<float>(u.s.cell[1]), static_cast<float>(u.s.cell[2]),
               static_cast<float>(u.s.cell[3]), static_cast<float>(u.s.cell[4]), static_cast<float>(u.s.cell[5])});
  u.symmetry = *wkob92::INSYM(symbol, std::nullopt);
  const auto sp = wkob92::read_species(orvex_test::data_file("form.dat"), content);
  EXPECT_TRUE(sp.error.empty()) << sp.error;
  u.species = sp.species;
  const gemmi::UnitCell uc = fourier_test::unit_cell(u.s);
  for (const auto& c : fourier_test::model_coefficients(u.s, d_min, b)) {
    // The origin term is skipped before either vector grows, which keeps the two in step.
    if (c.h == 0 && c.k == 0 && c.l == 0) continue;
    // 1/d² over 4 is (sin θ/λ)²; at d = 1 Å it is 0.25.
    const double s2 = uc.calculate_1_d2(gemmi::Miller{{c.h, c.k, c.l}}) / 4.0;
    u.reflections.push_back({{c.h, c.k, c.l}, std::hypot(c.a, c.b), static_cast<float>(s2)});
    u.reference.emplace_back(c.a, c.b);
  }
  for (const auto& a : u.s.atoms) {
    // The atomic number is recovered as weight over occupancy, rounded because both are floating
    // point. Species numbers in the model count from 1, so the 0 set below means that no species
    // matched, and the check after the loop catches it.
    const int z = static_cast<int>(std::lround(a.weight / a.occupancy));
    int sp_index = 0;
    for (std::size_t i = 0; i < u.species.size(); ++i)
      if (u.species[i].atomic_number == z) sp_index = static_cast<int>(i) + 1;
    EXPECT_GT(sp_index, 0) << a.name;
    u.model.atoms.push_back({sp_index,
                             {static_cast<float>(a.x[0]), static_cast<float>(a.x[1]), static_cast<float>(a.x[2])},
                             1.0f,
                             static_cast<float>(b)});
  }
  u.model.overall_b = static_cast<float>(b);
  return u;
}

// The contents are for the whole cell: sucrose, C12H22O11, with two molecules in P21 gives 24 C,
// 44 H and 22 O.
struct Case {
  const char* name;
  const char* symbol;
  std::vector<wkob92::ContentEntry> content;
};

class PublishedFc : public ::testing::TestWithParam<Case> {};

TEST_P(PublishedFc, EqualTheIndependentSumWithinOneThousandth) {
  const Case& c = GetParam();
  Fixture u = set_up(c.name, c.symbol, c.content, 1.0, 2.5);
  wkob92::StructureFactors sf(u.crystal, u.symmetry, u.species);
  wkob92::SfRecycling rec;
  rec.stage = 1;
  const auto r = sf.run(wkob92::SfMode::structure_factors, 3, 1, u.reflections, u.model, rec);
  double sum_ref = 0.0, sum_diff = 0.0, mean = 0.0;
  for (const auto& f : u.reference) mean += std::abs(f);
  mean /= static_cast<double>(u.reference.size());
  int strong = 0;
  for (std::size_t i = 0; i < u.reference.size(); ++i) {
    const double want = std::abs(u.reference[i]);
    sum_ref += want;
    sum_diff += std::fabs(r.fc[i] - want);
    // Reflections weaker than the mean count in the overall sums only. Their own tolerance of 1e-3
    // * want would shrink towards nothing, and the phase of a small sum is poorly determined.
    if (want < mean) continue;
    ++strong;
    EXPECT_NEAR(r.fc[i], want, 1e-3 * want)
        << u.reflections[i].hkl.h << " " << u.reflections[i].hkl.k << " " << u.reflections[i].hkl.l;
    // Both phases are brought to degrees and compared around the circle: 359 against -1.2 differs
    // by 360.2, which fmod turns into 0.2. A difference of 359.8 would also count as 0.2 through
    // the min below. Whole degrees allow an error of 0.5.
    double d = std::fabs(r.phase[i] - std::arg(u.reference[i]) * 180.0 / std::numbers::pi);
    d = std::fmod(d, 360.0);
    EXPECT_LE(std::min(d, 360.0 - d), 0.51);  // whole degrees
  }
  EXPECT_GT(strong, 100);
  EXPECT_LT(sum_diff / sum_ref, 1e-3);
  EXPECT_NEAR(r.scale, 1.0f, 1e-3f);  // Fo = |Fc|: K = 1
  EXPECT_LT(rec.residual, 1e-3f);
  // The map coefficient is 2K Fo - Fc. The 1 added to Fc in the tolerance keeps it from vanishing
  // for very weak reflections.
  for (std::size_t i = 0; i < u.reference.size(); ++i)
    EXPECT_NEAR(r.coefficient[i], 2.0f * r.scale * u.reflections[i].fo - r.fc[i], 1e-3f * (1.0f + r.fc[i]));
}

INSTANTIATE_TEST_SUITE_P(
    Published, PublishedFc,
    ::testing::Values(Case{"sucrose", "p 21", {{"c", 24}, {"h", 44}, {"o", 22}}},
                      Case{"p21c", "p 21/c", {{"c", 136}, {"h", 96}, {"o", 16}, {"f", 144}, {"al", 4}, {"ga", 4}}}));

TEST(DiagonalLeastSquares, ADisplacedModelRefinesBack) {
  Fixture u = set_up("sucrose", "p 21", {{"c", 24}, {"h", 44}, {"o", 22}}, 1.0, 2.5);
  const std::vector<wkob92::ModelAtom> truth = u.model.atoms;
  // Displacements of 0.1 to 0.2 Å in changing directions; the first atom keeps its y, which fixes the
  // origin along the polar axis.
  for (std::size_t a = 0; a < u.model.atoms.size(); ++a)
    for (std::size_t i = 0; i < 3; ++i) {
      if (a == 0 && i == 1) continue;
      // The remainder runs from 0 to 4, giving 0.1 to 0.2 Å, and the sign is plus when a + i is
      // odd. Atom a = 1 along i = 0 has remainder 2 and moves by +0.15 Å; dividing by an edge of
      // 7.5 Å would make that 0.02 in fractions.
      const float angstrom =
          (0.1f + 0.1f * static_cast<float>((a * 7 + i * 3) % 5) / 4.0f) * (((a + i) % 2) ? 1.0f : -1.0f);
      u.model.atoms[a].xyz[i] += angstrom / u.crystal.edges[i];
    }
  const auto distance = [&](std::size_t a) {
    double d[3];
    for (std::size_t i = 0; i < 3; ++i) d[i] = u.model.atoms[a].xyz[i] - truth[a].xyz[i];
    return std::sqrt(orvex::match_test::dist2(u.s.cell, d));
  };
  wkob92::StructureFactors sf(u.crystal, u.symmetry, u.species);
  wkob92::SfRecycling rec;
  rec.stage = 1;
  rec.live_atoms = rec.peaks_kept = rec.peaks_expected = static_cast<int>(truth.size());
  sf.run(wkob92::SfMode::structure_factors, 3, 1, u.reflections, u.model, rec);
  const float r_start = rec.residual;
  // The displaced model must start out clearly wrong, or the fall of the residual checked after
  // the cycles would prove little.
  EXPECT_GT(r_start, 0.15f);
  float r_prev = r_start;
  // Six cycles work on the same model and rec, so each starts from what the one before left; the
  // 1e-4 leaves room for rounding near convergence.
  for (int cycle = 3; cycle < 9; ++cycle) {
    sf.run(wkob92::SfMode::refine, cycle, 7, u.reflections, u.model, rec);
    EXPECT_LE(rec.residual, r_prev + 1e-4f) << "cycle " << cycle;
    r_prev = rec.residual;
  }
  EXPECT_LT(rec.residual, 0.25f * r_start);
  EXPECT_LT(rec.residual, 0.03f);
  EXPECT_FLOAT_EQ(u.model.atoms[0].xyz[1], truth[0].xyz[1]);  // the polar axis is never refined for atom 1
  for (std::size_t a = 0; a < truth.size(); ++a) EXPECT_LT(distance(a), 0.05) << u.s.atoms[a].name;
  for (const auto& atom : u.model.atoms) EXPECT_GT(atom.species, 0);
}

TEST(StructureFactors, CentrosymmetricPhasesAreNoughtOrHalfATurnAndCancelledReflectionsGetPhase360) {
  // Two equal atoms at x and x + 1/2 along a: every odd h cancels exactly.
  auto crystal = cell_of({8.0f, 9.0f, 10.0f, 90.0f, 90.0f, 90.0f});
  const auto symmetry = *wkob92::INSYM("p -1", std::nullopt);
  const auto sp = wkob92::read_species(orvex_test::data_file("form.dat"), {{"c", 4}});
  wkob92::StructureFactors sf(crystal, symmetry, sp.species);
  wkob92::Model model;
  // A step of 1/2 in x adds h/2 turns: for h = 1 the angles 0.1 and 0.6 turns have opposite
  // cosines, while for h = 2 the angles 0.2 and 1.2 agree and the atoms add up.
  model.atoms = {{1, {0.1f, 0.2f, 0.3f}, 1.0f, 2.0f}, {1, {0.6f, 0.2f, 0.3f}, 1.0f, 2.0f}};
  std::vector<wkob92::CycleReflection> refl;
  for (int h = 0; h < 4; ++h)
    for (int k = -2; k <= 2; ++k) {
      const float s2 = (h * h / 64.0f + k * k / 81.0f + 1.0f / 100.0f) / 4.0f;
      refl.push_back({{h, k, 1}, 10.0f, s2});
    }
  wkob92::SfRecycling rec;
  const auto r = sf.run(wkob92::SfMode::structure_factors, 2, 1, refl, model, rec);
  for (std::size_t i = 0; i < refl.size(); ++i) {
    // A phase of nought is written as 360, so 0 itself would fail here.
    EXPECT_TRUE(r.phase[i] == 180 || r.phase[i] == 360) << r.phase[i];
    if (refl[i].hkl.h % 2 != 0) {
      EXPECT_EQ(r.fc[i], 0.0f);
      EXPECT_EQ(r.phase[i], 360);
      EXPECT_FLOAT_EQ(r.coefficient[i], 2.0f * r.scale * 10.0f);
    }
  }
}

}  // namespace

// The structure factors' sine and cosine are the library's own floats, bit for bit, over the angles a
// reflection and an atom give (every 97th float from 1e-8 to 2 pi, and the quarter turns): a value off in
// its last bit leads a recycling of a poor phase set down another path on a large cell.
TEST(StructureFactors, SineAndCosineAreTheLibrarysToTheLastBit) {
  std::vector<float> angles{0.0f, std::numbers::pi_v<float> / 2.0f, std::numbers::pi_v<float>,
                            1.5f * std::numbers::pi_v<float>, 2.0f * std::numbers::pi_v<float>};
  const std::uint32_t last = std::bit_cast<std::uint32_t>(2.0f * std::numbers::pi_v<float>);
  // Positive floats sort in the same order as their bit patterns, so stepping the integer by 97
  // climbs steadily from 1e-8 to 2 pi, in about 2.5 million angles. The quarter turns are listed
  // above because the steps may miss them.
  for (std::uint32_t bits = std::bit_cast<std::uint32_t>(1e-8f); bits < last; bits += 97)
    angles.push_back(std::bit_cast<float>(bits));
  std::vector<float> sines(angles.size()), cosines(angles.size());
  wkob92::sin_cos(angles, sines, cosines);
  int wrong = 0;
  for (std::size_t i = 0; i < angles.size(); ++i) {
    // Comparing bits also tells -0 from +0, which == would not.
    const bool same = std::bit_cast<std::uint32_t>(sines[i]) == std::bit_cast<std::uint32_t>(std::sin(angles[i])) &&
                      std::bit_cast<std::uint32_t>(cosines[i]) == std::bit_cast<std::uint32_t>(std::cos(angles[i]));
    // The increment runs for each mismatch, so wrong counts them all although only the first five
    // are printed.
    if (!same && ++wrong <= 5)
      ADD_FAILURE() << "angle " << std::hexfloat << angles[i] << ": " << sines[i] << " " << cosines[i] << " against "
                    << std::sin(angles[i]) << " " << std::cos(angles[i]);
  }
  EXPECT_EQ(wrong, 0) << " of " << angles.size() << " angles";
}
