// The end of a run as the user meets it, the program driven headless in a copy of a project: the
// closing message says what happened and names the files as they are on disk; a run that ended in error
// leaves the project's results file byte for byte, and where nobody sees the window it ends at once with
// its closing message on standard output; a good run changes only its CELL and ZERR cards and keeps the
// old file as a numbered backup; the listing is rewound for each run and says what could not be read.
#include "status_window.hpp"

#include <QApplication>
#include <QLabel>
#include <QWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* reference_caption = "KOB92 Reference";
// The closing message of a run that ended in error: there is no reference to quote.
constexpr const char* error_caption = "KOB92 Ended in Error";

class EndOfRun : public ::testing::Test {
 protected:
  void SetUp() override { gui::ensure_application(); }
  void TearDown() override { gui::driver().clear(); }

  // The project sucrose with its published results file, an instruction file of another cell and the
  // command file `commands`.
  void sucrose_project(const std::string& commands);
  void project(const std::string& name) {
    home_.write("orvex.ini",
                "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\nStructureName=" + name + "\n");
  }
  // The closing message's lines, read while it is up, and a picture of it.
  void read_closing_message(const std::string& png_name) {
    std::string png = dir_.file(png_name);
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) png = std::string(keep) + png_name;
    gui::driver().wait_for(reference_caption).expect_unclipped().grab(png).call([this] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle() == reference_caption)
          for (QLabel* l : top->findChildren<QLabel*>())
            if (!l->text().isEmpty()) closing_.push_back(l->text().trimmed().toStdString());
    });
    gui::driver().press("OK");
  }
  // A run that ends in error where nobody sees the window (no display) keeps nobody waiting, not even a
  // driver script that waits for the closing message of a good run: the message goes to standard output.
  int run_failing() {
    gui::driver().wait_for(reference_caption, 20000).press("OK");
    testing::internal::CaptureStdout();
    const int status = wkob92::run_program({}, dir_.path());
    std::istringstream out(testing::internal::GetCapturedStdout());
    bool closing = false;
    for (std::string line; std::getline(out, line);) {
      if (closing) closing_.push_back(line);
      EXPECT_NE(line, reference_caption);
      closing = closing || line == error_caption;
    }
    return status;
  }
  bool closing_says(const std::string& text) const {
    for (const std::string& l : closing_)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  std::string closing_text() const {
    std::string all;
    for (const std::string& l : closing_) all += l + "\n";
    return all;
  }

  orvex_test::TempFolder home_{"wkob92home"};
  orvex_test::TempFolder dir_{"wkob92end"};
  orvex_test::ScopedEnv env_{"ORVEXDIR", home_.path().string()};
  std::vector<std::string> closing_;
};

const std::string published_res = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
constexpr const char* new_cell_ins =
    "TITL sucrose\nCELL  0.71073   7.7200   8.6700  10.8100   90.000  103.000   90.000\n"
    "ZERR    2.000   0.0010   0.0010   0.0010    0.000    0.010    0.000\nEND\n";

void EndOfRun::sucrose_project(const std::string& commands) {
  project("sucrose");
  dir_.write("sucrose.res", published_res);
  dir_.write("sucrose.ins", new_cell_ins);
  dir_.write("kob92.ins", commands);
}

TEST_F(EndOfRun, AFailedJobLeavesTheResultsFileAsItWas) {
  sucrose_project(
      "%structure sucrose\n%data\ncell 7.72 8.67 10.81 90 103 90\nspac p 21\ncont c 24 h 44 o 22\n"
      "refl missing.hkl\nfosq\n%normal\n%end\n");
  EXPECT_EQ(run_failing(), 1);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(dir_.read("sucrose.res"), published_res);
  EXPECT_FALSE(fs::exists(dir_ / "backup"));
  EXPECT_TRUE(closing_says("KOB92 ended in error: sucrose.res is unchanged.")) << closing_text();
  EXPECT_TRUE(closing_says("The reflection file missing.hkl cannot be read: No such file or directory."))
      << closing_text();
  EXPECT_TRUE(closing_says("What went wrong is in the listing kob92.lst.")) << closing_text();
  EXPECT_FALSE(closing_says("Results in SHELX file"));
  EXPECT_NE(dir_.read("kob92.lst").find(" file is missing.hkl"), std::string::npos);
}

