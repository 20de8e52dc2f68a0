// xtalmath text helpers: case, justification, length, closing up, file names, one-number
// reads and the brackets of atom labels (C12 and C(12)).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/api.hpp"

namespace xtalmath {

// Texts. The calling programs grew up with fixed-length, blank-padded character buffers; here
// such a buffer is a std::string whose size is its declared length. A routine that changes a
// text in place keeps its size, so a caller holding a padded buffer gets the fixed-length
// behaviour and a trimmed string behaves as a buffer of exactly its own length. A blank is the
// space character; trailing blanks carry no meaning.
//
// Routines that return a text take an optional result length: by default the natural result
// without trailing blanks, otherwise the result blank-padded or cut to that length.
inline constexpr std::size_t natural_length = std::string_view::npos;

// a-z become A-Z; every other character stays.
XTALMATH_API void UPCASE(std::string& text);
// A-Z become a-z; every other character stays.
XTALMATH_API void LOCASE(std::string& text);
// Left-justifies: leading blanks removed, the end filled with blanks.
XTALMATH_API void TRIM(std::string& text);
// Right-justifies: trailing blanks moved to the front.
XTALMATH_API void TRIMR(std::string& text);
// Position (from 1) of the last non-blank character; 0 for an empty or all-blank text.
XTALMATH_API int LENG(std::string_view text);

// The non-blank characters of the first 1000 characters of text, closed up.
XTALMATH_API std::string CONTRACTSTRING(std::string_view text, std::size_t length = natural_length);

// The file name at the end of a path: what follows the last "\" or "/" of its non-blank part,
// or the whole path when it has neither.
XTALMATH_API std::string SHORTNAME(std::string_view path, std::size_t length = natural_length);

// Read one number from the first blank-delimited field of the first 80 characters of text,
// as a Fortran Iw resp. Fw.0 edit descriptor of the field's width reads it: an optional sign
// and digits; a real may carry a point and an exponent (1.5E2, 1.5D2, 1.5e+2, 1.5+2) and a
// whole number 12 reads as 12.0. On any failure value is 0 and ierr 1, else ierr is 0.
// A value out of range (integer beyond 32 bits, real beyond double) is a failure.
XTALMATH_API void READIBUF(std::string_view text, int& value, int& ierr);
XTALMATH_API void READRBUF(std::string_view text, double& value, int& ierr);

// The suite's working text helpers. Inside the program a text is trimmed; a blank is the space
// character only (what fixed-column files and padded buffers hold). Case is ASCII: the files are,
// and a locale must never change how a card or a keyword compares. Results of the trims are views
// into the argument: they live as long as it does.
inline constexpr bool is_blank(std::string_view text) noexcept {
  return text.find_first_not_of(' ') == std::string_view::npos;
}
inline constexpr std::string_view trim_right(std::string_view text) noexcept {
  const std::size_t last = text.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view{} : text.substr(0, last + 1);
}
inline constexpr std::string_view trim_left(std::string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view{} : text.substr(first);
}
inline constexpr std::string_view trim(std::string_view text) noexcept { return trim_right(trim_left(text)); }

// Trims any white space (blank, tab, CR, LF, FF, VT): for lines of free-format files written by
// other programs, where a tab or a stray CR is not part of a value.
inline constexpr std::string_view white_space = " \t\r\n\f\v";
inline constexpr std::string_view trim_white(std::string_view text) noexcept {
  const std::size_t first = text.find_first_not_of(white_space);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(white_space) - first + 1);
}

inline constexpr char to_upper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }
inline constexpr char to_lower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline std::string upper(std::string_view text) {
  std::string r(text);
  for (char& c : r) c = to_upper(c);
  return r;
}
inline std::string lower(std::string_view text) {
  std::string r(text);
  for (char& c : r) c = to_lower(c);
  return r;
}

