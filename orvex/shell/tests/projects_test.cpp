#include "orvex/shell/projects.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/paths.hpp"
#include "project_folder_fixture.hpp"

#include "gui/driver.hpp"

namespace orvex {
namespace {

using test::ProjectFolder;
namespace fs = std::filesystem;

class Projects : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_history_ = PROJECT_HISTORY;
    saved_services_ = project_services();
    PROJECT_HISTORY.entries.clear();
    OVXFILESETUP();
    auto& s = project_services();
    s.write_init_file = [this] { steps_.push_back("ini " + PROJECT_STATE.structure_name); };
    s.load_model = [this] { steps_.push_back("model " + PROJECT_STATE.structure_name); };
    s.show_model_summary = [this] { steps_.push_back("summary"); };
    s.choose_reflection_file = [this](int& status) {
      steps_.push_back("reflections");
      status = 0;
    };
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    gui::driver().clear();
    project_services() = saved_services_;
    PROJECT_HISTORY = saved_history_;
    ProjectFolder::TearDown();
  }

  std::vector<std::string> steps_;

 private:
  ProjectHistory saved_history_;
  ProjectServices saved_services_;
};

TEST_F(Projects, AFileNamesItsProject) {
  fs::create_directories(root_ / "Data" / "x");
  write(root_ / "Data" / "x" / "Abc.Ins", "TITL\n");
  write(root_ / "Data" / "x" / "sucrose.res.bak", "TITL\n");
  write(root_ / "Data" / "x" / "noext", "TITL\n");
  write(root_ / "Data" / "x" / ".hidden", "TITL\n");
  const std::string x = (root_ / "Data" / "x").string();
  struct Case {
    std::string path;
    std::optional<ProjectChoice> expected;
  };
  const Case cases[] = {
      {x + "/Abc.Ins", ProjectChoice{x, "Abc"}},              // case kept
      {x + "/sucrose.res.bak", ProjectChoice{x, "sucrose"}},  // up to the first "."
      {x + "/noext", ProjectChoice{x, "noext"}},
      {"  " + x + "/Abc.Ins  ", ProjectChoice{x, "Abc"}},
      {x + "/abc.ins", ProjectChoice{x, "Abc"}},  // found without regard to case, named as on disk
      {x + "/missing.ins", std::nullopt},
      {x, std::nullopt},               // a folder is not a project file
      {x + "/.hidden", std::nullopt},  // no name before the dot
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = project_from_file(c.path);
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.path;
    if (!got) continue;
    EXPECT_EQ(got->folder, c.expected->folder) << c.path;
    EXPECT_EQ(got->name, c.expected->name) << c.path;
  }
  // A relative path is taken from the current folder.
  fs::current_path(root_ / "Data");
  const auto rel = project_from_file("x/noext");
  ASSERT_TRUE(rel);
  EXPECT_EQ(rel->folder, x);
}

TEST_F(Projects, HistoryKeepsTwentyByFolder) {
  for (int i = 1; i <= 20; ++i) UPDATEHISTORYMENU("/data/p" + std::to_string(i), "p" + std::to_string(i));
  ASSERT_EQ(PROJECT_HISTORY.count(), 20);
  EXPECT_EQ(PROJECT_HISTORY.entries.front().folder, "/data/p20");
  EXPECT_EQ(PROJECT_HISTORY.entries.back().folder, "/data/p1");
  // A project already there moves to the top under its new name; its old entry goes.
  UPDATEHISTORYMENU("/data/p5", "renamed");
  ASSERT_EQ(PROJECT_HISTORY.count(), 20);
  EXPECT_EQ(PROJECT_HISTORY.entries[0].folder, "/data/p5");
  EXPECT_EQ(PROJECT_HISTORY.entries[0].name, "renamed");
  EXPECT_EQ(PROJECT_HISTORY.entries[1].folder, "/data/p20");
  // Folders differing in case are different projects; a 21st drops the oldest.
  UPDATEHISTORYMENU("/data/P7", "p7");
  ASSERT_EQ(PROJECT_HISTORY.count(), 20);
  EXPECT_EQ(PROJECT_HISTORY.entries.back().folder, "/data/p2");
}

