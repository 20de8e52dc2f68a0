#include "orvex/core/screen.hpp"

#include "gui/app.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStyle>

namespace orvex {

std::array<int, 4> screen_sizes() {
  gui::ensure_application();
  std::array<int, 4> sizes{};
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    sizes[0] = screen->geometry().width();
    sizes[1] = screen->geometry().height();
  }
  sizes[2] = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  QMenuBar bar;  // an empty bar takes no room: measure one with a menu
  bar.addMenu("&File");
  sizes[3] = bar.sizeHint().height();
  return sizes;
}

}  // namespace orvex
