// The input of PLATON's absorption corrections (PREPAREABSFILE) and the SHELXA front end.
#include <cstdio>
#include <filesystem>
#include <string>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/platon_input.hpp"
#include "orvex/absorption/shelxa.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/reflections/direction_cosines.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// False for a folder, a missing path or one that cannot be examined. The error_code overload keeps
// such cases from throwing.
bool file_exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// What SHELXA needs and the reflection file does not hold: the file and its folder, why, what to do, and
// how the front end is used.
std::string no_direction_cosines_words(const std::string& reflections) {
  // The name is trimmed before FULLPATH, so that padding blanks do not end up in the path shown to
  // the user.
  const fs::path file(FULLPATH(xtalmath::trim(reflections)));
  const std::string project(xtalmath::trim(PROJECT_STATE.structure_name));
  return literal_text("The reflection file " + file.filename().string() + " in " + file.parent_path().string() +
                      " holds no direction cosines, and SHELXA models the absorption along the beams they give.") +
         "%nlReprocess the diffractometer's data file (.DAT) so that each reflection carries the cosines of its two "
         "beams, then start SHELXA again.%nl" +
         literal_text("Usage: Absorb > RefDelF > SHELXA, on a project whose reflection file (" + project +
                      ".hkl) carries direction cosines and whose structure factors (" + project +
                      ".fcf) SHELXL wrote.");
}

// The crystal-faces window: true when faces.def exists once it is closed.
bool edit_faces() {
  // Success is judged by the file and not by how the window was closed, so a faces.def that was
  // there before also counts.
  RUN_FACES();
  return file_exists(FULLPATH("faces.def"));
}

}  // namespace

// Returns 0 once platon.input is written and 1 when there is no mu, the user cancels, no faces are
// given or the write fails. Options 10 and 11 need crystal faces; option 12 asks for the crystal
// size and the two L limits instead.
int PREPAREABSFILE(int option) {
  using namespace dlgkit;
  const double mu_cm = F_GETMU();
  // Written as a negated comparison so that a NaN is refused together with zero and negative
  // values.
  if (!(mu_cm > 0)) {
    OVXINFOMESSAGE("No information to calculate mu");
    return 1;
  }
  PlatonAbsorptionValues v;
  // From cm-1 to the mm-1 that the panel shows: 12.3 becomes 1.23.
  v.mu = mu_cm / 10;
  v.radius = F_GETMEANRADIUS();
  v.min_size = F_GETMINCRYSTSIZE();
  v.max_size = F_GETMAXCRYSTSIZE();
  OVXOPENDIALOGBOXW(option == 10   ? "Absorption - Gaussian"
                    : option == 11 ? "Absorption - Analytical"
                                   : "Absorption - Multiscan");
  // The edit boxes work directly on the fields of v, which must therefore outlive the dialog. A
  // cancel returns before v is used.
  auto real_row = [](std::string_view label, double& value) {
    OVXWRITESTRINGW(label, 20, 0);
    OVXEDITREALW(value, 6);
    OVXFORMFEEDW();
  };
  auto integer_row = [](std::string_view label, int& value) {
    OVXWRITESTRINGW(label, 20, 0);
    OVXEDITINTEGERW(value, 6);
    OVXFORMFEEDW();
  };
  real_row("Linear absorption coef mu (mm-1) :", v.mu);
  if (option == 12) {
    real_row("Equivalent crystal radius :", v.radius);
    real_row("Minimum crystal dimension :", v.min_size);
    real_row("Maximum crystal dimension :", v.max_size);
    integer_row("L0(max) :", v.l0);
    integer_row("L1(max) :", v.l1);
  }
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXCHECKBOXW("Check for validity of direction cosines", v.check);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 1;

  // The text is gathered in memory in the order model, faces, correction. The returns below
  // therefore leave an earlier platon.input untouched.
  std::string input = platon_model_cards();
  if (option != 12) {
    bool use_existing = false;
    if (file_exists(FULLPATH("faces.def"))) {
      int answer = 0;
      OVXQUESTIONMESSAGE("Use existing version of faces.def ?", answer);
      // Answer 1 keeps the existing faces.def and 2 opens the faces window. Any other answer gives
      // up the whole preparation.
      if (answer != 1 && answer != 2) return 1;
      use_existing = answer == 1;
    }
    // The faces window must be closed before platon_face_cards reads faces.def, so that the cards
    // hold what was just entered.
    if (!use_existing && !edit_faces()) return 1;
    input += platon_face_cards(FULLPATH("faces.def"));
  }
  input += platon_correction_cards(option, v);
  try {
    syskit::write_file_atomic(FULLPATH("platon.input"), input);
  } catch (const syskit::SystemError&) {
    OVXINFOMESSAGE("Cannot write file PLATON.INPUT");
    return 1;
  }
  return 0;
}

