// Small text helpers of the panel's file readers and writers.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "fortio/error.hpp"
#include "fortio/list_read.hpp"

namespace ccdpanel {

// The whole file; nothing when it is not a file or cannot be opened.
inline std::optional<std::string> file_text(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fixed-width field: cut or blank-padded.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string s(text.substr(0, std::min(text.size(), width)));
  s.resize(width, ' ');
  return s;
}

// The first number of the text, free format, up to a standard uncertainty in brackets.
inline std::optional<double> number_in(std::string_view text) {
  const std::size_t bracket = text.find('(');
  if (bracket != std::string_view::npos) text = text.substr(0, bracket);
  double v = 0;
  try {
    if (fortio::read_list(text, v) == 0) return std::nullopt;
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
  return v;
}

}  // namespace ccdpanel
