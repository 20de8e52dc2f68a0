// Test programs of windowed code start as orvex32 does: the core's windows installed before any test
// runs, so that boxes, job output windows and messages behave as in the program.
#include "orvex/core/core_windows.hpp"

#include <gtest/gtest.h>

namespace {

class CoreWindowsEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { orvex::install_core_windows(); }
};

[[maybe_unused]] const auto* const environment = ::testing::AddGlobalTestEnvironment(new CoreWindowsEnvironment);

}  // namespace
