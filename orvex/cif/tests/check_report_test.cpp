// The report lines and value checks of the validation, on small CIFs held in memory.
#include "check_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace orvex {
namespace {

using check_test::Block;
using ::testing::ElementsAre;

// The report routines are called directly on a Block, whose channels collect what goes to the
// listing and to the window while its tally counts the alerts by level. The tests fix which
// channel each routine writes to, when a repeated alert is held back together with its notice, and
// which values the checks accept. Whole listings are compared, because the blank line in front of
// an alert, comment or error is part of the output.
TEST(CheckReport, LinesGoToTheirChannelsAndCountByUpperCaseLevel) {
  Block b("_cell_volume 100\n");
  ALERT(b.run, "A", "first");
  ALERT(b.run, "a", "lower case is written but not counted");
  ALERT(b.run, " ", "blank writes nothing");
  // ABSENT reports the item as missing without looking it up: the block does hold _cell_volume.
  ABSENT(b.run, "B", "_cell_volume");
  // ALERT_CHAR turns a blank value into ? in the caller's own string, so the argument has to be a
  // variable.
  std::string blank = "   ";
  ALERT_CHAR(b.run, "C", "_exptl_crystal_colour", blank);
  COMMENT(b.run, "both");
  COMMENT1(b.run, "window only");
  NOTICE(b.run, "listing only");
  NOTICE1(b.run, "notice both");
  ERROR(b.run, "bad");
  EXPECT_EQ(blank, "?");
  EXPECT_EQ(b.tally.alerts_a, 1);
  EXPECT_EQ(b.tally.alerts_b, 1);
  EXPECT_EQ(b.tally.alerts_c, 1);
  EXPECT_THAT(b.listing, ElementsAre("", " ALERT A - first", "", " ALERT a - lower case is written but not counted", "",
                                     " ALERT B - Mandatory item missing: _cell_volume", "",
                                     " ALERT C - Data item _exptl_crystal_colour",
                                     "           has unrecognised value: ?", "", " COMMENT - both",
                                     "         - listing only", "         - notice both", "", " ERROR   - bad"));
  EXPECT_THAT(b.window, ElementsAre("", " COMMENT - both", "", " COMMENT - window only", "         - notice both", "",
                                    " ERROR   - bad"));
}

// Several tests need one item: a block lacking it gets its alert once, counted once, and a notice that would
// continue the repeated alert goes with it; another alert, or the next block, starts afresh.
TEST(CheckReport, EachAlertOfABlockIsGivenAndCountedOnce) {
  Block b("_cell_volume 100\n");
  double v = 0, su = 0;
  EXPECT_EQ(CHKNUM(b.run, "_diffrn_radiation_type", v, su, "A"), 0);
  // Returns 0 again although no second alert is written: the result does not depend on whether the
  // alert was held back.
  EXPECT_EQ(CHKNUM(b.run, "_diffrn_radiation_type", v, su, "A"), 0);
  NOTICE(b.run, "continues the repeated alert");
  ALERT(b.run, "B", "a finding");
  NOTICE(b.run, "continues the finding");
  ALERT(b.run, "B", "a finding");
  EXPECT_EQ(b.tally.alerts_a, 1);
  EXPECT_EQ(b.tally.alerts_b, 1);
  EXPECT_THAT(b.listing, ElementsAre("", " ALERT A - Mandatory item missing: _diffrn_radiation_type", "",
                                     " ALERT B - a finding", "         - continues the finding"));
}

TEST(CheckReport, ValueChecksTreatNullsAndZerosAsMissing) {
  Block b("_a ?\n_b 'Light Blue'\n_c 0\n_d 1.5(2)\n_e .\n");
  std::string text;
  EXPECT_EQ(CHKCHAR(b.run, "_a", text, "A"), 0);
  // A blank level checks the item silently, so _e adds to none of the counts below.
  EXPECT_EQ(CHKCHAR(b.run, "_e", text, " "), 0);
  EXPECT_EQ(CHKCHAR(b.run, "_b", text, "A"), 1);
  EXPECT_EQ(text, "light blue");
  double v = 0, su = 0;
  // CHKNUM takes 0 for a missing value and gives an alert, while CHKNUM1 accepts the same 0.
  EXPECT_EQ(CHKNUM(b.run, "_c", v, su, "B"), 0);
  EXPECT_EQ(CHKNUM1(b.run, "_c", v, su, "B"), 1);
  EXPECT_EQ(CHKNUM(b.run, "_d", v, su, "A"), 1);
  EXPECT_DOUBLE_EQ(v, 1.5);
  // The digit in brackets applies to the last decimal place: 1.5(2) is 1.5 with s.u. 0.2.
  EXPECT_DOUBLE_EQ(su, 0.2);
  EXPECT_EQ(CHKNUM(b.run, "_missing", v, su, "C"), 0);
  EXPECT_EQ(b.tally.alerts_a, 1);
  EXPECT_EQ(b.tally.alerts_b, 1);
  EXPECT_EQ(b.tally.alerts_c, 1);
  EXPECT_TRUE(b.has(" ALERT A - Mandatory item missing: _a"));
  EXPECT_TRUE(b.has(" ALERT B - Mandatory item missing: _c"));
  EXPECT_TRUE(b.has(" ALERT C - Mandatory item missing: _missing"));
}

}  // namespace
}  // namespace orvex
