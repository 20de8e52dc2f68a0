/*
 * Builds the card input for a powder pattern simulation from the current structure model and runs
 * the programs that use it. WRITELAZYPFILE checks the model and the programs, hands the settings
 * to the panel and writes the text of lazyp_ins_text to lazyp.ins. RUN_LAZY_PULVERIX removes the
 * files of an earlier run before that, since it judges by the presence of lazyp.ins and lp.z1
 * whether the chain goes on.
 */
#include "orvex/refine/lazy_pulverix.hpp"

#include "front_end_files.hpp"

#include "atom_symbol.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "orvex/model/spf_export.hpp"
#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

#include <numbers>
#include <span>

namespace orvex {

using detail::erase_if_present;

namespace {

// Runs one program of the chain inside its job, waited for; the start closes the job.
void run_in_job(std::string_view title, std::string_view name) {
  OVXSTARTJOB(title, 0);
  OVXSYSCALL1(EXEPATH(name), std::vector<std::string>{}, start_wait_end_job);
}

}  // namespace

// Two characters for the A2 field of the CONDIT card. A zero lorentz_polarisation overrides the
// camera: with a neutron camera the result is then " 1" and not NE.
std::string lazy_camera_code(const LazyPulverixSettings& s) {
  if (s.lorentz_polarisation == 0) return " 1";
  switch (s.camera) {
  case LazyCamera::guinier_de_wolff: return "GN";
  case LazyCamera::guinier_haegg: return "GH";
  case LazyCamera::neutron: return "NE";
  case LazyCamera::debye_scherrer: break;
  }
  return "  ";
}

std::string lazy_anomalous_code(const LazyPulverixSettings& s) { return s.anomalous_dispersion == 0 ? "N" : " "; }

// Gives B = 8 pi² U, so that U = 0.05 becomes about 3.95. An atom counts as anisotropic when its
// second and third values add up to more than zero, and the three diagonal terms are then
// averaged.
double lazy_b_value(const StructureModel& m, int atom) {
  const auto& u = m.u[static_cast<std::size_t>(atom)];
  double value = 0;
  if (u[1] + u[2] > 0) {
    value = (u[0] + u[1] + u[2]) / 3.0;
  } else {
    // An isotropic value is read in the SHELX manner: 10.05 is a U of 0.05 held fixed, and a value
    // above 18 is worked out from the free variables.
    value = u[0];
    if (value < 0) {
      value = 0.08;  // riding on its neighbour: no value of its own
    } else if (value > 18) {
      value = INTERPRET_FVAR(
          value, std::span<const double>(m.free_variables.data(), static_cast<std::size_t>(m.free_variable_count)));
    } else if (value > 10) {
      value -= 10;  // a fixed value
    }
  }
  return 8.0 * std::numbers::pi * std::numbers::pi * value;
}

// Takes off whole cells but keeps the sign: 1.25 becomes 0.25, -2.3 becomes -0.3, and -0.4 stays
// as it is.
double lazy_coordinate(double x) {
  if (x >= 1) {
    x -= 1;
    while (x > 1) x -= 1;
  } else if (x <= -1) {
    x += 1;
    while (x < -1) x += 1;
  }
  return x;
}

std::string lazyp_ins_text(const StructureModel& m, const LazyPulverixSettings& s) {
  std::string text = "TITLE " + xtalmath::padded(m.title, 68) + "\n";
  text += fortio::formatted(fortio::Format("('CONDIT',4X,A4,F6.4,F5.1,F5.1,1X,A1,I2,A2,1X,A1)"), "    ", s.wavelength,
                            s.theta_min, s.theta_max, " ", 5, lazy_camera_code(s), lazy_anomalous_code(s)) +
          "\n";
  text += fortio::formatted(fortio::Format("('CELL  ',7X,3F8.3,3F9.3)"), m.cell.a(), m.cell.b(), m.cell.c(),
                            m.cell.alpha(), m.cell.beta(), m.cell.gamma()) +
          "\n";
  const std::string lattice(1, spf_lattice_letter(m));
  text += fortio::formatted(fortio::Format("('LATICE',2X,A1,2X,A1)"), m.acentric != 0 ? "A" : "C", lattice) + "\n";
  // Operators are numbered from 1 here, while atoms and matrix rows count from 0.
  for (int n = 1; n <= m.operator_count; ++n) {
    const xtalmath::RealSymOp& op = m.op(n);
    std::string line = "SYMTRY ";
    for (int r = 0; r < 3; ++r) {
      if (r > 0) line += ",";
      line += std::string(
          xtalmath::trim(operator_row_text(op.r(r, 0), op.r(r, 1), op.r(r, 2), op.tran[static_cast<std::size_t>(r)])));
    }
    text += line + "\n";
  }
  for (int i = 0; i < m.atom_count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    text += fortio::formatted(fortio::Format("('ATOM  ',1X,A2,A4,3F8.4,F6.2,F5.3)"), detail::atom_symbol(m, i, 2),
                              "    ", lazy_coordinate(m.xyz[k][0]), lazy_coordinate(m.xyz[k][1]),
                              lazy_coordinate(m.xyz[k][2]), lazy_b_value(m, i), m.occupancy[k]) +
            "\n";
  }
  return text + "END\nFINISH\n";
}

LazyPulverixPanel& lazy_pulverix_panel() {
  static LazyPulverixPanel panel;
  return panel;
}

bool WRITELAZYPFILE() {
  SXMDLIN1();
  const StructureModel& m = STRUCTURE_MODEL;
  LazyPulverixSettings settings;
  settings.wavelength = m.wavelength;
  // The panel is given neutron as its starting camera when the project's radiation says so.
  if (F_GETPROBERADIATION() == "neutron") settings.camera = LazyCamera::neutron;
  if (m.atom_count == 0) {
    OVXINFOMESSAGE("Refined model required for Lazy Pulverix");
    return false;
  }
  for (int t = 0; t < m.sfac_count; ++t) {
    if (m.unit_counts[static_cast<std::size_t>(t)] > 500) {
      OVXINFOMESSAGE("More than 500 atoms of one type");
      return false;
    }
  }
  // Both programs are looked for before the panel opens, so a missing one ends the run with no
  // file written.
  for (const char* program : {"lazy", "pulverix"})
    if (detail::program_or_notice(program, xtalmath::upper(program)).empty()) return false;
  // With no panel installed the answer is the same as a refusal: false, and no lazyp.ins.
  if (!lazy_pulverix_panel() || !lazy_pulverix_panel()(settings)) return false;
  try {
    syskit::write_file_atomic(FULLPATH("lazyp.ins"), lazyp_ins_text(m, settings));
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void RUN_LAZY_PULVERIX() {
  // A leftover lp.z1 would otherwise pass the test below and start pulverix on the results of an
  // earlier run.
  for (const char* name : {"lazy.lst", "pulv.lst", "lazyp.ins", "lp.z1", "lp.z2"}) erase_if_present(FULLPATH(name));
  if (!WRITELAZYPFILE() || !syskit::is_file(FULLPATH("lazyp.ins"))) {
    OVXENDJOB(0);
    return;
  }
  run_in_job("Lazy Pulverix - Powder diffraction simulation", "lazy");
  if (!syskit::is_file(FULLPATH("lp.z1"))) {
    OVXENDJOB(0);
    return;
  }
  run_in_job("Running PULVERIX ", "pulverix");
  // This program is started detached, so the job is ended explicitly below and does not wait for
  // it.
  OVXSTARTJOB("Running PLOTLP ", 0);
  if (syskit::is_file(FULLPATH("pulverix.lst")))
    OVXSYSCALL1(EXEPATH("plotlp"), std::vector<std::string>{}, start_detached);
  OVXENDJOB(0);
}

}  // namespace orvex
