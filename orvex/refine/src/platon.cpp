/*
 * Starts PLATON on the current project and collects its results when it ends. RUN_PLATON looks the
 * option up in a table, lays the input and reflection data under platon.* names, and starts a
 * watched program with the option, folder and structure name bound to its exit. platon_pick_up
 * then renames results, opens reports and clears work files for that run, whatever project is
 * current by then. RUN_PLATONUPDATE does the same by hand for a run still pending, and
 * RUN_KILLPLATON ends running ones. The front-end services can be unset, so they are tested before
 * use.
 */
#include "orvex/refine/platon.hpp"

#include "front_end_files.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/system_utils.hpp"
#include "orvex/core/window_services.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spf_export.hpp"
#include "orvex/refine/watched_programs.hpp"
#include "orvex/reflections/direction_cosines.hpp"
#include "orvex/reflections/fcf.hpp"
#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace orvex {

using detail::erase_if_present;
using detail::write_text;

namespace fs = std::filesystem;

namespace {

// Watched runs are started, listed and terminated under this tag, so these three uses must keep
// the same text.
constexpr std::string_view platon_tag = "PLATON";
constexpr std::string_view platon_window_class = "PLATONMAIN";

using Lines = std::span<const std::string_view>;
// Each element of these lists becomes one line at the end of the spf file; an empty string makes
// an empty line.
constexpr std::string_view pluton_lines[] = {"STRAW COLO", "PLOT", ""};
constexpr std::string_view difabs_lines[] = {"CALC DIFABS", ""};
// Chosen by platon_option for option -13, the only negative number with a meaning of its own.
constexpr std::string_view difabs_nocheck_lines[] = {"CALC DIFABS NOCHECK", ""};
constexpr std::string_view addsym_lines[] = {"CALC ADDSYM", "END"};
constexpr std::string_view newsym_lines[] = {"CALC NEWSYMM", "END"};
constexpr std::string_view geom_lines[] = {"CALC GEOM", "END"};
constexpr std::string_view intra_lines[] = {"CALC INTRA NORING", "END"};
constexpr std::string_view inter_lines[] = {"CALC INTER", "END"};
constexpr std::string_view hbonds_lines[] = {"CALC HBONDS", "END"};
constexpr std::string_view coordn_lines[] = {"CALC COORDN", "END"};
constexpr std::string_view tma_lines[] = {"CALC TMA 0.5 4", "END"};
constexpr std::string_view void_lines[] = {"CALC VOID", "END"};
constexpr std::string_view cif_lines[] = {"TABLE ACC", "END"};
constexpr std::string_view spgr_lines[] = {"SPGR", "END"};

// A field of blanks splits into no words, so PLATON gets just the input file name as its argument.
constexpr std::string_view blank8 = "        ";
using I = PlatonInput;

// clang-format off
constexpr PlatonOption option_table[] = {
    {1, "PLATON - Command line", " -o     ", I::preference, {}},
    {2, "PLATON - Graphical Menu", blank8, I::preference, {}},
    {3, "PLUTON - Molecular Graphics", " -p     ", I::preference, pluton_lines},
    {10, "GAUSSIAN - Absorption Correction", blank8, I::absorption, {}},
    {11, "ANALYTICAL - Absorption Correction", blank8, I::absorption, {}},
    {12, "MULTISCAN - Multiple Equivalent Absorption Correction", blank8, I::absorption, {}},
    {13, "DIFABS - Refined Del(F) Absorption Correction", blank8, I::spf, difabs_lines},
    {20, "ADDSYM - Le Page Algorithm for Missing Symmetry", blank8, I::spf, addsym_lines},
    {21, "NEWSYM - Space Group Determination from Fcalc", " +00    ", I::spf, newsym_lines},
    {22, "ASYM - Check Asymmetric Unit of Reciprocal Space", " -l     ", I::preference, {}},
    {30, "PLATON - CALC", " -c     ", I::preference, {}},
    {31, "PLATON - GEOM", blank8, I::spf, geom_lines},
    {32, "PLATON - INTRA", blank8, I::spf, intra_lines},
    {33, "PLATON - INTER", blank8, I::spf, inter_lines},
    {34, "PLATON - HBONDS", blank8, I::spf, hbonds_lines},
    {35, "PLATON - COORDN", blank8, I::spf, coordn_lines},
    {36, "PLATON - TMA", blank8, I::spf, tma_lines},
    {40, "PLATON - SOLV", " -v     ", I::preference, {}},
    {41, "PLATON - VOID", blank8, I::spf, void_lines},
    {42, "PLATON - SQUEEZE", " -q     ", I::preference, {}},
    {43, "PLATON - HELENA", " -k     ", I::cad4, {}},
    {44, "PLATON - FCF_VALIDATE", " -V +00 ", I::preference, {}},
    {45, "PLATON - TWINROTMAT", " -T +00 ", I::preference, {}},
    {46, "PLATON - FCF_VALIDATE", " -W +00 ", I::preference, {}},
    {50, "PLATON - TABLES", " -t     ", I::preference, {}},
    {51, "PLATON - CIF", blank8, I::spf, cif_lines},
    {52, "PLATON - SPGR", " -o     ", I::spf, spgr_lines},
    {53, "PLATON - CIF_VALIDATE", " -u +00 ", I::chosen_cif, {}},
};
// clang-format on

constexpr std::array<int, std::size(option_table)> table_options = [] {
  // Built from the table at compile time, so a new table row appears in platon_options without a
  // second list to keep up.
  std::array<int, std::size(option_table)> options{};
  for (std::size_t i = 0; i < options.size(); ++i) options[i] = option_table[i].option;
  return options;
}();

// The option whose files a finished run left: the pick-up of each run is its own.
struct PlatonRun {
  int option = 0;
  // Folder and name are copied at the start, so the pick-up does not depend on which project is
  // open when PLATON ends.
  std::string folder;
  std::string structure_name;
};

// Indexed by the id of the watched run. Ids that were not given to a run started here leave
// default entries in between.
std::vector<PlatonRun>& runs_by_id() {
  static std::vector<PlatonRun> runs;
  return runs;
}
// Set once RUN_PLATON gets as far as starting the program. While it is false, RUN_PLATONUPDATE may
// take the files in the folder as left from an earlier session.
bool& started_since_program_start() {
  static bool started = false;
  return started;
}

fs::path in_folder(std::string_view folder, std::string_view name) { return fs::path(folder) / std::string(name); }

// A missing file counts as size 0, so the tests for more than 100 bytes cover absent and nearly
// empty files alike.
std::int64_t size_of(const fs::path& file) {
  std::int64_t size = 0;
  if (syskit::is_file(file)) OVXGETFILESIZE(file.string(), size);
  return size;
}

bool copy_into(const fs::path& from, const fs::path& to) {
  int ierr = 0;
  OVXCOPYFILE(from.string(), to.string(), ierr);
  return ierr == 0;
}

void ask_platon_to_close() {
  if (OVXFINDWINDOW(platon_window_class) != 0) window_services().send_message(platon_window_class, "KILL PLATON");
}

// Used on the early exits of RUN_PLATON as well as after a start, so the directory and the menu
// are restored either way.
void finish_run() {
  OVXRESETDIRECTORY();
  refresh_main_menu();
}

// An empty name tells platon_pick_up that the option has no reflection file to keep.
std::string result_file_of(int option) {
  switch (option) {
  case 10: return "gaussian.hkl";
  case 11: return "analytical.hkl";
  case 12: return "multiscan.hkl";
  case 13: return "difabs.hkl";
  case 42: return "squeezed.hkl";
  default: return "";
  }
}

// The input file chosen for the start; "" ends the run.
std::string choose_input(int option, std::string_view kind) {
  PlatonFrontEnd& fe = platon_front_end();
  const PlatonOption entry = platon_option(option);
  // This names a file that need not exist yet: prepare_absorption_file makes it later in
  // RUN_PLATON, where its presence is tested.
  if (entry.input == PlatonInput::absorption) return FULLPATH("platon.input");
  if (entry.input == PlatonInput::cad4) return "";  // HELENA names no input file
  if (entry.input == PlatonInput::chosen_cif) {
    // A cancelled choice, or no chooser installed, gives an empty name and so ends the run. A
    // relative name is completed with FULLPATH.
    const std::string name = fe.choose_cif ? std::string(xtalmath::trim(fe.choose_cif())) : std::string();
    return name.empty() ? "" : (fs::path(name).is_absolute() ? name : FULLPATH(name));
  }
  if (kind == "spf") {
    SX2PLAT();
    // The presence of platon.spf is what tells whether the export worked.
    return syskit::is_file(FULLPATH("platon.spf")) ? FULLPATH("platon.spf") : "";
  }
  if (kind == "ins") return std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins]));
  if (kind == "cif") return std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::cif]));
  // What remains is the kind "ask", where the user names the file.
  return fe.input_file ? std::string(xtalmath::trim(fe.input_file("input"))) : std::string();
}

