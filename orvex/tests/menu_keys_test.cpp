// The main window's items reach their routines by a label written like a call ("RUN_DREAM (3)"): a label
// that names no routine would show only when a user chose the item. Every item of the table is resolved
// here against the program as orvex32 puts it together, and so is every button of the tool bar.
#include "orvex/core/routines.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/shell/menus.hpp"
#include "orvex/subsystems.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace orvex {
namespace {

bool listed(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(MenuKeys, EveryItemOfTheMainMenusAndToolBarReachesARoutine) {
  // Without the subsystems their items are reported, which shows the walk covers the module items.
  const auto shell_alone = menu_items_not_in_build();
  EXPECT_TRUE(listed(shell_alone, "Absorb > GAUSSIAN (RUN_GAUSSIAN)"));
  EXPECT_TRUE(listed(shell_alone, "Data > Import CAD4 file (RUN_DREAM (3))"));
  EXPECT_FALSE(listed(shell_alone, "File > Preferences (OVXSETPREFERENCES)"));
  EXPECT_TRUE(listed(tool_bar_buttons_not_in_build(), "Run SHELX Graphical Model Editor (RUN_MODELDRAW)"));

  install_subsystems();
  std::string unresolved;
  for (const auto& line : menu_items_not_in_build()) unresolved += "\n  " + line;
  EXPECT_TRUE(unresolved.empty()) << "items whose label names no routine:" << unresolved;

  unresolved.clear();
  for (const auto& line : tool_bar_buttons_not_in_build()) unresolved += "\n  " + line;
  EXPECT_TRUE(unresolved.empty()) << "tool-bar buttons whose label names no routine:" << unresolved;

  // A label written a little differently from the one its module sets resolves to nothing.
  EXPECT_TRUE(menu_routine_available("RUN_DREAM (3)"));
  EXPECT_FALSE(menu_routine_available("RUN_DREAM(3)"));
  EXPECT_FALSE(menu_routine_available("RUN_DREAM (99)"));
}

}  // namespace
}  // namespace orvex
