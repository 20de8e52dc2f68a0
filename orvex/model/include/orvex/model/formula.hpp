// The chemical-formula parser of the crystal data and the CIF readers.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvex {

// Error codes of CHFORM (n < 0).
namespace formula_error {
inline constexpr int SYNTAX = -1;             // "Syntax error in formula:"
inline constexpr int ILLEGAL_SYMBOL = -2;     // "Illegal special symbol in:"
inline constexpr int UNKNOWN_ELEMENT = -3;    // "Unrecognised element in:"
inline constexpr int BRACKETS = -4;           // "Brackets not matched in:"
inline constexpr int CONVERSION = -5;         // "Conversion error in:"
inline constexpr int TOO_MANY_ELEMENTS = -6;  // "Too many different atoms in:"
}  // namespace formula_error

inline constexpr int FORMULA_MAX_ELEMENTS = 30;
// The longest formula the crystal-data sheet and the formula items of STRUCT.CIF keep whole.
inline constexpr std::size_t FORMULA_LENGTH = 80;

// What a formula says: its elements in Hill order (C, H, then the others alphabetically; D and T count as
// elements) with the second letter in lower case ("Cl"), each with its count; or why it cannot be read.
struct FormulaReading {
  std::vector<std::string> symbols;
  std::vector<double> counts;
  int n = 0;         // distinct elements; 0 for a blank formula; a formula_error code when negative
  std::string text;  // the formula in the blanked upper-case notation it was read in ("C22 H25 N O")
  std::string part;  // the word of the formula, as typed, that could not be read
  std::string reason;
  std::vector<std::string> written;  // the symbol of every element field, in the order the formula writes them
  // Why the formula cannot be read, naming its part ("the part "NACL" cannot be read: "A" is no element
  // symbol ..."); empty for a formula that reads.
  std::string fault() const;
};

// The one reading of a chemical formula in the suite, whatever its length. Two notations:
// - As chemists write it, without blanks ("C22H25NO", "NaCl", "Pb(NO3)2", "CoCl2(H2O)6", "Ph3P"): a capital
//   letter begins an element symbol and small letters continue it (CO is carbon and oxygen, Co cobalt); a
//   capital that begins no symbol ("NACL" typed in capitals) refuses the formula, naming the word.
// - Blanked, as stored files and the crystal-data sheet have always written it ("C6 H5 Cl", "Cu (N O3)2",
//   "Ph3 P", "C 24 H 30"): each word one element field of one or two letters, read in upper case (so "CO"
//   there is cobalt), counts after the symbol, a blank before an opening bracket. A word of a blanked
//   formula that holds more than one field ("C12H22O11 . 0.5 H2O", "CoCl2 (H2O)6"), or whose letters name no
//   element in upper case ("Ca (OH)2"), is read as chemists write it.
// Brackets carry a multiplier after the closing one; the group abbreviations Ph, Me, Et, Pp, Bu, Cy and Cp
// stand for their groups. A hydrate's dot (a point standing alone between blanks, "*" or a middle dot)
// parts the formula, and a number first in a part counts that part ("CoCl2.6H2O" is not one: there the
// point is a decimal point). `extra_symbols` are one-letter symbols a caller takes beside the elements.
FormulaReading read_formula(std::string_view formula, std::span<const std::string_view> extra_symbols = {});

// read_formula for the callers of the crystal data and the CIF checks: `formula` is left as the reading's
// text (upper case, blanked, abbreviations expanded).
void CHFORM(std::string& formula, std::vector<std::string>& symbols, std::vector<double>& counts, int& n);

// A formula spelled as every CIF of the suite spells its _chemical_formula_sum: the elements in Hill's
// order (C, then H, then the others alphabetically where there is carbon; all alphabetically where there
// is none), symbols with their second letter in lower case, each followed by its count unless that is 1,
// one blank between ("C22 H25 N O"); a fractional count keeps up to four decimals ("C12.5 H8.25 Cl0.5").
// Elements without a count above 0 are left out; every other element is written, however long the text.
std::string cif_formula_text(std::vector<std::pair<std::string, double>> elements);

}  // namespace orvex
