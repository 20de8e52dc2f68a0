// The messages of the processing chain, case by case, with the files they act on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "ccdpanel/messages.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "orvex_test/temp_folder.hpp"

namespace ccdpanel {
namespace {

namespace fs = std::filesystem;
using orvex_test::TempFolder;

// Feeds the panel one message at a time and checks the reaction it returns (a command to start,
// the panel's visibility, a notice, an end) together with what the message did to the settings and
// the folder. The panel made here meets both conditions for a merge, a cell and the merging
// program, and tests take one away to see the start refused. Settings carry over from message to
// message within a test, so the order of the calls matters.
CcdPanelSettings merging_panel() {
  CcdPanelSettings s = initial_settings("ABC12345");
  s.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  s.program = Program::merging;
  return s;
}

TEST(Messages, UnimergeStartsTheMergeOnlyWhenMergingIsChosen) {
  TempFolder dir;
  CcdPanelSettings s = merging_panel();
  const Reaction r = react_to_message("UNIMERGE", s, dir.path());
  ASSERT_TRUE(r.start);
  EXPECT_EQ(*r.start, (Command{"unimerge", {"ABC12345"}}));
  // The merge reads this file, so it has to be in place by the time the command is handed back.
  EXPECT_TRUE(fs::exists(dir / "unimerge.dat"));

  // A second folder, because the first already holds unimerge.dat and could not show that nothing
  // was written.
  TempFolder other;
  s.program = Program::conversion;
  EXPECT_FALSE(react_to_message("UNIMERGE", s, other.path()).start);
  EXPECT_FALSE(fs::exists(other / "unimerge.dat"));

  CcdPanelSettings no_cell = initial_settings("ABC12345");
  // Merging is chosen, so the absent cell is the only reason left for not starting.
  no_cell.program = Program::merging;
  EXPECT_FALSE(react_to_message("UNIMERGE", no_cell, other.path()).start);
}

TEST(Messages, PlotFilesAndScaleFactors) {
  TempFolder dir;
  CcdPanelSettings s = merging_panel();
  // Plots are off until the option is set, and the message then starts nothing.
  EXPECT_FALSE(react_to_message("PLOTFILE_plotf003.plf", s, dir.path()).start);
  s.unimerge.display_plots = true;
  // A name with blanks or shell characters stays one argument.
  const struct {
    const char* message;
    // Blanks at the end of the message are dropped, while those inside the name stay.
    const char* file;
  } plots[] = {{"PLOTFILE_plotf003.plf", "plotf003.plf"}, {"PLOTFILE_a b;rm x.plf   ", "a b;rm x.plf"}};
  for (const auto& p : plots) {
    const Reaction r = react_to_message(p.message, s, dir.path());
    ASSERT_TRUE(r.start);
    EXPECT_EQ(*r.start, (Command{"plot", {p.file}}));
  }

  // Merging takes the count at batch 1; conversion takes it at batch 0 or -1 and ignores it at 1.
  // 600 is accepted, 601 becomes 0, and text that is no number leaves the 3 as it was.
  const struct {
    Program program;
    int batch;
    const char* message;
    int before, after;
  } scales[] = {{Program::merging, 1, "NSCALE 45", 3, 45},    {Program::merging, 1, "NSCALE 601", 3, 0},
                {Program::merging, 1, "NSCALE abc", 3, 3},    {Program::conversion, 1, "NSCALE 45", 3, 3},
                {Program::conversion, 0, "NSCALE 45", 3, 45}, {Program::conversion, -1, "NSCALE 45", 3, 45},
                {Program::merging, 1, "NSCALE 600", 3, 600}};
  for (const auto& c : scales) {
    s.program = c.program;
    s.conversion.batch_number = c.batch;
    s.unimerge.scale_factor_count = c.before;
    react_to_message(c.message, s, dir.path());
    EXPECT_EQ(s.unimerge.scale_factor_count, c.after) << c.message << " batch " << c.batch;
  }
}

TEST(Messages, HandBackKeepsTheConversionsScaleFactors) {
  TempFolder dir;
  CcdPanelSettings written = merging_panel();
  // The file says 30 so that it can be told from the 12 held by the panel: a count already there
  // is kept, and only zero takes the file's.
  written.unimerge.scale_factor_count = 30;
  ASSERT_EQ(write_unimerge_dat(dir.path(), written), WriteResult::written);

  CcdPanelSettings s = merging_panel();
  s.unimerge.scale_factor_count = 12;
  Reaction r = react_to_message("MAXIMIZE_WINDOW", s, dir.path());
  EXPECT_EQ(r.panel, PanelVisibility::show);
  EXPECT_EQ(s.unimerge.scale_factor_count, 12);
  s.unimerge.scale_factor_count = 0;
  react_to_message("MAXIMIZE_WINDOW", s, dir.path());
  EXPECT_EQ(s.unimerge.scale_factor_count, 30);

  EXPECT_EQ(r.notice, "");
  // A unimerge.dat that does not read whole when the panel is handed back is said with its file and line.
  std::ifstream in(dir.path() / "unimerge.dat");
  std::string text;
  int number = 0;
  for (std::string line; std::getline(in, line);)
    text += (++number == 7 ? "       x.5" + line.substr(std::min<std::size_t>(10, line.size())) : line) + "\n";
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next message reads it.
  std::ofstream(dir.path() / "unimerge.dat", std::ios::binary) << text;
  EXPECT_EQ(
      react_to_message("MAXIMIZE_WINDOW", s, dir.path())
          .notice.rfind(
              "The UNIMERGE file unimerge.dat cannot be read at line 7: \"x.5\" in columns 1-10 is not a number.", 0),
      0u);

  // Messages match by exact case; in lower case this one changes nothing.
  EXPECT_EQ(react_to_message("maximize_window", s, dir.path()).panel, PanelVisibility::unchanged);
  EXPECT_EQ(react_to_message("MINIMIZE_WINDOW", s, dir.path()).panel, PanelVisibility::hide);
  EXPECT_TRUE(react_to_message("PROGRAM_KILL", s, dir.path()).close_and_end);
  const Reaction stopped = react_to_message("PROGRAM_STOPPED", s, dir.path());
  EXPECT_FALSE(stopped.start);
  EXPECT_EQ(stopped.panel, PanelVisibility::unchanged);
}

TEST(Messages, UnimergeStoppedRunsFwpostWithBayesianPostProcessing) {
  TempFolder dir;
  CcdPanelSettings s = merging_panel();
  s.unimerge.bayesian = true;
  const Reaction r = react_to_message("UNIMERGE_STOPPED", s, dir.path());
  ASSERT_TRUE(r.start);
  EXPECT_EQ(r.start->program, "fwpost");
  // The panel is not brought back while fwpost has still to run. Without Bayesian post-processing
  // the same message shows it at once.
  EXPECT_EQ(r.panel, PanelVisibility::unchanged);
  EXPECT_TRUE(fs::exists(dir / "fwpost.dat"));
  s.unimerge.bayesian = false;
  EXPECT_EQ(react_to_message("UNIMERGE_STOPPED", s, dir.path()).panel, PanelVisibility::show);
}

TEST(Messages, CloseRemovesOnlyWhatTheBoxesName) {
  TempFolder dir;
  const char* files[] = {"unmerged_hkl.unimerge", "unmerged.hkl", "missing.lst", "reject.lst",
                         "plotf001.plf",          "plotf008.plf", "unimerge.hkl"};
  for (const char* f : files) dir.write(f, "x");
  CcdPanelSettings s = merging_panel();
  // With both boxes off, closing must leave every file alone.
  remove_files_on_close(s, dir.path());
  for (const char* f : files) EXPECT_TRUE(fs::exists(dir / f)) << f;
  s.unimerge.remove_unmerged_on_exit = true;
  s.unimerge.remove_extraneous_on_exit = true;
  remove_files_on_close(s, dir.path());
  // Both boxes are on together, so this does not tell which one removes which file; it does show
  // that the merged unimerge.hkl survives.
  for (const char* f : files) EXPECT_EQ(fs::exists(dir / f), std::string(f) == "unimerge.hkl") << f;
}

}  // namespace
}  // namespace ccdpanel
