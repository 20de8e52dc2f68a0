// The Space Group Tool window.
#include "orvex/symmetry/spgr_dialog.hpp"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/menus.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/spacegroup_chooser.hpp"
#include "orvex/symmetry/spgr_tool.hpp"
#include "syskit/atomic_file.hpp"
#include "winkit/menus.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

constexpr std::size_t OPERATOR_ROWS = 48, LATTICE_ROWS = 4, SPECIAL_ROWS = 40;

// What the window shows, bound to its controls. The last successful lookup stays for LATT/SYMM for the
// rest of the program run, as the tool has always kept it.
struct SpgrWindow {
  std::array<char, 80> symbol{};
  SpaceGroupDisplay shown;
  SpaceGroupDisplay kept;
  std::array<std::string, 12> texts;  // setting, hall, number, system, laue, point, lattice, centro, extra,
                                      // equivalent positions, multiplicity, formatted symbol
  std::vector<std::string> operators = std::vector<std::string>(OPERATOR_ROWS);
  std::vector<std::string> lattice = std::vector<std::string>(LATTICE_ROWS);
  std::vector<std::string> special = std::vector<std::string>(SPECIAL_ROWS);
  int operator_count = 0, lattice_count = 0, special_count = 0;
};
SpgrWindow W;

std::string symbol_text() {
  std::string text(W.symbol.data(), W.symbol.size());
  std::replace(text.begin(), text.end(), '\0', ' ');
  return std::string(xtalmath::trim(text));
}

void fill_list(std::vector<std::string>& rows, const std::vector<std::string>& from, int& count) {
  for (std::size_t k = 0; k < rows.size(); ++k) rows[k] = k < from.size() ? from[k] : std::string();
  count = static_cast<int>(std::min(rows.size(), from.size()));
}

// The formatted symbol marks a screw axis's translation as "{sub 1}"; a text field shows it as the subscript
// digit itself (P2₁/c), which every font of the suite holds.
std::string with_subscripts(std::string_view symbol) {
  std::string out;
  for (std::size_t i = 0; i < symbol.size(); ++i) {
    if (symbol.compare(i, 5, "{sub ") == 0 && i + 6 < symbol.size() && symbol[i + 6] == '}' && symbol[i + 5] >= '0' &&
        symbol[i + 5] <= '9') {
      out += "\xE2\x82";
      out += static_cast<char>(0x80 + (symbol[i + 5] - '0'));
      i += 6;
      continue;
    }
    out += symbol[i];
  }
  return out;
}

void show(const SpaceGroupDisplay& d) {
  W.shown = d;
  W.texts = {d.setting,
             d.hall,
             d.number,
             d.crystal_system,
             d.laue_group,
             d.point_group,
             d.lattice_type,
             d.centrosymmetric,
             d.extra_information,
             d.equivalent_positions,
             d.multiplicity,
             with_subscripts(d.formatted_symbol)};
  fill_list(W.operators, d.operators, W.operator_count);
  fill_list(W.lattice, d.lattice_points, W.lattice_count);
  fill_list(W.special, d.special_positions, W.special_count);
  for (std::string& t : W.texts) winkit::WINDOWUPDATECHAR(t);
  for (auto* list : {&W.operators, &W.lattice, &W.special})
    for (std::string& t : *list) winkit::WINDOWUPDATECHAR(t);
}

int F_SPGR() {
  const std::string symbol = symbol_text();
  if (symbol.empty()) return 2;
  winkit::SETWAITINGCURSOR();
  SpaceGroupDisplay d;
  if (lookup_space_group(symbol, d)) W.kept = d;
  show(d);
  winkit::SETSTANDARDCURSOR();
  return 2;
}

int F_SPGRBROWSE() {
  std::string chosen;
  GETSPACEGROUPNAME(chosen);
  chosen = chosen.substr(0, std::min<std::size_t>(16, chosen.find(':')));
  W.symbol.fill(' ');
  std::copy_n(chosen.begin(), std::min(chosen.size(), W.symbol.size()), W.symbol.begin());
  winkit::WINDOWUPDATECHAR(gui::TextRef(W.symbol));
  return F_SPGR();
}

int F_SPGR1() {
  using namespace dlgkit;
  if (symbol_text().empty() || W.kept.shelx_cards.empty()) return 2;
  OVXOPENDIALOGBOXW("Space Group Setting " + W.kept.full_symbol.substr(0, 30));
  OVXWRITESTRINGW(std::string_view("SHELX style LATT/SYMM instructions for this space group"), 40, 0);
  OVXFORMFEEDW();
  OVXOPENBOXW("depressed", "");
  if (ISFONTPRESENT("Courier New") == 1) OVXFONTNAMEW("Courier New");
  for (const std::string& card : W.kept.shelx_cards) {
    OVXWRITESTRINGW(std::string_view(card), 38, 0);
    OVXNEWLINEW();
  }
  OVXDEFAULTFONTW();
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONHW("&Update Model", 15, 0,
              "Use this button to update the space group instructions in struct.cif and .INS files");
  OVXSPACEW();
  OVXBUTTONHW("&Write File", 15, 0, "Use this button to write the LATT/SYMM instructions to the file symm.out");
  OVXSPACEW();
  OVXBUTTONW("&Cancel", 10, 1);
  int result = 0, state = 0;
  OVXCLOSEDIALOGBOXW(0, result, state);
  if (result == 1) {
    std::vector<std::string> notes;
    update_model_space_group(FILE_NAME_TABLE[file_slot::ins], FULLPATH("struct.cif"), W.kept, notes);
    for (const std::string& n : notes)
      if (n.find(" rewritten; ") == std::string::npos) OVXINFOMESSAGE(n);
  } else if (result == 2) {
    try {
      syskit::write_file_atomic(FULLPATH("symm.out"), symm_out_text(W.kept.shelx_cards));
    } catch (const std::exception& e) {
      OVXINFOMESSAGE(std::string("symm.out cannot be written: ") + e.what());
    }
  }
  return 2;
}

