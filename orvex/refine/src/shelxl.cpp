#include "orvex/refine/shelxl.hpp"

#include "orvex/core/card_fields.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/shelx_instructions.hpp"
#include "orvex/core/subsystem_services.hpp"
#include "orvex/core/window_services.hpp"
#include "orvex/refine/result_backups.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_info.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/process.hpp"
#include "syskit/resolve.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>
#include <thread>

namespace orvex {

namespace fs = std::filesystem;

namespace {

// Where the earlier run's files wait while the program writes its own; hidden, so that no file list
// of the project shows them.
constexpr std::string_view earlier_results_folder = ".shelxl-earlier";
constexpr std::array<std::string_view, 3> result_extensions = {".res", ".lst", ".fcf"};

std::optional<double> number_after(std::string_view line, std::string_view label) {
  const auto at = line.find(label);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string rest(xtalmath::trim_left(line.substr(at + label.size())));
  char* end = nullptr;
  const double value = std::strtod(rest.c_str(), &end);
  if (end == rest.c_str()) return std::nullopt;
  return value;
}

std::string log_text(std::string_view line) {
  return std::string(xtalmath::trim_right(line.substr(0, std::min<std::size_t>(line.size(), 80))));
}

void log_line(std::string_view text) {
  if (!xtalmath::is_blank(text)) UPDATELOGFILE("#" + std::string(text));
}

fs::path project_file(std::string_view folder, std::string_view name, std::string_view extension) {
  return fs::path(folder) / (std::string(name) + std::string(extension));
}

// Puts each kept file back unless keep_new says the program's own file of that kind stays.
void settle_results(const fs::path& folder, std::string_view name, bool keep_new_res, bool keep_new_lst,
                    bool keep_new_fcf) {
  const fs::path aside = folder / earlier_results_folder;
  const std::array<bool, 3> keep_new = {keep_new_res, keep_new_lst, keep_new_fcf};
  for (std::size_t k = 0; k < result_extensions.size(); ++k) {
    const fs::path current = project_file(folder.string(), name, result_extensions[k]);
    const fs::path earlier = aside / current.filename();
    if (keep_new[k]) {
      if (syskit::is_file(earlier)) syskit::remove_file(earlier);
      continue;
    }
    if (syskit::is_file(earlier)) {
      syskit::rename_file(earlier, current);  // replaces a partial file of the program
    } else if (syskit::is_file(current)) {
      syskit::remove_file(current);  // the program's partial file where there was none before
    }
  }
  std::error_code ec;
  fs::remove(aside, ec);  // only when empty
}

}  // namespace

RefinementFigures read_refinement_figures(std::string_view listing_text) {
  RefinementFigures figures;
  const std::vector<std::string_view> lines = xtalmath::split_lines(listing_text);
  std::size_t r1_at = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].find("R1 =") != std::string_view::npos && lines[i].find("wR1") == std::string_view::npos) {
      r1_at = i;
      break;
    }
  }
  if (r1_at == lines.size()) return figures;
  figures.r1_line = log_text(lines[r1_at]);
  figures.r1 = number_after(lines[r1_at], "R1 =");

  const auto nearest = [&](std::string_view label, std::string& line_out, std::optional<double>& value) {
    for (std::size_t i = r1_at + 1; i-- > 0;) {
      if (lines[i].find(label) != std::string_view::npos) {
        line_out = log_text(lines[i]);
        value = number_after(lines[i], label);
        return;
      }
    }
    for (std::size_t i = r1_at + 1; i < lines.size(); ++i) {
      if (lines[i].find(label) != std::string_view::npos) {
        line_out = log_text(lines[i]);
        value = number_after(lines[i], label);
        return;
      }
    }
  };
  nearest("wR2 =", figures.wr2_line, figures.wr2);
  nearest("GooF = S =", figures.goof_line, figures.goof);
  return figures;
}

std::string shelxl_program() {
  return installed_program(EXEPATH(OPTION_FLAGS.on(option::UseHugeShelxlVersion) ? "shelxh" : "shelxl"));
}

std::string reflection_argument(std::string_view current_reflection_file, std::string_view project_hkl) {
  if (xtalmath::trim(current_reflection_file) == xtalmath::trim(project_hkl)) return "standard";
  return std::string(short_name(xtalmath::trim(current_reflection_file)));
}

std::vector<std::string> shelxl_arguments(std::string_view structure_name, std::string_view reflection, bool silent) {
  std::vector<std::string> args = {std::string(xtalmath::trim(structure_name)),
                                   std::string(xtalmath::trim(reflection))};
  if (silent) args.emplace_back("SILENT");
  return args;
}

void recover_earlier_results(std::string_view folder, std::string_view structure_name) {
  const fs::path aside = fs::path(folder) / earlier_results_folder;
  if (!syskit::is_folder(aside)) return;
  for (const std::string_view extension : result_extensions) {
    const fs::path current = project_file(folder, structure_name, extension);
    const fs::path earlier = aside / current.filename();
    if (!syskit::is_file(earlier)) continue;
    if (syskit::is_file(current)) continue;  // a newer result is there: the earlier copy stays aside
    syskit::rename_file(earlier, current);
  }
  std::error_code ec;
  fs::remove(aside, ec);
}

