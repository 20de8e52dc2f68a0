// Solve > SHELXS-86 and Solve > PATSEE.
#include "orvex/solve/outside_solvers_windows.hpp"
#include "orvex/solve/shelxs_panel.hpp"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/reflection_file.hpp"
#include "orvex/core/notices.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/solve/outside_solvers.hpp"
#include "orvex/solve/run_shelxs.hpp"
#include "syskit/atomic_file.hpp"
#include "winkit/text_windows.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

std::optional<std::string> read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

std::string project_file(int slot) { return std::string(xtalmath::trim(FILE_NAME_TABLE[slot])); }

Shelxs86Sfac element_data(std::string_view symbol, double lambda) {
  Shelxs86Sfac e;
  e.symbol = std::string(symbol);
  std::string name(symbol);
  name.resize(2, ' ');
  int z = 0;
  std::string full_name;
  ElementProperties props{};
  PROP_LOOKUP(name, z, full_name, props);
  for (std::size_t i = 0; i < 9; ++i) e.coefficients[i] = props[i];
  // The table holds the dispersion terms of the three usual tubes; any other wavelength is computed.
  const auto tube = [&](std::size_t first) {
    e.fp = props[first];
    e.fpp = props[first + 1];
    e.mu = props[first + 2];
  };
  if (std::abs(lambda - 0.71073) <= 0.01) {
    tube(12);
  } else if (std::abs(lambda - 1.54187) <= 0.01) {
    tube(9);
  } else if (std::abs(lambda - 0.56085) <= 0.01) {
    tube(15);
  } else {
    // mu is the total attenuation, as the tubes' columns are, not the photo-absorption alone.
    fprime_dispersion(symbol, lambda, e.fp, e.fpp, e.mu);
  }
  e.radius = props[18];
  e.weight = props[20];
  return e;
}

// The model's operator rows (coefficients, then the translation) with the translation to the
// nearest 24th.
xtalmath::SymOp exact_operator(const xtalmath::RealSymOp& real) {
  xtalmath::SymOp op;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j)
      op.rot[i][j] = static_cast<int>(std::lround(real.r(static_cast<int>(i), static_cast<int>(j))));
    op.tran[i] = static_cast<int>(std::lround(real.tran[i] * xtalmath::SymOp::DEN));
  }
  return op;
}

// Writes shelxs86.ins; false (after the message, and with no shelxs86.ins left) when the project's
// instruction file lacks what the program needs.
bool write_shelxs86_file(int option) {
  const std::string target = FULLPATH("shelxs86.ins");
  const auto refuse = [&target] {
    std::error_code ec;
    fs::remove(target, ec);
    OVXINFOMESSAGE("Not enough information to run SHELXS86");
    return false;
  };
  const std::string ins = project_file(file_slot::ins);
  const auto text = read_text(ins);
  if (!text) return refuse();
  // A card the program would read otherwise than every reader of the suite is named before the model is read.
  const Shelxs86Cards cards = read_shelxs86_cards(*text, fs::path(ins).filename().string());
  if (!cards.fault.empty()) {
    std::error_code ec;
    fs::remove(target, ec);
    OVXINFOMESSAGE(literal_text(cards.fault) + ": no SHELXS-86 instruction file is written");
    return false;
  }
  int mode = 1;
  SXMDLIN(mode);
  const double lambda = F_GETLAMBDA();
  std::vector<xtalmath::SymOp> operators;
  for (int n = 2; n <= STRUCTURE_MODEL.operator_count; ++n) operators.push_back(exact_operator(STRUCTURE_MODEL.op(n)));
  const auto file = shelxs86_instructions(cards, operators, option,
                                          [lambda](std::string_view symbol) { return element_data(symbol, lambda); });
  if (!file) return refuse();
  try {
    syskit::write_file_atomic(target, *file);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Not enough information to run SHELXS86%nl" + std::string(e.what()));
    return false;
  }
  return true;
}

}  // namespace

void RUN_SHELXS86(int option) {
  OVXSTARTJOB("SHELXS-86 - Crystal Structure Solution", 0);
  const std::string program = installed_program(EXEPATH("shelxs86"));
  if (program.empty()) {
    SHELXMESSAGE();
    OVXENDJOB(1);
    return;
  }
  if ((option == 1 || option == 2) && !write_shelxs86_file(option)) {
    OVXENDJOB(1);
    return;
  }
  int ierr = 0;
  OVXFILECHECK(reflection_file_to_check(), ierr, " ");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  OVXCOPYFILE(project_file(file_slot::current_reflection_file), FULLPATH("shelxs86.hkl"), ierr);
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  OVXSYSCALL1(program, shelxs86_arguments(PROJECT_STATE.structure_name), start_detached);
  OVXENDJOB(0);
}

void RUN_PATSEE(int silent) {
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, " ");
  if (ierr == 0) OVXFILECHECK(FULLPATH("patsee.ins"), ierr, " ");
  if (ierr != 0) {
    OVXENDJOB(1);
    return;
  }
  // Without the program the Patterson run would be made for nothing.
  const std::string program = installed_program(EXEPATH("patsee"));
  if (program.empty()) {
    const std::string place = EXEPATH("patsee");
    OVXINFOMESSAGE(
        "Program PATSEE not available%nl%nlPATSEE (a Patterson search that places a fragment of known shape,%nl"
        "with direct methods to test each position) is not part of Orvex;%nlit is obtained from its "
        "author, E. Egert. Put the program, named patsee, into the%nlOrvex programs folder " +
        literal_text(fs::path(place).parent_path().string()) +
        ",%nlmake it executable (chmod +x patsee) and choose this item again.");
    return;
  }
  OVXSTARTJOB("PATSEE", 0);

  const fs::path folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  const std::string pat = project_file(file_slot::pat);
  std::error_code ec;
  if (!fs::is_regular_file(pat, ec)) {
    OVXCREATEIOWINDOW("PATSEE - Output Window");
    if (silent == 0) {
      write_to_job_window("");
      write_to_job_window(" Running default SHELXS to create .PAT file....");
      write_to_job_window("");
    }
    const auto ins = read_text(project_file(file_slot::ins));
    if (!ins) {
      OVXENDJOB(1);
      return;
    }
    std::string glued;
    const std::string instructions =
        patsee_instructions(*ins, fs::path(project_file(file_slot::ins)).filename().string(), &glued);
    if (!glued.empty()) {
      OVXINFOMESSAGE(literal_text(glued) + ": no instruction file for the Patterson run is written");
      OVXENDJOB(1);
      return;
    }
    try {
      syskit::write_file_atomic(FULLPATH("shelxs.ins"), with_dispersion_cards(instructions));
    } catch (const std::exception&) {
      OVXENDJOB(1);
      return;
    }
    FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
    make_patterson_file(folder, PROJECT_STATE.structure_name,
                        [](std::string_view scratch) { run_integrated_solver(scratch, false); });
    OVXCLOSEIO_STREAMS();
    OVXZEROCOMMON();
    OVXSLEEP(2.0);
    if (JOB_CONTROL.output_window_handle != 0) winkit::DELETEWINDOW(JOB_CONTROL.output_window_handle);
  }
  JOB_CONTROL.stop_flag = 0;
  OVXSYSCALL1(program, patsee_arguments(PROJECT_STATE.structure_name, silent != 0), start_and_wait);
  if (silent != 0) {
    OVXCLOSEIO_STREAMS();
    JOB_CONTROL.automatic_run = 0;
    run_integrated_solver(PROJECT_STATE.structure_name, false);
    OVXCLOSEIO_STREAMS();
  }
  OVXENDJOB(0);
}

}  // namespace orvex
