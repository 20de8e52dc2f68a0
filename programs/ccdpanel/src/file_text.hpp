// Whole-file reads for the panel's small text files.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace ccdpanel {

// Nothing when the file cannot be opened.
inline std::optional<std::string> file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace ccdpanel
