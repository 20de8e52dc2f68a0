/*
 * Carries a chosen menu item from the window to its routine. A callback reads the item's text from
 * the window at once and queues a command; when that command runs, the text is looked up among the
 * table items of the same callback id and the routine of the match is started. The same table also
 * yields the list of items whose routine is not available.
 */
#include "orvex/shell/menus.hpp"

#include "menu_table.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/window_services.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>

#include "gui/winio.hpp"

#include <utility>

namespace orvex {

namespace {

bool known_callback(int id) { return (id >= 1 && id <= detail::menu_count) || (id >= 51 && id <= 54) || id == 61; }

}  // namespace

// Returns true once a match was handed to run_menu_routine, even if that only showed the box for a
// module not in this build; false when nothing matched. The first match in table order wins, so
// two items with the same text need different callback ids.
bool dispatch_menu_item(int id, std::string_view key) {
  const std::string wanted(xtalmath::trim_right(key));
  const auto items = detail::main_menu_items();
  for (std::size_t n = 0; n < items.size(); ++n) {
    if (detail::menu_callback_id(n) != id || items[n].kind == detail::ItemKind::dynamic) continue;
    if (detail::menu_item_key(items[n].text) != wanted) continue;
    // Declared before the call and kept to the end of the block, so it exists for as long as the
    // routine runs.
    ChosenMenuItem current(wanted);
    detail::run_menu_routine(items[n].routine, detail::menu_item_name(items[n].text));
    return true;
  }
  // The command-block items that close the XTAL submenu.
  if (id == 61) {
    const auto& blocks = detail::xtal_command_blocks();
    if (std::find(blocks.begin(), blocks.end(), wanted) != blocks.end()) {
      ChosenMenuItem current(wanted);
      detail::run_menu_routine("RUN_XTAL", wanted);
      return true;
    }
  }
  return false;
}

int menu_callback(int id) {
  // An id outside 1 to 11, 51 to 54 and 61 queues nothing, yet returns the same 2.
  if (!known_callback(id)) return 2;
  // The text is read now: by the time a queued command runs, another item may have been chosen.
  std::string key(xtalmath::trim_right(gui::callback_string("CURRENT_MENU_ITEM")));
  run_command([id, key] { dispatch_menu_item(id, key); });
  return 2;
}

int FMENU1() { return menu_callback(1); }
int FMENU2() { return menu_callback(2); }
int FMENU3() { return menu_callback(3); }
int FMENU4() { return menu_callback(4); }
int FMENU5() { return menu_callback(5); }
int FMENU51() { return menu_callback(51); }
int FMENU52() { return menu_callback(52); }
int FMENU53() { return menu_callback(53); }
int FMENU54() { return menu_callback(54); }
int FMENU6() { return menu_callback(6); }
int FMENU61() { return menu_callback(61); }
int FMENU7() { return menu_callback(7); }
int FMENU8() { return menu_callback(8); }
int FMENU9() { return menu_callback(9); }
int FMENU10() { return menu_callback(10); }
int FMENU11() { return menu_callback(11); }

std::vector<std::string> menu_items_not_in_build() {
  std::vector<std::string> out;
  const auto items = detail::main_menu_items();
  for (const auto& item : items) {
    // The exit item is bound to F_EXIT itself, not through its label.
    if (item.routine.empty() || item.kind == detail::ItemKind::exit || detail::routine_available(item.routine))
      continue;
    out.push_back(std::string(detail::menu_title(item.menu)) + " > " + detail::menu_item_name(item.text) + " (" +
                  std::string(item.routine) + ")");
  }
  return out;
}

}  // namespace orvex
