// DISP cards: their layout, their insertion before the first UNIT card of the instruction file,
// and the question after the dispersion window.
#include "orvex/model/disp_merge.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <string>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::MessageBoxes;
using orvex_test::TempFolder;

// The element takes two columns, left-aligned, and the numbers are right-aligned in 10, 10 and 12
// columns. Rounding is to the printed decimals: 3013.456 becomes 3013.46.
TEST(DispCard, FixedColumns) {
  // 'DISP', 4X, A2, 2F10.5, F12.2, laid out by hand.
  EXPECT_EQ(disp_card("Fe", 0.30125, 0.84562, 3013.456), "DISP    Fe   0.30125   0.84562     3013.46");
  // A one-letter symbol is padded to two columns, so the numbers stay in place; -0.0123449 rounds
  // to -0.01234.
  EXPECT_EQ(disp_card("C", -0.0123449, 0.001, 5.5), "DISP    C   -0.01234   0.00100        5.50");
  EXPECT_EQ(disp_card("Cl", -1.5, 12.25, 123456.789), "DISP    Cl  -1.50000  12.25000   123456.79");
}

// The first call creates the file and the second adds to its end. A folder that does not exist is
// reported by a false return.
TEST(DispCard, AppendedLineByLine) {
  TempFolder dir;
  const fs::path disp = dir / "DISP.OUT";
  ASSERT_TRUE(append_disp_card(disp, "Fe", 0.3, 0.8, 300));
  ASSERT_TRUE(append_disp_card(disp, "Br", -0.7, 2.5, 1000));
  EXPECT_EQ(dir.read("DISP.OUT"),
            "DISP    Fe   0.30000   0.80000      300.00\n"
            "DISP    Br  -0.70000   2.50000     1000.00\n");
  EXPECT_FALSE(append_disp_card(dir / "no-such-folder" / "DISP.OUT", "Fe", 1, 1, 1));
}

// The blanks at the end of the second card are deliberate input: merged text loses them, while
// DISP.OUT must keep them.
const std::string cards =
    "DISP    Fe   0.30000   0.80000      300.00\n"
    "DISP    Br  -0.70000   2.50000     1000.00   \n";

TEST(DispMerge, CardsGoBeforeTheFirstUnitCardOnly) {
  TempFolder dir;
  // The input also covers line clean-up: trailing blanks on TITL are dropped, the empty line
  // becomes a single blank, and the last line, which has no line end, gains one.
  const fs::path ins = dir.write("x.ins",
                                 "TITL test   \n"
                                 "CELL 0.9 10 11 12 90 90 90\n"
                                 "\n"
                                 "SFAC C FE BR\n"
                                 "UNIT 10 1 1\n"
                                 "FE1 2 0.1 0.2 0.3 11 0.02\n"
                                 "UNIT 1 1 1\n"
                                 "END");
  const fs::path disp = dir.write("DISP.OUT", cards);
  EXPECT_EQ(merge_disp_cards(ins, disp), DispMergeResult::merged);
  EXPECT_EQ(dir.read("x.ins"),
            "TITL test\n"
            "CELL 0.9 10 11 12 90 90 90\n"
            " \n"
            "SFAC C FE BR\n"
            "DISP    Fe   0.30000   0.80000      300.00\n"
            "DISP    Br  -0.70000   2.50000     1000.00\n"
            "UNIT 10 1 1\n"
            "FE1 2 0.1 0.2 0.3 11 0.02\n"
            "UNIT 1 1 1\n"
            "END\n");
  // DISP.OUT stays; nothing else is left in the folder.
  EXPECT_EQ(dir.read("DISP.OUT"), cards);
  // Two files are expected, x.ins and DISP.OUT; a leftover working copy would make it three.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);
}

// The instruction file decides the line ends: the card is read with a bare LF and inserted with CR
// LF.
TEST(DispMerge, WindowsLineEndsAreKept) {
  TempFolder dir;
  const fs::path ins = dir.write("x.ins", "SFAC FE\r\nUNIT 4\r\nEND\r\n");
  const fs::path disp = dir.write("DISP.OUT", "DISP    Fe   0.30000   0.80000      300.00\n");
  EXPECT_EQ(merge_disp_cards(ins, disp), DispMergeResult::merged);
  EXPECT_EQ(dir.read("x.ins"), "SFAC FE\r\nDISP    Fe   0.30000   0.80000      300.00\r\nUNIT 4\r\nEND\r\n");
}

TEST(DispMerge, WithoutUnitCardOrFilesNothingIsInserted) {
  TempFolder dir;
  const fs::path ins = dir.write("x.ins", "TITL x\nUNITS 4\nEND\n");
  const fs::path disp = dir.write("DISP.OUT", cards);
  // No UNIT card (UNITS is another word): the file is not rewritten at all.
  const auto before = fs::last_write_time(ins);
  EXPECT_EQ(merge_disp_cards(ins, disp), DispMergeResult::no_unit_card);
  EXPECT_EQ(dir.read("x.ins"), "TITL x\nUNITS 4\nEND\n");
  EXPECT_EQ(fs::last_write_time(ins), before);
  // A missing file on either side gives unreadable, distinct from no_unit_card, and the
  // instruction file keeps its text.
  EXPECT_EQ(merge_disp_cards(ins, dir / "missing.out"), DispMergeResult::unreadable);
  EXPECT_EQ(merge_disp_cards(dir / "missing.ins", disp), DispMergeResult::unreadable);
  EXPECT_EQ(dir.read("x.ins"), "TITL x\nUNITS 4\nEND\n");
}

