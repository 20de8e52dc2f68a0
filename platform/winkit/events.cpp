// Event yields, pending keys, and the program's end.
#include "winkit/events.hpp"

#include "gui/app.hpp"
#include "gui/messaging.hpp"
#include "syskit/atomic_file.hpp"

#include <QApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>

namespace winkit {

namespace {

constexpr auto kYieldInterval = std::chrono::milliseconds(50);
constexpr std::size_t kMaxKeys = 64;

// PC scan codes of the keys that have no character, reported as 256 + code.
int special_key(int key) {
  if (key >= Qt::Key_F1 && key <= Qt::Key_F10) return 256 + 59 + (key - Qt::Key_F1);
  switch (key) {
  case Qt::Key_F11: return 256 + 133;
  case Qt::Key_F12: return 256 + 134;
  case Qt::Key_Home: return 256 + 71;
  case Qt::Key_Up: return 256 + 72;
  case Qt::Key_PageUp: return 256 + 73;
  case Qt::Key_Left: return 256 + 75;
  case Qt::Key_Right: return 256 + 77;
  case Qt::Key_End: return 256 + 79;
  case Qt::Key_Down: return 256 + 80;
  case Qt::Key_PageDown: return 256 + 81;
  case Qt::Key_Insert: return 256 + 82;
  case Qt::Key_Delete: return 256 + 83;
  case Qt::Key_Return:
  case Qt::Key_Enter: return 13;
  case Qt::Key_Escape: return 27;
  case Qt::Key_Backspace: return 8;
  case Qt::Key_Tab: return 9;
  default: return 0;
  }
}

// Watches every key press of the program; the keys wait until GTKY1 takes them. The windows still get
// their keys as before.
class KeyWatch : public QObject {
 public:
  std::deque<int> keys;

 protected:
  bool eventFilter(QObject* receiver, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    // A key goes first to the widget with the focus (the window system's own window passes it on
    // before: not counted), then, while ignored, up through its parents: counted once.
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget) return false;
    const bool passed_up =
        e == last_ && last_receiver_ && widget != last_receiver_ && widget->isAncestorOf(last_receiver_);
    last_ = e;
    last_receiver_ = widget;
    if (passed_up) return false;
    auto* k = static_cast<QKeyEvent*>(e);
    int code = special_key(k->key());
    if (code == 0 && !k->text().isEmpty()) code = k->text().at(0).unicode();
    if (code == 0) return false;
    if (keys.size() < kMaxKeys) keys.push_back(code);
    return false;
  }

 private:
  const QEvent* last_ = nullptr;
  QPointer<QWidget> last_receiver_;
};

KeyWatch* key_watch() {
  static KeyWatch* w = nullptr;
  if (!w) {
    gui::ensure_application();
    w = new KeyWatch;
    QCoreApplication::instance()->installEventFilter(w);
  }
  return w;
}

void flush_output() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

}  // namespace

void TEMP_YIELD() {
  static std::chrono::steady_clock::time_point last{};
  auto now = std::chrono::steady_clock::now();
  if (now - last < kYieldInterval) return;
  last = now;
  if (!QCoreApplication::instance()) return;
  const gui::ScopedActivity working(gui::Activity::own_work);
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

int GTKY1() {
  // Keys arrive while events are processed (TEMP_YIELD, SLEEP, the windows' own loops), not here: a
  // poll must not run other callbacks.
  KeyWatch* w = key_watch();
  if (w->keys.empty()) return 0;
  int k = w->keys.front();
  w->keys.pop_front();
  return k;
}

void ABORTPROGRAM(int status) {
  // Nothing unwinds: what was being written goes, not its temporary file.
  syskit::remove_unfinished_files();
  gui::stop_all_listening();
  flush_output();
  std::_Exit(status);
}

void EXITPROGRAM(int status) {
  gui::stop_all_listening();
  flush_output();
  std::exit(status);
}

}  // namespace winkit