TEST_F(EndOfRun, AGarbageCommandFileIsNamedWithItsLine) {
  project("bad");
  const std::string res = "TITL bad\nCELL 0.71073 5 6 7 90 90 90\nEND\n";
  dir_.write("bad.res", res);
  dir_.write("bad.ins", "TITL bad\nCELL 0.71073 9 9 9 90 90 90\nEND\n");
  static const char garbage[] = "\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x01\x00\x08\x06\x00\x00\x00\xff\xfe\n";
  dir_.write("kob92.ins", std::string(garbage, sizeof garbage - 1));
  EXPECT_EQ(run_failing(), 1);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(dir_.read("bad.res"), res);
  EXPECT_TRUE(closing_says("KOB92 ended in error: bad.res is unchanged.")) << closing_text();
  EXPECT_TRUE(closing_says("kob92.ins, line 1: no command specified for directive ?PNG")) << closing_text();
  EXPECT_FALSE(closing_says("BAD.RES"));
  const std::string listing = dir_.read("kob92.lst");
  EXPECT_NE(listing.find(" no command specified for directive ?PNG"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" (kob92.ins, line 1)"), std::string::npos) << listing;
}

// The records a reading left out are counted where the user reads at the end, not only named in the listing;
// so are the blank lines passed over and the negative sigmas taken as positive.
TEST_F(EndOfRun, TheClosingMessageCountsWhatTheReadingLeftOut) {
  sucrose_project(
      "%structure sucrose\n%data\ncell 7.72 8.67 10.81 90 103 90\nspac p 21\ncont c 24 h 44 o 22\n"
      "refl refl.hkl\nfosq\n%end\n");
  dir_.write("refl.hkl",
             "   1   0   0    4.00    1.00\n   1   2   3     nan    2.00\n\n   0   1   11.00E+30    1.00\n"
             "   2   0   0 garbage    1.00\n   0   2   1   16.00   -2.00\n   1   1   1    9.00    1.00\n"
             "   0   0   0    0.00    0.00\n");
  gui::driver().wait_for("KOB92 Status Window").key("Enter");
  read_closing_message("wkob92_reading_notes.png");
  EXPECT_EQ(wkob92::run_program({}, dir_.path()), 0);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  for (const char* said :
       {"KOB92 finished. No model was exported to sucrose.res.",
        "3 records of refl.hkl could not be used and were left out",
        "refl.hkl line 3 is blank: it was passed over and the reflections after it read (a refinement program may "
        "take a blank line for the end of the data)",
        "1 reflection of refl.hkl has a negative sigma, which was taken as positive",
        "The run is in the listing kob92.lst."}) {
    // The box breaks a long line at its blanks, to fit the screen.
    std::string joined = closing_text();
    std::replace(joined.begin(), joined.end(), '\n', ' ');
    EXPECT_NE(joined.find(said), std::string::npos) << said << '\n' << closing_text();
  }
  for (const std::string& line : closing_) EXPECT_LE(line.size(), 90u) << line;
  const std::string listing = dir_.read("kob92.lst");
  EXPECT_NE(listing.find("    3  input reflections"), std::string::npos) << listing;
  EXPECT_NE(listing.find("    3  records that could not be read passed over"), std::string::npos) << listing;
}

TEST_F(EndOfRun, AGoodJobChangesOnlyTheCellCardsAndKeepsABackup) {
  sucrose_project("%structure sucrose\n%data\ncell 7.72 8.67 10.81 90 103 90\nspac p 21\ncont c 24 h 44 o 22\n%end\n");
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run);
    closing_.clear();
    gui::driver().wait_for("KOB92 Status Window").key("Enter");
    read_closing_message("wkob92_good_job.png");
    EXPECT_EQ(wkob92::run_program({}, dir_.path()), 0);
    EXPECT_TRUE(gui::driver().take_errors().empty());
    EXPECT_TRUE(closing_says("KOB92 finished. No model was exported to sucrose.res.")) << closing_text();
    // Rewound: the second run's listing replaces the first, it does not follow it.
    const std::string listing = dir_.read("kob92.lst");
    std::size_t routines = 0;
    for (std::size_t at = listing.find(" KOB92 : Data routine"); at != std::string::npos;
         at = listing.find(" KOB92 : Data routine", at + 1))
      ++routines;
    EXPECT_EQ(routines, 1u);
  }
  // Only CELL and ZERR differ; the first run kept the published file, the second changed nothing.
  std::istringstream before(published_res), after(dir_.read("sucrose.res"));
  std::string a, b;
  int changed = 0;
  while (std::getline(before, a) && std::getline(after, b))
    if (a != b) {
      ++changed;
      EXPECT_TRUE(a.substr(0, 4) == b.substr(0, 4) && (a.starts_with("CELL") || a.starts_with("ZERR"))) << b;
    }
  EXPECT_EQ(changed, 2);
  EXPECT_NE(dir_.read("sucrose.res").find("CELL  0.71073   7.7200   8.6700  10.8100   90.000  103.000   90.000\n"),
            std::string::npos);
  EXPECT_EQ(orvex_test::read_file(dir_ / "backup" / "shelx001.res"), published_res);
  EXPECT_FALSE(fs::exists(dir_ / "backup" / "shelx002.res"));
}

}  // namespace
