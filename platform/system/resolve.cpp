// Case-insensitive lookup of names from outside.
#include "syskit/resolve.hpp"

#include "syskit/error.hpp"
#include "syskit/names.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace syskit {

namespace {

// Finds a file whose name may differ in case from the one on disk, then opens or reads it. An
// exact match wins; otherwise each missing folder is resolved from the outermost inwards and its
// entries are compared without regard to case. The opening and reading functions first pass their
// path through this lookup, so their later errors name the path found on disk.
struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};

// lstat does not follow links, so a link whose target is missing still counts as existing.
bool name_exists(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

// The first entry of folder in listing order whose name equals name without regard to case.
std::optional<std::string> find_entry_nocase(const std::filesystem::path& folder, const std::string& name) {
  std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view candidate(entry->d_name);
    // readdir gives no fixed order; keeping the least match by name_less makes the choice among
    // "A.txt" and "a.txt" repeatable.
    if (names_equal_nocase(candidate, name) && (!best || name_less(candidate, *best))) best = std::string(candidate);
  }
  return best;
}

}  // namespace

std::optional<std::filesystem::path> resolve_case(const std::filesystem::path& path) {
  if (path.empty()) return std::nullopt;
  if (name_exists(path)) return path;
  std::filesystem::path stripped = path;
  if (!stripped.has_filename())  // "dir/": look up "dir"
    stripped = stripped.parent_path();
  const std::string name = stripped.filename().string();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::filesystem::path parent = stripped.parent_path();
  // With only "data/sub/A.txt" on disk, "Data/Sub/a.TXT" recurses to "Data", giving "data", then
  // "data/sub", then the file. A parent that exists as written is kept, and no differently cased
  // sibling is tried.
  if (!parent.empty() && parent != stripped && !name_exists(parent)) {
    auto resolved_parent = resolve_case(parent);
    if (!resolved_parent) return std::nullopt;
    parent = std::move(*resolved_parent);
  }
  auto found = find_entry_nocase(parent, name);
  if (!found) return std::nullopt;
  return parent.empty() ? std::filesystem::path(*found) : parent / *found;
}

std::filesystem::path get_existing_path(const std::filesystem::path& path) {
  auto resolved = resolve_case(path);
  if (!resolved) fail(ENOENT, "cannot find", path);
  return std::move(*resolved);
}

std::ifstream open_for_reading(const std::filesystem::path& path) {
  const std::filesystem::path resolved = get_existing_path(path);
  std::ifstream in(resolved, std::ios::binary);
  if (!in) fail_errno("cannot open", resolved);
  return in;
}

std::string read_whole_file(const std::filesystem::path& path) {
  const std::filesystem::path resolved = get_existing_path(path);
  const int fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) fail_errno("cannot open", resolved);
  std::string text;
  struct stat st;
  // The size only saves reallocations; the loop reads until end of file, whatever fstat reported.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) text.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first because close may change errno.
      const int error = errno;
      ::close(fd);
      fail(error, "cannot read", resolved);
    }
  }
  ::close(fd);
  return text;
}

}  // namespace syskit
