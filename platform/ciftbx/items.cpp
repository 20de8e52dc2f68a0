// The values of a CIF's data items, scanned token by token as CIF 1.1 reads them, past any fault.
#include "ciftbx/items.hpp"

#include <vector>

#include "cif_text.hpp"

namespace ciftbx {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The scan's position in the text, with the line it stands on.
struct Cursor {
  std::string_view text;
  std::size_t at = 0;
  long line = 1;
  bool line_start = true;  // nothing but this line's first character lies between the last line end and `at`

  bool done() const { return at >= text.size(); }
  char peek() const { return text[at]; }
  void step() {
    line_start = text[at] == '\n';
    if (line_start) ++line;
    ++at;
  }
  // Past blanks, line ends and comments.
  void skip_space() {
    while (!done()) {
      if (is_blank(peek())) {
        step();
      } else if (peek() == '#') {
        while (!done() && peek() != '\n') step();
      } else {
        return;
      }
    }
  }
  // Up to the first blank (or the end), from `start`.
  std::string_view bare(std::size_t start) {
    while (!done() && !is_blank(peek())) step();
    return text.substr(start, at - start);
  }
  // A quoted string from its opening quote at `start`: it closes at the same quote followed by a blank or
  // the end; without one, the line ends it.
  std::string_view quoted(std::size_t start) {
    const char quote = peek();
    step();
    while (!done() && peek() != '\n') {
      if (peek() == quote && (at + 1 == text.size() || is_blank(text[at + 1]))) {
        step();
        return text.substr(start, at - start);
      }
      step();
    }
    return text.substr(start, at - start);
  }
  // A text field from its opening semicolon at `start` to the semicolon that opens a later line (or the end).
  std::string_view text_field(std::size_t start) {
    step();
    while (!done()) {
      if (peek() == ';' && line_start) {
        step();
        return text.substr(start, at - start);
      }
      step();
    }
    return text.substr(start, at - start);
  }
};

bool keyword(std::string_view token, std::string_view word) { return detail::istarts_with(token, word); }

}  // namespace

void scan_items(std::string_view text, const std::function<bool(const ItemValue&)>& visit) {
  Cursor c{text};
  std::string_view pending;             // a data name waiting for its value
  std::vector<std::string_view> names;  // of the loop being read
  bool loop_header = false;             // names of the loop still come
  int loop = 0;
  std::size_t values = 0;  // of the loop so far
  const auto end_loop = [&] {
    names.clear();
    loop_header = false;
  };
  while (true) {
    c.skip_space();
    if (c.done()) return;
    const std::size_t start = c.at;
    const long line = c.line;
    std::string_view token;
    if (c.peek() == ';' && c.line_start) {
      token = c.text_field(start);
    } else if (c.peek() == '\'' || c.peek() == '"') {
      token = c.quoted(start);
    } else {
      token = c.bare(start);
      if (token.front() == '_') {
        if (loop_header) {
          names.push_back(token);
        } else {
          end_loop();
          pending = token;
        }
        continue;
      }
      if (keyword(token, "loop_")) {
        end_loop();
        pending = {};
        loop_header = true;
        ++loop;
        values = 0;
        continue;
      }
      if (keyword(token, "data_") || keyword(token, "save_") || keyword(token, "global_") || keyword(token, "stop_")) {
        end_loop();
        pending = {};
        continue;
      }
    }
    if (!pending.empty()) {
      if (!visit(ItemValue{pending, token, line, 0, 0})) return;
      pending = {};
    } else if (!names.empty()) {
      loop_header = false;
      if (!visit(ItemValue{names[values % names.size()], token, line, loop, values / names.size()})) return;
      ++values;
    }
  }
}

std::string item_text(std::string_view raw) {
  if (detail::is_null(raw)) return {};
  // A text field is the only value that holds a line end.
  if (!raw.empty() && raw.front() == ';' && raw.find('\n') != std::string_view::npos) {
    std::string_view content = raw.substr(1);
    if (const auto last = content.rfind('\n');
        last != std::string_view::npos && detail::trim(content.substr(last)) == ";")
      content = content.substr(0, last);
    std::string out;
    while (!content.empty()) {
      const auto end = content.find('\n');
      const std::string_view one = detail::trim(content.substr(0, end));
      if (!one.empty()) (out += out.empty() ? "" : " ") += one;
      content = end == std::string_view::npos ? std::string_view{} : content.substr(end + 1);
    }
    return out;
  }
  if (!raw.empty() && (raw.front() == '\'' || raw.front() == '"')) {
    const char quote = raw.front();
    raw.remove_prefix(1);
    // A string whose line ended it before its closing quote keeps what it has.
    if (!raw.empty() && raw.back() == quote) raw.remove_suffix(1);
  }
  return std::string(detail::trim(raw));
}

}  // namespace ciftbx
