// Folder listings: the entries of one folder that match a wildcard pattern, sorted by name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace syskit {

struct DirEntry {
  std::string name;        // the entry's name in the folder, its case as on disk
  std::uint64_t size = 0;  // bytes; 0 for folders
  bool is_folder = false;
};

struct Listing {
  std::vector<DirEntry> entries;  // sorted by compare_names, at most the maximum asked for
  std::size_t total = 0;          // how many entries matched before the cut
  bool truncated() const noexcept { return total > entries.size(); }
};

enum class EntryKind { files, folders, any };

inline constexpr std::size_t no_limit = std::numeric_limits<std::size_t>::max();

// Entries are matched with wildcard_match (case-insensitive). Symbolic links count as what they point to;
// dangling links, devices, sockets and pipes are left out, as are "." and "..". Names beginning with "."
// are hidden, as on every Linux listing, unless the pattern itself begins with "." (the atomic writer's
// unfinished files are hidden names). Throws SystemError when the folder cannot be read.
Listing list_folder(const std::filesystem::path& folder, std::string_view pattern, EntryKind kind,
                    std::size_t max_count = no_limit);

inline Listing list_files(const std::filesystem::path& folder, std::string_view pattern,
                          std::size_t max_count = no_limit) {
  return list_folder(folder, pattern, EntryKind::files, max_count);
}

inline Listing list_folders(const std::filesystem::path& folder, std::string_view pattern,
                            std::size_t max_count = no_limit) {
  return list_folder(folder, pattern, EntryKind::folders, max_count);
}

// A wildcard path such as "/data/proj/*.hkl": the folder part is taken literally (looked up without regard
// to case when the exact name is missing, "." when there is none), the last part is the pattern.
Listing list_matching(const std::filesystem::path& pattern_path, EntryKind kind = EntryKind::files,
                      std::size_t max_count = no_limit);

}  // namespace syskit
