/*
 * Checks how outside programs are found and entered in EXTERNAL_PROGRAM_TABLE, and when the update
 * checker is started. A test puts small shell scripts in folders under root_, sets the
 * environment, the table or OPTION_FLAGS, runs a search, and compares the outcome with the paths
 * that install() returned. The searches work on globals of the process, so slots and flags must be
 * set before the call, and a second call in the same test starts from what the first one left.
 */
#include "orvex/core/locate.hpp"
#include "orvex/core/process.hpp"
#include "project_folder_fixture.hpp"

#include "syskit/environment.hpp"

#include <chrono>
#include <list>
#include <optional>
#include <thread>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

// PATH holds only the programs a test installs.
class Locate : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    // The blank in the folder's name puts a blank in the path of each program installed here, so a
    // search that cut a path at blanks would fail these tests.
    bin_ = root_ / "usr bin";
    fs::create_directories(bin_);
    env_.emplace_back("PATH", bin_.string());
    env_.emplace_back("EDITOR", std::nullopt);
    env_.emplace_back("JANADIR", std::nullopt);
    saved_dplot_ = DPLOT_AVAILABLE;
  }
  // The settings are undone newest first: a test that calls set("EDITOR", ...) has two entries for
  // that name, and the one made in SetUp must be the last to go.
  void TearDown() override {
    DPLOT_AVAILABLE = saved_dplot_;
    while (!env_.empty()) env_.pop_back();
    ProjectFolder::TearDown();
  }
  // Makes an executable script and returns its full path, the value a search should give. Without
  // a folder it goes to bin_ and so is on PATH; a program put in another folder can't be found by
  // its bare name there.
  std::string install(const std::string& name, const fs::path& folder = {}, const std::string& body = "exit 0") {
    const fs::path p = (folder.empty() ? bin_ : folder) / name;
    fs::create_directories(p.parent_path());
    write(p, "#!/bin/sh\n" + body + "\n");
    fs::permissions(p, fs::perms::owner_all);
    return p.string();
  }
  void set(const std::string& name, std::optional<std::string> value) { env_.emplace_back(name, std::move(value)); }

  fs::path bin_;

 private:
  // A list builds each entry in place and does not move it when more are added.
  std::list<ScopedEnv> env_;
  int saved_dplot_ = 0;
};

TEST_F(Locate, InstalledProgram) {
  const std::string rasmol = install("rasmol");
  const std::string spaced = install("My Viewer", root_ / "Opt Dir");
  EXPECT_EQ(installed_program("rasmol"), rasmol);
  EXPECT_EQ(installed_program(rasmol), rasmol);
  // A whole command line is accepted too: the arguments after the program are dropped from the
  // answer.
  EXPECT_EQ(installed_program("rasmol -script x.spt"), rasmol);
  EXPECT_EQ(installed_program(spaced), spaced);  // a path with blanks, not quoted
  EXPECT_EQ(installed_program("\"" + spaced + "\" -f"), spaced);
  EXPECT_EQ(installed_program("mercury"), "");
  EXPECT_EQ(installed_program("  "), "");
  // Made with write() and not install(), so the file is on PATH but has no execute permission.
  write(bin_ / "notes", "not a program");
  EXPECT_EQ(installed_program("notes"), "");  // not executable
}

TEST_F(Locate, ANewInstallationFindsTheFreeProgramsOnPath) {
  const std::string jmol = install("jmol");
  const std::string povray = install("povray");
  const std::string open = install("xdg-open");
  const std::string nano = install("nano");
  set("EDITOR", "nano --tabsize 4");
  EXTERNAL_PROGRAM_TABLE[program_slot::PostScriptViewer] = "/opt/gv";  // configured: kept
  locate_installed_programs();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::RasMol], jmol);  // no rasmol: the next choice
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::PovRay], povray);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::WebBrowser], open);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::WordProcessor], open);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::GraphicsViewer], open);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::PostScriptViewer], "/opt/gv");
  // The bare name becomes the full path, in quotes because of the blank in "usr bin"; the options
  // follow unchanged.
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine], "\"" + nano + "\" --tabsize 4");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Mercury], "");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Dirdif], "");
  // The editor line starts the editor through the suite's own command-line splitter.
  EXPECT_EQ(installed_program(EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine]), nano);
}

TEST_F(Locate, AnEditorThatIsNotInstalledLeavesTheSlotBlank) {
  set("EDITOR", "emacs -nw");
  locate_installed_programs();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine], "");
}

TEST_F(Locate, MercuryIsReplacedOnlyWhenItHasGone) {
  // Configured and there: kept, although PATH has another.
  const std::string configured = install("mercury", root_ / "CCDC");
  install("mercury");
  EXTERNAL_PROGRAM_TABLE[program_slot::Mercury] = configured;
  GETMERCURYEXEC();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Mercury], configured);
  // Deleted: PATH's.
  fs::remove(configured);
  GETMERCURYEXEC();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Mercury], (bin_ / "mercury").string());
  // Deleted and nothing on PATH: left as it was.
  EXTERNAL_PROGRAM_TABLE[program_slot::Mercury] = configured;
  fs::remove(bin_ / "mercury");
  GETMERCURYEXEC();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Mercury], configured);
}

