// FACEPREP's invisible window driven headless: the lines it sends to the log window and its dialog.
#include "faceprep_window.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"

namespace {

// Runs FACEPREP's window program on a small cube crystal in a temporary folder, in-process with a
// scripted dialog and as a separate process from a shell. The fixture writes absorb.ins before
// each test, and its sender collects the log lines in place of the real log window. Dialog steps
// must be queued before run_program, which returns only once the dialog has been answered.
class FaceprepWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensure_application();
    dir_.write("absorb.ins",
               " cube\nRMAT\n0.1 0 0\n0 0.1 0\n0 0 0.1\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\n"
               "FACE 0 1 0 0.1\nFACE 0 -1 0 0.1\nFACE 0 0 1 0.1\nFACE 0 0 -1 0.1\n");
  }
  // Dialog steps left over from one test would otherwise answer the next one's dialog.
  void TearDown() override { gui::driver().clear(); }
  faceprep::LogSender sender() {
    // The view points into a string that run_program's logger drops after the call, so the text is
    // copied.
    return [this](std::string_view line) { sent_.emplace_back(line); };
  }
  orvex_test::TempFolder dir_{"faceprepwin"};
  std::vector<std::string> sent_;
};

TEST_F(FaceprepWindow, SendsEightyCharacterLinesAndWritesTheFacesFile) {
  EXPECT_EQ(faceprep::run_program({"0.71073", "1.25000"}, dir_.path(), dir_ / "bin" / "faceprep", sender()), 0);
  ASSERT_GE(sent_.size(), 2u);
  // The text has 39 characters; 41 blanks pad it to 80.
  EXPECT_EQ(sent_[0], std::string(" Reading Nonius/Collect file absorb.ins").append(41, ' '));
  EXPECT_EQ(sent_[1], " ");
  for (const std::string& line : sent_) EXPECT_TRUE(line.size() == 80 || line == " ") << line;
  EXPECT_EQ(dir_.read("faces.def").substr(0, 11), "TITL  cube\n");
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

TEST_F(FaceprepWindow, AsksForTheCoefficient) {
  gui::driver()
      .wait_for("Gaussian Input")
      .expect_unclipped()
      .grab(dir_.file("gaussian_input.png"))
      .type(gui::FieldKind::Real, 2, "1.5")
      .press("OK");
  EXPECT_EQ(faceprep::run_program({"0.71073", ""}, dir_.path(), dir_ / "bin" / "faceprep", sender()), 0);
  const std::string faces = dir_.read("faces.def");
  EXPECT_EQ(faces.substr(faces.rfind("ABSC")), "ABSC    1.500\n");
  EXPECT_TRUE(gui::driver().take_errors().empty());
  // The variable's value is a file name prefix, not a folder.
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    std::filesystem::copy_file(dir_ / "gaussian_input.png", std::string(keep) + "_gaussian_input.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// faceprep from a shell without a screen: without its input it says what it needs and ends with status 1,
// and it asks nobody for a coefficient there.
TEST(FaceprepProgram, FromAShellWithoutAScreen) {
  orvex_test::TempFolder dir("faceprepshell");
  const struct Case {
    bool absorb;
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {false, {}, 1, "faceprep: no absorb.ins in "},
      {true, {}, 1, "faceprep: no absorption coefficient"},
      {true, {"0.71073", "1.25000"}, 0, ""},
  };
  // The cases share one folder, so the one that writes faces.def has to come last.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    std::filesystem::remove(dir / "absorb.ins");
    if (c.absorb) dir.write("absorb.ins", " cube\nRMAT\n0.1 0 0\n0 0.1 0\n0 0 0.1\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\n");
    const orvex_test::ShellRun run = orvex_test::run_from_shell(FACEPREP_PROGRAM, c.args, dir.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    // An empty text is found in any output, so the last case checks no wording.
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(std::filesystem::exists(dir / "faces.def"), c.status == 0);
  }
}

}  // namespace
