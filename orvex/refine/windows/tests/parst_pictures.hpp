// The ground of the front ends' window tests: a project with the stand-ins, the job state kept apart and
// the driver's errors reported. Their windows must show their texts in full; with ORVEX_KEEP_PNG set each
// is also kept as a picture (ORVEX_KEEP_PNG_<name>.png) for a person to look at.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "../../tests/parst_project.hpp"
#include "gui/driver.hpp"
#include "orvex/core/jobs.hpp"

namespace orvex::test {

inline gui::Driver& shown_in_full(gui::Driver& driver, const std::string& name) {
  driver.expect_unclipped();
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) driver.grab(std::string(keep) + "_" + name + ".png");
  return driver;
}

class FrontEndWindows : public FrontEndProject {
 protected:
  void SetUp() override {
    FrontEndProject::SetUp();
    saved_job_ = JOB_CONTROL;
    JOB_CONTROL = JobControl{};
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    JOB_CONTROL = saved_job_;
    FrontEndProject::TearDown();
  }
  JobControl saved_job_;
};

}  // namespace orvex::test
