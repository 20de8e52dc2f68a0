/*
 * Writes the input of two outside symmetry programs in fixed columns, starts them, and builds the
 * argument list for a third. Both runs find the program, write the input atomically and only then
 * start the process, so a failed write never starts a program on half a file. SYMMOL takes its
 * atoms from the shared structure model and is started detached, while ROTAX takes its settings
 * from a panel and is waited for because its listing is opened afterwards.
 */
#include "orvex/refine/symmetry_tools.hpp"

#include "atom_symbol.hpp"
#include "front_end_files.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

#include <filesystem>

namespace orvex {

std::string symmol_ins_text(const StructureModel& m) {
  std::string text = fortio::formatted(fortio::Format("(6F10.4)"), m.cell.a(), m.cell.b(), m.cell.c(), m.cell.alpha(),
                                       m.cell.beta(), m.cell.gamma()) +
                     "\n";
  text += fortio::formatted(fortio::Format("(2I4,2F6.2)"), 1, 1, 0.90, 1.80) + "\n";
  for (int i = 0; i < m.atom_count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The flag is 0 for an atom whose type is exactly "H" and 1 for the rest.
    const int flag = detail::type_name(m, i) == "H" ? 0 : 1;
    text += fortio::formatted(fortio::Format("(A6,I2,6F9.5)"), xtalmath::padded(xtalmath::upper(m.labels[k]), 6), flag,
                              m.xyz[k][0], m.xyz[k][1], m.xyz[k][2], m.xyz_su[k][0], m.xyz_su[k][1], m.xyz_su[k][2]) +
            "\n";
  }
  return text;
}

void RUN_SYMMOL() {
  const std::string program = detail::program_or_notice("symmol", "SYMMOL");
  if (program.empty()) return;
  SXMDLIN1();
  // An empty model leaves before the job is opened. From the next line on, a return has to call
  // OVXENDJOB first.
  if (STRUCTURE_MODEL.atom_count == 0) return;
  OVXSTARTJOB("SYMMOL - Symmetrisation of Atomic Cordinates", 0);
  bool write = true;
  const std::string ins = FULLPATH("symmol.ins");
  if (syskit::is_file(ins) || syskit::is_file(FULLPATH("SYMMOL.INS"))) {
    int answer = 0;
    OVXQUESTIONMESSAGE("Use existing symmol.ins ?", answer);
    // Answer 1 keeps the existing file and 2 writes it anew. Another answer ends the job without
    // starting the program.
    if (answer != 1 && answer != 2) {
      OVXENDJOB(0);
      return;
    }
    write = answer == 2;
  }
  if (write) {
    try {
      syskit::write_file_atomic(ins, symmol_ins_text(STRUCTURE_MODEL));
    } catch (const std::exception&) {
      OVXINFOMESSAGE("Unable to write symmol.ins");
      OVXENDJOB(0);
      return;
    }
  }
  OVXSYSCALL1(program, std::vector<std::string>{}, start_detached);
  OVXENDJOB(0);
}

std::string rotax_ins_text(std::string_view structure_name, const RotaxSettings& s) {
  // two_fold_only overrides both other settings, giving 180.0 and 1. Without it, angle 60 with
  // proper 0 gives 60.000 and -1.
  const double angle = s.two_fold_only != 0 ? 180.0 : s.angle;
  const int kind = s.two_fold_only != 0 || s.proper != 0 ? 1 : -1;
  std::string text = xtalmath::padded(xtalmath::trim(structure_name), 80) + "\nn\n";
  text += fortio::formatted(fortio::Format("(F8.3,I4,2F8.3,I6)"), angle, kind, s.max_fom, 2.0, 15) + "\n";
  return text;
}

RotaxPanel& rotax_panel() {
  static RotaxPanel panel;
  return panel;
}

void RUN_ROTAX() {
  const std::string fcf(xtalmath::trim(FILE_NAME_TABLE[file_slot::fcf]));
  if (fcf.empty() || !syskit::is_file(fcf)) {
    OVXINFOMESSAGE("This program requires an FCF file written by SHELXL%nlROTAX reads " +
                   (fcf.empty() ? std::string("the project's .fcf file") : literal_text(fcf)) +
                   ", which is not there.%nlSHELXL writes it when the instruction file holds LIST 4 "
                   "(Refine > SHELXL-97).");
    return;
  }
  const std::string program = detail::program_or_notice("rotax", "ROTAX");
  if (program.empty()) return;
  RotaxSettings settings;
  // The panel fills in the settings. With no panel installed, or when it returns false, the run
  // ends before anything is written.
  if (!rotax_panel() || !rotax_panel()(settings)) return;
  try {
    syskit::write_file_atomic(FULLPATH("rotax.ins"), rotax_ins_text(PROJECT_STATE.structure_name, settings));
  } catch (const std::exception&) {
    return;
  }
  OVXSYSCALL1(program, std::vector<std::string>{std::string(xtalmath::trim(PROJECT_STATE.structure_name))},
              start_and_wait);
  if (syskit::is_file(FULLPATH("rotax.lst"))) OPENTEXTFILE("rotax.lst", 2);
}

std::vector<std::string> twindex_arguments(int button, std::string_view reflection_file) {
  static constexpr std::string_view options[] = {"-s", "-r", "-o"};
  // Buttons count from 1 and the options from 0, so button 2 gives "-r". A number outside 1 to 3
  // gives an empty list.
  if (button < 1 || button > 3) return {};
  return {std::string(options[button - 1]), file_argument(short_name(xtalmath::trim(reflection_file)))};
}

}  // namespace orvex
