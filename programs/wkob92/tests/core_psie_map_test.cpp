// The psi-e reflections of the E-map: a table of hand-worked groups on a small list 24, and on the
// published structures the phases the psi-e triplets give against the model's own phases (gemmi).
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "invariants_fixture.hpp"
#include "job_helpers.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/numerics.hpp"
#include "wkob92/phaseset.hpp"
#include "wkob92/psie_map.hpp"

namespace {

using wkob92::Hkl;
using wkob92::PsiEResult;

// I1(x)/I0(x) from the standard library's Bessel functions.
double bessel_ratio(double x) { return std::cyl_bessel_i(1.0, x) / std::cyl_bessel_i(0.0, x); }

wkob92::Reflection record(Hkl hkl, float e, int reference, int code) {
  wkob92::Reflection r;
  r.hkl = hkl;
  r.key = e;
  r.phase_word = 32 * reference + code;
  return r;
}

// One psi-e triplet: psi-e entry r with strong entries j and r3, each signed as its phase enters the sum
// phi_r + sign_j phi_j + sign_r3 phi_r3 + 15 delta = 0.
struct Triplet {
  int r, signed_j, signed_r3, g100, delta;
};

wkob92::RelationshipList list24(const std::vector<Triplet>& triplets, int psi_e_count) {
  wkob92::RelationshipList l;
  l.count = static_cast<int>(triplets.size());
  l.p = {l.count, psi_e_count, 0, 0};
  for (const Triplet& t : triplets) {
    l.array.push_back(static_cast<wkob92::Word>(wkob92::pack_relation({t.r, t.signed_j, 0})));
    l.array.push_back(static_cast<wkob92::Word>(wkob92::pack_relation({t.signed_r3, t.g100, t.delta})));
    l.array.push_back(0);
  }
  return l;
}

// Two strong reflections at 100 and 60 degrees with unit weight, then the psi-e reflections.
struct SmallMap {
  wkob92::ReflectionList list;
  std::vector<int> phases{100, 60};
  std::vector<float> weights{1.0f, 1.0f};
  explicit SmallMap(const std::vector<wkob92::Reflection>& psi_e) {
    list.records = {record({2, 0, 0}, 3.0f, 0, 1), record({0, 2, 0}, 2.8f, 0, 1)};
    list.records.insert(list.records.end(), psi_e.begin(), psi_e.end());
    list.records.push_back(record({5, 5, 5}, 0.1f, 0, 1));  // a weak reflection beyond the psi-e ones
  }
  PsiEResult run(const std::vector<Triplet>& triplets, int psi_e_count, int print_level = 0,
                 std::string* listing = nullptr) const {
    const wkob92::RelationshipList l = list24(triplets, psi_e_count);
    std::ostringstream out;
    PsiEResult r = wkob92::GPSIE(list, phases, weights, &l, print_level, out);
    if (listing) *listing = out.str();
    return r;
  }
};

// The weight of a group of m relations of strength g whose psi agree exactly, the strong weights being 1.
double agreeing_group_weight(int m, double g) {
  const double t = bessel_ratio(g);
  double alpha = m * g;  // w' = BESINV(t(g)) = g
  const double expected = m * t * g, variance = m * (2.0 - 2.0 * t / g - 2.0 * t * t) * g * g;
  if (m >= 4 && alpha > expected)
    alpha = std::max(std::cbrt(std::exp(-(alpha - expected) * (alpha - expected) / variance)), 0.2) * expected;
  return bessel_ratio(alpha) * bessel_ratio(alpha);
}

struct GroupCase {
  const char* what;
  wkob92::Reflection reflection;
  std::vector<Triplet> triplets;  // all name entry 3
  int phase;                      // stored phase, 0 for none
  double weight;
  int difference;  // to the reference phase
};

// psi = -(sign_j phi_j + sign_r3 phi_r3 + 15 delta) with phi_1 = 100, phi_2 = 60:
//   (+1, +2, 0) -> 200;  (+1, -2, 0) -> 320;  (+1, -1, 0) -> 0;  (+1, -1, 6) -> 270;  (+1, -2, 20) -> 20.
TEST(PsiEMap, HandWorkedGroups) {
  const std::vector<GroupCase> cases = {
      {"three agreeing relations take no variance correction",
       record({1, 0, 0}, 1.5f, 200, 1),
       {{3, 1, 2, 100, 0}, {3, 1, 2, 100, 0}, {3, 1, 2, 100, 0}},
       200,
       agreeing_group_weight(3, 1.0),
       0},
      {"four agreeing relations are drawn back to the expected modulus",
       record({1, 0, 0}, 1.5f, 200, 1),
       {{3, 1, 2, 100, 0}, {3, 1, 2, 100, 0}, {3, 1, 2, 100, 0}, {3, 1, 2, 100, 0}},
       200,
       agreeing_group_weight(4, 1.0),
       0},
      {"a difference of 200 degrees counts as 160",
       record({1, 0, 0}, 1.5f, 0, 1),
       {{3, 1, 2, 150, 0}},
       200,
       std::pow(bessel_ratio(1.5), 2),
       160},
      {"a computed phase of 0 is stored as 360",
       record({1, 0, 0}, 1.5f, 350, 1),
       {{3, 1, -1, 150, 0}},
       360,
       std::pow(bessel_ratio(1.5), 2),
       10},
      {"a restricted reflection perpendicular to its allowed direction gets no phase",
       record({1, 0, 0}, 1.5f, 0, 13),
       {{3, 1, -1, 150, 6}},
       0,
       0.0,
       0},
      {"a restricted reflection takes the allowed phase nearest to its resultant",
       record({1, 0, 0}, 1.5f, 90, 7),
       {{3, 1, -1, 150, 6}, {3, 1, -2, 150, 20}},
       270,
       -1.0,
       180},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.what);
    const SmallMap map({c.reflection});
    const PsiEResult r = map.run(c.triplets, 1);
    ASSERT_TRUE(r.read);
    ASSERT_EQ(r.added(), 1);
    const wkob92::PsiEReflection& x = r.reflections[0];
    EXPECT_EQ(x.phase, c.phase);
    EXPECT_EQ(x.relations, static_cast<int>(c.triplets.size()));
    if (c.weight >= 0.0) {
      EXPECT_NEAR(x.weight, c.weight, 0.01);
    }
    EXPECT_NEAR(x.amplitude(), x.weight * 1.5f, 1e-6);
    EXPECT_EQ(r.phased, c.phase == 0 ? 0 : 1);
    if (c.phase != 0) {
      EXPECT_FLOAT_EQ(r.mean_error, static_cast<float>(c.difference));
    }
  }
}