TEST_F(Projects, SelectNewProjectCreatesTheFolderAndSwitches) {
  const fs::path target = root_ / "New Data" / "Sucrose-1";  // a blank in the path, case kept
  gui::driver()
      .type_after("Project working directory :", target.string())
      .type_after("Project ID (name) :", "Sucrose")
      .press("&OK");
  CHANGE_TO_NEW_DIRECTORY();
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(PROJECT_STATE.structure_folder, target.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "Sucrose");
  EXPECT_EQ(PROJECT_STATE.backup_folder, target.string() + "/backup");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), target));
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::ins], target.string() + "/Sucrose.ins");
  EXPECT_FALSE(PROJECT_STATE.displayed_folder.empty());
  ASSERT_GE(PROJECT_HISTORY.count(), 1);
  EXPECT_EQ(PROJECT_HISTORY.entries[0].folder, target.string());
  // The fixed order of every change of project; Sucrose.hkl does not exist, so one is chosen.
  EXPECT_EQ(steps_, (std::vector<std::string>{"ini Sucrose", "model Sucrose", "summary", "reflections"}));
}

TEST_F(Projects, SelectNewProjectCases) {
  const fs::path other = root_ / "xyz";
  fs::create_directory(other);
  write(other / "xyz.hkl", "   1   0   0  10.0   1.0\n");
  // A blank ID takes the folder's last component; the project's own reflection file is kept.
  gui::driver().type_after("Project working directory :", other.string()).press("&OK");
  CHANGE_TO_NEW_DIRECTORY();
  EXPECT_EQ(PROJECT_STATE.structure_name, "xyz");
  EXPECT_EQ(steps_, (std::vector<std::string>{"ini xyz", "model xyz", "summary"}));

  // The current folder and ID again: nothing is reloaded.
  steps_.clear();
  gui::driver().type_after("Project ID (name) :", "xyz").press("&OK");
  CHANGE_TO_NEW_DIRECTORY();
  EXPECT_TRUE(steps_.empty());

  // Cancel changes nothing.
  gui::driver().type_after("Project working directory :", folder_.string()).press("&Cancel");
  CHANGE_TO_NEW_DIRECTORY();
  EXPECT_EQ(PROJECT_STATE.structure_name, "xyz");
  EXPECT_TRUE(steps_.empty());

  // A folder that cannot be made (below a file): the box, and the old project stays current.
  write(root_ / "afile", "x");
  gui::driver().type_after("Project working directory :", (root_ / "afile" / "sub").string()).press("&OK");
  CHANGE_TO_NEW_DIRECTORY();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Failed to switch folders");
  EXPECT_EQ(PROJECT_STATE.structure_folder, other.string());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), other));
  EXPECT_TRUE(steps_.empty());
}

TEST_F(Projects, BrowseTakesFolderAndIdFromAFile) {
  fs::create_directories(root_ / "Data" / "Abc");
  write(root_ / "Data" / "Abc" / "Abc.Ins", "TITL\n");
  const std::string chosen = (root_ / "Data" / "Abc" / "Abc.Ins").string();
  gui::driver().file(chosen).press("&Browse...").press("&OK");
  std::string folder, id;
  EXPECT_EQ(DISPLAYNEWPROJECTBOX(folder_.string(), folder, id), 2);
  EXPECT_EQ(folder, (root_ / "Data" / "Abc").string());
  EXPECT_EQ(id, "Abc");
  gui::driver().press("&Cancel");
  folder = "/typed";
  id = "kept";
  EXPECT_EQ(DISPLAYNEWPROJECTBOX("", folder, id), 3);
  EXPECT_EQ(folder, "/typed");
  EXPECT_EQ(id, "kept");
}

