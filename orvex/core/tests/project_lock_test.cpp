// One run at a time in a project folder: a second run is told and touches nothing, a killed run leaves no
// hold behind, and the next run removes what the killed one left under the suite's own names.
#include "orvex/core/project_lock.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "other_run.hpp"
#include "project_folder_fixture.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/process.hpp"

#include <gmock/gmock.h>

#include <chrono>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::folder_locked;
using test::OtherRun;

class ProjectLock : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_job_ = JOB_CONTROL;
    JOB_CONTROL = JobControl{};
    OVXFILESETUP();
  }
  void TearDown() override {
    JOB_CONTROL = saved_job_;
    ProjectFolder::TearDown();
  }
  // The leftovers that the clean-up of a run's start removes, one a line, run in a process of its own (as
  // `user` where one is given), so that the test's process is another's to it.
  std::string leftovers_removed_by(std::optional<test::OtherUser> user) const {
    return test::run_in_child(
        [this] {
          std::string names;
          for (const std::string& n : remove_run_leftovers(folder_.string(), "abc")) names += n + "\n";
          return names;
        },
        user);
  }
  std::string in_use_box(std::string_view what, pid_t holder) const {
    return "The project folder " + folder_.string() + " is in use by another run of Orvex (" +
           test::program_of(holder) + ", process " + std::to_string(holder) + ").%nl" + std::string(what) +
           " was not started: start it again when that run has finished.";
  }

 private:
  JobControl saved_job_;
};

TEST_F(ProjectLock, ASecondRunIsToldAndTouchesNothing) {
  write(folder_ / "finish", "x");
  OtherRun other(folder_, [this] { write(folder_ / "file3.tmp", "the other run's scratch data"); });
  ASSERT_TRUE(other.holding());
  EXPECT_TRUE(take_project_folder(folder_.string()));

  // A menu command whose job is refused: the box names the folder, the command goes no further, and
  // neither the job's start nor its end touches the other run's files.
  bool went_on = false;
  run_command([&] {
    OVXSTARTJOB("E-STATS - Distribution of E-Statistics", 0);
    went_on = true;
  });
  EXPECT_FALSE(went_on);
  EXPECT_THAT(boxes_.texts(),
              ::testing::ElementsAre(in_use_box("E-STATS - Distribution of E-Statistics", other.pid())));
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_TRUE(fs::exists(folder_ / "finish"));
  EXPECT_EQ(orvex_test::read_file(folder_ / "file3.tmp"), "the other run's scratch data");
  EXPECT_FALSE(fs::exists(folder_ / "orvex.log"));

  // Killed, the other run holds nothing any more: the next job runs and cleans the folder.
  other.kill();
  OVXSTARTJOB("E-STATS - Distribution of E-Statistics", 0);
  EXPECT_TRUE(folder_locked(folder_));
  EXPECT_FALSE(fs::exists(folder_ / "file3.tmp"));
  OVXENDJOB(0);
  EXPECT_FALSE(folder_locked(folder_));
  EXPECT_FALSE(fs::exists(folder_ / project_lock_file));
}

// A job holds the folder from its start to its end; a run of several jobs holds it across all of them,
// and a job inside it ends without letting go. Holds are counted within the program.
TEST_F(ProjectLock, AJobAndARunHoldTheFolderToTheirEnd) {
  OVXSTARTJOB("GEOM", 0);
  EXPECT_TRUE(folder_locked(folder_));
  OVXENDJOB(0);
  EXPECT_FALSE(folder_locked(folder_));
  {
    const ProjectFolderHold run(folder_.string());
    ASSERT_TRUE(run.held());
    OVXSTARTJOB("E-STATS", 0);
    OVXENDJOB(0);
    EXPECT_TRUE(folder_locked(folder_));
    EXPECT_FALSE(take_project_folder(folder_.string()));  // the same program: counted, not refused
    release_project_folder(folder_.string());
    EXPECT_TRUE(folder_locked(folder_));
  }
  EXPECT_FALSE(folder_locked(folder_));
  // Two spellings of one folder are one hold.
  EXPECT_FALSE(take_project_folder((folder_ / "." / "").string()));
  release_project_folder(folder_.string());
  EXPECT_FALSE(folder_locked(folder_));
  // No project, nothing to hold.
  EXPECT_TRUE(ProjectFolderHold("").held());
}

