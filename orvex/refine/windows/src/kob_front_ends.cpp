// The command file of the KOB programs and their starts from the Solve menu.
#include <filesystem>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/refine/kob_windows.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

std::string slot_path(int slot) { return std::string(xtalmath::trim(FILE_NAME_TABLE[static_cast<std::size_t>(slot)])); }

// With the error_code overload a path that cannot be queried counts as absent instead of throwing.
bool exists_in_folder(std::string_view name) {
  std::error_code ec;
  return fs::is_regular_file(FULLPATH(name), ec);
}

// The listing of an earlier run reduced to one blank line, so that what the user opens afterwards is
// this run's; false when it cannot be written.
bool empty_listing(const fs::path& listing) {
  try {
    syskit::write_file_atomic(listing, kob_empty_listing);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

// A file that is missing or cannot be queried gets the earliest possible time. A result file that
// first appears during a run therefore compares as changed, and one missing both before and after
// compares as unchanged.
fs::file_time_type modified(const std::string& path) {
  std::error_code ec;
  const auto t = fs::last_write_time(path, ec);
  return ec ? fs::file_time_type::min() : t;
}

// The folder of a program path: up to its last separator; "" without one.
std::string folder_of(std::string_view path) {
  const auto at = path.find_last_of("/\\");
  return at == std::string_view::npos ? std::string() : std::string(path.substr(0, at));
}

}  // namespace

// Status 2 stands on each return that leaves no new command file; 1 is set only after the write
// has succeeded, and the callers stop on 2. Defaults come from the crystal data and the model, the
// panel lets the user correct them, and check_kob_values has to deliver data before any card is
// built.
void WRITEKOBFILE(int& status, int version) {
  status = 2;
  const KobProgram* program = kob_program(version);
  if (program == nullptr) return;
  if (version == 92) {
    // Said before the panel: a run under a cut name would leave its files where nobody looks for them.
    if (const std::string fault = kob92_name_fault(PROJECT_STATE.structure_name); !fault.empty()) {
      OVXINFOMESSAGE(fault);
      return;
    }
  }

  std::string symbol(
      xtalmath::trim(CRYSTAL_INFO.space_group.substr(0, std::min<std::size_t>(10, CRYSTAL_INFO.space_group.size()))));
  // Both sources may lack a symbol, as an empty text or the word "unknown". The final "?" is one
  // of the marks that the panel asks the user to replace.
  if (symbol == "unknown" || symbol.empty()) symbol = F_GETHMSPACEGROUP();
  if (symbol == "unknown" || symbol.empty()) symbol = "?";

  KobPanelValues values;
  values.space_group = symbol;
  StructureModel& model = STRUCTURE_MODEL;
  // With an instruction file the model is read again through SXMDLIN. Without one the cell is set
  // to zeros, the other mark that the panel asks the user to replace, so that no cell left in the
  // model is offered.
  if (fs::is_regular_file(slot_path(file_slot::ins))) {
    int mode = 1;
    SXMDLIN(mode);
  } else {
    model.cell = xtalmath::UnitCell(0, 0, 0, 0, 0, 0);
  }
  std::vector<std::string> types;
  std::vector<int> counts;
  // Types are counted from 1 and the vectors from 0, so type 1 is read at index 0. Names and
  // counts must stay parallel, entry by entry.
  for (int t = 1; t <= model.sfac_count; ++t) {
    types.push_back(model.sfac_names[static_cast<std::size_t>(t - 1)]);
    counts.push_back(model.unit_counts[static_cast<std::size_t>(t - 1)]);
  }
  const KobModelContents known = kob_model_contents(types, counts);
  values.elements = known.elements;
  values.contents = known.contents;

  // Only a failed value check shows the panel again. Elements, contents and space group then keep
  // what was entered, while the reflection file starts from the project's hkl slot once more.
  for (;;) {
    values.reflection_file = std::string(short_name(slot_path(file_slot::hkl)));
    values.cell = model.cell;
    const int answer = DISPLAYKOBINIBOX(values, program->digits);
    // The panel edits the model's own cell, whichever way it closes.
    model.cell = values.cell;
    if (answer == 2) return;

    const std::optional<std::string> reflections =
        kob_existing_file(PROJECT_STATE.structure_folder, values.reflection_file);
    if (!reflections) {
      OVXINFOMESSAGE(literal_text(missing_reflection_file_text(
          std::string(xtalmath::trim(PROJECT_STATE.structure_folder)), values.reflection_file)));
      return;
    }
    // A failed check may come without a message, in which case the panel simply reopens.
    KobCheck check = check_kob_values(values, version);
    if (!check.data) {
      if (!check.message.empty()) OVXINFOMESSAGE(check.message);
      continue;
    }
    check.data->reflection_file = *reflections;

    KobProjectNames names;
    names.structure_name = std::string(xtalmath::trim(PROJECT_STATE.structure_name));
    names.title = model.title;
    names.result_file = std::string(short_name(slot_path(file_slot::res)));
    std::string text;
    for (const std::string& card : kob_command_cards(*program, *check.data, names)) text += card + '\n';
    try {
      syskit::write_file_atomic(FULLPATH(program->command_file), text);
      status = 1;
    } catch (const std::exception& e) {
      // The program would run an earlier command file, or none: nothing starts, and the user hears why.
      OVXINFOMESSAGE("Error writing KOB file " + literal_text(program->command_file) + ": " + literal_text(e.what()));
    }
    return;
  }
}

// Option 2 reuses a command file already in the folder; any other option, or a missing file, goes
// through the panel. Once the job is started, each return passes through finish, which resets the
// directory and ends the job.
void RUN_KOB92(int option) {
  const std::string program_path = EXEPATH("wkob92");
  const KobProgram& kob = *kob_program(92);
  OVXSTARTJOB("KOB92 - Crystal Structure Solution", 0);
  const auto finish = [] {
    OVXRESETDIRECTORY();
    OVXENDJOB(0);
  };
  if (option != 2 || !exists_in_folder(kob.command_file)) {
    int status = 0;
    WRITEKOBFILE(status, 92);
    if (status == 2) return finish();
  }
  if (!exists_in_folder(kob.command_file)) return finish();
  empty_listing(FULLPATH(kob.listing));

  const std::string result_file = slot_path(file_slot::res);
  // Taken before the start, so that a changed time afterwards shows that this run wrote the result
  // file.
  const auto before = modified(result_file);
  const int mode = program_locking_mode();
  const int exit_code = OVXSYSCALL1(program_path, std::vector<std::string>{}, mode);
  // A run waited for leaves its solution in the project's result file: that model becomes the current
  // one at once. A run beside orvex32 is picked up when the user next loads the model.
  if (mode != start_detached && exit_code == 0 && modified(result_file) != before) {
    int load = 2;
    SXMDLIN(load);
  }
  finish();
}

// Option 1 writes the command file through the panel first, any other option needs one in the
// folder already. KobWare.cfg is written to the program's own folder before the start, which is
// why a table entry without a folder ends the routine.
void RUN_KOB97(int option) {
  const std::string entry(xtalmath::trim(EXTERNAL_PROGRAM_TABLE[program_slot::Kob97]));
  const KobProgram& kob = *kob_program(97);
  if (entry.empty()) return;
  if (option == 1) {
    int status = 0;
    WRITEKOBFILE(status, 97);
    if (status == 2) return;
  }
  if (!exists_in_folder(kob.command_file)) return;
  const std::string folder = folder_of(entry);
  if (folder.empty()) return;

  const std::string cfg = folder + "/KobWare.cfg";
  try {
    syskit::AtomicWriter out(cfg);
    out << kobware_cfg_text(folder, PROJECT_STATE.structure_folder, PROJECT_STATE.kob_screen_font,
                            PROJECT_STATE.screen_width, PROJECT_STATE.screen_height);
    try {
      // The commit has its own handler so that a failure to complete the file is told apart from a
      // failure to open or fill it.
      out.commit();
    } catch (const std::exception&) {
      OVXINFOMESSAGE("Error writing " + cfg);
      return;
    }
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Cannot open " + cfg);
    return;
  }
  // Unlike in the other two front ends, the run is given up when the old listing cannot be
  // emptied.
  if (!empty_listing(FULLPATH(kob.listing))) return;

  int ierr = 0;
  ATTACHTODIRECTORY(folder, ierr);
  OVXSYSCALL1(entry, std::vector<std::string>{}, program_locking_mode());
  OVXRESETDIRECTORY();
  OVXENDJOB(0);
}

// Codes above 10 select the Kob2004 entry with version 4, the others Kob2002 with version 2; what
// remains after taking off 10 is the action. So 13 is version 4 with action 3. Action 1 writes the
// command file first, action 3 starts the program without arguments, and the others pass a stem
// and a listing name.
void RUN_KOB2K(int code) {
  const bool kob2004 = code > 10;
  if (kob2004) code -= 10;
  const KobProgram& kob = *kob_program(kob2004 ? 4 : 2);
  const std::string entry(
      xtalmath::trim(EXTERNAL_PROGRAM_TABLE[kob2004 ? program_slot::Kob2004 : program_slot::Kob2002]));
  if (entry.empty()) return;
  if (code == 1) {
    int status = 0;
    WRITEKOBFILE(status, kob.version);
    if (status == 2) return;
  }
  if (!exists_in_folder(kob.command_file)) {
    OVXINFOMESSAGE("Cannot find the Kob200X command file !%nlUse GUI Control to create default version.");
    return;
  }
  if (folder_of(entry).empty()) return;
  empty_listing(FULLPATH(kob.listing));
  std::vector<std::string> arguments;
  if (code != 3) {
    // Only the first three letters change case: a name such as KOB2002 would give the arguments
    // "Kob2002" and "Kob2002.lst". A name that begins otherwise is used as it is.
    const std::string stem(kob.name.substr(0, 3) == "KOB" ? "Kob" + std::string(kob.name.substr(3)) : kob.name);
    arguments = {stem, stem + ".lst"};
  }
  OVXSYSCALL1(entry, arguments, program_locking_mode());
  OVXRESETDIRECTORY();
  OVXENDJOB(0);
}

void install_kob() {
  for (int option : {1, 2}) {
    set_menu_routine("RUN_KOB92 (" + std::to_string(option) + ")", [option] { RUN_KOB92(option); });
    set_menu_routine("RUN_KOB97 (" + std::to_string(option) + ")", [option] { RUN_KOB97(option); });
  }
  for (int code : {1, 2, 3, 11, 12, 13})
    set_menu_routine("RUN_KOB2K (" + std::to_string(code) + ")", [code] { RUN_KOB2K(code); });
}

}  // namespace orvex
