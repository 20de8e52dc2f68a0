// Folder listings.
#include "syskit/listing.hpp"

#include "syskit/error.hpp"
#include "syskit/names.hpp"
#include "syskit/resolve.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace syskit {

namespace {

// Lists the files and folders whose names fit a wildcard pattern, in name order and cut to a
// maximum count. A path that ends in a pattern is first split into folder and pattern, and the
// folder is looked up without regard to case before it is read. Entries are filtered by name
// before they are statted, which spares a system call for each name that does not fit. The folder
// handle closes itself on every way out, exceptions included.
struct DirCloser {
  void operator()(DIR* d) const noexcept { ::closedir(d); }
};

}  // namespace

Listing list_folder(const std::filesystem::path& folder, std::string_view pattern, EntryKind kind,
                    std::size_t max_count) {
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(".") : folder;
  std::unique_ptr<DIR, DirCloser> dir(::opendir(where.c_str()));
  if (!dir) fail_errno("cannot list the folder", where);
  const int dir_fd = ::dirfd(dir.get());
  // Hidden names need a pattern that begins with a dot: "*" passes over ".profile", ".*" lists it.
  const bool show_hidden = !pattern.empty() && pattern.front() == '.';

  Listing listing;
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. A
    // value left by a failed fstatat below would otherwise turn a normal end into an error.
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (!entry) {
      if (errno != 0) fail_errno("cannot list the folder", where);
      break;
    }
    const std::string_view name(entry->d_name);
    if (name == "." || name == ".." || (name.front() == '.' && !show_hidden) || !wildcard_match(pattern, name))
      continue;
    struct stat st;
    if (::fstatat(dir_fd, entry->d_name, &st, 0) != 0) continue;  // removed meanwhile, or a dangling link
    const bool folder_entry = S_ISDIR(st.st_mode);
    if (!folder_entry && !S_ISREG(st.st_mode)) continue;
    if ((kind == EntryKind::files && folder_entry) || (kind == EntryKind::folders && !folder_entry)) continue;
    listing.entries.push_back(
        DirEntry{std::string(name), folder_entry ? 0 : static_cast<std::uint64_t>(st.st_size), folder_entry});
  }

  // Counted before the cut: ten matches with a max_count of 3 give a total of 10 and three
  // entries.
  listing.total = listing.entries.size();
  auto by_name = [](const DirEntry& a, const DirEntry& b) { return name_less(a.name, b.name); };
  if (max_count < listing.entries.size()) {
    const auto cut = listing.entries.begin() + static_cast<std::ptrdiff_t>(max_count);
    std::partial_sort(listing.entries.begin(), cut, listing.entries.end(), by_name);
    listing.entries.erase(cut, listing.entries.end());
  } else {
    std::sort(listing.entries.begin(), listing.entries.end(), by_name);
  }
  return listing;
}

Listing list_matching(const std::filesystem::path& pattern_path, EntryKind kind, std::size_t max_count) {
  std::filesystem::path folder = pattern_path.parent_path();
  const std::string pattern = pattern_path.filename().string();
  // A folder that resolves to nothing keeps its given spelling, and list_folder then reports the
  // failure to open it.
  if (!folder.empty())
    if (auto resolved = resolve_case(folder)) folder = std::move(*resolved);
  return list_folder(folder, pattern, kind, max_count);
}

}  // namespace syskit
