// The current project and installation of orvex32: folders, structure name, program facts, settings.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvex {

// Widths the texts take where they leave the program (orvex.ini, status boxes, messages between programs).
inline constexpr std::size_t path_length = 255;
inline constexpr std::size_t name_length = 80;

// One instance, program-wide. Texts are held trimmed; folders are absolute POSIX paths.
struct ProjectState {
  std::string structure_folder;     // the project folder, also the current folder of the program
  std::string structure_name;       // the project ID, stem of every project file, lower case
  std::string displayed_folder;     // the DIRECTORY status text (at most 55 characters shown)
  std::string hkl_file_text;        // the HKL FILE status text: short name of the current reflection file
  std::string home_folder;          // named by ORVEXDIR, holds orvex.ini; no trailing "/"
  std::string programs_folder;      // suite and outside programs (EXEPATH); ends in "/" once read
  std::string system_files_folder;  // installation data files (FILEPATH); ends in "/"
  std::string help_folder;          // ends in "/", lower case
  std::string manuals_folder;       // help folder + "manuals/"
  std::string documents_folder;     // help folder + "docs/"
  std::string backup_folder;        // structure folder + "/backup"
  std::string program_path;         // full path of the running orvex32
  // The program's command-line argument as given (made absolute), none when it was started without one.
  // An empty argument is one: a script whose variable is unset names no project, not "the last one".
  std::optional<std::string> command_line;
  std::string path_separator = "/";
  std::string cif_dictionary_name = "cif_core.dic";
  std::string cif_dictionary_version = "2.3";
  std::string cif_dictionary_location;
  std::string cif_time_offset = "-00:00";
  std::string ellview_default_file = "ins";  // "ins", "res", "cif" or "ask"
  std::string platon_default_file = "spf";   // "spf", "ins", "cif" or "ask"
  std::string dialog_font;
  std::string kob_screen_font;
  std::string current_map_file;
  int menu_window_height = 0;  // pixels
  int menu_window_depth = 0;   // pixels
  int screen_width = 0;
  int screen_height = 0;
  int windows_platform = 0;
  long main_window_handle = 0;
  int close_delay = 2;
  int last_load_time = 0;             // seconds, the unit of OVXTIMELAST
  double kappa_support_angle = 50.0;  // degrees
  int teaching_use = 0;
  int debug_mode = 0;
  int local_mode = 0;
  int debug_sleep_off = 0;
};

extern ProjectState PROJECT_STATE;

// The 70 switches of the preferences, by their fixed index 1..70; each 0 or 1.
class OptionFlags {
 public:
  static constexpr int count = 70;
  int& operator[](int index) { return flags_.at(checked(index)); }
  int operator[](int index) const { return flags_.at(checked(index)); }
  bool on(int index) const { return (*this)[index] != 0; }
  void clear() { flags_.fill(0); }

 private:
  static std::size_t checked(int index) {
    if (index < 1 || index > count) throw std::out_of_range("option index " + std::to_string(index));
    return static_cast<std::size_t>(index);
  }
  std::array<int, count + 1> flags_{};
};

extern OptionFlags OPTION_FLAGS;

// Indices of OPTION_FLAGS, named after their orvex.ini keys.
namespace option {
enum : int {
  ProgramLocking = 1,
  UseWebSiteHelp = 2,
  BeepOnWarnings = 3,
  RestartAfterMenuEdit = 4,
  ConfirmProgramExit = 5,
  CheckForUpdates = 6,
  ActivateBubbleHelp = 7,
  UseNewCIFSymmetryNames = 8,
  UseExternalEdit = 20,
  ExitOnSave = 21,
  UseSmallEditFont = 22,
  UseDynamicMenus = 23,
  NeverUseSmallEditFont = 24,
  AutoSearchApplications = 25,
  CloseShelxWindowsOnExit = 30,
  AlwaysAskReflFile = 31,
  UseHugeShelxlVersion = 32,
  MaintainBackup = 33,
  ClosePlatonWindowsOnExit = 54,
  ClosePreviousInstancePlaton = 55,
  CleanupPlatonFiles = 56,
  UseDirectRenderingMercury = 60,
  MercuryStyleWindows = 61,
  MercuryStyleMotif = 62,
  MercuryStylePlatinum = 63,
  MercuryStyleCde = 64,
  MercuryStyleSgi = 65,
  MercuryStyleMotifplus = 66,
  MercuryInputProjectCif = 67,
  MercuryInputResultFile = 68,
  EnciferInputProjectCif = 69,
  EnciferInputArchiveCif = 70,
};
}  // namespace option

// Paths (or command lines) of the outside programs by fixed slot 1..50; a blank slot means not installed.
class ExternalProgramTable {
 public:
  static constexpr int slots = 50;
  std::string& operator[](int slot) { return paths_.at(checked(slot)); }
  const std::string& operator[](int slot) const { return paths_.at(checked(slot)); }
  int count = 0;  // 28 after orvex.ini is read
  void clear() {
    for (auto& p : paths_) p.clear();
    count = 0;
  }

 private:
  static std::size_t checked(int slot) {
    if (slot < 1 || slot > slots) throw std::out_of_range("program slot " + std::to_string(slot));
    return static_cast<std::size_t>(slot);
  }
  std::array<std::string, slots + 1> paths_{};
};

extern ExternalProgramTable EXTERNAL_PROGRAM_TABLE;

// The page handles that every property sheet passes to the dialog library; a sheet uses as many
// entries from the first as it has pages (at most six: Preferences).
extern std::array<int, 6> PROPERTY_PAGE_IDS;

namespace program_slot {
enum : int {
  WordProcessor = 1,
  PostScriptViewer = 2,
  HpglViewer = 3,
  RasMol = 4,
  Ellview = 5,
  Dirdif = 6,
  Polyview = 7,
  Kob97 = 8,
  Schakal = 9,
  GraphicsViewer = 10,
  EMail = 11,
  WebBrowser = 12,
  VrmlViewer = 13,
  Crystals = 14,
  Sadabs = 15,
  Dplot = 16,
  PovRay = 17,
  CommandPrompt = 18,
  Ftp = 19,
  Telnet = 20,
  EditorCommandLine = 21,
  Mercury = 22,
  Encifer = 23,
  Jana2000 = 24,
  Xtal = 25,
  Kob2002 = 26,
  Mogul = 27,
  Kob2004 = 28,
  XtalHome = 29,
};
}  // namespace program_slot

}  // namespace orvex
