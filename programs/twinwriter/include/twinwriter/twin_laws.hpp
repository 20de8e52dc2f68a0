// twinwriter's start data and twin laws: the cell and lattice of twinwriter.ins, the metric tensors
// shown in the dialog, and the candidate laws (the inversion twin and those of the ROTAX and PLATON
// listings found in the structure folder).
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <istream>
#include <optional>
#include <string>
#include <vector>

#include "xtalmath/mat3f.hpp"
#include "xtalmath/unit_cell.hpp"

namespace twinwriter {

// Matrices in single precision, as the dialog shows and the writer tests them.
using xtalmath::el;
using xtalmath::Mat3f;
using xtalmath::Vec3f;

// The SHELX LATT number without sign: 1 P, 2 I, 3 R, 4 F, 5 A, 6 B, 7 C; any other counts as P.
using LatticeType = int;

struct StartData {
  xtalmath::UnitCell cell;
  LatticeType lattice = 1;
};

// twinwriter.ins: six cell values read free-format (they may run over lines), then the lattice type
// from the next line. nullopt when the file cannot be opened, a number does not read, or the six
// values close no cell.
std::optional<StartData> read_start_file(const std::filesystem::path& path);

struct Metric {
  Mat3f g{};       // G: a^2, b^2, c^2 on the diagonal, ab cos(gamma) ...
  Mat3f g_star{};  // G*, the same from the reciprocal cell
};
Metric metric_of(const xtalmath::UnitCell& cell);

// "G11 : G22 : G33 : G12 : G13 : G23" divided by the smallest magnitude among the elements of G above
// 0.0001, each in ten characters with two decimals.
std::string metric_ratio_text(const Mat3f& g);

// One element of G or G* as the dialog shows it: ten characters with five decimals, fewer decimals for
// values too large for them, so that the field never overflows.
std::string metric_element_text(float value);

struct TwinLaw {
  Mat3f matrix{};  // row i gives index i of the twin reflection
  std::string description;
  std::string merit;  // the figure of merit as the listing gives it
};

// The table holds the inversion twin and at most this many laws in all.
constexpr std::size_t max_twin_laws = 100;

TwinLaw inversion_twin();

// The laws of one listing, in the order found; a law cut short by the end of the listing (or by a
// number that does not read) keeps the rows it received, the others zero.
std::vector<TwinLaw> read_rotax_laws(std::istream& in);
std::vector<TwinLaw> read_platon_laws(std::istream& in);

// The inversion twin followed by the laws of "rotax.lst", "platon.lst" and "platon_trm.lis" in
// `folder`, those present, at most max_twin_laws in all (laws beyond are left out).
std::vector<TwinLaw> collect_twin_laws(const std::filesystem::path& folder);

}  // namespace twinwriter
