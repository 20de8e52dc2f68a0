// Conversion of other programs' models into new SHELX instruction files: CSSR coordinate files
// (.xr, written as P1 structures with fixed defaults) and GX model files (.ma, with their symmetry,
// scattering types and displacement parameters); and the quiet flag of the SHELX model reader.
#pragma once

#include <filesystem>
#include <iosfwd>
#include <string>
#include <string_view>

namespace fortio {
class LineSource;
}

namespace orvex {

// The model reader's quiet flag: "F" (either case) lets it show its status box, any other letter
// silences it.
void SETSILENT(std::string_view flag);

// A file name as the importers take it: a bare name (no folder in it) is a file of the structure
// folder, a path is used as it stands.
std::string structure_file_path(std::string_view name);

// The job "Import CSSR-XR file" (Model-menu "CSSR XR File", import_dialogs.hpp of the model's
// windows): converts the CSSR file (a name as structure_file_path takes it) to the first free
// import01.ins ... import99.ins of the structure folder, reporting in its output window.
void import_cssr_file(std::string_view file);

// Converts the CSSR file open on unit 30 (or the lines of `in`) into a SHELX file at
// `output_path`, reporting in the job output window. True when the file was written; on failure
// ("Error reading XR file", or no atoms) nothing is left at `output_path`.
bool XR2INS(const std::string& output_path);
bool xr_to_ins(fortio::LineSource& in, const std::string& output_path);

// Converts a GX model file into a SHELX instruction file. Names follow structure_file_path. A GX
// file that cannot be opened gives "Cannot open " + its path and writes nothing. The GX model stays
// loaded in STRUCTURE_MODEL. True when the file was written.
bool WIN_MATOINS(std::string_view gx_file, std::string_view output_name);
// The same on a GX file open on `gx_unit` (or a stream).
bool MATOINS(std::string_view output_name, int gx_unit);
bool MATOINS(std::string_view output_name, std::istream& gx);

// The LATT line of the current model: "LATT  ", the sign ("-" when non-centrosymmetric) just before
// the lattice digit in a three-column field, the digit (1 P, 2 I, 3 R, 4 F, 5 A, 6 B, 7 C).
void MLATTOUT(int unit);
void MLATTOUT(std::ostream& out);
std::string mlatt_line();

}  // namespace orvex
