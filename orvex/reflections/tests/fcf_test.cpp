/*
 * Checks that a SHELXL structure-factor file is accepted only with the wanted list code, and that
 * its records are then copied in fixed form with a closing 0 0 0 record. The tests build the input
 * from a code line and records, point the global file name table at it, and compare the result
 * code, the copy and the captured message boxes. A result of 0 means copied, 1 a wrong code or an
 * unwritable copy, and -1 a missing or very small file. The table must be filled before the format
 * query, which takes no path.
 */
#include "orvex/reflections/fcf.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"

#include "reflections_fixture.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace orvex {
namespace {

using test::ReflectionFolder;

// The head of a LIST 4 structure-factor file as SHELXL writes it, with the code line given by the test.
std::string fcf_text(const std::string& code_line, const std::string& records) {
  // The code line stands below comments and a title, so it has to be searched for. The records
  // follow the last loop name directly, and an empty string gives a loop without data.
  return "#\n# h,k,l, Fc-squared, Fo-squared, sigma(Fo-squared) and status flag\n#\n"
         "data_abc\n_shelx_title ' abc in P2(1)/c'\n" +
         code_line +
         "\n_shelx_F_calc_maximum      123.45\n\nloop_\n _refln_index_h\n _refln_index_k\n"
         " _refln_index_l\n _refln_F_squared_calc\n _refln_F_squared_meas\n _refln_F_squared_sigma\n"
         " _refln_observed_status\n" +
         records;
}

const std::string records =
    "   1   0   0       12.34       11.00      0.50 o\n"
    "  -1   2   3     1234.56     1200.00     15.25 o\n"
    "\n"                                                  // reads as 0 0 0: not copied
    "   0   0   0        9.00        9.00      1.00 o\n"  // 0 0 0 inside the data: not copied
    "   3   0   0        1234        5678        12 o\n"  // no points: two implied decimals
    "   2   2   2      100.00       90.00      3.00 <\n";

// The record without points, 1234 5678 12, comes out as 12.34 56.78 0.12. The closing record shows
// the flag of the last record copied, here "<".
const std::string copied =
    "   1   0   0       12.34       11.00      0.50 o\n"
    "  -1   2   3     1234.56     1200.00     15.25 o\n"
    "   3   0   0       12.34       56.78      0.12 o\n"
    "   2   2   2      100.00       90.00      3.00 <\n"
    "   0   0   0        0.00        0.00      0.00 <\n";

// The code named is the one asked for, not the one found, so this box serves every refused code
// line below.
const orvex_test::MessageBoxes::Box list4_message = {
    'I',
    "The format of the .FCF file is unsuitable. Probably%nlit  was not created by a SHELXL LIST 4 "
    "instruction.%nl%nlPlease run SHELXL again using the instruction LIST 4."};

class FcfFiles : public ReflectionFolder {
 protected:
  // The table is global, so its two slots are set again for each test. A test may redirect a slot
  // without affecting the next.
  void SetUp() override {
    ReflectionFolder::SetUp();
    fcf_ = path("abc.fcf");
    ncf_ = path("abc.ncf");
    FILE_NAME_TABLE[file_slot::fcf] = fcf_;
    FILE_NAME_TABLE[file_slot::ncf] = ncf_;
  }
  // The variable goes in as the list code wanted, 4, and comes back as the result. The count of
  // open units is checked on every call, so refusals too must close what they opened.
  int check() {
    int code = 4;
    check_fcf(FILE_NAME_TABLE[file_slot::fcf], FILE_NAME_TABLE[file_slot::ncf], code);
    EXPECT_EQ(open_unit_count(), 0);
    return code;
  }
  std::string fcf_, ncf_;
};

TEST_F(FcfFiles, ListFourIsCopiedWithItsTerminator) {
  write("abc.fcf", fcf_text("_shelx_refln_list_code          4", records));
  EXPECT_EQ(FCF_FORMAT(), 4);
  EXPECT_EQ(check(), 0);
  EXPECT_EQ(orvex_test::read_file(ncf_), copied);
  EXPECT_TRUE(boxes_.empty());
}

// Compares two readers of the same line: the format query returns the code it finds, while the
// check answers 0 or 1 for a wanted code of 4. They differ on the line in capitals, which gives 4
// but is still refused.
TEST_F(FcfFiles, CodeLineVariants) {
  struct Case {
    const char* line;
    int format;  // FCF_FORMAT
    int check;   // check_fcf asked for 4
  } cases[] = {
      {"_shelx_refln_list_code          4", 4, 0},
      {"   _shelx_refln_list_code 4", 4, 0},        // indented: both accept it
      {"_SHELX_REFLN_LIST_CODE          4", 4, 1},  // capitals: only the format query finds it
      {"_shelx_refln_list_code", 0, 1},             // nothing after the name: code 0
      {"_shelx_refln_list_code          3", 3, 1},
      {"_shelx_refln_list_code          x", 0, 1},                         // not a digit: a mismatch
      {"_shelx_refln_list_code    4\n_shelx_refln_list_code    3", 4, 0},  // the first line counts
      {"_shelx_refln_list_code    3\n_shelx_refln_list_code    4", 3, 1},
      {"_shelx_title_only", 0, 1},  // no code line at all
  };
  for (const auto& c : cases) {
    boxes_.clear();
    // An old copy is put in place for each case, so that success must replace it and refusal must
    // delete it.
    write("abc.ncf", "left from an earlier run\n");
    write("abc.fcf", fcf_text(c.line, records));
    EXPECT_EQ(FCF_FORMAT(), c.format) << c.line;
    EXPECT_EQ(check(), c.check) << c.line;
    if (c.check == 0) {
      EXPECT_EQ(orvex_test::read_file(ncf_), copied);
      EXPECT_TRUE(boxes_.empty());
    } else {
      // The unsuitable file is reported and no copy, not even an old one, is left for DIFABS.
      ASSERT_EQ(boxes_.size(), 1u) << c.line;
      EXPECT_EQ(boxes_[0], list4_message);
      EXPECT_FALSE(std::filesystem::exists(ncf_));
    }
  }
}

TEST_F(FcfFiles, NoRecordsGiveOnlyTheTerminator) {
  write("abc.fcf", fcf_text("_shelx_refln_list_code          4", ""));
  EXPECT_EQ(check(), 0);
  // With no record before it, the closing record has a blank flag.
  EXPECT_EQ(orvex_test::read_file(ncf_), "   0   0   0        0.00        0.00      0.00  \n");
}

// A result of -1 leaves an earlier copy in place, unlike a wrong list code, which removes it.
TEST_F(FcfFiles, MissingOrTinyFileIsNotTouched) {
  write("abc.ncf", "old copy\n");
  // The query reports a missing file by its value alone; the box comes only from the check.
  EXPECT_EQ(FCF_FORMAT(), -1);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(check(), -1);
  ASSERT_EQ(boxes_.size(), 1u);
  // No project is open here: the file is named with its folder.
  EXPECT_EQ(boxes_[0], (Box{'F', "This program requires the file abc.fcf in " + folder_.string() +
                                     ", which is missing. Please try again after running SHELXL to create this "
                                     "file."}));
  EXPECT_EQ(orvex_test::read_file(ncf_), "old copy\n");

  boxes_.clear();
  // Five characters and the newline make the 6 bytes that the message reports.
  write("abc.fcf", "data_\n");
  EXPECT_EQ(check(), -1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0], (Box{'F', "The reported size of abc.fcf in " + folder_.string() +
                                     " is suspiciously small. Please check: it holds only 6 bytes"}));
  EXPECT_EQ(orvex_test::read_file(ncf_), "old copy\n");
}

