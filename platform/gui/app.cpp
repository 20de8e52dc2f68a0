#include "gui/app.hpp"

#include "gui/driver.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QtGlobal>

#include <cstdlib>

namespace gui {

namespace detail {
void driver_application_started();
}

namespace {

QtMessageHandler previous_handler = nullptr;

// The offscreen platform says for every window that it cannot pass size hints on; that is noise.
void filter_messages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains("does not support propagateSizeHints")) return;
  if (previous_handler) previous_handler(type, context, message);
}

}  // namespace

void ensure_application() {
  if (QApplication::instance()) return;
  if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY"))
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  // QApplication keeps references to argc and argv for its whole life.
  static int argc = 1;
  static char name[] = "orvex";
  static char* argv[] = {name, nullptr};
  previous_handler = qInstallMessageHandler(filter_messages);
  new QApplication(argc, argv);
  detail::driver_application_started();
}

bool has_display() {
  ensure_application();
  const QString platform = QGuiApplication::platformName();
  return platform != "offscreen" && platform != "minimal";
}

bool unattended() { return !has_display() && driver().idle(); }

}  // namespace gui
