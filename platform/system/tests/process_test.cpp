// Process start from argument vectors, never through a shell, and the splitting of command lines.
#include "syskit/command_line.hpp"
#include "syskit/open_files.hpp"
#include "syskit/process.hpp"

#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

namespace {

using orvex_test::TempFolder;
namespace fs = std::filesystem;

int start_error(syskit::Command command, bool ends_with_caller = false) {
  command.end_with_caller = ends_with_caller;
  try {
    syskit::start_process(command).wait();
  } catch (const syskit::ProcessStartError& e) {
    return e.code().value();
  }
  return 0;
}

// A program that ends with its caller is started another way (fork and exec): both ways alike.
constexpr bool kBothWays[] = {false, true};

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
  for (bool ends : kBothWays) {
    SCOPED_TRACE(ends);
    TempFolder dir;
    syskit::Command command;
    command.program = "/bin/echo";
    command.args = {"a b; echo injected", "$HOME", "*", "\"q\""};
    command.output_file = dir / "echo.lis";
    command.end_with_caller = ends;
    EXPECT_TRUE(syskit::run_process(command).success());
    EXPECT_EQ(dir.read("echo.lis"), "a b; echo injected $HOME * \"q\"\n");

    // Standard error joins the output when asked.
    command = syskit::Command{"/bin/sh", {"-c", "echo out; echo err >&2"}};
    command.output_file = dir / "both.lis";
    command.error_to_output = true;
    command.end_with_caller = ends;
    EXPECT_TRUE(syskit::run_process(command).success());
    EXPECT_EQ(dir.read("both.lis"), "out\nerr\n");

    // A program that reads its standard input reads the input file (Raster3D's programs read their scene so).
    dir.write("scene.in", "line 1\nline 2\n");
    command = syskit::Command{"/bin/cat"};
    command.input_file = dir / "scene.in";
    command.output_file = dir / "scene.out";
    command.end_with_caller = ends;
    EXPECT_TRUE(syskit::run_process(command).success());
    EXPECT_EQ(dir.read("scene.out"), "line 1\nline 2\n");
  }
}

TEST(SyskitProcess, WorkingFolderAndPathLookUp) {
  TempFolder dir;
  fs::create_directory(dir / "work");
  for (bool ends : kBothWays) {
    syskit::Command command{"pwd"};  // a bare name, found on PATH
    command.working_folder = dir / "work";
    command.output_file = dir / "pwd.lis";  // relative to the caller, not to the working folder
    command.end_with_caller = ends;
    EXPECT_TRUE(syskit::run_process(command).success());
    EXPECT_EQ(dir.read("pwd.lis"), (dir / "work").string() + "\n") << ends;
  }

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

  for (bool ends : kBothWays) {
    SCOPED_TRACE(ends);
    EXPECT_EQ(start_error({"no-such-program-anywhere"}, ends), ENOENT);
    EXPECT_EQ(start_error({(dir / "absent").string()}, ends), ENOENT);
    EXPECT_EQ(start_error({""}, ends), ENOENT);
    EXPECT_EQ(start_error({plain.string()}, ends), EACCES);
    EXPECT_EQ(start_error({dir.path().string()}, ends), EACCES);  // a folder
    EXPECT_EQ(start_error({junk.string()}, ends), ENOEXEC);
    syskit::Command elsewhere{"/bin/pwd"};
    elsewhere.working_folder = dir / "absent";
    EXPECT_EQ(start_error(elsewhere, ends), ENOENT);
    syskit::Command unwritable{"/bin/pwd"};
    unwritable.output_file = dir / "absent/out.lis";
    EXPECT_EQ(start_error(unwritable, ends), ENOENT);
    syskit::Command unreadable{"/bin/cat"};
    unreadable.input_file = dir / "absent.in";
    EXPECT_EQ(start_error(unreadable, ends), ENOENT);
  }

  try {
    syskit::start_process({"no-such-program-anywhere"});
  } catch (const syskit::ProcessStartError& e) {
    EXPECT_NE(std::string(e.what()).find("no-such-program-anywhere"), std::string::npos);
  }
}

