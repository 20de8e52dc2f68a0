// File operations.
#include "syskit/file_ops.hpp"

#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace syskit {

// Copies, renames and removes files, and makes and removes folders, reporting system failures as
// SystemError. copy_whole_file serves two of the others: copy_to_numbered_file uses it once a name
// is free, rename_file when the target lies on another file system. It passes chunks of 64 KiB to
// an AtomicWriter, and the target changes only at commit, so an exception before that leaves it as
// it was.
void copy_whole_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::filesystem::path source = get_existing_path(from);
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail_errno("cannot open", source);
  // Closes the descriptor on every way out, including the throws below.
  struct InClose {
    int fd;
    ~InClose() { ::close(fd); }
  } closer{in};
  struct stat st;
  if (::fstat(in, &st) != 0) fail_errno("cannot examine", source);
  // Opening a folder read-only succeeds, so it has to be turned away here.
  if (S_ISDIR(st.st_mode)) fail(EISDIR, "cannot copy", source);

  AtomicWriter out(to, st.st_mode & 0777);
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const ssize_t got = ::read(in, chunk.data(), chunk.size());
    if (got == 0) break;
    if (got < 0) {
      // A signal interrupted the read before any data came; it is simply tried again.
      if (errno == EINTR) continue;
      fail_errno("cannot read", source);
    }
    out.write(chunk.data(), got);
  }
  out.commit();
}

std::filesystem::path copy_to_numbered_file(const std::filesystem::path& from, const std::filesystem::path& folder,
                                            std::string_view stem, std::string_view extension) {
  make_folder(folder);
  for (int number = 1; number <= 999; ++number) {
    // Room for three digits and the terminator, which is why the numbers stop at 999; 7 gives
    // "007".
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", number);
    std::string name(stem);
    name.append(digits).append(extension);
    const std::filesystem::path copy = folder / name;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link also counts as a taken name.
    if (std::filesystem::exists(std::filesystem::symlink_status(copy, ec))) continue;
    copy_whole_file(from, copy);
    return copy;
  }
  fail(EEXIST, "no free numbered name for a copy of '" + from.filename().string() + "' in", folder);
}

bool remove_file(const std::filesystem::path& path) {
  if (::unlink(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  fail_errno("cannot remove", path);
}

void rename_file(const std::filesystem::path& from, const std::filesystem::path& to) {
  // A file that takes another's place takes its permissions too: a private reflection file stays private
  // when a merge or a filter replaces it. Best effort, as in the atomic writer.
  struct stat old {};
  // Done before the rename, so that the file already has the old permissions when it appears under
  // the new name.
  if (::lstat(to.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::chmod(from.c_str(), old.st_mode & 07777);
  if (::rename(from.c_str(), to.c_str()) == 0) return;
  if (errno != EXDEV) fail_errno("cannot rename '" + from.string() + "' to", to);
  // The original goes only after the copy is committed; if copying throws, it is still there.
  copy_whole_file(from, to);
  remove_file(from);
}

bool make_folder(const std::filesystem::path& path) {
  std::error_code error;
  const bool made = std::filesystem::create_directories(path, error);
  if (error) fail(error.value(), "cannot make the folder", path);
  return made;
}

bool remove_folder(const std::filesystem::path& path) {
  if (::rmdir(path.c_str()) == 0) return true;
  if (errno == ENOENT) return false;
  fail_errno("cannot remove the folder", path);
}

}  // namespace syskit
