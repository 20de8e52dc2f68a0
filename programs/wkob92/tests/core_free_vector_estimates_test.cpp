// The p-10 estimates on the published structures: the triplets they call negative have phase sums of the
// published model (gemmi) near 180 degrees, those they keep positive near 0; without free vectors every
// estimate is the triplet's G. Plus the reliability distribution's classes.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "invariants_fixture.hpp"
#include "wkob92/invar_distribution.hpp"
#include "wkob92/free_vector_estimates.hpp"
#include "wkob92/triplets.hpp"

namespace {

using invariants_test::Prepared;
using invariants_test::prepared;

// The model's cosine of a stored triplet's phase sum.
double model_cos(const Prepared& p, const wkob92::TripletTerms& t) {
  const double sum = p.model.phase(p.strong[t.r - 1]) + t.sigma * p.model.phase(p.strong[t.j - 1]) -
                     t.s3 * p.model.phase(p.strong[t.r3 - 1]) + 15.0 * t.delta;
  return std::cos(sum * std::numbers::pi / 180.0);
}

wkob92::TripletTerms record(const wkob92::RelationshipList& list, int t) {
  return wkob92::unpack_triplet({static_cast<std::int32_t>(list.array[3 * t]),
                                 static_cast<std::int32_t>(list.array[3 * t + 1]),
                                 static_cast<std::int32_t>(list.array[3 * t + 2])});
}

TEST(P10Estimates, NegativeTripletsHaveNegativeModelCosines) {
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    SCOPED_TRACE(name);
    const Prepared& p = prepared(name);
    ASSERT_EQ(p.status, 0) << p.listing;
    EXPECT_NE(p.listing.find("free vectors using p-10 formula"), std::string::npos);
    EXPECT_NE(p.listing.find("Triplets statistic"), std::string::npos);
    ASSERT_TRUE(p.list10.has_value());
    const wkob92::RelationshipList& neg = *p.list10;
    ASSERT_GT(neg.count, 10);
    EXPECT_LE(neg.count, 500);
    double sum = 0.0;
    for (int t = 0; t < neg.count; ++t) sum += model_cos(p, record(neg, t));
    EXPECT_LT(sum / neg.count, 0.0);
    // Those estimated at -0.5 or below: phase sums mostly near 180 degrees.
    double strong_sum = 0.0;
    int strong = 0, strong_negative = 0;
    for (int t = 0; t < neg.count; ++t) {
      if (record(neg, t).estimate100 < 50) continue;
      const double c = model_cos(p, record(neg, t));
      strong_sum += c;
      ++strong;
      strong_negative += c < 0.0 ? 1 : 0;
    }
    ASSERT_GT(strong, 20);
    EXPECT_LT(strong_sum / strong, -0.25);
    EXPECT_GT(strong_negative, 0.6 * strong);
    // The positive triplets the estimates keep: mostly near 0 degrees.
    double pos = 0.0;
    for (int t = 0; t < 100; ++t) pos += model_cos(p, record(p.list8, t));
    EXPECT_GT(pos / 100.0, 0.6);
    // Enantiomorph-sensitive triplets only for the acentric structure.
    EXPECT_EQ(p.list11.has_value(), std::string(name) == "sucrose");
    if (p.list11) {
      double mean_abs = 0.0;
      for (int t = 0; t < p.list11->count; ++t) mean_abs += model_cos(p, record(*p.list11, t));
      // Phase sums near +-90 degrees: cosines well below those of the positive triplets.
      EXPECT_LT(mean_abs / p.list11->count, 0.5);
    }
  }
}

TEST(P10Estimates, WithoutFreeVectorsEveryEstimateIsG) {
  const Prepared& p = prepared("sucrose");
  ASSERT_EQ(p.status, 0);
  wkob92::InvariantSelection sel = invariants_test::selection(p);
  sel.settings.numk = -1;
  std::ostringstream quiet;
  ASSERT_TRUE(wkob92::INPT9(sel, wkob92::SelectionMode::weak, quiet));
  bool header = false;
  const wkob92::TripletResult r = wkob92::STRIP9(sel, wkob92::TripletKind::sigma2, quiet, header);
  const wkob92::P10Estimates est = wkob92::p10_estimates(sel, r.store);
  ASSERT_EQ(est.triplets.size(), r.store.size());
  EXPECT_EQ(est.positive, static_cast<int>(r.store.size()));
  EXPECT_EQ(est.enantiomorph_calculated, 0);
  for (const auto& t : est.triplets) {
    const wkob92::TripletTerms tr = wkob92::unpack_triplet(t.words);
    EXPECT_NEAR(t.g, tr.g100 / 100.0f, 1e-5f);
    EXPECT_EQ(tr.estimate100, static_cast<int>(100.0f * t.g));  // the estimate field is truncated
  }
}

