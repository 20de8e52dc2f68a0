// Absorb > Semi-empirical > RUDOD ODUZUV: the panel, the psi scans taken out of the CAD4 data through the
// reduction, camel.ins, and the run that corrects camelin.hkl into CAMEL.HKL with its listing CAMEL.LST.
#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "fortio/format.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/camel_input.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/xcad4_job.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

CamelPanelValues CAMEL_PANEL_VALUES;

namespace {

namespace fs = std::filesystem;

// The module's files are named without regard to case: an existing file of the structure folder keeps
// its spelling (so a second run replaces it), a new one gets the given name.
std::string structure_file(std::string_view name) {
  const std::string path = FULLPATH(name);
  return syskit::resolve_case(path).value_or(path).string();
}

bool exists(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

double processor_seconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// What a user can do about a stage's stop, for the stops that the data's symmetry decides.
std::string camel_advice(std::string_view reason) {
  if (reason.starts_with("TOO MANY PARENTS"))
    return "%nlThe psi scans belong to more independent reflections than one run takes (" +
           std::to_string(camel_max_parents) +
           ").%nlWith the crystal's own Laue class the symmetry equivalents count as one.";
  return {};
}

}  // namespace

int DISPLAYCAMELBOX(double& mu, double& dimension, int& laue_class) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("RUDOD ODUZUV Control Panel");
  OVXOPENBOXW("invisible", " ");
  OVXMODIFYEDITBOXW("check_on_focus_loss");
  OVXWRITESTRINGW(std::string_view("Absorption coefficient mu (mm-1)"), 22, 1);
  OVXSPACEW();
  OVXEDITREALEXW(mu, 5, 0.001, 0.01, 50.0);
  OVXFORMFEEDW();
  std::string label = "Mean crystal dimension (mm)";
  label.resize(32, ' ');
  OVXWRITESTRINGW(std::string_view(label), 22, 1);
  OVXSPACEW();
  OVXEDITREALEXW(dimension, 5, 0.001, 0.0, 100.0);
  OVXCLOSEBOXW();
  OVXOPENBOXW("scored,named_l", "Laue Class");
  std::vector<std::string> names(camel_laue_names().begin(), camel_laue_names().end());
  int count = static_cast<int>(names.size());
  OVXLISTBOXW(8, 5, names, count, laue_class);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // The values go on as the single-precision reals they are kept in.
  mu = static_cast<float>(mu);
  dimension = static_cast<float>(dimension);
  return result == 1 ? 1 : 2;
}

int CAMELCONTROLPANEL() {
  CamelPanelValues& v = CAMEL_PANEL_VALUES;
  // mm-1 to the panel's step, so that the field shows what the user can set.
  v.mu = std::round(F_GETMU() / 10 * 1000) / 1000;
  v.mean_dimension = std::round(F_GETMEANRADIUS() * 1000) / 1000;
  v.laue_class = 1;
  return DISPLAYCAMELBOX(v.mu, v.mean_dimension, v.laue_class);
}

int CREATECAMELFILE() {
  const CamelPanelValues& v = CAMEL_PANEL_VALUES;
  const std::string psi_name = structure_file("psi.hkl");
  std::ifstream psi(psi_name);
  if (!psi) {
    OVXINFOMESSAGE("Cannot open psi.hkl");
    return 1;
  }
  const std::string text =
      camel_input_text(STRUCTURE_MODEL.title, v.laue_class, v.mu * 10, v.mean_dimension * v.mu, psi);
  psi.close();
  try {
    syskit::write_file_atomic(structure_file("camel.ins"), text);
  } catch (const syskit::SystemError&) {
    OVXINFOMESSAGE("Error creating camel.ins file");
    return 1;
  }
  std::error_code ec;
  fs::remove(psi_name, ec);
  return 0;
}

