// Model > "AUTO-START": the automatic run that takes a project from its reflections through the checks of
// centrosymmetry, lattice, metric symmetry and space group to a solved structure and its drawing, with the
// modules' questions skipped (only the crystal-data sheet is still shown).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// The modules the run calls, in its order. The windows library fills them with the subsystems' own
// routines (install_autostart); tests put their own in. A data-making step left empty (its module is not
// in this build yet) is reported when the run needs it, and the run ends there.
struct AutostartSteps {
  std::function<void(int& status, int mode)> choose_reflection_file;  // SET_REFIL_TYPE
  std::function<void()> kappaccd_import;              // RUN_KAPPACCD (1), then F_CCD1: writes the project's .hkl
  std::function<void()> cad4_reduction;               // RUN_XCAD4: the project's .hkl from its CAD4 .dat file
  std::function<void(int silent, int& ierr)> estats;  // ESTATS
  std::function<void()> lattice_exceptions;           // LATTICE_EXCEPTIONS
  std::function<void()> lepage;                       // RUN_LEPAGE
  std::function<void()> laue;                         // RUN_LAUE
  std::function<int(int mode)> create_ins;            // F_CREATEINS, 0 when it ran to its end
  std::function<void()> solve;                        // RUN_SHELXS
  std::function<void()> draw;                         // RUN_MODELDRAW
  std::function<void(double seconds)> pause;          // OVXSLEEP; the pauses that let a user read each step
};
AutostartSteps& autostart_steps();

// The five step titles, in the order of the run.
inline constexpr std::string_view AUTOSTART_ESTATS = "E-STATISTICS - Check for centre of symmetry";
inline constexpr std::string_view AUTOSTART_LATTICE = "LATTICE - Check for lattice type";
inline constexpr std::string_view AUTOSTART_LEPAGE = "LEPAGE - Check cell for higher metrical symmetry";
inline constexpr std::string_view AUTOSTART_ASSIGN = "ASSIGN SPACEGROUP - Find space group";
inline constexpr std::string_view AUTOSTART_SHELXS = "SHELXS - Solve structure";

// The banner of a step in the output window: its three lines.
std::array<std::string, 3> autostart_banner(std::string_view title);

// The run. The automatic-run flag of JOB_CONTROL is 1 while it runs and 0 after it, however it ends
// (an exception included). The project's instruction file is replaced only by a complete new one, the
// earlier one kept as a numbered backup (name001.ins, name002.ins ...), and a result file of an earlier
// solution is kept as name.res.bak before the solution replaces it.
void RUN_AUTOSTART();

// What the run leaves for its user once the solution has run, written to the output window and the log:
// the result file with the number of its sites (atoms and peaks), and the listing with the number of
// atoms that the solution kept (its last "RE = ... for N surviving atoms" line; -1 without one).
struct SolutionSummary {
  std::string result_file;
  int sites = 0;
  std::string listing_file;
  int atoms = -1;
};
SolutionSummary summarise_solution(const std::string& result_file, const std::string& listing_file);
// " --->>> AUTO-START result: <res> (<n> sites); listing <lst>: <m> atoms found".
std::string solution_summary_line(const SolutionSummary& summary);

}  // namespace orvex
