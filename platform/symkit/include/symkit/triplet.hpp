// symkit: operators as coordinate triplets, written and read.
#pragma once

#include <string>
#include <string_view>

#include "symkit/group.hpp"

namespace symkit {

// "-x+1/2,y,-z" (ITA style: the variables, then the translation) from an exact operation.
std::string triplet(const IntOp& op);
// The same in SHELX style, upper case and the translation first: "1/2-X,Y,-Z".
std::string shelx_triplet(const IntOp& op);

// Reads an operator written as three comma-separated rows. A row is a signed sum of terms; a
// term is X, Y or Z (either case) with an optional coefficient before it ("-X", "2Y", "2*Y",
// "0.5X") or a constant, a decimal number ("0.5") or a fraction ("1/2"); terms come in any
// order and blanks are ignored, so "1/2 - X", "-x+1/2" and "+0.5-X" are one row. A trailing
// ";" ends the operator. Returns false (op unchanged, `error` saying why) on anything else.
bool parse_triplet(std::string_view text, Seitz& op, std::string* error = nullptr);

// The exact form of an operation given as reals: false when a rotation coefficient is not a
// whole number or a translation is not a multiple of 1/24 (within 0.002); translations are
// wrapped into [0,1).
bool to_int_op(const Seitz& op, IntOp& out);
Seitz to_seitz(const IntOp& op);

}  // namespace symkit
