// DODUVU's energy of an H atom: the element parameters, the cell metric against gemmi, the pair
// potential's cut-off at 6 A, the clamped contour mode and the restraint terms, the gradient against
// finite differences, and the minimiser against a brute-force scan of the same energy.
#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <cmath>
#include <numbers>

#include "orvex/hydex/potential.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::hydex {
namespace {

// The slots and atoms start out empty or at their defaults for the test to fill. In a cube a
// difference along one axis times the edge is the distance in A, which keeps the expected values
// easy to work out by hand.
PotentialField cubic_field(double edge) {
  return PotentialField{Metric(xtalmath::UnitCell(edge, edge, edge, 90, 90, 90)), {}, {}};
}

// The parameters are table constants, so they are compared exactly. Here d is the whole-number
// power of r in the repulsive term, and atomic number 0 has no entry.
TEST(HydexPotential, ElementParametersByAtomicNumber) {
  const struct {
    int z;
    double a, b, c;
    int d;
  } cases[] = {{1, 6600.0, 4.08, 49.2, 0},   {6, 44800.0, 2.04, 125.0, 6},  {7, 52100.0, 2.04, 132.0, 6},
               {8, 42000.0, 2.04, 132.7, 6}, {26, 25650.0, 3.56, 366.7, 0}, {24, 40500.0, 3.851, 265.2, 0},
               {77, 43500.0, 3.54, 550.0, 0}};
  for (const auto& c : cases) {
    // A fresh object for each case keeps one element's values from passing for the next one's.
    PairPotential p;
    ASSERT_TRUE(potential_of_element(c.z, p)) << c.z;
    EXPECT_EQ(p.a, c.a) << c.z;
    EXPECT_EQ(p.b, c.b) << c.z;
    EXPECT_EQ(p.c, c.c) << c.z;
    EXPECT_EQ(p.d, c.d) << c.z;
  }
  PairPotential p;
  EXPECT_FALSE(potential_of_element(0, p));
}

TEST(HydexPotential, SlotsFromTheModelsElementTypes) {
  READPROPERTIESFILE(orvex_test::data_dir().string());
  std::array<PairPotential, ELEMENT_SLOTS> slots{};
  std::vector<std::string> lines;
  std::string unknown;
  // Slots are filled in the order of the type list, and the symbols match in either case: "h" and
  // "FE" are found.
  ASSERT_TRUE(fill_element_slots(
      slots, {"C", "h", "FE", "Ru"}, [&](const std::string& l) { lines.push_back(l); }, unknown));
  EXPECT_EQ(slots[0].a, 44800.0);
  EXPECT_EQ(slots[1].a, 6600.0);
  EXPECT_EQ(slots[2].a, 25650.0);  // iron, Z 26
  EXPECT_EQ(slots[3].a, 43500.0);  // ruthenium, Z 44
  // Three heading lines come before the four elements, so lines[3] is carbon, the first type.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[0], "     Parameters used in the expression V(r) = A*exp(-B*r)r**D - C/r**6");
  // The last 33 characters are A, B and C in ten columns each and D in three.
  EXPECT_EQ(lines[3].substr(lines[3].size() - 33), "  44800.00      2.04    125.00  6");
  EXPECT_NE(lines[3].find(" Carbon"), std::string::npos) << lines[3];
  EXPECT_FALSE(fill_element_slots(
      slots, {"C", "Xx"}, [](const std::string&) {}, unknown));
  // On failure the symbol that was not found is handed back for the caller to report.
  EXPECT_EQ(unknown, "Xx");
}

// None of the cell angles is 90 degrees, so the cross terms of the metric count; with a
// right-angled cell an error in them would not show.
TEST(HydexPotential, DistancesFollowTheCellMetric) {
  const Metric metric(xtalmath::UnitCell(9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035));
  const gemmi::UnitCell cell(9.7438, 9.9224, 10.984, 64.0859, 78.3544, 63.5035);
  const Frac p{0.417913, 0.322341, 0.355894}, q{0.363569, 0.227258, 0.309956};
  const double expected = cell.orthogonalize(gemmi::Fractional(p[0], p[1], p[2]))
                              .dist(cell.orthogonalize(gemmi::Fractional(q[0], q[1], q[2])));
  EXPECT_NEAR(metric.distance(p, q), expected, 1e-5);
}

TEST(HydexPotential, PairPotentialCutOffClampAndRestraints) {
  PotentialField field = cubic_field(12.0);
  field.atoms = {{{0.25, 0.5, 0.5}, 1}, {{0.0, 0.0, 0.0}, 1}};
  Site site;
  site.kind = 0;
  // Neighbours are indices from 0 into field.atoms, while an atom's type counts from 1 into the
  // slots, so type 1 uses slots[0].
  site.neighbours = {0};
  const PairPotential& c = field.slots[0];
  auto v = [&](double r) { return c.a * std::exp(-c.b * r) / std::pow(r, c.d) - c.c / std::pow(r, 6); };
  // 6 A away the neighbour counts, 6.01 A away it does not.
  EXPECT_NEAR(field.energy({0.75, 0.5, 0.5}, site, EnergyMode::restrained).value, v(6.0), 1e-12);
  EXPECT_EQ(field.energy({0.7509, 0.5, 0.5}, site, EnergyMode::restrained).value, 0.0);
  // 0.3 A away: the contour takes 0.9 A, the minimiser's modes stop.
  const Frac close{0.275, 0.5, 0.5};
  const Energy clamped = field.energy(close, site, EnergyMode::contour);
  EXPECT_FALSE(clamped.too_close);
  EXPECT_NEAR(clamped.value, v(0.9), 1e-9);
  EXPECT_TRUE(field.energy(close, site, EnergyMode::restrained).too_close);
  // Bonded to atom 1 (target 1.6, sigma 0.05) at 2.4 A, with atom 2 far away: restraint only.
  site.kind = 1;
  site.target[0] = 1.6;
  site.sigma[0] = 0.05;
  site.neighbours = {0, 1};
  const Frac h{0.45, 0.5, 0.5};
  // The penalty is the squared deviation over sigma squared, with no factor of one half: 0.64 /
  // 0.0025 = 256. Atom 2 is about 10 A away, past the cut-off, and the bonded atom adds no pair
  // energy, so nothing else enters the sum.
  const double restraint = (2.4 - 1.6) * (2.4 - 1.6) / 0.0025;
  EXPECT_NEAR(field.energy(h, site, EnergyMode::restrained).value, restraint, 1e-9);
  // Without the restraint the same point has no energy left, which shows that the bonded atom is
  // left out of the pair sum in this mode too.
  EXPECT_NEAR(field.energy(h, site, EnergyMode::unrestrained).value, 0.0, 1e-12);
}

TEST(HydexPotential, GradientMatchesFiniteDifferences) {
  PotentialField field{Metric(xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90, 102.982, 90)), {}, {}};
  field.atoms = {{{0.3, 0.4, 0.5}, 1}, {{0.45, 0.35, 0.55}, 2}, {{0.2, 0.55, 0.4}, 1}};
  potential_of_element(26, field.slots[1]);
  Site site;
  site.kind = 1;
  site.target[0] = 1.6;
  site.neighbours = {0, 1, 2};
  // This point is about 0.88 A from the bonded atom, far short of the 1.6 A target, so the
  // restraint adds its own slope to that of the two pair terms.
  const Frac p{0.33, 0.47, 0.56};
  const Energy e = field.energy(p, site, EnergyMode::restrained);
  ASSERT_FALSE(e.too_close);
  // The gradient is taken per unit of fractional coordinate, not per A, so the step of 1e-6 is
  // fractional too. The central difference divides by twice that step.
  for (int i = 0; i < 3; ++i) {
    Frac up = p, down = p;
    up[i] += 1e-6;
    down[i] -= 1e-6;
    const double numeric = (field.energy(up, site, EnergyMode::restrained).value -
                            field.energy(down, site, EnergyMode::restrained).value) /
                           2e-6;
    // The tolerance is relative for large slopes and falls back to 1e-4 absolute when the slope is
    // below 1.
    EXPECT_NEAR(e.gradient[i], numeric, 1e-4 * std::max(1.0, std::abs(numeric))) << i;
  }
}

