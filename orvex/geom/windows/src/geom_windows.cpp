// Analyse > "GEOM": the control panel, the atom selection and plane definition dialogs, and the job.
#include "orvex/geom/geom_windows.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/listing_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "orvex/model/structure_model.hpp"
#include "winkit/state.hpp"

namespace orvex {

namespace fs = std::filesystem;

// The controls are laid out in the order of the calls, and each box opened here is closed again
// before the one around it. Every answer of the dialog except 1 is folded into 2, so GEOM_MENU and
// its caller have a single value to test for a cancelled panel.
int DISPLAYGEOMMENUBOX(geom::Settings& s, int& ma_enabled) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("GEOM Control Panel");
  OVXOPENBOXW("invisible", " ");
  OVXOPENBOXW("named_l,scored", "Options");
  OVXRADIOBUTTONW("Read SHELX file", s.read_shelx);
  OVXFORMFEEDW();
  // Without the unbalanced "[" of the old caption: the window format would take it for an option.
  OVXRADIOBUTTONEXW("Read MA file", s.read_ma, 0, 1, ma_enabled, nullptr);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXMOVECONTROLW(0.3);
  OVXCHECKBOXW("Use ASU only", s.use_asu);
  OVXCLOSEBOXW();
  OVXOPENBOXW("named_l,scored", "Tabulations");
  OVXCHECKBOXW("Atoms + Uij's", s.atoms_table);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Bond distances", s.bond_table);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Bond angles", s.angle_table);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Torsion angles", s.torsion_table);
  OVXCLOSEBOXW();
  OVXOPENBOXW("named_l,scored", "Calculations");
  OVXCHECKBOXW("Local geometry", s.local_geometry);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Non-bonded contacts", s.contacts);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Contacts excl ASU", s.contacts_excl_asu);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Planes", s.planes);
  OVXCLOSEBOXW();
  // The two sources exclude each other, which is why GEOM_MAIN tests read_ma alone and takes the
  // SHELX path otherwise.
  OVXGANGEXW(2, {s.read_shelx, s.read_ma});
  // Ticking one contact box clears the other, so the later tick wins; both may be off, as
  // GEOM_MENU presets them.
  OVXGANGW(2, {s.contacts, s.contacts_excl_asu});
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXMOVECONTROLW(-0.5);
  OVXOPENBOXW("named_l,scored", "Table format");
  OVXRADIOBUTTONW("Manuscript", s.table_format[0]);
  OVXSPACEW();
  OVXRADIOBUTTONW("Suppl. material", s.table_format[1]);
  OVXSPACEW();
  OVXEDITINTEGERW(s.table_format[2], 3);
  OVXWRITESTRINGW(std::string_view("Compound # for tables"), 18, 0);
  // Only the first two elements are the choice of format; the third is the compound number edited
  // above and must stay out of the group.
  OVXGANGCONTROLEXW(2, std::span<int>(s.table_format.data(), 2));
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Atomic and van der Waals radii used unless Dmax is nonzero"), 46, 0);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXMOVECONTROLW(-0.4);
  OVXOPENBOXW("invisible", " ");
  OVXOPENBOXW("scored,named_l", "Search limits(Å)");
  OVXWRITESTRINGW(std::string_view("Dmax :"), 5, 0);
  OVXSPACEW();
  OVXEDITREALW(s.dmax, 5);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Dmin :"), 5, 0);
  OVXSPACEW();
  OVXEDITREALW(s.dmin, 5);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXMOVECONTROLW(0.3);
  OVXWRITESTRINGW(std::string_view(" "), 2, 0);
  OVXCLOSEBOXW();
  OVXOPENBOXW("named_l,scored", "Parameters");
  OVXOPENBOXW("invisible", " ");
  // Pointers to the settings let the loop edit the fields themselves and not copies of them.
  const std::pair<const char*, int*> limits[] = {
      {"Sigma(xyz) :", &s.sigma_xyz}, {"Sigma(Uij) :", &s.sigma_uij}, {"Sigma(bon) :", &s.sigma_bond}};
  for (const auto& [label, value] : limits) {
    OVXWRITESTRINGW(std::string_view(label), 8, 0);
    OVXEDITINTEGERW(*value, 5);
    OVXFORMFEEDW();
  }
  OVXCLOSEBOXW();
  OVXWRITESTRINGW(std::string_view(" "), 1, 0);
  OVXOPENBOXW("invisible", " ");
  OVXWRITESTRINGW(std::string_view("Print copies # :"), 9, 0);
  OVXEDITINTEGERW(s.copies, 5);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("Page length :"), 9, 0);
  OVXEDITINTEGERW(s.page_length, 5);
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

