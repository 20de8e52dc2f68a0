#include "orvex/core/project_lock.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/open_files.hpp"
#include "syskit/process.hpp"
#include "xtalmath/text.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <system_error>

namespace orvex {

namespace fs = std::filesystem;

namespace {

struct Hold {
  int fd = -1;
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

bool same_file(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the descriptor is the file that the path names now (not one removed or replaced meanwhile).
bool names_open_file(const fs::path& file, int fd) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(file.c_str(), &named) == 0 && same_file(opened, named);
}

std::string owner_of(const fs::path& file) {
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return {};
  if (const passwd* user = ::getpwuid(st.st_uid)) return user->pw_name;
  return "user " + std::to_string(st.st_uid);
}

// Why the lock file cannot be had, in the words of the box: what is in its place, else the errno of the open.
std::string unlockable_reason(const fs::path& file, int error) {
  const std::string name(project_lock_file);
  struct stat st {};
  const bool there = ::lstat(file.c_str(), &st) == 0;
  if (there && S_ISDIR(st.st_mode)) return "its lock file " + name + " is a folder: remove that folder";
  if (there && S_ISLNK(st.st_mode)) return "its lock file " + name + " is a link, not a file: remove that link";
  if (there && !S_ISREG(st.st_mode)) return "its lock file " + name + " is not a plain file: remove it";
  if (there && st.st_nlink > 1)
    return "its lock file " + name + " is a second name of another file (a hard link): remove that name";
  switch (error) {
  case EACCES:
  case EPERM:
    if (there) return "you may not read its lock file " + name + " (it belongs to " + owner_of(file) + ")";
    if (::access(file.parent_path().c_str(), X_OK) != 0)
      return "you may not open the folder (" + std::generic_category().message(error) + ")";
    return "the folder is read-only for you (" + std::generic_category().message(error) + ")";
  case EROFS: return "the folder is on a read-only file system";
  case ENOENT: return "the folder does not exist";
  case ENOTDIR: return "it is not a folder";
  default: break;
  }
  return "its lock file " + name + " cannot be opened (" + std::generic_category().message(error) + ")";
}

// The processes other than this one that hold the lock file open, as "hkl, process 4711". Where their
// descriptors are out of sight (another user's), the kernel's table of locks names the process that
// took the lock.
std::string lock_holders(const fs::path& file) {
  std::vector<pid_t> pids = syskit::OpenFiles().users_of(file);
  std::erase(pids, ::getpid());
  struct stat st {};
  if (pids.empty() && ::stat(file.c_str(), &st) == 0) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
      std::istringstream fields(line);
      std::string number, kind, advisory, mode, id;
      pid_t pid = 0;
      if (!(fields >> number >> kind >> advisory >> mode >> pid >> id) || kind != "FLOCK") continue;
      unsigned major = 0, minor = 0;
      unsigned long inode = 0;
      if (std::sscanf(id.c_str(), "%x:%x:%lu", &major, &minor, &inode) == 3 && major == ::major(st.st_dev) &&
          minor == ::minor(st.st_dev) && inode == st.st_ino && pid != ::getpid())
        pids.push_back(pid);
    }
    // The table may list one lock more than once (a lock being changed from shared to exclusive, say):
    // each process is named once.
    std::sort(pids.begin(), pids.end());
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
  }
  std::string text;
  for (pid_t pid : pids) {
    const std::string program = syskit::process_program(pid);
    text += (text.empty() ? "" : "; ") + (program.empty() ? "" : program + ", ") + "process " + std::to_string(pid);
  }
  return text;
}

FolderRefusal in_use(const fs::path& folder, const fs::path& file) {
  return FolderRefusal{folder.string(), true, lock_holders(file), {}};
}

FolderRefusal unlockable(const fs::path& folder, std::string reason) {
  return FolderRefusal{folder.string(), false, {}, std::move(reason)};
}

// The lock that a program of the suite got from the run that started it (program_descriptor_for), when
// it is the lock of this folder: the run's own hold, shared.
int inherited_lock(const fs::path& file) {
  const int fd = syskit::shared_descriptor_slot;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !names_open_file(file, fd)) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return -1;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  return fd;
}