// psi of 270 (weight 1.5) and 20 (weight 1.5) projected on the 90/270 axis: 1.5 (-1 + sin 20) = -0.987,
// so the phase is 270 with alpha 0.987.
TEST(PsiEMap, RestrictedProjectionGivesTheProjectedModulus) {
  const SmallMap map({record({1, 0, 0}, 1.5f, 90, 7)});
  const PsiEResult r = map.run({{3, 1, -1, 150, 6}, {3, 1, -2, 150, 20}}, 1);
  const double alpha = 1.5 * (1.0 - std::sin(20.0 * std::numbers::pi / 180.0));
  EXPECT_NEAR(r.reflections[0].alpha, alpha, 0.01);
  EXPECT_NEAR(r.reflections[0].weight, std::pow(bessel_ratio(alpha), 2), 0.01);
}

// Four psi-e reflections: entry 3 named twice, entry 5 once, entry 4 and 6 never. All four are added; the
// two phased ones make the error totals.
TEST(PsiEMap, EveryPsiEReflectionIsAddedPhasedOrNot) {
  const SmallMap map({record({1, 0, 0}, 1.5f, 210, 1), record({0, 1, 0}, 1.4f, 0, 1), record({0, 0, 1}, 1.3f, 340, 1),
                      record({1, 1, 0}, 1.2f, 0, 1)});
  std::string listing;
  const PsiEResult r = map.run({{3, 1, 2, 150, 0}, {3, 1, 2, 150, 0}, {5, 1, -2, 200, 0}}, 4, 3, &listing);
  ASSERT_EQ(r.added(), 4);
  EXPECT_EQ(r.phased, 2);
  EXPECT_EQ(r.reflections[0].phase, 200);
  EXPECT_EQ(r.reflections[2].phase, 320);
  for (int unnamed : {1, 3}) {
    EXPECT_EQ(r.reflections[static_cast<std::size_t>(unnamed)].phase, 0);
    EXPECT_EQ(r.reflections[static_cast<std::size_t>(unnamed)].weight, 0.0f);
    EXPECT_EQ(r.reflections[static_cast<std::size_t>(unnamed)].relations, 0);
  }
  // Differences 10 and 20 degrees, weighted by t(3)^2 and t(2)^2.
  EXPECT_FLOAT_EQ(r.mean_error, 15.0f);
  const double w3 = std::pow(bessel_ratio(3.0), 2), w5 = std::pow(bessel_ratio(2.0), 2);
  EXPECT_NEAR(r.weighted_mean_error, (10.0 * w3 + 20.0 * w5) / (w3 + w5), 0.1);

  // The E-map takes the strong reflections and all four, the unphased ones with no amplitude.
  std::vector<wkob92::PhasedCoefficient> coefficients(2);
  wkob92::append_psi_e(coefficients, r);
  ASSERT_EQ(coefficients.size(), 6u);
  EXPECT_EQ(coefficients[2].hkl, (Hkl{1, 0, 0}));
  EXPECT_NEAR(coefficients[2].a, 1.5 * w3 * std::cos(200.0 * std::numbers::pi / 180.0), 0.02);
  EXPECT_NEAR(coefficients[2].b, 1.5 * w3 * std::sin(200.0 * std::numbers::pi / 180.0), 0.02);
  EXPECT_EQ(coefficients[3].a, 0.0f);
  EXPECT_EQ(coefficients[3].b, 0.0f);

  // The detailed listing: the weights of the strong reflections, the counts and one line per phased reflection.
  EXPECT_NE(listing.find("          tabella pesi\n\n       1     1.00       2     1.00\n"), std::string::npos)
      << listing;
  EXPECT_NE(listing.find("  lettura  relazioni psi-e       "), std::string::npos);
  EXPECT_NE(listing.find("           num. rif. tot.     7      num. rif. forti     0      num. rif. deboli   166"),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("   n. relazioni psi-e  =      3 formate da   4 riflessi con e<e(min)\n"), std::string::npos);
  EXPECT_NE(listing.find("lista riflessi psi-e con fasi determinate"), std::string::npos);
  EXPECT_NE(listing.find("     1     3*  (  1  0  0)    1.50"), std::string::npos) << listing;
  EXPECT_NE(listing.find("     2     5*  (  0  0  1)    1.30"), std::string::npos) << listing;

  std::ostringstream summary;
  wkob92::list_psi_e_summary(summary, r, true);
  EXPECT_NE(summary.str().find("                                     mean phase error      15.00\n"), std::string::npos)
      << summary.str();
  EXPECT_NE(summary.str().find(" number of added psi-e reflections       4\n"), std::string::npos);
  std::ostringstream without_reference;
  wkob92::list_psi_e_summary(without_reference, r, false);
  EXPECT_EQ(without_reference.str().find("mean phase error"), std::string::npos);
}

