// File facts: existence, kind, size and modification time of a path, and the free space of a disk.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace syskit {

// These follow symbolic links and never throw: a path that cannot be examined counts as absent.
bool file_exists(const std::filesystem::path& path);  // anything at all: file, folder, device ...
bool is_file(const std::filesystem::path& path);
bool is_folder(const std::filesystem::path& path);

// Whether the user this program runs as owns the file itself (a link is not followed); false when nothing
// is there. A clean-up takes only such files: in a folder that several users share, another's file is theirs.
bool belongs_to_this_user(const std::filesystem::path& path);

// Size in bytes of a regular file; nullopt when nothing is there or it is not a regular file.
std::optional<std::uint64_t> size_of_file(const std::filesystem::path& path);

// Last modification, to the nanosecond; nullopt when nothing is there.
std::optional<std::chrono::system_clock::time_point> modification_time(const std::filesystem::path& path);

struct DiskSpace {
  std::uint64_t total_bytes = 0;
  std::uint64_t available_bytes = 0;  // what an unprivileged user may still write
};

// Throws SystemError when the folder cannot be examined.
DiskSpace disk_space(const std::filesystem::path& folder);

}  // namespace syskit