// Returns 1 with the options encoded in arguments, or 2 on a cancel with arguments left as it was.
int DISPLAYSHELXABOX(std::string_view job_name, std::string& arguments) {
  using namespace dlgkit;
  static constexpr int even_orders[5] = {0, 2, 4, 6, 8}, odd_orders[5] = {0, 1, 3, 5, 7};
  // One flag for each button, in step with the tables above. The panel opens with even order 6
  // (index 3) and odd order 3 (index 2).
  int even[5] = {0, 0, 0, 1, 0}, odd[5] = {0, 0, 1, 0, 0};
  double threshold = 5.0, u_fix = 0.0;
  OVXOPENDIALOGBOXW("SHELXA Control Panel");
  OVXOPENBOXW("depressed,named_l", " Highest order spherical harmonics");
  OVXOPENBOXW("raised,named_l", "Even order");
  for (int i = 0; i < 5; ++i) {
    if (i > 0) OVXTABW();
    OVXRADIOBUTTONW(" " + std::to_string(even_orders[i]), even[i]);
  }
  // Ties the five flags together as one choice. The loop that reads them back relies on a single
  // 1: if several were set, the highest order would win.
  OVXGANGCONTROLEXW(5, even);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("raised,named_l", "Odd order");
  for (int i = 0; i < 5; ++i) {
    if (i > 0) OVXTABW();
    OVXRADIOBUTTONW(" " + std::to_string(odd_orders[i]), odd[i]);
  }
  OVXGANGCONTROLEXW(5, odd);
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXSPACEW();
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXEDITREALEXW(threshold, 5, 0.5, 0, 100);
  OVXWRITESTRINGW(std::string_view("I/sigma threshold for parameter determination"), 35, 0);
  OVXFORMFEEDW();
  OVXEDITREALEXW(u_fix, 5, 0.01, 0, 1);
  OVXWRITESTRINGW(std::string_view("Delta(U)/lambda**2 \"fix\" for npd thermal parameters"), 35, 0);
  OVXFORMFEEDW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return 2;
  // If no button of a group is on, the order keeps the default that ShelxaOptions gives it.
  ShelxaOptions o;
  for (int i = 0; i < 5; ++i) {
    if (even[i] == 1) o.even_order = even_orders[i];
    if (odd[i] == 1) o.odd_order = odd_orders[i];
  }
  o.threshold = threshold;
  o.u_fix = u_fix;
  arguments = shelxa_argument_text(o, job_name);
  return result;
}

void RUN_SHELXA() {
  const std::string job = shelxa_job_name(PROJECT_STATE.structure_name);
  // The job is opened before the checks, so each early return has to go through stop, which ends
  // it with 1. A completed start ends it with 0.
  OVXSTARTJOB("SHELXA - Refined Del(F) Absorption Correction", 0);
  auto stop = [] { OVXENDJOB(1); };
  int ierr = 0;
  const std::string& hkl = FILE_NAME_TABLE[file_slot::hkl];
  OVXFILECHECK(hkl, ierr, "");
  if (ierr != 0) return stop();
  // Tested before the .fcf file, the program and the panel, since without direction cosines none
  // of them is of use.
  if (!L_DCOS(hkl)) {
    OVXINFOMESSAGE(no_direction_cosines_words(hkl));
    return stop();
  }
  const std::string& fcf = FILE_NAME_TABLE[file_slot::fcf];
  OVXFILECHECK(fcf, ierr, "SHELXL97");
  if (ierr != 0) return stop();
  // Asked before the panel and the files it prepares, so that a missing program costs the user nothing and
  // the job does not end as if SHELXA had started.
  const std::string program = program_or_advice("shelxa", "SHELXA");
  if (program.empty()) return stop();
  std::string text;
  if (DISPLAYSHELXABOX(job, text) == 2) return stop();
  // SHELXA gets copies under fixed names. The second copy is tried only if the first worked, and
  // the single test after both catches either failure.
  OVXCOPYFILE(hkl, FULLPATH("shelxa.raw"), ierr);
  if (ierr == 0) OVXCOPYFILE(fcf, FULLPATH("shelxa.fcf"), ierr);
  if (ierr != 0) return stop();
  // shelxlog: mu and mu R for SHELXA's report; SHELXA is started even when it cannot be written.
  const double mu = F_GETMU() / 10;
  try {
    syskit::write_file_atomic(FULLPATH("shelxlog"),
                              shelxlog_text(PROJECT_STATE.structure_name, mu, mu * F_GETMEANRADIUS()));
  } catch (const syskit::SystemError&) {}
  // The panel's text split into its words: the structure name reaches SHELXA as one argument.
  ShelxaOptions o;
  // The format must follow the order and spelling that shelxa_argument_text writes. sscanf stops
  // at the first part that does not match, and the fields after it keep their defaults. The %lf
  // fields must be double and the %d fields int.
  std::sscanf(text.c_str(), " -t%lf -u%lf -e%d -o%d", &o.threshold, &o.u_fix, &o.even_order, &o.odd_order);
  if (OVXSYSCALL1(program, shelxa_arguments(o, job), 0) != 0) return stop();
  OVXENDJOB(0);
}

}  // namespace orvex
