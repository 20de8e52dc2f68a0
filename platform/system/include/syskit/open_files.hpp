// Which running processes use a file: what a clean-up asks before it removes a file that another program
// may still be writing, and what a program names when it finds another one in its way.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace syskit {

// The open files of the running processes, read once from /proc. The descriptors of another user's
// processes stay unseen unless this program may read them (root may).
class OpenFiles {
 public:
  OpenFiles();
  // The processes that have this file open, this one included, in the order of their ids; none for a
  // path that names nothing.
  std::vector<pid_t> users_of(const std::filesystem::path& file) const;
  // Whether some processes' descriptors could not be read (or /proc hides processes): a file open there
  // is not seen.
  bool some_unseen() const { return some_unseen_; }
  // Whether a process other than this one may have the file open: one seen to have it, or, while some
  // are out of sight, any at all as the kernel tells (see the .cpp); true where nothing can be known.
  // What a clean-up asks before it removes a file that another program may be writing.
  bool open_elsewhere(const std::filesystem::path& file) const;

 private:
  struct Open {
    dev_t device;
    ino_t inode;
    pid_t pid;
  };
  std::vector<Open> open_;  // sorted by device, inode and pid
  bool some_unseen_ = false;
};

// Whether a process of that id runs, this user's or another's.
bool process_alive(pid_t pid);

// The name the system gives a running process's program (at most 15 characters); empty when there is none.
std::string process_program(pid_t pid);

// The program file a running process runs: its executable where this program may see it, else the first
// word it was started with; empty when neither can be read.
std::filesystem::path process_program_file(pid_t pid);

// When a running process began, on the wall clock, to the kernel's clock tick (truncated); nullopt when
// there is no such process or its facts are out of sight.
std::optional<std::chrono::system_clock::time_point> process_start_time(pid_t pid);

}  // namespace syskit