// HELENA's CAD4 data file as HELENA.CAD; asks for it when the project's is missing. The project's
// file name stays as it was unless the user named one.
bool lay_cad4_file() {
  std::string cad4(xtalmath::trim(FILE_NAME_TABLE[file_slot::dat]));
  if (cad4.empty() || !syskit::is_file(cad4)) {
    PlatonFrontEnd& fe = platon_front_end();
    const std::string chosen = fe.input_file ? std::string(xtalmath::trim(fe.input_file("CAD4"))) : std::string();
    if (chosen.empty() || !syskit::is_file(chosen)) return false;
    FILE_NAME_TABLE[file_slot::dat] = chosen;
    cad4 = chosen;
  }
  return copy_into(cad4, FULLPATH("HELENA.CAD"));
}

}  // namespace

// The sign is dropped except for -13, and the entry returned carries the positive number. An
// unknown option such as 99 gets the command line entry with 99 as its number.
PlatonOption platon_option(int option) {
  const int wanted = std::abs(option);
  for (const PlatonOption& entry : option_table) {
    if (entry.option != wanted) continue;
    PlatonOption found = entry;
    if (option == -13) found.lines = difabs_nocheck_lines;
    return found;
  }
  PlatonOption command_line = option_table[0];
  command_line.option = wanted;
  return command_line;
}

