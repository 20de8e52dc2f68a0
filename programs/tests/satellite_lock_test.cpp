// The suite's programs that write in a project folder hold it while they do. Started as a user starts them
// while another run holds the folder (a run of orvex32, here a process of the test that holds it as one
// does), each says why it does not start and touches nothing in the folder. A wkob92 at work holds the
// folder in turn, and a job of orvex32 or an hkl started meanwhile is told that wkob92 holds it.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "orvex/core/jobs.hpp"
#include "orvex/core/project_lock.hpp"
#include "other_run.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/shell_run.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/process.hpp"

namespace {

namespace fs = std::filesystem;
using orvex::test::folder_contents;

struct ProgramCase {
  const char* name;
  const char* program;
  std::vector<std::string> args;
  const char* what;  // the run that "was not started"
};

void PrintTo(const ProgramCase& c, std::ostream* out) { *out << c.name; }

class SatelliteLock : public ::testing::TestWithParam<ProgramCase> {
 protected:
  void SetUp() override {
    home_.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\n");
    for (const char* extension : {"hkl", "res"})
      fs::copy_file(orvex_test::structure_file("sucrose", extension), folder_ / ("sucrose." + std::string(extension)));
    fs::copy_file(folder_ / "sucrose.res", folder_ / "sucrose.ins");
    folder_.write("kob92.ins", "%structure sucrose\n%export\nshelx out.res\n%end\n");
    folder_.write("faces.def", "");
  }

  std::string in_use(pid_t holder) const {
    return "The project folder " + folder_.path().string() + " is in use by another run of Orvex (" +
           orvex::test::program_of(holder) + ", process " + std::to_string(holder) + ").";
  }

