#include "orvex/core/hooks.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/core/window_services.hpp"
#include "project_folder_fixture.hpp"
#include "recorded_start.hpp"

#include <signal.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ctime>
#include <regex>
#include <thread>
#include <utility>
#include <vector>

namespace orvex {
namespace {

using test::ProjectFolder;
using test::ScopedEnv;
namespace fs = std::filesystem;

// What the recording program wrote: its working folder, then its arguments.
using test::recorded;
using test::wait_for;

class ProcessStart : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    previous_ = set_job_end_handler([this](int flag) { ended_.push_back(flag); });
    // Start from elsewhere: programs must still run in the structure folder.
    fs::create_directories(root_ / "elsewhere");
    fs::current_path(root_ / "elsewhere");
  }
  void TearDown() override {
    set_job_end_handler(previous_);
    ProjectFolder::TearDown();
  }
  fs::path record() const { return folder_ / "record.txt"; }

  std::vector<int> ended_;
  JobEndHandler previous_;
  const std::string program_ = ORVEX_RECORD_ARGS_PROGRAM;
};

TEST_F(ProcessStart, ArgumentsArriveUnchangedInEveryMode) {
  const std::string awkward = "my data \"x\";rm -rf y.hkl";
  for (int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    fs::remove(record());
    ended_.clear();
    const int result = OVXSYSCALL1(program_, std::vector<std::string>{awkward, "$HOME", "*"}, mode);
    if (mode == 0) {
      EXPECT_EQ(result, 0);
      ASSERT_TRUE(wait_for(record()));
    } else {
      EXPECT_EQ(result, 3);  // the program's exit code: its argument count
    }
    EXPECT_EQ(recorded(record()), (std::vector<std::string>{folder_.string(), awkward, "$HOME", "*"}));
    EXPECT_EQ(ended_, mode == 2 ? std::vector<int>{0} : std::vector<int>{});
  }
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(fs::exists(folder_ / "y.hkl"));
}