TEST_F(Projects, SiblingFoldersAreRealFolders) {
  fs::create_directory(root_ / "def");
  fs::create_directory(root_ / "Ghi.v2");  // a folder with a dot is still a folder
  write(root_ / "aaa", "");                // an empty file without a dot is not
  write(root_ / "notes.txt", "x");
  // Listed without regard to case: abc, def, Ghi.v2.
  gui::driver().select(1, 3).press("&OK");
  CHANGE_TO_NEW_STRUCTURE();
  EXPECT_EQ(PROJECT_STATE.structure_folder, (root_ / "Ghi.v2").string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "Ghi.v2");
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::res], (root_ / "Ghi.v2" / "Ghi.v2.res").string());
  EXPECT_TRUE(fs::equivalent(fs::current_path(), root_ / "Ghi.v2"));
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_EQ(steps_, (std::vector<std::string>{"ini Ghi.v2", "model Ghi.v2", "summary", "reflections"}));
  EXPECT_EQ(PROJECT_HISTORY.entries.at(0).folder, (root_ / "Ghi.v2").string());

  // Cancel: nothing changes and the structure folder is current again.
  steps_.clear();
  gui::driver().select(1, 1).press("&Cancel");
  CHANGE_TO_NEW_STRUCTURE();
  EXPECT_EQ(PROJECT_STATE.structure_name, "Ghi.v2");
  EXPECT_TRUE(fs::equivalent(fs::current_path(), root_ / "Ghi.v2"));
  EXPECT_TRUE(steps_.empty());
}

TEST_F(Projects, HistorySwitch) {
  const fs::path older = root_ / "Older";
  fs::create_directory(older);
  PROJECT_HISTORY.entries = {{folder_.string(), "abc"}, {older.string(), "OldName"}, {"/gone/away", "gone"}};
  CHANGE_TO_NEW_STRUCTURE1(older.string());
  EXPECT_EQ(PROJECT_STATE.structure_folder, older.string());
  EXPECT_EQ(PROJECT_STATE.structure_name, "OldName");  // the stored name, case kept
  EXPECT_EQ(PROJECT_HISTORY.entries[0].folder, older.string());
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_EQ(steps_, (std::vector<std::string>{"ini OldName", "model OldName", "summary", "reflections"}));

  steps_.clear();
  CHANGE_TO_NEW_STRUCTURE1("/not/in/history");
  CHANGE_TO_NEW_STRUCTURE1("/gone/away");
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, "Serious problem changing directories");
  EXPECT_EQ(boxes_[1].text, "This folder does not exist !");
  EXPECT_EQ(PROJECT_STATE.structure_folder, older.string());
  EXPECT_TRUE(steps_.empty());
}

TEST_F(Projects, ProjectIdSwitch) {
  UPDATEHISTORYMENU(folder_.string(), "abc");
  gui::driver().type(gui::FieldKind::Text, 1, "Second").press("&OK");
  GET_NEW_COMPID();
  EXPECT_EQ(PROJECT_STATE.structure_name, "Second");
  EXPECT_EQ(PROJECT_STATE.structure_folder, folder_.string());
  EXPECT_EQ(FILE_NAME_TABLE[file_slot::hkl], (folder_ / "Second.hkl").string());
  // No history entry, no summary, no new reflection file for an ID switch.
  EXPECT_EQ(PROJECT_HISTORY.count(), 1);
  EXPECT_EQ(steps_, (std::vector<std::string>{"ini Second", "model Second"}));

  steps_.clear();
  gui::driver().type(gui::FieldKind::Text, 1, "Third").press("&Cancel");
  GET_NEW_COMPID();
  EXPECT_EQ(PROJECT_STATE.structure_name, "Second");
  EXPECT_TRUE(steps_.empty());
}

}  // namespace
}  // namespace orvex
