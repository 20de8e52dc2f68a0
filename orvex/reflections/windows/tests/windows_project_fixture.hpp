// The project folder of the reflection tests as orvex32 runs the subsystem: the window engine's driver
// ready for the dialogs, the subsystem's menu routines and E-statistics windows installed; all of it
// undone afterwards.
#pragma once

#include "estats_project_fixture.hpp"
#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/install.hpp"

namespace orvex::test {

// Labels that TearDown resets one by one, so a routine installed under a label absent from this
// list would stay set for later tests. The argument text is part of the key: "RUN_KAPPACCD (1)"
// and "RUN_KAPPACCD (0)" are separate entries, and spacing counts.
inline constexpr const char* reflections_menu_labels[] = {"ESTATS (0, status)",
                                                          "RUN_SORT",
                                                          "HKLSTATS",
                                                          "RUN_KAPPACCD (1)",
                                                          "RUN_KAPPACCD (0)",
                                                          "READCIFREFLECTIONFILE",
                                                          "IMPORTUNIMERGEREFLNFILE",
                                                          "WRITEUNIMERGEREFLNFILE (0, \" \")",
                                                          "RUN_IMPORTSCA",
                                                          "RUN_STRIP_DCOS (0)",
                                                          "RUN_DATALIMITS (1)",
                                                          "RUN_DATALIMITS (2)",
                                                          "WRITEXD_REFLFILE",
                                                          "RUN_DATAIN",
                                                          "RUN_IMPORTF2PLUS",
                                                          "RUN_FRAMESRV",
                                                          "RUN_FRAMEVIEWIMAGE",
                                                          "RUN_WTANAL",
                                                          "GETHKL_LIMITS",
                                                          "F_RLPLOT",
                                                          "RUN_RTENSOR",
                                                          "RUN_SMART",
                                                          "FCFGRAPH1"};

// Tests queue their dialog steps on the driver first and then call the routine that opens the
// dialog.
class WindowsProject : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this test the
    // set-up would carry on without a project folder.
    if (HasFatalFailure()) return;
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    // Must come before install_reflections(), or the copy would hold the installed windows and
    // TearDown would restore those.
    saved_estats_ = estats_windows();
    install_reflections();
  }

  void TearDown() override {
    // EXPECT rather than ASSERT: a driver error fails the test, yet the clean-up below still runs.
    EXPECT_TRUE(gui::driver().take_errors().empty());
    // Handles count from 1; with a last handle of 0 the loop does nothing.
    for (int h = 1; h <= JOB_CONTROL.output_window_handle; ++h) gui::delete_output_window(h);
    estats_windows() = saved_estats_;
    for (const char* label : reflections_menu_labels) set_menu_routine(label, nullptr);
    // The base goes last, mirroring SetUp, where it came first.
    ProjectFolder::TearDown();
  }

 private:
  EstatsWindows saved_estats_;
};

}  // namespace orvex::test
