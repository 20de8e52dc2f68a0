// The SHELXL front end: one refinement of the project by the outside program, its listing picked up
// and its figures of merit written to the project log, the earlier results kept until the new ones exist.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

inline constexpr std::string_view shelxl_job_title = "SHELXL-97 - Crystal Structure Refinement";

// The figures of a SHELXL listing's final structure-factor calculation, each with the listing line it
// was read from (as the project log copies it).
struct RefinementFigures {
  std::optional<double> r1;    // "R1 =": on the reflections with Fo > 4 sig(Fo)
  std::optional<double> wr2;   // "wR2 =": on all data
  std::optional<double> goof;  // "GooF = S ="
  std::string r1_line, wr2_line, goof_line;
};
// R1 from the first line that holds "R1 ="; wR2 and GooF from the last lines holding them up to that
// line (the cycles before print their own, and the final calculation prints its own last), else from the
// first after it. Nothing when the listing holds no R1.
RefinementFigures read_refinement_figures(std::string_view listing_text);

// The program of the settings: "shelxl" in the programs folder, or "shelxh" (the build for large
// structures) when UseHugeShelxlVersion is on; "" when it is not installed there.
std::string shelxl_program();

// The third word of SHELXL's command: "standard" when the current reflection file is the project's own
// .hkl, else its name without the folder.
std::string reflection_argument(std::string_view current_reflection_file, std::string_view project_hkl);

// The arguments after the program: the structure name, the reflection argument, and "SILENT" for a run
// that another program asked for.
std::vector<std::string> shelxl_arguments(std::string_view structure_name, std::string_view reflection, bool silent);

// One refinement in the structure folder, waited for. The project's .res, .lst and .fcf of the earlier
// run are set aside first and come back unless the program writes its own: a cancelled run, one that
// does not start, and one that ends without a listing leave the project's files as they were. A new
// listing is renamed "shelxl.lst" (replacing the old one) and its figures are read.
enum class RunOutcome { refined, no_listing, cancelled, not_started };
struct RefinementRun {
  std::string program;
  std::vector<std::string> arguments;
  std::string folder;          // the structure folder, the program's working folder
  std::string structure_name;  // stem of the project's files
};
struct RunResult {
  RunOutcome outcome = RunOutcome::not_started;
  int exit_code = -1;
  std::string reason;  // why the program did not start
  RefinementFigures figures;
};
// cancel_requested is asked while the program runs (between waits of 20 ms); when it says yes the program
// is stopped and its files dropped.
RunResult run_refinement(const RefinementRun& run, const std::function<bool()>& cancel_requested);

// Results left aside by a run that never finished (orvex32 ended while SHELXL ran) put back where no
// newer file of that name is; nothing when there are none.
void recover_earlier_results(std::string_view folder, std::string_view structure_name);

// What the front end asks of the windows: the notice that the program is missing, and whether the user
// asked to cancel the run (asked between short waits, the windows painting meanwhile).
struct ShelxlFrontEnd {
  std::function<void()> program_missing;
  std::function<bool()> cancel_requested;
};

// Refine > "SHELXL-97" (silent 0) and the message "RUN SHELXL97" (silent 1): checks the program and the
// project's instruction file, settles the reflection file, makes the numbered backup of the .res, then
// runs SHELXL inside the job "SHELXL-97 - Crystal Structure Refinement". With ProgramLocking on it waits
// and logs R1, wR2 and GooF of the new listing; with it off SHELXL runs beside orvex32 and its files are
// there when it ends (RunOutcome::refined then means started). nullopt when nothing was started.
std::optional<RunOutcome> run_shelxl_front_end(int silent, const ShelxlFrontEnd& front_end);

}  // namespace orvex
