// PROFVIEW run headless on a made-up log: the first frame drawn on the screen and as PostScript, a frame
// sent to PROFVIEWMAIN redrawn on the screen only, and a message without a frame written out.
#include "profview_window.hpp"

#include "gui/driver.hpp"
#include "gui/messaging.hpp"
#include "log_fixture.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace profview {
namespace {

namespace fs = std::filesystem;
using profview_test::log_text;

// The driver's steps are queued first and play while MAIN runs its window further down, so the
// titles must be collected by callbacks; the checks come after MAIN has returned.
TEST(ProfviewWindow, FramesSentByMessageAreRedrawn) {
  orvex_test::TempFolder folder;
  orvex_test::ScopedEnv runtime("XDG_RUNTIME_DIR", folder.file("run"));
  // The log's name follows from the frame's: s01f0001.kcd is looked up in denzos01f.log. The first
  // frame lists the pair 1, 3 twice, with 0 and with 3; the second frame has one entry.
  folder.write("denzos01f.log", log_text(2.4, 2.4, 2,
                                         {{"s01f0001.kcd",
                                           {{1, 1, 12},
                                            {1, 2, 9},
                                            {1, 3, 0},
                                            {2, 1, 7},
                                            {2, 2, 30},
                                            {2, 3, 8},
                                            {3, 1, 5},
                                            {3, 2, 6},
                                            {3, 3, 4},
                                            {1, 3, 3}}},
                                          {"s01f0002.kcd", {{2, 2, 11}}}}));
  std::string first, second, after_note;
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  gui::Driver& d = gui::driver().wait_for("Denzo Integration Profiles").expect_unclipped();
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) d.grab(std::string(keep) + "_profview.png");
  // PROFVIEWMAIN is the class name MAIN registers, so the message can reach the window once it is
  // up. The first title is read before sending, as the redraw replaces it.
  d.call([&] {
    first = shown_title();
    gui::send_message("PROFVIEWMAIN", folder.file("s01f0002.kcd"));
  });
  // The pause leaves time for the message to arrive and be drawn before the title is read again.
  d.pause(200).call([&] {
    second = shown_title();
    gui::send_message("PROFVIEWMAIN", "a note without a frame");
  });
  // The title has to be read before the window closes: MAIN clears its state pointer on the way
  // out, and shown_title() then gives an empty string.
  d.pause(200).call([&] { after_note = shown_title(); }).close();
  ::testing::internal::CaptureStdout();
  EXPECT_EQ(MAIN(folder.file("s01f0001.kcd")), 0);
  const std::string said = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(first, "Spot profiles for scan s01f  : integration batch #   2   processed together   2");
  EXPECT_EQ(second, "Spot profiles for scan s01f  : integration batch #   3   processed together   2");
  EXPECT_EQ(after_note, second);
  EXPECT_NE(said.find("a note without a frame"), std::string::npos) << said;
  // The first drawing runs with PostScript on. The first message switches it off, so the second
  // frame leaves no .ps file.
  EXPECT_TRUE(fs::exists(folder / "s01f0001.ps"));
  EXPECT_FALSE(fs::exists(folder / "s01f0002.ps"));
  const auto errors = gui::driver().take_errors();
  // front() is evaluated only when the check fails, which is when the list has an entry.
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// The two calls stop at different points: the first names a frame but finds no log, the second
// fails already in frame_paths. Neither reaches a window, so no driver steps are needed.
TEST(ProfviewWindow, WithoutItsLogTheProgramSaysWhyAndEnds) {
  orvex_test::TempFolder folder;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(MAIN(folder.file("s01f0001.kcd")), 1);
  EXPECT_EQ(MAIN("no frame"), 1);
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(said.find("the Denzo log cannot be opened"), std::string::npos) << said;
}

// Started from a shell without a frame, or with a frame whose log is missing, it says what it needs; without a
// screen it opens no window that would wait.
TEST(ProfviewProgram, FromAShellWithoutItsFrame) {
  orvex_test::TempFolder dir("profshell");
  // The text is searched for as a part of the output, so more may follow it. No argument at all
  // becomes an empty string in main and takes the same way as notes.txt.
  const struct Case {
    std::vector<std::string> args;
    const char* said;
  } cases[] = {
      {{}, "PROFVIEW: no KappaCCD frame named; usage: profview FRAME.kcd"},
      {{"notes.txt"}, "PROFVIEW: no KappaCCD frame named; usage: profview FRAME.kcd"},
      {{"s01f0001.kcd"}, "the Denzo log cannot be opened (denzos01f.log)"},
  };
  for (const Case& c : cases) {
    const orvex_test::ShellRun run = orvex_test::run_from_shell(PROFVIEW_PROGRAM, c.args, dir.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(c.said), std::string::npos) << run.output;
  }
  // With its log, but nobody to see the window.
  dir.write("denzos01f.log", log_text(2.4, 2.4, 2, {{"s01f0001.kcd", {{2, 2, 30}}}}));
  // The log is checked before the display, so a log that can be read is needed to reach the exit
  // code 0.
  const orvex_test::ShellRun run = orvex_test::run_from_shell(PROFVIEW_PROGRAM, {"s01f0001.kcd"}, dir.path());
  EXPECT_FALSE(run.hung) << run.output;
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("PROFVIEW: no display to show the profiles of s01f0001.kcd on"), std::string::npos)
      << run.output;
}

}  // namespace
}  // namespace profview
