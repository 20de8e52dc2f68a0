// orvex.ini: reading it key by key, writing it whole through the atomic writer.
#include "orvex/core/ini_file.hpp"

#include "orvex/core/card_fields.hpp"
#include "orvex/core/fatal.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/project_history.hpp"
#include "orvex/core/system_utils.hpp"
#include "xtalmath/text.hpp"

#include "fortio/lines.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"
#include "syskit/environment.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <vector>

namespace orvex {

// Keeps the program's settings in memory in step with orvex.ini in the home folder. READINITFILE
// lays down defaults, feeds the file line by line to read_setting, whose helpers store into the
// shared tables, OPTION_FLAGS and PROJECT_STATE, and then repairs the folders. WRITEINITFILE goes
// the other way: it composes the whole text from that same state and replaces the file. Nothing of
// the old file is copied over, so comments and unrecognised keys in it do not survive a write.
// PROJECT_STATE must already hold the home folder and the program path, since the file's place and
// the default folders are derived from them.
WebLinkTable WEB_LINK_TABLE;
UserMenuTable USER_MENU_TABLE;
ColourTables COLOUR_TABLES;

namespace fs = std::filesystem;

namespace {

constexpr std::size_t longest_home_folder = 242;

// Indexed by link number, with an empty entry 0 so that numbering starts at 1. The order must
// agree with web_defaults, because text_setting, compose_init_file and default_web_link use the
// same number for a link's key, address and default.
constexpr std::array<std::string_view, WebLinkTable::keyed + 1> web_keys = {
    "",         "CheckCIF_URL", "Home_URL",   "FAQ_URL",   "Help_URL",    "CCDC_URL", "CCP14_URL", "CRYSTALS_URL",
    "IUCr_URL", "JANA_URL",     "PLATON_URL", "SHELX_URL", "SINCRIS_URL", "KOB_URL",  "XTAL_URL"};

// Orvex's own pages are its README, which the build places beside the data files; the others are the
// home pages of the programs and services the Help menu leads to.
constexpr std::array<std::string_view, 16> web_defaults = {
    "",
    "https://checkcif.iucr.org/",
    "",  // Home: the README, see default_web_link
    "",  // FAQ
    "",  // Help
    "https://www.ccdc.cam.ac.uk/",
    "http://www.ccp14.ac.uk/",
    "https://www.xtl.ox.ac.uk/crystals.html",
    "https://www.iucr.org/",
    "http://jana.fzu.cz/",
    "https://www.platonsoft.nl/platon/",
    "https://shelx.uni-goettingen.de/",
    "https://www.iucr.org/resources/data",
    "",  // KOB: the suite's own direct-methods program, in the README
    "https://xtal.sourceforge.net/",
    "",  // problem reports: the README as well
};

// The first three letters of a name, lower-cased, must equal the entry of menu_codes at the same
// index. The writer puts the name into a UserMenuItem line and the reader recognises the menu by
// those three letters, so "Absorb" comes back as "abs", menu 3.
constexpr std::array<std::string_view, UserMenuTable::menus + 1> menu_names = {
    "", "Model", "Data", "Absorb", "Solve", "Refine", "Maps", "Graphics", "Analyse", "Publish"};
constexpr std::array<std::string_view, UserMenuTable::menus + 1> menu_codes = {"",    "mod", "dat", "abs", "sol",
                                                                               "ref", "map", "gra", "ana", "pub"};

// Slots that older files named by keys of their own.
struct OlderProgramKey {
  std::string_view key;
  int slot;
};
// Keys stand in lower case and with their "=", since text_setting compares them with the start of
// a lower-cased line. They are read but not written: the value lands in a numbered slot and
// compose_init_file saves it as SysExec(nn).
constexpr OlderProgramKey older_program_keys[] = {
    {"wordprocessorexecutable=", 1}, {"postscriptviewexecutable=", 2}, {"hpglviewexecutable=", 3},
    {"rasmolexecutable=", 4},        {"ellviewexecutable=", 5},        {"dirdifexecutable=", 6},
    {"polyviewexecutable=", 7},      {"kob97executable=", 8},          {"schakalexecutable=", 9},
    {"graphicsviewexecutable=", 10}, {"e-mailexecutable=", 11},        {"browserexecutable=", 12},
    {"vrmlviewexecutable=", 13},     {"pov-rayexecutable=", 17},       {"doscommandline=", 18},
    {"ftpcommandline=", 19},         {"telnetcommandline=", 20},       {"editorcommandline=", 21},
};

// The yes/no options of [Preferences], in the order they are written.
struct YesNoOption {
  // Spelt as it is written to the file; read_yes_no lower-cases it and adds the "=" before
  // comparing.
  std::string_view key;
  int index;         // of OPTION_FLAGS
  bool empty_keeps;  // an empty value leaves the switch as it was
};
constexpr YesNoOption yes_no_options[] = {
    {"UseSmallEditFont", option::UseSmallEditFont, false},
    {"NeverUseSmallEditFont", option::NeverUseSmallEditFont, false},
    {"AutoSearchApplications", option::AutoSearchApplications, false},
    {"UseWebSiteHelp", option::UseWebSiteHelp, false},
    {"AlwaysAskReflFile", option::AlwaysAskReflFile, false},
    {"CheckForUpdates", option::CheckForUpdates, false},
    {"ActivateBubbleHelp", option::ActivateBubbleHelp, false},
    {"ConfirmProgramExit", option::ConfirmProgramExit, true},
    {"ClosePlatonWindowsOnExit", option::ClosePlatonWindowsOnExit, true},
    {"CloseShelxWindowsOnExit", option::CloseShelxWindowsOnExit, true},
    {"ClosePreviousInstancePlaton", option::ClosePreviousInstancePlaton, true},
    {"ExitOnSave", option::ExitOnSave, true},
    {"UseExternalEdit", option::UseExternalEdit, true},
    {"ProgramLocking", option::ProgramLocking, true},
    {"BeepOnWarnings", option::BeepOnWarnings, true},
    {"RestartAfterMenuEdit", option::RestartAfterMenuEdit, false},
    {"UseHugeShelxlVersion", option::UseHugeShelxlVersion, false},
    {"MaintainBackup", option::MaintainBackup, false},
    {"UseDirectRenderingMercury", option::UseDirectRenderingMercury, false},
};
// Changing the table means changing this count as well, or the build stops.
static_assert(std::size(yes_no_options) == 19);

// The position in this list is added to option::MercuryStyleWindows to get the flag, both in
// reading and in writing, so the order must follow that of the option constants. "platinum", at
// position 2, is MercuryStyleWindows + 2.
constexpr std::array<std::string_view, 6> mercury_styles = {"windows", "motif", "platinum", "cde", "sgi", "motifplus"};

// Packs red into the lowest byte, then green, then blue, for components from 0 to 255. rgb(195,
// 195, 195) gives 195 + 49920 + 12779520 = 12829635.
int rgb(int r, int g, int b) { return r + 256 * g + 65536 * b; }

// An empty name stays empty, since a slash added to it would turn it into the root folder.
std::string with_slash(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Takes off one trailing slash but leaves "/" alone, so the root folder does not become an empty
// name.
std::string without_slash(std::string folder) {
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

// Blank names count as absent, so callers can pass a field padded with blanks or one that was
// never set.
bool folder_exists(std::string_view folder) {
  const std::string path = without_slash(std::string(xtalmath::trim(folder)));
  return !path.empty() && syskit::is_folder(path);
}

// Gives an empty text both for an empty value and for a line without "=", as GETINITPAR then
// leaves the fresh string untouched.
std::string value_of(std::string_view line) {
  std::string value;
  GETINITPAR(line, value);
  return value;
}

// Blank or unreadable text gives no value rather than 0, which lets the caller keep the setting it
// already has.
std::optional<int> read_integer(std::string_view text) {
  int value = 0, ierr = 0;
  const std::string t(xtalmath::trim(text));
  if (t.empty()) return std::nullopt;
  xtalmath::READIBUF(t, value, ierr);
  if (ierr != 0) return std::nullopt;
  return value;
}

std::optional<double> read_real(std::string_view text) {
  double value = 0;
  int ierr = 0;
  const std::string t(xtalmath::trim(text));
  if (t.empty()) return std::nullopt;
  xtalmath::READRBUF(t, value, ierr);
  if (ierr != 0) return std::nullopt;
  return value;
}

// Six integers separated by blanks or commas; the table takes them up to the first that fails.
void read_colour_table(std::string_view value, std::array<int, 6>& table) {
  const std::string text(value);
  int n = 0;
  FieldColumns start{}, width{};
  PARSE_(text, n, start, width);
  // With any other number of fields the table keeps all the colours it had, normally the defaults.
  if (n != 6) return;
  for (int k = 0; k < 6; ++k) {
    int v = 0, ierr = 0;
    IFORMT_(text, start[static_cast<std::size_t>(k)], width[static_cast<std::size_t>(k)], v, ierr, 1);
    if (ierr != 0) return;
    table[static_cast<std::size_t>(k)] = v;
  }
}

// Looks at the first three characters alone, in any case, so it takes a full menu name, a code or
// a whole line that begins with a code. The result is 1 to UserMenuTable::menus, or 0 for no
// match; shorter text matches nothing because each code has three letters.
int menu_of_code(std::string_view text) {
  const std::string code = xtalmath::lower(text.substr(0, std::min<std::size_t>(3, text.size())));
  for (int m = 1; m <= UserMenuTable::menus; ++m)
    if (code == menu_codes[static_cast<std::size_t>(m)]) return m;
  return 0;
}

// "UserMenuItem=MENU=Model    TAG=ShelXle EXE=/usr/bin/shelxle ARGS=%s.res". Positions are found in the
// lower-cased copy, which has the same length, and the texts taken from the line as written.
void read_user_menu_item(std::string_view line, std::string_view low) {
  const auto menu_at = low.find("menu=");
  if (menu_at == std::string_view::npos) return;
  const int m = menu_of_code(xtalmath::trim_left(low.substr(menu_at + 5)));
  if (m == 0) return;
  // A reference into the table, so the increment further down is what makes the new item count. It
  // comes after the checks, so a line lacking a tag leaves no half-filled item behind.
  int& count = USER_MENU_TABLE.count(m);
  // Items beyond the menu's capacity are passed over; the earlier ones in the file win.
  if (count >= UserMenuTable::items_per_menu) return;
  const auto tag_at = low.find("tag=");
  const auto exe_at = low.find("exe=");
  const auto args_at = low.find("args=");
  if (tag_at == std::string_view::npos || exe_at == std::string_view::npos || args_at == std::string_view::npos) return;
  // Cuts out the text from one marker to the next and trims it. Where the next marker is absent or
  // stands before the start, the text runs to the end of the line, which also keeps the length
  // from wrapping round below zero.
  auto between = [&](std::size_t from, std::size_t to) {
    if (to == std::string_view::npos || to < from) to = line.size();
    return std::string(xtalmath::trim(line.substr(from, to - from)));
  };
  UserMenuItem item;
  // The tag is cut to 12 characters, the width it is written in. The cut may fall just after a
  // blank, hence the second trim.
  item.tag = between(tag_at + 4, exe_at).substr(0, 12);
  item.tag = std::string(xtalmath::trim_right(item.tag));
  item.program = between(exe_at + 4, args_at);
  item.arguments = between(args_at + 5, std::string_view::npos);
  ++count;
  USER_MENU_TABLE.item(m, count) = std::move(item);
}

// The older form "mod_useritem=Tag program path".
bool read_older_user_item(std::string_view line, std::string_view low) {
  // The test for 0 must come first: a match proves that the line has at least three characters,
  // and substr(3, 10) would throw on a shorter one.
  const int m = menu_of_code(low);
  if (m == 0 || low.substr(3, 10) != "_useritem=") return false;
  const std::string value = value_of(line);
  // The tag ends at the first blank, so it cannot contain one, while the program path may.
  // "sol_useritem=Direct /opt/my progs/direct" gives tag "Direct" and program "/opt/my
  // progs/direct" in menu 4. A line of this form with no program is still taken as handled, so no
  // later reader tries it.
  const auto blank = value.find(' ');
  if (blank == std::string::npos) return true;
  const std::string program(xtalmath::trim(std::string_view(value).substr(blank)));
  if (program.empty()) return true;
  int& count = USER_MENU_TABLE.count(m);
  if (count >= UserMenuTable::items_per_menu) return true;
  ++count;
  USER_MENU_TABLE.item(m, count) = UserMenuItem{value.substr(0, std::min<std::size_t>(blank, 12)), program, {}};
  return true;
}

// "HistoryFile=NAME=sucrose DIR=/home/me/sucrose".
void read_history_line(std::string_view line, std::string_view low) {
  if (xtalmath::is_blank(value_of(line))) return;
  // Entries are kept in file order up to the capacity; the rest are ignored.
  if (PROJECT_HISTORY.entries.size() >= ProjectHistory::capacity) return;
  const auto name_at = low.find("name=");
  if (name_at == std::string_view::npos) return;
  // Searched for from behind "name=", so the length worked out below cannot be negative. In
  // "HistoryFile=NAME=sucrose DIR=/home/me/sucrose" the markers are at 12 and 25, which leaves 25
  // - 12 - 5 = 8 characters, "sucrose" and the blank that trim removes.
  const auto dir_at = low.find("dir=", name_at + 5);
  if (dir_at == std::string_view::npos) return;
  ProjectHistoryEntry entry;
  entry.name = std::string(xtalmath::trim(line.substr(name_at + 5, dir_at - name_at - 5)));
  entry.folder = without_slash(std::string(xtalmath::trim(line.substr(dir_at + 4))));
  PROJECT_HISTORY.entries.push_back(std::move(entry));
}

bool starts_with(std::string_view low, std::string_view key) { return low.substr(0, key.size()) == key; }

// The text keys: where each value goes.
std::string* text_setting(std::string_view low) {
  ProjectState& ps = PROJECT_STATE;
  struct Key {
    std::string_view key;
    std::string* field;
  };
  // The "=" is part of each key and keeps "cifdictionary=" from also matching a
  // CifDictionaryVersion or CifDictionaryLocation line.
  const Key keys[] = {
      {"structuredirectory=", &ps.structure_folder},
      {"foreignprogdirectory=", &ps.programs_folder},
      {"systemfilesdirectory=", &ps.system_files_folder},
      {"helpfilesdirectory=", &ps.help_folder},
      {"structurename=", &ps.structure_name},
      {"cifdictionary=", &ps.cif_dictionary_name},
      {"cifdictionaryversion=", &ps.cif_dictionary_version},
      {"cifdictionarylocation=", &ps.cif_dictionary_location},
      {"ciftimeoffset=", &ps.cif_time_offset},
  };
  for (const auto& k : keys)
    if (starts_with(low, k.key)) return k.field;
  for (int n = 1; n <= WebLinkTable::keyed; ++n) {
    const std::string key = xtalmath::lower(web_keys[static_cast<std::size_t>(n)]) + "=";
    if (starts_with(low, key)) return &WEB_LINK_TABLE[n];
  }
  for (const auto& k : older_program_keys)
    if (starts_with(low, k.key)) return &EXTERNAL_PROGRAM_TABLE[k.slot];
  return nullptr;
}

// "SysExec(05)=path": the slot from the two columns after "(", a leading blank allowed.
bool read_program_slot(std::string_view line, std::string_view low) {
  if (!starts_with(low, "sysexec(") || low.size() < 10) return false;
  const char a = low[8], b = low[9];
  if (!std::isdigit(static_cast<unsigned char>(b)) || !(a == ' ' || std::isdigit(static_cast<unsigned char>(a))))
    return false;
  // "SysExec(05)" gives 0 * 10 + 5 = 5, and "SysExec( 5)" gives 5 too. A slot outside the table is
  // dropped, but the line still counts as handled.
  const int slot = (a == ' ' ? 0 : (a - '0') * 10) + (b - '0');
  if (slot >= 1 && slot <= ExternalProgramTable::slots) EXTERNAL_PROGRAM_TABLE[slot] = value_of(line);
  return true;
}

// Returns true once the key is recognised, even if an empty value changed nothing, so that
// read_setting stops there.
bool read_yes_no(std::string_view line, std::string_view low) {
  for (const auto& o : yes_no_options) {
    const std::string key = xtalmath::lower(o.key) + "=";
    if (!starts_with(low, key)) continue;
    const std::string value = value_of(low);
    if (value.empty() && o.empty_keeps) return true;
    // These two are on unless the value contains an "n", while the others are off unless it
    // contains a "y". So "CheckForUpdates=" with nothing after it switches on, but
    // "ExitOnSave=maybe" is also on, for its "y". An empty ConfirmProgramExit never gets here, as
    // its empty_keeps returned above.
    if (o.index == option::ConfirmProgramExit || o.index == option::CheckForUpdates)
      OPTION_FLAGS[o.index] = value.find('n') == std::string::npos ? 1 : 0;
    else
      OPTION_FLAGS[o.index] = value.find('y') == std::string::npos ? 0 : 1;
    return true;
  }
  if (starts_with(low, "usenewcifsymmetrynames=")) {
    OPTION_FLAGS[option::UseNewCIFSymmetryNames] = value_of(low).find('y') == std::string::npos ? 0 : 1;
    return true;
  }
  if (starts_with(low, "cleanupplatonfiles=")) {
    OPTION_FLAGS[option::CleanupPlatonFiles] = value_of(low).find('y') == std::string::npos ? 0 : 1;
    return true;
  }
  if (starts_with(low, "teachinguse=")) {
    const std::string value = value_of(low);
    if (!value.empty()) PROJECT_STATE.teaching_use = value.find('y') == std::string::npos ? 0 : 1;
    return true;
  }
  // These two take their value as written: only a lower-case y counts.
  if (starts_with(low, "usedynamicmenus=")) {
    const std::string value = value_of(line);
    if (!value.empty()) OPTION_FLAGS[option::UseDynamicMenus] = value.find('y') == std::string::npos ? 0 : 1;
    return true;
  }
  if (starts_with(low, "debugsleepoff=")) {
    PROJECT_STATE.debug_sleep_off = value_of(line).find('y') == std::string::npos ? 0 : 1;
    return true;
  }
  return false;
}

// One setting line (not blank, not a comment or a section header).
void read_setting(std::string_view line) {
  const std::string lowered = xtalmath::lower(line);
  const std::string_view low = lowered;

  if (std::string* field = text_setting(low)) {
    // An empty value is stored as well and replaces the default: "CifDictionary=" leaves the
    // dictionary name empty. For three of the folders repair_folders later puts a usable name
    // back.
    GETINITPAR(line, *field);
    return;
  }
  if (read_program_slot(line, low)) return;
  if (starts_with(low, "ellview3defaultfile=") || starts_with(low, "platondefaultfile=")) {
    const bool ellview = low[0] == 'e';
    // Compared in lower case and by three characters, so "RES" and "result" both give "res" for
    // the first key. Anything outside the list falls back to its first entry, the same value that
    // set_file_defaults uses.
    const std::string value = value_of(low).substr(0, 3);
    const std::array<std::string_view, 4> allowed = ellview
                                                        ? std::array<std::string_view, 4>{"ins", "res", "cif", "ask"}
                                                        : std::array<std::string_view, 4>{"spf", "ins", "cif", "ask"};
    const bool known = std::find(allowed.begin(), allowed.end(), value) != allowed.end();
    (ellview ? PROJECT_STATE.ellview_default_file : PROJECT_STATE.platon_default_file) =
        known ? value : std::string(allowed[0]);
    return;
  }
  if (read_yes_no(line, low)) return;
  // The presence of the key is what counts; the value is not looked at. The writer accordingly
  // puts the line in when the mode is on and leaves it out when it is off. The same holds for
  // LocalMode.
  if (starts_with(low, "debugmode=")) {
    PROJECT_STATE.debug_mode = 1;
    return;
  }
  if (starts_with(low, "localmode=")) {
    PROJECT_STATE.local_mode = 1;
    return;
  }
  if (starts_with(low, "defaultmercuryinputfile=")) {
    // The pair of flags is set together so that exactly one is on; whatever does not contain "res"
    // means the project CIF. The enCIFer pair below works the same way with "arc".
    const bool result_file = value_of(low).find("res") != std::string::npos;
    OPTION_FLAGS[option::MercuryInputResultFile] = result_file ? 1 : 0;
    OPTION_FLAGS[option::MercuryInputProjectCif] = result_file ? 0 : 1;
    return;
  }
  if (starts_with(low, "defaultenciferinputcif=")) {
    const bool archive = value_of(low).find("arc") != std::string::npos;
    OPTION_FLAGS[option::EnciferInputArchiveCif] = archive ? 1 : 0;
    OPTION_FLAGS[option::EnciferInputProjectCif] = archive ? 0 : 1;
    return;
  }
  if (starts_with(low, "mercurywindowsstyle=")) {
    const std::string value = value_of(low);
    // An unknown style name counts as windows, since the index starts there and moves only on an
    // exact match.
    int index = option::MercuryStyleWindows;
    for (std::size_t k = 0; k < mercury_styles.size(); ++k)
      if (value == mercury_styles[k]) index = option::MercuryStyleWindows + static_cast<int>(k);
    OPTION_FLAGS[index] = 1;
    return;
  }
  if (starts_with(low, "lastloadtime=")) {
    // Text that is not a number leaves the value from before the line was read, here the 0 of
    // set_file_defaults.
    if (auto v = read_integer(value_of(low))) PROJECT_STATE.last_load_time = *v;
    return;
  }
  if (starts_with(low, "closedelay=")) {
    if (auto v = read_integer(value_of(low))) PROJECT_STATE.close_delay = *v;
    return;
  }
  if (starts_with(low, "orvexdialogfont=") || starts_with(low, "kobscreenfont=")) {
    std::string value = value_of(line).substr(0, 80);
    value = std::string(xtalmath::trim_right(value));
    std::string& field = low[0] == 'o' ? PROJECT_STATE.dialog_font : PROJECT_STATE.kob_screen_font;
    // A font is taken over only if ISFONTPRESENT accepts it; otherwise the field is emptied, as it
    // is by default, even if an earlier line had set it.
    field = !value.empty() && ISFONTPRESENT(value) ? value : std::string();
    return;
  }
  if (starts_with(low, "usermenuitem=")) {
    read_user_menu_item(line, low);
    return;
  }
  if (read_older_user_item(line, low)) return;
  if (starts_with(low, "contourtable=")) {
    read_colour_table(value_of(line), COLOUR_TABLES.contour);
    return;
  }
  if (starts_with(low, "graphtable=")) {
    read_colour_table(value_of(line), COLOUR_TABLES.graph);
    return;
  }
  if (starts_with(low, "historyfile=")) {
    read_history_line(line, low);
    return;
  }
  // These three were found anywhere in a line by the older readers of the suite, which still do so.
  struct Anywhere {
    std::string_view key;
    int* integer;
    double* real;
  };
  // One of the two pointers in each row is null, and the loop below uses that to choose between
  // reading an integer and a real number.
  const Anywhere anywhere[] = {
      {"menuwindowheight=", &PROJECT_STATE.menu_window_height, nullptr},
      {"menuwindowdepth=", &PROJECT_STATE.menu_window_depth, nullptr},
      {"kappasupportangle=", nullptr, &PROJECT_STATE.kappa_support_angle},
  };
  for (const auto& a : anywhere) {
    const auto at = low.find(a.key);
    if (at == std::string_view::npos) continue;
    // Everything behind the key is taken as the number, so "MenuWindowHeight=600" leaves "600". If
    // it cannot be read, the setting keeps its value and the search still ends here.
    const std::string_view rest = low.substr(at + a.key.size());
    if (a.integer) {
      if (auto v = read_integer(rest)) *a.integer = *v;
    } else if (auto v = read_real(rest)) {
      *a.real = *v;
    }
    return;
  }
}

// Must run before any line is read, because many readers leave a setting alone when its value is
// unusable. The history and user menus are emptied here too; their readers append, so a second
// reading would otherwise double them. OPTION_FLAGS, close_delay, debug_mode and local_mode are
// not touched and keep what they held.
void set_file_defaults() {
  ProjectState& ps = PROJECT_STATE;
  ps.structure_folder.clear();
  ps.structure_name.clear();
  PROJECT_HISTORY.entries.clear();
  ps.debug_sleep_off = 0;
  ps.last_load_time = 0;
  const InstallationFolders folders = installation_folders(ps.program_path);
  ps.programs_folder = folders.programs;
  ps.system_files_folder = folders.system_files;
  ps.help_folder = folders.help;
  ps.manuals_folder = folders.help + "manuals/";
  ps.documents_folder = folders.help + "docs/";
  EXTERNAL_PROGRAM_TABLE.clear();
  ps.dialog_font.clear();
  ps.kob_screen_font.clear();
  ps.cif_dictionary_name = "cif_core.dic";
  ps.cif_dictionary_version = "2.3";
  ps.cif_dictionary_location = "https://www.iucr.org/__data/iucr/cif/dictionaries/cif_core_2.3.dic";
  ps.cif_time_offset = "-00:00";
  for (int n = 1; n <= web_link::ProblemReport; ++n) WEB_LINK_TABLE[n] = default_web_link(n);
  ps.ellview_default_file = "ins";
  ps.platon_default_file = "spf";
  ps.teaching_use = 0;
  USER_MENU_TABLE.clear();
  COLOUR_TABLES.set_defaults();
  ps.menu_window_height = 0;
  ps.menu_window_depth = 0;
  ps.kappa_support_angle = 50.0;
}

// A folder of orvex.ini that is not there falls back to the installation's own.
void repair_folders() {
  ProjectState& ps = PROJECT_STATE;
  const InstallationFolders folders = installation_folders(ps.program_path);
  auto repair = [](std::string& folder, const std::string& fallback) {
    // The slash is added before the test and stays on a folder that passes it, because other names
    // are made by plain joining, as with "manuals/" below.
    folder = with_slash(std::string(xtalmath::trim(folder)));
    if (!folder_exists(folder)) folder = fallback;
  };
  repair(ps.programs_folder, folders.programs);
  repair(ps.system_files_folder, folders.system_files);
  repair(ps.help_folder, folders.help);
  // Worked out again from the final help folder. A HelpFilesDirectory of "/srv/help" that exists
  // gives "/srv/help/manuals/", where the defaults had pointed into the installation.
  ps.manuals_folder = ps.help_folder + "manuals/";
  ps.documents_folder = ps.help_folder + "docs/";
}

// Written in the full width of the field; a longer text is written whole.
std::string field(std::string_view text, std::size_t width) {
  std::string t(xtalmath::trim(text));
  if (t.size() < width) t.resize(width, ' ');
  return t;
}

std::string yes_no(bool on) { return on ? "yes" : "no"; }

// Writes the packed numbers with commas, a form that read_colour_table takes back. The default
// contour table becomes "10485760,150,12829635,0,8519810,0".
std::string colour_line(const std::array<int, 6>& table) {
  std::string s;
  for (std::size_t k = 0; k < table.size(); ++k) {
    if (k) s += ',';
    s += std::to_string(table[k]);
  }
  return s;
}

// Builds all the lines in memory and touches no file. Each key must be one that read_setting
// recognises once lower-cased, or the setting is lost at the next start.
std::vector<std::string> compose_init_file() {
  const ProjectState& ps = PROJECT_STATE;
  std::vector<std::string> lines;
  auto add = [&](std::string line) { lines.push_back(std::move(line)); };
  auto section = [&](std::string_view header) {
    // Puts a spacer line between sections but none before the first, when the list holds just the
    // title. The reader trims it to nothing and skips it.
    if (lines.size() > 1) add(" ");
    add(std::string(header));
  };

  add("# Orvex initialisation file, written " + syskit::DATE() + " " + syskit::TIME());

  section("[Directories]");
  add("StructureDirectory=" + field(ps.structure_folder, path_length));
  add("ForeignProgDirectory=" + field(ps.programs_folder, path_length));
  add("SystemFilesDirectory=" + field(ps.system_files_folder, path_length));
  add("HelpFilesDirectory=" + field(ps.help_folder, path_length));

  section("[Files]");
  add("StructureName=" + field(ps.structure_name, name_length));
  add("Ellview3DefaultFile=" + field(ps.ellview_default_file, 3));
  add("PlatonDefaultFile=" + field(ps.platon_default_file, 3));

  section("[Executables]");
  for (int slot = 1; slot <= std::min(EXTERNAL_PROGRAM_TABLE.count, ExternalProgramTable::slots); ++slot) {
    // Empty slots can be left out without shifting the others, because each line carries its own
    // slot number.
    if (xtalmath::is_blank(EXTERNAL_PROGRAM_TABLE[slot])) continue;
    char key[16];
    // Two digits with a leading zero put the number in the two columns behind the bracket that
    // read_program_slot looks at: slot 5 becomes "SysExec(05)=".
    std::snprintf(key, sizeof key, "SysExec(%02d)=", slot);
    add(key + field(EXTERNAL_PROGRAM_TABLE[slot], path_length));
  }

  section("[Websites]");
  for (int n = 1; n <= WebLinkTable::keyed; ++n)
    add(std::string(web_link_key(n)) + "=" + field(WEB_LINK_TABLE[n], name_length));

  section("[CIF Dictionary]");
  add("CifDictionary=" + field(ps.cif_dictionary_name, 12));
  add("CifDictionaryVersion=" + field(ps.cif_dictionary_version, 12));
  add("CifDictionaryLocation=" + field(ps.cif_dictionary_location, name_length));
  add("CifTimeOffset=" + field(ps.cif_time_offset, 6));

  section("[Preferences]");
  add("MenuWindowHeight=" + std::to_string(ps.menu_window_height));
  add("MenuWindowDepth=" + std::to_string(ps.menu_window_depth));
  add("CloseDelay=" + std::to_string(ps.close_delay));
  add("LastLoadTime=" + std::to_string(ps.last_load_time));
  for (const auto& o : yes_no_options) add(std::string(o.key) + "=" + yes_no(OPTION_FLAGS.on(o.index)));
  // Writes a line for each style flag that is on; the reader in turn switches a flag on for each
  // such line.
  for (std::size_t k = 0; k < mercury_styles.size(); ++k)
    if (OPTION_FLAGS.on(option::MercuryStyleWindows + static_cast<int>(k)))
      add("MercuryWindowsStyle=" + std::string(mercury_styles[k]));
  add("UseNewCIFSymmetryNames=" + yes_no(OPTION_FLAGS.on(option::UseNewCIFSymmetryNames)));
  add(std::string("DefaultMercuryInputFile=") + (OPTION_FLAGS.on(option::MercuryInputResultFile) ? "res" : "cif"));
  add(std::string("DefaultenCIFerInputCIF=") + (OPTION_FLAGS.on(option::EnciferInputArchiveCif) ? "arc" : "nam"));
  if (ps.teaching_use) add("TeachingUse=yes");
  if (ps.debug_mode) add("DebugMode= ");
  if (ps.local_mode) add("LocalMode= ");
  if (ps.debug_sleep_off) add("DebugSleepOff=yes");
  add("UseDynamicMenus=" + yes_no(OPTION_FLAGS.on(option::UseDynamicMenus)));
  add("CleanupPlatonFiles=" + yes_no(OPTION_FLAGS.on(option::CleanupPlatonFiles)));

  section("[UserMenus]");
  for (int m = 1; m <= UserMenuTable::menus; ++m) {
    for (int i = 1; i <= std::min(USER_MENU_TABLE.count(m), UserMenuTable::items_per_menu); ++i) {
      const UserMenuItem& item = USER_MENU_TABLE.item(m, i);
      // An item without a program is not written, and as the lines carry no item number, those
      // after it move up when the file is next read: items 1 and 3 come back as 1 and 2.
      if (xtalmath::is_blank(item.program)) continue;
      add("UserMenuItem=MENU=" + field(user_menu_name(m), 8) + " TAG=" + field(item.tag, 12) +
          " EXE=" + std::string(xtalmath::trim(item.program)) + " ARGS=" + field(item.arguments, name_length));
    }
  }

  section("[SystemColours]");
  add("ContourTable=" + colour_line(COLOUR_TABLES.contour));
  add("GraphTable=" + colour_line(COLOUR_TABLES.graph));

  section("[History]");
  for (std::size_t n = 0; n < std::min(PROJECT_HISTORY.entries.size(), ProjectHistory::capacity); ++n) {
    const ProjectHistoryEntry& e = PROJECT_HISTORY.entries[n];
    // A project whose folder is gone at the time of writing drops out of the file, while the list
    // in memory keeps it.
    if (!folder_exists(e.folder)) continue;
    add("HistoryFile=NAME=" + std::string(xtalmath::trim(e.name)) + " DIR=" + field(e.folder, path_length));
  }

  section("[Hardware data]");
  char angle[32];
  // The default angle of 50 is written as "50.00000".
  std::snprintf(angle, sizeof angle, "%.5f", ps.kappa_support_angle);
  add(std::string("KappaSupportAngle=") + angle);
  return lines;
}

}  // namespace

// Numbers start at 1; the empty entry 0 and anything past the keyed links throw std::out_of_range.
std::string_view web_link_key(int n) {
  if (n < 1 || n > WebLinkTable::keyed) throw std::out_of_range("web link key " + std::to_string(n));
  return web_keys[static_cast<std::size_t>(n)];
}

std::string default_web_link(int n) {
  if (n < 1 || n > web_link::ProblemReport) throw std::out_of_range("web link " + std::to_string(n));
  const std::string_view fixed = web_defaults[static_cast<std::size_t>(n)];
  if (!fixed.empty()) return std::string(fixed);
  // Orvex's own pages: the README of the installation this program belongs to.
  return "file://" + installation_folders(PROJECT_STATE.program_path).system_files + "README.md";
}

std::string_view user_menu_name(int m) {
  if (m < 1 || m > UserMenuTable::menus) throw std::out_of_range("user menu " + std::to_string(m));
  return menu_names[static_cast<std::size_t>(m)];
}

// Fills both tables with packed rgb values. READINITFILE calls it through set_file_defaults, so a
// ContourTable or GraphTable line of the file replaces what is set here.
void ColourTables::set_defaults() {
  // Dark colours on the contour display's light grey, each of them readable there as text (4.5:1 or more):
  // the yellow contours and white text of a black screen would read only as much darkened as they must be.
  contour = {rgb(0, 0, 160), rgb(150, 0, 0), rgb(195, 195, 195), rgb(0, 0, 0), rgb(130, 0, 130), rgb(0, 0, 0)};
  graph = {rgb(0, 170, 170), rgb(0, 0, 255), rgb(195, 195, 195), rgb(255, 255, 0), rgb(0, 255, 255), rgb(0, 255, 255)};
}

// Works from the program's path and a look at the disk, without changing any state. For
// /usr/bin/orvex the root is /usr; if /usr/data is not a folder but /usr/share/orvex/data is, the
// latter is used. If neither exists the result still names root/data, so a caller cannot take the
// folders as present. Each name ends in a slash.
InstallationFolders installation_folders(std::string_view program_path) {
  fs::path program(xtalmath::trim(program_path));
  fs::path bin = program.parent_path();
  // A program path without a folder part has an empty parent; "." makes the names relative to the
  // current folder.
  if (bin.empty()) bin = ".";
  // An installation keeps its programs in "bin"; a program elsewhere (a test folder) is its own root.
  const fs::path root = bin.filename() == "bin" ? bin.parent_path() : bin;
  fs::path data = root / "data";
  if (!syskit::is_folder(data) && syskit::is_folder(root / "share" / "orvex" / "data"))
    data = root / "share" / "orvex" / "data";
  // The help pages and the HTML manual are installed with the other data files.
  fs::path help = data / "help";
  InstallationFolders folders;
  folders.programs = with_slash(bin.string());
  folders.system_files = with_slash(data.string());
  folders.help = with_slash(help.string());
  return folders;
}

// Splits at the first "=", so a value may contain more of them, as web addresses and program
// arguments do. Without an "=" the value is left as it was; with nothing behind it the value
// becomes empty.
void GETINITPAR(std::string_view line, std::string& value) {
  const auto eq = line.find('=');
  if (eq == std::string_view::npos) return;
  value = std::string(xtalmath::trim(line.substr(eq + 1)));
}

void READINITFILE() {
  ProjectState& ps = PROJECT_STATE;
  std::string home(xtalmath::trim(ps.home_folder));
  if (home.empty()) {
    OVXINFOMESSAGE("Illegal home directory name");
    end_program(1, "no home folder");
  }
  if (home.size() > longest_home_folder) {
    OVXINFOMESSAGE("Home pathname is too long");
    end_program(1, "home folder name too long");
  }
  home = without_slash(home);
  // The cleaned name is stored back, so the rest of the program sees the home folder without
  // blanks around it or a trailing slash.
  ps.home_folder = home;
  const fs::path file = fs::path(home) / "orvex.ini";

  set_file_defaults();
  const bool exists = syskit::resolve_case(file).has_value();
  // Without a file there are no stored program paths, so the installed programs are looked for
  // instead. This must follow set_file_defaults, which clears the program table.
  if (!exists) locate_installed_programs();

  // compose_init_file writes slots up to this count, so a program in a higher slot would not be
  // saved.
  EXTERNAL_PROGRAM_TABLE.count = 28;
  // Set before the file is read, so a SysExec line for this slot takes the place of the
  // environment's value. An unset variable gives an empty slot, which the writer skips.
  EXTERNAL_PROGRAM_TABLE[program_slot::XtalHome] = syskit::env_value("XTALHOME").value_or("");

  if (exists) {
    std::string text;
    try {
      text = syskit::read_text_file(file);
    } catch (const std::exception&) {
      // Unreadable: the settings stay at their defaults, as after a read error on the first line.
    }
    fortio::TextLines lines(text, file.string());
    std::string_view raw;
    while (lines.next(raw)) {
      const std::string_view line = xtalmath::trim(raw);
      // Section headers are skipped like comments: a key is recognised by its name alone,
      // whichever section it stands in.
      if (line.empty() || line.front() == '#' || line.front() == '[') continue;
      read_setting(line);
    }
  }

  repair_folders();
  bool any_style = false;
  // Run after the file so that windows is the choice when no style is on, and not an addition to
  // one that the file named.
  for (int k = option::MercuryStyleWindows; k <= option::MercuryStyleMotifplus; ++k) any_style |= OPTION_FLAGS.on(k);
  if (!any_style) OPTION_FLAGS[option::MercuryStyleWindows] = 1;
}

// Returns false on any failure instead of throwing. The optional callback gets the number of the
// line just written, counted from 1; if it throws, the write is abandoned before the commit.
bool write_init_file(const fs::path& file, const std::function<void(int line_number)>& after_line) {
  try {
    // Composed before the writer is opened, so a failure in gathering the settings happens before
    // any output is begun.
    const std::vector<std::string> lines = compose_init_file();
    syskit::AtomicWriter out(file);
    int number = 0;
    for (const std::string& line : lines) {
      out << line << '\n';
      if (after_line) after_line(++number);
    }
    // Reached only when every line has been passed to the writer; this is the step that puts the
    // new file in place of the old.
    out.commit();
    return true;
  } catch (...) {
    // The old file stands; the settings live on in memory and the next write tries again.
    return false;
  }
}

// Does nothing while there is no home folder, so that no orvex.ini is written relative to the
// current folder. The result of the write is not passed on; a caller that must know whether it
// worked has to use write_init_file.
void WRITEINITFILE() {
  const std::string home = without_slash(std::string(xtalmath::trim(PROJECT_STATE.home_folder)));
  if (home.empty()) return;
  write_init_file(fs::path(home) / "orvex.ini");
}

}  // namespace orvex
