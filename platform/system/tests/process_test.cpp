// Process start from argument vectors, never through a shell, and the splitting of command lines.
#include "syskit/command_line.hpp"
#include "syskit/process.hpp"

#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace {

using orvex_test::TempFolder;
namespace fs = std::filesystem;

int start_error(const syskit::Command& command) {
  try {
    syskit::start_process(command).wait();
  } catch (const syskit::ProcessStartError& e) {
    return e.code().value();
  }
  return 0;
}

TEST(SyskitCommandLine, SplitsOnBlanksWithQuotesGrouping) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* line;
    Words words;
  };
  const Case cases[] = {
      {"wkob92 struct", {"wkob92", "struct"}},
      {"  shelxl\t struct  ", {"shelxl", "struct"}},
      {"\"/opt/My Programs/plot\" -f \"a b.dat\"", {"/opt/My Programs/plot", "-f", "a b.dat"}},
      {"a\"b c\"d", {"ab cd"}},
      {"x \"\" y", {"x", "", "y"}},
      {"echo $HOME;ls|wc *", {"echo", "$HOME;ls|wc", "*"}},
      {"dir\\sub\\prog.exe", {"dir\\sub\\prog.exe"}},
      {"run\r\n", {"run"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(syskit::split_command_line(c.line), c.words) << c.line;
  EXPECT_THROW(syskit::split_command_line("prog \"unclosed"), std::invalid_argument);
  EXPECT_THROW(syskit::parse_command_line("   "), std::invalid_argument);

  const auto command = syskit::parse_command_line("/bin/echo \"hello world\" 2");
  EXPECT_EQ(command.program, "/bin/echo");
  EXPECT_EQ(command.args, (Words{"hello world", "2"}));
}

TEST(SyskitProcess, WaitingStartGivesTheExitStatus) {
  const auto status = syskit::run_process({"/bin/sh", {"-c", "exit 3"}});
  EXPECT_EQ(status.code, 3);
  EXPECT_FALSE(status.killed());
  EXPECT_FALSE(status.success());
  EXPECT_TRUE(syskit::run_process({"/bin/sh", {"-c", "exit 0"}}).success());
}

TEST(SyskitProcess, ArgumentsPassVerbatimIntoTheOutputFile) {
  TempFolder dir;
  syskit::Command command;
  command.program = "/bin/echo";
  command.args = {"a b; echo injected", "$HOME", "*", "\"q\""};
  command.output_file = dir / "echo.lis";
  EXPECT_TRUE(syskit::run_process(command).success());
  EXPECT_EQ(dir.read("echo.lis"), "a b; echo injected $HOME * \"q\"\n");

  // Standard error joins the output when asked.
  command = syskit::Command{"/bin/sh", {"-c", "echo out; echo err >&2"}};
  command.output_file = dir / "both.lis";
  command.error_to_output = true;
  EXPECT_TRUE(syskit::run_process(command).success());
  EXPECT_EQ(dir.read("both.lis"), "out\nerr\n");

  // A program that reads its standard input reads the input file (Raster3D's programs read their scene so).
  dir.write("scene.in", "line 1\nline 2\n");
  command = syskit::Command{"/bin/cat"};
  command.input_file = dir / "scene.in";
  command.output_file = dir / "scene.out";
  EXPECT_TRUE(syskit::run_process(command).success());
  EXPECT_EQ(dir.read("scene.out"), "line 1\nline 2\n");
}

TEST(SyskitProcess, WorkingFolderAndPathLookUp) {
  TempFolder dir;
  fs::create_directory(dir / "work");
  syskit::Command command{"pwd"};  // a bare name, found on PATH
  command.working_folder = dir / "work";
  command.output_file = dir / "pwd.lis";  // relative to the caller, not to the working folder
  EXPECT_TRUE(syskit::run_process(command).success());
  EXPECT_EQ(dir.read("pwd.lis"), (dir / "work").string() + "\n");

  const auto sh = syskit::search_path("sh");
  ASSERT_TRUE(sh.has_value());
  EXPECT_EQ(sh->filename(), "sh");
  EXPECT_EQ(syskit::search_path("no-such-program-anywhere"), std::nullopt);
}

TEST(SyskitProcess, ProgramsThatCannotRunAreReportedBeforeAnythingStarts) {
  TempFolder dir;
  const auto plain = dir.write("plain.txt", "not a program\n");
  const auto junk = dir.write("junk", "\x01\x02\x03 neither ELF nor script\n");
  ASSERT_EQ(::chmod(junk.c_str(), 0755), 0);

  EXPECT_EQ(start_error({"no-such-program-anywhere"}), ENOENT);
  EXPECT_EQ(start_error({(dir / "absent").string()}), ENOENT);
  EXPECT_EQ(start_error({""}), ENOENT);
  EXPECT_EQ(start_error({plain.string()}), EACCES);
  EXPECT_EQ(start_error({dir.path().string()}), EACCES);  // a folder
  EXPECT_EQ(start_error({junk.string()}), ENOEXEC);
  syskit::Command elsewhere{"/bin/pwd"};
  elsewhere.working_folder = dir / "absent";
  EXPECT_EQ(start_error(elsewhere), ENOENT);
  syskit::Command unwritable{"/bin/pwd"};
  unwritable.output_file = dir / "absent/out.lis";
  EXPECT_EQ(start_error(unwritable), ENOENT);
  syskit::Command unreadable{"/bin/cat"};
  unreadable.input_file = dir / "absent.in";
  EXPECT_EQ(start_error(unreadable), ENOENT);

  try {
    syskit::start_process({"no-such-program-anywhere"});
  } catch (const syskit::ProcessStartError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-program-anywhere"), std::string::npos);
  }
}

TEST(SyskitProcess, InheritsOnlyTheStandardDescriptors) {
  const int fd = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(fd, 3);
  const std::string probe = "test -e /proc/self/fd/" + std::to_string(fd);
  const auto status = syskit::run_process({"/bin/sh", {"-c", probe}});
  const auto control = syskit::run_process({"/bin/sh", {"-c", "test -e /proc/self/fd/1"}});
  ::close(fd);
  EXPECT_EQ(status.code, 1);
  EXPECT_EQ(control.code, 0);
}

TEST(SyskitProcess, NoWaitStartThenPollWaitAndKill) {
  syskit::Process job = syskit::start_process({"/bin/sh", {"-c", "sleep 0.2; exit 7"}});
  EXPECT_GT(job.pid(), 0);
  EXPECT_TRUE(job.running());
  const auto status = job.wait();
  EXPECT_EQ(status.code, 7);
  ASSERT_TRUE(job.poll().has_value());
  EXPECT_EQ(job.poll()->code, 7);
  job.kill();  // after the end: nothing happens

  syskit::Process sleeper = syskit::start_process({"/bin/sleep", {"10"}});
  sleeper.kill(SIGTERM);
  const auto killed = sleeper.wait();
  EXPECT_TRUE(killed.killed());
  EXPECT_EQ(killed.signal, SIGTERM);
  EXPECT_EQ(killed.code, 128 + SIGTERM);
}

TEST(SyskitProcess, AHandleLetGoLeavesNoZombie) {
  pid_t pid = 0;
  {
    syskit::Process job = syskit::start_process({"/bin/sh", {"-c", "exit 0"}});
    pid = job.pid();
    syskit::Process moved = std::move(job);
    EXPECT_EQ(job.pid(), -1);
    EXPECT_EQ(moved.pid(), pid);
  }
  // The zombie's /proc entry goes once its end is collected.
  const fs::path entry = "/proc/" + std::to_string(pid);
  for (int i = 0; i < 200 && fs::exists(entry); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(fs::exists(entry));
}

}  // namespace
