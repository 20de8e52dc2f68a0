// orvex.ini: the suite's one configuration file in the home folder, and the tables it keeps besides
// PROJECT_STATE, OPTION_FLAGS, EXTERNAL_PROGRAM_TABLE and PROJECT_HISTORY (project_history.hpp): web links, user
// menu items, colour tables.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvex {

// The links of the Help menu by fixed number 1..17: the 14 that orvex.ini keeps under their keys, the
// problem-report link (built in, never stored) and the name and version of the running system (filled by
// the main program at start, shown on the system-information page, never stored).
class WebLinkTable {
 public:
  static constexpr int links = 17;
  static constexpr int keyed = 14;
  std::string& operator[](int n) { return links_.at(checked(n)); }
  const std::string& operator[](int n) const { return links_.at(checked(n)); }

 private:
  static std::size_t checked(int n) {
    if (n < 1 || n > links) throw std::out_of_range("web link " + std::to_string(n));
    return static_cast<std::size_t>(n);
  }
  std::array<std::string, links + 1> links_{};
};

extern WebLinkTable WEB_LINK_TABLE;

namespace web_link {
enum : int {
  CheckCIF = 1,
  Home = 2,
  FAQ = 3,
  Help = 4,
  CCDC = 5,
  CCP14 = 6,
  CRYSTALS = 7,
  IUCr = 8,
  JANA = 9,
  PLATON = 10,
  SHELX = 11,
  SINCRIS = 12,
  KOB = 13,
  XTAL = 14,
  ProblemReport = 15,
  SystemName = 16,
  SystemVersion = 17,
};
}  // namespace web_link

// The orvex.ini key of web link 1..14 ("CheckCIF_URL" ...).
std::string_view web_link_key(int n);
// The built-in address of web link 1..15: Orvex's own pages (home, FAQ, help, problem reports, the KOB
// programs) are the README of the installation, the others the home pages of their programs.
std::string default_web_link(int n);

// Items the user added to the menus Model ... Publish (at most 10 a menu). Menus by number 1..9.
struct UserMenuItem {
  std::string tag;        // the item text, at most 12 characters
  std::string program;    // path of the program the item starts
  std::string arguments;  // its argument text
};

class UserMenuTable {
 public:
  static constexpr int menus = 9;
  static constexpr int items_per_menu = 10;
  // Menu m (1..9), item i (1..10).
  UserMenuItem& item(int m, int i) { return items_.at(menu_index(m)).at(item_index(i)); }
  const UserMenuItem& item(int m, int i) const { return items_.at(menu_index(m)).at(item_index(i)); }
  int& count(int m) { return counts_.at(menu_index(m)); }
  int count(int m) const { return counts_.at(menu_index(m)); }
  void clear() { *this = UserMenuTable{}; }

 private:
  static std::size_t menu_index(int m) {
    if (m < 1 || m > menus) throw std::out_of_range("user menu " + std::to_string(m));
    return static_cast<std::size_t>(m - 1);
  }
  static std::size_t item_index(int i) {
    if (i < 1 || i > items_per_menu) throw std::out_of_range("user menu item " + std::to_string(i));
    return static_cast<std::size_t>(i - 1);
  }
  // Default-initialised (empty texts): a braced initialiser here crashes clang 14, which the fuzz build uses.
  std::array<std::array<UserMenuItem, items_per_menu>, menus> items_;
  std::array<int, menus> counts_{};
};

extern UserMenuTable USER_MENU_TABLE;

// "Model", "Data", "Absorb", "Solve", "Refine", "Maps", "Graphics", "Analyse", "Publish" for 1..9.
std::string_view user_menu_name(int m);

// Colours of the contour display and of the 2-D graph window, as RGB values (red + 256 green +
// 65536 blue, as winkit's RGB makes them). Graph colours: 1 data points, 2 curve, 3 background,
// 4 axes, 5 axis text, 6 title.
struct ColourTables {
  std::array<int, 6> contour{};
  std::array<int, 6> graph{};
  void set_defaults();
};

extern ColourTables COLOUR_TABLES;

// The folders that a running program implies when orvex.ini names none (or names one that is gone):
// suite and outside programs beside the program itself, the data files in "data" and the help pages in
// "help" of the installation, which is the folder above a "bin" folder holding the program.
struct InstallationFolders {
  std::string programs;      // ends in "/"
  std::string system_files;  // ends in "/"
  std::string help;          // ends in "/"
};
InstallationFolders installation_folders(std::string_view program_path);

// Loads orvex.ini from PROJECT_STATE's home folder into PROJECT_STATE, OPTION_FLAGS, EXTERNAL_PROGRAM_TABLE,
// PROJECT_HISTORY and the tables above, after setting their file defaults. A missing file leaves the defaults
// and fills the program slots from the outside programs installed (locate.hpp). A home folder that is blank
// or longer than 242 characters is reported and ends the program. Keys are recognised in any section and any
// case by the start of their line; values keep their case and length.
void READINITFILE();

// Rewrites orvex.ini whole from memory, atomically: a reader (or the next start after a crash) sees the old
// file or the new one, never a mixture. A failure leaves the old file and is not reported.
void WRITEINITFILE();

// The work of WRITEINITFILE into `file`. `after_line` (when set) runs after each line is written, with its
// number from 1; an exception it throws abandons the write, leaving the old file. False when the file could
// not be written.
bool write_init_file(const std::filesystem::path& file, const std::function<void(int line_number)>& after_line = {});

// The value of one setting line: the text after its first "=", left-justified and trimmed. `value` stays
// unchanged when the line has no "=".
void GETINITPAR(std::string_view line, std::string& value);

}  // namespace orvex
