// AUTO-START holds its project folder from its first step to its last, across the jobs of its modules, and
// a second AUTO-START on the folder meanwhile is told so and touches nothing.
#include "orvex/autostart/autostart.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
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

std::map<std::string, std::string> folder_contents(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::directory_iterator(folder))
    files[e.path().filename().string()] = orvex_test::read_file(e.path());
  return files;
}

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
  }
  EXPECT_TRUE(ran_.empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "The project folder " + folder_.string() +
                                " is in use by another run of Orvex.%nlAUTO-START was not started: start it again "
                                "when that run has finished.");
  EXPECT_EQ(JOB_CONTROL.automatic_run, 0);
  auto after = folder_contents(folder_);
  after.erase(std::string(project_lock_file));  // the killed other run's, holding nothing
  EXPECT_EQ(after, before);
}

}  // namespace
}  // namespace orvex
