// Open files of the running processes, from /proc.
#include "syskit/open_files.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <optional>
#include <sstream>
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

// Whether /proc is mounted to hide other users' processes (hidepid=1 or 2, "noaccess", "invisible"): those
// it leaves out of its listing are unseen without a word.
bool proc_hides_processes() {
  std::ifstream in("/proc/self/mountinfo");
  for (std::string line; std::getline(in, line);) {
    // "36 25 0:22 / /proc rw,nosuid shared:13 - proc proc rw,hidepid=2": the mount point is the fifth
    // field, the file system type and the super block's options follow the separator.
    std::istringstream fields(line);
    std::string id, parent, device, root, point, word;
    if (!(fields >> id >> parent >> device >> root >> point) || point != "/proc") continue;
    while (fields >> word && word != "-") {}
    std::string type, source, options;
    if (!(fields >> type >> source >> options) || type != "proc") continue;
    const auto at = options.find("hidepid=");
    if (at == std::string::npos) return false;
    const std::string value = options.substr(at + 8, options.find(',', at) - at - 8);
    return value != "0" && value != "off";
  }
  return false;
}

// Which of the processes out of sight could hold the file? Their credentials (/proc/PID/status, readable
// for every process) do not tell it. Root's processes may open any file, and for an ordinary user root's
// daemons are always out of sight: counting them would keep every file for good. Leaving them out would
// miss a file that a program of another user holds without the right to open it by the file's mode: a
// descriptor inherited across a set-user-ID program (a listing redirected by the user's shell into
// "sudo program") or passed on a socket, which no mode bits show. The kernel knows for all of them: it
// grants a write lease on a file only while no other open of it exists, by any process of any user. So the
// lease answers, for files of this user (an unprivileged program gets a lease on its own files alone) on
// file systems that grant leases; where it cannot be had (a network file system, whose other machines'
// processes no /proc shows either; leases switched off) the file counts as open.
bool no_other_open(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  // An open by another process while the lease is held would break it and signal this program, SIGIO by
  // default, which ends a program that does not ask for it: SIGURG, which is ignored unless asked for,
  // is sent instead. The lease is let go at once.
  const bool alone = ::fcntl(fd, F_SETSIG, SIGURG) == 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
  if (alone) ::fcntl(fd, F_SETLEASE, F_UNLCK);
  ::close(fd);
  return alone;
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
  if (!some_unseen_) some_unseen_ = proc_hides_processes();
  std::sort(open_.begin(), open_.end(), [](const Open& a, const Open& b) {
    return std::tie(a.device, a.inode, a.pid) < std::tie(b.device, b.inode, b.pid);
  });
}

bool OpenFiles::open_elsewhere(const fs::path& file) const {
  const std::vector<pid_t> users = users_of(file);
  if (std::any_of(users.begin(), users.end(), [](pid_t pid) { return pid != ::getpid(); })) return true;
  // Every process seen: none but this one has it. Otherwise the kernel is asked; a descriptor of this
  // program itself then counts as well, which only keeps the file.
  return some_unseen_ && !no_other_open(file);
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
