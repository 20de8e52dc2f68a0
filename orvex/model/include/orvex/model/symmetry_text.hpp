// Symmetry-operator text and comparisons shared by the model and CIF writers and readers.
//
// Matrices are 3 x 3 reals, column by column as xtalmath stores them.
// Translations are fractions of the cell edges. Lattice codes are the SHELX LATT numbers:
// 1 P, 2 I, 3 R (obverse), 4 F, 5 A, 6 B, 7 C.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "xtalmath/symop.hpp"

namespace orvex {

// Appends the text of one operator row at `position` (1-based) of `text`, which grows as needed,
// and advances `position` past it: the translation as a fraction (" 1/2", " 3/4", "-1/3"; the
// numerator in two columns), then for each of X, Y, Z with a coefficient c: " - " or " + ",
// |c| as "2.0" when it is not 1, and the letter. A negative translation is first raised by 1.0
// until it is not negative, in the caller's variable too, so -0.25 is written " 3/4". A
// translation that is no multiple of 1/12 is written as a decimal number, so that readers get the
// operator back; twelfths that do not reduce keep a two-digit denominator (" 5/12").
void SCOUT(std::string& text, int& position, double c1, double c2, double c3, double& t);
// The row text alone (the translation raised as SCOUT raises it).
std::string scout_row(double c1, double c2, double c3, double& t);

// Writes one operator row at `position` of `text` and advances `position`, as SCOUT does, in the
// layout of one file format.
using OperatorRowWriter = void (*)(std::string& text, int& position, double c1, double c2, double c3, double t);
// The three rows of an operator (rotation coefficients and translation in each row), written by
// `row` from column 1 on and separated by commas: the text of a SYMM card after its keyword.
std::string operator_text(const xtalmath::RealSymOp& op, OperatorRowWriter row);

// 1 when every element of A equals that of B within 0.000001, else 0.
int MEQ(const xtalmath::Mat3& a, const xtalmath::Mat3& b);
// 1 when A = -B element by element within 0.000001, else 0.
int MEQ1(const xtalmath::Mat3& a, const xtalmath::Mat3& b);
// 1 when t1 = -t2 modulo whole cell translations (each component of t1 + t2 within 0.000001
// of a whole number), else 0.
int MODT1(const xtalmath::Vec3& t1, const xtalmath::Vec3& t2);
// 1 when t1 and t2 differ by a centring vector of the lattice (codes 2-7) modulo whole cell
// translations, within 0.000001; 0 otherwise and for the codes without centring vectors.
int VEQ(const xtalmath::Vec3& t1, const xtalmath::Vec3& t2, int lattice);
// x plus or minus whole numbers so that 0 <= result < 1 (0 for a value that is not finite).
double RNORMX(double x);
// 0 when the first character (upper-cased) of the symbol is a letter A-Z and the second a letter
// or a blank (an element-like type symbol), else 1. Only the first 8 characters count.
int CKLAB(std::string_view symbol);
// 1 when c is one of "0123456789.", else 0.
int INTEG(char c);

}  // namespace orvex