// A run killed while it wrote: its safe writer's hidden temporary file, the scratch files of the merge and
// E-STATS, and an empty merge output. The next run removes those, and nothing of the user's.
TEST_F(ProjectLock, TheNextRunRemovesWhatAKilledRunLeft) {
  const std::map<std::string, std::string> users = {
      {"abc.hkl", "   1   0   0  10.0   1.0\n"},
      {"notes.tmp", "my notes"},
      {".notes.part", "a hidden file of my own"},
      {".abc.hkl.K3X9A0QZ.part", "not a name the suite gives"},
      {"abc.ins.k3x9a0qz.part", "not hidden: not the suite's"},
      {"abc001.hks", ""},
      {"xyz.hks", ""},
  };
  for (const auto& [name, text] : users) write(folder_ / name, text);
  write(folder_ / "abc.hks", "   1   0   0  10.0   1.0\n   0   0   0    0.0    0.0\n");  // a merge kept
  {
    OtherRun killed(folder_, [this] {
      syskit::AtomicWriter* cut_off = new syskit::AtomicWriter(folder_ / "abc.hkl");
      *cut_off << "   1   0   0";
      write(folder_ / "file3.tmp", std::string(256, 'x'));
      write(folder_ / "FILE8.TMP", "");
      write(folder_ / "e-stats.ins", "TITL abc\n");
    });
    ASSERT_TRUE(killed.holding());
  }
  fs::path cut_off;
  for (const auto& e : fs::directory_iterator(folder_)) {
    const std::string name = e.path().filename().string();
    if (name.starts_with(".abc.hkl.") && name.ends_with(".part") && !users.contains(name)) cut_off = e.path();
  }
  ASSERT_FALSE(cut_off.empty());
  EXPECT_EQ(fs::file_size(cut_off), 0u);

  ASSERT_FALSE(take_project_folder(folder_.string()));
  release_project_folder(folder_.string());
  EXPECT_FALSE(fs::exists(cut_off));
  for (const char* gone : {"file3.tmp", "FILE8.TMP", "e-stats.ins"}) EXPECT_FALSE(fs::exists(folder_ / gone)) << gone;
  for (const auto& [name, text] : users) EXPECT_EQ(orvex_test::read_file(folder_ / name), text) << name;
  EXPECT_TRUE(fs::exists(folder_ / "abc.hks"));

  // An empty merge output of the project is what a merge cut off before its first record leaves. The
  // temporary file's name gives a writer above the largest process id: no writer runs.
  write(folder_ / "abc.hks", "");
  write(folder_ / ".abc.hks.zzzzz3cd.part", "");
  EXPECT_THAT(remove_run_leftovers(folder_.string(), "abc"),
              ::testing::ElementsAre(".abc.hks.zzzzz3cd.part", "abc.hks"));
}

// The clean-up at a job's start leaves what a live process holds: a hidden temporary file that another
// program has open (here a stand-in, not made by the suite's writer) and the input file of another
// program. What a killed writer left goes.
TEST_F(ProjectLock, AJobsStartLeavesWhatALiveProcessHasOpen) {
  write(folder_ / ".abc.res.k3x9a0qz.part", "the result that wkob92 is writing");
  write(folder_ / "e-stats.ins", "TITL the input of a program at work\n");
  // A process that keeps both files open, as a program that writes them does; it holds no lock.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const pid_t keeper = ::fork();
  if (keeper == 0) {
    const bool open = ::open(".abc.res.k3x9a0qz.part", O_RDONLY) >= 0 && ::open("e-stats.ins", O_RDONLY) >= 0;
    (void)!::write(ends[1], open ? "y" : "n", 1);
    for (;;) ::pause();
  }
  char answer = 0;
  ASSERT_EQ(::read(ends[0], &answer, 1), 1);
  ASSERT_EQ(answer, 'y');
  ::close(ends[0]);
  ::close(ends[1]);
  {
    OtherRun killed(folder_, [this] { (new syskit::AtomicWriter(folder_ / "abc.ins"))->flush(); });
    ASSERT_TRUE(killed.holding());
  }
  OVXSTARTJOB("E-STATS - Distribution of E-Statistics", 0);
  EXPECT_EQ(orvex_test::read_file(folder_ / ".abc.res.k3x9a0qz.part"), "the result that wkob92 is writing");
  EXPECT_EQ(orvex_test::read_file(folder_ / "e-stats.ins"), "TITL the input of a program at work\n");
  for (const auto& e : fs::directory_iterator(folder_))
    EXPECT_FALSE(e.path().filename().string().starts_with(".abc.ins.")) << "the killed writer's " << e.path();
  OVXENDJOB(0);
  ::kill(keeper, SIGKILL);
  ::waitpid(keeper, nullptr, 0);
  // Nobody has them open any more: the next run removes them.
  EXPECT_THAT(remove_run_leftovers(folder_.string(), "abc"),
              ::testing::ElementsAre(".abc.res.k3x9a0qz.part", "e-stats.ins"));
}

