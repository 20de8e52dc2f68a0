// The "sucrose" project of the reduction tests with the window engine's driver reset before each test and
// the job output windows removed after it.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../../tests/reduction_fixture.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/jobs.hpp"

namespace reduction_test {

class WindowedProject : public SucroseProject {
 protected:
  void SetUp() override {
    SucroseProject::SetUp();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (int h = 1; h <= orvex::JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    orvex::JOB_CONTROL.stop_flag = 0;
    SucroseProject::TearDown();
  }
  static std::vector<std::string> window_lines() {
    gui::OutputWindow* w = gui::find_output_window(orvex::JOB_CONTROL.output_window_handle);
    return w ? w->lines() : std::vector<std::string>{};
  }
  // A picture of a window, kept as ORVEX_KEEP_PNG_<name>.png when that is set, for a person to look at.
  void kept(const std::string& name) const {
    const std::filesystem::path png = folder_ / (name + ".png");
    EXPECT_TRUE(std::filesystem::exists(png)) << name;
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"); keep && std::filesystem::exists(png))
      std::filesystem::copy_file(png, std::string(keep) + "_" + name + ".png",
                                 std::filesystem::copy_options::overwrite_existing);
  }
};

}  // namespace reduction_test
