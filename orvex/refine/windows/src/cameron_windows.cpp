#include "orvex/refine/cameron_windows.hpp"

#include "dlgkit/dlgkit.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/refine/cameron.hpp"
#include "orvex/refine/parst.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

#include <string>

namespace orvex {

namespace {

// 1 the instruction file, 2 the result file, 0 Cancel.
int choose_model_file() {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Orvex Message");
  OVXSTANDARDICONW(3);
  int r = 0, g = 0, b = 200;
  OVXTEXTCOLORW(r, g, b);
  OVXTEXTW("Both an INS and a RES file were found.   Use the RES file");
  OVXNEWLINEW();
  OVXTEXTW("to include any Q peaks in the CAMERON file.");
  OVXTEXTCOLORDEFAULTW();
  OVXNEWLINESW(2);
  OVXRIGHTJUSTIFYW();
  OVXBUTTONW("Use &INS File", 15, 0);
  OVXSPACEW();
  OVXBUTTONW("Use &RES File", 15, 0);
  OVXSPACEW();
  OVXBUTTONW("&Cancel", 10, 1);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(0, result, ctl);
  return result == 1 || result == 2 ? result : 0;
}

bool write(const std::string& name, const std::string& text) { return start_files::write(FULLPATH(name), text); }

}  // namespace

void SXCAMINI() {
  const std::string ins(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins]));
  const std::string res(xtalmath::trim(FILE_NAME_TABLE[file_slot::res]));
  const bool have_ins = !ins.empty() && syskit::is_file(ins), have_res = !res.empty() && syskit::is_file(res);
  if (!have_ins && !have_res) {
    OVXINFOMESSAGE("Neither an INS or RES file found");
    return;
  }
  int mode = have_ins ? 1 : 2;
  if (have_ins && have_res) {
    mode = choose_model_file();
    if (mode == 0) return;
  }
  const std::string model_file = mode == 1 ? ins : res;
  SXMDLIN(mode);
  std::vector<PeakPosition> peaks;
  if (model_file == res) {
    try {
      peaks = CAMINIQ(syskit::read_text_file(res));
    } catch (const std::exception&) {}
  }
  const StructureModel& m = STRUCTURE_MODEL;
  if (!write("cameron.ini", cameron_ini_text(m))) return;
  if (m.atom_count <= 0) return;
  if (!write("cameron.l5i", cameron_l5i_text(m, peaks))) return;
  write("camstart.ini", camstart_text(PROJECT_STATE.system_files_folder, PROJECT_STATE.structure_folder,
                                      PROJECT_STATE.structure_name, model_file));
}

void RUN_CAMERON() {
  const std::string program = cameron_program();
  // Start files are written only for a program that will read them.
  if (program.empty()) {
    OVXINFOMESSAGE("Program CAMERON not available%nlInstall it as " + EXEPATH("cameron") +
                   "%nl(the programs folder of the settings) and run this again.");
    return;
  }
  SXCAMINI();
  OVXSTARTJOB(cameron_job_title, 0);
  OVXSYSCALL1(program, std::vector<std::string>{}, program_locking_mode());
  OVXENDJOB(0);
}

}  // namespace orvex
