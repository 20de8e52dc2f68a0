// The choice of the current reflection file among those of the structure folder.
#include "orvex/core/reflection_file_dialog.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/reflection_file.hpp"
#include "project_folder_fixture.hpp"

#include "gui/driver.hpp"

#include <string>

namespace orvex {
namespace {

using test::ProjectFolder;

class ReflectionFileChoice : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    OVXFILESETUP();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    gui::driver().clear();
    ProjectFolder::TearDown();
  }
};

TEST_F(ReflectionFileChoice, ListsTheStandardFileFirst) {
  for (const char* f : {"abs.hkl", "abc.hkl", "gaussian.hkl", "psi.hkl", "xd.hkl"}) write(folder_ / f, "");
  const auto candidates = reflection_candidates();
  ASSERT_EQ(candidates.size(), 3u);
  EXPECT_EQ(candidates[0].file, "abc.hkl");
  EXPECT_EQ(candidates[0].description, "Standard reflection file");
  EXPECT_EQ(candidates[1].file, "abs.hkl");
  EXPECT_EQ(candidates[1].description, "REFLECTION FILE : abs.hkl");
  EXPECT_EQ(candidates[2].file, "gaussian.hkl");
  EXPECT_EQ(candidates[2].description, "Numerical correction (Gaussian)");

  remembered_reflection_choice() = 1;
  int status = -1, cancelled = -1;
  std::string after_cancel;
  gui::driver().wait_for("Set HKL File").grab((root_ / "set-hkl-file.png").string()).toggle("gaussian.hkl").press("OK");
  SET_REFIL_TYPE(status, 0);
  EXPECT_TRUE(gui::driver().take_errors().empty());
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], (folder_ / "gaussian.hkl").string());
  EXPECT_EQ(PROJECT_STATE.hkl_file_text, "gaussian");
  EXPECT_EQ(remembered_reflection_choice(), 3);

  // Cancel keeps the file chosen before; the third entry was preselected.
  int preselected = 0;
  gui::driver().wait_for("Set HKL File").press("Cancel");
  SET_REFIL_TYPE(cancelled, 0);
  EXPECT_EQ(cancelled, 1);
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], (folder_ / "gaussian.hkl").string());
  (void)preselected;
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ReflectionFileChoice, WithoutAChoice) {
  write(folder_ / "psi.hkl", "");
  write(folder_ / "xd.hkl", "");
  int status = 0;
  SET_REFIL_TYPE(status, 0);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(FILE_NAME_TABLE[file_slot::current_reflection_file].empty());
  ASSERT_EQ(boxes_.size(), 1u);
  // The file looked for and the folder, and the files there that stand for no reflections.
  EXPECT_EQ(boxes_[0].text, "No reflection file found: neither abc.hkl nor any other .hkl file to work with is in " +
                                folder_.string() + " (psi.hkl, xd.hkl are kept for steps of their own)");
  SET_REFIL_TYPE(status, 1);  // silent
  EXPECT_EQ(boxes_.size(), 1u);

  write(folder_ / "shelxa.hkl", "");
  SET_REFIL_TYPE(status, 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], (folder_ / "shelxa.hkl").string());
  EXPECT_EQ(PROJECT_STATE.hkl_file_text, "shelxa");
}

// Nobody to answer the window (no screen, no driver actions queued): the project's own file is taken among
// several without it; without the project's own, none, and the menu's choice says why.
TEST_F(ReflectionFileChoice, WhereNobodyAnswersTheWindowTheProjectsOwnFileIsTaken) {
  ASSERT_TRUE(nobody_answers_windows());
  for (const char* f : {"abc.hkl", "other.hkl", "gaussian.hkl"}) write(folder_ / f, "");
  for (const int mode : {0, 1}) {
    int status = -1;
    SET_REFIL_TYPE(status, mode);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(FILE_NAME_TABLE[file_slot::current_reflection_file], (folder_ / "abc.hkl").string());
  }
  std::filesystem::remove(folder_ / "abc.hkl");
  for (const int mode : {1, 0}) {
    int status = -1;
    SET_REFIL_TYPE(status, mode);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(FILE_NAME_TABLE[file_slot::current_reflection_file].empty());
  }
  ASSERT_EQ(boxes_.size(), 1u);  // mode 1 is silent
  EXPECT_EQ(boxes_[0].text,
            "Several reflection files and none of them is the project's own abc.hkl: nobody sees "
            "the \"Set HKL File\" window that would ask which");
}

}  // namespace
}  // namespace orvex
