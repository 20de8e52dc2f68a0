/*
 * Finds a file whatever the case of its name, and splits a file's text into lines. The text is
 * read whole before the caller's vectors are cleared, so a failed read leaves them as they were.
 */
#include "text_files.hpp"

#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"

#include <system_error>

namespace orvex {

std::optional<std::filesystem::path> existing_file(const std::filesystem::path& p) {
  if (p.empty()) return std::nullopt;
  auto r = syskit::resolve_case(p);
  if (r && syskit::is_file(*r)) return r;
  return std::nullopt;
}

bool read_file_lines(const std::filesystem::path& path, std::vector<std::string>& lines, std::vector<bool>* cr,
                     std::string* why) {
  std::string text;
  try {
    text = syskit::read_text_file(path);
  } catch (const std::system_error& e) {
    if (why) *why = e.code().message();
    return false;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return false;
  }
  lines.clear();
  if (cr) cr->clear();
  std::size_t p = 0;
  // A final newline puts p at text.size(), so "a\n" gives one line, "a\n\n" two and an empty file
  // none.
  while (p < text.size()) {
    std::size_t e = text.find('\n', p);
    if (e == std::string::npos) e = text.size();
    std::size_t len = e - p;
    const bool has_cr = len > 0 && text[p + len - 1] == '\r';
    if (has_cr) --len;
    lines.emplace_back(text, p, len);
    if (cr) cr->push_back(has_cr);
    p = e + 1;
  }
  return true;
}

}  // namespace orvex