void row(std::string_view label, std::string& value) {
  using namespace dlgkit;
  OVXNEWLINEW();
  OVXBOLDFONTW(1);
  OVXWRITESTRINGW(label, 17, 0);
  OVXBOLDFONTW(0);
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  OVXWRITESTRINGW(value, 16, 0);
  OVXTEXTCOLORDEFAULTW();
}

}  // namespace

void SPGR_INFO() {
  using namespace dlgkit;
  W.symbol.fill(' ');
  show(SpaceGroupDisplay{});
  int no_grey = 0;
  const bool courier = ISFONTPRESENT("Courier New") == 1;

  OVXOPENDIALOGBOXW("Space Group Tool ");
  OVXOPENBOXW("invisible", "");
  OVXOPENBOXW("scored", "");
  OVXBOLDFONTW(1);
  OVXWRITESTRINGW(std::string_view("Space group symbol"), 15, 0);
  OVXBOLDFONTW(0);
  OVXEDITSTRINGW(gui::TextRef(W.symbol), 8);
  OVXMOVECONTROLW(0.3);
  OVXBUTTONEXHW("Browse...", 8, 0, 1, 0, no_grey, F_SPGRBROWSE,
                "Browse for a Hermann-Mauguin space group symbol from SGINFO list");
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Enter the short Hermann-Mauguin symbol"), 29, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("as given in International Tables Volume A"), 27, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("e.g.  P212121"), 9, 0);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();

  OVXOPENBOXW("scored,named_l", "Space Group Data");
  OVXBOLDFONTW(1);
  OVXWRITESTRINGW(std::string_view("Space group"), 16, 0);
  OVXBOLDFONTW(0);
  OVXWRITESTRINGW(W.texts[11], 16, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Setting :"), 8, 0);
  OVXWRITESTRINGW(W.texts[0], 14, 0);
  static constexpr std::array<std::string_view, 8> labels{"Hall symbol",     "Int. Tables No.",  "Crystal system",
                                                          "Laue group",      "Point group",      "Lattice type",
                                                          "Centrosymmetric", "Extra information"};
  for (std::size_t k = 0; k < labels.size(); ++k) row(labels[k], W.texts[k + 1]);
  OVXCLOSEBOXW();

  OVXOPENBOXW("invisible", "");
  if (courier) OVXFONTNAMEW("Courier New");
  OVXLISTBOXW(21, 9, std::span<std::string>(W.operators), W.operator_count, no_grey);
  OVXDEFAULTFONTW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Equivalent positions :"), 20, 0);
  OVXWRITESTRINGW(W.texts[9], 5, 0);
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Space group multiplicity :"), 20, 0);
  OVXWRITESTRINGW(W.texts[10], 5, 0);
  OVXNEWLINEW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Lattice points :"), 9, 0);
  OVXNEWLINEW();
  if (courier) OVXFONTNAMEW("Courier New");
  int lattice_selection = 0;
  OVXLISTBOXW(21, 4, std::span<std::string>(W.lattice), W.lattice_count, lattice_selection);
  OVXDEFAULTFONTW();
  OVXCLOSEBOXW();

  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Special positions (xyz, multiplicity, point symmetry) :"), 50, 0);
  OVXNEWLINEW();
  if (courier) OVXFONTNAMEW("Courier New");
  int special_selection = 0;
  OVXLISTBOXW(56, 4, std::span<std::string>(W.special), W.special_count, special_selection);
  OVXDEFAULTFONTW();

  OVXFORMFEEDW();
  OVXRIGHTJUSTIFYW();
  OVXBUTTONEXHW("&Go", 10, 1, 1, 0, no_grey, F_SPGR, "Generate space group information for current symbol");
  OVXSPACEW();
  OVXBUTTONEXHW("&LATT/SYMM", 15, 0, 1, 0, no_grey, F_SPGR1,
                "Generate SHELX format LATT/SYMM instructions for current symbol");
  OVXSPACEW();
  OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, state = 0;
  OVXCLOSEDIALOGBOXW(0, result, state);
}

void RUN_SPGR() {
  OVXSTARTJOB("Space Group Tool", 0);
  ERASE_FILE(FULLPATH("symm.out"));
  SPGR_INFO();
  OVXENDJOB(0);
}

}  // namespace orvex
