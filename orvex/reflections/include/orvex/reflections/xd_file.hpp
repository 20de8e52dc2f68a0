// The reflection file of the multipole program XD ("xd.hkl") made from a SHELX reflection file, and
// the suitability factor S of a structure for charge-density work: V / sum(UNIT x core electrons^2).
#pragma once

#include <filesystem>
#include <string>
#include <vector>
#include <string_view>

namespace orvex {

// Core electrons of the element of atomic number z (the closed shells below its valence shell).
int NCOREL(int z);

// S of the project's model, reloaded from its instruction file; 0 without atoms, SFAC types or core
// electrons.
float CALCSUITABILITY();
// S in words, as the export's dialog shows it: in the digits the s.u. it takes from the cell volume's needs
// ("3.828(2)"), in two decimals where the cell has no s.u., "0" where it cannot be worked out. Reloads the
// model as CALCSUITABILITY does.
std::string suitability_text();

struct XdSettings {
  std::string code;  // identification code, at most 8 characters
  double mean_dimension_mm = 0.4;
  bool f_squared = true;
};

struct XdExport {
  long written = 0;
  std::string error;  // "" on success; otherwise the file and line, and the target untouched
  // The records left out (unreadable, or I or sigma no number that fits the columns): the first ten named,
  // then their count.
  std::vector<std::string> left_out;
};

// The header line: code (trailing blanks dropped), 20 blanks, "F^2" or "F  ", "  NDAT  7".
std::string xd_header(const XdSettings& settings);
// One reflection line (3I5,I2,2F12.2,F8.3), scale group 1; a value too wide for its field widens it.
std::string xd_reflection_line(int h, int k, int l, double intensity, double sigma, double dimension_mm);

// Reads `source` up to its end record (blank lines skipped, records that cannot be used left out and
// named) and writes `target` whole, or not at all when no record could be used, the file holds twin
// components (HKLF 5: an XD file has no place for them) or the writing failed.
XdExport write_xd_file(const std::filesystem::path& source, const std::filesystem::path& target,
                       const XdSettings& settings);

}  // namespace orvex
