// Names from outside: the file a path means when its letters differ in case from the name on disk.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace syskit {

// The path as given when that name exists. Otherwise each missing component, from the folder down, is
// looked up without regard to case among the entries of its folder. When several entries match (say
// "A.HKL" and "a.Hkl" for "a.hkl"), the first in listing order (compare_names) is taken, so the answer
// never depends on the order the system happens to give. nullopt when nothing matches.
std::optional<std::filesystem::path> resolve_case(const std::filesystem::path& path);

// As resolve_case, but a missing file throws SystemError (ENOENT) naming the path asked for.
std::filesystem::path get_existing_path(const std::filesystem::path& path);

// Opens the resolved file for reading (binary: line readers strip the CR themselves).
// Throws SystemError when it is missing or cannot be opened.
std::ifstream open_for_reading(const std::filesystem::path& path);

// The whole content of the resolved file. Throws SystemError.
std::string read_whole_file(const std::filesystem::path& path);

}  // namespace syskit