TEST(PsiEMap, NoSignIsListedWithTheStrongPairInHand) {
  const SmallMap map({record({1, 0, 0}, 1.5f, 0, 13), record({0, 1, 0}, 1.4f, 0, 1)});
  std::string listing;
  const PsiEResult r = map.run({{3, 1, -1, 150, 6}, {4, 2, -1, 150, 0}}, 2, 3, &listing);
  EXPECT_EQ(r.phased, 1);
  EXPECT_NE(listing.find("     reflection     3 has no sign. contributors,   k2 =    2  wt(k2)=     1.000  k3=    1  "
                         "wt(k3)=     1.000\n"),
            std::string::npos)
      << listing;
}

TEST(PsiEMap, WithoutRelationsNothingIsAdded) {
  const SmallMap map({record({1, 0, 0}, 1.5f, 0, 1)});
  std::ostringstream out;
  const PsiEResult none = wkob92::GPSIE(map.list, map.phases, map.weights, nullptr, 0, out);
  EXPECT_FALSE(none.read);
  EXPECT_EQ(none.added(), 0);
  const PsiEResult empty = map.run({}, 1);
  EXPECT_FALSE(empty.read);
  EXPECT_EQ(empty.added(), 0);
  std::ostringstream summary;
  wkob92::list_psi_e_summary(summary, none, true);
  EXPECT_EQ(summary.str(), "\n\n\n\n");
}

// Relations that name reflections outside the E-map (a list 24 of another selection) are passed over.
TEST(PsiEMap, RelationsOutsideTheMapAreIgnored) {
  const SmallMap map({record({1, 0, 0}, 1.5f, 0, 1)});
  const PsiEResult r = map.run({{3, 1, 7, 150, 0}, {2, 1, 2, 150, 0}, {9, 1, 2, 150, 0}}, 1);
  ASSERT_EQ(r.added(), 1);
  EXPECT_EQ(r.phased, 0);
  // More psi-e reflections declared than list 7 holds behind the strong ones.
  const PsiEResult clipped = map.run({{3, 1, 2, 150, 0}}, 40);
  EXPECT_EQ(clipped.added(), 2);
}

// On the published structures: the strong reflections at the model's phases with unit weight, the psi-e
// reflections of the default %invariants run phased by GPSIE and compared with the model's phases.
struct Accuracy {
  const char* name;
  double mean_error_limit;  // of the reflections with weight >= 0.3; random phases give 90
};

