// The system applications of the settings started as outside programs with their options and
// arguments as words, never through a shell, or reported when they are not configured.
#include "orvex/core/system_programs.hpp"

#include "orvex/core/routines.hpp"
#include "project_folder_fixture.hpp"
#include "recorded_start.hpp"

#include <chrono>
#include <fstream>
#include <thread>

namespace orvex {
namespace {

namespace fs = std::filesystem;

using test::recorded;
using test::wait_for;

// The program started here is a recorder whose path the build supplies through a macro. Each start
// leaves record.txt in the project folder, holding that folder first and then one entry per
// argument, so a test can compare the words that really arrived.
class SystemPrograms : public test::ProjectFolder {
 protected:
  const std::string program_ = ORVEX_RECORD_ARGS_PROGRAM;
};

TEST_F(SystemPrograms, EachApplicationStartsFromItsSlotWithItsOptions) {
  struct Case {
    int n;
    int slot;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {1, program_slot::CommandPrompt, {}},
      {2, program_slot::Telnet, {"-l", "user name"}},
      {3, program_slot::Ftp, {}},
      {4, program_slot::EMail, {"--compose"}},
      {5, program_slot::WebBrowser, {"--new-window"}},
      {6, program_slot::EditorCommandLine, {"-x"}},
      {7, program_slot::GraphicsViewer, {}},
      {8, program_slot::VrmlViewer, {"a;b"}},
  };
  install_system_programs();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.n);
    // With the table emptied and one slot refilled, a number that looked in another slot would
    // find no program there.
    EXTERNAL_PROGRAM_TABLE.clear();
    // Each option is written in double quotes, so {"-l", "user name"} becomes program "-l" "user
    // name" and must arrive as two words. The "a;b" of case 8 must arrive whole, which it would
    // not if a shell split it.
    std::string slot = program_;
    for (const auto& a : c.args) slot += " \"" + a + "\"";
    EXTERNAL_PROGRAM_TABLE[c.slot] = slot;
    // The record of the previous round has to go first, or wait_for would be satisfied at once by
    // the old file.
    fs::remove(folder_ / "record.txt");
    const MenuRoutine routine = *find_menu_routine("LAUNCHSYSTEMPROGRAM (" + std::to_string(c.n) + ")");
    routine();
    ASSERT_TRUE(wait_for(folder_ / "record.txt"));
    std::vector<std::string> expected = {folder_.string()};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(recorded(folder_ / "record.txt"), expected);
  }
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

// Number 9 is tested without a table slot: a link named rhoscope in the programs folder leads to
// the recorder, so a start shows up in record.txt as in the test above.
TEST_F(SystemPrograms, TheMapViewerOpensTheCurrentMapFile) {
  fs::create_directories(root_ / "bin");
  fs::create_symlink(program_, root_ / "bin" / "rhoscope");
  PROJECT_STATE.programs_folder = (root_ / "bin").string() + "/";
  // Without any map there is nothing to show: said, and nothing starts.
  PROJECT_STATE.current_map_file.clear();
  LAUNCHSYSTEMPROGRAM(9);
  EXPECT_TRUE(boxes_.contains("RHOSCOPE shows the map file that FOURIER MAP writes")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
  write(folder_ / "-four001.mpf", "map");
  PROJECT_STATE.current_map_file = (folder_ / "-four001.mpf").string();
  LAUNCHSYSTEMPROGRAM(9);
  ASSERT_TRUE(wait_for(folder_ / "record.txt"));
  // The full path arrives relative to the project folder with "./" in front. This map name begins
  // with a dash, and a bare "-four001.mpf" could be taken for an option.
  EXPECT_EQ(recorded(folder_ / "record.txt"), (std::vector<std::string>{folder_.string(), "./-four001.mpf"}));
}

TEST_F(SystemPrograms, AnApplicationNotConfiguredIsReportedByName) {
  // With both editor variables unset and the search path leading nowhere, a fallback has nothing
  // to find, so each of the eight numbers must end in its box.
  test::ScopedEnv visual("VISUAL", std::nullopt), editor("EDITOR", std::nullopt), path("PATH", "/nonexistent");
  const char* names[] = {"TERMINAL", "TELNET",          "FTP",        "E-MAIL", "HTML-BROWSER",
                         "EDITOR",   "GRAPHICS-VIEWER", "VRML-VIEWER"};
  for (int n = 1; n <= 8; ++n) {
    LAUNCHSYSTEMPROGRAM(n);
    // Numbers start at 1 and the array at 0: n = 4 expects names[3], "E-MAIL".
    EXPECT_TRUE(boxes_.has("Unable to execute " + std::string(names[n - 1]) + " application")) << boxes_;
  }
  EXPECT_EQ(boxes_.size(), 8u);
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
}

}  // namespace
}  // namespace orvex
