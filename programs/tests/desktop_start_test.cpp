// The window programs started bare from a desktop (its menu or a file manager), as a user starts them there:
// the real program with a display named, its standard error going to a file that no terminal shows, and a
// driver script in place of the user at the screen. Each says on standard error what it lacks and shows the
// same words in a box, which the script waits for, keeps as a picture and closes. From a shell without a
// display no box waits for a click. With ORVEX_KEEP_PNG set the boxes are kept as pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;

struct Bare {
  const char* program;  // its path
  const char* caption;  // of the box
  int status;           // how it ends
  std::string words;    // on standard error and in the box
};

// What each program lacks when it is started with nothing: its command line, or the file of its folder.
std::vector<Bare> bare_starts(const fs::path& folder, const fs::path& home) {
  return {
      {HKL_PROGRAM, "hkl", 2,
       "hkl: no reflection file named; usage: hkl FILE.hkl [FILE.ins] [-auto] [-s] [-l] [-r] [-g]"},
      {PROFVIEW_PROGRAM, "PROFVIEW", 1,
       "PROFVIEW: no KappaCCD frame named; usage: profview FRAME.kcd, a frame whose name holds an \"f\" "
       "(s01f0001.kcd), beside its Denzo log"},
      {TWINWRITER_PROGRAM, "twinwriter", 1,
       "twinwriter: no reflection file named; usage: twinwriter FILE.hkl [OUTPUT.hkl], in a folder with "
       "twinwriter.ins"},
      {RENDERPANEL_PROGRAM, "renderpanel", 1,
       "renderpanel: cannot read " + (home / "orvex.ini").string() +
           "; orvex32 writes the programs folder into orvex.ini: start the panel from orvex32; usage: renderpanel, in "
           "the structure folder, as Graphics > Raster3D starts it"},
      {SOLVEPANEL_PROGRAM, "solvepanel", 1,
       "solvepanel: no project named; usage: solvepanel PROJECT, in the folder of PROJECT.ins"},
      {GEOMCHECK_PROGRAM, "geomcheck", 1,
       "geomcheck: no mogul.out in " + folder.string() +
           ": geomcheck shows the results of a Mogul search that orvex32 ran in the structure folder; usage: "
           "geomcheck, in the folder of mogul.out, as Analyse > Mogul Check starts it"},
      {FACEPREP_PROGRAM, "FACEPREP", 1,
       "faceprep: no absorb.ins in " + folder.string() +
           ": faceprep makes faces.def from that face-indexing file of a KappaCCD experiment; usage: faceprep "
           "[WAVELENGTH [MU]]"},
      {CCDPANEL_PROGRAM, "ccdpanel", 1,
       "ccdpanel: no project is open (none named); ccdpanel is the control panel of the KappaCCD processing chain "
       "of Orvex, which Data > Area Detectors > Process Data starts in the project's folder; usage: ccdpanel "
       "PROJECT, in the folder of PROJECT.ins (here " +
           folder.string() + ")"},
      {FILTERSL_PROGRAM, "filtersl", 2,
       "filtersl: no reflection file named; usage: filtersl FILE.hkl, in the folder of FILE.hkl with filter.ins (its "
       "first line the cell), as Data > HKL EDIT starts it"},
      {FILTERBN_PROGRAM, "filterbn", 2,
       "filterbn: no reflection file named; usage: filterbn FILE.hkl, in the folder of FILE.hkl, as Data > HKL EDIT "
       "starts it"},
      // What scanred is, where it looked, and which items of Orvex write its instructions and start it.
      {SCANRED_PROGRAM, "Orvex Error Message", 1,
       "scanred: Cannot open the instruction file: neither merak.master nor scanred.dat is in " + folder.string() +
           "; usage: scanred, in the folder of merak.master or scanred.dat\n\nscanred is the background subtraction "
           "and Lorentz-polarisation correction of Orvex for\n"
           "the step-scan profiles of a serial diffractometer (the MERAK reduction of CAD4 data).\n"
           "It reads its instructions from the SCANRED section of merak.master, or from scanred.dat,\n"
           "in the folder it is started in. Orvex writes merak.master in the project's folder with\n"
           "Data > Serial Detectors > MERAK > MERAKINI; its SCANRED section is added there with\n"
           "Data > Serial Detectors > MERAK > Open MERAK.MASTER, and\n"
           "Data > Serial Detectors > MERAK > SCANRED starts scanred in that folder."},
  };
}

