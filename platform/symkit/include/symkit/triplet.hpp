// symkit: operators as coordinate triplets, written and read.
#pragma once

#include <string>
#include <string_view>

#include "symkit/group.hpp"

namespace symkit {

// "-x+1/2,y,-z" (ITA style: the variables, then the translation) from an exact operation.
std::string triplet(const xtalmath::SymOp& op);
// The same in SHELX style, upper case and the translation first: "1/2-X,Y,-Z".
std::string shelx_triplet(const xtalmath::SymOp& op);

// Reads an operator written as three comma-separated rows. A row is a signed sum of terms; a
// term is X, Y or Z (either case) with an optional coefficient before it ("-X", "2Y", "2*Y",
// "0.5X") or a constant, a decimal number ("0.5") or a fraction ("1/2"); terms come in any
// order and blanks are ignored, so "1/2 - X", "-x+1/2" and "+0.5-X" are one row. A trailing
// ";" ends the operator. Returns false (op unchanged, `error` saying why) on anything else.
bool parse_triplet(std::string_view text, xtalmath::RealSymOp& op, std::string* error = nullptr);

// How far (in 24ths) a translation as written may lie from its exact value: 0.3333 is a third,
// 0.1 is no fraction of 24ths. RealSymOp::exact(written_tolerance) is the operation a text means.
inline constexpr double written_tolerance = 0.05;

}  // namespace symkit
