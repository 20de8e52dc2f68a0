// AUTO-START holds its project folder from its first step to its last, across the jobs of its modules, and
// a second AUTO-START on the folder meanwhile is told so and touches nothing.
#include "orvex/autostart/autostart.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_lock.hpp"
#include "other_run.hpp"
#include "project_folder_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using test::folder_contents;

class AutostartLock : public test::ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_steps_ = autostart_steps();
    OVXFILESETUP();
    write(folder_ / "abc.hkl", "   1   0   0  100.0   1.0\n");
    write(folder_ / "abc.ins", "TITL abc\nCELL 0.71073 5 6 7 90 90 90\nLATT -1\nSFAC C\nUNIT 8\nHKLF 4\nEND\n");
    AutostartSteps& s = autostart_steps();
    s = AutostartSteps{};
    s.choose_reflection_file = [this](int& status, int) {
      ran_.push_back("choose");
      status = 0;
    };
    // As E-STATS does: a job of its own, ended before the run goes on.
    s.estats = [this](int, int& ierr) {
      ran_.push_back("estats");
      OVXSTARTJOB("E-STATS - Distribution of E-Statistics", 0);
      OVXENDJOB(0);
      ierr = 0;
    };
    s.lattice_exceptions = [this] {
      ran_.push_back("lattice");
      held_between_jobs_ = test::folder_locked(folder_);
    };
    s.laue = [] { JOB_CONTROL.stop_flag = 1; };  // the run ends here
    s.pause = [](double) {};
  }
  void TearDown() override {
    autostart_steps() = saved_steps_;
    JOB_CONTROL.automatic_run = 0;
    JOB_CONTROL.stop_flag = 0;
    ProjectFolder::TearDown();
  }

  std::vector<std::string> ran_;
  bool held_between_jobs_ = false;

 private:
  AutostartSteps saved_steps_;
};

TEST_F(AutostartLock, TheFolderIsHeldAcrossTheJobsOfTheRun) {
  RUN_AUTOSTART();
  EXPECT_EQ(ran_, (std::vector<std::string>{"choose", "estats", "lattice"}));
  EXPECT_TRUE(held_between_jobs_);
  EXPECT_FALSE(test::folder_locked(folder_));
  EXPECT_FALSE(fs::exists(folder_ / project_lock_file));
}

TEST_F(AutostartLock, ASecondRunIsToldThatTheFolderIsInUse) {
  const auto before = folder_contents(folder_);
  {
    const test::OtherRun other(folder_);
    ASSERT_TRUE(other.holding());
    RUN_AUTOSTART();
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "The project folder " + folder_.string() + " is in use by another run of Orvex (" +
                                  test::program_of(other.pid()) + ", process " + std::to_string(other.pid()) +
                                  ").%nlAUTO-START was not started: start it again when that run has finished.");
  }
  EXPECT_TRUE(ran_.empty());
  EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
  auto after = folder_contents(folder_);
  after.erase(std::string(project_lock_file));  // the killed other run's, holding nothing
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// A second AUTO-START, started as a user would in a process of its own, in each way that a project folder
// may be refused to it: it says why and touches nothing, not a byte of any file.
struct RefusedCase {
  const char* name;
  // The folder as the case finds it; the first user's run, where there is one, is started after this.
  std::function<void(const fs::path& folder)> prepare;
  std::optional<test::OtherUser> first_run;  // who holds the folder meanwhile; none: nobody does
  std::optional<test::OtherUser> user;       // who starts the second run; none: root
  std::string reason;                        // why the folder cannot be locked; empty: it is in use by the first run
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

void chmod_all(const fs::path& folder, fs::perms folder_rights, fs::perms file_rights) {
  for (const auto& e : fs::directory_iterator(folder)) fs::permissions(e.path(), file_rights);
  fs::permissions(folder, folder_rights);
}

const RefusedCase refused_cases[] = {
    {"AFolderSharedByTwoUsers",
     [](const fs::path& folder) { chmod_all(folder, fs::perms::all, fs::perms(0666)); },
     test::second_user,
     test::nobody,
     {}},
    {"ALockFileThatIsAFolder", [](const fs::path& folder) { fs::create_directory(folder / project_lock_file); },
     std::nullopt, std::nullopt, "its lock file .orvex.lock is a folder: remove that folder"},
    {"AReadOnlyFolder", [](const fs::path& folder) { chmod_all(folder, fs::perms(0555), fs::perms(0644)); },
     std::nullopt, test::nobody, "the folder is read-only for you (Permission denied)"},
    {"ALockFileThatOnlyItsOwnerMayRead",
     [](const fs::path& folder) {
       std::ofstream(folder / project_lock_file).close();
       fs::permissions(folder / project_lock_file, fs::perms(0600));
     },
     std::nullopt, test::nobody, "you may not read its lock file .orvex.lock (it belongs to root)"},
    {"ALockFileThatIsALink",
     [](const fs::path& folder) { fs::create_symlink("../elsewhere", folder / project_lock_file); }, std::nullopt,
     std::nullopt, "its lock file .orvex.lock is a link, not a file: remove that link"},
    {"ALockFileThatIsASecondNameOfAnotherFile",
     [](const fs::path& folder) {
       std::ofstream(folder / "notes.txt") << "my notes\n";
       fs::permissions(folder / "notes.txt", fs::perms(0600));
       fs::create_hard_link(folder / "notes.txt", folder / project_lock_file);
     },
     std::nullopt, std::nullopt,
     "its lock file .orvex.lock is a second name of another file (a hard link): remove that name"},
};

class AutostartRefused : public AutostartLock, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(AutostartRefused, TheSecondRunIsToldWhyAndTouchesNothing) {
  const RefusedCase& c = GetParam();
  if (c.first_run || c.user)
    if (const std::string why = test::other_users_unavailable(folder_); !why.empty()) GTEST_SKIP() << why;
  c.prepare(folder_);
  std::optional<test::OtherRun> first;
  if (c.first_run) {
    first.emplace(folder_, std::function<void()>{}, c.first_run);
    ASSERT_TRUE(first->holding());
  }
  const auto before = folder_contents(root_);
  const std::string told = test::run_in_child(
      [this] {
        RUN_AUTOSTART();
        std::string text;
        for (const std::string& box : boxes_.texts()) text += box + "\n";
        for (const std::string& step : ran_) text += "ran " + step + "\n";
        return text;
      },
      c.user);
  const std::string folder = "The project folder " + folder_.string();
  const std::string expected =
      c.reason.empty()
          ? folder + " is in use by another run of Orvex (" + test::program_of(first->pid()) + ", process " +
                std::to_string(first->pid()) +
                ").%nlAUTO-START was not started: start it again when that run has finished.\n"
          : folder + " cannot be locked for this run: " + c.reason +
                ".%nlAUTO-START was not started: without the lock another run could write there at the same "
                "time.\n";
  EXPECT_EQ(told, expected);
  EXPECT_EQ(folder_contents(root_), before);
  first.reset();
  fs::permissions(folder_, fs::perms::owner_all);
}

INSTANTIATE_TEST_SUITE_P(Cases, AutostartRefused, ::testing::ValuesIn(refused_cases),
                         [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.name; });

}  // namespace
}  // namespace orvex
