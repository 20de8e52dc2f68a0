// The scratch files of a run in a folder that several users share (mode 777, no sticky bit, so that any of them
// may rename over or remove any file in it): the run writes its scratch files under names that cannot be
// another's, and another user's file under a scratch name, or one that another process holds, stays as it was.
#include "orvex/core/file_utils.hpp"
#include "orvex/core/project_lock.hpp"
#include "orvex/core/project_state.hpp"
#include "project_folder_fixture.hpp"
#include "orvex_test/scratch_names.hpp"
#include "syskit/atomic_file.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace orvex::test {
namespace {

namespace fs = std::filesystem;

using orvex_test::scratch_names;

constexpr uid_t nobody = 65534;

std::string other_text(const std::string& name) { return "another user's " + name + "\n"; }

uid_t owner_of(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// A folder that every user may write in, without the sticky bit, under /tmp (which every user may pass).
struct SharedFolder {
  SharedFolder() {
    std::string pattern = "/tmp/orvex-shared-XXXXXX";
    if (::mkdtemp(pattern.data())) path = pattern;
    ::chmod(path.c_str(), 0777);
  }
  ~SharedFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// What a run does with each scratch name in `folder`: takes the name's file, writes it as the suite's writers
// do (renamed into place, or opened and emptied), clears it, and cleans the folder as a job's end and the next
// run's start do. What went wrong, a line each ("" when nothing).
std::string run_every_name(const fs::path& folder) {
  std::string wrong;
  PROJECT_STATE.structure_folder = folder.string();
  PROJECT_STATE.structure_name = "abc";
  note_job_folder_files();
  for (const std::string& name : scratch_names) {
    if (!suite_scratch_file(name)) wrong += name + " is not one of the suite's scratch names\n";
    const fs::path mine = scratch_file(folder, name);
    if (mine == folder / name) wrong += name + ": the run took the fixed name\n";
    if (owner_of(mine) != ::geteuid()) wrong += name + ": " + mine.string() + " is not the run's own\n";
    if (scratch_file(folder, name) != mine) wrong += name + ": a second look gives another file\n";
    if (scratch_file(name) != mine.string()) wrong += name + ": the structure folder's gives another file\n";
    try {
      syskit::write_file_atomic(mine, "renamed into place\n");
      std::ofstream(mine, std::ios::trunc) << "emptied and written\n";
    } catch (const std::exception& e) {
      wrong += name + ": " + e.what() + "\n";
    }
    if (!suite_scratch_file(mine.filename().string())) wrong += mine.filename().string() + " is no scratch name\n";
  }
  // Half of them cleared by their modules, the rest left to the clean-ups.
  for (std::size_t k = 0; k < scratch_names.size(); k += 2) remove_scratch_file(folder, scratch_names[k]);
  OVXDELETETEMPFILES();
  OVXDELETEEMPTYFILES();
  forget_job_folder_files();
  remove_run_leftovers(folder.string(), "abc");
  for (const std::string& name : scratch_names) remove_scratch_file(folder, name);
  for (const auto& entry : fs::directory_iterator(folder))
    if (owner_of(entry.path()) == ::geteuid()) wrong += entry.path().filename().string() + " of the run is left\n";
  return wrong;
}

class ScratchFiles : public ProjectFolder {};

// As root, with another user's file (nobody's, writable by all) under every scratch name; and as that user
// (a child of the test with nobody's ids), with root's files: each run takes names of its own, and the other
// user's files keep their owner and bytes.
TEST_F(ScratchFiles, AnotherUsersFilesUnderEveryScratchNameStay) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root can give a file to another user";
  struct Run {
    const char* who;
    uid_t other;  // the owner of the files there before
    bool as_nobody;
  };
  for (const Run& run : {Run{"root", nobody, false}, Run{"nobody", 0, true}}) {
    SCOPED_TRACE(run.who);
    SharedFolder shared;
    ASSERT_FALSE(shared.path.empty());
    for (const std::string& name : scratch_names) {
      const fs::path file = shared.path / name;
      std::ofstream(file) << other_text(name);
      ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
      ASSERT_EQ(::chown(file.c_str(), run.other, run.other), 0);
    }
    std::string wrong;
    if (!run.as_nobody) {
      wrong = run_every_name(shared.path);
    } else {
      int report[2];
      ASSERT_EQ(::pipe(report), 0);
      const pid_t child = ::fork();
      if (child == 0) {
        ::close(report[0]);
        std::string said;
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
          said = "cannot become nobody\n";
        else
          said = run_every_name(shared.path);
        [[maybe_unused]] const ssize_t n = ::write(report[1], said.data(), said.size());
        ::_exit(0);
      }
      ::close(report[1]);
      char buffer[4096];
      for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        wrong.append(buffer, static_cast<std::size_t>(n));
      ::close(report[0]);
      int status = 0;
      ::waitpid(child, &status, 0);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(wrong, "");
    for (const std::string& name : scratch_names) {
      const fs::path file = shared.path / name;
      EXPECT_TRUE(fs::exists(file)) << name;
      EXPECT_EQ(owner_of(file), run.other) << name;
      EXPECT_EQ(read_file(file), other_text(name)) << name;
    }
  }
}

// The run's own files: a scratch name free in the folder is made new under its fixed name; an own file there is
// taken; one that another process holds open, or a link, is left, and the run names one of its own. What a
// clear of the name removes is the run's file and an own leftover that nothing holds.
TEST_F(ScratchFiles, TheFixedNameIsTakenOnlyWhereItIsTheRunsOwn) {
  const fs::path free = scratch_file(folder_, "file3.tmp");
  EXPECT_EQ(free, folder_ / "file3.tmp");
  EXPECT_TRUE(fs::is_regular_file(free));
  remove_scratch_file(folder_, "file3.tmp");
  EXPECT_FALSE(fs::exists(free));

  write(folder_ / "st.tmp", "a leftover of an earlier run\n");
  EXPECT_EQ(scratch_file(folder_, "st.tmp"), folder_ / "st.tmp");

  // Another process holds rt013.tmp open (a child of the test, sleeping with it open).
  write(folder_ / "rt013.tmp", "held\n");
  const int fd = ::open((folder_ / "rt013.tmp").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const pid_t holder = ::fork();
  if (holder == 0)
    for (;;) ::pause();
  ::close(fd);
  const fs::path held = scratch_file(folder_, "rt013.tmp");
  EXPECT_EQ(held, folder_ / ("rt013-" + std::to_string(::getpid()) + ".tmp"));
  remove_scratch_file(folder_, "rt013.tmp");
  EXPECT_FALSE(fs::exists(held));
  EXPECT_EQ(read_file(folder_ / "rt013.tmp"), "held\n");
  ::kill(holder, SIGKILL);
  ::waitpid(holder, nullptr, 0);

  // A link under the name, to a file elsewhere: neither the link nor its target is written.
  write(root_ / "elsewhere.txt", "outside\n");
  fs::create_symlink(root_ / "elsewhere.txt", folder_ / "e-stats.ins");
  const fs::path beside = scratch_file(folder_, "e-stats.ins");
  EXPECT_EQ(beside.filename(), "e-stats-" + std::to_string(::getpid()) + ".ins");
  syskit::write_file_atomic(beside, "TITL\n");
  remove_scratch_file(folder_, "e-stats.ins");
  EXPECT_TRUE(fs::is_symlink(folder_ / "e-stats.ins"));
  EXPECT_EQ(read_file(root_ / "elsewhere.txt"), "outside\n");
  EXPECT_FALSE(fs::exists(beside));
}

// The names a run gives its own scratch files stand for the suite's scratch names, in any case; names that merely
// look alike do not.
TEST(ScratchNames, ARunsOwnNameStandsForItsScratchName) {
  const std::vector<std::pair<std::string, std::string>> cases = {{"file3.tmp", "file3.tmp"},
                                                                  {"FILE3.TMP", "file3.tmp"},
                                                                  {"file3-4711.tmp", "file3.tmp"},
                                                                  {"file3-4711-2.tmp", "file3.tmp"},
                                                                  {"e-stats-88.ins", "e-stats.ins"},
                                                                  {"e-stats.ins", "e-stats.ins"},
                                                                  {"temp-12.cif", "temp.cif"},
                                                                  {"file3-x.tmp", ""},
                                                                  {"notes-12.tmp", ""},
                                                                  {"file3-1-2-3.tmp", ""},
                                                                  {"e-stats.tmp", ""},
                                                                  {"file3.tmp.bak", ""}};
  for (const auto& [name, stands_for] : cases) {
    EXPECT_EQ(scratch_name_of(name), stands_for) << name;
    EXPECT_EQ(suite_scratch_file(name), !stands_for.empty()) << name;
  }
}

}  // namespace
}  // namespace orvex::test
