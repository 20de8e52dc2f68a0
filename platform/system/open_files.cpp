// Open files of the running processes, from /proc.
#include "syskit/open_files.hpp"

#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <tuple>

namespace syskit {

namespace fs = std::filesystem;

namespace {

std::optional<pid_t> pid_of(std::string_view name) {
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
  if (error != std::errc() || end != name.data() + name.size() || pid <= 0) return std::nullopt;
  return pid;
}

}  // namespace

OpenFiles::OpenFiles() {
  std::error_code ec;
  for (fs::directory_iterator process("/proc", ec), end; !ec && process != end; process.increment(ec)) {
    const std::optional<pid_t> pid = pid_of(process->path().filename().native());
    if (!pid) continue;
    std::error_code listing;
    fs::directory_iterator fd(process->path() / "fd", listing);
    // A process that ended meanwhile has nothing open; one of another user is out of sight.
    if (listing) {
      if (listing.value() == EACCES || listing.value() == EPERM) some_unseen_ = true;
      continue;
    }
    for (; !listing && fd != fs::directory_iterator(); fd.increment(listing)) {
      struct stat st {};
      // stat follows the descriptor's link to the open file itself, also one whose name was removed.
      if (::stat(fd->path().c_str(), &st) == 0 && S_ISREG(st.st_mode)) open_.push_back({st.st_dev, st.st_ino, *pid});
    }
  }
  std::sort(open_.begin(), open_.end(), [](const Open& a, const Open& b) {
    return std::tie(a.device, a.inode, a.pid) < std::tie(b.device, b.inode, b.pid);
  });
}

std::vector<pid_t> OpenFiles::users_of(const fs::path& file) const {
  std::vector<pid_t> pids;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return pids;
  const auto less = [](const Open& a, const Open& b) {
    return std::tie(a.device, a.inode) < std::tie(b.device, b.inode);
  };
  const Open key{st.st_dev, st.st_ino, 0};
  const auto [first, last] = std::equal_range(open_.begin(), open_.end(), key, less);
  for (auto it = first; it != last; ++it)
    if (pids.empty() || pids.back() != it->pid) pids.push_back(it->pid);
  return pids;
}

bool process_alive(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

std::string process_program(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

}  // namespace syskit
