// One run at a time in a project folder: a second run is told and touches nothing, a killed run leaves no
// hold behind, and the next run removes what the killed one left under the suite's own names.
#include "orvex/core/project_lock.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "other_run.hpp"
#include "project_folder_fixture.hpp"
#include "syskit/atomic_file.hpp"

#include <gmock/gmock.h>

#include <signal.h>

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
  std::string in_use_box(std::string_view what) const {
    return "The project folder " + folder_.string() + " is in use by another run of Orvex.%nl" + std::string(what) +
           " was not started: start it again when that run has finished.";
  }

 private:
  JobControl saved_job_;
};

TEST_F(ProjectLock, ASecondRunIsToldAndTouchesNothing) {
  write(folder_ / "finish", "x");
  OtherRun other(folder_, [this] { write(folder_ / "file3.tmp", "the other run's scratch data"); });
  ASSERT_TRUE(other.holding());
  EXPECT_FALSE(hold_project_folder(folder_.string()));

  // A menu command whose job is refused: the box names the folder, the command goes no further, and
  // neither the job's start nor its end touches the other run's files.
  bool went_on = false;
  run_command([&] {
    OVXSTARTJOB("E-STATS - Distribution of E-Statistics", 0);
    went_on = true;
  });
  EXPECT_FALSE(went_on);
  EXPECT_THAT(boxes_.texts(), ::testing::ElementsAre(in_use_box("E-STATS - Distribution of E-Statistics")));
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
    EXPECT_TRUE(hold_project_folder(folder_.string()));  // the same program: counted, not refused
    release_project_folder(folder_.string());
    EXPECT_TRUE(folder_locked(folder_));
  }
  EXPECT_FALSE(folder_locked(folder_));
  // Two spellings of one folder are one hold.
  EXPECT_TRUE(hold_project_folder((folder_ / "." / "").string()));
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

  ASSERT_TRUE(hold_project_folder(folder_.string()));
  release_project_folder(folder_.string());
  EXPECT_FALSE(fs::exists(cut_off));
  for (const char* gone : {"file3.tmp", "FILE8.TMP", "e-stats.ins"}) EXPECT_FALSE(fs::exists(folder_ / gone)) << gone;
  for (const auto& [name, text] : users) EXPECT_EQ(orvex_test::read_file(folder_ / name), text) << name;
  EXPECT_TRUE(fs::exists(folder_ / "abc.hks"));

  // An empty merge output of the project is what a merge cut off before its first record leaves.
  write(folder_ / "abc.hks", "");
  write(folder_ / ".abc.hks.0a1b2c3d.part", "");
  EXPECT_THAT(remove_run_leftovers(folder_.string(), "abc"),
              ::testing::ElementsAre(".abc.hks.0a1b2c3d.part", "abc.hks"));
}

}  // namespace
}  // namespace orvex
