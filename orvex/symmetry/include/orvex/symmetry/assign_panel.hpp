// The cell and crystal system of the space-group assignment: the "Assign SpaceGroup Control Panel" and the
// highest Laue class the cell metrics allow.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace orvex {

// The crystal-system words of the panel's list, by lattice-setting index 1..8 (index 0 unused).
extern const std::array<std::string_view, 9> CRYSTAL_SYSTEM_WORDS;
// The lattice-setting index of a word (compared without trailing blanks or regard to case); "Rhombohedral",
// which the model's cell test may answer, is the trigonal system. 0 for any other word.
int lattice_setting_index(std::string_view word);

// The metric Laue code of a cell (a, b, c, alpha, beta, gamma in degrees), tested in single precision with
// 0.01 on lengths and 0.1 degrees on angles: 14 m-3m, 12 6/mmm, 7 -3m(rhomb), 5 4/mmm, 3 mmm, 2 2/m, 1 -1.
int metric_laue_code(const std::array<float, 6>& cell);

// GETLAUEINFO: the working cell from the model (the project's .ins loaded when the model holds no cell, the
// diffractometer file after that), the crystal system of CRYSTAL_INFO (derived from the cell when
// "unknown"), the control panel outside automatic runs, then the metric Laue code of LAUE_RESULTS and the crystal
// system chosen. status 1 when the panel was cancelled (or, in an automatic run, when the cell is unusable),
// else 0.
void GETLAUEINFO(int& status);

// DISPLAYABSENBOX: the control panel. Every value is copied back whichever button closed it; returns 1 for
// OK and 2 for Cancel (or the window closed otherwise).
int DISPLAYABSENBOX(std::string_view title, std::array<float, 6>& cell, float& cutoff1, float& cutoff2,
                    float& cutoff3, float& mean_cutoff, float& rint_cutoff, int& chiral,
                    std::span<const std::string_view> system_names, int& setting_index);

}  // namespace orvex
