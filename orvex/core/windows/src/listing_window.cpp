/*
 * Reads a text file whole and shows it in a scrolling output window, reusing the window already
 * held under the same title. Reading comes first, so a file that fails to open or read leaves an
 * earlier listing untouched.
 */
#include "orvex/core/listing_window.hpp"

#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QWidget>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>

#include "fortio/lines.hpp"
#include "gui/app.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/screen.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// Owns the windows by title for the rest of the run, since entries are not removed here; two files
// shown under one caption therefore share a window.
std::map<std::string, std::unique_ptr<gui::OutputWindow>>& windows() {
  static std::map<std::string, std::unique_ptr<gui::OutputWindow>> open;
  return open;
}

}  // namespace

bool SHOWLISTING(std::string_view file, std::string_view caption) {
  const std::string path(xtalmath::trim(file));
  std::string title(xtalmath::trim(caption));
  if (title.empty()) title = std::filesystem::path(path).filename().string();
  std::vector<std::string> lines;
  try {
    fortio::LineReader in(path);
    for (std::string_view line; in.next(line);) lines.emplace_back(line);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot show the listing " + path + "%nl" + e.what());
    return false;
  }
  if (!gui::has_display()) return true;  // nobody would see it; the file is there to read

  std::size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  const auto screen = screen_sizes();
  // A new title inserts a null pointer, which the block below fills through this reference.
  auto& window = windows()[title];
  if (!window) {
    gui::OutputWindowSpec spec;
    spec.caption = title;
    spec.max_lines = 0;  // the whole listing, however long
    spec.echo = gui::OutputWindowSpec::Echo::off;
    spec.width = 900;
    // A 1920 by 1080 screen gives height 720 at position 240, 135; sizes of zero give 300 at 0, 0.
    spec.height = std::max(300, screen[1] * 2 / 3);
    spec.x = std::max(0, screen[0] / 8);
    spec.y = std::max(0, screen[1] / 8);
    window = std::make_unique<gui::OutputWindow>(spec);
  }
  window->clear();
  for (const std::string& line : lines) window->write_line(line);
  window->refresh();
  // Wide enough for the longest line in the window's own font, as far as the screen allows.
  if (QPlainTextEdit* view = window->text_view()) {
    const QFontMetrics metrics(view->font());
    // Room for at least 40 characters plus 60 pixels, capped at 1880 on a screen 1920 wide; an
    // unknown screen width sets no cap.
    const int wanted =
        metrics.horizontalAdvance(QString(static_cast<int>(std::max<std::size_t>(longest, 40)), 'M')) + 60;
    QWidget* frame = window->widget();
    const int limit = screen[0] > 0 ? screen[0] - 40 : wanted;
    frame->resize(std::min(wanted, limit), frame->height());
    // Puts the cursor back at the first line after the text was written.
    view->moveCursor(QTextCursor::Start);
  }
  window->widget()->show();
  window->widget()->raise();
  return true;
}

}  // namespace orvex
