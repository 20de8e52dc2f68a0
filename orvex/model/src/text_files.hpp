// Reading the model's small text files: case-insensitive look-up and whole-file line splitting.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace orvex {

// The existing regular file behind `p`, found case-insensitively; nothing for an empty path.
std::optional<std::filesystem::path> existing_file(const std::filesystem::path& p);

// The file's lines without their line ends (LF or CR LF, last line with or without newline);
// `cr` tells which lines ended in CR LF. False when the file cannot be read, with the system's reason in
// `why` ("Permission denied").
bool read_file_lines(const std::filesystem::path& path, std::vector<std::string>& lines,
                     std::vector<bool>* cr = nullptr, std::string* why = nullptr);

}  // namespace orvex
