// wkob92 reads its space group with the suite's symbol interpreter, which the KOB front end uses too.
#pragma once

#include "symkit/symbol_interpreter.hpp"

namespace wkob92 {

using symkit::family_name;
using symkit::fits_cell;
using symkit::INSYM;
using symkit::ONEBL;
using symkit::operator_text;
using symkit::Seminvariants;
using symkit::SymmetryData;
using symkit::SymOp;

}  // namespace wkob92
