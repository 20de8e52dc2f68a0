#include "orvex/autostart/autostart.hpp"

#include <sys/stat.h>

#include <array>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "orvex/autostart/model_draw.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

std::string slot_file(int slot) { return std::string(xtalmath::trim(FILE_NAME_TABLE[slot])); }

bool slot_exists(int slot) {
  const std::string file = slot_file(slot);
  return !file.empty() && syskit::is_file(file);
}

// The flag is set for the run and cleared on every way out of it, an escaping error included, so that
// modules started by hand afterwards ask their questions again.
class AutomaticRun {
 public:
  AutomaticRun() { JOB_CONTROL.automatic_run = 1; }
  ~AutomaticRun() { JOB_CONTROL.automatic_run = 0; }
  AutomaticRun(const AutomaticRun&) = delete;
  AutomaticRun& operator=(const AutomaticRun&) = delete;
};

// Which file a path names now: a replacement by rename (the instruction-file writer's way) changes it.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  timespec modified{};
  bool operator==(const FileIdentity& o) const {
    return device == o.device && inode == o.inode && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec;
  }
};
std::optional<FileIdentity> identity_of(const std::string& file) {
  struct stat st {};
  if (file.empty() || ::stat(file.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{st.st_dev, st.st_ino, st.st_mtim};
}

void pause(const AutostartSteps& steps, double seconds) {
  if (steps.pause)
    steps.pause(seconds);
  else
    OVXSLEEP(seconds);
}

void banner(std::string_view title) {
  for (const std::string& line : autostart_banner(title)) write_to_job_window(line);
}

// A module the run needs that this build does not hold: said as the main window says it of a menu item.
void not_in_build(std::string_view module) {
  OVXINFOMESSAGE(std::string(module) + "%nlThis module is not part of this build yet.");
}

// Step 3: the data made from an import CIF or a CAD4 data file when there is no reflection file yet. False
// when the run ends here; reduction_ran tells whether the reduction's output window is the current one.
bool make_reflections(const AutostartSteps& steps, bool& reduction_ran) {
  if (!OVXGETFILES(FULLPATH("import.cif*"), 10).empty()) {
    if (!steps.kappaccd_import) {
      not_in_build("KappaCCD import");
      OVXENDJOB(1);
      return false;
    }
    steps.kappaccd_import();
    return true;
  }
  if (!slot_exists(file_slot::dat)) {
    OVXENDJOB(1);
    return false;
  }
  if (!steps.cad4_reduction) {
    not_in_build("XCAD4 data reduction");
    OVXENDJOB(1);
    return false;
  }
  steps.cad4_reduction();
  if (slot_exists(file_slot::hkl)) {
    OVXSTARTJOB("AUTO-START - XCAD4 Data Reduction", 0);
    write_to_job_window("");
    write_to_job_window(" --->>> XCAD4 created .HKL file");
    write_to_job_window("");
    pause(steps, 1);
    reduction_ran = true;
  }
  return true;
}

// The solution's result, said in the output window and kept in the log.
void report_solution() {
  const std::string result = slot_file(file_slot::res);
  if (!syskit::is_file(result)) return;
  const std::string line = solution_summary_line(summarise_solution(result, FULLPATH("shelxs.lst")));
  write_to_job_window("");
  write_to_job_window(line);
  UPDATELOGFILE(xtalmath::trim(line));
}

// Steps 5 to 12, after the reflection file is known; returns at the first failed step.
void solve_and_draw(const AutostartSteps& steps, bool reduction_ran) {
  if (!reduction_ran) OVXCREATEIOWINDOW("AUTOSTART - Output Window");

  banner(AUTOSTART_ESTATS);
  int ierr = 0;
  if (steps.estats) steps.estats(1, ierr);
  if (ierr != 0) return;
  OVXSTARTJOB("AUTO-START - E-STATISTICS", 0);
  JOB_CONTROL.stop_flag = 0;
  pause(steps, 2);
  write_to_job_window("");
  write_to_job_window("");

  banner(AUTOSTART_LATTICE);
  if (steps.lattice_exceptions) steps.lattice_exceptions();
  pause(steps, 2);
  write_to_job_window("");

  banner(AUTOSTART_LEPAGE);
  if (steps.lepage) steps.lepage();
  if (JOB_CONTROL.stop_flag != 0) return;
  pause(steps, 2);
  write_to_job_window("");

  banner(AUTOSTART_ASSIGN);
  if (steps.laue) steps.laue();
  if (JOB_CONTROL.stop_flag != 0) return;
  pause(steps, 2);
  OVXSTARTJOB("AUTO-START - Automatic Space Group Assignment", 0);

  if (xtalmath::lower(xtalmath::trim(CRYSTAL_INFO.space_group)) == "unknown") {
    OVXINFOMESSAGE("Cannot determine space group !%nlAUTOSTART program finishes.");
    return;
  }

  // The solution must start from the instruction file of this run: one that the crystal-data step did
  // not replace (its writer failed) is the old model, not this run's.
  const auto ins_before = identity_of(slot_file(file_slot::ins));
  // The instruction file the run replaces (it may hold the user's model) is kept as a numbered backup
  // (name001.ins ...); a backup of a file that stayed as it was is not kept.
  std::optional<std::filesystem::path> ins_backup;
  if (ins_before) {
    const std::filesystem::path ins(slot_file(file_slot::ins));
    try {
      ins_backup = syskit::copy_to_numbered_file(ins, ins.parent_path(), ins.stem().string(), ins.extension().string());
    } catch (const std::exception& e) {
      OVXINFOMESSAGE("Cannot keep a backup of " + ins.string() + "%nl" + e.what() + "%nlAUTOSTART program finishes.");
      return;
    }
  }
  const auto drop_backup = [&] {
    if (!ins_backup) return;
    try {
      syskit::remove_file(*ins_backup);
    } catch (const std::exception&) {}
  };
  if (!steps.create_ins || steps.create_ins(0) != 0) {
    if (identity_of(slot_file(file_slot::ins)) == ins_before) drop_backup();
    return;
  }
  OVXREFRESHWINDOW();
  OVXSTARTJOB("AUTO-START - SHELXS - Crystal Structure Solution", 0);
  if (ins_before && identity_of(slot_file(file_slot::ins)) == ins_before)
    drop_backup();
  else if (ins_backup)
    write_to_job_window(" --->>> Earlier instruction file kept as " + ins_backup->filename().string());
  if (!slot_exists(file_slot::ins)) return;
  if (ins_before && identity_of(slot_file(file_slot::ins)) == ins_before) {
    write_to_job_window(" --->>> No new instruction file was written: the solution does not start");
    return;
  }
  int copy_error = 0;
  COPY_FILE_ASCII_MODE(slot_file(file_slot::ins), FULLPATH("shelxs.ins"), copy_error);
  if (copy_error == 1) return;

  write_to_job_window("");
  write_to_job_window("");
  banner(AUTOSTART_SHELXS);
  write_to_job_window("");
  // The solution writes the project's .res afresh: the result of an earlier run stays as name.res.bak.
  if (slot_exists(file_slot::res)) {
    int backup_error = 0;
    OVXCOPYFILE(slot_file(file_slot::res), slot_file(file_slot::res) + ".bak", backup_error);
    if (backup_error != 0) {
      OVXINFOMESSAGE("Cannot keep a backup of " + slot_file(file_slot::res) + "%nlAUTOSTART program finishes.");
      return;
    }
  }
  if (steps.solve) steps.solve();
  report_solution();
  write_to_job_window(" Now starting MODELDRAW to view results ......");
  OVXREFRESHWINDOW();
  if (steps.draw) steps.draw();
}

}  // namespace

AutostartSteps& autostart_steps() {
  static AutostartSteps steps;
  return steps;
}

std::array<std::string, 3> autostart_banner(std::string_view title) {
  const std::string stars = " " + std::string(62, '*');
  std::string name(title.substr(0, 50));
  name.resize(50, ' ');
  return {stars, " * MODULE " + name + "  *", stars};
}

SolutionSummary summarise_solution(const std::string& result_file, const std::string& listing_file) {
  SolutionSummary summary;
  summary.result_file = result_file;
  summary.listing_file = listing_file;
  ShelxFiles files;
  files.res = result_file;
  int mode = 2;
  const int quiet = STRUCTURE_MODEL.quiet;
  STRUCTURE_MODEL.quiet = 1;
  load_shelx_model(mode, files);
  STRUCTURE_MODEL.quiet = quiet;
  summary.sites = STRUCTURE_MODEL.reader_error == 0 ? STRUCTURE_MODEL.atom_count : 0;
  std::ifstream listing(listing_file);
  for (std::string line; std::getline(listing, line);) {
    const auto re = line.find(" RE =");
    const auto surviving = line.find(" surviving atoms");
    if (re == std::string::npos || surviving == std::string::npos) continue;
    const auto for_word = line.rfind(" for ", surviving);
    if (for_word == std::string::npos) continue;
    try {
      summary.atoms = std::stoi(line.substr(for_word + 5, surviving - for_word - 5));
    } catch (const std::exception&) {}
  }
  return summary;
}

std::string solution_summary_line(const SolutionSummary& summary) {
  std::string line = " --->>> AUTO-START result: " + summary.result_file + " (" + std::to_string(summary.sites) +
                     " sites); listing " + summary.listing_file;
  if (summary.atoms >= 0) line += ": " + std::to_string(summary.atoms) + " atoms found";
  return line;
}

void RUN_AUTOSTART() {
  const AutostartSteps steps = autostart_steps();  // a step may install others while the run goes on
  AutomaticRun automatic;
  int status = 0;
  if (steps.choose_reflection_file) steps.choose_reflection_file(status, 1);
  // Without any data the run ends before its job starts: the job would log and clean the folder, and a
  // run that had nothing to work on leaves the folder as it found it.
  if (!slot_exists(file_slot::current_reflection_file) && !slot_exists(file_slot::hkl) &&
      !slot_exists(file_slot::dat) && OVXGETFILES(FULLPATH("import.cif*"), 1).empty())
    return;
  OVXSTARTJOB("AUTO-START", 0);

  bool reduction_ran = false;
  if (slot_exists(file_slot::current_reflection_file)) {
    FILE_NAME_TABLE[file_slot::hkl] = FILE_NAME_TABLE[file_slot::current_reflection_file];
  } else if (!make_reflections(steps, reduction_ran)) {
    return;
  }
  if (!slot_exists(file_slot::hkl)) {
    OVXENDJOB(1);
    return;
  }
  solve_and_draw(steps, reduction_ran);
  OVXENDJOB(0);
}

}  // namespace orvex
