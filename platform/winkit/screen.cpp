// The screen, window places and fonts.
#include "winkit/screen.hpp"

#include "surface.hpp"

#include "gui/app.hpp"
#include "gui/winio.hpp"

#include <QApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>
#include <QWidget>

namespace winkit {

namespace {

// Falls back to the main screen when the handle is 0, names no window, or its window has no
// screen. The application must exist before any screen is asked for; the result can still be null,
// so callers test it.
QScreen* screen_of(int handle) {
  gui::ensure_application();
  if (handle)
    if (QWidget* w = gui::window_widget(handle); w && w->screen()) return w->screen();
  return QGuiApplication::primaryScreen();
}

}  // namespace

// Callers count from 1, the engine from 0. An index below 1 gives a blank without asking the
// engine.
std::string GETFONTNAME(int index) { return index >= 1 ? gui::font_name(index - 1) : std::string(); }

void GETFONTNAME(int index, gui::TextRef name) { detail::put_text(name, GETFONTNAME(index)); }

void GETWINDOWSIZE(int& width, int& height) {
  width = height = 0;
  if (QScreen* s = screen_of(0)) {
    width = s->geometry().width();
    height = s->geometry().height();
  }
}

void GETWINDOWSIZES(std::span<int> sizes) {
  int w = 0, h = 0;
  // This call also makes the application exist, which the style and the menu bar below need.
  GETWINDOWSIZE(w, h);
  const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  QMenuBar bar;  // an empty bar takes no room: measure one with a menu
  bar.addMenu("&File");
  const int menu = bar.sizeHint().height();
  const int values[4] = {w, h, title, menu};
  for (std::size_t i = 0; i < sizes.size() && i < 4; ++i) sizes[i] = values[i];
}

void GETWINDOWROOM(int& width, int& height) { gui::window_room(width, height); }

void GETWINDOWLOCATION(int handle, int& x, int& y, int& width, int& height) {
  x = y = width = height = 0;
  gui::ensure_application();
  QWidget* w = gui::window_widget(handle);
  if (!w) return;
  // The frame is included, so this is the outer size, title bar and borders too.
  QRect r = w->frameGeometry();
  x = r.x();
  y = r.y();
  width = r.width();
  height = r.height();
}

int GETSCREENCOLOURDEPTH(int handle) {
  QScreen* s = screen_of(handle);
  return s ? s->depth() : 0;
}

std::string GETCLEARWINVERSION() { return std::string("Qt ") + qVersion(); }

}  // namespace winkit
