// The KOB control panel: the crystal data, the reflection data and (for KOB92 and KOB97) the difficulty
// level that the command file is written from.
#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>
#include <vector>

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/refine/kob_windows.hpp"
#include "orvex/core/window_services.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// What the panel's callback reaches while the panel is open.
struct KobPanelState {
  double s = 0.5;
  // The panel's read-only field is a span over these characters, so the length stays at 30 and
  // shorter texts are filled up with blanks.
  std::string resolution = std::string(30, ' ');
};

// KOBGUI_PROC takes no arguments, so the values it needs live in this one static object.
// DISPLAYKOBINIBOX sets them anew at each opening.
KobPanelState& panel_state() {
  static KobPanelState state;
  return state;
}

// Cuts or blank-fills to exactly n characters, because the text fields edit a buffer of fixed size
// in place: "P 1" with n = 5 becomes "P 1" and two blanks. text_of takes the blanks off again.
std::string padded(std::string_view text, std::size_t n) {
  std::string s(text.substr(0, std::min(n, text.size())));
  s.resize(n, ' ');
  return s;
}

std::string text_of(const std::string& buffer) { return std::string(xtalmath::trim(buffer)); }

void labelled_real(std::string_view label, double& v) {
  dlgkit::OVXTEXTW(label);
  dlgkit::OVXEDITREALW(v, 7);
  dlgkit::OVXNEWLINEW();
}

// The field works directly on the caller's buffer, which must not be resized or moved until the
// dialog is closed.
void labelled_text(std::string_view label, std::string& buffer, std::string_view help) {
  dlgkit::OVXWRITESTRINGW(label, 26, 0);
  dlgkit::OVXEDITSTRINGHELPW(std::span<char>(buffer), 18, help);
}

const std::string level_help = "Defaults are set for increasing\ndifficulty in solving structures";
const std::string kobware_help =
    "Experience has shown that direct methods work well using\n"
    "only the low angle data.  If your structure fails to solve\n"
    "with the default cutoff value, the KobWare group suggest\n"
    "you then try using ALL the data. This is only likely to be\n"
    "useful if the high angle data have been accurately measured.";

std::string logo_help(std::string_view name) {
  return "To run " + std::string(name) +
         " from Orvex, check that the data above are correct\n(note that the default for " + std::string(name) +
         " is to use ALL data), then click OK.";
}

}  // namespace

// Bound to the sin(theta)/lambda field and to the picture at the foot of the panel. It rebuilds
// the resolution text from the current limit and asks the window to redraw it.
int KOBGUI_PROC() {
  KobPanelState& p = panel_state();
  // The field is bound to this buffer: it is written over in place, never replaced.
  const std::string text = padded(kob_resolution_text(p.s), p.resolution.size());
  std::copy(text.begin(), text.end(), p.resolution.begin());
  winkit::WINDOWUPDATECHAR(std::span<char>(p.resolution));
  return 1;
}

