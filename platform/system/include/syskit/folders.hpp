// The current folder of the process and the folder of the running program.
#pragma once

#include <filesystem>

namespace syskit {

// Throws SystemError.
std::filesystem::path current_folder();
void set_current_folder(const std::filesystem::path& folder);

// The folder that holds the running executable (the parent of /proc/self/exe, links resolved): the suite
// finds its other programs and its data there. Throws SystemError when it cannot be read.
std::filesystem::path program_folder();

}  // namespace syskit
