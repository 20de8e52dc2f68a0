// The space-group assignment job (Model > "Assign SpaceGroup"): the Laue test, the control panel's answer,
// the absence statistics, the candidates and their figure of merit, the confirmation's answer and the
// listing assignsg.lst.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "orvex/symmetry/absences.hpp"
#include "orvex/symmetry/assign_cell.hpp"
#include "orvex/symmetry/assign_support.hpp"
#include "orvex/symmetry/candidates.hpp"
#include "orvex/symmetry/confirm.hpp"
#include "orvex/symmetry/laue.hpp"

namespace orvex {

// The codes a crystal system gives the rest of the run; system 0 for a word that is not one of them.
struct AssignmentCodes {
  int system = 0;         // 1 triclinic .. 6 cubic (trigonal and hexagonal share 5)
  int axes = 0;           // 1 trigonal on rhombohedral axes, 2 on hexagonal axes, 3 hexagonal
  int high_symmetry = 0;  // 1 tetragonal, 2 cubic
};
AssignmentCodes assignment_codes(std::string_view crystal_system, int metric_laue_code);

// The listing file of the job, in the structure folder.
inline constexpr std::string_view assignment_listing_name = "assignsg.lst";

// What the assignment asks its user outside automatic runs. The windows library answers with the control
// panel and the confirmation dialog (RUN_LAUE of assign_job.hpp); a question left empty takes the answer
// its dialog opens with (assign_cell.hpp, confirm.hpp).
struct AssignmentQuestions {
  AssignControlPanel control_panel;
  SpaceGroupConfirmation confirm;
};

// The job "ASSIGN SPACE GROUP" around ABSEN, which the menu item Model > "Assign SpaceGroup" and the
// automatic pipeline run (RUN_LAUE): the reflection file (the project's own in automatic runs, else the
// current one, chosen through the project services when there is none), the job output window, ABSEN.
void run_assignment_job(const AssignmentQuestions& ask);

// ABSEN: one assignment on the current reflection file: the listing, the Laue test and control panel,
// the absence statistics, the candidates, the confirmation (outside automatic runs) and the selection line.
void ABSEN(const AssignmentQuestions& ask);

// Everything the assignment needs besides the reflections, for runs without dialogs or files.
struct AssignmentSettings {
  std::string crystal_system;                    // one of the panel's words; "Trigonal" is proposed as the panel would
                                                 // (proposed_setting_index)
  xtalmath::UnitCell cell{1, 1, 1, 90, 90, 90};  // for the metric Laue code
  AbsenceOptions options;                        // mean_isigma_cutoff as the reader would set it
  bool automatic = true;                         // the lattice exceptions are listed outside automatic runs
};

struct AssignmentOutcome {
  LaueResults laue;
  AbsenceCounts counts;
  AbsenceFlags flags{};
  AssignmentCodes codes;
  CandidateChoice choice;
};

// The computational part of ABSEN on any reflections: lattice exceptions, Laue merges, metric class,
// absence statistics and candidates, with every line to `out`; CRYSTAL_INFO supplies only the centricity
// and the E statistics. `merger` is reused between runs.
AssignmentOutcome assign_space_group(const ReflectionSpan& reflections, const AssignmentSettings& settings,
                                     LaueMerger& merger, const AssignListing& out);

// Whether the last ABSEN found no group of the cell's crystal system and took one of the lower system whose Laue
// class the data show: the cell's metric is higher than the crystal's symmetry.
bool group_below_cell_system();

// Where the last assignment found no group because the cell's metric is orthorhombic and the intensities show a
// monoclinic crystal whose two-fold axis is a or c: the change of axes (rows = new axes in the old ones) that
// makes it b, as the Monoclinic groups have it; none otherwise.
std::optional<xtalmath::Mat3> monoclinic_axis_to_b();

// Whether the last assignment chose a rhombohedral group on hexagonal axes for reflections of the reverse
// setting (h - k + l = 3n) and not of the obverse one (-h + k + l = 3n), the only one a LATT 3 card
// describes: the data then need the change to the obverse setting before a card is written for them.
bool reverse_rhombohedral_setting_chosen();
// That change, TRANSFORM's "R(reverse) to R(obverse)": a' = -a, b' = -b, c' = c (its own inverse).
xtalmath::Mat3 reverse_to_obverse_axes();

// The selection lines: a line of 83 "-", an empty line and "  --->>> Selected space group = " and the
// symbol in 12 characters.
std::string selection_lines(std::string_view symbol);

}  // namespace orvex
