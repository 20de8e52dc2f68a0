#include "gui/start_words.hpp"

#include <unistd.h>

#include <QApplication>

#include <cstdlib>
#include <iostream>
#include <string>

#include "gui/app.hpp"
#include "gui/message_box.hpp"

namespace gui {

namespace {

bool set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// The words as the box shows them: lines of at most about 90 characters, broken at blanks, and every "%"
// kept as itself (the box reads layout codes).
std::string boxed(std::string_view words) {
  constexpr std::size_t width = 90;
  std::string out, line;
  std::size_t start = 0;
  while (start < words.size()) {
    std::size_t end = words.find(' ', start);
    if (end == std::string_view::npos) end = words.size();
    const std::string_view word = words.substr(start, end - start);
    if (!line.empty() && line.size() + 1 + word.size() > width) {
      out += line + "%nl";
      line.clear();
    }
    if (!line.empty()) line += ' ';
    for (char c : word) line += c == '%' ? std::string("%%") : std::string(1, c);
    start = end + 1;
  }
  return out + line;
}

}  // namespace

bool started_from_desktop() {
  if (isatty(STDERR_FILENO)) return false;
  if (set("DISPLAY") || set("WAYLAND_DISPLAY")) return true;
  return QApplication::instance() != nullptr && has_display();
}

void say_at_start(std::string_view caption, std::string_view words) {
  std::cerr << words << std::endl;
  if (!started_from_desktop()) return;
  ensure_application();
  if (unattended()) return;
  message_box(caption, boxed(words), Icon::information, Buttons::ok);
}

}  // namespace gui
