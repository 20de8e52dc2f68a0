// Data > Area Detectors > "&Process Data": a running panel asked to close (a bounded number of times),
// the start file written from the model, the panel started.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "dlgkit/frame.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/reflections/ccd_chain_job.hpp"
#include "orvex_test/scoped_env.hpp"
#include "windows_project_fixture.hpp"
#include "winkit/state.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class CcdChain : public test::WindowsProject {
 protected:
  // The panel is found by its class among the user's running programs: a message folder of the test's
  // own keeps tests that run at the same time from answering each other's requests.
  void SetUp() override {
    test::WindowsProject::SetUp();
    fs::create_directories(folder_ / "runtime");
    runtime_.emplace("XDG_RUNTIME_DIR", (folder_ / "runtime").string());
  }
  void TearDown() override {
    test::WindowsProject::TearDown();
    runtime_.reset();
  }
  std::optional<orvex_test::ScopedEnv> runtime_;

  // A window of the panel's class that closes after `closes_after` messages (never when 0).
  void open_panel(int closes_after) {
    closes_after_ = closes_after;
    received_ = 0;
    panel_open_ = 1;
    dlgkit::OVXOPENDIALOGBOXW("Stand-in panel");
    dlgkit::OVXDEFINECLASSNAMEW("FRAMESRVGUI");
    dlgkit::OVXDEFINEMESSAGECALLBACKW([this] {
      if (++received_ == closes_after_) {
        panel_open_ = 0;
        winkit::WINDOWUPDATEINT(panel_open_);
      }
      return 1;
    });
    int result = 0;
    dlgkit::OVXCLOSEDIALOGBOXW(2, result, panel_open_);
  }
  void close_panel() {
    panel_open_ = 0;
    winkit::WINDOWUPDATEINT(panel_open_);
  }
  int closes_after_ = 0, received_ = 0, panel_open_ = 0;
};

TEST_F(CcdChain, StartFileFromTheModelAndThePanelStarted) {
  project("sucrose");
  PROJECT_STATE.programs_folder = path("programs") + "/";  // no panel there: the start is reported
  open_panel(2);
  ASSERT_NE(OVXFINDWINDOW("FRAMESRVGUI"), 0);
  RUN_FRAMESRV();
  EXPECT_EQ(received_, 2);
  EXPECT_EQ(OVXFINDWINDOW("FRAMESRVGUI"), 0);
  const std::vector<std::string> lines = test::text_lines(scratch_.read("ccdpanel.ins"));
  ASSERT_EQ(lines.size(), 3U);
  EXPECT_EQ(lines[0], "   7.7160   8.6638  10.8118   90.000  102.982   90.000");
  EXPECT_EQ(lines[1].substr(0, 9), "  0.71073");
  EXPECT_EQ(lines[2], "         0");
  ASSERT_EQ(boxes_.size(), 1U);
  EXPECT_NE(boxes_[0].text.find("ccdpanel"), std::string::npos) << boxes_[0].text;
}

TEST_F(CcdChain, APanelThatNeverClosesIsNotWaitedForEndlessly) {
  project("sucrose");
  open_panel(0);
  RUN_FRAMESRV();
  EXPECT_EQ(received_, ccdpanel_kill_tries);
  EXPECT_TRUE(boxes_.contains("did not close")) << boxes_.texts().front();
  EXPECT_FALSE(fs::exists(path("ccdpanel.ins")));
  close_panel();
}

}  // namespace
}  // namespace orvex
