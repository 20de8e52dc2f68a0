#include "gui/app.hpp"

#include <QApplication>
#include <QGuiApplication>

#include <cstdlib>

namespace gui {

void ensure_application() {
  if (QApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "orvex";
  static char* argv[] = {name, nullptr};
  new QApplication(argc, argv);
}

bool has_display() {
  ensure_application();
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

} // namespace gui
