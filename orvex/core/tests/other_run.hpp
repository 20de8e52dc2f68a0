// Another run of the suite on a project folder, for the tests of what one run does while another holds the
// folder: a child process that holds it (project_lock.hpp) until it is killed with SIGKILL, as a run cut off
// ends. Start it while this process holds nothing, so that the child takes the lock afresh.
#pragma once

#include "orvex/core/project_lock.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

namespace orvex::test {

class OtherRun {
 public:
  // `then` runs in the child once it holds the folder: the files a run leaves when it is cut off.
  explicit OtherRun(const std::filesystem::path& folder, const std::function<void()>& then = {}) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      const bool held = hold_project_folder(folder.string());
      if (held && then) then();
      const char answer = held ? 'y' : 'n';
      (void)!::write(ends[1], &answer, 1);
      for (;;) ::pause();
    }
    ::close(ends[1]);
    char answer = 0;
    holding_ = pid_ > 0 && ::read(ends[0], &answer, 1) == 1 && answer == 'y';
    ::close(ends[0]);
  }
  ~OtherRun() { kill(); }
  OtherRun(const OtherRun&) = delete;
  OtherRun& operator=(const OtherRun&) = delete;

  bool holding() const { return holding_; }
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Whether some process (this one included) holds the folder's lock now, asked as another run would.
inline bool folder_locked(const std::filesystem::path& folder) {
  const int fd = ::open((folder / project_lock_file).c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

}  // namespace orvex::test