TEST_F(FcfFiles, ACopyThatCannotBeWrittenIsReported) {
  write("abc.fcf", fcf_text("_shelx_refln_list_code          4", records));
  // The input is good, so the failure can come only from the output, whose folder does not exist.
  FILE_NAME_TABLE[file_slot::ncf] = path("no-such-folder/abc.ncf");
  EXPECT_EQ(check(), 1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  // Searching backwards from position 0 finds only a match at the very start, so the text after
  // this opening is left free.
  EXPECT_EQ(boxes_[0].text.rfind("Cannot copy the .FCF file to abc.ncf%nl", 0), 0u) << boxes_[0];
}

TEST_F(FcfFiles, TheCallerActsBeforeEveryRefusal) {
  // Before a box of the refusals the caller may restore its cursor; a copy that goes through shows none.
  struct Case {
    const char* fcf;  // nullptr: missing
    const char* ncf;
    int code;
    // Expected calls of the caller's function: one where the result is 1, none for a copy that
    // succeeds or an input that is missing.
    std::size_t calls;
  };
  const std::string good = fcf_text("_shelx_refln_list_code          4", records);
  const std::string list3 = fcf_text("_shelx_refln_list_code          3", records);
  const Case cases[] = {
      {good.c_str(), "abc.ncf", 0, 0},
      {list3.c_str(), "abc.ncf", 1, 1},
      {good.c_str(), "no-such-folder/abc.ncf", 1, 1},
      {nullptr, "abc.ncf", -1, 0},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(fcf_);
    if (c.fcf) write("abc.fcf", c.fcf);
    std::vector<std::size_t> boxes_before;
    // The check overwrites this variable, so it needs the wanted code again for every case.
    int code = 4;
    // Notes how many boxes exist at the moment of the call. Called before the only box, it stores
    // 0, which equals the final count of 1 less 1; called after, it would store 1.
    check_fcf(fcf_, path(c.ncf), code, [&] { boxes_before.push_back(boxes_.size()); });
    EXPECT_EQ(code, c.code) << c.ncf;
    EXPECT_EQ(boxes_before.size(), c.calls) << c.ncf;
    if (c.calls == 1) {
      EXPECT_EQ(boxes_before[0], boxes_.size() - 1) << "before the box, not after";
    }
    boxes_.clear();
  }
}

// Uses 3 rather than 4 to show that both places in the text follow the argument.
TEST(FcfMessage, NamesTheCodeTwice) {
  EXPECT_EQ(unsuitable_fcf_message(3),
            "The format of the .FCF file is unsuitable. Probably%nlit  was not created by a SHELXL LIST 3 "
            "instruction.%nl%nlPlease run SHELXL again using the instruction LIST 3.");
}

}  // namespace
}  // namespace orvex