RunResult run_refinement(const RefinementRun& run, const std::function<bool()>& cancel_requested) {
  RunResult result;
  const fs::path folder(run.folder);
  const fs::path aside = folder / earlier_results_folder;
  recover_earlier_results(run.folder, run.structure_name);

  // The earlier files are moved, not copied: whatever name.lst exists after the run is the new one.
  for (const std::string_view extension : result_extensions) {
    const fs::path current = project_file(run.folder, run.structure_name, extension);
    if (!syskit::is_file(current)) continue;
    syskit::make_folder(aside);
    syskit::rename_file(current, aside / current.filename());
  }

  syskit::Command command(run.program, run.arguments);
  command.working_folder = folder;
  std::optional<syskit::Process> process;
  try {
    process.emplace(syskit::start_process(command));
  } catch (const std::exception& e) {
    result.reason = e.what();
    settle_results(folder, run.structure_name, false, false, false);
    return result;
  }

  std::optional<syskit::ExitStatus> status;
  bool cancelled = false;
  while (!(status = process->poll())) {
    if (cancel_requested && cancel_requested()) {
      cancelled = true;
      process->kill(SIGTERM);
      // A program that ignores the request is not waited for long.
      for (int i = 0; i < 100 && !(status = process->poll()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!status) process->kill(SIGKILL);
      status = process->wait();
      break;
    }
    if (window_services().windows_running()) window_services().process_events(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  result.exit_code = status->code;

  if (cancelled) {
    settle_results(folder, run.structure_name, false, false, false);
    result.outcome = RunOutcome::cancelled;
    return result;
  }
  const fs::path listing = project_file(run.folder, run.structure_name, ".lst");
  const bool new_listing = syskit::is_file(listing);
  settle_results(folder, run.structure_name, syskit::is_file(project_file(run.folder, run.structure_name, ".res")),
                 new_listing, syskit::is_file(project_file(run.folder, run.structure_name, ".fcf")));
  if (!new_listing) {
    result.outcome = RunOutcome::no_listing;
    return result;
  }
  const fs::path fixed = folder / "shelxl.lst";
  syskit::rename_file(listing, fixed);
  result.figures = read_refinement_figures(syskit::read_text_file(fixed));
  result.outcome = RunOutcome::refined;
  return result;
}

namespace {

// The cards of a SHELX file up to HKLF that place atoms (difference peaks, named Q, are not atoms), and
// the text without the peaks.
struct SolutionCards {
  int atoms = 0;
  std::string without_peaks;
};

SolutionCards solution_cards(const std::string& text) {
  SolutionCards cards;
  std::istringstream in(text);
  bool continued = false;   // the line before ended in "=": this one may go on with its card
  bool first = false;       // ... as the card's first continuation line
  bool skipping = false;    // ... from a difference peak, which is left out with it
  bool past_atoms = false;  // after HKLF nothing is an atom
  for (std::string line; std::getline(in, line);) {
    const std::string_view trimmed = xtalmath::trim(line);
    const bool goes_on = orvex::ends_continued(line);
    if (continued && orvex::continues_card(line, first)) {
      continued = goes_on;
      first = false;
      if (!skipping) cards.without_peaks += line + "\n";
      continue;
    }
    first = true;
    skipping = false;
    std::string head(trimmed.substr(0, std::min<std::size_t>(trimmed.size(), 4)));
    for (char& c : head) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (head == "HKLF" || head == "END") past_atoms = true;
    std::istringstream fields{std::string(trimmed)};
    std::vector<std::string> words;
    for (std::string w; fields >> w;) words.push_back(w);
    const std::string padded = (head + "    ").substr(0, 4);
    const bool instruction = std::find(shelx_instruction_names.begin(), shelx_instruction_names.end(), padded) !=
                             shelx_instruction_names.end();
    if (!past_atoms && !instruction && words.size() >= 5 && std::isalpha(static_cast<unsigned char>(words[0][0]))) {
      if (head[0] == 'Q') {
        skipping = true;
        continued = goes_on;
        continue;
      }
      ++cards.atoms;
    }
    continued = goes_on;
    cards.without_peaks += line + "\n";
  }
  return cards;
}

// After a structure solution the instruction file holds the crystal data alone and the result file the
// solution's atoms: a refinement of the instruction file would refine nothing. The user may start from
// the solution (its atoms, not its difference peaks); the instruction file is kept under the next number.
// false: the user cancelled, or the instruction file could not be kept (then it is left as it was).
bool offer_solution_as_start() {
  const fs::path ins(xtalmath::trim(FILE_NAME_TABLE[file_slot::ins]));
  const fs::path res(xtalmath::trim(FILE_NAME_TABLE[file_slot::res]));
  std::error_code ec_ins, ec_res;
  const auto ins_time = fs::last_write_time(ins, ec_ins);
  const auto res_time = fs::last_write_time(res, ec_res);
  if (ec_ins || ec_res || res_time < ins_time) return true;
  std::string ins_text, res_text;
  try {
    ins_text = syskit::read_text_file(ins);
    res_text = syskit::read_text_file(res);
  } catch (const std::exception&) {
    return true;  // the run's own checks say what cannot be read
  }
  if (solution_cards(ins_text).atoms > 0) return true;
  const SolutionCards solution = solution_cards(res_text);
  if (solution.atoms == 0) return true;
  const std::string ins_name = ins.filename().string(), res_name = res.filename().string();
  int answer = 0;
  OVXQUESTIONMESSAGE(literal_text(ins_name) + " holds no atoms; " + literal_text(res_name) + " holds the " +
                         std::to_string(solution.atoms) +
                         " atoms of the structure solution.%nlRefine the solution (its atoms, without the "
                         "difference peaks)?%nl" +
                         literal_text(ins_name) + " is kept under the next free number.",
                     answer);
  if (answer == 2) return true;  // the instruction file as it stands
  if (answer != 1) return false;
  try {
    const fs::path kept =
        syskit::copy_to_numbered_file(ins, ins.parent_path(), ins.stem().string(), ins.extension().string());
    syskit::write_file_atomic(ins, solution.without_peaks);
    log_line(ins_name + " now holds the solution of " + res_name + "; the previous " + ins_name + " is kept as " +
             kept.filename().string());
  } catch (const std::exception& e) {
    OVXINFOMESSAGE(literal_text(ins_name) + " is unchanged: " + literal_text(e.what()));
    return false;
  }
  return true;
}

}  // namespace

std::optional<RunOutcome> run_shelxl_front_end(int silent, const ShelxlFrontEnd& front_end) {
  const std::string program = shelxl_program();
  if (program.empty()) {
    if (front_end.program_missing) front_end.program_missing();
    return std::nullopt;
  }
  int ierr = 0;
  OVXFILECHECK(FILE_NAME_TABLE[file_slot::ins], ierr, "");
  if (ierr != 0) return std::nullopt;  // no job was opened: nothing to close, nothing logged
  if (!offer_solution_as_start()) return std::nullopt;
  // The earlier listing stays until the new run has written its own (run_refinement).
  std::string reflection =
      reflection_argument(FILE_NAME_TABLE[file_slot::current_reflection_file], FILE_NAME_TABLE[file_slot::hkl]);
  if (OPTION_FLAGS.on(option::CloseShelxWindowsOnExit)) {
    char line[32];
    std::snprintf(line, sizeof line, "%10d\n", PROJECT_STATE.close_delay);
    try {
      syskit::write_file_atomic(FULLPATH("shelxlog"), line);
    } catch (const std::exception&) {
      // SHELXL then keeps its window open, as without the option.
    }
  }
  const auto choose = [&]() -> bool {
    int status = 0;
    if (project_services().choose_reflection_file) project_services().choose_reflection_file(status);
    if (status != 0) return false;
    reflection = std::string(short_name(xtalmath::trim(FILE_NAME_TABLE[file_slot::current_reflection_file])));
    return true;
  };
  if (OPTION_FLAGS.on(option::AlwaysAskReflFile) && !choose()) return std::nullopt;
  if (reflection == "standard" && !syskit::is_file(FILE_NAME_TABLE[file_slot::hkl]) && !choose()) return std::nullopt;
  if (window_services().windows_running()) window_services().process_events(std::chrono::milliseconds(0));
  try {
    syskit::remove_file(FILE_NAME_TABLE[file_slot::fin]);
  } catch (const std::exception&) {}

  OVXSTARTJOB(shelxl_job_title, 0);
  const std::vector<std::string> arguments = shelxl_arguments(PROJECT_STATE.structure_name, reflection, silent == 1);
  const int mode = program_locking_mode();
  RUN_BACKUP();

  if (mode == start_detached) {
    const int started = OVXSYSCALL1(program, arguments, start_detached);
    OVXENDJOB(0);
    return started == 0 ? std::optional(RunOutcome::refined) : std::optional(RunOutcome::not_started);
  }

  RefinementRun run{program, arguments, PROJECT_STATE.structure_folder, PROJECT_STATE.structure_name};
  const RunResult result = run_refinement(run, front_end.cancel_requested);
  OVXENDJOB(0);
  switch (result.outcome) {
  case RunOutcome::refined:
    log_line(result.figures.r1_line);
    log_line(result.figures.wr2_line);
    log_line(result.figures.goof_line);
    if (!result.figures.r1) log_line("SHELXL listing holds no R1: see shelxl.lst");
    break;
  case RunOutcome::no_listing: log_line("SHELXL wrote no listing; the earlier results are kept"); break;
  case RunOutcome::cancelled: log_line("SHELXL cancelled; the earlier results are kept"); break;
  case RunOutcome::not_started: OVXINFOMESSAGE("Unable to start " + program + "%nl" + result.reason); break;
  }
  UPDATELOGFILE("#");
  return result.outcome;
}

}  // namespace orvex
