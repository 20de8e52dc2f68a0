// What the job tests of this folder share: a project in a scratch folder, the driver reset, the program's
// state saved and put back, and the grabbed pictures kept where ORVEX_KEEP_PNG asks.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {

class ProjectJobTest : public ::testing::Test {
 protected:
  ProjectJobTest(const char* scratch, const char* structure) : scratch_(scratch), structure_(structure) {}
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
  // Saves the globals before changing them, for TearDown to put back. OVXFILESETUP takes no
  // arguments, so the project's folder and name must already be in PROJECT_STATE.
  void SetUp() override {
    saved_state_ = PROJECT_STATE;
    saved_names_ = FILE_NAME_TABLE;
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    PROJECT_STATE.structure_folder = folder_.string();
    PROJECT_STATE.structure_name = structure_;
    OVXFILESETUP();
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    // The message is built only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    PROJECT_STATE = saved_state_;
    FILE_NAME_TABLE = saved_names_;
    STRUCTURE_MODEL.reset();
  }
  // Call it after the driver has run, since a grab is only queued until then. ORVEX_KEEP_PNG is a
  // path prefix, not a folder: with /tmp/a, hydex_plot is copied to /tmp/a_hydex_plot.png.
  void kept(const std::string& name) const {
    const std::filesystem::path png = folder_ / (name + ".png");
    EXPECT_TRUE(std::filesystem::exists(png)) << name;
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && std::filesystem::exists(png))
      std::filesystem::copy_file(png, std::string(keep) + "_" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
  }

  // Must stay declared ahead of folder_, whose initialiser reads it.
  const orvex_test::TempFolder scratch_;
  const std::filesystem::path folder_ = scratch_.path();
  // Message boxes get answer 2 unless a test sets another, as the IDEAL test does with 1 to keep
  // ideal.ins.
  orvex_test::MessageBoxes boxes_{2};

 private:
  std::string structure_;
  ProjectState saved_state_;
  FileNameTable saved_names_;
};

}  // namespace orvex
