// Errors of the system services: what failed, on which path, and the system's reason.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace syskit {

// what() reads "<action> '<path>': <reason>", e.g. "cannot open 'x.hkl': No such file or directory";
// code() keeps the errno value so that callers can tell a missing file (ENOENT) from other failures.
class SystemError : public std::system_error {
 public:
  SystemError(int error_number, const std::string& action, const std::filesystem::path& path);
  const std::filesystem::path& path() const noexcept { return path_; }

 private:
  std::filesystem::path path_;
};

// Throws SystemError for errno as it stands.
[[noreturn]] void fail_errno(const std::string& action, const std::filesystem::path& path);
[[noreturn]] void fail(int error_number, const std::string& action, const std::filesystem::path& path);

}  // namespace syskit