// The model's phase of a reflection as a phase set keeps it.
int whole_degrees(const invariants_test::ModelPhases& model, const Hkl& hkl) {
  return static_cast<int>(std::lround(model.phase(hkl) + 360.0)) % 360;
}

class PsiEPublished : public ::testing::TestWithParam<Accuracy> {};

TEST_P(PsiEPublished, WeightedPsiEPhasesAgreeWithTheModel) {
  const Accuracy& c = GetParam();
  orvex_test::TempFolder tmp;
  const auto [status, listing] = invariants_test::run(c.name, tmp, "%invariants\n");
  ASSERT_EQ(status, 0) << listing;
  wkob92::StructureFile file;
  open_existing(file, tmp / (std::string(c.name) + ".bin"));
  ASSERT_TRUE(file.SRLIN(24));
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  // As many strong phases as a phase set holds.
  const int n = list.header.largest_e_count;
  ASSERT_GT(n, 0);
  const invariants_test::ModelPhases model(c.name);
  wkob92::PhaseSet set;
  for (int i = 0; i < n; ++i) {
    set.phases.push_back(whole_degrees(model, list.records[static_cast<std::size_t>(i)].hkl));
    set.weights.push_back(1.0f);
  }
  std::ostringstream out;
  const PsiEResult r = wkob92::GPSIE(file, list, set, 0, out);
  ASSERT_TRUE(r.read);
  ASSERT_GT(r.added(), 20);
  EXPECT_GT(r.phased, r.added() / 2);
  double total = 0.0;
  int counted = 0;
  for (const wkob92::PsiEReflection& x : r.reflections) {
    if (x.phase == 0 || x.weight < 0.3f) continue;
    const double d = std::remainder(x.phase - model.phase(x.hkl), 360.0);
    total += std::fabs(d);
    ++counted;
  }
  ASSERT_GT(counted, r.added() / 5);
  const double mean = total / counted;
  RecordProperty("weighted_count", counted);
  RecordProperty("mean_error", std::to_string(mean));
  EXPECT_LT(mean, c.mean_error_limit);
}

INSTANTIATE_TEST_SUITE_P(Published, PsiEPublished, ::testing::Values(Accuracy{"sucrose", 25.0}, Accuracy{"p21c", 25.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// %fourier adds the psi-e reflections to the E-map and says how many; "psej" leaves them out.
TEST(PsiEMap, FourierCommandAddsThemUnlessTold) {
  orvex_test::TempFolder tmp;
  const auto [status, listing] = invariants_test::run("sucrose", tmp, "%invariants\n");
  ASSERT_EQ(status, 0) << listing;
  int psi_e = 0, nph = 0;
  {
    wkob92::StructureFile file;
    open_existing(file, tmp / "sucrose.bin");
    psi_e = wkob92::SFLXX(file, 24).p[1];
    const wkob92::ReflectionList list = wkob92::read_reflections(file);
    const invariants_test::ModelPhases model("sucrose");
    // One phase set: the model's phases of the strong reflections at full weight.
    nph = list.header.largest_e_count;
    wkob92::StoredSet set;
    set.figures[4] = wkob92::word_of(0.9f);
    for (int i = 0; i < nph; ++i) {
      set.phase.push_back(whole_degrees(model, list.records[static_cast<std::size_t>(i)].hkl));
      set.weight.push_back(1.0f);
    }
    wkob92::PhaseSetList sets = wkob92::PhaseSetList::create(file, 1, nph);
    sets.write_set(1, set);
    sets.write_header({0.9f}, {1}, 1);
  }
  ASSERT_GT(psi_e, 0);
  const auto fourier = [&](const std::string& directives) {
    return run_job("%structure sucrose\n%fourier\nrec 0\nset 1\n" + directives + "%end\n", tmp,
                   {{wkob92::cmd_fourier, wkob92::FOURIE}});
  };
  const auto [with_status, with_listing] = fourier("");
  ASSERT_EQ(with_status, 0) << with_listing;
  char added[64];
  std::snprintf(added, sizeof added, " number of added psi-e reflections  %6d\n", psi_e);
  EXPECT_NE(with_listing.find(added), std::string::npos) << with_listing;
  const auto reflections_input = [](int n) {
    char line[96];
    std::snprintf(line, sizeof line, "i      Number of independent reflections input  i%6d", n);
    return std::string(line);
  };
  EXPECT_NE(with_listing.find(reflections_input(nph + psi_e)), std::string::npos);
  const auto [without_status, without_listing] = fourier("psej\n");
  ASSERT_EQ(without_status, 0) << without_listing;
  EXPECT_EQ(without_listing.find("number of added psi-e reflections"), std::string::npos);
  EXPECT_NE(without_listing.find(reflections_input(nph)), std::string::npos);
}

}  // namespace
