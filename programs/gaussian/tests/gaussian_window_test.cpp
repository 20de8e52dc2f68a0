// gaussian's invisible window driven headless: the lines it sends to the log window and its error box.
#include "gaussian_window.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"

// Qt last: its keywords would rename members of the headers above.
#include <QApplication>
#include <QLabel>
#include <QScreen>
#include <QTextDocumentFragment>
#include <QWidget>

namespace fs = std::filesystem;

namespace {

// The texts of the labels of the error box on the screen, as the user reads them.
std::string front_window_text() {
  std::string text;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == "GAUSSIAN Error Message")
      for (QLabel* l : w->findChildren<QLabel*>())
        text += (Qt::mightBeRichText(l->text()) ? QTextDocumentFragment::fromHtml(l->text()).toPlainText() : l->text())
                    .toStdString() +
                "\n";
  return text;
}

std::string trimmed(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string() : std::string(s.substr(0, end + 1));
}

class GaussianWindow : public ::testing::Test {
 protected:
  void SetUp() override { gui::ensure_application(); }
  void TearDown() override { gui::driver().clear(); }
  orvex_test::TempFolder dir_{"gaussianwin"};
  std::vector<std::string> sent_;
  // The log window of the CCD chain; `listening` false: none is there, and the lines are lost.
  gaussian::LogSender sender(bool listening = true) {
    return [this, listening](std::string_view line) {
      EXPECT_EQ(line.size(), 255u);
      sent_.push_back(trimmed(line));
      return listening;
    };
  }
};

// The windows on the screen while a box shows: each caption once.
std::vector<std::string> shown_windows() {
  std::vector<std::string> captions;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) captions.push_back(w->windowTitle().toStdString());
  return captions;
}

// Whether the box with that caption is a box like those of every other program: an icon beside its text,
// the box in the middle of the screen, and nothing else shown with it or under it. Empty when it is.
std::string unlike_the_other_boxes(const std::string& caption) {
  const std::vector<std::string> shown = shown_windows();
  if (shown != std::vector<std::string>{caption}) {
    std::string all;
    for (const std::string& c : shown) all += " '" + c + "'";
    return "the windows shown are" + all;
  }
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible()) continue;
    // A box over a window that is never shown brings that window's own small empty window onto the desktop.
    if (w->parentWidget() && !w->parentWidget()->isVisible()) return "the box belongs to a window not shown";
    auto* icon = w->findChild<QLabel*>("message_icon");
    if (!icon || icon->pixmap().isNull()) return "no icon";
    const QPoint middle = w->screen()->availableGeometry().center(), centre = w->frameGeometry().center();
    if ((middle - centre).manhattanLength() > 40)
      return "the box stands at " + std::to_string(w->x()) + ", " + std::to_string(w->y());
  }
  return {};
}

TEST_F(GaussianWindow, ReportsStartAndFinishToTheLogWindow) {
  dir_.write("faces.def",
             "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
             "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nABSC 2.0\n");
  dir_.write("import_hkl.unimerge",
             "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n");
  testing::internal::CaptureStdout();
  EXPECT_EQ(gaussian::run_program({"", "", "UNIMERGE"}, dir_.path(), sender()), 0);
  // The log window showed the result: no box, no word on the terminal.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  const std::vector<std::string> expected = {"", " Starting GAUSSIAN absorption correction ....", "", "",
                                             " Finished GAUSSIAN absorption correction"};
  EXPECT_EQ(sent_, expected);
  EXPECT_TRUE(fs::exists(dir_ / "gaussian_hkl.unimerge"));
  EXPECT_TRUE(gui::driver().take_errors().empty());
}