// The values are copied into local buffers bound to the fields, and copied back into v once the
// dialog is closed, after a cancel too. The caller therefore has to look at the returned number,
// where 2 means cancelled, before it uses them.
int DISPLAYKOBINIBOX(KobPanelValues& v, std::string_view version) {
  using namespace dlgkit;
  const bool classic = version == "92" || version == "97";
  // "92" gives KOB92 and "02" gives KOB2002.
  const std::string name = (classic ? "KOB" : "KOB20") + std::string(version);

  KobPanelState& p = panel_state();
  p.s = v.s;
  p.resolution = padded(kob_resolution_text(p.s), p.resolution.size());
  // The six numbers as typed: a field being edited may hold no cell yet.
  std::array<double, 6> cell = v.cell.parameters();
  // Longer texts are cut at these widths before they are shown: 160 characters for elements and
  // contents, 80 for the space group.
  std::string elements = padded(v.elements, 160);
  std::string contents = padded(v.contents, 160);
  std::string space_group = padded(v.space_group, 80);

  // The reflection files of the structure folder, offered as a list when there is a choice.
  std::vector<std::string> found;
  for (const FileListEntry& f : OVXGETFILES(FULLPATH("*.hkl"), 20)) found.emplace_back(short_name(f.name));
  const KobReflectionChoice choice = kob_reflection_choice(found, v.reflection_file);
  std::string reflection_file = padded(choice.name, 80);
  std::vector<std::string> list = choice.list;
  int list_count = static_cast<int>(list.size());
  int selected = choice.selected;

  // F-sq, the first difficulty level and the default for the cutoff are set afresh here; what v
  // holds from an earlier pass is not consulted.
  std::array<int, 2> data_type{0, 1};  // F, F-sq
  // KOB92 and KOB97 start with the cutoff in force, the later versions with all data, as their
  // help text tells the user.
  int use_all = classic ? 0 : 1;
  std::array<int, 4> levels{1, 0, 0, 0};
  int tooltips = OVXHELPCONTROL();
  // Stands for F-sq. After closing, a set F button turns it into 0, so a 0 from an earlier pass
  // cannot remain by accident.
  v.data_type = 1;

  OVXOPENDIALOGBOXW(name + " Control Panel");
  OVXTOOLTIPHELPW(tooltips);
  OVXWRITESTRINGW(std::string_view("Replace all fields of ? or zero's with appropriate information"), 37, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("NOTE: only one element type and number is essential"), 37, 0);
  OVXFORMFEEDW();
  // The listing as the program writes it on disk; the version's digits are its code ("02" is 2).
  int code = 0;
  std::from_chars(version.data(), version.data() + version.size(), code);
  const KobProgram* program = kob_program(code);
  // A version without a table entry still gets a name for the note, for instance kob2002.lst from
  // KOB2002.
  const std::string listing = program ? std::string(program->listing) : xtalmath::lower(name) + ".lst";
  OVXWRITESTRINGW(std::string_view("If " + name + " fails, examine " + listing + " for possible reasons"), 37, 0);
  OVXNEWLINEW();

  OVXOPENBOXW("depressed", "");
  OVXOPENBOXW("invisible", "");
  OVXTEXTW("Unit cell lengths(Å)");
  OVXNEWLINEW();
  labelled_real("a :", cell[0]);
  labelled_real("b :", cell[1]);
  labelled_real("c :", cell[2]);
  OVXCLOSEBOXW();
  OVXSPACEW();
  OVXOPENBOXW("invisible", "");
  OVXTEXTW("Cell angles(deg)");
  OVXNEWLINEW();
  labelled_real("alpha :", cell[3]);
  labelled_real("beta  :", cell[4]);
  labelled_real("gamma :", cell[5]);
  OVXCLOSEBOXW();
  OVXNEWLINEW();
  labelled_text("Elements present :", elements,
                "Give all the elemental types present\nin the crystal (separated by spaces).");
  OVXNEWLINEW();
  labelled_text("Number in unit cell :", contents,
                "Give the number of each elemental type\nin the unit cell (separated by spaces).");
  OVXNEWLINEW();
  labelled_text("Space group symbol (H-M) :", space_group,
                "Give the Hermann-Mauguin space group symbol\nwith the symmetry axes separated by a white space\n"
                "e.g. P  1  21/n  1 or P  63  2  2");
  OVXCLOSEBOXW();

  OVXSPACEW();
  OVXOPENBOXW("named", "Reflection data");
  OVXWRITESTRINGW(std::string_view("Reflection file :"), 23, 0);
  // Without any reflection file to list, the name is typed freely; otherwise it is picked from the
  // list, and reflection_file is not read again.
  if (list.empty())
    OVXEDITSTRINGW(std::span<char>(reflection_file), 13);
  else
    OVXDROPLISTBOXW(9, 5, list, list_count, selected);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Sin(theta)/lambda max :"), 23, 0);
  // Bound to the shared state and not to a local, since KOBGUI_PROC reads the limit from there.
  OVXEDITREALHELPFW(p.s, 6, 0.05, 0.05, 10.0, KOBGUI_PROC, "The maximum accepted value of sin(theta)/lambda.");
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Resolution (Å) :"), 23, 0);
  OVXREADONLYSTRINGW(std::span<char>(p.resolution), 7);
  OVXNEWLINEW();
  OVXRADIOBUTTONHELPW("F", data_type[0], "Data in reflection file are F and sig(F)");
  OVXRADIOBUTTONHELPW("F-sq", data_type[1], "Data in reflection file are F^2 and sig(F^2)");
  OVXGANGCONTROLEXW(2, data_type);
  OVXNEWLINEW();
  OVXCHECKBOXHELPW("Use all data", use_all,
                   "If this box is checked, the sin(theta)/lambda\ncut is over-ridden and all data are accepted.");
  OVXCLOSEBOXW();
  OVXNEWLINEW();

  // Declared ahead of the branches because the picture and the OK button below carry the same
  // help.
  std::string ok_help;
  if (classic) {
    OVXOPENBOXW("named", "Difficulty level");
    OVXRADIOBUTTONHELPW("Standard", levels[0], level_help);
    OVXRADIOBUTTONHELPW("Hard", levels[1], level_help);
    OVXRADIOBUTTONHELPW("Harder", levels[2], level_help);
    OVXRADIOBUTTONHELPW("Difficult", levels[3], level_help);
    OVXGANGCONTROLEXW(4, levels);
    OVXCLOSEBOXW();
    OVXNEWLINEW();
    ok_help = kobware_help;
    OVXCENTERW();
    OVXLOADBITMAPEX1W("kobware", ok_help, KOBGUI_PROC);
  } else {
    ok_help = logo_help(name);
    OVXCENTERW();
    OVXLOADBITMAPEX1W(version == "02" ? "koblogo" : "koblogo1", ok_help, KOBGUI_PROC);
  }
  OVXNEWLINEW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONHW("&OK", 10, 1, ok_help);
  OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);

  // 0 is the code given to the Cancel button. It is turned into 2, the answer on which
  // WRITEKOBFILE leaves without writing.
  if (result == 0) result = 2;
  if (data_type[0] != 0) v.data_type = 0;
  // The selection counts from 1. The clamp holds it between 1 and the number of entries, so a
  // selection of 0 takes the first file, at index 0, and no index can fall outside the list.
  v.reflection_file = list.empty()
                          ? text_of(reflection_file)
                          : list[static_cast<std::size_t>(std::clamp(selected, 1, std::max(list_count, 1)) - 1)];
  v.cell = xtalmath::UnitCell(cell);
  v.s = p.s;
  // The later versions show no level buttons, so the first entry stays set and the level is 1.
  // With KOB92 or KOB97 a choice of Harder sets levels[2], and k = 2 gives level 3.
  v.level = 1;
  for (std::size_t k = 0; k < levels.size(); ++k)
    if (levels[k] != 0) v.level = static_cast<int>(k) + 1;
  v.use_all_data = use_all != 0 ? 1 : 0;
  v.elements = text_of(elements);
  v.contents = text_of(contents);
  v.space_group = text_of(space_group);
  return result;
}

}  // namespace orvex
