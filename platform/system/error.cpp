// Errors of the system services.
#include "syskit/error.hpp"

#include <cerrno>

namespace syskit {

// Builds the exception that carries a path and gives two ways to throw it; fail_errno reads errno
// on entry, so call it directly after the failed system call.
SystemError::SystemError(int error_number, const std::string& action, const std::filesystem::path& path)
    : std::system_error(error_number, std::generic_category(), action + " '" + path.string() + "'"), path_(path) {}

void fail(int error_number, const std::string& action, const std::filesystem::path& path) {
  throw SystemError(error_number, action, path);
}

void fail_errno(const std::string& action, const std::filesystem::path& path) { fail(errno, action, path); }

}  // namespace syskit