class DesktopStart : public ::testing::Test {
 protected:
  // The program run bare in the test's folder, with the environment changed as `env` says ("-u NAME" takes a
  // variable away, "NAME=value" sets one); its own settings folder holds no orvex.ini.
  orvex_test::ShellRun started(const Bare& b, std::vector<std::string> env) {
    syskit::Command command("/usr/bin/env");
    command.args = std::move(env);
    command.args.insert(command.args.end(), {"ORVEXDIR=" + home_.path().string(),
                                             "XDG_RUNTIME_DIR=" + runtime_.path().string(), b.program});
    command.working_folder = folder_.path();
    return orvex_test::run_command(std::move(command), 60);
  }
  // As a desktop starts it: a display named (the windows go off screen all the same), no terminal, and the
  // script at the screen.
  orvex_test::ShellRun from_desktop(const Bare& b, const std::string& script) {
    return started(
        b, {"-u", "WAYLAND_DISPLAY", "-u", "ORVEX_HEADLESS_MESSAGES", "DISPLAY=:99", "QT_QPA_PLATFORM=offscreen",
            "ORVEX_DRIVER_TIMEOUT=8000", "ORVEX_DRIVER_SCRIPT=" + scratch_.write("script.txt", script).string()});
  }

  orvex_test::TempFolder folder_{"desktop-start"};
  orvex_test::TempFolder home_{"desktop-start-home"};
  orvex_test::TempFolder runtime_{"desktop-start-xdg"};
  orvex_test::TempFolder scratch_{"desktop-start-script"};

  void SetUp() override { fs::permissions(runtime_.path(), fs::perms::owner_all); }
};

TEST_F(DesktopStart, EachWindowProgramShowsWhatItLacksInABox) {
  for (const Bare& b : bare_starts(folder_.path(), home_.path())) {
    SCOPED_TRACE(b.program);
    const fs::path png = scratch_ / (std::string(b.caption) + ".png");
    fs::remove(png);
    const orvex_test::ShellRun run =
        from_desktop(b, "wait \"" + std::string(b.caption) + "\"\ngrab " + png.string() + "\npress OK\n");
    EXPECT_FALSE(run.hung) << run.output;
    // Status 3 would be the script's: the box it waited for did not come.
    EXPECT_EQ(run.status, b.status) << run.output;
    EXPECT_NE(run.output.find(b.words + "\n"), std::string::npos) << run.output;
    EXPECT_TRUE(fs::exists(png)) << run.output;
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && fs::exists(png))
      fs::copy_file(png, std::string(keep) + "desktop_start_" + b.caption + ".png",
                    fs::copy_options::overwrite_existing);
  }
}

// From a shell on a machine without a screen the words go to standard error alone, and nothing waits.
TEST_F(DesktopStart, FromAShellWithoutADisplayTheWordsGoToStandardErrorAlone) {
  for (const Bare& b : bare_starts(folder_.path(), home_.path())) {
    SCOPED_TRACE(b.program);
    const orvex_test::ShellRun run =
        started(b, {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-u", "ORVEX_DRIVER_SCRIPT"});
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, b.status) << run.output;
    EXPECT_NE(run.output.find(b.words + "\n"), std::string::npos) << run.output;
  }
}

// From a shell without a screen, started with what they need, the programs whose window is all they do say
// that there is no display, and end, where they waited silent until they were killed: the KappaCCD panel on
// a project, the frame viewer.
TEST_F(DesktopStart, FromAShellWithoutADisplayAWindowThatNobodySeesIsSaidAndEnds) {
  folder_.write("sucrose.ins", "TITL sucrose\nCELL 0.71073 7.716 8.664 10.812 90 102.98 90\nLATT -1\nEND\n");
  const struct {
    const char* program;
    std::vector<std::string> args;
    std::string words;
  } rows[] = {
      {CCDPANEL_PROGRAM, {"sucrose"}, "ccdpanel: no display to show the CCD Data Processing panel of sucrose on"},
      {FRAMEVIEW_PROGRAM, {"s01f0001.kcd"}, "frameview: no display to show the frame viewer on"},
      // Started bare, with how it is started.
      {FRAMEVIEW_PROGRAM,
       {},
       "frameview: no display to show the frame viewer on; usage: frameview [FRAME.kcd], a KappaCCD frame "
       "(s01f0001.kcd of the folder when none is named), as Data > Area Detectors > FRAMEVIEW ImageTool starts it"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.program);
    const orvex_test::ShellRun run = orvex_test::run_from_shell(row.program, row.args, folder_.path());
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find(row.words + "\n"), std::string::npos) << run.output;
  }
}

}  // namespace
