#include "orvex/core/jobs.hpp"

#include "orvex/core/fatal.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/hooks.hpp"
#include "other_run.hpp"
#include "project_folder_fixture.hpp"
#include "xtalmath/text.hpp"

#include <gmock/gmock.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <regex>
#include <sstream>

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

std::vector<std::string> read_lines(const fs::path& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Jobs : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_job_ = JOB_CONTROL;
    JOB_CONTROL = JobControl{};
    OVXFILESETUP();
    previous_refresh_ = set_menu_refresh([this] { ++menu_refreshes_; });
  }
  void TearDown() override {
    set_menu_refresh(previous_refresh_);
    JOB_CONTROL = saved_job_;
    ProjectFolder::TearDown();
  }

  fs::path log() const { return folder_ / "orvex.log"; }

  int menu_refreshes_ = 0;

 private:
  JobControl saved_job_;
  MenuRefresh previous_refresh_;
};

const std::regex started(R"((.*) - started at (\d\d:\d\d:\d\d) on (\d\d/\d\d/\d{4}))");

TEST_F(Jobs, BracketShowsTheJobLogsItAndCleansTheFolder) {
  write(folder_ / "abc.fin", "Program finishes\n");
  write(folder_ / "finish", "x");
  write(folder_ / "abc.hkl", "   1   0   0  10.0   1.0\n");
  fs::create_directory(folder_ / "backup");  // an empty sub-folder is not an empty file
  // The user's own files stay, empty or not; a scratch file an earlier job left behind goes.
  write(folder_ / "notes.txt", "");
  write(folder_ / "notes.tmp", "my notes");
  write(folder_ / "file3.tmp", "left by an earlier job");
  JOB_CONTROL.stop_flag = 1;

  OVXSTARTJOB("GEOM", 0);
  // What the job itself leaves: a scratch file and an empty output.
  write(folder_ / "scratch.tmp", "some text");
  write(folder_ / "abc.ins", "");
  std::smatch m;
  const std::string status = active_module_text();
  ASSERT_TRUE(std::regex_match(status, m, started)) << status;
  EXPECT_EQ(m[1], "GEOM");
  EXPECT_EQ(JOB_CONTROL.active_module.size(), 129u);
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
  EXPECT_FALSE(fs::exists(folder_ / "abc.fin"));
  EXPECT_FALSE(fs::exists(folder_ / "finish"));

  JOB_CONTROL.stop_flag = 1;
  OVXENDJOB(1);
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
  EXPECT_FALSE(fs::exists(folder_ / "scratch.tmp"));
  EXPECT_FALSE(fs::exists(folder_ / "abc.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "file3.tmp"));
  EXPECT_TRUE(fs::exists(folder_ / "abc.hkl"));
  EXPECT_TRUE(fs::exists(folder_ / "notes.txt"));
  EXPECT_EQ(orvex_test::read_file(folder_ / "notes.tmp"), "my notes");
  EXPECT_TRUE(fs::is_directory(folder_ / "backup"));
  EXPECT_EQ(menu_refreshes_, 0);  // flag 1 leaves the menus as they were

  const auto lines = read_lines(log());
  ASSERT_EQ(lines.size(), 5u);
  const std::regex opened("#  Orvex logfile for job " + xtalmath::padded("abc", 80) +
                          R"(   opened at \d\d/\d\d/\d{4} on \d\d:\d\d:\d\d)");
  EXPECT_TRUE(std::regex_match(lines[0], opened)) << lines[0];
  EXPECT_EQ(lines[1], "#");
  EXPECT_EQ(lines[2], xtalmath::padded(status, 129));
  EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Job finished at \d\d:\d\d:\d\d)"))) << lines[3];
  EXPECT_EQ(lines[4], " ");

  // A second job appends without a new header; flag 0 refreshes the file-dependent menus.
  OVXSTARTJOB("PLATON", 1);
  EXPECT_TRUE(std::regex_match(active_module_text(), std::regex(R"(PLATON \(external process\) - started at .*)")));
  OVXENDJOB(0);
  EXPECT_EQ(menu_refreshes_, 1);
  EXPECT_EQ(read_lines(log()).size(), 8u);
}

// A program the job started without waiting for it goes on beside the job's end: the listing it has just
// made and not yet written into, and its scratch file, stay while it has them open; its end leaves them to
// the next job's clean-up.
TEST_F(Jobs, TheCleanUpLeavesWhatAProgramStartedByTheJobHasOpen) {
  OVXSTARTJOB("SHELXL-97 - Crystal Structure Refinement", 0);
  write(folder_ / "abc.lst", "");
  write(folder_ / "file3.tmp", "scratch of the program");
  write(folder_ / "abc.fcf", "");  // what a program that has ended left empty
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t program = ::fork();
  if (program == 0) {
    const bool open = ::open("abc.lst", O_WRONLY | O_APPEND) >= 0 && ::open("file3.tmp", O_RDONLY) >= 0;
    (void)!::write(ends[1], open ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char answer = 0;
  ASSERT_EQ(::read(ends[0], &answer, 1), 1);
  ::close(ends[0]);
  ::close(ends[1]);
  OVXENDJOB(0);
  ::kill(program, SIGKILL);
  ::waitpid(program, nullptr, 0);
  ASSERT_EQ(answer, 'y');
  EXPECT_TRUE(fs::exists(folder_ / "abc.lst"));
  EXPECT_EQ(orvex_test::read_file(folder_ / "file3.tmp"), "scratch of the program");
  EXPECT_FALSE(fs::exists(folder_ / "abc.fcf"));
  OVXSTARTJOB("GEOM", 0);
  OVXENDJOB(0);
  EXPECT_FALSE(fs::exists(folder_ / "file3.tmp"));
}

// A job of `user` in a child process: it starts, `meanwhile` runs in the test's process (the files that
// the job's time leaves), and the job ends with its clean-up. False when the child could not run it.
bool job_of(const test::OtherUser& user, const std::function<void()>& meanwhile) {
  int started[2], go_on[2];
  if (::pipe(started) != 0 || ::pipe(go_on) != 0) return false;
  const pid_t child = ::fork();
  if (child == 0) {
    char answer = 'n';
    if (test::become(user)) {
      OVXSTARTJOB("SHELXL-97 - Crystal Structure Refinement", 0);
      answer = 'y';
    }
    (void)!::write(started[1], &answer, 1);
    char next = 0;
    if (answer == 'y' && ::read(go_on[0], &next, 1) == 1) OVXENDJOB(1);
    ::_exit(0);
  }
  char answer = 0;
  const bool began = ::read(started[0], &answer, 1) == 1 && answer == 'y';
  if (began) meanwhile();
  (void)!::write(go_on[1], "g", 1);
  for (int fd : {started[0], started[1], go_on[0], go_on[1]}) ::close(fd);
  int status = 0;
  ::waitpid(child, &status, 0);
  return began && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A project folder shared by two users (mode 777). The clean-up at a job's end removes only its own
// user's files that no other process may have open: it cannot read the open files of another user's
// processes (or root's, which an ordinary user never sees), yet an empty listing that one of them holds
// is a refinement at work, and a file of another user is theirs. Its own file that nothing holds still
// goes, though processes out of its sight always run.
TEST_F(Jobs, InASharedFolderTheCleanUpTakesOnlyItsUsersFilesThatNothingHolds) {
  if (const std::string why = test::other_users_unavailable(folder_); !why.empty()) GTEST_SKIP() << why;
  fs::permissions(folder_, fs::perms::all);
  const test::OtherUser first = test::nobody, second = test::second_user;
  enum class Held { no, by_owner_s_process, opened_by, inherited_by };
  struct Case {
    const char* what;
    const char* name;
    std::string content;
    mode_t mode;
    Held held;
    std::optional<test::OtherUser> holder;  // for opened_by and inherited_by; none: root
    test::OtherUser cleaner;
    bool kept;
  };
  const Case cases[] = {
      {"the first user's empty listing, held by the first user's refinement; the second user's job", "abc.lst", "",
       0644, Held::by_owner_s_process, first, second, true},
      {"the first user's empty listing, held by nothing; the second user's job",
       "abc.lst",
       "",
       0644,
       Held::no,
       {},
       second,
       true},
      {"the first user's empty listing, held by nothing; the first user's job",
       "abc.lst",
       "",
       0644,
       Held::no,
       {},
       first,
       false},
      {"the first user's empty listing, held by the first user's refinement; the first user's job", "abc.lst", "", 0644,
       Held::by_owner_s_process, first, first, true},
      {"the first user's empty listing (mode 666), opened by the second user's program; the first user's job",
       "abc.lst", "", 0666, Held::opened_by, second, first, true},
      {"the first user's empty listing (mode 600), inherited by the second user's program; the first user's job",
       "abc.lst", "", 0600, Held::inherited_by, second, first, true},
      {"the first user's empty listing, held by root's program; the first user's job", "abc.lst", "", 0644,
       Held::opened_by, std::nullopt, first, true},
      {"the first user's scratch file (mode 666), opened by the second user's program; the first user's job",
       "file3.tmp", "scratch", 0666, Held::opened_by, second, first, true},
      {"the first user's scratch file, held by nothing; the first user's job",
       "file3.tmp",
       "scratch",
       0644,
       Held::no,
       {},
       first,
       false},
      {"the first user's scratch file, held by nothing; the second user's job",
       "file3.tmp",
       "scratch",
       0644,
       Held::no,
       {},
       second,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder_ / c.name;
    std::optional<test::Holder> holder;
    const bool ran = job_of(c.cleaner, [&] {
      write(file, c.content);
      ASSERT_EQ(::chown(file.c_str(), first.uid, first.gid), 0);
      ASSERT_EQ(::chmod(file.c_str(), c.mode), 0);
      if (c.held == Held::by_owner_s_process) holder.emplace(file, first, false);
      if (c.held == Held::opened_by || c.held == Held::inherited_by)
        holder.emplace(file, c.holder, c.held == Held::inherited_by);
      if (holder) {
        ASSERT_TRUE(holder->holding());
      }
    });
    ASSERT_TRUE(ran);
    EXPECT_EQ(fs::exists(file), c.kept);
    if (c.kept) {
      EXPECT_EQ(test::read_file(file), c.content);
    }
    holder.reset();
    fs::remove(file);
  }
}

TEST_F(Jobs, LongTitleLosesTheDateInStatusAndLog) {
  const std::string title(120, 'T');
  OVXSTARTJOB(title, 0);
  // 120 characters of title leave 9 of " - started at ": no time, no date.
  EXPECT_EQ(active_module_text(), title + " - starte");
  EXPECT_EQ(read_lines(log()).at(2), title + " - starte");
}

TEST_F(Jobs, LogLinesByTheirFirstCharacter) {
  struct Case {
    std::string text;
    std::vector<std::string> written;  // empty: nothing; "JOB" stands for the finished line
  };
  const Case cases[] = {
      {"#  R1 = 0.0345 for 2345 Fo > 4sig(Fo)", {"  R1 = 0.0345 for 2345 Fo > 4sig(Fo)"}},
      {"Received no reply to message", {"Received no reply to message"}},
      {" leading blank", {}},
      {" ", {"JOB", " "}},
      {"", {"JOB", " "}},
  };
  for (const auto& c : cases) {
    fs::remove(log());
    UPDATELOGFILE("first");  // the header and one line
    UPDATELOGFILE(c.text);
    auto lines = read_lines(log());
    ASSERT_GE(lines.size(), 3u);
    lines.erase(lines.begin(), lines.begin() + 3);
    ASSERT_EQ(lines.size(), c.written.size()) << "'" << c.text << "'";
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (c.written[i] == "JOB")
        EXPECT_TRUE(std::regex_match(lines[i], std::regex(R"(Job finished at \d\d:\d\d:\d\d)"))) << lines[i];
      else
        EXPECT_EQ(lines[i], c.written[i]);
    }
  }
}

TEST_F(Jobs, AnUnwritableLogIsSkippedAndTheJobRunsOn) {
  fs::create_directory(log());  // a folder where the log should be
  OVXSTARTJOB("GEOM", 0);
  OVXENDJOB(1);
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_TRUE(fs::is_directory(log()));
}

TEST_F(Jobs, CleanUpNeverTouchesAnotherCurrentFolder) {
  const fs::path elsewhere = root_ / "elsewhere";
  fs::create_directory(elsewhere);
  write(elsewhere / "keep.tmp", "x");
  write(elsewhere / "empty.txt", "");
  write(folder_ / "st2.tmp", "x");  // a scratch file of the suite's
  fs::current_path(elsewhere);
  OVXENDJOB(1);
  EXPECT_TRUE(fs::exists(elsewhere / "keep.tmp"));
  EXPECT_TRUE(fs::exists(elsewhere / "empty.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "st2.tmp"));
  EXPECT_TRUE(fs::equivalent(fs::current_path(), folder_));

  // No project at all: nothing is cleaned anywhere.
  PROJECT_STATE.structure_folder.clear();
  fs::current_path(elsewhere);
  OVXENDJOB(1);
  EXPECT_TRUE(fs::exists(elsewhere / "keep.tmp"));
}

TEST_F(Jobs, BracketClosesFilesLeftOpen) {
  open_unit(50, folder_ / "left.open", std::ios::out);
  ASSERT_TRUE(unit_is_open(50));
  OVXSTARTJOB("GEOM", 0);
  EXPECT_FALSE(unit_is_open(50));
  open_unit(51, folder_ / "left.too", std::ios::out);
  OVXENDJOB(1);
  EXPECT_FALSE(unit_is_open(51));
}

TEST_F(Jobs, BannerColumns) {
  PROJECT_STATE.structure_name = "sucrose-long";
  const std::string text = header_lines("GEOM - Molecular Geometry", "01/02/2026", "12:34:56");
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  const std::string stars = " " + std::string(78, '*');
  // Column n of the banner is character n after the carriage-control blank.
  const std::string id_line = " * sucrose-long                            started at 12:34:56 on 01/02/2026  *";
  const std::vector<std::string> expected = {
      " ",
      stars,
      " ***********    Orvex - Crystallographic Program System for Linux   ***********",
      " * GEOM - Molecular Geometry                                      (  Linux  ) *",
      id_line,
      stars,
      " ",
  };
  EXPECT_EQ(lines, expected);
  for (std::size_t i = 1; i + 1 < lines.size(); ++i) EXPECT_EQ(lines[i].size(), 79u) << i;
  EXPECT_EQ(id_line.substr(43, 10), "started at");
  EXPECT_EQ(id_line.substr(54, 8), "12:34:56");
  EXPECT_EQ(id_line.substr(66, 10), "01/02/2026");

  // To an open file unit as well as to the job window.
  std::fstream& f = open_unit(60, folder_ / "banner.lst", std::ios::out);
  (void)f;
  HEADER(-60, "GEOM");
  CHECK_OPEN(60);
  EXPECT_EQ(read_lines(folder_ / "banner.lst").size(), 7u);

  // The whole name, with its blank: beside the time up to column 41, else on a line of its own above it.
  const auto id_lines = [](const std::string& name) {
    PROJECT_STATE.structure_name = name;
    std::vector<std::string> out;
    std::istringstream in(header_lines("E-STATS - Distribution statistics of E values -", "01/02/2026", "12:34:56"));
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return std::vector<std::string>(out.begin() + 4, out.end() - 2);
  };
  EXPECT_EQ(
      id_lines("my sucrose"),
      std::vector<std::string>{" * my sucrose                              started at 12:34:56 on 01/02/2026  *"});
  const std::string long_name(50, 'n');
  EXPECT_EQ(
      id_lines(long_name),
      (std::vector<std::string>{" * " + long_name + std::string(24, ' ') + " *",
                                " *                                         started at 12:34:56 on 01/02/2026  *"}));
  for (const std::string& l : id_lines(long_name)) EXPECT_EQ(l.size(), 79u) << l;
}

TEST_F(Jobs, StopRequestWritesTheStopFileAndActsAtOnce) {
  bool ran_inside = false;
  run_command([&] {
    // Inside a running command (a module's loop yielding to the window system) the request is not queued.
    EXPECT_EQ(F_ESC(), 2);
    ran_inside = JOB_CONTROL.esc_request == 1;
    DO_NOTHING();
  });
  EXPECT_TRUE(ran_inside);
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);  // the job's own stop flag is a different switch
  EXPECT_EQ(read_lines(folder_ / "abc.fin"), std::vector<std::string>{"Program finishes"});
  EXPECT_EQ(fs::file_size(folder_ / "abc.fin"), 17u);
}

TEST_F(Jobs, CommandsArrivingWhileOneRunsWaitTheirTurn) {
  std::vector<std::string> order;
  run_command([&] {
    order.push_back("first begins");
    run_command([&] { order.push_back("second"); });
    run_command([&] {
      order.push_back("third");
      throw std::runtime_error("disk 100% full");
    });
    run_command([&] { order.push_back("fourth"); });
    EXPECT_TRUE(command_running());
    EXPECT_EQ(commands_waiting(), 3u);
    order.push_back("first ends");
  });
  EXPECT_EQ(order, (std::vector<std::string>{"first begins", "first ends", "second", "third", "fourth"}));
  EXPECT_FALSE(command_running());
  EXPECT_EQ(commands_waiting(), 0u);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'E');
  EXPECT_EQ(boxes_[0].text, "The command stopped with an error:%nldisk 100%% full");
}

TEST_F(Jobs, WorkStorageResetsRunOnEveryClear) {
  int cleared = 0;
  std::vector<double> work(10, 1.0);
  add_work_storage_reset([&] { ++cleared; });
  add_work_storage_reset([&] { std::fill(work.begin(), work.end(), 0.0); });
  OVXZEROCOMMON();
  OVXZEROCOMMON();
  EXPECT_EQ(cleared, 2);
  EXPECT_EQ(work, std::vector<double>(10, 0.0));
}

// A notice given once per job is given again by the next command, whether or not that command starts a job.
TEST_F(Jobs, JobStartResetsRunAtEveryCommandAndEveryJob) {
  static int resets = 0;  // static: the reset stays registered after the test
  add_job_start_reset([] { ++resets; });
  const int before = resets;
  run_command([] {});
  EXPECT_EQ(resets, before + 1);
  run_command([] {
    OVXSTARTJOB("RESETS - a job in a command", 0);
    OVXENDJOB(1);
  });
  EXPECT_EQ(resets, before + 3);
}

// Without the project folder of the fixture: the child of a thread-safe death test runs the test anew and
// ends at once, so a folder made there would be left behind.
TEST(FatalStop, BeforeTheMainWindowShowsTheBoxAndEnds) {
  const int saved_handle = PROJECT_STATE.main_window_handle;
  PROJECT_STATE.main_window_handle = 0;
  ::testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_EXIT(
      {
        ScopedMessageObserver watch([](char kind, std::string_view text) {
          if (kind == 'E' && text == "Channel STOP encountered.%nlYou will need to restart Orvex")
            std::fputs("stop box shown", stderr);
          return 1;
        });
        STOP();
      },
      ::testing::ExitedWithCode(1), "stop box shown");
  // A module that cannot go on (no free file unit ...) ends the same way from inside a command.
  EXPECT_EXIT(
      {
        ScopedMessageObserver watch([](char, std::string_view) { return 1; });
        run_command([] { end_program(3, "no unit"); });
      },
      ::testing::ExitedWithCode(3), "");
  PROJECT_STATE.main_window_handle = saved_handle;
}

TEST_F(Jobs, FatalStopWithTheMainWindowShowsTheStatusText) {
  PROJECT_STATE.main_window_handle = 7;
  ORVEXSTOPMESSAGE();
  EXPECT_EQ(active_module_text(), "Program halted at Channel STOP.  Close down Orvex and restart.");
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace orvex
