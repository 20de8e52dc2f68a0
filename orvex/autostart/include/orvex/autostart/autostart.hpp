// Model > "AUTO-START": the automatic run that takes a project from its reflections through the checks of
// centrosymmetry, lattice, metric symmetry and space group to a solved structure and its drawing, with the
// modules' questions skipped (only the crystal-data sheet is still shown).
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>

#include "orvex/autostart/solution_check.hpp"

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
  // The integrated solver once more on shelxs.ins, inside the run's job and output window.
  std::function<void()> solve_again;
  std::function<void()> draw;                 // RUN_MODELDRAW
  std::function<void(double seconds)> pause;  // OVXSLEEP; the pauses that let a user read each step
  // True where nobody sees the run's windows or answers them (no screen, a script acting for the user): a
  // choice the run would ask for is taken from the project's files, and where they do not settle it the
  // run ends at once, saying what to give and where, rather than wait on a window nobody sees.
  std::function<bool()> unseen;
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

// The run. Where nobody sees its windows (AutostartSteps::unseen), a folder of several reflection files
// gives the project's own (name.hkl), the others said as passed over, or, without it, ends the run before
// its job with the files named; and crystal data that the sheet would ask for (struct.cif without the
// colour, morphology, size or formula) end the run before the sheet, naming the STRUCT.CIF items to give.
// The files LePage rewrote for a new cell go back to the old one when the run stops before the crystal-data
// step has written the instruction file of the new cell, and the run says so.
//
// The automatic-run flag of JOB_CONTROL is 1 while it runs and 0 after it, however it ends
// (an exception included). The project's instruction file is replaced only by a complete new one (the
// crystal-data step keeps the earlier one as a numbered backup, name001.ins ...), and a result file of an
// earlier solution is kept as name.res.bak before the solution replaces it.
//
// The solution runs with the card of the instruction file. Each run's atoms are judged by how they fit the
// reflections the solver read (fit_to_data), and those the data do not confirm one by one are set aside as
// peaks. After "PATT", and after "TREF n" whose atoms are no solution by the data (by its E-map's RE of
// CONVINCING_RE or more where the data cannot judge), the solver runs once more on the same input with the
// direct methods' defaults ("TREF"); the run whose atoms fit the data better becomes name.res and shelxs.lst
// (a run that is no solution never over a Patterson run whose heavy atoms fit, nor one that takes less than a
// third off their R1; where the data cannot judge, the one that places more of the formula's atoms and is
// confirmed by the Patterson run's heavy atoms or its E-map, or after "TREF n" the one whose E-map fits
// better), the other stays as name-<card>.res and shelxs-<card>.lst ("tref50", "patt", "tref"). The output
// window, the log and the end of shelxs.lst say which runs were made, the R1 of each, which was kept and why.
void RUN_AUTOSTART();

// Solve > SHELXS-97 ends as the solution step of AUTO-START does: the run's atoms (name.res) judged by how they
// fit the reflections the solver read, and " --->>> SHELXS-97 result: ..." with their R1 against the data, "no
// convincing solution" where they do not account for them, or no solution where the run wrote no result; said
// in the output window and the log and added to the end of shelxs.lst.
void judge_solver_run();

// What the result line says of a solution: none (no atoms), no convincing solution, a partial structure
// (fewer than half of the formula's atoms), or solved. Where the data judged the result (its `fit`), they
// decide: its atoms must fit them as a whole structure's do (as a right part of it for a partial structure) with
// nearly all of them confirmed one by one, whatever its E-map's RE. Else its E-map decides, or `confirmed`:
// another run's result lies on its atoms (the Patterson run's heavy atoms, or the whole structure of another
// direct-methods run).
enum class SolutionVerdict { none, unconfirmed, partial, solved };
SolutionVerdict solution_verdict(const SolutionResult& result, bool confirmed);

// " --->>> AUTO-START result: <res> (<n> sites); listing <lst>: <N> of <M> atoms found", N the independent
// non-hydrogen atoms the result names and M the independent sites the formula asks for ("of about <M>" when
// atoms on special positions make M an estimate, "?" when the cell contents are unknown); a partial
// structure, no convincing solution and no solution are said so, with the R1 of the atoms against the data
// where they judged it, and the next step. The line of a solved structure ends with its count.
std::string solution_summary_line(const SolutionResult& result, SolutionVerdict verdict,
                                  std::string_view program = "AUTO-START");

// The line after the result line of a solution with atoms: the elements of its atoms are those of the peak
// heights, to be checked before refinement; where the atoms named by each element differ from the sites
// the formula gives that element, both counts follow.
std::string element_types_line(const SolutionResult& result);

// The line after those of a result with ripples: " --->>> Not counted as atoms: <n> peaks named by an element
// stand closer to an atom than any bond allows (ripples of its density) and are kept as Q peaks in the result
// file: Q12 (C5 of the listing) 1.14 A from P1, ...", each peak by the name the result file gives it.
std::string ripples_line(const SolutionResult& result);

}  // namespace orvex
