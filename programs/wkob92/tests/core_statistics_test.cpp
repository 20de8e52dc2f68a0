// The cumulative classes of the relationship statistics, counted by hand.
#include <gtest/gtest.h>

#include <sstream>

#include "wkob92/statistics.hpp"

namespace {

TEST(Statistics, StrengthCountsInEveryClassUpToItsSize) {
  wkob92::ReliabilityTable reliability;
  // The strength's sign picks the last index, 1 for positive and 2 for negative; a second argument
  // of -1 counts as wrong even when the strength is negative too.
  reliability.count(2.5f, 1.0f, 1);
  reliability.count(-0.5f, -1.0f, 1);
  int classes = 0;
  // With one positive relationship counted, each class it reaches adds 1, so the sum is the number
  // of classes reached.
  for (int c = 1; c <= 26; ++c) classes += reliability.relations(1, c, 1);
  EXPECT_EQ(classes, 11);                        // limits 0 to 2.4
  EXPECT_EQ(reliability.relations(1, 3, 2), 1);  // 0.4 <= 0.5
  EXPECT_EQ(reliability.relations(1, 4, 2), 0);
  EXPECT_FLOAT_EQ(reliability.correct(1, 3, 2), 0.0f);

  wkob92::ErrorTable errors;
  // The limits are indexed from 0 but the classes from 1, so this is class 10.
  EXPECT_NEAR(errors.limits()[9], 4.4f, 1e-5);
  EXPECT_FLOAT_EQ(errors.limits()[14], 20.0f);
  errors.count(2.5f, 1.0f, 30.0f, 1);
  errors.count(2.5f, -1.0f, 90.0f, 1);
  int error_classes = 0;
  // Both relationships reach the same classes, so non-empty classes are counted; summing would
  // give 12.
  for (int c = 1; c <= 15; ++c) error_classes += errors.relations(1, c, 1) > 0 ? 1 : 0;
  EXPECT_EQ(error_classes, 6);  // limits 0 to 2.0
  std::ostringstream out;
  errors.write(out);
  // Two relationships, one with the right sign, mean error 60 degrees.
  EXPECT_NE(out.str().find("  0.0      2   50.0    60.000"), std::string::npos) << out.str();
  std::ostringstream rel;
  reliability.write(rel);
  EXPECT_NE(rel.str().find("   0.0      1    1.0  100.0      1    0.0    0.0"), std::string::npos) << rel.str();
}

}  // namespace