// flock rather than fcntl: a lock of the open file, which no other descriptor of the program drops, which
// a descriptor opened for reading takes (so that every user who may read the file can take it), and
// which close-on-exec keeps from the programs started from here. The holder removes the file as it lets
// go, so that a run that opened the old file before its removal tries again on the new one.
std::optional<FolderRefusal> lock_folder(const fs::path& folder, int& fd) {
  const fs::path file = folder / project_lock_file;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not followed through a link, which could make the file elsewhere; not blocking on a pipe. Made only
    // where it is missing: opening another user's file with O_CREAT fails in a folder with the sticky bit.
    constexpr int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
    bool created = false;
    fd = ::open(file.c_str(), flags);
    if (fd < 0 && errno == ENOENT) {
      fd = ::open(file.c_str(), flags | O_CREAT | O_EXCL, 0644);
      if (fd < 0 && errno == EEXIST) continue;
      created = fd >= 0;
    }
    if (fd < 0) return unlockable(folder, unlockable_reason(file, errno));
    struct stat st {};
    // A file with another name is someone's file under the lock's name: taking it would let the lock's
    // removal (and a change of its mode) reach that file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      return unlockable(folder, unlockable_reason(file, error));
    }
    // Readable by all who may enter the folder, whatever the creator's umask: a lock file holds nothing.
    // Only the file made here just now: one found in place is left as it is, whoever made it.
    if (created && (st.st_mode & 0444) != 0444) (void)::fchmod(fd, (st.st_mode & 07777) | 0444);
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      if (error == EWOULDBLOCK) return in_use(folder, file);
      return unlockable(folder, "its file system cannot lock files (" + std::generic_category().message(error) + ")");
    }
    if (names_open_file(file, fd)) return std::nullopt;
    ::close(fd);
    fd = -1;
  }
  return in_use(folder, file);
}

// Lets go of a lock and removes the lock file, unless another process still holds it: a program started
// under this hold (program_descriptor_for), or a run that took it in the meantime.
void unlock_folder(const fs::path& folder, int fd) {
  ::close(fd);
  const fs::path file = folder / project_lock_file;
  const int again = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (again < 0) return;
  struct stat st {};
  if (::flock(again, LOCK_EX | LOCK_NB) == 0 && names_open_file(file, again) && ::fstat(again, &st) == 0 &&
      st.st_nlink == 1)
    ::unlink(file.c_str());
  ::close(again);
}

// The suite's programs that hold the project folder for their whole run.
constexpr std::array<std::string_view, 5> whole_run_programs{"wkob92", "gaussian", "faceprep", "scanred", "hkl"};

// Why a leftover of this user must stay: a process that this program sees has it open, or the process whose
// temporary file it is still runs (not merely a process of the same id). This program's own are open while it
// writes them. What other processes may hold out of sight is the clean-up's question (cleanup_may_take).
bool in_use_by_a_process(const fs::path& file, const syskit::OpenFiles& open) {
  if (!open.users_of(file).empty()) return true;
  if (const std::optional<pid_t> writer = syskit::temporary_file_writer(file.filename().string()))
    return *writer != ::getpid() && syskit::temporary_file_writer_runs(file);
  return false;
}

}  // namespace

std::vector<std::string> refusal_lines(const FolderRefusal& refusal, std::string_view what) {
  const std::string folder = "The project folder " + refusal.folder;
  const std::string subject(xtalmath::trim(what));
  if (refusal.in_use)
    return {folder + " is in use by another run of Orvex" +
                (refusal.holders.empty() ? std::string() : " (" + refusal.holders + ")") + ".",
            subject + " was not started: start it again when that run has finished."};
  return {folder + " cannot be locked for this run: " + refusal.reason + ".",
          subject + " was not started: without the lock another run could write there at the same time."};
}