std::span<const int> platon_options() { return table_options; }

// Splits the field at blanks: " -V +00 " gives -V, +00 and platon.input. HELENA gets -k alone,
// because its data are found in HELENA.CAD.
std::vector<std::string> platon_arguments(int option) {
  const PlatonOption entry = platon_option(option);
  std::vector<std::string> args;
  std::istringstream words{std::string(entry.field)};
  for (std::string word; words >> word;) args.push_back(word);
  if (entry.input != PlatonInput::cad4) args.emplace_back("platon.input");
  return args;
}

// Options that append instructions need an spf file, so the preference does not count for them: 31
// gives spf even with CIF preferred, while 22 then gives cif. A preference that is blank or
// unknown falls back to spf.
std::string platon_input_kind(int option, std::string_view preference) {
  const int o = std::abs(option);
  const int group = o / 10;
  if (platon_option(o).input == PlatonInput::spf || (group == 2 && o != 22) || (group == 3 && o != 30)) return "spf";
  const std::string kind = xtalmath::lower(xtalmath::trim(preference));
  return kind == "ins" || kind == "cif" || kind == "ask" ? kind : "spf";
}

PlatonFrontEnd& platon_front_end() {
  static PlatonFrontEnd services;
  return services;
}

// Returns true only when the program was started. The checks and file copies come first and the
// job is opened after them, so the early exits have no job to close.
bool RUN_PLATON(int requested) {
  const int option = std::abs(requested);
  const int group = option / 10;
  // Looked up with the sign still on, or -13 would lose its NOCHECK line; the tests further down
  // use the positive number.
  const PlatonOption entry = platon_option(requested);
  // Removed each time and written again only when the window is to close, so a delay from an
  // earlier run cannot act on this one.
  erase_if_present(FULLPATH("platonlog"));
  // An absorption correction never closes its window by itself: its result needs looking at.
  const bool close_on_exit = OPTION_FLAGS.on(option::ClosePlatonWindowsOnExit) && group != 1;
  if (OPTION_FLAGS.on(option::ClosePreviousInstancePlaton)) ask_platon_to_close();

  const std::string program = installed_program(EXEPATH("platon"));
  if (program.empty()) {
    if (platon_front_end().program_missing) platon_front_end().program_missing();
    return false;
  }
  const std::string kind = platon_input_kind(requested, PROJECT_STATE.platon_default_file);
  // The kind can be spf merely as a fallback, for example for option 53 with a blank preference.
  // These three inputs are excluded so that no instructions are appended to them.
  const bool spf = kind == "spf" && entry.input != PlatonInput::absorption && entry.input != PlatonInput::cad4 &&
                   entry.input != PlatonInput::chosen_cif;

  std::string input;
  if (entry.input == PlatonInput::cad4) {
    if (!lay_cad4_file()) {
      finish_run();
      return false;
    }
  } else {
    input = choose_input(requested, kind);
    if (input.empty()) {
      finish_run();
      return false;
    }
  }

  bool have_data = false;
  // A usable fcf file counts as reflection data, so it also satisfies the test for groups 2 and 4
  // below.
  if (FCF_FORMAT() > 0) {
    if (!copy_into(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::fcf])), FULLPATH("platon.fcf"))) {
      finish_run();
      return false;
    }
    have_data = true;
  }
  const bool fcf_validation = option == 44 || option == 46;
  if (fcf_validation && !have_data) {
    OVXINFOMESSAGE("This option needs a SHELX-FCF file in CIF format - use LIST 3, 4 or 6");
    finish_run();
    return false;
  }
  if (!fcf_validation) {
    const std::string reflections(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file]));
    // Validating a CIF, option 53, takes no reflection file.
    if (option != 53 && !reflections.empty() && syskit::is_file(reflections)) {
      int ierr = 0;
      OVXCOPYFILEX(reflections, FULLPATH("platon.hkl"), 80, ierr);
      if (ierr != 0) {
        finish_run();
        return false;
      }
      have_data = true;
    }
    // ADDSYM, option 20, works without reflections and is let through.
    if ((group == 2 || group == 4) && option != 20 && !have_data) {
      OVXINFOMESSAGE("This PLATON option requires a reflection file");
      finish_run();
      return false;
    }
  }

  if (group == 1) {
    if (!syskit::is_file(FULLPATH("platon.hkl"))) {
      OVXINFOMESSAGE("This option needs a SHELX reflection file");
      finish_run();
      return false;
    }
    // Applies to DIFABS as well as to options 10 to 12: a reflection file without direction
    // cosines ends the run.
    if (!L_DCOS(FULLPATH("platon.hkl"))) {
      OVXINFOMESSAGE("There are no direction cosines in reflection file%nlname.HKL, Please reprocess the data.");
      finish_run();
      return false;
    }
    if (entry.input == PlatonInput::absorption) {
      PlatonFrontEnd& fe = platon_front_end();
      if (!fe.prepare_absorption_file) {
        OVXINFOMESSAGE(std::string(entry.title) + "%nlThis module is not part of this build yet.");
        finish_run();
        return false;
      }
      int mode = 1;
      SXMDLIN(mode);
      // Two ways to fail: the service answers 1, or it leaves no platon.input behind.
      if (fe.prepare_absorption_file(option) == 1 || !syskit::is_file(FULLPATH("platon.input"))) {
        finish_run();
        return false;
      }
    }
  }

  if (spf && !entry.lines.empty()) {
    std::string text;
    try {
      text = syskit::read_text_file(input);
    } catch (const std::exception&) {
      finish_run();
      return false;
    }
    // Without this line end the first instruction would be joined to the last line of the file.
    if (!text.empty() && text.back() != '\n') text += '\n';
    for (const std::string_view line : entry.lines) text.append(line).append("\n");
    if (!write_text(input, text)) {
      finish_run();
      return false;
    }
  }

  OVXSTARTJOB(entry.title, 0);
  std::string run_line(entry.title);
  // Pads a short title with blanks and cuts a long one, so the line has exactly 80 columns.
  run_line.resize(80, ' ');
  write_text(FULLPATH("platon.run"), run_line + "\n");
  if (close_on_exit)
    write_text(FULLPATH("platonlog"), fortio::formatted(fortio::Format("(I10)"), PROJECT_STATE.close_delay) + "\n");
  erase_if_present(std::string(xtalmath::trim(FILE_NAME_TABLE[file_slot::bin])));
  // An absorption input already is platon.input and must not be copied onto itself; HELENA has an
  // empty input.
  if (!input.empty() && fs::path(input) != fs::path(FULLPATH("platon.input"))) {
    // Unreported as before: PLATON then says itself that it has no input.
    copy_into(input, FULLPATH("platon.input"));
  }
  // Has to follow the copy above, because platon.spf may be the very file that was copied.
  erase_if_present(FULLPATH("platon.spf"));

  const std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  const std::string name = PROJECT_STATE.structure_name;
  started_since_program_start() = true;
  // Option, folder and name are captured by value, as this function has returned by the time the
  // program ends.
  const int id = start_watched_program(platon_tag, program, platon_arguments(requested), [option, folder, name] {
    // The job ends with the program; the files are those of this run's option and project.
    OVXENDJOB(1);
    platon_pick_up(option, folder, name);
  });
  // An id of 0 means the program did not start, so the job is closed here.
  if (id == 0) {
    OVXENDJOB(1);
    finish_run();
    return false;
  }
  // Growing to id + 1 keeps the entries of earlier runs: id 3 gives a list of four.
  if (runs_by_id().size() <= static_cast<std::size_t>(id)) runs_by_id().resize(static_cast<std::size_t>(id) + 1);
  runs_by_id()[static_cast<std::size_t>(id)] = PlatonRun{option, folder, name};
  finish_run();
  return true;
}