TEST(DispMerge, TheUnitCardIsFoundInAnyCase) {
  TempFolder dir;
  const fs::path ins = dir.write("x.ins", "TITL x\nunit 4\nEND\n");
  const fs::path disp = dir.write("DISP.OUT", cards);
  EXPECT_EQ(merge_disp_cards(ins, disp), DispMergeResult::merged);
  const std::string text = dir.read("x.ins");
  // If no card were inserted, find would return npos, the largest value, and this comparison would
  // fail.
  EXPECT_LT(text.find("DISP"), text.find("unit 4"));
}

TEST(DispMerge, AFailedReplacementLeavesTheInstructionFile) {
  TempFolder dir;
  std::string ins_text = "TITL big\n";
  // 200 lines of 65 bytes make 13000 bytes, well past the 4096-byte limit. Both files are written
  // before the limit is lowered, since it applies to the whole process.
  for (int i = 0; i < 200; ++i) ins_text += "REM a line that makes the file longer than the write limit below\n";
  ins_text += "SFAC FE\nUNIT 4\nEND\n";
  const fs::path ins = dir.write("x.ins", ins_text);
  const fs::path disp = dir.write("DISP.OUT", cards);
  // Writes past 4 kB fail (EFBIG) while the limit holds, as on a full disk.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // By default SIGXFSZ ends the process. Ignoring it lets the oversized write return an error that
  // the merge can turn into an exception.
  const auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  // Only the soft limit is lowered; the hard limit stays, so the process may raise the soft one
  // again afterwards.
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  bool threw = false;
  // The exception is held as a flag so that the limit and the signal handler are restored before
  // the results are checked.
  try {
    merge_disp_cards(ins, disp);
  } catch (const std::exception&) {
    threw = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_TRUE(threw);
  EXPECT_EQ(dir.read("x.ins"), ins_text);
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 2);  // no half-written copy is left beside it
}

// The question after the window, in a project folder of its own.
class DispQuestion : public ::testing::Test {
 protected:
  // The project state is global, so it is saved before being pointed at the temporary folder.
  // OVXFILESETUP runs after both fields are set.
  void SetUp() override {
    saved = PROJECT_STATE;
    PROJECT_STATE.structure_folder = dir.path().string();
    PROJECT_STATE.structure_name = "demo";
    OVXFILESETUP();
  }
  // The second OVXFILESETUP call follows the restore, so that later tests do not work with this
  // fixture's folder.
  void TearDown() override {
    PROJECT_STATE = saved;
    OVXFILESETUP();
  }
  ProjectState saved;
  TempFolder dir;
  MessageBoxes boxes;
  const std::string ins = "TITL demo\nSFAC C FE\nUNIT 4 1\nEND\n";
};

// Answer 1 is yes and merges; 2 is no and leaves both files alone. DISP.OUT survives even a yes,
// so the question can be offered again.
TEST_F(DispQuestion, YesMergesNoKeepsBoth) {
  dir.write("demo.ins", ins);
  dir.write("DISP.OUT", cards);
  boxes.answer = 2;
  offer_disp_merge();
  // Must stop the test on failure, because boxes[0] is read next.
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].kind, 'Q');
  EXPECT_EQ(boxes[0].text, "Insert the DISP entries into the INS file ?");
  EXPECT_EQ(dir.read("demo.ins"), ins);
  EXPECT_EQ(dir.read("DISP.OUT"), cards);

  boxes.answer = 1;
  offer_disp_merge();
  EXPECT_EQ(dir.read("demo.ins"),
            "TITL demo\nSFAC C FE\n"
            "DISP    Fe   0.30000   0.80000      300.00\n"
            "DISP    Br  -0.70000   2.50000     1000.00\n"
            "UNIT 4 1\nEND\n");
  EXPECT_EQ(dir.read("DISP.OUT"), cards);

  boxes.answer = 0;  // the box closed otherwise: no consent
  // The yes above has already put cards into demo.ins, so the plain text is written back before
  // trying the third answer.
  dir.write("demo.ins", ins);
  offer_disp_merge();
  EXPECT_EQ(dir.read("demo.ins"), ins);
}

// Neither case asks anything. A DISP.OUT of only 8 bytes is removed; a full one is kept when there
// is no instruction file to merge it into.
TEST_F(DispQuestion, ShortDispFileIsDeletedAndNoQuestionWithoutInsFile) {
  dir.write("demo.ins", ins);
  dir.write("DISP.OUT", "DISP Fe\n");  // 8 bytes
  offer_disp_merge();
  EXPECT_TRUE(boxes.empty()) << boxes;
  EXPECT_FALSE(fs::exists(dir / "DISP.OUT"));
  EXPECT_EQ(dir.read("demo.ins"), ins);

  fs::remove(dir / "demo.ins");
  // The first half deleted DISP.OUT, so it is written anew, this time with complete cards.
  dir.write("DISP.OUT", cards);
  offer_disp_merge();
  EXPECT_TRUE(boxes.empty()) << boxes;
  EXPECT_EQ(dir.read("DISP.OUT"), cards);
}

}  // namespace
}  // namespace orvex
