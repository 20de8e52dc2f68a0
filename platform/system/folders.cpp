// Current and program folders.
#include "syskit/folders.hpp"

#include "syskit/error.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace syskit {

// Reads and sets the current folder and finds the folder of the running program; both lookups
// start with 256 bytes and double the buffer until the path fits.
std::filesystem::path current_folder() {
  std::string buffer(256, '\0');
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size())) return std::filesystem::path(buffer.c_str());
    if (errno != ERANGE) fail_errno("cannot read the current folder", ".");
    buffer.resize(buffer.size() * 2);
  }
}

void set_current_folder(const std::filesystem::path& folder) {
  if (::chdir(folder.c_str()) != 0) fail_errno("cannot make the current folder", folder);
}

std::filesystem::path program_folder() {
  std::string buffer(256, '\0');
  for (;;) {
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (length < 0) fail_errno("cannot read the program's own path", "/proc/self/exe");
    // readlink cuts a long path without an error and adds no terminator, so a completely filled
    // buffer may hold only part: 256 of 256 means another try with 512.
    if (static_cast<std::size_t>(length) < buffer.size()) {
      buffer.resize(static_cast<std::size_t>(length));
      return std::filesystem::path(buffer).parent_path();
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace syskit