std::optional<FolderRefusal> take_project_folder(const std::string& folder) {
  const std::string key = folder_key(folder);
  auto found = holds().find(key);
  if (found != holds().end()) {
    ++found->second.count;
    return std::nullopt;
  }
  Hold hold{inherited_lock(fs::path(key) / project_lock_file), 1};
  if (hold.fd >= 0) {
    // The run that started this program goes on meanwhile: its files are not leftovers.
    holds().emplace(key, hold);
    return std::nullopt;
  }
  if (std::optional<FolderRefusal> refused = lock_folder(key, hold.fd)) {
    refused->folder = folder;
    return refused;
  }
  holds().emplace(key, hold);
  // No other run works here now: what one left behind when it was cut off can go.
  const bool project = folder_key(std::string(xtalmath::trim(PROJECT_STATE.structure_folder))) == key;
  remove_run_leftovers(key, project ? std::string_view(PROJECT_STATE.structure_name) : std::string_view());
  return std::nullopt;
}

void release_project_folder(const std::string& folder) {
  const auto found = holds().find(folder_key(folder));
  if (found == holds().end() || --found->second.count > 0) return;
  unlock_folder(found->first, found->second.fd);
  holds().erase(found);
}

std::string refusal_box_text(const FolderRefusal& refusal, std::string_view what) {
  std::string text;
  for (const std::string& line : refusal_lines(refusal, what)) text += (text.empty() ? "" : "%nl") + literal_text(line);
  return text;
}

std::string refusal_line(const FolderRefusal& refusal, std::string_view what) {
  std::string text;
  for (const std::string& line : refusal_lines(refusal, what)) text += (text.empty() ? "" : " ") + line;
  return text;
}

void tell_project_folder_refused(const FolderRefusal& refusal, std::string_view what) {
  OVXINFOMESSAGE(refusal_box_text(refusal, what));
}

ProjectFolderHold::ProjectFolderHold(std::string folder) : folder_(std::move(folder)) {
  if (!xtalmath::is_blank(folder_)) refusal_ = take_project_folder(folder_);
}

ProjectFolderHold::~ProjectFolderHold() {
  if (!refusal_ && !xtalmath::is_blank(folder_)) release_project_folder(folder_);
}

ProjectFolderRefused::ProjectFolderRefused(FolderRefusal refusal, std::string_view what)
    : std::runtime_error(refusal_line(refusal, what)), refusal_(std::move(refusal)) {}

void write_project_file(const fs::path& file, std::string_view content) {
  std::error_code ec;
  const fs::path folder = fs::absolute(file, ec).parent_path().lexically_normal();
  const ProjectFolderHold hold(folder.string());
  if (!hold.held()) throw ProjectFolderRefused(*hold.refusal(), "Writing " + file.filename().string());
  syskit::write_file_atomic(file, content);
}

int program_descriptor_for(std::string_view program, const std::string& folder) {
  const std::string name = fs::path(program).filename().string();
  if (std::find(whole_run_programs.begin(), whole_run_programs.end(), name) == whole_run_programs.end()) return -1;
  const auto found = holds().find(folder_key(folder));
  return found == holds().end() ? -1 : found->second.fd;
}

std::vector<std::string> remove_run_leftovers(const std::string& folder, std::string_view structure_name) {
  const std::string hks = xtalmath::lower(xtalmath::trim(structure_name)) + ".hks";
  std::vector<fs::path> found;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind;
    if (!it->is_regular_file(kind)) continue;
    const std::string name = it->path().filename().string(), lower = xtalmath::lower(name);
    if (syskit::temporary_file_writer(name) || (lower.ends_with(".tmp") && suite_scratch_file(name)) ||
        scratch_name_of(name) == "e-stats.ins" || (hks.size() > 4 && lower == hks && it->file_size(kind) == 0 && !kind))
      found.push_back(it->path());
  }
  std::vector<std::string> removed;
  if (found.empty()) return removed;
  const syskit::OpenFiles open;
  for (const fs::path& file : found) {
    std::error_code gone;
    // What the clean-up at a job's end would take, and no temporary file whose writer runs.
    if (cleanup_may_take(file, open) && !in_use_by_a_process(file, open) && fs::remove(file, gone))
      removed.push_back(file.filename().string());
  }
  std::sort(removed.begin(), removed.end());
  return removed;
}

}  // namespace orvex
