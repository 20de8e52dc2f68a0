#include "orvex/core/project_lock.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <system_error>

namespace orvex {

namespace fs = std::filesystem;

namespace {

struct Hold {
  int fd = -1;  // -1: held in name only
  int count = 0;
};

// Keyed by the folder's canonical path, so that two spellings of one folder are one hold.
std::map<std::string, Hold>& holds() {
  static std::map<std::string, Hold> map;
  return map;
}

std::string folder_key(const std::string& folder) {
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(folder, ec);
  return (ec ? fs::path(folder).lexically_normal() : canonical).string();
}

enum class Lock { taken, busy, unlockable };

// flock rather than fcntl: a lock of the open file, which no other descriptor of the program drops, and
// close-on-exec keeps it from the programs started from here. The holder unlinks the file before it lets
// go, so that a run that opened the old file before its removal tries again on the new one.
Lock lock_folder(const fs::path& file, int& fd) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return Lock::unlockable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      return error == EWOULDBLOCK ? Lock::busy : Lock::unlockable;
    }
    struct stat opened {
    }, named{};
    if (::fstat(fd, &opened) == 0 && ::stat(file.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
        opened.st_ino == named.st_ino)
      return Lock::taken;
    ::close(fd);
    fd = -1;
  }
  return Lock::busy;
}

// ".<name>.<8 letters or digits>.part": the temporary file of the suite's safe writer (syskit::AtomicWriter).
bool safe_writer_temporary(std::string_view name) {
  constexpr std::size_t tail = 1 + 8 + 5;  // ".k3x9a0qz.part"
  if (name.size() < 2 + tail || name.front() != '.' || !name.ends_with(".part")) return false;
  const std::string_view suffix = name.substr(name.size() - tail, 9);
  return suffix.front() == '.' && std::all_of(suffix.begin() + 1, suffix.end(),
                                              [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

bool hold_project_folder(const std::string& folder) {
  const std::string key = folder_key(folder);
  auto found = holds().find(key);
  if (found != holds().end()) {
    ++found->second.count;
    return true;
  }
  Hold hold;
  if (lock_folder(fs::path(key) / project_lock_file, hold.fd) == Lock::busy) return false;
  hold.count = 1;
  holds().emplace(key, hold);
  // No other run works here now: what one left behind when it was cut off can go.
  const bool project = folder_key(std::string(xtalmath::trim(PROJECT_STATE.structure_folder))) == key;
  remove_run_leftovers(key, project ? std::string_view(PROJECT_STATE.structure_name) : std::string_view());
  return true;
}

void release_project_folder(const std::string& folder) {
  const auto found = holds().find(folder_key(folder));
  if (found == holds().end() || --found->second.count > 0) return;
  if (found->second.fd >= 0) {
    ::unlink((fs::path(found->first) / project_lock_file).c_str());
    ::close(found->second.fd);
  }
  holds().erase(found);
}

void tell_project_folder_in_use(const std::string& folder, std::string_view what) {
  OVXINFOMESSAGE("The project folder " + literal_text(folder) + " is in use by another run of Orvex.%nl" +
                 literal_text(xtalmath::trim(what)) + " was not started: start it again when that run has finished.");
}

ProjectFolderHold::ProjectFolderHold(std::string folder) : folder_(std::move(folder)) {
  held_ = xtalmath::is_blank(folder_) || hold_project_folder(folder_);
}

ProjectFolderHold::~ProjectFolderHold() {
  if (held_ && !xtalmath::is_blank(folder_)) release_project_folder(folder_);
}

std::vector<std::string> remove_run_leftovers(const std::string& folder, std::string_view structure_name) {
  const std::string hks = xtalmath::lower(xtalmath::trim(structure_name)) + ".hks";
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().filename().string(), lower = xtalmath::lower(name);
    if (safe_writer_temporary(name) || (lower.ends_with(".tmp") && suite_scratch_file(name)) ||
        lower == "e-stats.ins" || (hks.size() > 4 && lower == hks && it->file_size(kind) == 0 && !kind))
      found.push_back(it->path());
  }
  std::vector<std::string> removed;
  for (const fs::path& file : found) {
    std::error_code gone;
    if (fs::remove(file, gone)) removed.push_back(file.filename().string());
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace orvex
