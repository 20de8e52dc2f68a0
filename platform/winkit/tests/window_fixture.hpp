// Shared frame of winkit's window tests: a clean driver before, no window left open after.
#pragma once

#include "gui/driver.hpp"
#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace winkit_test {

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    gui::take_format_messages();
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().idle());
    for (const auto& e : gui::driver().take_errors()) ADD_FAILURE() << e;
    EXPECT_EQ(gui::open_window_count(), 0);
  }
};

// Runs the event loop until the condition holds or `ms` have passed; returns the condition.
inline bool spin(const std::function<bool()>& until, int ms = 2000) {
  QElapsedTimer t;
  t.start();
  while (!until() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return until();
}

// Lets the event loop work for `ms`.
inline void pump(int ms) {
  spin([] { return false; }, ms);
}

}  // namespace winkit_test
