// Another run of the suite on a project folder, for the tests of what one run does while another holds the
// folder: a child process that holds it (project_lock.hpp) until it is killed with SIGKILL, as a run cut off
// ends. Start it while this process holds nothing, so that the child takes the lock afresh. A run may be
// another user's: the tests run as root and switch the child to that user.
#pragma once

#include "orvex/core/project_lock.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace orvex::test {

// A user of the machine other than root, with a group of its own.
struct OtherUser {
  uid_t uid;
  gid_t gid;
};
inline constexpr OtherUser nobody{65534, 65534};
inline constexpr OtherUser second_user{65533, 65533};

// In a child process: becomes `user`; false when the system refuses.
inline bool become(const std::optional<OtherUser>& user) {
  if (!user) return true;
  return ::setgroups(0, nullptr) == 0 && ::setresgid(user->gid, user->gid, user->gid) == 0 &&
         ::setresuid(user->uid, user->uid, user->uid) == 0;
}

// Why runs of another user cannot be tried here, or "" when they can: they need root, and a folder that
// every user may reach (its parents are opened to them).
inline std::string other_users_unavailable(const std::filesystem::path& folder) {
  if (::geteuid() != 0) return "the tests do not run as root, so they cannot act as another user";
  for (std::filesystem::path p = folder.parent_path(); !p.empty() && p != p.root_path(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) {
      if (st.st_uid != 0 || ::chmod(p.c_str(), (st.st_mode & 07777) | S_IXOTH) != 0)
        return "another user cannot reach " + folder.string() + " through " + p.string();
    }
  }
  return {};
}

class OtherRun {
 public:
  // `then` runs in the child once it holds the folder: the files a run leaves when it is cut off.
  explicit OtherRun(const std::filesystem::path& folder, const std::function<void()>& then = {},
                    std::optional<OtherUser> user = {}) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ends[0]);
      const bool held = become(user) && !take_project_folder(folder.string());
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
  pid_t pid() const { return pid_; }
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

// A process that holds a file open until the test ends it, as a program writing its listing does: one that
// opened it as `user` (root without one), or, with `inherited`, one that got the descriptor from the
// test's process and then became `user`: a descriptor kept across a change of user (a program of another
// user run with the shell's redirection), which the file's mode need not allow that user.
class Holder {
 public:
  Holder(const std::filesystem::path& file, std::optional<OtherUser> user, bool inherited) {
    int ends[2];
    if (::pipe(ends) != 0) return;
    const int fd = inherited ? ::open(file.c_str(), O_WRONLY | O_APPEND) : -1;
    pid_ = ::fork();
    if (pid_ == 0) {
      const bool open = become(user) && (inherited ? fd >= 0 : ::open(file.c_str(), O_WRONLY | O_APPEND) >= 0);
      (void)!::write(ends[1], open ? "y" : "n", 1);
      for (;;) ::pause();
    }
    if (fd >= 0) ::close(fd);
    char answer = 0;
    holding_ = pid_ > 0 && ::read(ends[0], &answer, 1) == 1 && answer == 'y';
    ::close(ends[0]);
    ::close(ends[1]);
  }
  ~Holder() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  bool holding() const { return holding_; }

 private:
  pid_t pid_ = -1;
  bool holding_ = false;
};

// Runs `run` in a child process, as `user` when one is given, and returns the text it returned: a second
// run beside the one that the test holds, started as a user would start it.
inline std::string run_in_child(const std::function<std::string()>& run, std::optional<OtherUser> user = {}) {
  int ends[2];
  if (::pipe(ends) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    const std::string text = become(user) ? run() : "the child could not become the other user";
    for (std::size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(ends[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::_exit(0);
  }
  ::close(ends[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(ends[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return text;
}

// Every file of the folder and below with what it holds, folders by their names: what a run that was
// refused must leave as it was.
inline std::map<std::string, std::string> folder_contents(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(e.path(), folder).string();
    if (e.is_directory()) {
      files[name + "/"] = "";
    } else {
      std::ifstream in(e.path(), std::ios::binary);
      files[name] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return files;
}

// The name the system gives the program of a process.
inline std::string program_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// Whether some process (this one included) holds the folder's lock now, asked as another run would.
inline bool folder_locked(const std::filesystem::path& folder) {
  const int fd = ::open((folder / project_lock_file).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool busy = ::flock(fd, LOCK_EX | LOCK_NB) != 0;
  ::close(fd);
  return busy;
}

}  // namespace orvex::test
