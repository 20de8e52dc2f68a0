// Text files as editors save them: some (Windows' Notepad among them) put a UTF-8 byte-order mark before
// the first line. It is no part of the text, and every reader of a text file passes over it.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace syskit {

inline constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";

// `text`, the beginning of a file, without the mark.
constexpr std::string_view without_byte_order_mark(std::string_view text) noexcept {
  // (compare, not starts_with: the CIF toolbox is built as C++17)
  return text.substr(0, byte_order_mark.size()) == byte_order_mark ? text.substr(byte_order_mark.size()) : text;
}

// Passes over the mark where `in` is about to read (the start of a file); takes nothing else.
void skip_byte_order_mark(std::istream& in);

// The whole text of a file (read_whole_file) without the mark. Throws SystemError.
std::string read_text_file(const std::filesystem::path& path);

}  // namespace syskit
