// The main program begun in a throw-away project folder, for the tests that drive the main window and
// its menus: the job, history and service records restored afterwards, the test driver cleared around
// each test.
#pragma once

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/shell/projects.hpp"
#include "project_folder_fixture.hpp"

#include "gui/driver.hpp"

#include <cstdlib>
#include <filesystem>
#include <string>

namespace orvex::test {

class MainProgramFolder : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_job_ = JOB_CONTROL;
    saved_history_ = PROJECT_HISTORY;
    saved_services_ = project_services();
    saved_window_services_ = main_window_services();
    JOB_CONTROL = JobControl{};
    PROJECT_HISTORY.entries.clear();
    PROJECT_STATE.windows_platform = 2;
    before_main_program();
    begin_main_program();
    OVXFILESETUP();
    OVXUPDATEDIRECTORY();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }

  void TearDown() override {
    gui::driver().clear();
    project_services() = saved_services_;
    // Tests bind these to their own locals, which are gone once the test ends.
    main_window_services() = saved_window_services_;
    PROJECT_HISTORY = saved_history_;
    JOB_CONTROL = saved_job_;
    ProjectFolder::TearDown();
  }

  // What a fixture sets up before the main program begins.
  virtual void before_main_program() {}

  // Where pictures of the window go: ORVEX_SHOT_DIR when set (to look at them), else the test folder.
  std::filesystem::path shot(const std::string& name) const {
    const char* dir = std::getenv("ORVEX_SHOT_DIR");
    return (dir && *dir ? std::filesystem::path(dir) : root_) / name;
  }

 private:
  JobControl saved_job_;
  ProjectHistory saved_history_;
  ProjectServices saved_services_;
  MainWindowServices saved_window_services_;
};

}  // namespace orvex::test
