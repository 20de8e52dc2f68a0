// The GX model format (.ma files): its reader into STRUCTURE_MODEL and its writer, the conversion of
// a SHELX model to GX conventions, the numbered .ma export of the project's model, and the column-1
// test shared with the SHELX reader.
//
// A GX model keeps cell angles as cosines, U in the order U11 U22 U33 U12 U13 U23, labels with the
// number in brackets (C(12)), the number of scale factors in the Z field and the scale factors in
// free variables 1-4.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string_view>
#include <string>

#include "orvex/model/structure_model.hpp"

namespace orvex {

// GX defaults: occupancy 1, U11 0.05 for every atom; cell edges 1 and cosines 0; Z (scale count) 1;
// wavelength 0; the first 13 SFAC types and free variables 1-4 cleared; operator 1 the identity.
void MDLDAT();

// Reads a GX file from an open unit, or from a stream, into the model. `name` names the file in the
// messages that point at one of its lines.
void MDLIN(int unit);
void MDLIN(std::istream& in, std::string_view name = {});

// Whether atom `index` (0-based) of the model last read by MDLIN came from a plain atom line. Such
// a line carries U12 U13 U23 and the reader stores them as U23 U13 U12, so the atom holds the SHELX
// order; an ATOM card keeps the GX order. False for atoms MDLIN did not read.
bool gx_atom_in_shelx_order(int index);

// Writes STRUCTURE_MODEL as a GX file on an open unit, or on a stream.
void MDLOUT(int unit);
void MDLOUT(std::ostream& out);
// The GX text of a model.
std::string gx_model_text(const StructureModel& model);

// The LATT line (when the model is acentric or centred) and the SYMM lines of the model.
void LATOUT(int unit);
void LATOUT(std::ostream& out);
void SYMOUT(int unit);
void SYMOUT(std::ostream& out);
// The GX lattice letter of a model: P, A, B, C, I, R or F.
char gx_lattice_letter(const StructureModel& model);

// Appends the text of one operator row at `position` (1-based) of `text`, which grows as needed,
// and advances `position`: the translation as a fraction (" 1/2", "-1/4"), then " + " or " - ",
// the size of a coefficient that is not 1 (as 2 or 1/2) and the letter, for each of X, Y, Z. The
// GX reader takes no decimal point, so every number is written as a whole number or a fraction: a
// translation that is no multiple of 1/12 becomes a fraction over 1000000.
void CRDOUT(std::string& text, int& position, double c1, double c2, double c3, double t);

// Appends an X-ray SFAC type for an element symbol from the element table; an unknown element is
// reported and appends nothing. Returns the new type number, 0 when nothing was appended.
int LOOKUP(const std::string& name);

// Converts a model in SHELX conventions in place: labels bracketed (C12 -> C(12)) and in upper
// case, U23 and U12 exchanged with their su; with `cosines`, the cell angles replaced by their
// cosines and the su of an angle (above 0.0001) by that of its cosine.
void convert_to_gx(StructureModel& model, bool cosines);

// Loads the project's best SHELX source (SXMDLIN1) and converts it to GX conventions, cosines
// included.
void SHELX2GX();

// Loads the project's best SHELX source and writes it as the first free EXPORT01.MA ... EXPORT99.MA
// of the structure folder: labels bracketed, U in GX order, one scale factor, angles in degrees.
// `file` receives the new file's name, "" when nothing was written: the load failed (the reader's
// error flag stays set), all 99 names are taken ("Cannot write more than 99 .MA files!"), or the
// file could not be written (reported).
void WINTOMA_MAIN(std::string& file);

// Model-menu "EXPORT Model[GX File]": the job "EXPORT FILE" around WINTOMA_MAIN and its report.
void RUN_WINTOMA();

// 1 when the file exists and every line begins with a blank (an empty file counts), else 0; a file
// that exists but cannot be read gives 1.
int LFVAX(const std::filesystem::path& file);

}  // namespace orvex