// Only the choices and the table format are preset here; limits such as dmax, the sigmas and the
// page length keep the values the caller passes in. OK on a panel where nothing is chosen becomes
// 2, so the job ends as if cancelled.
int GEOM_MENU(geom::Settings& s) {
  const geom::Settings defaults;
  s.read_shelx = 1;
  s.read_ma = 0;
  s.use_asu = s.planes = s.atoms_table = s.bond_table = s.angle_table = s.torsion_table = 0;
  s.local_geometry = defaults.local_geometry;
  s.contacts = s.contacts_excl_asu = 0;
  s.table_format = defaults.table_format;
  std::error_code ec;
  // With the error code, exists() does not throw for a path that cannot be examined but answers
  // false, and the MA choice is then disabled.
  int ma_enabled = fs::exists(FILE_NAME_TABLE[file_slot::ma], ec) ? 1 : 0;
  int result = DISPLAYGEOMMENUBOX(s, ma_enabled);
  if (!s.chosen()) result = 2;
  return result;
}

int DISPLAYSELECTATOMSBOX(std::span<std::string> labels, int n, std::span<int> selection) {
  using namespace dlgkit;
  // Keeps both first(n) calls below within their spans, since asking a span for more than it holds
  // is undefined. With 12 labels, 10 selection flags and n = 15, n becomes 10; a negative n
  // becomes 0.
  n = std::clamp(n, 0, static_cast<int>(std::min(labels.size(), selection.size())));
  OVXOPENDIALOGBOXW("Select Atoms");
  OVXCENTERW();
  OVXMULTIBOXW(8, 10, labels.first(static_cast<std::size_t>(n)), n, selection.first(static_cast<std::size_t>(n)));
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result;
}

namespace {

constexpr std::size_t ENTRY_LENGTH = 145;

// Splits at blanks, commas, tabs and null characters. Runs of separators give no empty names, and
// names beyond `capacity` are dropped without notice: "c1, C2  C3" with a capacity of 2 gives "c1"
// and "C2". Case and duplicates are left as they are.
std::vector<std::string> names_of(const std::string& text, std::size_t capacity) {
  std::vector<std::string> out;
  std::string field;
  auto flush = [&] {
    if (!field.empty() && out.size() < capacity) out.push_back(field);
    field.clear();
  };
  for (char c : text) {
    if (c == ' ' || c == ',' || c == '\t' || c == '\0')
      flush();
    else
      field.push_back(c);
  }
  // The last name may run to the end of the text with no separator behind it to store it.
  flush();
  return out;
}

}  // namespace

