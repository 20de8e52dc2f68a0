/*
 * Runs a SHELXL refinement from a panel and restores earlier files from the project's backups. The
 * panel reads the refinement cards from the INS file, lets the user change them and writes them
 * back before the front end starts. While the front end works, it polls a small window whose
 * Cancel button reaches it through the stop flag in JOB_CONTROL. The backup list keeps its rows
 * and marks in static storage shared between the dialog and the code that evaluates the choice.
 */
#include "orvex/refine/shelxl_windows.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/winio.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/notices.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/refine/result_backups.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <span>
#include <string>
#include <vector>

namespace orvex {

namespace {

// The window shown while a waited refinement runs; its Cancel sets the job's stop flag, which the
// front end reads between its waits.
class RunningWindow {
 public:
  // Opens the window on the first poll and not at construction, so a run that ends before the
  // front end polls shows no window. Later polls just read the flag.
  bool cancel_requested() {
    if (!open_) open();
    return JOB_CONTROL.stop_flag != 0;
  }
  // Closes the window by setting to 0 the control variable that open() gave to the dialog and
  // announcing the change. If no poll took place there is no window, and nothing is touched.
  ~RunningWindow() {
    if (!open_) return;
    ctl_ = 0;
    winkit::WINDOWUPDATEINT(ctl_);
  }

 private:
  void open() {
    open_ = true;
    dlgkit::OVXOPENDIALOGBOXW("SHELXL-97");
    dlgkit::OVXTEXTW("SHELXL is refining " + PROJECT_STATE.structure_name + ".");
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXTEXTW("Cancel stops it and keeps the results of the earlier run.");
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXRIGHTJUSTIFYW();
    // The button does not stop the program itself: it sets the flag, and the next
    // cancel_requested() call returns true.
    dlgkit::OVXBUTTONEXW("&Cancel", 10, 1, 1, 0, grey_, [] {
      JOB_CONTROL.stop_flag = 1;
      return 2;
    });
    dlgkit::OVXCLOSEDIALOGBOXW(2, result_, ctl_);
  }
  bool open_ = false;
  // ctl_ has to be a member, because the destructor changes the same variable that open() handed
  // to the window.
  int grey_ = 1, result_ = 0, ctl_ = 0;
};

// Both vectors have the same length. Row 0 of names is the column header, while a mark at
// selection[i] refers to files[i], one row further down in names.
struct BackupList {
  std::vector<std::string> names;
  std::vector<int> selection;
  bool restored = false;
};

// One static list, so its strings and marks outlive the call that filled them; RESTOREBACKUP
// resets it before each use.
BackupList& shown_backups() {
  static BackupList list;
  return list;
}

}  // namespace

// Returns the chosen cards once the INS file agrees with them. A missing or unreadable file, a
// cancelled panel and a failed write all give nullopt, which RUN_SHELXL97 takes as a reason not to
// start.
std::optional<RefinementCards> SHELXL_PANEL() {
  const std::string ins(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins]));
  int ierr = 0;
  OVXFILECHECK(ins, ierr, "");
  if (ierr != 0) return std::nullopt;
  std::string text;
  try {
    text = syskit::read_text_file(ins);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot read the INS file%nl" + std::string(e.what()));
    return std::nullopt;
  }
  const RefinementCards now = refinement_cards_of(text);
  // Static, but loaded from the file again on each call, so values typed into a cancelled panel do
  // not reappear in the next one.
  static int cycles, fmap, plan, acta;
  cycles = now.least_squares_cycles;
  fmap = now.fourier_map;
  plan = now.plan_peaks;
  acta = now.acta ? 1 : 0;

  dlgkit::OVXOPENDIALOGBOXW("SHELXL-97 Refinement");
  dlgkit::OVXTEXTW("Refinement of " + PROJECT_STATE.structure_name + " with the cards of its INS file:");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXOPENBOXW("depressed", " ");
  dlgkit::OVXTEXTW("Least-squares cycles (L.S.)");
  dlgkit::OVXEDITINTEGEREXW(cycles, 5, 1, 0, 999);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXTEXTW("Fourier map (FMAP, 0 none)");
  dlgkit::OVXEDITINTEGEREXW(fmap, 5, 1, 0, 9);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXTEXTW("Peaks to list (PLAN, 0 none)");
  dlgkit::OVXEDITINTEGERW(plan, 5);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCHECKBOXW("CIF of the refinement (ACTA)", acta);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBUTTONW("&Refine", 10, 1);
  dlgkit::OVXSPACEW();
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  // Refine carries result 1 and Cancel 0, and result starts at 0, so anything but Refine leaves
  // the INS file untouched.
  if (result != 1) return std::nullopt;

  const RefinementCards chosen{cycles, fmap, plan, acta != 0};
  try {
    const std::string changed = with_refinement_cards(text, chosen);
    // Cards that leave the text the same cause no write, and the file keeps its modification time.
    if (changed != text) syskit::write_file_atomic(ins, changed);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot write the INS file%nl" + std::string(e.what()));
    return std::nullopt;
  }
  return chosen;
}

