// A project folder for the CIF jobs as orvex32 runs them: the published structure's .res as the
// project's .ins, the file-name table built, the installation data of the repository as system files,
// the stand-in syntax checker as the programs folder's vcifs and vcif, the window driver ready; all of it
// undone afterwards.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::test {

class CifJobFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    saved_ = PROJECT_STATE;
    fs::create_directories(folder_ / "programs");
    for (const char* name : {"vcifs", "vcif"}) fs::create_symlink(ORVEX_CIF_VCIF_STANDIN, folder_ / "programs" / name);
    PROJECT_STATE.programs_folder = (folder_ / "programs").string() + "/";
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    static const bool loaded = [] {
      READPROPERTIESFILE(orvex_test::data_dir().string() + "/");
      LOADSGINFO();
      return true;
    }();
    (void)loaded;
    fs::create_directories(folder_ / "project");
    project_ = folder_ / "project";
    PROJECT_STATE.structure_folder = project_.string();
    PROJECT_STATE.structure_name = "sucrose";
    OVXFILESETUP();
    fs::current_path(project_);
    STRUCTURE_MODEL.reset();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }

  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    std::error_code ec;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ec);
    PROJECT_STATE = saved_;
    STRUCTURE_MODEL.reset();
  }

  std::string project_file(const std::string& name) const { return (project_ / name).string(); }
  void write(const std::string& name, const std::string& text) const { folder_.write("project/" + name, text); }
  std::string read(const std::string& name) const { return folder_.read("project/" + name); }
  // Where a test keeps the pictures of the windows it drove (ORVEX_KEEP_PNG names a prefix to copy them to).
  std::string png(const std::string& name) const { return (folder_ / (name + ".png")).string(); }
  void keep_png(const std::string& name) const {
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
      std::filesystem::copy_file(png(name), std::string(keep) + "_" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
  // A file that a program started without waiting writes, once it holds something.
  std::string wait_for_file(const std::string& name) const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      const std::string text = read(name);
      if (!text.empty() || std::chrono::steady_clock::now() >= until) return text;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

  orvex_test::TempFolder folder_;
  std::filesystem::path project_;
  orvex_test::MessageBoxes boxes_;

 private:
  ProjectState saved_;
};

}  // namespace orvex::test
