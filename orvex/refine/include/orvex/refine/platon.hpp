// The PLATON front end: one PLATON function per start (geometry, symmetry, absorption, solvent,
// validation, tables), its input laid into the structure folder, PLATON started beside orvex32, and
// its results given their project names when that very run has ended.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// What a PLATON function reads: the preference PlatonDefaultFile, always the SPF model, the absorption
// input, the CAD4 data file (HELENA), or a CIF the user picks (CIF validation).
enum class PlatonInput { preference, spf, absorption, cad4, chosen_cif };

// One function of the option table.
struct PlatonOption {
  int option = 1;
  std::string_view title;  // the job title
  std::string_view field;  // eight characters before the input file's name
  PlatonInput input = PlatonInput::preference;
  std::span<const std::string_view> lines;  // appended to platon.spf when the input is the SPF model
};

// The entry of |option|; any option not in the table runs as the command line (option 1's entry, with
// the option number given).
PlatonOption platon_option(int option);
// The options of the table, in table order.
std::span<const int> platon_options();

// PLATON's arguments: the words of the option field, then "platon.input" (HELENA names no file).
std::vector<std::string> platon_arguments(int option);

// The input kind of a start: "spf", "ins", "cif" or "ask" from the preference (anything else is
// "spf"), forced to "spf" where the function reads the model.
std::string platon_input_kind(int option, std::string_view preference);

// What the front end asks of the windows and of the absorption corrections.
struct PlatonFrontEnd {
  std::function<void()> program_missing;                         // the "PLATON Executable" advice
  std::function<std::string(std::string_view kind)> input_file;  // GET_INPUTFILE; "" when cancelled
  std::function<std::string()> choose_cif;                       // a CIF of the structure folder; ""
  // The absorption dialog that writes platon.input for options 10 to 12; 1 abandons the run.
  std::function<int(int option)> prepare_absorption_file;
  // The absorption CIF after a correction, from platon.lst of the folder the run worked in (the project
  // may have changed while PLATON ran).
  std::function<void(std::string_view structure_name, std::string_view folder)> write_absorption_cif;
};
// The services in use; install_refine() of the windows fills the dialogs, the absorption corrections
// their two steps.
PlatonFrontEnd& platon_front_end();

// Menu entry: prepares and starts one PLATON function (the sign of -13 asks DIFABS not to check the
// direction cosines). Returns true when PLATON was started; its end runs RUN_PLATONUPDATE for this
// option in this folder.
bool RUN_PLATON(int option);

// The pick-up of one finished run: the listing as platon.lst, the copies removed, the corrected
// reflections of an absorption or SQUEEZE run, the check reports shown, the twin file of TwinRotMat,
// and the scratch files removed when CleanupPlatonFiles is on. Option 0 does only what every run needs.
// |folder| and |structure_name| are those of the project the run was started in.
void platon_pick_up(int option, std::string_view folder, std::string_view structure_name);

// The message "PLATON ENDS": the pick-up of the run that ended (one whose process has exited first,
// else the oldest still running). When every run has been picked up already, the message is the echo
// of one whose exit came first and nothing happens; before any start it does option 0's pick-up.
void RUN_PLATONUPDATE();

// Closes a running PLATON: "KILL PLATON" to its window when it listens, and the PLATON processes this
// orvex32 started are asked to end; the job is closed.
void RUN_KILLPLATON();
// Deletes PLATON's scratch files of the structure folder.
void RUN_PLATONDELETE();
// Their names: the four stems, each with the 23 extensions, in that order.
std::vector<std::string> platon_scratch_files();

}  // namespace orvex
