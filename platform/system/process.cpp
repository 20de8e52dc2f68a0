// Process start without a shell.
#include "syskit/process.hpp"

#include "syskit/resolve.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <utility>

extern char** environ;

namespace syskit {

namespace {

// Where the program lies, or why there is none: 0, ENOENT or EACCES.
struct Located {
  std::filesystem::path path;
  int error = ENOENT;
};

int check_executable(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return ENOENT;
  if (!S_ISREG(st.st_mode) || ::access(path.c_str(), X_OK) != 0) return EACCES;
  return 0;
}

Located locate(std::string_view program) {
  Located found;
  if (program.empty()) return found;
  if (program.find('/') != std::string_view::npos) {
    found.path = resolve_case(std::filesystem::path(program)).value_or(std::filesystem::path(program));
    found.error = check_executable(found.path);
    return found;
  }
  const char* path_variable = std::getenv("PATH");
  const std::string_view folders = path_variable ? path_variable : "/usr/local/bin:/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = std::min(folders.find(':', start), folders.size());
    const std::string_view folder = folders.substr(start, end - start);
    // An empty entry means the current folder.
    const std::filesystem::path candidate =
        folder.empty() ? std::filesystem::path(program) : std::filesystem::path(folder) / program;
    const int error = check_executable(candidate);
    if (error == 0) return Located{candidate, 0};
    if (error == EACCES && found.error == ENOENT)
      found = Located{candidate, EACCES};  // remembered in case nothing better turns up
    if (end == folders.size()) break;
    start = end + 1;
  }
  if (found.error == ENOENT) found.path = std::filesystem::path(program);
  return found;
}

ExitStatus decode(int status) {
  ExitStatus result;
  if (WIFEXITED(status)) {
    result.code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal = WTERMSIG(status);
    result.code = 128 + result.signal;
  }
  return result;
}

// Frees the spawn structures and the parent's copy of the output descriptor on every way out.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  int output_fd = -1;
  int input_fd = -1;
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions);
    ::posix_spawnattr_destroy(&attributes);
    if (output_fd >= 0) ::close(output_fd);
    if (input_fd >= 0) ::close(input_fd);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
};

void check_setup(int rc, const Command& command) {
  if (rc != 0) throw ProcessStartError(rc, "cannot prepare the start of", command.program);
}

// The signals that a started program gets back at their default actions.
constexpr int default_signals[] = {SIGPIPE, SIGINT,  SIGQUIT, SIGTERM, SIGHUP,  SIGCHLD,
                                   SIGALRM, SIGUSR1, SIGUSR2, SIGTSTP, SIGTTIN, SIGTTOU};

// The child's side of a start that ends with its caller: only calls that are safe between fork and exec.
// A failure sends its errno through the pipe, whose end closes unread when exec succeeds.
[[noreturn]] void become(const char* executable, char* const* argv, const Command& command, const char* folder,
                         int input_fd, int output_fd, int report_fd, pid_t parent) {
  auto give_up = [&report_fd](int error) {
    while (::write(report_fd, &error, sizeof error) < 0 && errno == EINTR) {}
    ::_exit(127);
  };
  if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0) give_up(errno);
  // The caller may have ended before the line above took effect.
  if (::getppid() != parent) ::_exit(127);
  struct sigaction plain {};
  plain.sa_handler = SIG_DFL;
  for (int signal : default_signals) ::sigaction(signal, &plain, nullptr);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (folder && ::chdir(folder) != 0) give_up(errno);
  if (input_fd >= 0 && ::dup2(input_fd, STDIN_FILENO) < 0) give_up(errno);
  if (output_fd >= 0) {
    if (::dup2(output_fd, STDOUT_FILENO) < 0) give_up(errno);
    if (command.error_to_output && ::dup2(output_fd, STDERR_FILENO) < 0) give_up(errno);
  }
  int first_closed = STDERR_FILENO + 1;
  if (command.shared_descriptor >= 0) {
    if (report_fd == shared_descriptor_slot) {
      report_fd = ::fcntl(report_fd, F_DUPFD_CLOEXEC, shared_descriptor_slot + 1);
      if (report_fd < 0) ::_exit(127);
    }
    const int shared = command.shared_descriptor == shared_descriptor_slot
                           ? ::fcntl(shared_descriptor_slot, F_SETFD, 0)
                           : ::dup2(command.shared_descriptor, shared_descriptor_slot);
    if (shared < 0) give_up(errno);
    first_closed = shared_descriptor_slot + 1;
  }
  // Every other descriptor closes on exec (the report pipe among them), as with the spawned programs.
  ::syscall(SYS_close_range, first_closed, ~0U, CLOSE_RANGE_CLOEXEC);
  ::execve(executable, argv, environ);
  give_up(errno);
  ::_exit(127);
}

// fork and exec, for a program that must end with its caller (posix_spawn cannot ask for that).
pid_t start_ending_with_caller(const std::filesystem::path& executable, char* const* argv, const Command& command,
                               int input_fd, int output_fd) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) throw ProcessStartError(errno, "cannot prepare the start of", command.program);
  const pid_t parent = ::getpid();
  const std::string folder = command.working_folder.string();
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int error = errno;
    ::close(report[0]);
    ::close(report[1]);
    throw ProcessStartError(error, "cannot start the program", executable);
  }
  if (pid == 0)
    become(executable.c_str(), argv, command, folder.empty() ? nullptr : folder.c_str(), input_fd, output_fd, report[1],
           parent);
  ::close(report[1]);
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {}
  ::close(report[0]);
  if (got == static_cast<ssize_t>(sizeof error)) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    throw ProcessStartError(error, "cannot start the program", executable);
  }
  return pid;
}

}  // namespace

