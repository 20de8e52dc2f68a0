// The item table of the main window's eleven menus: every item in display order with its level, its
// text (the dispatch key), when it is present, its grey control and the routine it reaches.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::detail {

// Conditions of presence, decided once when the tree is built.
enum Need : unsigned {
  always = 0,
  not_teaching = 1u << 0,
  local_mode = 1u << 3,
  maintain_backup = 1u << 4,  // option MaintainBackup
  dynamic_menus = 1u << 5,    // option UseDynamicMenus on
  static_menus = 1u << 6,     // option UseDynamicMenus off
  dplot_found = 1u << 7,      // the plotting program DPLOT was located at start-up
};

enum class ItemKind { plain, checked, dynamic, help, exit };

struct Presence {
  unsigned need = always;
  int slot = 0;       // this program slot must not be blank
  int slot2 = 0;      // nor this one
  int file_slot = 0;  // the path of this program slot must name an existing file
  int grey = 0;       // grey control that enables the item ("~" in its text)

  constexpr Presence with_slot(int s, int s2 = 0) const {
    Presence p = *this;
    p.slot = s;
    p.slot2 = s2;
    return p;
  }
  constexpr Presence with_file(int s) const {
    Presence p = *this;
    p.file_slot = s;
    return p;
  }
  constexpr Presence with_grey(int g) const {
    Presence p = *this;
    p.grey = g;
    return p;
  }
  constexpr Presence and_need(unsigned n) const {
    Presence p = *this;
    p.need |= n;
    return p;
  }
};

struct MenuItemSpec {
  int menu = 0;  // 1 File ... 11 Help
  int level = 1;
  std::string_view text;     // as handed to the dialog library, markers and blanks included
  std::string_view routine;  // label of the routine (menu_routine_available / set_menu_routine)
  Presence presence;
  ItemKind kind = ItemKind::plain;
  int list = 0;  // dynamic lists: the list number (MenuState::anchor)
};

inline constexpr int menu_count = 11;
std::string_view menu_title(int menu);  // "File" ... "Help"

std::span<const MenuItemSpec> main_menu_items();

// The callback that serves item n of main_menu_items(): the menu's number 1..11, except the four KOB
// submenus of Solve (51 KOB-92, 52 KOB-97, 53 KOB-2002, 54 KOB-2004) and the XTAL submenu of Refine
// (61), whose items repeat texts of other submenus.
int menu_callback_id(std::size_t n);

// The command blocks of XTAL's xtalcom.dat (XTAL_READ with a blank name): from each "$COM" card without
// "END" in it, characters 6 to 11, upper-cased and left-justified; blank and "#" lines skipped; at most 20.
// A file that cannot be read gives none.
inline constexpr std::size_t max_xtal_command_blocks = 20;
std::vector<std::string> read_xtal_command_blocks(const std::filesystem::path& file);
// The blocks of this run, collected when the menus are built with XTAL configured; each is the item
// "~" + name at the end of the XTAL submenu, reaching RUN_XTAL with its name as the chosen item.
std::vector<std::string>& xtal_command_blocks();

// Whether an item is present under the current project state, options and program slots.
bool item_present(const MenuItemSpec& item);

// The chosen item's key as the window reports it: the innermost item's own text, "&" kept, without
// "~", "#", "|," and ",|" and without the enclosing menu names.
std::string menu_item_key(std::string_view text);
// The same without the "&" access markers, for messages.
std::string menu_item_name(std::string_view text);

// Routines the shell itself serves, by label; nullptr when the label is not one of them.
const std::function<void()>* builtin_routine(std::string_view label);

// Whether a label has a routine: one set through set_menu_routine (routines.hpp), which takes
// precedence, or one the shell serves.
bool routine_available(std::string_view label);

// Runs the routine of a label; without one, the box saying that the module named is not in this build.
void run_menu_routine(std::string_view label, std::string_view name);
void not_in_build(std::string_view name);

}  // namespace orvex::detail
