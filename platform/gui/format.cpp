/*
 * Turns a window format into an ordered list of literal texts and codes. parse_format walks the
 * string once, gathers plain characters and hands each "%" that is not doubled to read_code, which
 * either takes a whole code and moves the position past it or refuses, so that the "%" stays text.
 * Malformed sizes and brackets are noted in the problems list and reading goes on. Option groups
 * are kept as raw strings, which has_option splits when asked.
 */
#include "format.hpp"

#include <cctype>

namespace gui::detail {

namespace {

// Plain ASCII ranges, so the result does not depend on the locale as std::islower's may.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

// Reads a code starting at s[pos] == '%'. Returns false (and leaves pos) when what follows is no code.
bool read_code(std::string_view s, std::size_t& pos, FormatCode& code, std::vector<std::string>& problems) {
  std::size_t i = pos + 1;
  bool in_height = false;
  std::string w, h;
  // Runs to the first character that is neither modifier nor size; after a "." digits and stars
  // belong to the height. "%^10.3" followed by letters gives caret, w "10" and h "3".
  while (i < s.size()) {
    char c = s[i];
    if (c == '`')
      code.grave = true;
    else if (c == '^')
      code.caret = true;
    else if (c == '~')
      code.tilde = true;
    else if (c == '?')
      code.question = true;
    else if (c == '*')
      (in_height ? code.star_height : code.star_width) = true;
    else if (c == '.')
      in_height = true;
    else if (is_digit(c))
      (in_height ? h : w).push_back(c);
    else
      break;
    ++i;
  }
  // In "100% sure" a blank follows the "%", so it is no code; pos is untouched and the caller
  // drops the half-filled code.
  if (i + 1 >= s.size() || !is_lower(s[i]) || !is_lower(s[i + 1])) return false;
  code.name = std::string(s.substr(i, 2));
  i += 2;
  // stoi throws when the digits exceed an int; that field then stays unset and the code is still
  // accepted.
  try {
    if (!w.empty()) code.width = std::stoi(w);
    if (!h.empty()) code.height = std::stoi(h);
  } catch (const std::exception&) {
    problems.push_back("size field out of range in " + std::string(s.substr(pos, i - pos)));
  }
  if (code.name == "si" && i < s.size() && (s[i] == '!' || s[i] == '?' || s[i] == '*' || s[i] == '#'))
    code.suffix = s[i++];
  // The first "[" raises depth to 1 and the "]" that brings it back to 0 ends the group, so
  // "[a[b]c]" gives "a[b]c". An unclosed group takes the rest of the format.
  while (i < s.size() && s[i] == '[') {
    int depth = 0;
    std::size_t start = i + 1, j = i;
    for (; j < s.size(); ++j) {
      if (s[j] == '[')
        ++depth;
      else if (s[j] == ']' && --depth == 0)
        break;
    }
    if (j >= s.size()) {
      problems.push_back("unclosed '[' after %" + code.name);
      code.options.push_back(std::string(s.substr(start)));
      i = s.size();
      break;
    }
    code.options.push_back(std::string(s.substr(start, j - start)));
    i = j + 1;
  }
  if (i < s.size() && s[i] == '@') {
    code.at = true;
    ++i;
  }
  code.source = std::string(s.substr(pos, i - pos));
  pos = i;
  return true;
}

}  // namespace

bool FormatCode::has_option(std::string_view word) const {
  if (options.empty()) return false;
  for (const auto& o : split_options(options[0]))
    if (o == word) return true;
  return false;
}

std::vector<std::string> split_options(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // Goes one step past the end so that the last word is stored too; empty words are dropped, so
  // "a, ,b," gives "a" and "b".
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ',') {
      std::string word = trim(text.substr(start, i - start));
      if (!word.empty()) out.push_back(word);
      start = i + 1;
    }
  }
  return out;
}

ParsedFormat parse_format(std::string_view format) {
  ParsedFormat out;
  // Blanks after the last non-blank mean nothing; a final "&" says that the window continues.
  std::size_t end = format.find_last_not_of(' ');
  if (end == std::string_view::npos) {
    format = {};
  } else if (format[end] == '&') {
    out.continues = true;
    // Blanks before the "&" are kept as text, unlike those after it.
    format = format.substr(0, end);
  } else {
    format = format.substr(0, end + 1);
  }

  std::string text;
  auto flush_text = [&] {
    if (text.empty()) return;
    FormatPiece p;
    p.text = std::move(text);
    out.pieces.push_back(std::move(p));
    // A moved-from string has no specified content, so it is emptied before more text is gathered.
    text.clear();
  };
  std::size_t pos = 0;
  while (pos < format.size()) {
    char c = format[pos];
    if (c != '%') {
      text.push_back(c);
      ++pos;
      continue;
    }
    // Tested before read_code, which would refuse the first "%" and then let the second begin a
    // code.
    if (pos + 1 < format.size() && format[pos + 1] == '%') {
      text.push_back('%');
      pos += 2;
      continue;
    }
    FormatCode code;
    std::size_t p = pos;
    if (!read_code(format, p, code, out.problems)) {
      text.push_back('%');
      ++pos;
      continue;
    }
    // Text gathered so far goes in first, to keep the pieces in the order of the format.
    flush_text();
    FormatPiece piece;
    piece.is_code = true;
    piece.code = std::move(code);
    out.pieces.push_back(std::move(piece));
    pos = p;
  }
  flush_text();
  return out;
}

}  // namespace gui::detail