inline constexpr bool iequals(std::string_view a, std::string_view b) noexcept {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return to_upper(x) == to_upper(y); });
}
inline constexpr bool starts_with_nocase(std::string_view text, std::string_view head) noexcept {
  return text.size() >= head.size() && iequals(text.substr(0, head.size()), head);
}
inline constexpr bool ends_with_nocase(std::string_view text, std::string_view tail) noexcept {
  return text.size() >= tail.size() && iequals(text.substr(text.size() - tail.size()), tail);
}

// The lines of a text without their ends (a CR before the LF dropped too); a final line end makes no
// empty last line. The views point into the argument.
inline std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A line folded at its blanks into pieces of at most `width` characters, for a window that shows long texts:
// a message that names files and lines can run to any length. A word longer than that (a path) is never cut,
// which would leave a name that cannot be copied whole: it stands on a piece of its own (with the few short
// words before it, "in /a/long/path"), and the window makes room for it. The blanks at a fold are dropped;
// the views point into the argument.
inline std::vector<std::string_view> fold_at_blanks(std::string_view line, std::size_t width) {
  std::vector<std::string_view> out;
  while (line.size() > width && width > 0) {
    std::size_t cut = line.rfind(' ', width);
    if (cut == std::string_view::npos || cut == 0) {
      // The first word is longer than the width: it goes whole, up to the blank after it.
      cut = line.find(' ', 1);
      if (cut == std::string_view::npos) break;
    } else if (const std::size_t next = line.find(' ', cut + 1);
               cut <= width / 3 && (next == std::string_view::npos ? line.size() : next) - cut - 1 > width) {
      // A word too long for any line follows a few short ones: they stay with it rather than stand alone.
      if (next == std::string_view::npos) break;
      cut = next;
    }
    out.push_back(trim_right(line.substr(0, cut)));
    line.remove_prefix(cut);
    while (line.starts_with(' ')) line.remove_prefix(1);
  }
  out.push_back(line);
  return out;
}

// Cut or blank-padded to exactly `width` characters: a field of a fixed-column record or message.
inline std::string padded(std::string_view text, std::size_t width) {
  std::string r(text.substr(0, std::min(width, text.size())));
  r.resize(width, ' ');
  return r;
}

// A message as it begins a box or a line of its own: a text that opens with a word of small letters (the
// words of a refusal made to go on after a file's name, "the wavelength 11 A on the CELL card of a.ins ...")
// begins with its capital. A file's name ("sucrose.ins cannot be read"), a program's name before its colon
// ("hkl: ...") and a word with a digit or a point stay as they are spelled.
inline std::string sentence_start(std::string_view text) {
  std::string out(text);
  std::size_t end = 0;
  while (end < out.size() && out[end] >= 'a' && out[end] <= 'z') ++end;
  if (end > 0 && end < out.size() && out[end] == ' ') out[0] = to_upper(out[0]);
  return out;
}

// A number with `decimals` decimals as printf's %.*f writes it ("0.06419"), however many digits it has.
inline std::string fixed(double value, int decimals) {
  const int length = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  if (length <= 0) return {};
  std::string text(static_cast<std::size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
  text.pop_back();
  return text;
}

// Width of an atom label in the structure model.
inline constexpr std::size_t atom_label_length = 8;

// Puts brackets into an atom label after its element symbol: C12 -> C(12), CL1A -> CL(1A).
// The symbol has two characters when the second one is a letter. The label stays as it is when
// it is blank, already holds "(", is a bare symbol, or leaves no room for "(" within `declared`
// characters; ")" is added only when it still fits. The result is blank-padded to at least the
// label's former size, so "C12     " -> "C(12)   " and PTBRK("C12 ", 4) gives "C(12".
XTALMATH_API void PTBRK(std::string& label, std::size_t declared = atom_label_length);

// Takes the brackets out again: C(12) -> C12, keeping the label's size. A label without "("
// stays as it is.
XTALMATH_API void RMBRK(std::string& label);

}  // namespace xtalmath
