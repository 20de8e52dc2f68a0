// Dynamic menu items, the list-box callback and the busy cursor.
#include "winkit/menus.hpp"

#include "surface.hpp"

#include "gui/app.hpp"
#include "gui/winio.hpp"

#include <QApplication>
#include <QCursor>

namespace winkit {

int ADDDYNAMICMENUITEM(int anchor, std::string_view text, int enabled, int checked, gui::Callback cb) {
  return gui::add_dynamic_menu_item(anchor, detail::trimmed(text), std::move(cb), enabled != 0, checked != 0) ? 1 : 0;
}

int REMOVEDYNAMICMENUITEM(int anchor) { return gui::remove_dynamic_menu_item(anchor) ? 1 : 0; }

int LBSELECT() { return 2; }

namespace {
bool& waiting() {
  static bool w = false;
  return w;
}
}  // namespace

void SETWAITINGCURSOR() {
  gui::ensure_application();
  if (waiting()) return;  // one busy cursor, however often it is asked for
  QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  waiting() = true;
}

void SETSTANDARDCURSOR() {
  if (!waiting() || !QApplication::instance()) return;
  QApplication::restoreOverrideCursor();
  waiting() = false;
}

}  // namespace winkit