TEST_F(ProcessStart, CommandLinesAreSplitWithoutAShell) {
  EXPECT_EQ(OVXSYSCALL(program_ + " \"a b;c\" d; touch pwned", 1), 4);
  EXPECT_EQ(recorded(record()), (std::vector<std::string>{folder_.string(), "a b;c", "d;", "touch", "pwned"}));
  EXPECT_FALSE(fs::exists(folder_ / "pwned"));

  EXPECT_EQ(OVXSYSCALL1(program_, "  ", 1), 0);  // a blank argument text: no arguments
  EXPECT_EQ(recorded(record()), std::vector<std::string>{folder_.string()});
  EXPECT_EQ(OVXSYSCALL1(program_ + "   ", "x.ins   y.hkl", 1), 2);
  EXPECT_EQ(recorded(record()), (std::vector<std::string>{folder_.string(), "x.ins", "y.hkl"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ProcessStart, MissingProgramStartsNothingAndSaysSo) {
  const std::string missing = (root_ / "bin" / "platon").string();
  EXPECT_EQ(OVXSYSCALL1(missing, "abc.spf", 1), -1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  EXPECT_EQ(boxes_[0].text.rfind("Unable to start " + missing + "%nl", 0), 0u) << boxes_[0].text;
  EXPECT_TRUE(ended_.empty());

  // A waiting start that was to end the job still ends it, so that the job does not stay open.
  EXPECT_EQ(OVXSYSCALL(missing + " abc.spf", 2), -1);
  EXPECT_EQ(ended_, std::vector<int>{0});
  EXPECT_EQ(OVXSYSCALL(program_ + " \"unclosed", 1), -1);
  EXPECT_EQ(boxes_.size(), 3u);
  EXPECT_FALSE(fs::exists(record()));
}

TEST_F(ProcessStart, ProgramLockingChoosesTheMode) {
  EXPECT_EQ(program_locking_mode(), start_detached);
  OPTION_FLAGS[option::ProgramLocking] = 1;
  EXPECT_EQ(program_locking_mode(), start_and_wait);
}

TEST_F(ProcessStart, EditorGetsTheFileAsOneArgumentWithItsOptions) {
  fs::create_directories(root_ / "bin");
  fs::copy_file(program_, root_ / "bin" / "editor");
  PROJECT_STATE.programs_folder = (root_ / "bin").string() + "/";
  fs::current_path(folder_);
  fs::create_directories(folder_ / "my data");
  write(folder_ / "my data" / "x.lst", "short\n");
  write(folder_ / "my data" / "long.lst", "short\n" + std::string(101, 'w') + "   \n");
  write(folder_ / "my data" / "edge.lst", std::string(100, 'w') + "      \n");

  struct Case {
    const char* file;
    int mode;
    int exit_on_save, never_small, always_small;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"my data/x.lst", 2, 0, 0, 0, {"my data/x.lst", "-f"}},
      {"my data/x.lst", 1, 0, 0, 0, {"my data/x.lst"}},
      {"my data/x.lst", 3, 0, 0, 0, {"my data/x.lst", "-x", "-f"}},
      {"my data/long.lst", 2, 0, 0, 0, {"my data/long.lst", "-f", "-s"}},
      {"my data/edge.lst", 2, 0, 0, 0, {"my data/edge.lst", "-f"}},
      {"my data/x.lst", 1, 0, 0, 1, {"my data/x.lst", "-f", "-s"}},
      {"my data/x.lst", 4, 1, 1, 0, {"my data/x.lst", "-f", "-c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " mode " + std::to_string(c.mode));
    fs::remove(record());
    OPTION_FLAGS[option::ExitOnSave] = c.exit_on_save;
    OPTION_FLAGS[option::NeverUseSmallEditFont] = c.never_small;
    OPTION_FLAGS[option::UseSmallEditFont] = c.always_small;
    OPENTEXTFILE(c.file, c.mode);
    ASSERT_TRUE(wait_for(record()));
    std::vector<std::string> expected{folder_.string()};
    expected.insert(expected.end(), c.args.begin(), c.args.end());
    EXPECT_EQ(recorded(record()), expected);
  }

  // The configured editor: its own command words, then the file.
  fs::remove(record());
  OPTION_FLAGS[option::UseExternalEdit] = 1;
  EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine] = "\"" + program_ + "\" --new-window";
  OPENTEXTFILE("my data/x.lst", 2);
  ASSERT_TRUE(wait_for(record()));
  EXPECT_EQ(recorded(record()), (std::vector<std::string>{folder_.string(), "--new-window", "my data/x.lst"}));
  EXPECT_TRUE(boxes_.empty());
}

// Without the suite's own editor a file opens in the text editor of the settings, started with argv
// (its own words, then the file as one argument): the EDITOR slot while its program is there, else
// $VISUAL, else $EDITOR. Refine > "Open RES File" passes the project's .res file in mode 3.
TEST_F(ProcessStart, OpenResStartsTheEditorOfTheSettings) {
  PROJECT_STATE.programs_folder = (root_ / "bin").string() + "/";  // no editor of the suite in it
  const std::string res = (folder_ / "abc;rm x $(y).res").string();
  write(res, "TITL abc\nEND\n");
  FILE_NAME_TABLE[file_slot::res] = res;
  const std::string quoted = "\"" + program_ + "\"";
  struct Case {
    const char* what;
    std::string slot;
    std::optional<std::string> visual, editor;
    std::vector<std::string> words;  // what the program receives before the file
  };
  const Case cases[] = {
      {"the EDITOR slot", quoted + " --slot", "vi", "nano", {"--slot"}},
      {"$VISUAL", "", quoted + " --visual", "nano", {"--visual"}},
      {"$EDITOR", "", std::nullopt, quoted + " -n", {"-n"}},
      {"a slot whose program has gone", "/no/such/editor", std::nullopt, quoted, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScopedEnv visual("VISUAL", c.visual), editor("EDITOR", c.editor);
    EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine] = c.slot;
    fs::remove(record());
    OPENTEXTFILE(FILE_NAME_TABLE[file_slot::res], 3);
    ASSERT_TRUE(wait_for(record()));
    std::vector<std::string> expected{folder_.string()};
    expected.insert(expected.end(), c.words.begin(), c.words.end());
    expected.push_back(res);
    EXPECT_EQ(recorded(record()), expected);
  }
  // File > BasicTextEditor: the editor alone, on no file.
  ScopedEnv visual("VISUAL", quoted), editor("EDITOR", std::nullopt);
  EXTERNAL_PROGRAM_TABLE[program_slot::EditorCommandLine] = "";
  fs::remove(record());
  OPENTEXTFILE("", 2);
  ASSERT_TRUE(wait_for(record()));
  EXPECT_EQ(recorded(record()), std::vector<std::string>{folder_.string()});
  EXPECT_TRUE(boxes_.empty());
  EXPECT_FALSE(fs::exists(folder_ / "x"));
}

// Window services that say a person sees the screen (a desktop with a display).
class SeenScreen final : public WindowServices {
 public:
  bool display_visible() override { return true; }
};

// Help items and web links: the desktop's opener gets the address; where nothing can open it (no screen, no
// opener, no browser or program for it), the box gives the address to open by hand.
TEST_F(ProcessStart, AddressesOpenOnTheDesktopOrAreSaid) {
  fs::create_directories(root_ / "ok");
  fs::create_directories(root_ / "none");
  fs::create_directories(root_ / "empty");
  // An opener that hands the address on (recorded), and one that finds no program for it.
  write(root_ / "ok" / "xdg-open", "#!/bin/sh\n\"" + program_ + "\" \"$@\"\nexit 0\n");
  write(root_ / "none" / "xdg-open", "#!/bin/sh\nexit 3\n");
  for (const char* f : {"ok", "none"}) fs::permissions(root_ / f / "xdg-open", fs::perms::owner_all);
  write(folder_ / "abc.lst", "listing\n");
  const std::string page = "https://example.org/orvex?q=100%25";
  struct Case {
    const char* what;
    bool screen;
    const char* path;
    std::string address;
    bool opened;       // the opener got the address
    const char* said;  // a box holds this, and the address; "" for no box
  };
  const Case cases[] = {
      {"a page on a screen", true, "ok", page, true, ""},
      {"a project file on a screen", true, "ok", "abc.lst", true, ""},
      {"a page without a browser", true, "none", page, false, "No program to show it is installed."},
      {"a page without the opener", true, "empty", page, false, "(xdg-open) is not installed"},
      {"a page without a screen", false, "ok", page, false, "No screen is there to show a web browser on."},
      {"a document without a screen", false, "ok", "abc.lst", false, "No screen is there to show the document on."},
      {"a document that is not there", true, "ok", (root_ / "help" / "install_ovx.htm").string(), false,
       "The document is not installed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SeenScreen seen;
    WindowServices* before = set_window_services(c.screen ? &seen : nullptr);
    ScopedEnv path("PATH", (root_ / c.path).string());
    fs::remove(record());
    boxes_.clear();
    EXPECT_EQ(open_with_desktop(c.address), c.opened ? 0 : -1);
    set_window_services(before);
    if (c.opened) {
      ASSERT_TRUE(wait_for(record()));
      EXPECT_EQ(recorded(record()), (std::vector<std::string>{folder_.string(), c.address}));
      EXPECT_TRUE(boxes_.empty());
      continue;
    }
    EXPECT_FALSE(fs::exists(record()));
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find(c.said), std::string::npos) << boxes_[0].text;
    // The address as it stands (its "%" kept from the layout codes), for the user to open it by hand.
    const std::string shown = c.address == "abc.lst" ? c.address : literal_text(c.address);
    EXPECT_NE(boxes_[0].text.find(shown), std::string::npos) << boxes_[0].text;
  }
}

// A screen whose windows take their later looks (run_later) only when the test lets them work.
class WatchedScreen final : public WindowServices {
 public:
  bool display_visible() override { return true; }
  void run_later(std::chrono::milliseconds delay, std::function<void()> task) override {
    tasks_.emplace_back(delay, std::move(task));
  }
  // Runs the looks, and the looks they ask for in turn, each after its delay.
  void work() {
    while (!tasks_.empty()) {
      auto [delay, task] = std::move(tasks_.front());
      tasks_.erase(tasks_.begin());
      std::this_thread::sleep_for(delay);
      task();
    }
  }

 private:
  std::vector<std::pair<std::chrono::milliseconds, std::function<void()>>> tasks_;
};

// An opener that gives up only after seconds (a busy machine trying every browser it knows) gets its box
// then, with the address; one that hands the address on after as long says nothing.
TEST_F(ProcessStart, AnOpenerThatGivesUpLateIsSaidThen) {
  for (const char* f : {"late", "slow"}) fs::create_directories(root_ / f);
  write(root_ / "late" / "xdg-open", "#!/bin/sh\n/bin/sleep 2\nexit 3\n");
  write(root_ / "slow" / "xdg-open", "#!/bin/sh\n/bin/sleep 2\n\"" + program_ + "\" \"$@\"\nexit 0\n");
  for (const char* f : {"late", "slow"}) fs::permissions(root_ / f / "xdg-open", fs::perms::owner_all);
  const std::string page = "https://example.org/orvex";
  for (const bool gives_up : {true, false}) {
    SCOPED_TRACE(gives_up ? "gives up" : "hands on");
    WatchedScreen screen;
    WindowServices* before = set_window_services(&screen);
    ScopedEnv path("PATH", (root_ / (gives_up ? "late" : "slow")).string());
    fs::remove(record());
    boxes_.clear();
    EXPECT_EQ(open_with_desktop(page), 0);  // still at work after the first look
    EXPECT_TRUE(boxes_.empty());
    screen.work();
    set_window_services(before);
    if (!gives_up) {
      EXPECT_TRUE(boxes_.empty());
      ASSERT_TRUE(wait_for(record()));
      EXPECT_EQ(recorded(record()), (std::vector<std::string>{folder_.string(), page}));
      continue;
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_NE(boxes_[0].text.find("No program to show it is installed."), std::string::npos) << boxes_[0].text;
    EXPECT_NE(boxes_[0].text.find(page), std::string::npos) << boxes_[0].text;
  }
}

// A program started without waiting where nobody sees it serves nobody once orvex32 has gone: it ends
// with it, even one that ignores SIGTERM. Started on a screen it is the user's and stays.
TEST_F(ProcessStart, ProgramsStartedWhereNobodySeesThemEndWithOrvex32) {
  using clock = std::chrono::steady_clock;
  EXPECT_EQ(OVXSYSCALL1("/bin/sh", std::vector<std::string>{"-c", "sleep 30"}, start_detached), 0);
  EXPECT_EQ(OVXSYSCALL1("/bin/sh", std::vector<std::string>{"-c", "trap '' TERM; exec sleep 30"}, start_detached), 0);
  EXPECT_EQ(helper_programs_running(), 2);
  const auto t0 = clock::now();
  end_helper_programs();
  EXPECT_EQ(helper_programs_running(), 0);
  EXPECT_LT(std::chrono::duration<double>(clock::now() - t0).count(), 3.0);

  SeenScreen seen;
  WindowServices* before = set_window_services(&seen);
  EXPECT_EQ(
      OVXSYSCALL1("/bin/sh", std::vector<std::string>{"-c", "echo $$ > stays.pid; exec sleep 30"}, start_detached), 0);
  set_window_services(before);
  EXPECT_EQ(helper_programs_running(), 0);
  ASSERT_TRUE(wait_for(folder_ / "stays.pid"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const pid_t stays = std::stoi(orvex_test::read_file(folder_ / "stays.pid"));
  end_helper_programs();
  EXPECT_EQ(::kill(stays, 0), 0);
  ::kill(stays, SIGKILL);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ProcessStart, LongLineTest) {
  fs::current_path(folder_);
  write(folder_ / "a.lst", std::string(101, 'x') + "\n");
  write(folder_ / "b.lst", std::string(100, 'x') + "     \n");
  std::string late;
  for (int i = 0; i < 1000; ++i) late += "line\n";
  write(folder_ / "c.lst", late + std::string(200, 'x') + "\n");  // beyond the first 1000 lines
  EXPECT_EQ(LONGTEXTFILE("a.lst"), 1);
  EXPECT_EQ(LONGTEXTFILE("b.lst"), 0);
  EXPECT_EQ(LONGTEXTFILE("c.lst"), 0);
  EXPECT_EQ(LONGTEXTFILE("none.lst"), 0);
  EXPECT_EQ(LONGTEXTFILE((folder_ / "a.lst").string()), 1);
}

TEST_F(ProcessStart, SleepKeepsToItsRange) {
  using clock = std::chrono::steady_clock;
  auto timed = [](double seconds) {
    const auto t0 = clock::now();
    OVXSLEEP(seconds);
    return std::chrono::duration<double>(clock::now() - t0).count();
  };
  EXPECT_LT(timed(10.5), 0.05);
  EXPECT_LT(timed(0.0), 0.05);
  EXPECT_LT(timed(-1.0), 0.05);
  EXPECT_LT(timed(0.0004), 0.05);
  EXPECT_GE(timed(0.2), 0.19);
}

TEST_F(ProcessStart, ClockAndBuildStamp) {
  int seconds = 0;
  OVXTIMELAST(seconds);
  // Seconds from 1 January 1980 (UTC, 315532800 s after 1970) less 712,960,000.
  const long expected = static_cast<long>(std::time(nullptr)) - 315532800L - 712960000L;
  EXPECT_NEAR(seconds, expected, 2);

  std::string date, time;
  OVXGETDATE(date, time);
  EXPECT_TRUE(std::regex_match(date, std::regex(R"([0-3][0-9]/[01][0-9]/20[0-9][0-9])"))) << date;
  EXPECT_TRUE(std::regex_match(time, std::regex(R"([0-2][0-9]:[0-5][0-9]:[0-5][0-9])"))) << time;

  EXPECT_FALSE(OVXUSERSOUND());
  OPTION_FLAGS[option::BeepOnWarnings] = 1;
  EXPECT_TRUE(OVXUSERSOUND());
}

}  // namespace
}  // namespace orvex