void platon_pick_up(int option, std::string_view folder, std::string_view structure_name) {
  const int group = option / 10;
  const fs::path lis = in_folder(folder, "platon.lis");
  // The listing is kept as platon.lst. When that copy fails, the pick-up stops and leaves the
  // files in place, the original listing among them.
  if (syskit::is_file(lis)) {
    if (!copy_into(lis, in_folder(folder, "platon.lst"))) {
      OVXINFOMESSAGE("Problem with PLATON cleanup");
      return;
    }
    erase_if_present(lis);
  }
  for (const char* copy_name : {"platon.hkl", "platon.fcf", "platon_trm.fcf"})
    erase_if_present(in_folder(folder, copy_name));

  if (group == 1 || option == 42) {
    const fs::path hkp = in_folder(folder, "platon.hkp");
    const std::string result = result_file_of(option);
    // Results of 100 bytes or less are not taken over, so an earlier corrected reflection file is
    // not replaced by a nearly empty one.
    if (size_of(hkp) > 100 && !result.empty()) {
      copy_into(hkp, in_folder(folder, result));
      if (platon_front_end().write_absorption_cif) platon_front_end().write_absorption_cif(structure_name, folder);
    }
    // Erased whether or not it was copied, so the next run cannot take it for its own result.
    erase_if_present(hkp);
  }
  if (option == 53) OPENTEXTFILE(in_folder(folder, "platon.chk").string(), 2);
  if (option == 44 || option == 46) OPENTEXTFILE(in_folder(folder, "platon.fck").string(), 2);
  if (option == 45) {
    const fs::path twin = in_folder(folder, "platon_trm.hkp");
    // Twin data go to hklf5.hkl, under the same size limit.
    if (size_of(twin) > 100) copy_into(twin, in_folder(folder, "hklf5.hkl"));
  }
  // Comes last because the scratch names include platon.lis and both hkp files, which the steps
  // above still need.
  if (OPTION_FLAGS.on(option::CleanupPlatonFiles)) {
    for (const std::string& name : platon_scratch_files()) erase_if_present(in_folder(folder, name));
  }
  refresh_main_menu();
}

