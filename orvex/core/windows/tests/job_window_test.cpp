// The job output windows that the core's windows show for OVXCREATEIOWINDOW and write_to_job_window.
#include "orvex/core/jobs.hpp"

#include "orvex/core/project_state.hpp"
#include "project_folder_fixture.hpp"

#include "gui/output_window.hpp"

#include <string>

namespace orvex {
namespace {

using test::ProjectFolder;

class JobWindow : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_job_ = JOB_CONTROL;
    JOB_CONTROL = JobControl{};
  }
  void TearDown() override {
    // Output windows are widgets: they go before the window system does.
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    JOB_CONTROL = saved_job_;
    ProjectFolder::TearDown();
  }

 private:
  JobControl saved_job_;
};

TEST_F(JobWindow, BelowTheMainWindowKeepsAThousandLines) {
  PROJECT_STATE.screen_width = 1024;
  PROJECT_STATE.screen_height = 768;
  PROJECT_STATE.menu_window_height = 143;
  OVXCREATEIOWINDOW("GEOM - Output Window");
  const int first = JOB_CONTROL.output_window_handle;
  ASSERT_NE(first, 0);
  EXPECT_EQ(gui::default_output_window_handle(), first);
  auto* w = gui::find_output_window(first);
  ASSERT_NE(w, nullptr);
  w->set_echo(false);
  EXPECT_EQ(w->maximum_lines(), 1000);
  for (int i = 1; i <= 1005; ++i) write_to_job_window("line " + std::to_string(i));
  OVXREFRESHWINDOW();
  EXPECT_EQ(w->line_count(), 1000);
  EXPECT_EQ(w->line(0), "line 6");
  // Each job gets a window of its own.
  OVXCREATEIOWINDOW("SHELXS-97  - Output Window");
  EXPECT_NE(JOB_CONTROL.output_window_handle, first);
  gui::find_output_window(JOB_CONTROL.output_window_handle)->set_echo(false);
  HEADER(0, "SHELXS-97");
  EXPECT_EQ(gui::default_output_window()->line_count(), 7);
}

}  // namespace
}  // namespace orvex
