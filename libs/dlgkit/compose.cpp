/*
 * Joins the pieces of a window format within the buffer's length and hands the result, with its
 * values, to winio. A control with flags must give the same two flags to add_flag_values and
 * flag_codes, or its codes and values no longer match. An empty result from digits or false from
 * add_flag_values tells the caller to add nothing.
 */
#include "compose.hpp"

#include "gui/winio.hpp"

namespace dlgkit::detail {

std::optional<std::string> digits(int value, int max_digits) {
  if (value < 0) return std::nullopt;
  std::string s = std::to_string(value);
  if (s.size() > static_cast<std::size_t>(max_digits)) return std::nullopt;
  return s;
}

std::string fit(std::initializer_list<Piece> pieces, std::size_t buffer) {
  std::size_t total = 0;
  for (const Piece& p : pieces) total += p.s.size();

  if (total <= buffer) {
    std::string out;
    out.reserve(total);
    for (const Piece& p : pieces) out += p.s;
    return out;
  }

  // Shorten the longest texts until the whole fits (a format has at most two texts).
  std::vector<std::string_view> parts;
  parts.reserve(pieces.size());
  for (const Piece& p : pieces) parts.push_back(p.s);
  while (total > buffer) {
    std::size_t longest = parts.size();
    std::size_t i = 0;
    for (const Piece& p : pieces) {
      // The ">=" lets the later of equally long texts lose a character first: with a buffer of 10,
      // 4 fixed characters and two texts of 5, both end at 3.
      if (p.text && !parts[i].empty() && (longest == parts.size() || parts[i].size() >= parts[longest].size()))
        longest = i;
      ++i;
    }
    if (longest == parts.size()) break;  // only fixed pieces left: nothing more to shorten
    parts[longest].remove_suffix(1);
    --total;
  }

  std::string out;
  std::size_t i = 0;
  for (const Piece& p : pieces) {
    // A cut can leave a blank at the end, so the result may come out shorter than the buffer.
    out += p.text ? trim(parts[i]) : parts[i];
    ++i;
  }
  return out;
}

void append(std::string_view format, std::vector<gui::Value> values) { gui::winio(format, std::move(values)); }

bool add_flag_values(int hascb, int hasgrey, int& grey, const gui::Callback& cb, std::vector<gui::Value>& values) {
  auto is_flag = [](int f) { return f == 0 || f == 1; };
  if (!is_flag(hascb) || !is_flag(hasgrey)) return false;
  // The grey variable precedes the callback in the values, although flag_codes writes "^" before
  // "~".
  if (hasgrey == 1) values.push_back(gui::Value::ref(grey));
  if (hascb == 1) values.push_back(gui::Value::callback(cb));
  return true;
}

std::string flag_codes(int hascb, int hasgrey) {
  std::string codes;
  if (hascb == 1) codes += '^';
  if (hasgrey == 1) codes += '~';
  return codes;
}

void append_dialog_font(bool ms_sans_serif_installed) {
  if (ms_sans_serif_installed)
    append("%fn[MS Sans Serif]%ts&", {gui::Value::real(0.85)});
  else
    append("%fd&");
}

}  // namespace dlgkit::detail
