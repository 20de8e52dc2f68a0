// Scratch files made new or named for the program, so that another user's file of the name is never taken.
#include "syskit/scratch_file.hpp"

#include "syskit/open_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <system_error>
#include <utility>

namespace syskit {

namespace fs = std::filesystem;

namespace {

// The files this program made or took for scratch names, by folder and name.
std::map<std::pair<std::string, std::string>, fs::path>& files_given() {
  static auto* given = new std::map<std::pair<std::string, std::string>, fs::path>;
  return *given;
}

std::pair<std::string, std::string> key_of(const fs::path& folder, std::string_view name) {
  std::error_code ec;
  fs::path canonical = fs::weakly_canonical(folder, ec);
  if (ec) canonical = folder;
  return {canonical.string(), std::string(name)};
}

// A file this program may write over and remove: a regular file (not a link) of this user that no other process
// may hold (not asked where `open` is null: a file this program made).
bool own_file(const fs::path& file, const OpenFiles* open) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) return false;
  return !open || !open->open_elsewhere(file);
}

// Makes the file new: 0 when it did, else the errno.
int make_new(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

bool digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

fs::path scratch_file(const fs::path& folder, std::string_view name) {
  const auto key = key_of(folder, name);
  auto& given = files_given();
  if (const auto found = given.find(key); found != given.end()) {
    if (own_file(found->second, nullptr)) return found->second;
    given.erase(found);
  }
  const fs::path fixed = folder / std::string(name);
  int error = make_new(fixed);
  if (error == 0) return given[key] = fixed;
  if (error != EEXIST) return fixed;
  {
    const OpenFiles open;
    if (own_file(fixed, &open)) return given[key] = fixed;
  }
  const std::string text(name);
  const std::size_t dot = text.rfind('.');
  const std::string extension = dot == std::string::npos ? std::string() : text.substr(dot);
  const std::string own = text.substr(0, dot) + "-" + std::to_string(::getpid());
  for (int n = 1; n <= 100; ++n) {
    const fs::path file = folder / (n == 1 ? own + extension : own + "-" + std::to_string(n) + extension);
    error = make_new(file);
    if (error == 0) return given[key] = file;
    if (error != EEXIST) break;
  }
  return fixed;
}

void remove_scratch_file(const fs::path& folder, std::string_view name) {
  const auto key = key_of(folder, name);
  auto& given = files_given();
  std::vector<fs::path> files;
  if (const auto found = given.find(key); found != given.end()) {
    files.push_back(found->second);
    given.erase(found);
  }
  const fs::path fixed = folder / std::string(name);
  if (std::find(files.begin(), files.end(), fixed) == files.end()) files.push_back(fixed);
  std::error_code ec;
  if (std::none_of(files.begin(), files.end(), [](const fs::path& f) {
        std::error_code missing;
        return fs::exists(fs::symlink_status(f, missing));
      }))
    return;
  const OpenFiles open;
  for (const fs::path& file : files)
    if (own_file(file, &open)) fs::remove(file, ec);
}

std::vector<std::string> scratch_name_candidates(std::string_view file_name) {
  std::vector<std::string> out{std::string(file_name)};
  const std::size_t dot = file_name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : file_name.substr(dot);
  std::string_view stem = file_name.substr(0, dot);
  for (int part = 0; part < 2; ++part) {
    const std::size_t dash = stem.rfind('-');
    if (dash == std::string_view::npos || !digits(stem.substr(dash + 1))) break;
    stem = stem.substr(0, dash);
    out.push_back(std::string(stem) + std::string(extension));
  }
  return out;
}

}  // namespace syskit
