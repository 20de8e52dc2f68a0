// Absorb > RefDelF > DIFABS (CAD4): the panel, the CAD4 orientation matrix, the run on the LIST 4 structure
// factors, and its files difabs_cad4.hkl, difabs.lst and difabs.cif.
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/absorption/difabs.hpp"
#include "orvex/absorption/xabs2.hpp"
#include "orvex/core/dialogs.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/fcf.hpp"
#include "orvex/reflections/fcf_check.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "xtalmath/matrix.hpp"

namespace orvex {

namespace {

// Keeps the listing and the job window in step: the listing takes the text whole, with its line
// breaks, while the window is given one call per line, without them.
void say(std::string& listing, const std::string& text) {
  listing += text;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) write_to_job_window(line);
}

}  // namespace

// Of the values passed in, mu, size and cycles are what the panel first shows; theta and transform
// are set here and the caller's values for them are lost. An outcome other than 1 counts as
// cancelled, and the caller must then not rely on the fields.
int DISPLAYDIFABS_MENUBOX(double& mu, double& size, int& theta, int& transform, int& cycles) {
  using namespace dlgkit;
  theta = 1;
  transform = 0;
  OVXOPENDIALOGBOXW("DIFABS Control Panel");
  OVXOPENBOXW("scored,named_l", "Parameters");
  OVXEDITREALEXW(mu, 5, 0.01, 0.001, 50);
  OVXTEXTW(" Abs. coefficient mu (mm-1)");
  OVXFORMFEEDW();
  OVXEDITREALEXW(size, 5, 0.001, 0.01, 100);
  OVXTEXTW(" Mean crystal size (mm)");
  OVXFORMFEEDW();
  OVXEDITINTEGEREXW(cycles, 5, 1, 1, 20);
  OVXTEXTW(" Number of cycles");
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXOPENBOXW("scored,named_l", "Options");
  OVXCHECKBOXW("Apply theta dependence", theta);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Transform indices", transform);
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result == 1 ? 1 : 2;
}

