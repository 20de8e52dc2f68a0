// Model > LEPAGE as the user runs it: the control panel driven headless, the run in its output window, the
// questions of a cell set typed there, and the result dialog installed for the automatic run.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "lepage_project_fixture.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/lepage_job.hpp"

// Qt last: its keyword macros (slots, signals) would clash with names in the headers above.
#include <QWidget>

namespace orvex {
namespace {

using namespace lepage_test;

// Sets a model cell, queues the panel's answers and any typed lines, then runs RUN_LEPAGE and
// reads the result from the output window, the listing and JOB_CONTROL. The window is found
// through the handle that the job leaves in JOB_CONTROL. Windows, typed lines and the cell offer
// outlive a run, so they are cleared after each test to keep one test from answering or reading
// another's.
class LepageJob : public LepageProject {
 protected:
  void SetUp() override {
    LepageProject::SetUp();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    gui::clear_typed_lines();
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    // The streamed message is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    gui::clear_typed_lines();
    // A test's offer may capture its local variables by reference, so it must not stay installed
    // once the test has returned.
    set_lepage_cell_offer(nullptr);
    LepageProject::TearDown();
  }

  std::vector<std::string> window_lines() const {
    if (gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle)) return w->lines();
    return {};
  }
};

TEST_F(LepageJob, OkRunsTheSearchInItsOutputWindow) {
  model_cell({5, 5, 5, 60, 60, 60});
  gui::driver().press("&OK");
  RUN_LEPAGE();
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
  gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->widget()->windowTitle().toStdString(), "LEPAGE Output Window");
  EXPECT_TRUE(has(window_lines(), " Potential alternative metrical symmetry found"));
  // A primitive cell with a = 5 and angles of 60 degrees is that of a face-centred cube: the edge
  // is 5 x sqrt(2) = 7.071 and the volume 7.071^3 = 353.55, four times the 88.39 of the input
  // cell.
  EXPECT_NE(listing().find(" Convent   cF   7.071   7.071   7.071   90.00   90.00   90.00    353.55"),
            std::string::npos);
  EXPECT_NE(listing().find("        BETWEEN THE AXES  =>   1.000 DEGREE"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_EQ(active_module_text(), "none");
}

TEST_F(LepageJob, CancelEndsTheJobWithTheStopFlagSetAndWritesNothing) {
  model_cell({5, 5, 5, 90, 90, 90});
  gui::driver().press("&Cancel");
  RUN_LEPAGE();
  EXPECT_EQ(JOB_CONTROL.stop_flag, 1);
  EXPECT_FALSE(fs::exists(folder_ / "lepage.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "lepage.lst"));
  // Handle 0 means that no output window was opened: the panel is answered before there is one.
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);
}

TEST_F(LepageJob, ASuperCellSearchAsksInItsDialogWindow) {
  model_cell({5, 6, 7, 90, 90, 90});
  // Queued before the run, which asks its question while RUN_LEPAGE is still executing; the
  // pending count of 0 below shows that the line was taken.
  gui::queue_typed_line("N");
  gui::driver().toggle("Search for super-cells").type(gui::FieldKind::Integer, 1, "2").press("&OK");
  RUN_LEPAGE();
  gui::OutputWindow* w = gui::find_output_window(JOB_CONTROL.output_window_handle);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(w->widget()->windowTitle().toStdString(), "LEPAGE Dialog Window");
  EXPECT_EQ(gui::typed_lines_pending(), 0u);
  EXPECT_TRUE(has(window_lines(), "  .....CONTINUE (Y/N)? [Y] : N"));
  // Answering N to the question does not count as a cancelled job, unlike Cancel in the panel.
  EXPECT_EQ(JOB_CONTROL.stop_flag, 0);
}

TEST_F(LepageJob, TheInstalledOfferAnswersTheAutomaticRun) {
  model_cell({5, 5, 5, 60, 60, 60});
  automatic_run('P');
  std::string offered;
  // Stands in for the result dialog and records the crystal family and centring it is offered; the
  // 60 degree cell must arrive as "cF".
  set_lepage_cell_offer([&](std::array<double, 7>&, char s, char c, const xtalmath::Mat3&) {
    offered = {s, c};
    return 1;
  });
  testing::internal::CaptureStdout();
  RUN_LEPAGE();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(offered, "cF");
  EXPECT_EQ(JOB_CONTROL.output_window_handle, 0);  // no window of its own
}

}  // namespace
}  // namespace orvex
