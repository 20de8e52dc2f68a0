// Shared frame of the tests that drive a periodic-table window headless: a "demo" project in a scratch
// folder with the installation's system files and element table, FPRIME's reports forgotten, the test
// driver cleared, and the project restored afterwards with no driver errors left.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "gui/driver.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/periodic_table.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

namespace orvex::model_test {

class TableWindowProject : public ::testing::Test {
 protected:
  void SetUp() override {
    load_elements();
    forget_fprime_reports();
    saved_state_ = PROJECT_STATE;
    PROJECT_STATE.structure_folder = dir.path().string();
    PROJECT_STATE.structure_name = "demo";
    PROJECT_STATE.system_files_folder = orvex_test::data_dir().string() + "/";
    OVXFILESETUP();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().take_errors().empty());
    PROJECT_STATE = saved_state_;
    OVXFILESETUP();
    forget_fprime_reports();
  }

  orvex_test::TempFolder dir;
  orvex_test::MessageBoxes boxes;

 private:
  ProjectState saved_state_;
};

// The centre of the table's cell (row, column) in the region's pixels, as last drawn.
inline std::pair<int, int> table_cell_centre(int row, int column) {
  const int c = PERIODIC_TABLE_REGION.layout.cell;
  return {(2 * column + 1) * c / 2, (2 * row + 1) * c / 2};
}

}  // namespace orvex::model_test