TEST(SyskitProcess, InheritsOnlyTheStandardDescriptors) {
  const int fd = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(fd, 3);
  for (bool ends : kBothWays) {
    syskit::Command probe{"/bin/sh", {"-c", "test -e /proc/self/fd/" + std::to_string(fd)}};
    syskit::Command control{"/bin/sh", {"-c", "test -e /proc/self/fd/1"}};
    probe.end_with_caller = control.end_with_caller = ends;
    EXPECT_EQ(syskit::run_process(probe).code, 1) << ends;
    EXPECT_EQ(syskit::run_process(control).code, 0) << ends;
  }
  ::close(fd);
}

// A descriptor handed over (a lock the program shares with its caller) arrives as descriptor 3 and is the
// caller's open file itself, whatever number it had, also 3; the other descriptors stay closed.
TEST(SyskitProcess, ADescriptorHandedOverArrivesAsDescriptorThree) {
  TempFolder dir("syskit-shared");
  const fs::path file = dir.write("shared.txt", "");
  const int opened = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  const int high = ::fcntl(opened, F_DUPFD_CLOEXEC, 100);
  ::close(opened);
  std::vector<int> handed{high};
  // The slot itself, where this program leaves it free.
  if (::fcntl(syskit::shared_descriptor_slot, F_GETFD) == -1 &&
      ::dup3(high, syskit::shared_descriptor_slot, O_CLOEXEC) == syskit::shared_descriptor_slot)
    handed.push_back(syskit::shared_descriptor_slot);
  const int other = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  std::string expected;
  for (bool ends : kBothWays) {
    for (int fd : handed) {
      syskit::Command c{"/bin/sh",
                        {"-c", "echo " + std::to_string(fd) + " >&3 && ! test -e /proc/self/fd/" +
                                   std::to_string(other == syskit::shared_descriptor_slot ? high : other)}};
      c.shared_descriptor = fd;
      c.end_with_caller = ends;
      EXPECT_EQ(syskit::run_process(c).code, 0) << ends << " " << fd;
      expected += std::to_string(fd) + "\n";
    }
  }
  for (int fd : handed) ::close(fd);
  ::close(other);
  EXPECT_EQ(dir.read("shared.txt"), expected);
}

// The thread that starts a program that ends with its caller stands for the caller: when it ends, as when
// the whole program ends however it ends, the program gets SIGTERM. One started the usual way runs on.
TEST(SyskitProcess, AProgramThatEndsWithItsCallerGetsSigtermWhenTheCallerEnds) {
  std::optional<syskit::Process> helper, stays;
  std::thread([&] {
    syskit::Command sleeper{"/bin/sleep", {"30"}};
    sleeper.end_with_caller = true;
    helper.emplace(syskit::start_process(sleeper));
    sleeper.end_with_caller = false;
    stays.emplace(syskit::start_process(sleeper));
  }).join();
  const auto ended = helper->wait();
  EXPECT_EQ(ended.signal, SIGTERM);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(stays->running());
  stays->kill(SIGKILL);
  EXPECT_EQ(stays->wait().signal, SIGKILL);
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

// When a process began, as the kernel keeps it (clock ticks since the system started) on the wall clock: a
// child started now began between the clock's readings before and after its start, to the tick; and it runs
// this very program.
TEST(SyskitProcessFacts, AChildBeganWhenItWasStartedAndRunsThisProgram) {
  const auto before = std::chrono::system_clock::now();
  const pid_t child = ::fork();
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  const auto after = std::chrono::system_clock::now();
  const auto started = syskit::process_start_time(child);
  const fs::path program = syskit::process_program_file(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(started);
  const auto tick = std::chrono::microseconds(1'000'000 / ::sysconf(_SC_CLK_TCK));
  EXPECT_GE(*started, before - tick - std::chrono::milliseconds(2));
  EXPECT_LE(*started, after + std::chrono::milliseconds(2));
  EXPECT_EQ(program, fs::read_symlink("/proc/self/exe"));
  EXPECT_FALSE(syskit::process_start_time(child));  // collected: no such process
}

}  // namespace