// Another user's clean-up cannot see which files root's processes have open: the temporary file of a
// writer that still runs stays because its name gives the writer (and it is not that user's); the user's own
// killed writer's goes.
TEST_F(ProjectLock, TheTemporaryFileOfALiveWriterStaysForEveryUser) {
  if (const std::string why = test::other_users_unavailable(folder_); !why.empty()) GTEST_SKIP() << why;
  fs::permissions(folder_, fs::perms::all);
  syskit::AtomicWriter writing(folder_ / "abc.fcf");
  writing << "   1   0   0";
  {
    OtherRun killed(
        folder_, [this] { (new syskit::AtomicWriter(folder_ / "abc.ins"))->flush(); }, test::nobody);
    ASSERT_TRUE(killed.holding());
  }
  const std::string removed = leftovers_removed_by(test::nobody);
  EXPECT_TRUE(removed.starts_with(".abc.ins.")) << removed;
  EXPECT_EQ(std::count(removed.begin(), removed.end(), '\n'), 1) << removed;
  EXPECT_TRUE(fs::exists(writing.temporary_path()));
  writing.commit();
  EXPECT_EQ(orvex_test::read_file(folder_ / "abc.fcf"), "   1   0   0");
}

// The first run in a shared folder (mode 777) after a killed one removes its user's leftovers that no
// process holds, though it cannot see which files another user's (or root's) processes have open: it asks
// the kernel. A scratch leftover that a program of another user still reads stays; so does one that root's
// program holds.
TEST_F(ProjectLock, ASharedFolderKeepsTheLeftoversThatAProcessOutOfSightHolds) {
  if (const std::string why = test::other_users_unavailable(folder_); !why.empty()) GTEST_SKIP() << why;
  fs::permissions(folder_, fs::perms::all);
  struct Case {
    const char* what;
    const char* name;
    std::optional<test::OtherUser> holder;  // none: root's
    bool held;
    bool stays;
  };
  const Case cases[] = {
      {"e-stats.ins read by the second user's program", "e-stats.ins", test::second_user, true, true},
      {"e-stats.ins held by root's program", "e-stats.ins", std::nullopt, true, true},
      {"e-stats.ins held by nothing", "e-stats.ins", std::nullopt, false, false},
      {"file3.tmp read by the second user's program", "file3.tmp", test::second_user, true, true},
      {"file3.tmp held by nothing", "file3.tmp", std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder_ / c.name;
    write(file, "left by a run that was cut off");
    ASSERT_EQ(::chown(file.c_str(), test::nobody.uid, test::nobody.gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    std::optional<test::Holder> holder;
    if (c.held) {
      holder.emplace(file, c.holder, false);
      ASSERT_TRUE(holder->holding());
    }
    const std::string removed = leftovers_removed_by(test::nobody);
    EXPECT_EQ(removed, c.stays ? "" : std::string(c.name) + "\n");
    EXPECT_EQ(fs::exists(file), c.stays);
    holder.reset();
    fs::remove(file);
  }
}

// The name the safe writer of process `pid` gives its temporary file for `target`.
std::string temporary_name(std::string_view target, pid_t pid) {
  constexpr std::string_view digits = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string id(5, '0');
  for (int i = 4; i >= 0; --i, pid /= 36) id[static_cast<std::size_t>(i)] = digits[static_cast<std::size_t>(pid % 36)];
  return "." + std::string(target) + "." + id + "t0q.part";
}

// A killed run's leftovers in a folder shared by two users (mode 777), cleared by the first user's next run:
// it takes only what the clean-up at its job's end would take. The second user's closed scratch files, the
// E-STATS input and an empty merge output are that user's; the first user's own temporary file of a dead
// writer stays while the second user's program holds it open, out of the first user's sight.
TEST_F(ProjectLock, ASharedFolderKeepsAnotherUsersLeftovers) {
  if (const std::string why = test::other_users_unavailable(folder_); !why.empty()) GTEST_SKIP() << why;
  fs::permissions(folder_, fs::perms::all);
  const std::string dead_writer = ".abc.ins.zzzzzt0q.part";  // a writer above the largest process id
  struct Case {
    const char* what;
    std::string name;
    std::string content;
    test::OtherUser owner;
    bool held_by_second_user;
    bool stays;
  };
  const Case cases[] = {
      {"the second user's closed file.tmp", "file.tmp", "scratch", test::second_user, false, true},
      {"the second user's closed st.tmp", "st.tmp", "scratch", test::second_user, false, true},
      {"the second user's e-stats.ins", "e-stats.ins", "TITL abc\n", test::second_user, false, true},
      {"the second user's empty abc.hks", "abc.hks", "", test::second_user, false, true},
      {"the first user's dead writer's file, held by the second user", dead_writer, "", test::nobody, true, true},
      {"the first user's closed file.tmp", "file.tmp", "scratch", test::nobody, false, false},
      {"the first user's empty abc.hks", "abc.hks", "", test::nobody, false, false},
      {"the first user's dead writer's file, held by nothing", dead_writer, "", test::nobody, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path file = folder_ / c.name;
    write(file, c.content);
    ASSERT_EQ(::chown(file.c_str(), c.owner.uid, c.owner.gid), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    std::optional<test::Holder> holder;
    if (c.held_by_second_user) {
      holder.emplace(file, test::second_user, false);
      ASSERT_TRUE(holder->holding());
    }
    const std::string removed = leftovers_removed_by(test::nobody);
    EXPECT_EQ(removed, c.stays ? "" : c.name + "\n");
    EXPECT_EQ(fs::exists(file), c.stays);
    if (c.stays) {
      EXPECT_EQ(orvex_test::read_file(file), c.content);
    }
    holder.reset();
    fs::remove(file);
  }
}

// A temporary file stays only while its writer runs: the process of the id in its name, running since before
// the file was made, a program of the suite. A process that merely has that id now is no writer: the
// system's first process, or one that got the id after the writer was killed (the file older than it). The
// clean-up runs in a process of its own, so that the test's process is another's writer to it.
TEST_F(ProjectLock, ATemporaryFileStaysOnlyWhileItsWriterRuns) {
  syskit::AtomicWriter writing(folder_ / "abc.fcf");
  writing << "   1   0   0";
  struct Case {
    const char* what;
    std::string name;
    bool made_an_hour_ago;
    bool stays;
  };
  const Case cases[] = {
      {"named with process 1", temporary_name("abc.ins", 1), false, false},
      {"named with the test's process, older than it", temporary_name("abc.res", ::getpid()), true, false},
      {"named with the test's process, made by it", temporary_name("abc.hkl", ::getpid()), false, true},
      {"open in the test's writer", writing.temporary_path().filename().string(), false, true},
  };
  for (const Case& c : cases) {
    if (c.name == writing.temporary_path().filename().string()) continue;
    write(folder_ / c.name, "a result cut off");
    if (c.made_an_hour_ago)
      fs::last_write_time(folder_ / c.name, fs::file_time_type::clock::now() - std::chrono::hours(1));
  }
  const std::string removed = leftovers_removed_by(std::nullopt);
  for (const Case& c : cases) {
    EXPECT_EQ(fs::exists(folder_ / c.name), c.stays) << c.what;
    EXPECT_EQ(removed.find(c.name) == std::string::npos, c.stays) << c.what << ": " << removed;
  }
  writing.commit();
  EXPECT_EQ(orvex_test::read_file(folder_ / "abc.fcf"), "   1   0   0");
}

// The lock changes no file that the run did not make: one that it made is readable by all whatever the
// umask; one found in place (a killed run's) keeps its mode; a second name of another file is refused with
// its reason, and that file keeps its mode, its names and its content.
TEST_F(ProjectLock, TheLockChangesNoFileItDidNotMake) {
  const mode_t umask_before = ::umask(077);
  ASSERT_FALSE(take_project_folder(folder_.string()));
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / project_lock_file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  release_project_folder(folder_.string());
  ::umask(umask_before);

  write(folder_ / project_lock_file, "");
  fs::permissions(folder_ / project_lock_file, fs::perms(0600));
  ASSERT_FALSE(take_project_folder(folder_.string()));
  ASSERT_EQ(::stat((folder_ / project_lock_file).c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  release_project_folder(folder_.string());

  write(folder_ / "notes.txt", "my notes\n");
  fs::permissions(folder_ / "notes.txt", fs::perms(0600));
  fs::create_hard_link(folder_ / "notes.txt", folder_ / project_lock_file);
  const std::optional<FolderRefusal> refused = take_project_folder(folder_.string());
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->in_use);
  EXPECT_EQ(refused->reason,
            "its lock file .orvex.lock is a second name of another file (a hard link): remove that name");
  ASSERT_EQ(::stat((folder_ / "notes.txt").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(st.st_nlink, 2u);
  EXPECT_EQ(orvex_test::read_file(folder_ / "notes.txt"), "my notes\n");
}

// A program of the suite started for the test, reading its input from a pipe that the test keeps open
// until it ends the program.
class StartedProgram {
 public:
  StartedProgram(const fs::path& scratch, const std::string& name, const fs::path& folder, int shared_descriptor)
      : input_(scratch / (name + ".in")), output_(scratch / (name + ".out")) {
    EXPECT_EQ(::mkfifo(input_.c_str(), 0600), 0);
    feed_ = ::open(input_.c_str(), O_RDWR | O_CLOEXEC);  // read and write: the open does not wait
    syskit::Command command(ORVEX_HOLD_FOLDER_PROGRAM, {folder.string()});
    command.input_file = input_;
    command.output_file = output_;
    command.shared_descriptor = shared_descriptor;
    process_ = syskit::start_process(command);
  }
  ~StartedProgram() { end(); }
  // Its first line: "held", or why it may not hold the folder.
  std::string said() {
    for (int i = 0; i < 2000 && orvex_test::read_file(output_).find('\n') == std::string::npos; ++i) ::usleep(5000);
    const std::string text = orvex_test::read_file(output_);
    return text.substr(0, text.find('\n'));
  }
  pid_t pid() const { return process_.pid(); }
  void end() {
    if (feed_ < 0) return;
    ::close(feed_);
    feed_ = -1;
    process_.wait();
  }

 private:
  fs::path input_, output_;
  int feed_ = -1;
  syskit::Process process_;
};

// A job that starts one of the suite's programs hands it its hold: the program works under it while the
// job waits, and holds the folder on after the job ends, until its own run ends. No other program gets it,
// and one started by hand meanwhile is refused.
TEST_F(ProjectLock, AProgramStartedByAJobWorksUnderItsHold) {
  OVXSTARTJOB("KOB92 - Crystal Structure Solution", 0);
  const int descriptor = program_descriptor_for("/opt/orvex/bin/wkob92", folder_.string());
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(program_descriptor_for("/usr/bin/platon", folder_.string()), -1);
  EXPECT_EQ(program_descriptor_for("wkob92", (root_ / "elsewhere").string()), -1);
  const std::string refused_to = "The project folder " + folder_.string() + " is in use by another run of Orvex (";
  {
    StartedProgram by_hand(root_, "by_hand", folder_, -1);
    EXPECT_EQ(by_hand.said(), refused_to + test::program_of(::getpid()) + ", process " + std::to_string(::getpid()) +
                                  "). hold_folder was not started: start it again when that run has finished.");
  }
  StartedProgram started(root_, "started", folder_, descriptor);
  EXPECT_EQ(started.said(), "held");
  OVXENDJOB(0);
  EXPECT_TRUE(folder_locked(folder_));
  EXPECT_TRUE(fs::exists(folder_ / project_lock_file));
  {
    StartedProgram another(root_, "another", folder_, -1);
    EXPECT_EQ(another.said(), refused_to + test::program_of(started.pid()) + ", process " +
                                  std::to_string(started.pid()) +
                                  "). hold_folder was not started: start it again when that run has finished.");
  }
  started.end();
  EXPECT_FALSE(folder_locked(folder_));
  EXPECT_FALSE(fs::exists(folder_ / project_lock_file));
  const OtherRun next(folder_, {});
  EXPECT_TRUE(next.holding());
}

}  // namespace
}  // namespace orvex
