// Composing window formats: trimming texts, writing counts, fitting texts into a format buffer.
#pragma once

#include "gui/value.hpp"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace dlgkit::detail {

// Every format except the long-text ones is composed within this many characters.
constexpr std::size_t kFormatBuffer = 80;

// The text cut at its last non-blank character (only the blank counts: texts are blank-padded).
constexpr std::string_view trim(std::string_view s) {
  auto end = s.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1);
}

constexpr bool is_blank(std::string_view s) { return trim(s).empty(); }

// The first n characters of s (all of s when it is shorter).
constexpr std::string_view first(std::string_view s, std::size_t n) { return s.substr(0, std::min(n, s.size())); }

// A count written in plain decimal without blanks, or nothing when it needs a sign or more than
// max_digits digits: such a count cannot be written into its format.
std::optional<std::string> digits(int value, int max_digits);

// One piece of a format: fixed text stays as it is, a caller's text may be shortened to fit.
struct Piece {
  std::string_view s;
  bool text = false;
};
inline Piece fixed(std::string_view s) { return {s, false}; }
inline Piece text(std::string_view s) { return {s, true}; }

// Joins the pieces. When the result would exceed `buffer` characters, the longest caller's text is
// shortened (the last of equally long ones first) until it fits, and every shortened text is
// trimmed again; the fixed pieces, and so the closing "]&", are never lost.
std::string fit(std::initializer_list<Piece> pieces, std::size_t buffer = kFormatBuffer);

// Appends one format with its values to the window being built; winio's result is not needed.
void append(std::string_view format, std::vector<gui::Value> values = {});

// The value lists of the controls with optional callback and grey variable. Gives false, with
// nothing added, unless both flags are 0 or 1: any other flag would leave the format's "^" and "~"
// codes and the values passed out of step.
bool add_flag_values(int hascb, int hasgrey, int& grey, const gui::Callback& cb, std::vector<gui::Value>& values);

// The "^" and "~" codes of the same controls.
std::string flag_codes(int hascb, int hasgrey);

// The dialog font: "MS Sans Serif" at 0.85 of the standard size when installed, else the default
// dialog font. Split from the font test so that both forms can be checked on any machine.
void append_dialog_font(bool ms_sans_serif_installed);

// True when the font list holds `name`. font_at(0), font_at(1) ... give the installed names until an
// empty or all-blank one; each name is taken as an 80-character blank-padded text and compared with
// `name` as padded texts (case matters, trailing blanks do not). The list is always read to its end.
template <class FontAt>
bool font_listed(std::string_view name, FontAt&& font_at) {
  const std::string_view wanted = trim(name);
  bool found = false;
  for (int i = 0;; ++i) {
    const std::string font = font_at(i);
    const std::string_view padded = trim(first(font, kFormatBuffer));
    if (padded.empty()) break;
    if (padded == wanted) found = true;
  }
  return found;
}

// Clamps a colour component into 0 to 255.
inline void clamp_component(int& c) { c = c < 0 ? 0 : (c > 255 ? 255 : c); }

}  // namespace dlgkit::detail
