// The run over a CIF's blocks: banner and dictionary lines, blocks named global, the summary of a block
// that failed tests and of one that passed them all.
#include "check_fixture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace orvex {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

using check_test::validate;
using check_test::Validation;

// Each test writes a CIF into a temporary folder, sends it through validate, which runs
// check_validate with a fresh toolbox, and then reads the collected window and listing lines, the
// outcome and the tally. The folder must outlive the run, as it holds the CIF and is also where a
// dictionary is looked for when none is named. The last test starts from a complete CIF of the
// test data instead: published loads it as raw bytes and replace edits that text before it is
// written out again.
std::string published(const char* name) {
  std::ifstream in(orvex_test::structure_file(name, "cif"), std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Changes the first occurrence only, and the searched text must match to the blank, column padding
// included. ASSERT_NE returns from this helper alone, so after a miss the calling test carries on
// with the text unedited and the failure recorded.
void replace(std::string& text, std::string_view from, std::string_view to) {
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

TEST(CheckDriver, AGlobalBlockAloneGivesOnlyTheFrameLines) {
  orvex_test::TempFolder folder;
  const Validation r = validate(folder.write("g.cif", "data_Global\n_cell_volume 100\n"));
  EXPECT_EQ(r.outcome, CheckOutcome::Validated);
  // ElementsAre pins the whole window, so an extra, lost or reordered line fails. No dictionary
  // was named, hence validate looks for cif_core.dic beside the CIF, where this test puts none.
  EXPECT_THAT(r.window, ElementsAre(" ", "  " + std::string(72, '*'),
                                    "  *           IUCR_VALIDATE - a program to validate CIF files            *",
                                    "  *             according to Acta Cryst C (IUCr) algorithms              *",
                                    "  * see " + std::string(check_tests_address) + " *", "  " + std::string(72, '*'),
                                    "", " >> Dictionary CIF_CORE.DIC not found - No data validation",
                                    " >> (looked for as " + (folder.path() / "cif_core.dic").string() + ")", "",
                                    " >> Dictionary CIF_CORE.DIC not valid - No data validation", "",
                                    " >> No (more) DATA_ statements found.",
                                    " >> Detailed listing of WARNINGS & COMMENTS in file iucrval.lst"));
  // Guards the index 4 and the back() below, which would be undefined on a shorter listing.
  ASSERT_GE(r.listing.size(), 9u);
  // 74 is the two leading blanks plus the 72 asterisks of the frame: the line that is filled in at
  // run time must stay as wide as its border.
  EXPECT_EQ(r.listing[4].size(), 74u);
  EXPECT_EQ(r.listing[4].rfind("  *                Using ", 0), 0u);
  EXPECT_THAT(r.listing, Contains(" >> Validating CIF file : g.cif"));
  EXPECT_EQ(r.listing.back(), " >> No (more) DATA_ statements found.");
  // The block holds only a cell volume and would fail many tests if it were read, so the missing
  // heading shows that it was passed over, whatever the case of its name.
  EXPECT_THAT(r.listing, Not(Contains(HasSubstr("Reading from"))));
}

TEST(CheckDriver, ADictionaryChecksTheItemsIntoTheListing) {
  orvex_test::TempFolder folder;
  // The enumeration allows none and multi-scan, so the value guessed in the CIF below is outside
  // it.
  const auto dictionary = folder.write("cif_core.dic",
                                       "data_on_this_dictionary\n_dictionary_name small.dic\n_dictionary_version 1.0\n"
                                       "data_exptl_absorpt_correction_type\n_name '_exptl_absorpt_correction_type'\n"
                                       "_type char\nloop_ _enumeration none multi-scan\n");
  const Validation r = validate(folder.write("t.cif", "data_t\n_exptl_absorpt_correction_type guessed\n"), dictionary);
  EXPECT_TRUE(r.window_has(" >> Loading CIF dictionary CIF_CORE.DIC for data validation. Please wait ...."));
  EXPECT_TRUE(r.window_has(" >> Dictionary CIF_CORE.DIC checked - See iucrval.lst for details."));
  // Asks for one line with both the item and its value, without fixing the wording. Lines with
  // ALERT are left out so that an alert of the validation tests cannot pass for the dictionary's
  // finding.
  const auto finding = std::find_if(r.listing.begin(), r.listing.end(), [](const std::string& l) {
    return l.find("_exptl_absorpt_correction_type") != std::string::npos && l.find("guessed") != std::string::npos &&
           l.find("ALERT") == std::string::npos;
  });
  EXPECT_NE(finding, r.listing.end()) << ::testing::PrintToString(r.listing);
}

TEST(CheckDriver, ACifWithoutBlocksClosesAtOnce) {
  orvex_test::TempFolder folder;
  const Validation r = validate(folder.write("empty.cif", "# nothing here\n"));
  EXPECT_EQ(r.outcome, CheckOutcome::Validated);
  EXPECT_EQ(r.window.back(), " >> Detailed listing of WARNINGS & COMMENTS in file iucrval.lst");
  EXPECT_THAT(r.listing, Not(Contains(HasSubstr("Reading from"))));
}

TEST(CheckDriver, FailedTestsAreListedSevenToALineInTheOrderTheyFailed) {
  orvex_test::TempFolder folder;
  const Validation r = validate(folder.write("thin.cif", "data_thin\n_cell_volume 100\n"));
  // The name is put in upper case and padded to 80 characters: 4 + 76 here, 7 + 73 for ALERT_1
  // further down.
  EXPECT_TRUE(r.window_has(" >> Reading from DATA_ block THIN" + std::string(76, ' ')));
  // A remainder of 0 means the counter stands at a whole number of passes through the tests, not
  // part-way through one.
  EXPECT_EQ(r.tally.test_number % validation_test_count, 0);
  const auto head = std::find(r.window.begin(), r.window.end(), " This data block has failed the following test(s) :");
  ASSERT_NE(head, r.window.end());
  std::vector<std::string> names;
  // The names start two lines below the heading and end at the first empty line.
  for (auto line = head + 2; line != r.window.end() && !line->empty(); ++line) {
    ASSERT_EQ(line->rfind("     ", 0), 0u) << *line;
    ASSERT_EQ((line->size() - 5) % 10, 0u) << *line;
    // Five blanks and seven fields of ten characters make 5 + 7 x 10 = 75.
    EXPECT_LE(line->size(), 75u) << *line;
    for (std::size_t k = 5; k < line->size(); k += 10) {
      const std::string field = line->substr(k, 10);
      // Names stand at the right of their field: ABSMU_01 has 8 characters and so two blanks
      // before it, which are cut off for the lookup below.
      names.push_back(field.substr(field.find_first_not_of(' ')));
    }
  }
  // The failed tests in run order: each name comes later in the list of tests than the one before.
  ASSERT_GT(names.size(), 7u);
  std::size_t previous = 0;
  for (const std::string& name : names) {
    const auto at = std::find(VALIDATION_TEST_NAMES.begin(), VALIDATION_TEST_NAMES.end(), name);
    ASSERT_NE(at, VALIDATION_TEST_NAMES.end()) << name;
    // Counted from 1, so that the first test of the list still exceeds the starting value 0.
    const auto index = static_cast<std::size_t>(at - VALIDATION_TEST_NAMES.begin()) + 1;
    EXPECT_GT(index, previous) << name;
    previous = index;
  }
  EXPECT_EQ(names.front(), "ABSMU_01");
  EXPECT_THAT(r.window, Contains(HasSubstr(" Number of ALERTS issued : level A = ")));
  EXPECT_THAT(r.listing, Contains(" IUCR_VALIDATE carries out all the DVN checks given in validlist.html, except"));
  EXPECT_THAT(r.listing, Contains(" An  ALERT  at level A indicates either that a mandatory data item is missing"));
  // The explanation of the levels belongs to the listing alone, while the counts go to the window.
  EXPECT_THAT(r.window, Not(Contains(" An  ALERT  at level A indicates either that a mandatory data item is missing")));
}

// Two blocks that lack the same items: in each, an item that several tests need is listed once, and the
// level-A count of a block is the number of its lines of level A.
TEST(CheckDriver, EachBlockListsEveryMissingItemOnce) {
  orvex_test::TempFolder folder;
  const Validation r =
      validate(folder.write("two.cif", "data_first\n_cell_volume 100\ndata_second\n_cell_volume 100\n"));
  std::vector<std::vector<std::string>> blocks;
  for (const std::string& line : r.listing) {
    // A heading opens a new group, and alerts are filed under the latest one.
    if (line.find(" >> Reading from DATA_ block ") == 0) blocks.emplace_back();
    if (!blocks.empty() && line.find(" ALERT ") == 0) blocks.back().push_back(line);
  }
  ASSERT_EQ(blocks.size(), 2u);
  for (std::vector<std::string>& alerts : blocks) {
    // Expected in the second block too: the memory of alerts already given must not reach past the
    // end of a block.
    EXPECT_THAT(alerts, Contains(" ALERT A - Mandatory item missing: _diffrn_radiation_type"));
    const std::size_t given = alerts.size();
    std::sort(alerts.begin(), alerts.end());
    // Sorting brings equal lines together, so unique leaves the length unchanged only if no alert
    // occurs twice.
    EXPECT_EQ(std::unique(alerts.begin(), alerts.end()) - alerts.begin(), static_cast<std::ptrdiff_t>(given));
  }
  const auto counts = std::find_if(r.window.begin(), r.window.end(), [](const std::string& l) {
    return l.find(" Number of ALERTS issued : level A = ") == 0;
  });
  ASSERT_NE(counts, r.window.end());
  const auto level_a =
      std::count_if(blocks[1].begin(), blocks[1].end(), [](const std::string& l) { return l.find(" ALERT A") == 0; });
  // The text before the number is 37 characters long. The count takes two columns, and stoi skips
  // a leading blank.
  EXPECT_EQ(std::stoi(counts->substr(37, 2)), level_a) << *counts;
}

TEST(CheckDriver, ACompleteBlockPassesAllTestsUnderTheNameAsWritten) {
  std::string text = published("alert");
  replace(text, "data_1550236", "data_Alert_1");
  replace(text, "_refine_ls_wR_factor_ref         0.2795", "_refine_ls_wR_factor_ref         0.2000");
  replace(text, "_reflns_number_total             4797", "_reflns_number_total             5264");
  // Text appended at the end of a CIF belongs to its last data block.
  text += "_publ_requested_category CO\n";
  orvex_test::TempFolder folder;
  const Validation r = validate(folder.write("alert.cif", text));
  EXPECT_EQ(r.tally.failed_count, 0) << ::testing::PrintToString(r.alerts());
  EXPECT_TRUE(r.window_has(" >> Reading from DATA_ block ALERT_1" + std::string(73, ' ')));
  EXPECT_TRUE(r.window_has(" >> DATA_ block Alert_1 has passed all tests !"));
  EXPECT_TRUE(r.has(" >> DATA_ block Alert_1 has passed all tests !"));
  EXPECT_THAT(r.window, Not(Contains(HasSubstr("Number of ALERTS"))));
}

}  // namespace
}  // namespace orvex
