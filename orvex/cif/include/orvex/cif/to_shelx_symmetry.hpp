// Symmetry operators read from CIF texts ("-x+1/2, y, -z"), the SHELX lattice type of a CIF's group,
// the site multiplicity of a position, and the SYMM cards an instruction file needs.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/symop.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::cif_import {

inline constexpr std::size_t max_symops = 192;

// The operators read from a CIF, identity first (the store starts with it and never holds it twice).
// The identity is a default RealSymOp, made in place: g++ 12 takes a list of one for uninitialised.
struct CifSymopStore {
  std::vector<xtalmath::RealSymOp> operators = std::vector<xtalmath::RealSymOp>(1);
};

// One row of an operator ("-x+1/2", "1/2-y", "0.25+z", "2x"): the coefficients, the translation (the
// sum of its constant terms), and how it ended.
struct RowParse {
  std::array<double, 4> row{};
  bool ended_with_semicolon = false;
  bool empty = true;  // only blanks were met
};
// Reads one row from `pos` on (0-based; left past the delimiter). A delimiter other than "," or ";"
// shows "Wrong equivalent position delimiter: " with the character and ends the row all the same.
RowParse CDIN(std::string_view text, std::size_t& pos);

// Adds the operator(s) of one CIF text to the store (several separated by ";"); the identity adds
// nothing. Status 0 accepted; 1 rejected after the box "Equivalent position sequence is incorrect"
// (a row missing or a ";" too early), or after "Too many symmetry operators" beyond max_symops.
int READEP(std::string_view text, CifSymopStore& store);

// The SHELX lattice number of the symbol's lattice letter (1 P, 2 I, 3 R, 4 F, 5 A, 6 B, 7 C; a leading
// "-" of a Hall symbol skipped; R on rhombohedral axes, lengths within 0.01 and angles within 0.1 of each
// other, is P), positive when the inversion at the origin belongs to the group: some operator has the
// rotation -1 and a translation that is zero or a centring vector of the lattice. 0 for a letter outside
// PIRFABC, after the box "Error in space group symbol: " with the symbol.
int GETLTYPE(std::string_view symbol, const xtalmath::UnitCell& cell, const CifSymopStore& store);

// The number of operators of the store that map the position onto itself (positions compared modulo
// whole cell translations, within 0.001); at least 1.
double SPACEGROUPMULT(const std::array<double, 3>& xyz, const CifSymopStore& store);

// The SYMM cards for the store with the lattice number latt: every operator from the second on that is
// not implied by the others together with the centring of |latt| and, when latt is positive, the
// inversion at the origin. Each card is "SYMM    " and the operator's rows.
std::vector<std::string> CIF_SYMOUT(int latt, const CifSymopStore& store);

}  // namespace orvex::cif_import
