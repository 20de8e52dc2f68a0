/*
 * Starts three external crystallographic programs on the project's reflection file, each after the
 * input it depends on is in place. Two of them get a start file generated from the shared
 * structure model, and a failed write ends the launch with a message. The hkl and twinwriter
 * programs are started detached, so control returns while they may still be running. The
 * absorption correction is waited for instead, because its exit status and output file decide what
 * the user is told.
 */
#include "orvex/refine/reflection_programs_windows.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/fdat_import.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/refine/reflection_programs.hpp"
#include "orvex/reflections/estats_dialog.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "xtalmath/text.hpp"

#include <string>
#include <vector>

namespace orvex {

namespace {

// Turns a failed write into a message and false, so callers can simply return. The name is
// relative to the project; FULLPATH supplies the path.
bool write_start_file(const std::string& name, const std::string& text) {
  try {
    syskit::write_file_atomic(FULLPATH(name), text);
    return true;
  } catch (const std::exception& e) {
    // The program would start without its cell, or with another run's: it is not started, and the user
    // hears why.
    OVXINFOMESSAGE("Cannot write " + literal_text(name) + ": " + literal_text(e.what()));
    return false;
  }
}

}  // namespace

void RUN_HKLTOOL(int option) {
  const std::string reflections(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]));
  int ierr = 0;
  OVXFILECHECK(reflections, ierr, "");
  if (ierr != 0) return;
  std::string instructions(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins]));
  if (!syskit::is_file(instructions)) {
    StructureModel& m = STRUCTURE_MODEL;
    // The cell counts as defined when its three edges add up to more than 3.0: edges of 1, 1 and 1
    // give exactly 3.0 and still open the data box, while 5, 6 and 7 give 18 and skip it.
    const auto defined = [&] { return m.cell.a() + m.cell.b() + m.cell.c() > 3.0; };
    if (!defined()) {
      std::string formula = xtalmath::is_blank(CRYSTAL_INFO.formula) ? F_GETCHEMICALFORMULA() : CRYSTAL_INFO.formula;
      xtalmath::UnitCell cell = m.cell;
      std::array<double, 6> su = m.cell_su;
      int z = m.z;
      // The data box edits copies. Any result other than 2 returns before the assignments below,
      // so model and crystal information keep their old values.
      if (DISPLAYESTATSDATABOX(cell, su, formula, z) != 2) return;
      m.cell = cell;
      m.cell_su = su;
      m.z = z;
      CRYSTAL_INFO.formula = formula;
    }
    // The cell is tested again because the box can be accepted with edges that are still too
    // small; in that case no hkltool.ins is written and nothing starts.
    if (!defined() || !write_start_file("hkltool.ins", hkltool_start_text(m))) return;
    instructions = FULLPATH("hkltool.ins");
  }
  OVXSYSCALL1(EXEPATH("hkl"), hkl_arguments(reflections, instructions, option), start_detached);
}

void RUN_HKLF5() {
  if (!syskit::is_file(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]))) {
    int status = 0;
    SET_REFIL_TYPE(status, 0);
    if (status != 0) return;
  }
  int mode = 1;
  SXMDLIN(mode);
  if (const std::string missing = missing_cell_message("the HKLF 5 file"); !missing.empty()) {
    OVXINFOMESSAGE(missing);
    return;
  }
  // Ends without a message when edge a is 1.0 or less, even though the check above found nothing
  // to report.
  if (STRUCTURE_MODEL.cell.a() <= 1.0) return;
  if (!write_start_file("twinwriter.ins", twinwriter_start_text(STRUCTURE_MODEL, SXLATTICETYPE()))) return;
  // The name is taken from the table here, after SET_REFIL_TYPE may have run, and not kept from
  // the test at the top.
  const std::string reflections(short_name(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file])));
  OVXSYSCALL1(EXEPATH("twinwriter"), std::vector<std::string>{reflections, "hklf5.hkl"}, start_detached);
}

void RUN_GAUSSIAN() {
  // The suite's own program: gaussian of the programs folder, on the faces that RoduZede or FACEPREP wrote.
  const std::string program = program_or_advice("gaussian", "GAUSSIAN");
  if (program.empty()) return;
  int ierr = 0;
  OVXFILECHECK(FULLPATH("faces.def"), ierr, "RoduZede");
  if (ierr != 0) return;
  if (!syskit::is_file(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]))) {
    int status = 0;
    SET_REFIL_TYPE(status, 0);
    if (status != 0) return;
  }
  const std::string reflections(short_name(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file])));
  // A corrected file of an earlier run must not pass for this run's.
  const std::string corrected = FULLPATH("gaussian.hkl");
  // The order matters: copy to gaussian.hkl.bak, check the copy, then erase. If the copy fails,
  // the earlier result stays where it is and the job is not opened.
  if (syskit::is_file(corrected)) {
    int backup_error = 0;
    OVXCOPYFILE(corrected, corrected + ".bak", backup_error);
    if (backup_error != 0) {
      OVXINFOMESSAGE("Cannot keep a backup of gaussian.hkl: the correction does not start.");
      return;
    }
    ERASE_FILE(corrected);
  }
  OVXSTARTJOB("GAUSSIAN - Numerical absorption correction", 0);
  const int status = OVXSYSCALL1(
      program,
      std::vector<std::string>{reflections, std::string(xtalmath::trim(PROJECT_STATE.structure_name)), "SHELX"},
      start_and_wait);
  OVXENDJOB(0);
  // Since the earlier file was erased, a gaussian.hkl found here comes from this run. Both the
  // zero status and the file are needed for the message.
  if (status == 0 && syskit::is_file(corrected))
    OVXINFOMESSAGE(
        "Absorption-corrected reflections written to gaussian.hkl%nl(the correction's data in "
        "gaussian.cif, its listing in gaussian.lst).");
}

}  // namespace orvex
