// The cell and crystal system of the space-group assignment: the words of the crystal systems, the
// highest Laue class the cell metrics allow, and GETLAUEINFO, which settles both with the control panel's
// answer.
#pragma once

#include <array>
#include <functional>
#include <string_view>

#include "orvex/symmetry/reflection_list.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

// The crystal-system words of the panel's list, by lattice-setting index 1..8 (index 0 unused).
extern const std::array<std::string_view, 9> CRYSTAL_SYSTEM_WORDS;
// The lattice-setting index of a word (compared without trailing blanks or regard to case); "Rhombohedral",
// which the model's cell test may answer, is the trigonal system. 0 for any other word.
int lattice_setting_index(std::string_view word);

// The metric Laue code of a cell (a, b, c, alpha, beta, gamma in degrees), tested in single precision with
// 0.01 on lengths and 0.1 degrees on angles: 14 m-3m, 12 6/mmm, 7 -3m(rhomb), 5 4/mmm, 3 mmm, 2 2/m, 1 -1.
int metric_laue_code(const xtalmath::UnitCell& cell);

struct LaueResults;
// The lattice setting the control panel opens with. The cell test calls every cell with a hexagonal metric
// "Trigonal", which would send a crystal of the hexagonal system to the trigonal table, where none of its
// groups is; when the intensities merge in 6/m or 6/mmm (the highest class the metric allows with
// acceptable R(int)) about as well as in the best trigonal class (R(int) at most 1.5 times its, and 0.01),
// the hexagonal system is proposed instead. Any other index is kept.
int proposed_setting_index(int index, const xtalmath::UnitCell& cell, const LaueResults& laue);

// The "Assign SpaceGroup Control Panel" as the assignment asks it: the cell, the absence options and the
// lattice-setting index (1..8 of CRYSTAL_SYSTEM_WORDS) shown and edited in place, every value copied back
// whichever button closed it. true for OK, false for Cancel. The windows library shows the panel
// (assign_panel.hpp).
using AssignControlPanel = std::function<bool(std::array<float, 6>& cell, AbsenceOptions& options, int& setting_index)>;

// GETLAUEINFO: the working cell from the model (the project's .ins loaded when the model holds no cell, the
// diffractometer file after that), the crystal system of CRYSTAL_INFO (derived from the cell when
// "unknown", proposed as above from the merges of LAUE_RESULTS), the control panel outside automatic runs, then the
// metric Laue code of LAUE_RESULTS and the crystal system chosen. status 1 when the panel was cancelled (or, in an
// automatic run, when the cell is unusable), else 0. Without a panel (a run without windows) the values stand as the
// panel would open with them, and an unusable cell stops the run as in an automatic run.
void GETLAUEINFO(int& status, const AssignControlPanel& panel);

}  // namespace orvex