TEST(HydexPotential, TheMinimiserFindsTheLowestEnergyOfAScan) {
  // An iron atom with a carbon 3 A away and an oxygen 3.2 A away; a terminal H of 1.6 A on the iron.
  PotentialField field = cubic_field(10.0);
  potential_of_element(26, field.slots[0]);
  potential_of_element(6, field.slots[1]);
  potential_of_element(8, field.slots[2]);
  field.atoms = {{{0.5, 0.5, 0.5}, 1}, {{0.8, 0.5, 0.5}, 2}, {{0.5, 0.82, 0.5}, 3}};
  Site site;
  site.kind = 1;
  site.target[0] = 1.6;
  site.neighbours = {0, 1, 2};
  const MinimiserSteps steps{{0.0002, 0.0002, 0.0002}, {0.01, 0.01, 0.01}};
  // The start is 0.5 A from the iron along each axis, 0.87 A in all, on the side away from the
  // carbon and the oxygen, so the minimiser must move outwards to reach 1.6 A.
  const Minimum m = minimise(field, site, {0.45, 0.45, 0.55}, steps, 250);
  ASSERT_TRUE(m.converged);
  // The scan: every direction on the sphere of radii about 1.6 A, 1 degree apart.
  double best = 1e300;
  for (int t = 0; t <= 180; ++t)
    for (int f = 0; f < 360; ++f)
      for (double r : {1.59, 1.595, 1.6, 1.605, 1.61}) {
        const double th = t * std::numbers::pi / 180, ph = f * std::numbers::pi / 180;
        // Dividing by the 10 A edge turns the offset from the iron into fractions.
        const Frac p{0.5 + r * std::sin(th) * std::cos(ph) / 10, 0.5 + r * std::sin(th) * std::sin(ph) / 10,
                     0.5 + r * std::cos(th) / 10};
        const Energy e = field.energy(p, site, EnergyMode::restrained);
        if (!e.too_close) best = std::min(best, e.value);
      }
  // The bound is one-sided: the scan sees only grid points, so a true minimum may lie below its
  // best value but not noticeably above it.
  EXPECT_LE(m.energy, best + 1e-3);
  EXPECT_NEAR(field.metric.distance(m.xyz, field.atoms[0].xyz), 1.6, 0.02);
}

TEST(HydexPotential, AStartWithoutSlopeAndAStartOnAnAtom) {
  PotentialField field = cubic_field(10.0);
  field.atoms = {{{0.5, 0.5, 0.5}, 1}};
  Site site;
  site.kind = 1;
  site.target[0] = 1.0;
  site.neighbours = {0};
  const MinimiserSteps steps{{0.002, 0.002, 0.002}, {0.01, 0.01, 0.01}};
  // The H starts 0.1 * 10 = 1.0 A from its only neighbour, exactly on target. The restraint has no
  // slope there, so one evaluation is enough to converge.
  const Minimum still = minimise(field, site, {0.6, 0.5, 0.5}, steps, 250);
  EXPECT_TRUE(still.converged);
  EXPECT_EQ(still.evaluations, 1);
  // This start is 0.2 A from the atom, where the energy reports too_close instead of clamping, so
  // the minimiser gives up.
  const Minimum on_atom = minimise(field, site, {0.5, 0.5, 0.52}, steps, 250);
  EXPECT_FALSE(on_atom.converged);
}

}  // namespace
}  // namespace orvex::hydex
