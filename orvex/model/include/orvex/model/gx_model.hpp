// The GX model format (.ma files): its reader into STRUCTURE_MODEL, the GX defaults of the model,
// and the column-1 test shared with the SHELX reader.
//
// A GX model keeps cell angles as cosines, U in the order U11 U22 U33 U12 U13 U23, the number of
// scale factors in the Z field and the scale factors in free variables 1-4.
#pragma once

#include <filesystem>
#include <istream>
#include <string>

namespace orvex {

// GX defaults: occupancy 1, U11 0.05 for every atom; cell edges 1 and cosines 0; Z (scale count) 1;
// wavelength 0; the first 13 SFAC types and free variables 1-4 cleared; operator 1 the identity.
void MDLDAT();

// Reads a GX file from an open unit, or from a stream, into the model.
void MDLIN(int unit);
void MDLIN(std::istream& in);

// Appends an X-ray SFAC type for an element symbol from the element table; an unknown element is
// reported and appends nothing. Returns the new type number, 0 when nothing was appended.
int LOOKUP(const std::string& name);

// 1 when the file exists and every line begins with a blank (an empty file counts), else 0; a file
// that exists but cannot be read gives 1.
int LFVAX(const std::filesystem::path& file);

} // namespace orvex