void RUN_PLATONUPDATE() {
  const std::vector<WatchedRun> pending = pending_watched_runs(platon_tag);
  // With nothing pending and nothing started in this session, files from an earlier one are
  // collected as option 0: the listing is renamed and copies are removed, but no report opens.
  if (pending.empty()) {
    // Every run of this program has been picked up at its exit: the message comes after it.
    if (!started_since_program_start())
      platon_pick_up(0, xtalmath::trim(PROJECT_STATE.structure_folder), PROJECT_STATE.structure_name);
    return;
  }
  const WatchedRun& run = pending.front();
  // A run that cannot be claimed is left alone, so its files are not picked up twice.
  if (!claim_watched_run(run.id)) return;
  // Takes option and folder from the start of that run, not from the current project. Just the
  // first pending run is handled per call.
  const PlatonRun& details = runs_by_id().at(static_cast<std::size_t>(run.id));
  platon_pick_up(details.option, details.folder, details.structure_name);
}

void RUN_KILLPLATON() {
  // Chosen with no PLATON running, the item says so rather than ending without a word.
  const auto runs = pending_watched_runs(platon_tag);
  // Found out before the requests below, since afterwards the window could be gone and the message
  // would be wrong.
  const bool running = OVXFINDWINDOW(platon_window_class) != 0 ||
                       std::any_of(runs.begin(), runs.end(), [](const WatchedRun& r) { return !r.ended; });
  // PLATON is asked to close through its window first; the watched programs are terminated after
  // that.
  ask_platon_to_close();
  terminate_watched_programs(platon_tag);
  if (!running) OVXINFOMESSAGE("No PLATON is running.");
  OVXENDJOB(0);
}

