#include "gui/start_words.hpp"

#include <unistd.h>

#include <QApplication>

#include <algorithm>
#include <cctype>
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

// The words as the box shows them: without the program's name in front ("ccdpanel: "), which the box's
// caption gives, and every "%" kept as itself (the box reads layout codes); the box folds the lines and
// begins them with a capital.
std::string boxed(std::string_view caption, std::string_view words) {
  if (words.size() > caption.size() + 2 && words.substr(caption.size(), 2) == ": " &&
      std::equal(caption.begin(), caption.end(), words.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
      }))
    words.remove_prefix(caption.size() + 2);
  std::string out;
  for (const char c : words) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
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
  message_box(caption, boxed(caption, words), Icon::information, Buttons::ok);
}

}  // namespace gui