  orvex_test::TempFolder home_{"satellite-home"};
  orvex_test::TempFolder folder_{"satellite-project"};
  orvex_test::ScopedEnv orvex_dir_{"ORVEXDIR", home_.path().string()};
};

TEST_P(SatelliteLock, StartedBesideAHeldFolderItIsToldAndWritesNothing) {
  const ProgramCase& c = GetParam();
  const orvex::test::OtherRun holder(folder_.path());
  ASSERT_TRUE(holder.holding());
  const auto before = folder_contents(folder_.path());
  const orvex_test::ShellRun run = orvex_test::run_from_shell(c.program, c.args, folder_.path());
  EXPECT_FALSE(run.hung) << run.output;
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find(in_use(holder.pid())), std::string::npos) << run.output;
  EXPECT_NE(run.output.find(std::string(c.what) + " was not started: start it again when that run has finished."),
            std::string::npos)
      << run.output;
  EXPECT_EQ(folder_contents(folder_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, SatelliteLock,
    ::testing::Values(ProgramCase{"hkl", HKL_PROGRAM, {"sucrose.hkl", "sucrose.ins", "-auto"}, "hkl"},
                      ProgramCase{"wkob92", WKOB92_PROGRAM, {}, "KOB92"},
                      ProgramCase{"gaussian", GAUSSIAN_PROGRAM, {"sucrose.hkl", "sucrose", "SHELX"}, "GAUSSIAN"},
                      ProgramCase{"faceprep", FACEPREP_PROGRAM, {"0.71073", "0.13"}, "FACEPREP"},
                      ProgramCase{"scanred", SCANRED_PROGRAM, {}, "SCANRED"}),
    [](const ::testing::TestParamInfo<ProgramCase>& info) { return info.param.name; });

// A second gaussian started in a folder where one is at work is told by the folder's lock which run holds it,
// and writes nothing; the name of the first one's window (which takes the messages of the CCD chain) is
// none of its business.
TEST_F(SatelliteLock, ASecondGaussianHearsWhichRunHoldsTheFolder) {
  folder_.write("faces.def",
                "CELL 10 10 10 90 90 90\nFACE 1 0 0 0.1\nFACE -1 0 0 0.1\nFACE 0 1 0 0.1\n"
                "FACE 0 -1 0 0.1\nFACE 0 0 1 0.1\nFACE 0 0 -1 0.1\nABSC 2.0\nGRID 16 16 6\n");
  std::string records;
  for (int i = 0; i < 100000; ++i)
    records += "    2    0    0   1000.00     10.00    1  0.34202  0.93969  0.00000  0.34202 -0.93969  0.00000\n";
  folder_.write("import_hkl.unimerge", records);
  orvex_test::TempFolder runtime("gaussian-runtime");
  fs::permissions(runtime.path(), fs::perms::owner_all);
  const auto started = [&](const fs::path& output) {
    syskit::Command command(
        "/usr/bin/env",
        {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", "-u", "ORVEX_DRIVER_SCRIPT", "-u",
         "ORVEX_MESSAGE_SCOPE", "XDG_RUNTIME_DIR=" + runtime.path().string(),
         // As a run of orvex32 without a screen starts it: started alone, it would say there is none and end.
         "ORVEX_HEADLESS_RUN=" + std::to_string(::getpid()), GAUSSIAN_PROGRAM, "", "", "UNIMERGE"});
    command.working_folder = folder_.path();
    command.input_file = "/dev/null";
    command.output_file = output;
    command.error_to_output = true;
    return command;
  };
  syskit::Process first = syskit::start_process(started(home_ / "first.out"));
  // At work: it holds the folder, and its window takes the chain's messages.
  const fs::path window = runtime.path() / "orvex" / "GAUSSIANEXEC";
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(orvex::test::folder_locked(folder_.path()) && fs::exists(window)) &&
         std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(window)) << orvex_test::read_file(home_ / "first.out");
  const std::string held = in_use(first.pid());
  const orvex_test::ShellRun second = orvex_test::run_command(started(home_ / "second.out"), 20);
  const bool first_at_work = !first.poll();
  first.kill(SIGKILL);
  first.wait();
  ASSERT_TRUE(first_at_work) << "the first gaussian ended before the second had started";
  EXPECT_FALSE(second.hung) << second.output;
  EXPECT_EQ(second.status, 1) << second.output;
  EXPECT_NE(second.output.find(held + "\ngaussian: GAUSSIAN was not started: start it again when that run has "
                                      "finished."),
            std::string::npos)
      << second.output;
  EXPECT_EQ(second.output.find("messages:"), std::string::npos) << second.output;
}

// wkob92 reading its commands from the console holds the folder until it ends: a job of orvex32 and an hkl
// started meanwhile are told that wkob92 holds it, and touch nothing.
TEST_F(SatelliteLock, AWkob92AtWorkHoldsTheFolderAgainstTheOthers) {
  const fs::path commands = home_ / "commands";
  ASSERT_EQ(::mkfifo(commands.c_str(), 0600), 0);
  // Open for writing first (read and write, so that the open does not wait), then wkob92 reads from it.
  const int feed = ::open(commands.c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(feed, 0);
  syskit::Command start("/usr/bin/env", {"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM=offscreen",
                                         WKOB92_PROGRAM, "CON", "kob92.lst"});
  start.working_folder = folder_.path();
  start.input_file = commands;
  start.output_file = home_ / "wkob92.out";
  start.error_to_output = true;
  syskit::Process wkob92 = syskit::start_process(start);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!orvex::test::folder_locked(folder_.path()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_TRUE(orvex::test::folder_locked(folder_.path())) << orvex_test::read_file(home_ / "wkob92.out");
  // The program's own process, not the env that started it, holds the lock; it replaced env's image.
  const pid_t holder = wkob92.pid();
  ASSERT_EQ(orvex::test::program_of(holder), "wkob92");
  // What wkob92 writes as it starts (its listing's head) is written before it waits for its commands.
  auto before = folder_contents(folder_.path());
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto now = folder_contents(folder_.path());
    if (now == before) break;
    before = std::move(now);
  }

  const orvex_test::ShellRun hkl =
      orvex_test::run_from_shell(HKL_PROGRAM, {"sucrose.hkl", "sucrose.ins", "-auto"}, folder_.path());
  EXPECT_EQ(hkl.status, 1) << hkl.output;
  EXPECT_NE(hkl.output.find(in_use(holder)), std::string::npos) << hkl.output;

  {
    const orvex::ProjectState saved = orvex::PROJECT_STATE;
    orvex::PROJECT_STATE.structure_folder = folder_.path().string();
    orvex::PROJECT_STATE.structure_name = "sucrose";
    orvex_test::MessageBoxes boxes;
    bool went_on = false;
    orvex::run_command([&] {
      orvex::OVXSTARTJOB("AUTO-START", 0);
      went_on = true;
    });
    orvex::PROJECT_STATE = saved;
    EXPECT_FALSE(went_on);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text,
              in_use(holder) + "%nlAUTO-START was not started: start it again when that run has finished.");
  }
  EXPECT_EQ(folder_contents(folder_.path()), before);

  ::close(feed);  // the end of wkob92's commands
  wkob92.kill(SIGTERM);
  wkob92.wait();
  EXPECT_FALSE(orvex::test::folder_locked(folder_.path()));
}

}  // namespace
