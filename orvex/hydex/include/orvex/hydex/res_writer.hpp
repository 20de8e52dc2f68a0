// DODUVU's result file: the project's instruction file copied with the located H atoms added to its
// atom list, written as the project's .res.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/hydex/potential.hpp"

namespace orvex::hydex {

struct Hole {
  Frac xyz{};
  double energy = 0;  // without the restraint terms
};

// The SFAC number of hydrogen: the last type named H, else one more than the types there are.
int hydrogen_type(std::span<const std::string> sfac_names);

// The .res text: the .ins without its blank lines, each line's first four characters in upper case and its
// trailing blanks cut, with one line per hole of energy <= cutoff (H1, H2 ... in hole order, the given
// type, occupancy 11.0, U 0.05) placed before the HKLF line (or before END when there is none, or at
// the end, followed by END, when there is neither). `written` receives the number of H lines.
std::string res_with_hydrogens(std::string_view ins_text, const std::vector<Hole>& holes, double cutoff,
                               int hydrogen_type, int& written);

// Writes that text over the .res through a temporary file; an existing .res is first kept as the numbered
// copy <stem>-hydex001.res ... in its folder. Returns the backup's path (empty without an old .res).
// Throws syskit errors when a file cannot be read or written; the old .res is then untouched.
std::filesystem::path write_res_with_hydrogens(const std::filesystem::path& ins, const std::filesystem::path& res,
                                               const std::vector<Hole>& holes, double cutoff, int hydrogen_type,
                                               int& written);

}  // namespace orvex::hydex