// Joins four stems with 23 extensions, which makes 92 names from platon.sar to platon_cavity.cpi.
// The extensions lst, chk and fck are absent, so the listing and the validation reports survive a
// cleanup. An extension added here is also removed by RUN_PLATONDELETE and by the pick-up.
std::vector<std::string> platon_scratch_files() {
  static constexpr std::string_view stems[] = {"platon.", "platon_trm.", "platon_fit.", "platon_cavity."};
  static constexpr std::string_view extensions[] = {"sar", "bin", "dge", "par", "acc", "eld", "lps", "new",
                                                    "pjn", "def", "lis", "ras", "pub", "sup", "sum", "hkp",
                                                    "hks", "ome", "que", "csd", "sqz", "ins", "cpi"};
  std::vector<std::string> names;
  for (const std::string_view stem : stems)
    for (const std::string_view extension : extensions) names.push_back(std::string(stem).append(extension));
  return names;
}

void RUN_PLATONDELETE() {
  int removed = 0;
  for (const std::string& name : platon_scratch_files()) {
    const std::filesystem::path file = FULLPATH(name);
    if (!syskit::is_file(file)) continue;
    ERASE_FILE(file.string());
    // Counts a file only when it is really gone, so one that could not be erased is not reported
    // as removed.
    if (!syskit::is_file(file)) ++removed;
  }
  OVXINFOMESSAGE(removed == 0 ? std::string("No PLATON work files were found in the structure folder.")
                              : std::to_string(removed) + " PLATON work file" + (removed == 1 ? "" : "s") +
                                    " removed from the structure folder.");
}

}  // namespace orvex