// Made-up estimates, already in decreasing order: the counts by kind and the limits of 500.
TEST(P10Estimates, KindsAreCutToThe500MostTelling) {
  struct Case {
    const char* what;
    std::vector<float> keys;
  };
  std::vector<float> many_negative(50, 1.0f), many_enantiomorph(100, 1.0f);
  for (int i = 0; i < 700; ++i) many_negative.push_back(-0.3f - 0.01f * static_cast<float>(i));
  for (int i = 0; i < 520; ++i) many_enantiomorph.push_back(0.2f - 0.4f * static_cast<float>(i) / 519.0f);
  for (const Case& c : {Case{"700 negative", many_negative}, Case{"520 enantiomorph-sensitive", many_enantiomorph}}) {
    SCOPED_TRACE(c.what);
    wkob92::P10Estimates est;
    for (float k : c.keys) est.triplets.push_back({k, {}});
    wkob92::split_estimates(est, {0.6f, 0.2f, -0.2f});
    int positive = 0, negative = 0, within = 0;
    for (float k : c.keys) {
      positive += k >= 0.6f;
      negative += k <= -0.2f;
      within += std::abs(k) <= 0.2f;
    }
    EXPECT_EQ(est.positive, positive);
    EXPECT_EQ(est.negative_calculated, negative);
    EXPECT_EQ(est.negative_stored, std::min(negative, 500));
    if (negative > 0) {
      // The stored ones are the last (most negative) of the list.
      EXPECT_EQ(est.negative_first + static_cast<std::size_t>(est.negative_stored), c.keys.size());
    }
    EXPECT_EQ(est.enantiomorph_calculated, within);
    if (within > 500) {
      // Lowered by 0.05 at a time: 0.15 leaves three quarters of an even spread over +-0.2.
      int at_015 = 0;
      std::size_t first = c.keys.size();
      for (std::size_t i = 0; i < c.keys.size(); ++i)
        if (std::abs(c.keys[i]) <= 0.15f) {
          first = std::min(first, i);
          ++at_015;
        }
      EXPECT_LE(at_015, 500);
      EXPECT_EQ(est.enantiomorph_stored, at_015);
      EXPECT_EQ(est.enantiomorph_first, first);
    }
  }
}

TEST(P10Estimates, ReliabilityDistributionCountsEachRelationshipUpToItsClass) {
  wkob92::ReliabilityDistribution d(true);
  d.count_sign(1.0f, 1.0f);             // |G| = 1.0: classes with limits 0 .. 1.0
  d.count_sign(-0.5f, -0.5f * -1.0f);   // a negative quartet whose phase is 180 degrees: correct
  d.count_expected(2.2f, 0.8f, -0.3f);  // expected cosine against the phase: wrong
  for (std::size_t c = 0; c < wkob92::ReliabilityDistribution::limits.size(); ++c) {
    const float l = wkob92::ReliabilityDistribution::limits[c];
    const int expected = (l <= 1.0f) + (l <= 0.5f) + (l <= 2.2f);
    EXPECT_EQ(d.count(c), expected) << l;
    EXPECT_FLOAT_EQ(d.correct(c), static_cast<float>((l <= 1.0f) + (l <= 0.5f))) << l;
  }
  std::ostringstream with, without;
  d.write(with);
  wkob92::ReliabilityDistribution plain(false);
  plain.count_sign(1.0f, 1.0f);
  plain.write(without);
  EXPECT_NE(with.str().find("and percentage(%) of correct relationship"), std::string::npos);
  EXPECT_NE(with.str().find("\n   %    66.7  66.7  66.7"), std::string::npos) << with.str();
  EXPECT_EQ(without.str().find('%'), without.str().find("percentage") == std::string::npos ? std::string::npos : 0);
  EXPECT_NE(without.str().find("\n  no.      1     1     1     1     1     1     0"), std::string::npos)
      << without.str();
}

}  // namespace
