// The program's fatal-fault box, headless: caption and text reach the user, the exit status is 1.
#include "scanred_window.hpp"

#include <gtest/gtest.h>

#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"

namespace scanred {
namespace {

TEST(ScanredProgram, FatalFaultShowsTheErrorBox) {
  orvex_test::ScopedEnv messages("ORVEX_HEADLESS_MESSAGES", "stdout");
  orvex_test::TempFolder dir("scanred_box");
  testing::internal::CaptureStdout();
  EXPECT_EQ(run_program(dir.path()), 1);
  const std::string shown = testing::internal::GetCapturedStdout();
  EXPECT_NE(shown.find("Orvex Error Message"), std::string::npos);
  EXPECT_NE(shown.find("CANNOT OPEN INSTRUCTION FILE"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace scanred
