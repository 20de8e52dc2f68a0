// IDEAL: the least-squares superposition of one fragment on another. Two atom sets are read from
// ideal.ins (each with its own cell, or Cartesian), set 2 is paired with set 1 by label, centred,
// oriented from two reference atoms and refined by three rotation angles; the listing ideal.lst and
// an XYZ file IDEALnnn.XYZ with both sets in one Cartesian frame are the results.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex::ideal {

using xtalmath::Mat3;
using xtalmath::Vec3;

inline constexpr int MAX_SET_ATOMS = 2000;
inline constexpr int MAX_XYZ_FILES = 999;

// One line of the report, without its newline: to the job window and to ideal.lst.
using Listing = std::function<void(const std::string&)>;

struct FragmentAtom {
  std::string label;  // four characters, blank-padded, case as read
  Vec3 xyz{};         // Cartesian, Å
};

struct FragmentStore {
  std::vector<FragmentAtom> set1;         // the reference fragment
  std::vector<FragmentAtom> set2;         // the fragment fitted onto it
  Mat3 cell1{1, 0, 0, 0, 1, 0, 0, 0, 1};  // orthogonalisation of set 1's cell (lower triangular)
};

// The orthogonalisation of a cell card a, b, c, p, q, r: p, q, r above 1 are angles in degrees, others
// cosines; a cell of volume below 1 is taken as reciprocal and replaced by its direct cell. c lies
// along Z, b in the YZ plane. Lists the cell (twice for a reciprocal one), the matrix and the volume.
struct Orthogonalisation {
  Mat3 m{};
  double volume = 0;
};
Orthogonalisation orthogonalise(const std::array<double, 6>& card, const Listing& out);

// The number reader of ideal.ins cards, from `pos` on (moved past the number): a leading "-", digits
// and one "." make the value, any other character up to the next blank is ignored, so 1.2345(6) is
// 1.23456 and 1E3 is 13; nothing left reads as 0.
double read_card_number(std::string_view data, std::size_t& pos);

// The element symbol of a label: its first character and the second when that is a letter (upper case).
std::string element_symbol(std::string_view label);

enum class ReadEnd {
  complete,       // both sets read up to the end card of set 2
  ended_early,    // the data ended (end of file, FINISH or an "atom" card without a label)
  too_many_atoms  // a set held more than MAX_SET_ATOMS atoms
};
// Reads both sets of ideal.ins into the store, listing every card's effect.
ReadEnd read_sets(std::istream& in, FragmentStore& store, const Listing& out);

enum class FitStatus { fitted, too_few_pairs, diverged };
struct FitOutcome {
  FitStatus status = FitStatus::too_few_pairs;
  int pairs = 0;
  double rms = 0;  // Å, over the pairs, after the refinement
  int cycles = 0;
};
// Pairs set 2 with set 1 by label, superimposes set 2 on set 1 (rotation and translation only) and
// lists the misfits before and after the refinement and set 2 in fractions of cell 1. Afterwards
// set 2 holds its fitted Cartesian coordinates in set 1's frame. `message` receives the texts for a
// message box (too few pairs, divergence).
FitOutcome fit_sets(FragmentStore& store, const Listing& out, const std::function<void(const std::string&)>& message);

// The XYZ file of both sets: the count, the title line, set 1 and set 2, each line after the first
// blank-padded to 80 characters.
std::string xyz_text(const FragmentStore& store, std::string_view structure_name);

// The first IDEALnnn.XYZ (001 to 999) not in the folder; empty when all are taken.
std::filesystem::path next_xyz_file(const std::filesystem::path& folder);

struct RunOutcome {
  bool fitted = false;
  std::filesystem::path xyz;  // the file written (only when fitted)
  FitOutcome fit;
};
// The whole job body in the structure folder: reads ideal.ins, fits, writes ideal.lst and the XYZ file.
// Lines go to `window` (and to ideal.lst); texts for a message box to `message`.
RunOutcome run_ideal(const std::filesystem::path& folder, std::string_view structure_name, const Listing& window,
                     const std::function<void(const std::string&)>& message);

// One set of ideal.ins as IDEAL's input dialog writes it: the CELL line, one ATOM line per atom
// (label cut to four characters, fractional x, y, z) and END.
struct SetAtom {
  std::string label;
  Vec3 xyz{};  // fractional
};
std::string input_set_text(const xtalmath::UnitCell& cell, const std::vector<SetAtom>& atoms);

}  // namespace orvex::ideal
