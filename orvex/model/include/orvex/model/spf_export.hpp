// The SPF structure file of PLATON: the current model, freshly loaded from the project's best SHELX
// source, as title, cell, lattice, symmetry and atom keyword lines (platon.spf for the PLATON front
// end, EXPORTnn.SPF for the Model-menu export).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "orvex/model/structure_model.hpp"

namespace orvex {

// The 40-character status texts of the model exports for the reader's status codes 1-25 ("No
// suitable files" ... "Error in EXTI card"); blank for any other code.
std::string_view export_status_text(int code);

// Writes platon.spf in the structure folder for the PLATON front end. The old file is deleted first
// and stays deleted when the model cannot be loaded ("EXPORT_SPF fails%nl" + status text). When the
// reader is not quiet, a successful load is reported ("EXPORT_SPF finished%nl" + status text).
// Leaves the model loaded and the reader quiet.
void SX2PLAT();

// Model-menu "SPF File" (after SETSILENT("F")): the job "EXPORT FILE" writing the first free
// EXPORT01.SPF ... EXPORT99.SPF and reporting "New SPF format file " + name + " written.".
void SX2PLAT1();

// The whole SPF file of STRUCTURE_MODEL on an open unit, or on a stream. A Uiso of 0 or less is
// written, and kept in the model, as 0.08.
void SX2PLOUT(int unit);
void SX2PLOUT(std::ostream& out);
// The LATT line ("LATT   P   C") and the SYMM lines of operators 2 ... n.
void SX2PLOUT1(int unit);
void SX2PLOUT1(std::ostream& out);
void SX2PLSYM(int unit);
void SX2PLSYM(std::ostream& out);

// Appends the SPF text of one operator row at `position` (1-based) of `text`, which grows as
// needed, and advances `position`: the translation, rounded to twelfths, as F10.6 when it is not
// 0, then " + " or " - " and the letter for each coefficient that is not 0 (a size other than 1
// written as a number before the letter).
void SX2PLGCRD(std::string& text, int& position, double r1, double r2, double r3, double t);

// The SPF lattice letter of a model: P, A, B, C, I, R or F.
char spf_lattice_letter(const StructureModel& model);
// An atom label as SPF writes it: brackets removed, cut at the first "_", first character in upper
// case, 8 characters.
std::string spf_label(std::string_view label);

}  // namespace orvex
