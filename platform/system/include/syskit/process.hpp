// Process start: run another program from an argument vector, never through a shell.
#pragma once

#include "syskit/error.hpp"

#include <sys/types.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace syskit {

struct Command {
  Command() = default;
  Command(std::string program_name, std::vector<std::string> arguments = {})
      : program(std::move(program_name)), args(std::move(arguments)) {}

  std::string program;                   // a bare name is looked up on PATH; a name holding "/" is a path
  std::vector<std::string> args;         // passed verbatim, the program name not included
  std::filesystem::path working_folder;  // empty: the caller's current folder
  std::filesystem::path input_file;      // empty: standard input is shared with the caller; else read from this file
  std::filesystem::path output_file;     // empty: standard output is shared with the caller; else created anew
  bool error_to_output = false;          // standard error goes to output_file too
  // The program gets SIGTERM when the thread that started it ends, with its program, however that ends (a
  // crash, a kill): for helpers that nobody else would stop. Start it from a thread that lives as long as
  // the program (the main thread).
  bool end_with_caller = false;
  // A descriptor of the caller that the program gets as shared_descriptor_slot, sharing what it holds (a
  // lock the program works under); -1: none. Every other descriptor above standard error is closed.
  int shared_descriptor = -1;
};

inline constexpr int shared_descriptor_slot = 3;

struct ExitStatus {
  int code = 0;    // the exit code; 128 + the signal number when a signal ended the program, as shells report it
  int signal = 0;  // the signal that ended the program, 0 when it exited
  bool killed() const noexcept { return signal != 0; }
  bool success() const noexcept { return signal == 0 && code == 0; }
};

// The program could not be started; nothing runs. code() is ENOENT when the program (or the working
// folder) is missing, EACCES when it is not executable, ENOEXEC when the system cannot run its format.
class ProcessStartError : public SystemError {
 public:
  using SystemError::SystemError;
};

// A started program. Move-only. The destructor never stops the program: one not yet waited for is left to
// run on, and a background thread collects its end so that it leaves no zombie behind.
class Process {
 public:
  Process() = default;
  explicit Process(pid_t pid) noexcept : pid_(pid) {}
  Process(Process&& other) noexcept;
  Process& operator=(Process&& other) noexcept;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  pid_t pid() const noexcept { return pid_; }
  // nullopt while the program runs. Throws SystemError if the system has lost the child.
  std::optional<ExitStatus> poll();
  bool running() { return !poll(); }
  // Blocks until the program ends; later calls return the same status.
  ExitStatus wait();
  // Sends a signal while the program has not been collected; after its end this does nothing.
  void kill(int signal = SIGTERM);

 private:
  void release() noexcept;
  pid_t pid_ = -1;
  std::optional<ExitStatus> status_;
};

// The program that a bare name means on PATH (or the default path when PATH is unset): the first executable
// regular file. A name holding "/" is checked where it points (looked up without regard to case when the
// exact name is missing). nullopt when there is none.
std::optional<std::filesystem::path> search_path(std::string_view program);

// Starts the command and returns once it runs. A relative program path and output file are taken from the
// caller's current folder, not from the working folder. Throws ProcessStartError before anything runs
// when the program, the working folder or the output file cannot be had, or the system cannot execute it.
Process start_process(const Command& command);

// Starts the command and waits for its end.
ExitStatus run_process(const Command& command);

}  // namespace syskit
