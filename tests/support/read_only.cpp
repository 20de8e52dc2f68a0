/*
 * Blocks writes to a folder and lifts the block again, choosing the means by the effective user
 * id: the owner's permission bits, or for id 0 a bind mount remounted read-only. The mount path
 * first enters the private namespace, whose success or refusal is kept in statics for the whole
 * process. A user namespace maps the caller to id 0, so after enter_private_mounts an ordinary
 * user takes the mount path too.
 */
#include "orvex_test/read_only.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace orvex_test {

namespace fs = std::filesystem;

namespace {

bool write_proc(const char* file, const std::string& text) {
  std::ofstream out(file);
  out << text;
  // The kernel's refusal comes with the write itself, so the buffer is flushed before the stream's
  // state is read.
  out.flush();
  return static_cast<bool>(out);
}

std::optional<std::string>& refusal() {
  static std::optional<std::string> why;
  return why;
}

}  // namespace

bool enter_private_mounts(std::string& why) {
  static bool entered = false;
  if (entered) return true;
  if (refusal()) {
    why = *refusal();
    return false;
  }
  // The ids are read before unshare: in a new user namespace they have no mapping until the maps
  // below are written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  auto refuse = [&](const std::string& what) {
    refusal() = what + ": " + std::strerror(errno);
    why = *refusal();
    return false;
  };
  if (::unshare(CLONE_NEWNS | (uid == 0 ? 0 : CLONE_NEWUSER)) != 0) return refuse("no mount namespace of our own");
  // The order matters: without privileges the kernel accepts gid_map only after setgroups is
  // denied.
  if (uid != 0 && !(write_proc("/proc/self/setgroups", "deny") &&
                    write_proc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1\n") &&
                    write_proc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1\n")))
    return refuse("no user namespace of our own");
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return refuse("the mounts stay shared");
  entered = true;
  return true;
}

bool make_read_only(const fs::path& folder, std::string& why) {
  if (::geteuid() != 0) {
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    return true;
  }
  if (!enter_private_mounts(why)) return false;
  if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
    why = std::string("no bind mount: ") + std::strerror(errno);
    return false;
  }
  // The first bind call ignores MS_RDONLY, so read-only takes a second call that remounts.
  if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    why = std::string("no read-only mount: ") + std::strerror(errno);
    ::umount2(folder.c_str(), MNT_DETACH);
    return false;
  }
  return true;
}

void make_writable(const fs::path& folder) {
  if (::geteuid() == 0) ::umount2(folder.c_str(), MNT_DETACH);
  std::error_code ec;
  fs::permissions(folder, fs::perms::owner_all, ec);
}

}  // namespace orvex_test