// Started alone on a good input (from a desktop, no log window of the CCD chain): the result shows in a box
// like the other programs' boxes, which names what was corrected and where it went; a run of orvex32's is
// told by orvex32, and none shows then.
TEST_F(GaussianWindow, StartedAloneItShowsItsResultInABox) {
  dir_.write("faces.def",
             "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
             "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nABSC 2.0\n");
  dir_.write("import_hkl.unimerge",
             "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n"
             "\n"
             "    0    2    0    800.00      9.00    1  0.93969  0.34202  0.00000 -0.93969  0.34202  0.00000\n");
  std::string shown, unlike;
  gui::driver()
      .expect_fits(true)
      .wait_for("GAUSSIAN")
      .call([&] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (w->isVisible())
            for (QLabel* l : w->findChildren<QLabel*>())
              shown += QTextDocumentFragment::fromHtml(l->text()).toPlainText().toStdString() + "\n";
        unlike = unlike_the_other_boxes("GAUSSIAN");
      })
      .grab(dir_.file("result.png"))
      .press("OK");
  EXPECT_EQ(gaussian::run_program({"", "", "UNIMERGE"}, dir_.path(), sender(false)), 0);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(unlike, "");
  // The box folds its long lines: the words are looked for with every line end read as a blank.
  std::string flat = shown;
  std::replace(flat.begin(), flat.end(), '\n', ' ');
  const std::string folder = dir_.path().string();
  for (const std::string& words :
       {std::string("Finished GAUSSIAN absorption correction 2 reflections of import_hkl.unimerge corrected for "
                    "absorption into gaussian_hkl.unimerge, transmission factors "),
        " (in " + folder +
            "). The listing is gaussian.lst, the reflections for XD gaussian_hkl.xd and the CIF "
            "items gaussian.cif. import_hkl.unimerge line 2 is blank"})
    EXPECT_NE(flat.find(words), std::string::npos) << words << "\n" << shown;
  if (const char* keep = std::getenv("GAUSSIAN_PNG_DIR"))
    fs::copy_file(dir_ / "result.png", fs::path(keep) / "result.png", fs::copy_options::overwrite_existing);

  orvex_test::ScopedEnv scope("ORVEX_MESSAGE_SCOPE", "orvex32-4711");
  testing::internal::CaptureStdout();
  EXPECT_EQ(gaussian::run_program({"", "", "UNIMERGE"}, dir_.path(), sender(false)), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The box names the reason below its message (faces.def without ABSC, an empty reflection file), the log
// window hears it too, and nothing is written.
TEST_F(GaussianWindow, BadInputShowsTheErrorBoxWithItsReasonAndDoesNotFinish) {
  struct Case {
    std::string faces, reflections, png, reason;
  };
  const std::string cube =
      "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
      "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\n";
  const Case cases[] = {
      {cube, "    2    0    0   1000.00     10.00    1\n", "error_no_absc.png",
       "faces.def: no positive absorption coefficient (MUAB or ABSC card)"},
      {cube + "ABSC 2.0\n", "", "error_empty.png", "import_hkl.unimerge holds no reflections"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    sent_.clear();
    dir_.write("faces.def", c.faces);
    dir_.write("import_hkl.unimerge", c.reflections);
    std::string shown, unlike;
    gui::driver()
        .expect_fits(true)
        .wait_for("GAUSSIAN Error Message")
        .call([&] {
          shown = front_window_text();
          unlike = unlike_the_other_boxes("GAUSSIAN Error Message");
        })
        .grab(dir_.file(c.png))
        .press("OK");
    EXPECT_EQ(gaussian::run_program({"", "", "UNIMERGE"}, dir_.path(), sender()), 1);
    EXPECT_TRUE(gui::driver().take_errors().empty());
    EXPECT_EQ(unlike, "");
    // The reason on the line after the message, as the lines of every box follow one another.
    EXPECT_NE(shown.find("Problem in input file\n" + c.reason), std::string::npos) << shown;
    ASSERT_EQ(sent_.size(), 4u);
    EXPECT_EQ(sent_[3], " GAUSSIAN stopped: " + c.reason);
    for (const char* name : {"gaussian_hkl.unimerge", "gaussian.lst", "gaussian_hkl.xd", "gaussian.cif"})
      EXPECT_FALSE(fs::exists(dir_ / name)) << name;
    if (const char* keep = std::getenv("GAUSSIAN_PNG_DIR"))
      fs::copy_file(dir_ / c.png, fs::path(keep) / c.png, fs::copy_options::overwrite_existing);
  }
}

// Started bare, in a folder without faces.def: the box says what gaussian is, the folder it looked in and
// which item of Orvex writes faces.def; the log window and the terminal hear the same.
TEST_F(GaussianWindow, StartedBareItSaysWhatItIsWhereItLookedAndWhatWritesFacesDef) {
  std::string shown;
  gui::driver()
      .expect_fits(true)
      .wait_for("GAUSSIAN Error Message")
      .call([&] { shown = front_window_text(); })
      .grab(dir_.file("bare.png"))
      .press("OK");
  testing::internal::CaptureStderr();
  EXPECT_EQ(gaussian::run_program({}, dir_.path(), sender()), 1);
  const std::string said = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  for (const std::string& words :
       {std::string("Problem in input file"), "there is no faces.def in " + dir_.path().string(),
        std::string("gaussian is the Gaussian-integration absorption correction of Orvex."),
        std::string("Absorb > Numerical > RoduZede in Orvex writes faces.def in the project's folder"),
        std::string("Absorb > Numerical > GAUSSIAN starts gaussian there")}) {
    EXPECT_NE(shown.find(words), std::string::npos) << words << "\n" << shown;
    EXPECT_NE(said.find(words), std::string::npos) << words << "\n" << said;
  }
  ASSERT_GE(sent_.size(), 5u);
  EXPECT_EQ(sent_[3], " GAUSSIAN stopped: there is no faces.def in " + dir_.path().string());
  EXPECT_EQ(sent_[4],
            " gaussian is the Gaussian-integration absorption correction of Orvex. It corrects the reflections for the "
            "crystal whose faces faces.def gives, in the folder it is started in.");
  // Lines are not broken by hand: the box folds each sentence once, and no menu path is cut at its ">".
  for (const char* broken : {"reflections%nl", ">%nl", "reflections\n", ">\n"})
    EXPECT_EQ(shown.find(broken), std::string::npos) << broken << "\n" << shown;
  if (const char* keep = std::getenv("GAUSSIAN_PNG_DIR"))
    fs::copy_file(dir_ / "bare.png", fs::path(keep) / "bare.png", fs::copy_options::overwrite_existing);
}

// From a shell without a screen the program ends on bad input at once, with the reason on the terminal and
// status 1: no box waits for a click there.
TEST(GaussianProgram, FromAShellWithoutAScreen) {
  orvex_test::TempFolder dir("gaussianshell");
  const std::string cube =
      "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\nFACE 0 -1 0 0.1\n"
      "FACE 0 0 1 0.1\nFACE 0 0 -1 0.1\n";
  dir.write("import_hkl.unimerge",
            "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n");
  const struct Case {
    std::string faces;
    int status;
    const char* said;
  } cases[] = {
      {cube + "FACE 1 0 0 1e30\nABSC 2.0\n", 1, "faces.def line 8: FACE 1 0 0 1e30: a face 1e+30 mm"},
      {cube + "MUAB 1e30\n", 1, "faces.def line 8: MUAB 1e30: no crystal absorbs 1e+30 mm-1"},
      {cube, 1, "Problem in input file (faces.def: no positive absorption coefficient"},
      // The message's line break made, the face at fault named with its line.
      {cube + "FACE 1 1 0 5\nABSC 2.0\n", 1,
       "gaussian: F+V-E not equal to 2 or NFACES > 100 or\na vertex is common to more than 10 faces (faces.def line 8: "
       "FACE 1 1 0 5: the face lies outside the crystal that the other faces enclose)\n"},
      {cube + "ABSC 2.0\n", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.faces);
    dir.write("faces.def", c.faces);
    const orvex_test::ShellRun run = orvex_test::run_from_shell(GAUSSIAN_PROGRAM, {}, dir.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("%nl"), std::string::npos) << run.output;
    EXPECT_EQ(fs::exists(dir / "gaussian_hkl.unimerge"), c.status == 0);
  }
}

}  // namespace