std::optional<std::filesystem::path> search_path(std::string_view program) {
  Located found = locate(program);
  if (found.error != 0) return std::nullopt;
  return std::move(found.path);
}

Process start_process(const Command& command) {
  if (command.program.empty()) throw ProcessStartError(ENOENT, "cannot start a program without a name", "");
  Located program = locate(command.program);
  if (program.error == ENOENT) throw ProcessStartError(ENOENT, "cannot find the program", command.program);
  if (program.error == EACCES) throw ProcessStartError(EACCES, "cannot execute the program", program.path);
  const std::filesystem::path executable = std::filesystem::absolute(program.path);

  SpawnSetup setup;
  if (!command.working_folder.empty()) {
    struct stat st;
    if (::stat(command.working_folder.c_str(), &st) != 0)
      throw ProcessStartError(errno, "cannot enter the working folder", command.working_folder);
    if (!S_ISDIR(st.st_mode))
      throw ProcessStartError(ENOTDIR, "cannot enter the working folder", command.working_folder);
    check_setup(::posix_spawn_file_actions_addchdir_np(&setup.actions, command.working_folder.c_str()), command);
  }
  if (!command.input_file.empty()) {
    setup.input_fd = ::open(command.input_file.c_str(), O_RDONLY | O_CLOEXEC);
    if (setup.input_fd < 0) throw ProcessStartError(errno, "cannot open the input file", command.input_file);
    check_setup(::posix_spawn_file_actions_adddup2(&setup.actions, setup.input_fd, STDIN_FILENO), command);
  }
  if (!command.output_file.empty()) {
    setup.output_fd = ::open(command.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (setup.output_fd < 0) throw ProcessStartError(errno, "cannot create the output file", command.output_file);
    check_setup(::posix_spawn_file_actions_adddup2(&setup.actions, setup.output_fd, STDOUT_FILENO), command);
    if (command.error_to_output)
      check_setup(::posix_spawn_file_actions_adddup2(&setup.actions, setup.output_fd, STDERR_FILENO), command);
  }

  // Descriptors the caller left inheritable (sockets of the window engine, open listings) would otherwise stay
  // open in a program that may outlive the caller by hours.
  int first_closed = STDERR_FILENO + 1;
  if (command.shared_descriptor >= 0) {
    // glibc's dup2 of a descriptor onto itself clears its close-on-exec flag, as POSIX now asks.
    check_setup(::posix_spawn_file_actions_adddup2(&setup.actions, command.shared_descriptor, shared_descriptor_slot),
                command);
    first_closed = shared_descriptor_slot + 1;
  }
  check_setup(::posix_spawn_file_actions_addclosefrom_np(&setup.actions, first_closed), command);

  // The child starts with no blocked signals and default actions for those a GUI or a test runner may
  // have changed, so that it can be stopped as usual and writes to a closed pipe end it.
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : default_signals) sigaddset(&defaults, signal);
  check_setup(::posix_spawnattr_setsigmask(&setup.attributes, &none), command);
  check_setup(::posix_spawnattr_setsigdefault(&setup.attributes, &defaults), command);
  check_setup(::posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF), command);

  std::vector<char*> argv;
  argv.reserve(command.args.size() + 2);
  argv.push_back(const_cast<char*>(command.program.c_str()));
  for (const std::string& arg : command.args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  if (command.end_with_caller)
    return Process(start_ending_with_caller(executable, argv.data(), command, setup.input_fd, setup.output_fd));

  // glibc's posix_spawn returns only after the exec succeeded or with the reason it failed, so a program
  // that cannot run is reported here and never as a started process.
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, executable.c_str(), &setup.actions, &setup.attributes, argv.data(), environ);
  if (rc != 0) throw ProcessStartError(rc, "cannot start the program", executable);
  return Process(pid);
}

ExitStatus run_process(const Command& command) { return start_process(command).wait(); }

Process::Process(Process&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), status_(std::exchange(other.status_, std::nullopt)) {}

Process& Process::operator=(Process&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    status_ = std::exchange(other.status_, std::nullopt);
  }
  return *this;
}

Process::~Process() { release(); }

void Process::release() noexcept {
  if (pid_ > 0 && !status_) {
    const pid_t pid = pid_;
    try {
      std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
      }).detach();
    } catch (...) {
      // No thread to be had: the child stays a zombie until this program ends, which harms nothing else.
    }
  }
  pid_ = -1;
  status_.reset();
}

std::optional<ExitStatus> Process::poll() {
  if (status_) return status_;
  if (pid_ <= 0) throw std::logic_error("poll of a process that was never started");
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == 0) return std::nullopt;
    if (done == pid_) {
      status_ = decode(status);
      return status_;
    }
    if (errno != EINTR) throw SystemError(errno, "cannot learn the state of process", std::to_string(pid_));
  }
}

ExitStatus Process::wait() {
  if (status_) return *status_;
  if (pid_ <= 0) throw std::logic_error("wait for a process that was never started");
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid_, &status, 0);
    if (done == pid_) {
      status_ = decode(status);
      return *status_;
    }
    if (errno != EINTR) throw SystemError(errno, "cannot wait for process", std::to_string(pid_));
  }
}

void Process::kill(int signal) {
  if (pid_ <= 0 || status_) return;
  // A program that has ended but is not yet collected still holds its pid, so the signal cannot reach a
  // stranger.
  if (::kill(pid_, signal) != 0 && errno != ESRCH)
    throw SystemError(errno, "cannot signal process", std::to_string(pid_));
}

}  // namespace syskit
