// Analyse > "IDEAL": the dialog of the two input files, ideal.ins written from their models, and the job.
#include "orvex/hydex/ideal_windows.hpp"

#include <filesystem>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/hydex/ideal.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/atomic_file.hpp"
#include "winkit/system.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t PATH_LENGTH = 255;

// The two file fields; 1 when OK was pressed.
int DISPLAYIDEALFILESBOX(std::string& first, std::string& second) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("IDEAL Input Files");
  OVXOPENBOXW("depressed", " ");
  OVXWRITESTRINGW(
      std::string_view("IDEAL requires two SHELX style files containing the atomic coordinates to be compared."), 53,
      0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(
      std::string_view("Atoms to be compared should be given identical names otherwise use different names."), 53, 0);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  // The dialog library writes the chosen file's name into the bound field; the window stays open.
  const auto browsed = [] { return 1; };
  OVXWRITESTRINGW(std::string_view("SHELX input file 1"), 12, 0);
  OVXEDITSTRINGW(gui::TextRef(first.data(), first.size()), 30);
  OVXMOVECONTROLW(0.4);
  OVXBROWSEFILEBUTTONW(gui::TextRef(first.data(), first.size()), browsed);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("SHELX input file 2"), 12, 0);
  OVXEDITSTRINGW(gui::TextRef(second.data(), second.size()), 30);
  OVXMOVECONTROLW(0.4);
  OVXBROWSEFILEBUTTONW(gui::TextRef(second.data(), second.size()), browsed);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // The closing buttons follow the two Browse buttons: OK is the third.
  return result == 3 ? 1 : 0;
}

// The set of ideal.ins from the model of one chosen file; empty when the file gave no atom.
std::string set_from_file(const std::string& path) {
  int mode = 2;
  load_shelx_model(mode, ShelxFiles{.ins = {}, .res = fs::path(path), .listing = {}});
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.reader_error != 0 || m.atom_count <= 0) return {};
  std::vector<ideal::SetAtom> atoms;
  for (int i = 0; i < m.atom_count; ++i)
    atoms.push_back({m.labels[static_cast<std::size_t>(i)], m.xyz[static_cast<std::size_t>(i)]});
  return ideal::input_set_text(m.cell, atoms);
}

void reload_project_model() {
  int mode = 2;
  SXMDLIN(mode);
}

}  // namespace

int IDEAL_WRITE() {
  const fs::path ins = FULLPATH("ideal.ins");
  std::error_code ec;
  if (fs::exists(ins, ec)) {
    int answer = 0;
    OVXQUESTIONMESSAGE("Use current version of ideal.ins ?", answer);
    if (answer == 1) return 0;
    if (answer != 2) return 1;
  }
  std::string first(PATH_LENGTH, ' '), second(PATH_LENGTH, ' ');
  winkit::SETOPENDIALOGPATH(PROJECT_STATE.structure_folder);
  if (DISPLAYIDEALFILESBOX(first, second) != 1) return 1;
  const std::string path1(xtalmath::trim(first)), path2(xtalmath::trim(second));
  if (path1.empty() || path2.empty()) return 1;
  // Both sets are made before ideal.ins is touched, so a file without atoms leaves the old one as it was.
  std::string text;
  for (const std::string& path : {path1, path2}) {
    const std::string set = set_from_file(path);
    if (set.empty()) {
      reload_project_model();
      return 1;
    }
    text += set;
  }
  reload_project_model();
  try {
    syskit::write_file_atomic(ins, text + "FINISH\n");
  } catch (const std::exception& e) {
    OVXERRORMESSAGE(std::string("Cannot write ideal.ins: ") + e.what());
    return 1;
  }
  return 0;
}

void RUN_IDEAL() {
  OVXSTARTJOB("IDEAL - Least Squares Fitting of Two Fragments", 0);
  if (IDEAL_WRITE() != 0) {
    OVXENDJOB(1);
    return;
  }
  int ierr = 0;
  OVXFILECHECK(FULLPATH("ideal.ins"), ierr, "");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  OVXZEROCOMMON();
  OVXCREATEIOWINDOW("IDEAL - Output Window");
  const fs::path folder = PROJECT_STATE.structure_folder;
  ideal::RunOutcome run;
  try {
    run = ideal::run_ideal(
        folder, PROJECT_STATE.structure_name, [](const std::string& line) { write_to_job_window(line); },
        [](const std::string& text) { OVXERRORMESSAGE(text); });
  } catch (const std::exception& e) {
    OVXERRORMESSAGE(std::string("IDEAL could not write its files: ") + e.what());
  }
  // The closing note names the XYZ file only when the fit wrote one.
  if (run.fitted) {
    write_to_job_window("");
    write_to_job_window(" XYZ format Angstrom coordinate file " + run.xyz.filename().string() + " written.");
    write_to_job_window(" This file can be viewed using the program ELLVIEW3.");
    write_to_job_window("");
  }
  OVXREFRESHWINDOW();
  OVXENDJOB(0);
}

}  // namespace orvex
