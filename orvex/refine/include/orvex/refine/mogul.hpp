// The Mogul geometry check: the molecule file mogul.res (the project's result file without the
// refinement instructions) and the script mogul.ins, Mogul started on them, and the suite's statistics
// viewer GEOMCHECK on Mogul's results.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// mogul.res from the text of a SHELX result or instruction file: 80-character lines, ended by "END";
// nullopt when the source ends right after a line that continues ("=").
std::optional<std::string> mogul_res_text(std::string_view source);

// The script: the molecule and output files, and for option 2 (automatic check) the switches and the
// requests of every bond, angle and torsion.
std::string mogul_ins_text(int option, std::string_view molecule_file, std::string_view output_file);

// Analyse > Mogul Check: option 1 "Mogul GUI", 2 "Auto Check". The advice when Mogul (slot 27) or
// parst97 is not installed, before anything is written.
void RUN_MOGUL(int option);

}  // namespace orvex