// The check of the structure factors comes first, then the orientation matrix, the panel and an
// optional index transformation, and only then the reflections are read and corrected. From the
// reading of the matrix on, each way out erases the ncf file before it ends the job; an exit added
// there has to do the same.
void RUN_DIFABS() {
  OVXSTARTJOB("DIFABS - Refined DelF Absorption Correction", 0);
  // The variable goes in as 4 and comes back as the outcome: 0 lets the job go on, any other value
  // ends it.
  int code = 4;
  CHECK_FCF(code);
  if (code != 0) {
    if (code == 1) ERASE_FILE(FILE_NAME_TABLE[file_slot::ncf]);
    OVXENDJOB(1);
    return;
  }
  const std::string ncf = FILE_NAME_TABLE[file_slot::ncf];
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::omx], ierr, "XCAD4");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  int mode = 1;
  SXMDLIN(mode);
  DifabsSettings settings;
  settings.model_mu = F_GETMU();
  // Without a crystal size in the CIF the three dimensions go on as zeros.
  settings.crystal = struct_cif_crystal_size().value_or(std::array<double, 3>{});
  settings.wavelength = F_GETLAMBDA();
  if (!read_difabs_orientation(FILE_NAME_TABLE[file_slot::omx], settings.wavelength, settings.ub)) {
    OVXINFOMESSAGE("The orientation matrix file holds no usable 3 x 3 matrix");
    ERASE_FILE(ncf);
    OVXENDJOB(1);
    return;
  }
  // mm-1, to the panel's step and a figure more.
  double mu = std::round(settings.model_mu * 100) / 1000, size = F_GETMINCRYSTSIZE();
  int theta = 1, transform = 0, cycles = 5;
  const int closed = DISPLAYDIFABS_MENUBOX(mu, size, theta, transform, cycles);
  // Dimensionless, as mu is in mm-1 and size in mm: 1.2 and 0.1 give 0.12. The model's own mu
  // stays in settings.model_mu in the unit of F_GETMU, ten times the panel's figure.
  settings.mu_r = mu * size;
  if (closed == 2) {
    ERASE_FILE(ncf);
    OVXENDJOB(0);
    return;
  }
  settings.theta = theta == 1;
  settings.cycles = cycles;
  OVXCREATEIOWINDOW("DIFABS - Output Window");
  if (transform == 1) {
    xtalmath::Mat3 r{};
    int answer = 0;
    GET_TRANSFORMATION_MATRIX(r, answer, "Transform Indices");
    if (answer != 0) {
      ERASE_FILE(ncf);
      OVXENDJOB(0);
      return;
    }
    // New indices R h address the same reciprocal vectors: UB R^-1.
    xtalmath::Mat3 inverse{};
    int singular = 0;
    xtalmath::LIB1_AMI3(r, inverse, singular);
    // A singular matrix has no inverse: going on would put every reflection at the origin of reciprocal space.
    if (singular != 0) {
      OVXINFOMESSAGE("The transformation matrix is singular:%nlthe indices cannot be transformed");
      ERASE_FILE(ncf);
      OVXENDJOB(0);
      return;
    }
    // Element (i,j) is stored at i + 3j, so each column is one reciprocal axis. With R =
    // diag(2,1,1) a reflection 1 0 0 becomes 2 0 0 and the first column of UB is halved, which
    // leaves the product UB h as it was. The sum needs a matrix of its own, because settings.ub is
    // still being read.
    xtalmath::Mat3 ub{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k)
          ub[static_cast<std::size_t>(i + 3 * j)] +=
              settings.ub[static_cast<std::size_t>(i + 3 * k)] * inverse[static_cast<std::size_t>(k + 3 * j)];
    // Replaced before the cell check, which therefore compares the transformed axes with the
    // model's cell.
    settings.ub = ub;
  }
  // The matrix must describe the model's cell: its columns are a*, b*, c*.
  const xtalmath::UnitCell& cell = STRUCTURE_MODEL.cell;
  const xtalmath::Vec3 rl = cell.reciprocal_lengths(), rc = cell.reciprocal_cosines();
  bool consistent = true;
  for (int i = 0; i < 3; ++i)
    for (int j = i; j < 3; ++j) {
      // The scalar product of columns i and j, divided below by both reciprocal lengths: 1 is
      // expected on the diagonal, the cosine between the two axes off it.
      double t = 0;
      for (int m = 0; m < 3; ++m)
        t += settings.ub[static_cast<std::size_t>(m + 3 * i)] * settings.ub[static_cast<std::size_t>(m + 3 * j)];
      t /= rl[static_cast<std::size_t>(i)] * rl[static_cast<std::size_t>(j)];
      // The cosine of a pair is stored under the index of the third axis: a* and b* (0,1) give 2,
      // a* and c* (0,2) give 1, b* and c* (1,2) give 0.
      const double expected = i == j ? 1 : rc[static_cast<std::size_t>(3 - i - j)];
      // The diagonal may be off by less than 1, a cosine by less than 0.1: with 0 expected, 0.08
      // passes as 0.8 and 0.12 fails as 1.2.
      if ((i == j ? std::abs(1 - t) : 10 * std::abs(t - expected)) >= 1) consistent = false;
    }
  // A warning only: the run goes on, and the flag is handed to the opening text.
  if (!consistent) OVXINFOMESSAGE("The orientation matrix is inconsistent with%nlthe unit cell in the .INS file");
  std::string refusal;
  // A file that cannot be read gives an empty list here, with the reason in refusal; it is
  // reported below together with the case of no corrected reflections.
  const std::vector<NcfRecord> records = read_ncf_records(ncf, false, &refusal).value_or(std::vector<NcfRecord>{});
  const DifabsResult result = run_difabs(records, settings);
  if (result.corrected.empty()) {
    OVXINFOMESSAGE(refusal.empty() ? "No reflections in " + ncf : literal_text(refusal));
    ERASE_FILE(ncf);
    OVXENDJOB(0);
    return;
  }
  const DifabsOpening opening = difabs_opening(cell, settings.ub, consistent, settings.theta);
  std::string listing = opening.listing;
  {
    // The opening has separate texts for window and listing, so it does not go through say as the
    // summary does.
    std::istringstream lines(opening.window);
    for (std::string line; std::getline(lines, line);) write_to_job_window(line);
  }
  say(listing, difabs_summary(result, settings));
  write_to_job_window("");
  write_to_job_window("          *** Normal finish for DIFABS ***");
  listing += "\n\n DIFABS completed \n\n\n";
  std::ostringstream hkl;
  for (const DifabsCorrected& c : result.corrected)
    WRSHREF(hkl, c.h, c.k, c.l, static_cast<float>(c.intensity), static_cast<float>(c.sigma), 1);
  // The record with indices 0 0 0 ends the reflection list for SHELX programs.
  hkl << "   0   0   0     0.0     0.0   1\n";
  // The first file that fails is shown and the ones after it are skipped; the clean-up below runs
  // in either case.
  try {
    syskit::write_file_atomic(FULLPATH("difabs_cad4.hkl"), hkl.str());
    syskit::write_file_atomic(FULLPATH("difabs.lst"), listing);
    syskit::write_file_atomic(FULLPATH("difabs.cif"), difabs_cif_text(PROJECT_STATE.structure_name, result.mu,
                                                                      settings.mu_r, result.t_max, result.t_min));
  } catch (const syskit::SystemError& e) {
    OVXINFOMESSAGE(std::string("DIFABS: ") + e.what());
  }
  ERASE_FILE(ncf);
  OVXENDJOB(0);
}

}  // namespace orvex
