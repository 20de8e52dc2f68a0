// Open files of the running processes, from /proc.
#include "syskit/open_files.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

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

fs::path process_program_file(pid_t pid) {
  const fs::path folder = fs::path("/proc") / std::to_string(pid);
  std::error_code ec;
  std::string file = fs::read_symlink(folder / "exe", ec).string();
  // A program file replaced while it runs (a new build installed) is still the same program.
  constexpr std::string_view replaced = " (deleted)";
  if (!ec && file.ends_with(replaced)) file.resize(file.size() - replaced.size());
  if (!ec && !file.empty()) return file;
  // Another user's executable is out of sight; the words it was started with are not.
  std::ifstream in(folder / "cmdline", std::ios::binary);
  std::string first;
  std::getline(in, first, '\0');
  return first;
}

std::optional<std::chrono::system_clock::time_point> process_start_time(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  // After the program's name in parentheses (which may hold blanks and parentheses itself) come the
  // fields from the state on: the start, in clock ticks since the system started, is the 20th of them.
  const auto name_end = line.rfind(')');
  if (name_end == std::string::npos) return std::nullopt;
  std::string_view rest = std::string_view(line).substr(name_end + 1);
  unsigned long long ticks = 0;
  for (int field = 3; field <= 22; ++field) {
    const auto start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) return std::nullopt;
    rest.remove_prefix(start);
    const auto end = std::min(rest.find(' '), rest.size());
    if (field == 22) {
      const auto [last, error] = std::from_chars(rest.data(), rest.data() + end, ticks);
      if (error != std::errc() || last != rest.data() + end) return std::nullopt;
    }
    rest.remove_prefix(end);
  }
  const long per_second = ::sysconf(_SC_CLK_TCK);
  timespec wall{}, since_boot{};
  if (per_second <= 0 || ::clock_gettime(CLOCK_REALTIME, &wall) != 0 ||
      ::clock_gettime(CLOCK_BOOTTIME, &since_boot) != 0)
    return std::nullopt;
  // The ticks count from the system's start on the clock that runs on through a suspend: the wall clock's
  // time of that start is now less the time since then on the same clock.
  using std::chrono::nanoseconds;
  const auto to_ns = [](const timespec& t) { return nanoseconds(t.tv_sec * 1'000'000'000LL + t.tv_nsec); };
  const auto whole = static_cast<long long>(ticks / static_cast<unsigned long long>(per_second));
  const auto part = static_cast<long long>(ticks % static_cast<unsigned long long>(per_second));
  const nanoseconds started_after_boot(whole * 1'000'000'000LL + part * 1'000'000'000LL / per_second);
  const nanoseconds wall_time = to_ns(wall) - to_ns(since_boot) + started_after_boot;
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(wall_time));
}

}  // namespace syskit
