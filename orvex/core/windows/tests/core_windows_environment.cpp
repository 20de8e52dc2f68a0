// Test programs of windowed code start as orvex32 does: the core's windows installed before any test
// runs, so that boxes, job output windows and messages behave as in the program. Every window a test
// builds is held to its definition as well: a complaint of the window engine about a format (a state
// variable that drives nothing, a box left open, a value of the wrong kind) fails the test that built it.
#include "orvex/core/core_windows.hpp"

#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

class CoreWindowsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { orvex::install_core_windows(); }
};

class WindowDefinitions : public ::testing::EmptyTestEventListener {
 public:
  void OnTestStart(const ::testing::TestInfo&) override { gui::take_format_messages(); }
  void OnTestEnd(const ::testing::TestInfo&) override {
    for (const std::string& message : gui::take_format_messages())
      if (message.rfind("winio: ", 0) == 0) ADD_FAILURE() << "a window's definition: " << message;
  }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new CoreWindowsEnvironment);

[[maybe_unused]] const bool watching = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new WindowDefinitions);
  return true;
}();

}  // namespace