void RUN_CAMEL_JOCKEY() {
  JOB_CONTROL.stop_flag = 0;
  int ierr = 0;
  const std::string camelin = structure_file("CAMELIN.HKL");
  OVXFILECHECK(camelin, ierr, "XCAD4");
  if (ierr != 0) return OVXENDJOB(1);
  std::string source;
  const std::string project_psi = FILE_NAME_TABLE[file_slot::psi];
  if (exists(FULLPATH("psi.dat")))
    source = "psi.dat";
  else if (!project_psi.empty() && exists(project_psi))
    source = std::string(short_name(project_psi));
  if (source.empty()) {
    OVXINFOMESSAGE(no_psi_scan_data_text(project_psi));
    return OVXENDJOB(1);
  }
  int mode = 1;
  SXMDLIN(mode);
  if (CAMELCONTROLPANEL() == 2) return OVXENDJOB(1);

  OVXSTARTJOB("RUDOD ODUZUV - Psi-scan Absorption/Extinction Correction", 0);
  OVXCREATEIOWINDOW("RUDOD ODUZUV - Output Window");
  const double started = processor_seconds();
  write_to_job_window(" RUDOD ODUZUV - Psi-scan Absorption/Extinction Correction");
  write_to_job_window("");
  write_to_job_window(" Reading psi-scan data ...");
  const bool extracted = xcad4::XCAD4_EXTRACT(source, "psi.hkl", 1);
  // The reduction's listing, CIF, unscaled and standards files of an extraction are scratch.
  for (const char* scratch : {"file11.tmp", "file13.tmp", "file31.tmp", "file32.tmp"}) remove_scratch_file(scratch);
  if (!extracted) return OVXENDJOB(1);
  OVXFILECHECK(structure_file("psi.hkl"), ierr, "");
  if (ierr != 0) return OVXENDJOB(1);
  if (CREATECAMELFILE() != 0) return OVXENDJOB(1);

  CamelInput input;
  std::string error;
  {
    std::ifstream ins(structure_file("camel.ins"));
    if (!camel_read_input(ins, input, error)) {
      // The reader's words may quote a line as it stands.
      OVXINFOMESSAGE(literal_text(error));
      return OVXENDJOB(1);
    }
  }
  std::ifstream main_lines(camelin);
  std::string corrected;
  CamelListing listing;
  CamelScaling scaling;
  // The stages keep their intermediate tables in memory; each says in the job window when it starts.
  const bool finished = camel_run(input, main_lines, corrected, listing, scaling, [](const std::string& line) {
    write_to_job_window(line);
    OVXREFRESHWINDOW();
  });
  main_lines.close();
  std::string listing_text;
  for (const std::string& line : listing) listing_text += line + "\n";
  try {
    // The listing tells why a stage ended the run; the corrected file exists only after a whole run.
    syskit::write_file_atomic(structure_file("CAMEL.LST"), listing_text);
    if (finished) syskit::write_file_atomic(structure_file("CAMEL.HKL"), corrected);
  } catch (const syskit::SystemError& e) {
    OVXINFOMESSAGE(std::string("RUDOD ODUZUV: ") + e.what());
    return OVXENDJOB(1);
  }
  if (!finished) {
    // The stage that ended the run said why as the listing's last line; the job window and a box say it too.
    const auto said = std::find_if(listing.rbegin(), listing.rend(),
                                   [](const std::string& line) { return !xtalmath::is_blank(line); });
    const std::string reason(said == listing.rend() ? std::string() : xtalmath::trim(*said));
    write_to_job_window("");
    write_to_job_window(" RUDOD ODUZUV stopped: " + reason);
    write_to_job_window(" The data read and the reason are in CAMEL.LST; no corrected file was written.");
    if (input.operators.size() > static_cast<std::size_t>(camel_max_operators))
      OVXINFOMESSAGE("Too many symmetry elements");
    else
      OVXINFOMESSAGE("RUDOD ODUZUV stopped:%nl" + literal_text(reason) + camel_advice(reason) +
                     "%nlThe data read are listed in CAMEL.LST; no corrected file was written.");
    return OVXENDJOB(1);
  }
  using fortio::Format;
  const double mean = scaling.count > 0 ? scaling.sum / scaling.count : 0.0;
  write_to_job_window("");
  write_to_job_window(fortio::formatted(Format("(' Applied scaling factors   : max = ',F7.3,' : min = ',F7.3,"
                                               "' : ave = ',F7.3)"),
                                        scaling.max, scaling.min, mean));
  write_to_job_window("");
  write_to_job_window(fortio::formatted(Format("(' RUDOD ODUZUV finished - CPU time used =',F8.2,' sec')"),
                                        processor_seconds() - started));
  OVXENDJOB(0);
}

}  // namespace orvex