TEST_F(Locate, EnciferAndMogulFromPath) {
  const std::string encifer = install("encifer");
  const std::string mogul = install("mogul");
  GETENCIFEREXEC();
  GETMOGULEXEC();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Encifer], encifer);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Mogul], mogul);
}

TEST_F(Locate, AutoSearchDecidesForCrystalsJanaAndSadabs) {
  install("crystals");
  install("sadabs");
  // Jana2000 lies outside PATH, so JANADIR is what leads to it.
  install("Jana2000", root_ / "Jana");
  set("JANADIR", (root_ / "Jana").string());
  OPTION_FLAGS[option::AutoSearchApplications] = 0;
  locate_outside_programs();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Crystals], "");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Sadabs], "");
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Jana2000], "");

  OPTION_FLAGS[option::AutoSearchApplications] = 1;
  locate_outside_programs();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Crystals], (bin_ / "crystals").string());
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Sadabs], (bin_ / "sadabs").string());
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Jana2000], (root_ / "Jana" / "Jana2000").string());
}

TEST_F(Locate, JanaDirWithoutTheProgramLeavesTheSlotBlank) {
  // The folder is there but empty: JANADIR naming a real folder is not enough to fill the slot.
  fs::create_directories(root_ / "Jana");
  set("JANADIR", (root_ / "Jana").string());
  GETJANAEXEC();
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Jana2000], "");
}

TEST_F(Locate, Dplot) {
  GETDPLOTEXEC();
  EXPECT_EQ(DPLOT_AVAILABLE, 0);
  EXTERNAL_PROGRAM_TABLE[program_slot::Dplot] = "/opt/dplot/dplot %1";  // set: taken as it is
  GETDPLOTEXEC();
  EXPECT_EQ(DPLOT_AVAILABLE, 1);
  EXPECT_EQ(EXTERNAL_PROGRAM_TABLE[program_slot::Dplot], "/opt/dplot/dplot %1");
}

TEST_F(Locate, FindOutsideProgramLooksInTheProgramsFolderFirst) {
  const fs::path programs = root_ / "orvex" / "bin";
  // The folder setting ends in a slash, which path::string() does not add here.
  PROJECT_STATE.programs_folder = programs.string() + "/";
  const std::string own = install("render", programs);
  // A second "render" on PATH makes the order of the search show in the result.
  install("render");
  const std::string babel = install("obabel");
  EXPECT_EQ(find_outside_program("render"), own);
  // The file on disk has no ".exe"; the name is found without that ending.
  EXPECT_EQ(find_outside_program("render.exe"), own);
  EXPECT_EQ(find_outside_program("obabel"), babel);
  EXPECT_EQ(find_outside_program("nothing"), "");
}

TEST_F(Locate, UpdateCheckerStartsAtMostEveryEightHours) {
  const fs::path programs = root_ / "orvex" / "bin";
  PROJECT_STATE.programs_folder = programs.string() + "/";
  // The script writes to a relative name, so finding the file in folder_ also shows that the
  // checker ran in the project folder.
  install("ovxsys01", programs, "echo \"$1\" > checker-started");
  const fs::path started = folder_ / "checker-started";
  OPTION_FLAGS[option::CheckForUpdates] = 1;
  PROJECT_STATE.last_load_time = 1000000;

  // 7 * 3600 = 25200 s is short of the eight hours (28800 s), so nothing starts, yet the load time
  // still moves on to 1025200.
  EXPECT_FALSE(check_web_update(1000000 + 7 * 3600));  // seven hours later
  EXPECT_EQ(PROJECT_STATE.last_load_time, 1000000 + 7 * 3600);
  EXPECT_FALSE(fs::exists(started));

  // 1025200 + 28800 = 1054000: exactly eight hours is already enough.
  const int later = 1000000 + 7 * 3600 + 8 * 3600;  // eight hours after that start
  EXPECT_TRUE(check_web_update(later));
  EXPECT_EQ(PROJECT_STATE.last_load_time, later);
  // The checker runs detached: its shell makes the file before it writes the line, so wait for the line.
  std::string argument;
  // Waits at most about 500 * 10 ms = 5 s. The file is opened afresh each round; while it is
  // missing or still empty, the argument stays empty and the loop goes on.
  for (int i = 0; i < 500 && argument.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream in(started);
    std::getline(in, argument);
  }
  EXPECT_EQ(argument, "ORVEX");

  OPTION_FLAGS[option::CheckForUpdates] = 0;
  // Nine hours would be enough, so the option alone holds the checker back; the load time is
  // brought up to date all the same.
  EXPECT_FALSE(check_web_update(later + 9 * 3600));
  EXPECT_EQ(PROJECT_STATE.last_load_time, later + 9 * 3600);
}

TEST_F(Locate, AnUpdateCheckerThatIsNotInstalledIsPassedOver) {
  PROJECT_STATE.programs_folder = (root_ / "empty").string() + "/";
  OPTION_FLAGS[option::CheckForUpdates] = 1;
  PROJECT_STATE.last_load_time = 0;
  // 100000 s after a load time of 0 is well past 28800 s and the option is on, so the missing
  // program is what gives false, and no message box appears.
  EXPECT_FALSE(check_web_update(100000));
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace orvex
