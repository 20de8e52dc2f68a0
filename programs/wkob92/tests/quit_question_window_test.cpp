// The close box of the status window while a job runs, as its user meets it: the real program, driven by a
// script without a display, asks "Do you really wish to quit KOB92 ?" in the suite's own question box. No
// keeps the job running to its end; Yes ends the program at once, before the job has written its results, with
// the listing of what it did so far.
// Where the boxes print instead (ORVEX_HEADLESS_MESSAGES=stdout without a display) the question says its text
// on standard error and takes its default answer, Yes, as before.
//
// The job is the export of sucrose's published atoms, whose molecular display waits for the user while the
// job runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

#include "job_helpers.hpp"
#include "moldisp_sucrose.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/process.hpp"
#include "wkob92/data.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {
namespace {

namespace fs = std::filesystem;

struct CloseCase {
  const char* name;
  const char* answer;          // the button pressed in the question box; nullptr: the box prints
  bool boxes_print;            // ORVEX_HEADLESS_MESSAGES=stdout
  const char* rest_of_script;  // after the answer
  int status;
  bool job_ends;  // the job ran to its end and wrote its results
};

class QuitQuestion : public ::testing::TestWithParam<CloseCase> {
 protected:
  void SetUp() override {
    // Sucrose's cell, group and content with all its published atoms as list 15.
    const auto [status, listing] = run_job(sucrose_data_commands(), dir_, {{cmd_data, DATAKOB}});
    ASSERT_EQ(status, 0) << listing;
    StructureFile file;
    open_existing(file, dir_ / "sucrose.bin");
    FRM15(file, sucrose_atom_set(published_sucrose_atoms(), YFL03(file.SLDL(3))));
    home_.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\nStructureName=Demo\n");
    dir_.write("kob92.ins", "%structure sucrose\n%export\nshelx out.res\n%end\n");
  }

  // wkob92 in the project folder as orvex32 starts it, under the script, without a display.
  orvex_test::ShellRun run(const std::string& script, bool boxes_print) {
    const fs::path script_file = scratch_.write("script.txt", script);
    syskit::Command command(
        "/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "ORVEX_HEADLESS_MESSAGES",
                         "QT_QPA_PLATFORM=offscreen", "ORVEX_DRIVER_TIMEOUT=30000", "ORVEXDIR=" + home_.path().string(),
                         "ORVEX_DRIVER_SCRIPT=" + script_file.string()});
    if (boxes_print) command.args.emplace_back("ORVEX_HEADLESS_MESSAGES=stdout");
    command.args.emplace_back(WKOB92_PROGRAM);
    command.working_folder = dir_.path();
    return orvex_test::run_command(std::move(command), 90);
  }

  orvex_test::TempFolder home_{"wkob92home"};
  orvex_test::TempFolder dir_{"wkob92quit"};
  orvex_test::TempFolder scratch_{"wkob92script"};
};

TEST_P(QuitQuestion, TheCloseBoxAsksWhileTheJobRuns) {
  const CloseCase& c = GetParam();
  std::string png = (scratch_ / "question.png").string();
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) png = std::string(keep) + "wkob92_quit_question.png";
  // The display waits for the user once its window has taken its caption; the close box is pressed then.
  std::string script = "wait \"GYRAVIS Graphics Window\" 60000\nclose\n";
  if (c.answer) script += "wait \"Orvex Message\"\nexpect-unclipped\ngrab " + png + "\npress " + c.answer + "\n";
  script += c.rest_of_script;
  const orvex_test::ShellRun r = run(script, c.boxes_print);
  ASSERT_FALSE(r.hung) << r.output;
  EXPECT_EQ(r.status, c.status) << r.output;
  if (c.answer) {
    // The box came and was answered: nothing of it on the terminal.
    EXPECT_EQ(r.output.find("Orvex Message"), std::string::npos) << r.output;
    EXPECT_TRUE(fs::exists(png));
  } else {
    EXPECT_NE(r.output.find("Orvex Message\nDo you really wish to quit KOB92 ?\n"), std::string::npos) << r.output;
  }
  // Quit or not, the listing holds what the job did.
  const std::string listing = dir_.read("kob92.lst");
  EXPECT_NE(listing.find("Export routine"), std::string::npos) << listing;
  EXPECT_EQ(listing.find(" KOB92 ends OK") != std::string::npos, c.job_ends) << listing;
  EXPECT_EQ(fs::exists(dir_ / "out.res"), c.job_ends);
}

// After No: Esc leaves the display, Enter the end page, OK the closing message.
constexpr const char* kToTheEnd =
    "wait \"GYRAVIS Graphics Window\"\nkey Esc\nwait \"KOB92 Status Window\" 30000\nkey Enter\n"
    "wait \"KOB92 Reference\" 30000\npress OK\n";

INSTANTIATE_TEST_SUITE_P(Answers, QuitQuestion,
                         ::testing::Values(CloseCase{"No", "No", false, kToTheEnd, 0, true},
                                           CloseCase{"Cancel", "Cancel", false, kToTheEnd, 0, true},
                                           // Nothing after Yes: the program is gone.
                                           CloseCase{"Yes", "Yes", false, "", 1, false},
                                           CloseCase{"Printed", nullptr, true, "", 1, false}),
                         [](const ::testing::TestParamInfo<CloseCase>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace wkob92
