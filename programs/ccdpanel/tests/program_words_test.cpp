// What ccdpanel says, started as a user starts it, on a project that is not in its folder and on an
// unimerge.dat that breaks off inside a record: the project and the folder named, with the projects that are
// there, and the file, the line and the field. The program itself runs headless, case by case.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ccdpanel/unimerge_dat.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

namespace ccdpanel {
namespace {

namespace fs = std::filesystem;

// unimerge.dat as the panel writes it for sucrose with the settings it starts with, cut after the first
// characters of the eigenvalue filter factor: the file of a run that broke off while writing it.
std::string cut_unimerge_dat(const fs::path& folder) {
  CcdPanelSettings s = initial_settings("sucrose");
  s.cell = xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90, 102.982, 90);
  EXPECT_EQ(write_unimerge_dat(folder, s), WriteResult::written);
  const std::string text = orvex_test::read_file(folder / "unimerge.dat");
  fs::remove(folder / "unimerge.dat");
  return text.substr(0, text.find("0.50D-15") + 5);
}

struct Case {
  const char* what;
  std::map<std::string, std::string> files;
  std::string project;  // the command line's word
  bool panel_shows;     // a driver script stands at the screen and closes the panel; else no display at all
  int status;
  std::string said;  // with the folder of the case where it says "FOLDER"
};

TEST(ProgramWords, AMissingProjectAndACutUnimergeDatAreNamed) {
  const std::string usage =
      "; usage: ccdpanel PROJECT, in the folder of PROJECT.ins, as Data > Area Detectors > Process Data of Orvex "
      "starts it\n";
  orvex_test::TempFolder scratch("ccdpanel-words");
  const std::string cut = cut_unimerge_dat(scratch.path());
  const Case cases[] = {
      {"a name that is not the project's",
       {{"sucrose.ins", "TITL sucrose\n"}, {"sucrose.hkl", ""}},
       "nosuch",
       false,
       1,
       "ccdpanel: there is no project nosuch in FOLDER (no nosuch.ins nor any other file of that name, and no start "
       "file ccdpanel.ins); the project there is sucrose" +
           usage},
      {"a folder of two projects",
       {{"abc.ins", ""}, {"Sucrose.INS", ""}, {"ccdpanel.lst", ""}},
       "nosuch",
       false,
       1,
       "ccdpanel: there is no project nosuch in FOLDER (no nosuch.ins nor any other file of that name, and no start "
       "file ccdpanel.ins); the projects there are Sucrose, abc" +
           usage},
      {"a folder of no project",
       {},
       "nosuch",
       false,
       1,
       "ccdpanel: there is no project nosuch in FOLDER (no nosuch.ins nor any other file of that name, and no start "
       "file ccdpanel.ins); no project has its instruction file (.ins) there" +
           usage},
      // The project's files in capitals, the start file orvex32 wrote, the panel's memory of an earlier run: the
      // project is there, and only the screen is missing.
      {"the project's files in capitals",
       {{"SUCROSE.HKL", ""}},
       "sucrose",
       false,
       1,
       "ccdpanel: no display to show the CCD Data Processing panel of sucrose on\n"},
      {"the start file of orvex32",
       {{"ccdpanel.ins", "10 10 10 90 90 90\n"}},
       "abc",
       false,
       1,
       "ccdpanel: no display to show the CCD Data Processing panel of abc on\n"},
      {"an earlier run's unimerge.dat",
       {{"unimerge.dat", "sucrose   \n         1\n"}},
       "sucrose",
       false,
       1,
       "ccdpanel: no display to show the CCD Data Processing panel of sucrose on\n"},
      // Line 14 holds the wavelength (F10.5), six numbers of F10.3 and the filter factor in columns 71-80, of
      // which "0.50D" is left: the first thirteen records, the scale-factor record 0 without its two records.
      {"unimerge.dat cut inside a number",
       {{"sucrose.ins", ""}, {"unimerge.dat", cut}},
       "sucrose",
       true,
       0,
       "The UNIMERGE file unimerge.dat cannot be read at line 14: \"0.50D\" in columns 71-77 is not a number.\n"
       "The panel keeps the values read before that line and reads none after it; the next run of UNIMERGE writes the "
       "file anew.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder folder("ccdpanel-words-case");
    orvex_test::TempFolder home("ccdpanel-words-home");
    orvex_test::TempFolder runtime("ccdpanel-words-xdg");
    fs::permissions(runtime.path(), fs::perms::owner_all);
    for (const auto& [name, text] : c.files) folder.write(name, text);
    // env takes the variables it removes before those it sets.
    syskit::Command command("/usr/bin/env");
    command.args = {"-u",
                    "DISPLAY",
                    "-u",
                    "WAYLAND_DISPLAY",
                    "-u",
                    "QT_QPA_PLATFORM",
                    "-u",
                    "ORVEX_HEADLESS_MESSAGES",
                    "-u",
                    "ORVEX_DRIVER_SCRIPT",
                    "ORVEXDIR=" + home.path().string(),
                    "XDG_RUNTIME_DIR=" + runtime.path().string()};
    if (c.panel_shows)
      command.args.insert(
          command.args.end(),
          {"QT_QPA_PLATFORM=offscreen", "ORVEX_HEADLESS_MESSAGES=stdout",
           "ORVEX_DRIVER_SCRIPT=" + home.write("close.txt", "wait \"CCD Data Processing\"\nclose\n").string()});
    command.args.insert(command.args.end(), {CCDPANEL_PROGRAM, c.project});
    command.working_folder = folder.path();
    const orvex_test::ShellRun run = orvex_test::run_command(std::move(command), 60);
    EXPECT_FALSE(run.hung) << run.output;
    EXPECT_EQ(run.status, c.status) << run.output;
    std::string said = c.said;
    if (const auto at = said.find("FOLDER"); at != std::string::npos) said.replace(at, 6, folder.path().string());
    EXPECT_NE(run.output.find(said), std::string::npos) << run.output;
  }
}

}  // namespace
}  // namespace ccdpanel
