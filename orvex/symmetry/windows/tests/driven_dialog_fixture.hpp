// A test whose dialogs the headless driver answers: its queue cleared before, its errors checked after.
#pragma once

#include <gtest/gtest.h>

#include "gui/driver.hpp"

namespace orvex {

class DrivenDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
};

}  // namespace orvex
