// The XCAD4 run on the project's files: the data file read and reduced first, then every output written
// in one go (each file replaced whole), the model given the wavelength and, while it has none, the cell.
#pragma once

#include <filesystem>
#include <string>

#include "orvex/reduction/xcad4.hpp"

namespace orvex::xcad4 {

// The files of one run, named as the panel gives them (relative to the structure folder) or in full.
struct Files {
  std::filesystem::path data, output, omx, unc, st, listing, cif, camelin;
};
// The project's files for a data and an output file name.
Files project_files(const std::string& data_name, const std::string& output_name);

// Reads and reduces the data file, then writes the outputs. A data file that is missing (its name and folder
// said) or cannot be reduced (its line and field named) leaves every file as it was; the result is then false. A
// reduction that replaces the output file rather than adding to it first keeps the earlier file beside itself under the
// next free number (abc001.hkl), said on the screen and in the listing; when that copy fails nothing is written.
// Context::screen receives the screen lines.
bool run_reduction(const Files& files, const Options& options, const Context& context, Result* result = nullptr);

// The extraction runs of the absorption corrections (camel 0: psi-scan list, 1: RUDOD ODUZUV list) from a
// data file such as "psi.dat" into hklfile, with the listing, CIF, unscaled and standards files as
// "file11.tmp", "file13.tmp", "file31.tmp" and "file32.tmp" of the structure folder; nothing is shown on the
// screen and nothing is asked. False (after the message) when the data file is missing or cannot be reduced.
bool XCAD4_EXTRACT(const std::string& datafile, const std::string& hklfile, int camel);

// The model's wavelength, and its cell while it still has the default one: lengths within 0.01 made equal,
// angles within 0.075 degrees of 90 or 120 made exact; then the instruction file's CELL and ZERR where it has them.
void XCAD4_UPDATE_WAVELENGTH(double wavelength);
void XCAD4_UPDATE_CELL(double a, double b, double c, double alpha, double beta, double gamma);

}  // namespace orvex::xcad4
