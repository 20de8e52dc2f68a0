// File facts and disk space.
#include "syskit/file_info.hpp"

#include "syskit/error.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace syskit {

namespace {

// Answers questions about paths from stat, which follows links, and from lstat where the link
// itself matters. stat_path turns any failure, an empty path included, into false, and its callers
// pass that on as false or nullopt. disk_space throws instead.
bool stat_path(const std::filesystem::path& path, struct stat& st) {
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool file_exists(const std::filesystem::path& path) {
  struct stat st;
  return stat_path(path, st);
}

bool is_file(const std::filesystem::path& path) {
  struct stat st;
  // The && matters: st is uninitialised unless stat_path succeeded.
  return stat_path(path, st) && S_ISREG(st.st_mode);
}

bool is_folder(const std::filesystem::path& path) {
  struct stat st;
  return stat_path(path, st) && S_ISDIR(st.st_mode);
}

bool belongs_to_this_user(const std::filesystem::path& path) {
  struct stat st;
  return !path.empty() && ::lstat(path.c_str(), &st) == 0 && st.st_uid == ::geteuid();
}

std::optional<std::uint64_t> size_of_file(const std::filesystem::path& path) {
  struct stat st;
  if (!stat_path(path, st) || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::chrono::system_clock::time_point> modification_time(const std::filesystem::path& path) {
  struct stat st;
  if (!stat_path(path, st)) return std::nullopt;
  auto since_epoch = std::chrono::seconds(st.st_mtim.tv_sec) + std::chrono::nanoseconds(st.st_mtim.tv_nsec);
  // The sum is in nanoseconds; the cast fits it to whatever tick the system clock uses.
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(since_epoch));
}

DiskSpace disk_space(const std::filesystem::path& folder) {
  struct statvfs vfs;
  if (::statvfs(folder.c_str(), &vfs) != 0) fail_errno("cannot examine the disk of", folder);
  DiskSpace space;
  // Blocks are counted in units of f_frsize: 1000 blocks of 4096 give 4096000 bytes. Widening
  // comes before the multiplication.
  space.total_bytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  space.available_bytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  return space;
}

}  // namespace syskit
