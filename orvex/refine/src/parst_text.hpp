// Small text and file helpers of the front ends that write start files for outside programs.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::start_files {

// The lines of a text without their ends (a trailing CR dropped); no empty last line for a final '\n'.
std::vector<std::string_view> lines_of(std::string_view text);

// Writes a start file through a temporary file renamed into place; false when it cannot be written
// (the old file then stays as it was).
bool write(const std::filesystem::path& file, std::string_view text);

// The advice when an outside program is not installed: where the settings expect it.
std::string missing_program_advice(std::string_view program, std::string_view where);

}  // namespace orvex::start_files
