// The Model-menu imports: file choice and the CSD-FDAT entry list.
#include "orvex/model/import_dialogs.hpp"

#include <string>

#include "dlgkit/dlgkit.hpp"
#include "gui/winio.hpp"
#include "orvex/model/cssr_import.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

void refresh_lists() {
  CsdImportState& s = CSD_IMPORT_STATE;
  gui::window_update(s.comments.data());
  gui::window_update(&s.comment_count);
  gui::window_update(s.journal.data());
  gui::window_update(&s.journal_count);
}

// The file GET_INPUTFILE gives, offered first under `name`; blank when none was chosen.
std::string input_file(std::string name) {
  GET_INPUTFILE(name);
  return xtalmath::is_blank(name) ? std::string() : name;
}

}  // namespace

void RUN_XR2SX() {
  const std::string file = input_file("XR");
  if (!file.empty()) import_cssr_file(file);
}

int F_FDAT1() {
  const std::string reason = gui::callback_string("CALLBACK_REASON");
  if (reason == "ITEM_DOUBLE_CLICKED") return 0;
  if (reason == "ITEM_SELECTED") {
    CsdImportState& s = CSD_IMPORT_STATE;
    show_fdat_entry(s, s.selected);
    refresh_lists();
  }
  return 2;
}

bool choose_fdat_entries(CsdImportState& s) {
  std::string caption = xtalmath::SHORTNAME(s.file);
  xtalmath::UPCASE(caption);
  int comment_selection = 0, journal_selection = 0;
  dlgkit::OVXOPENDIALOGBOXW("CSD-FDAT file : " + caption);
  dlgkit::OVXRADIOBUTTONW("Convert all structures", s.convert_all);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRADIOBUTTONW("Convert selected structure", s.convert_selected);
  dlgkit::OVXGANGW(2, {s.convert_all, s.convert_selected});
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXLISTBOXEXW(10, 5, s.refcodes, s.refcode_count, s.selected, F_FDAT1);
  dlgkit::OVXLISTBOXW(50, 6, s.comments, s.comment_count, comment_selection);
  if (s.journal_open) {
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXLISTBOXW(65, 6, s.journal, s.journal_count, journal_selection);
  }
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);
  return result == 1;
}

void RUN_MATOINS() {
  const std::string file = input_file("MA");
  if (file.empty()) return;
  const std::string name = OVXFILEN("import", "ins", 8);
  if (name.empty()) {
    OVXINFOMESSAGE("Cannot open new INS file");
    return;
  }
  if (WIN_MATOINS(file, name)) OVXINFOMESSAGE("New SHELX file " + literal_text(name) + " written");
}

void RUN_CAM2SX() {
  const std::string file = input_file("CSD-FDAT");
  if (!file.empty()) import_fdat_file(file, choose_fdat_entries);
}

}  // namespace orvex
