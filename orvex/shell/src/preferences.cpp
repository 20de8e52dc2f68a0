/*
 * Runs the six-page preferences dialog and plays the warning sound. OVXSETPREFERENCES copies the
 * option flags into a static working array, turns the two default-file texts into marks in it, has
 * the page functions build check boxes on its elements and shows the pages as one sheet. Only
 * result 1 carries the array back to the flags and texts and saves them. The sound part needs a
 * wave file, a sound device and a player program, and starts the player detached.
 */
#include "orvex/shell/preferences.hpp"

#include "orvex/shell/grey_controls.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "syskit/file_info.hpp"

#include <cstdlib>
#include <filesystem>
#include <span>
#include <vector>

namespace orvex {

namespace {

namespace fs = std::filesystem;

// Position decides the slot: entry k belongs to slot ellview_first + k, so "res" is slot 41. The
// order must match the captions in PREFPAGE4, as that of platon_texts must match PREFPAGE5.
constexpr std::array<std::string_view, 4> ellview_texts = {"ins", "res", "cif", "ask"};
constexpr std::array<std::string_view, 4> platon_texts = {"spf", "ins", "cif", "ask"};
constexpr int ellview_first = 40;
constexpr int platon_first = 50;

// Returns a reference, so that a check box is handed the array element itself. An index outside 0
// to 70 throws std::out_of_range.
int& w(int index) { return preference_working_copy().at(static_cast<std::size_t>(index)); }

void check(std::string_view caption, int index) {
  dlgkit::OVXCHECKBOXW(caption, w(index));
  dlgkit::OVXNEWLINEW();
}

// Builds one page: the sheet handle is made before the dialog is opened, and fill adds the
// controls between open and close. The handle is a reference into PROPERTY_PAGE_IDS, which
// OVXLOADPROPERTYSHEETSW later receives as a whole.
template <typename Fill>
int page(int& handle, std::string_view title, Fill fill) {
  int result = 0, ctl = 0;
  dlgkit::OVXCREATEPROPSHEETW(handle);
  dlgkit::OVXOPENDIALOGBOXW(title);
  fill();
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return result;
}

void end_with_empty_text() { dlgkit::OVXWRITESTRINGW(std::string_view(" "), 40, 0); }

// The gang member of a default-file text, when the text is one of the gang's.
void mark_choice(std::string_view text, const std::array<std::string_view, 4>& texts, int first) {
  // Blanks around the text are ignored, but case counts. A blank text, or one outside the four,
  // marks nothing.
  const std::string value(xtalmath::trim(text));
  for (std::size_t k = 0; k < texts.size(); ++k)
    if (value == texts[k]) w(first + static_cast<int>(k)) = 1;
}

// The inverse of mark_choice: with slot 52 at 1, the Platon text becomes "cif". If no slot is 1
// the text stays as it is; if several were, the last would win.
void take_choice(std::string& text, const std::array<std::string_view, 4>& texts, int first) {
  for (std::size_t k = 0; k < texts.size(); ++k)
    if (w(first + static_cast<int>(k)) == 1) text = std::string(texts[k]);
}

}  // namespace

std::array<int, 71>& preference_working_copy() {
  // Static, so the elements given to the check boxes still exist after the page functions return.
  // The size allows indexes up to 70; the flag loops start at 1.
  static std::array<int, 71> copy{};
  return copy;
}

int PREFPAGE1() {
  return page(PROPERTY_PAGE_IDS[0], "General", [] {
    check("Use program locking for all external programs", option::ProgramLocking);
    check("Read hypertext help files from Orvex web-site", option::UseWebSiteHelp);
    check("Restart Orvex after editing User Menu Items", option::RestartAfterMenuEdit);
    dlgkit::OVXNEWLINEW();
    check("Alarm sound with warning messages", option::BeepOnWarnings);
    check("Display Confirm Messagebox on program exit", option::ConfirmProgramExit);
    check("Use Dynamic Menus", option::UseDynamicMenus);
    check("Activate bubble help", option::ActivateBubbleHelp);
    check("Autosearch for external applications on startup", option::AutoSearchApplications);
    check("Autocheck for Orvex updates on startup", option::CheckForUpdates);
    check("Use new CIF _space_group_<type> names", option::UseNewCIFSymmetryNames);
    end_with_empty_text();
  });
}

int PREFPAGE2() {
  return page(PROPERTY_PAGE_IDS[1], "Editor", [] {
    check("Use external editor application", option::UseExternalEdit);
    check("Exit on Edit-Save (Basic Text Editor)", option::ExitOnSave);
    check("Always use small fonts (Basic Text Editor)", option::UseSmallEditFont);
    check("Never use small fonts (Basic Text Editor)", option::NeverUseSmallEditFont);
    end_with_empty_text();
  });
}

int PREFPAGE3() {
  return page(PROPERTY_PAGE_IDS[2], "Shelxl", [] {
    check("Close output window when SHELXL finishes", option::CloseShelxWindowsOnExit);
    check("Always ask for reflection file if multiple HKL files present", option::AlwaysAskReflFile);
    dlgkit::OVXNEWLINEW();
    check("Use huge version of SHELXL-97 (for very large structures)", option::UseHugeShelxlVersion);
    dlgkit::OVXNEWLINEW();
    check("Maintain a backup of previous RES files", option::MaintainBackup);
  });
}

int PREFPAGE4() {
  return page(PROPERTY_PAGE_IDS[3], "Ellview3", [] {
    check("Read INS file on starting", 40);
    check("Read RES file on starting", 41);
    check("Read CIF file on starting", 42);
    check("Always ask for Ellview Input File", 43);
    dlgkit::OVXGANGW(4, {w(40), w(41), w(42), w(43)});
    end_with_empty_text();
  });
}

int PREFPAGE5() {
  return page(PROPERTY_PAGE_IDS[4], "Platon", [] {
    check("Create Input File with parameter errors from shelxl.lst", 50);
    check("Use current <name>.ins as Input File", 51);
    check("Use current <name>.cif as Input File", 52);
    check("Always ask for Platon Input File", 53);
    dlgkit::OVXGANGW(4, {w(50), w(51), w(52), w(53)});
    dlgkit::OVXNEWLINEW();
    check("Close all Platon windows when Platon finishes", option::ClosePlatonWindowsOnExit);
    check("Terminate previous instances of Platon before starting", option::ClosePreviousInstancePlaton);
    check("Cleanup PLATON files automatically", option::CleanupPlatonFiles);
  });
}

int PREFPAGE6() {
  return page(PROPERTY_PAGE_IDS[5], "CCDC programs", [] {
    check("Use direct rendering with CCDC programs", option::UseDirectRenderingMercury);
    dlgkit::OVXNEWLINEW();
    check("Open Mercury using <name>.cif", option::MercuryInputProjectCif);
    check("Open Mercury using <name>.res", option::MercuryInputResultFile);
    // Gangs go by number while the check boxes above go by option name, so 67 and 68 must remain
    // the values of the two Mercury options. The same holds for 69 and 70, and for 61 to 66 below.
    dlgkit::OVXGANGW(2, {w(67), w(68)});
    dlgkit::OVXNEWLINEW();
    check("Open enCIFer using <name>.cif", option::EnciferInputProjectCif);
    check("Open enCIFer using archive.cif", option::EnciferInputArchiveCif);
    dlgkit::OVXGANGW(2, {w(69), w(70)});
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXOPENBOXW("named", "Windows style for CCDC programs");
    dlgkit::OVXOPENBOXW("invisible", " ");
    check("MS Windows style", option::MercuryStyleWindows);
    check("Motif style", option::MercuryStyleMotif);
    check("Platinum style", option::MercuryStylePlatinum);
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXOPENBOXW("invisible", " ");
    check("CDE style", option::MercuryStyleCde);
    check("SGI style", option::MercuryStyleSgi);
    check("MotifPlus style", option::MercuryStyleMotifplus);
    dlgkit::OVXCLOSEBOXW();
    dlgkit::OVXGANGW(6, {w(61), w(62), w(63), w(64), w(65), w(66)});
    dlgkit::OVXCLOSEBOXW();
  });
}

void OVXSETPREFERENCES() {
  auto& copy = preference_working_copy();
  copy.fill(0);
  // The array is indexed unchecked here, so OptionFlags::count must not exceed 70.
  for (int k = 1; k <= OptionFlags::count; ++k) copy[static_cast<std::size_t>(k)] = OPTION_FLAGS[k];
  // The marks follow the loop, since a flag copied to the same slot would overwrite them.
  mark_choice(PROJECT_STATE.ellview_default_file, ellview_texts, ellview_first);
  mark_choice(PROJECT_STATE.platon_default_file, platon_texts, platon_first);

  // The pages must be built before the sheet is loaded, because these calls fill in the handles it
  // needs.
  PREFPAGE1();
  PREFPAGE2();
  PREFPAGE3();
  PREFPAGE4();
  PREFPAGE5();
  PREFPAGE6();
  dlgkit::OVXOPENDIALOGBOXW("Orvex Preferences");
  dlgkit::OVXMINIMIZEICONW("ovxico");
  dlgkit::OVXLOADPROPERTYSHEETSW(6, PROPERTY_PAGE_IDS);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  // Changes in a dismissed dialog remain only in the working copy, which is refilled at the next
  // call.
  if (result != 1) return;

  for (int k = 1; k <= OptionFlags::count; ++k) OPTION_FLAGS[k] = copy[static_cast<std::size_t>(k)];
  take_choice(PROJECT_STATE.ellview_default_file, ellview_texts, ellview_first);
  take_choice(PROJECT_STATE.platon_default_file, platon_texts, platon_first);
  WRITEINITFILE();
  SETGREYCONTROLS();
}

bool sound_device_present() {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev/snd", ec)) {
    const std::string name = entry.path().filename().string();
    // ALSA names playback devices like pcmC0D0p and capture devices like pcmC0D0c, so the final
    // "p" picks the outputs. A missing /dev/snd sets ec and the loop has no entries.
    if (name.rfind("pcmC", 0) == 0 && !name.empty() && name.back() == 'p') return true;
  }
  // A sound server of the session (PulseAudio, or PipeWire speaking its protocol).
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime)
    if (fs::exists(fs::path(runtime) / "pulse" / "native", ec)) return true;
  return false;
}

bool PLAYSOUND1(std::string_view name) {
  const std::string file = FILEPATH(xtalmath::lower(xtalmath::trim(name)) + ".wav");
  if (!syskit::is_file(file) || !sound_device_present()) return false;
  struct Player {
    std::string_view program;
    std::vector<std::string> options;
  };
  const Player players[] = {{"pw-play", {}}, {"paplay", {}}, {"aplay", {"-q"}}};
  for (const auto& p : players) {
    const std::string program = find_outside_program(p.program);
    if (program.empty()) continue;
    std::vector<std::string> arguments = p.options;
    arguments.push_back(file);
    // The first player found decides: if its start fails, the later ones are not tried. True means
    // that the player was started, not that the sound was heard.
    return OVXSYSCALL1(program, arguments, start_detached) == 0;
  }
  return false;
}

void OVXSTARTSOUND() {
  if (OPTION_FLAGS.on(option::BeepOnWarnings)) PLAYSOUND1("SHAMAN");
}

}  // namespace orvex
