// The chemical-formula parser of the crystal data and the CIF readers.
#pragma once

#include <string>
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
inline constexpr int TOO_LONG = -7;           // "Formula too long - max. 80 chars" (shown here)
}  // namespace formula_error

inline constexpr int FORMULA_LENGTH = 80;
inline constexpr int FORMULA_MAX_ELEMENTS = 30;

// Parses a chemical formula such as "C6 H5 Cl", "Cu (N O3)2", "C12.5 H8" or "Ph3 P": element
// symbols separated by blanks, each followed by its count (no blank between symbol and count,
// which may be a decimal number), brackets with a multiplier after the closing one (a blank in
// front of the opening one), and the group abbreviations Ph, Me, Et, Pp, Bu, Cy and Cp. Blanks left
// out are read where the text allows one reading only: after a count ("C12H22O11") and between a small
// letter and a capital ("NaCl"); two capitals together ("CO") stay one symbol, and no blank is
// made after a number that counts no element ("2H2O").
//
// The formula (its first 80 characters) is left-justified and upper-cased in place, and its
// abbreviations are expanded in it. n is the number of distinct elements, 0 for a blank formula;
// a negative n is one of the formula_error codes, and only TOO_LONG shows a box itself.
// Symbols come back in Hill order (C, H, then the others alphabetically; D and T count as
// elements) with the second letter in lower case ("Cl"), each with its count. A number standing
// left of everything is ignored.
void CHFORM(std::string& formula, std::vector<std::string>& symbols, std::vector<double>& counts, int& n);

// A formula spelled as every CIF of the suite spells its _chemical_formula_sum: the elements in Hill's
// order (C, then H, then the others alphabetically where there is carbon; all alphabetically where there
// is none), symbols with their second letter in lower case, each followed by its count unless that is 1,
// one blank between ("C22 H25 N O"); a fractional count keeps up to four decimals ("C12.5 H8.25 Cl0.5").
// Elements without a count above 0 are left out; at most FORMULA_LENGTH characters, in whole entries.
std::string cif_formula_text(std::vector<std::pair<std::string, double>> elements);

}  // namespace orvex