void RUN_SHELXL97(int silent) {
  // The panel rewrites the instruction file with its cards: without the program to run on it, the
  // advice comes first and the project stays as it was.
  if (shelxl_program().empty()) {
    SHELXMESSAGE();
    return;
  }
  // The panel is skipped for silent 1 and for automatic runs. The tests are evaluated left to
  // right, so SHELXL_PANEL() opens just when neither applies, and its nullopt ends the call.
  if (silent != 1 && !JOB_CONTROL.automatic_run && !SHELXL_PANEL()) return;
  // Declared before the front end call because the lambda holds a reference to it; it is
  // destroyed, and its window closed, after the front end returns.
  RunningWindow running;
  run_shelxl_front_end(silent,
                       ShelxlFrontEnd{[] { SHELXMESSAGE(); }, [&running] { return running.cancel_requested(); }});
}

// Answers 0 to a double click and 2 to any other reason, so single clicks and key presses in the
// list do not count as a choice.
int CB_BACK() {
  if (gui::callback_string("CALL_BACK_REASON") != "MOUSE_DOUBLE_CLICK") return 2;
  return 0;
}

void RESTOREBACKUP() {
  const std::vector<BackupFile> files = backup_files(PROJECT_STATE.backup_folder);
  if (files.empty()) {
    OVXINFOMESSAGE("No backup files found for this project");
    return;
  }
  BackupList& list = shown_backups();
  list = BackupList{};
  std::size_t longest = 0;
  for (const BackupFile& f : files) longest = std::max(longest, f.name.size());
  // The name column is sized from the longest name at 8 units per character: a longest name of 12
  // characters gives "Filename_96".
  list.names.push_back("|Filename_" + std::to_string(8 * longest) +
                       "|Date last modified_200|Time modified_110|File size_100");
  for (const BackupFile& f : files) {
    std::string size = std::to_string(f.size);
    size.resize(std::max<std::size_t>(size.size(), 15), ' ');  // left-justified in 15 columns
    list.names.push_back("|" + f.name + "|" + f.date + "|" + f.time + "|" + std::string(xtalmath::trim(size)));
  }
  // Sized with the header row included, so selection has one entry more than there are files.
  list.selection.assign(list.names.size(), 0);
  int n = static_cast<int>(list.names.size());
  int view = 1;

  dlgkit::OVXOPENDIALOGBOXW("Backup File List");
  dlgkit::OVXTEXTW("Double click on filename to select backup file. This file will be copied to name.INS");
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXTEXTW("Backup directory :");
  int r = 0, g = 0, b = 160;
  dlgkit::OVXTEXTCOLORW(r, g, b);
  dlgkit::OVXTEXTW(shown_backup_folder(PROJECT_STATE.backup_folder));
  dlgkit::OVXTEXTCOLORDEFAULTW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXLISTVIEWEXW(500, 200, std::span<std::string>(list.names), n, std::span<int>(list.selection), view,
                         [] { return CB_BACK(); });
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBUTTONW("&Cancel", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  // Here 1 is the Cancel button, the reverse of SHELXL_PANEL, where 1 means go on.
  if (result == 1) return;

  // The last row marked (the marks are the rows under the header, one per file).
  std::size_t chosen = 0;
  // chosen is 1-based so that 0 can mean no mark. With three files and selection {0, 1, 0, 0} it
  // becomes 2, and files[1] is restored.
  for (std::size_t i = 0; i < files.size() && i < list.selection.size(); ++i)
    if (list.selection[i]) chosen = i + 1;
  if (chosen == 0 || list.restored) return;
  list.restored = true;  // a double click restores once, whatever the window system sends after it
  restore_backup(files[chosen - 1].name);
}

}  // namespace orvex
