// Analyse > PARST through its windows, with a stand-in for parst97: the panel's switches and the plane
// entered in its dialog written into parst.ins before the run, Cancel leaving no parst.ins, an earlier
// file reused without the panel, and the advice without the program.
#include "orvex/refine/parst_windows.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>
#include <sstream>

#include "gui/driver.hpp"
#include "parst_pictures.hpp"

namespace orvex {
namespace {

using test::appears;
using test::lines_of;
using test::numbers_after;
namespace fs = std::filesystem;
using orvex_test::read_file;

class ParstWindows : public test::FrontEndWindows {
 protected:
  void SetUp() override {
    FrontEndWindows::SetUp();
    use_structure("sucrose");
  }
};

TEST_F(ParstWindows, ThePanelAndThePlaneGoIntoTheFileBeforeTheRun) {
  test::shown_in_full(gui::driver().wait_for("PARST Control Panel"), "parst_panel")
      .toggle("Least squares planes")
      .toggle("Torsion angles")
      .press("&OK");
  // This dialog comes because the planes were ticked in the panel, so its steps are queued behind
  // the panel's.
  test::shown_in_full(gui::driver().wait_for("Least Squares Planes"), "parst_planes")
      .type(gui::FieldKind::Text, 2, "C1 C2 C3 C4 O1")
      .type(gui::FieldKind::Text, 3, "O2")
      .press("&Add Instruction to List")
      .pause(100)
      .type(gui::FieldKind::Text, 2, "C1 C2")
      .press("&Finish");
  RUN_PARST();
  const std::vector<std::string> lines = lines_of(read_file(folder_ / "parst.ins"));
  // The file has 7 leading lines and 3 for each of the 45 atoms, so the plane card is at index 7 +
  // 135 = 142 and the line after it at 143. More than 144 lines are required before those are
  // indexed.
  ASSERT_GT(lines.size(), 7u + 3u * 45u + 2u);
  EXPECT_EQ(lines[2], "  45  2.5  4.0  0  0  1  0  0  0  2  1  1  1  1  1  0  0  0  2  0");
  // Five names typed in field 2 and one in field 3 give the 6 and the 1 in front of the names.
  EXPECT_EQ(lines[7 + 3 * 45], " 6 1    C1    C2    C3    C4    O1    O2    ");
  EXPECT_EQ(lines[8 + 3 * 45], "   1   1   2");
  EXPECT_EQ(test::standin_record(folder_ / "parst97-args.txt"), std::vector<std::string>{folder_.string()});
  EXPECT_TRUE(fs::exists(folder_ / "parst.lst"));
  // The listing goes to the editor, which runs beside orvex32.
  const fs::path editor = folder_ / "editor-args.txt";
  // The result is not checked here; if the record never comes, the next expectation fails.
  test::appears(editor);
  EXPECT_THAT(test::standin_record(editor), ::testing::Contains(::testing::HasSubstr("parst.lst")));
}

TEST_F(ParstWindows, CancelLeavesNoInstructionFile) {
  // An old listing is put down so that its absence afterwards shows Cancel removes it as well.
  write(folder_ / "parst.lst", "old\n");
  gui::driver().wait_for("PARST Control Panel").press("&Cancel");
  RUN_PARST();
  EXPECT_FALSE(fs::exists(folder_ / "parst.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "parst.lst"));
  EXPECT_FALSE(fs::exists(folder_ / "parst97-args.txt"));
}

TEST_F(ParstWindows, AnEarlierFileIsRunWithoutThePanelOnYes) {
  write(folder_ / "parst.ins", "kept by the user\n");
  // Stands for Yes, and must be set before the run because the question is asked during the call.
  // The file's text is no valid PARST input, so any rewriting of it would show.
  boxes_.answer = 1;
  RUN_PARST();
  EXPECT_TRUE(boxes_.has("A previous version of parst.ins has been found.%nl Use this file ?")) << boxes_;
  EXPECT_EQ(read_file(folder_ / "parst.ins"), "kept by the user\n");
  EXPECT_TRUE(fs::exists(folder_ / "parst97-args.txt"));
  EXPECT_TRUE(gui::driver().idle());
}

TEST_F(ParstWindows, WithoutTheProgramTheAdviceComesAndNothingIsWritten) {
  fs::remove(root_ / "bin" / "parst97");
  RUN_PARST();
  // An ASSERT, since front() below needs a box to exist.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_THAT(boxes_.front().text, ::testing::HasSubstr("Program PARST not available"));
  EXPECT_FALSE(fs::exists(folder_ / "parst.ins"));
  // No log either: the missing program is noticed before a start is recorded.
  EXPECT_FALSE(fs::exists(folder_ / "orvex.log"));
}

}  // namespace
}  // namespace orvex
