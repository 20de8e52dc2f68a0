// Processor facts.
#include "syskit/processors.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace syskit {

namespace fs = std::filesystem;

namespace {

// A small system file whole; nullopt where it cannot be read.
std::optional<std::string> file_text(const fs::path& file) {
  std::ifstream in(file);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return text;
}

std::string_view trimmed(std::string_view s) {
  const auto first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<long long> whole_number(std::string_view s) {
  s = trimmed(s);
  long long v = 0;
  const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (error != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> out;
  for (std::size_t from = 0;;) {
    const std::size_t at = s.find(by, from);
    out.push_back(s.substr(from, at == std::string_view::npos ? std::string_view::npos : at - from));
    if (at == std::string_view::npos) return out;
    from = at + 1;
  }
}

// A path of the mount table, whose blanks, tabs, line ends and backslashes are written as \ooo.
std::string mount_path(std::string_view s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto octal = [&](std::size_t j) { return s[j] >= '0' && s[j] <= '7'; };
    if (s[i] == '\\' && i + 3 < s.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
      out += static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

// One control-group hierarchy of this process: where it is mounted, the part of the hierarchy the mount
// shows, and the process's group in it.
struct Hierarchy {
  fs::path mount;
  std::string mount_root, group;
};

// The folder of the process's group, and of each group above it up to the mount, lowest first.
std::vector<fs::path> group_folders(const fs::path& root, const Hierarchy& h) {
  const fs::path top = root / h.mount.relative_path();
  std::string inside = h.group;
  if (h.mount_root != "/") {
    // A mount of part of the hierarchy (a container's own group): the group's path below that part, or the
    // mount itself where the group lies elsewhere.
    const bool below = inside.compare(0, h.mount_root.size(), h.mount_root) == 0 &&
                       (inside.size() == h.mount_root.size() || inside[h.mount_root.size()] == '/');
    inside = below ? inside.substr(h.mount_root.size()) : std::string();
  }
  std::vector<fs::path> out;
  for (fs::path p = fs::path(inside).relative_path(); !p.empty(); p = p.parent_path()) out.push_back(top / p);
  out.push_back(top);
  return out;
}

std::optional<double> lowest(std::optional<double> a, std::optional<double> b) {
  if (!a) return b;
  if (!b) return a;
  return std::min(*a, *b);
}

std::optional<double> quota_in(const std::vector<fs::path>& folders, bool v2) {
  std::optional<double> cpus;
  for (const fs::path& folder : folders) {
    if (v2) {
      if (const auto text = file_text(folder / "cpu.max")) cpus = lowest(cpus, cpu_max_quota(*text));
    } else {
      const auto quota = file_text(folder / "cpu.cfs_quota_us");
      const auto period = file_text(folder / "cpu.cfs_period_us");
      if (quota && period) cpus = lowest(cpus, cfs_quota(*quota, *period));
    }
  }
  return cpus;
}

}  // namespace

std::optional<double> cpu_max_quota(std::string_view cpu_max) {
  const auto words = split(trimmed(cpu_max), ' ');
  if (words.empty() || words[0] == "max") return std::nullopt;
  const auto quota = whole_number(words[0]);
  const auto period = words.size() > 1 ? whole_number(words[1]) : std::optional<long long>(100000);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<double> cfs_quota(std::string_view quota_us, std::string_view period_us) {
  const auto quota = whole_number(quota_us);
  const auto period = whole_number(period_us);
  if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
  return static_cast<double>(*quota) / static_cast<double>(*period);
}

std::optional<int> cgroup_cpu_limit(const fs::path& root) {
  const auto groups = file_text(root / "proc/self/cgroup");
  if (!groups) return std::nullopt;
  // Lines "id:controllers:path": "0::path" for the unified hierarchy, a list holding "cpu" for cgroup v1's.
  std::optional<Hierarchy> unified, cpu;
  for (const std::string_view line : split(*groups, '\n')) {
    const auto first = line.find(':');
    const auto second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string group(trimmed(line.substr(second + 1)));
    const auto listed = split(controllers, ',');
    if (line.substr(0, first) == "0" && controllers.empty())
      unified = Hierarchy{"/sys/fs/cgroup", "/", group};
    else if (std::find(listed.begin(), listed.end(), "cpu") != listed.end())
      cpu = Hierarchy{"/sys/fs/cgroup/cpu", "/", group};
  }
  // Where each hierarchy is mounted: "id parent major:minor root mount options [fields] - type source super".
  bool unified_mounted = false, cpu_mounted = false;
  if (const auto mounts = file_text(root / "proc/self/mountinfo")) {
    for (const std::string_view line : split(*mounts, '\n')) {
      const auto words = split(line, ' ');
      const auto dash = std::find(words.begin(), words.end(), "-");
      if (words.size() < 5 || dash == words.end() || words.end() - dash < 4) continue;
      const std::string_view type = dash[1];
      const auto super = split(dash[3], ',');
      Hierarchy* h = nullptr;
      if (type == "cgroup2" && unified && !unified_mounted) {
        h = &*unified;
        unified_mounted = true;
      } else if (type == "cgroup" && cpu && !cpu_mounted &&
                 std::find(super.begin(), super.end(), "cpu") != super.end()) {
        h = &*cpu;
        cpu_mounted = true;
      }
      if (h) {
        h->mount_root = mount_path(words[3]);
        h->mount = mount_path(words[4]);
      }
    }
  }
  std::optional<double> cpus;
  if (unified) cpus = lowest(cpus, quota_in(group_folders(root, *unified), true));
  if (cpu) cpus = lowest(cpus, quota_in(group_folders(root, *cpu), false));
  if (!cpus) return std::nullopt;
  return std::max(1, static_cast<int>(std::ceil(*cpus - 1e-9)));
}

int online_cpus() {
  const long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}

int affinity_cpus() {
  int cpus = online_cpus();
  // The mask may name more CPUs than a default cpu_set_t holds on a large machine.
  for (int size = 1024; size <= (1 << 20); size *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(size));
    if (!set) break;
    const std::size_t bytes = CPU_ALLOC_SIZE(static_cast<std::size_t>(size));
    const int got = ::sched_getaffinity(0, bytes, set);
    const int count = got == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (got == 0) {
      if (count > 0) cpus = count;
      break;
    }
    if (errno != EINVAL) break;
  }
  return std::max(1, cpus);
}

int usable_cpus() {
  const int cpus = affinity_cpus();
  const auto limit = cgroup_cpu_limit();
  return limit ? std::min(cpus, *limit) : cpus;
}

std::optional<int> runnable_tasks(const fs::path& root) {
  // "0.50 0.42 0.38 3/512 12345": the fourth field is the tasks runnable now over all tasks.
  const auto text = file_text(root / "proc/loadavg");
  if (!text) return std::nullopt;
  std::istringstream in(*text);
  std::string a, b, c, running;
  if (!(in >> a >> b >> c >> running)) return std::nullopt;
  const auto slash = running.find('/');
  const auto n = whole_number(std::string_view(running).substr(0, slash));
  if (!n || *n < 0) return std::nullopt;
  return static_cast<int>(*n);
}

}  // namespace syskit
