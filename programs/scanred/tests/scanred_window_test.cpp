// The program's fatal-fault box, headless: caption and text reach the user, the exit status is 1.
#include "scanred_window.hpp"

#include <gtest/gtest.h>

#include "orvex_test/scoped_env.hpp"
#include "orvex_test/shell_run.hpp"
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
  EXPECT_NE(shown.find("Cannot open the instruction file"), std::string::npos);
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// From a shell without a screen the fault goes to the terminal, naming the file, and the program ends: no
// box waits for a click there.
TEST(ScanredProgram, FromAShellWithoutAScreen) {
  orvex_test::TempFolder dir("scanred_shell");
  const orvex_test::ShellRun run = orvex_test::run_from_shell(SCANRED_PROGRAM, {}, dir.path());
  EXPECT_FALSE(run.hung) << run.output;
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("scanred: Cannot open the instruction file: neither merak.master nor scanred.dat is in " +
                            dir.path().string() + "; usage: scanred, in the folder of merak.master or scanred.dat"),
            std::string::npos)
      << run.output;
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
}  // namespace scanred