// The text field works on one blank-padded string, which names_of splits after the dialog has
// closed. `labels` is filled whatever the answer, so a caller must look at the result before using
// the names.
int GET_ATOM_LABELS(const std::string& title, std::size_t capacity, std::vector<std::string>& labels,
                    int& centrosymmetric) {
  using namespace dlgkit;
  std::string entry(ENTRY_LENGTH, ' ');
  // Starts as cancelled, so that closing the window without a button counts as Cancel.
  int answer = 3, no_grey = 0;
  OVXOPENDIALOGBOXW(title);
  OVXTEXTW("Atom names (separated by blanks or commas):");
  OVXFORMFEEDW();
  OVXEDITSTRINGW(entry, 40);
  OVXSPACEW();
  OVXBUTTONEXW("&Browse...", 10, 0, 1, 0, no_grey, [&] {
    // The model's labels to pick from; the picked ones follow what was typed.
    const StructureModel& m = STRUCTURE_MODEL;
    // Only the first atom_count labels belong to the current model. The list is given copies of
    // them, so the model's own labels are not handed out for editing.
    std::vector<std::string> all(m.labels.begin(), m.labels.begin() + m.atom_count);
    std::vector<int> chosen(all.size(), 0);
    if (DISPLAYSELECTATOMSBOX(all, static_cast<int>(all.size()), chosen) != 2) {
      std::string text = entry;
      for (std::size_t i = 0; i < all.size(); ++i)
        if (chosen[i] != 0) text += " " + all[i];
      // Typed names come first, so when the capacity is reached it is the picks at the end that
      // fall away. "C1 C2" with O1 picked gives "C1 C2 O1"; a name both typed and picked appears
      // twice.
      const auto names = names_of(text, capacity);
      std::string joined;
      for (const std::string& name : names) joined += (joined.empty() ? "" : " ") + name;
      // Brought to exactly the length of `entry`, so the copy below fills it completely, wipes the
      // old text and leaves its buffer where it is.
      joined.resize(ENTRY_LENGTH, ' ');
      std::copy(joined.begin(), joined.end(), entry.begin());
      winkit::WINDOWUPDATECHAR(gui::TextRef(entry.data(), entry.size()));
    }
    return 2;
  });
  OVXFORMFEEDW();
  OVXCHECKBOXW("Include centrosymmetrically related atoms?", centrosymmetric);
  OVXFORMFEEDW();
  // The buttons report through `answer`; `result` from closing the dialog is not used.
  OVXBUTTONEXW("&OK", 10, 1, 1, 0, no_grey, [&] {
    answer = 1;
    return 0;
  });
  OVXBUTTONEXW("&Cancel", 10, 0, 1, 0, no_grey, [&] {
    answer = 3;
    return 0;
  });
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(0, result, control);
  labels = names_of(entry, capacity);
  return answer;
}

// Returns a reference to the one static function, so an assignment through it holds for all later
// jobs until the old viewer is put back.
std::function<void(const std::string&)>& geom_listing_viewer() {
  // In the suite's listing window: its tables keep their columns (an editor's window wraps them).
  static std::function<void(const std::string&)> viewer = [](const std::string& file) {
    SHOWLISTING(file, "GEOM - Listing " + std::filesystem::path(file).filename().string());
  };
  return viewer;
}

