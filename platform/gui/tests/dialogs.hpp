// The dialogs of the driver's tests: a plain one of a caption, and the OK and Cancel buttons that close it; and
// the frame of those tests.
#pragma once

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/value.hpp"
#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace gui_test {

inline const char* ok_cancel = "%ff%nl%rj%`10bt[&OK]  %10bt[&Cancel]";

inline void open_dialog(const std::string& caption) {
  gui::winio("%sy[3d_thin,thin_border]&");
  gui::winio("%fd&");
  gui::winio("%`ca@&", {gui::Value::text(caption)});
}

// The windows offscreen, the driver without actions before each test and after it, and no window left open.
class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    unsetenv("ORVEX_HEADLESS_MESSAGES");
    gui::ensure_application();
    gui::driver().clear();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().idle());
    EXPECT_EQ(gui::open_window_count(), 0);
    gui::driver().clear();
  }
};

}  // namespace gui_test