namespace {

// The driver: panel, model, calculations. 1 when cancelled or the model could not be had.
int GEOM_MAIN() {
  // Every way out before the calculation sets the stop flag and returns 1. An error from run_geom
  // is only shown in a box and still returns 0, so RUN_GEOM goes on to tidy the files.
  geom::Settings settings;
  if (GEOM_MENU(settings) == 2) {
    JOB_CONTROL.stop_flag = 1;
    return 1;
  }
  OVXUPDATEJOBSTATUS("Running .... ");
  StructureModel& m = STRUCTURE_MODEL;
  if (settings.read_ma != 0) {
    int ierr = 0;
    OVXFILECHECK(FILE_NAME_TABLE[file_slot::ma], ierr, "");
    if (ierr != 0) {
      JOB_CONTROL.stop_flag = 1;
      return 1;
    }
    std::ifstream in(FILE_NAME_TABLE[file_slot::ma]);
    MDLIN(in, fs::path(FILE_NAME_TABLE[file_slot::ma]).filename().string());
    // The reader keeps a cell that is no cell for the file to be mended, and has said why: no geometry is
    // worked out in it, and nothing is written.
    if (!xtalmath::cell_fault_reason(m.cell.parameters(), xtalmath::CardAngles::converted).empty()) {
      JOB_CONTROL.stop_flag = 1;
      return 1;
    }
  } else {
    SHELX2GX();
    // A SHELX file without a cell (empty, another program's bytes) would leave the reader's stand-in cell of
    // ones, which the GX conventions take for Cartesian coordinates in a cell of 10 A: nothing is written.
    if (m.reader_error == 0 && !m.cell_read) {
      // Reached only when the reader itself reported no error; a failed read is left to the check
      // below, which adds no second message.
      OVXINFOMESSAGE(missing_cell_message("GEOM") + "%nlNo geometry is worked out, and no file is written.");
      JOB_CONTROL.stop_flag = 1;
      return 1;
    }
  }
  // Serves both sources; RUN_GEOM clears the value before the job, so it speaks of this read.
  if (m.reader_error != 0) {
    JOB_CONTROL.stop_flag = 1;
    return 1;
  }
  m.title.clear();
  const fs::path folder = PROJECT_STATE.structure_folder;
  const geom::RunFiles files{folder / "geom.lst", FILE_NAME_TABLE[file_slot::tb], folder / "tables.lst"};
  // Called for one plane at a time. False ends the definitions and keeps the planes already
  // accepted: cancelling at plane 3 leaves planes 1 and 2 in the listing.
  const geom::PlaneSource planes = [](int number, geom::PlaneRequest& request) {
    int centro = 0;
    // Pads the number to two characters, so plane 1 and plane 10 give titles of equal length.
    const std::string number_text = (number < 10 ? " " : "") + std::to_string(number);
    if (GET_ATOM_LABELS("Define Plane # " + number_text, geom::MAX_PLANE_ATOMS, request.names, centro) != 1)
      return false;
    request.centrosymmetric = centro != 0;
    return true;
  };
  std::string error;
  if (!geom::run_geom(
          settings, m, files, planes, [](const std::string& text) { OVXINFOMESSAGE(text); }, error))
    OVXINFOMESSAGE(error);
  return 0;
}

}  // namespace

void RUN_GEOM() {
  // GEOM_MAIN gives up on a nonzero reader_error, so one left by an earlier read must not reach
  // it.
  STRUCTURE_MODEL.reader_error = 0;
  STRUCTURE_MODEL.reader_status = 0;
  OVXSTARTJOB("GEOM - Geometry Calculations & Publication Tables", 0);
  const fs::path folder = PROJECT_STATE.structure_folder;
  std::error_code ec;
  // One of these files is enough to open the panel. The SHELXL listing is looked for in both
  // spellings because file names may be case-sensitive.
  const bool any = fs::exists(FILE_NAME_TABLE[file_slot::ins], ec) || fs::exists(FILE_NAME_TABLE[file_slot::res], ec) ||
                   fs::exists(folder / "SHELXL.LST", ec) || fs::exists(folder / "shelxl.lst", ec) ||
                   fs::exists(FILE_NAME_TABLE[file_slot::ma], ec);
  if (!any) {
    OVXINFOMESSAGE("No suitable files found");
    // The job has already been started, so this early return has to end it as well.
    OVXENDJOB(1);
    return;
  }
  const int flag = GEOM_MAIN();
  // The run changed the model in memory (conventions, scaling); the project's model comes back.
  if (fs::exists(FILE_NAME_TABLE[file_slot::ins], ec)) {
    int mode = 1;
    SXMDLIN(mode);
  }
  // Tested only after the reload above, so that a cancelled or refused job gets the project's
  // model back too.
  if (flag == 1) {
    OVXENDJOB(1);
    return;
  }
  OVXENDJOB(0);
  const fs::path table = FILE_NAME_TABLE[file_slot::tb];
  // Only a table file of zero length is removed. If its size cannot be read, file_size returns the
  // largest value and not 0, so the file stays.
  if (fs::exists(table, ec) && fs::file_size(table, ec) == 0) fs::remove(table, ec);
  fs::remove(FILE_NAME_TABLE[file_slot::mod], ec);
  if (fs::exists(folder / "geom.lst", ec)) geom_listing_viewer()((folder / "geom.lst").string());
}

}  // namespace orvex
