// The publication tables: the records of the table file (the project's .tb file) that the calculations
// write, and tables.lst made from them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "orvex/geom/geometry.hpp"

namespace orvex::geom {

// Manuscript flag, supplementary-material flag, compound number.
using TableFormat = std::array<int, 3>;

// Sections of the table file, each a title record, one record per row and "End of table"; every record
// ends with a line feed.
// Coordinates with Uiso/Ueq, and the Uij of the anisotropic atoms (GEOM_PUBS).
std::string GEOM_PUBS(const Working& w, int sigma_xyz, int sigma_uij);
// Each bond once, from the lower-numbered atom, with the precision rule of bond lengths.
std::string bond_table(const Working& w, const BondSearch& bonds, int sigma_bond);
std::string angle_table(const Working& w, const std::vector<Angle>& angles);
std::string torsion_table(const Working& w, const std::vector<Torsion>& torsions);

// Squeezes a 52-character angle entry: the labels (non-blank characters of columns 1-30, at most 26)
// and the value (non-blank characters of columns 31-40, at most 10, up to the first ")").
struct ContractedAngle {
  std::string label;  // 26 characters
  std::string value;  // 10 characters
};
ContractedAngle GEOM_CONTRACTOR(const std::string& entry);

// tables.lst from the text of the table file. Supplementary material sets `page_length` to 99.
std::string GEOM_PRNTAB(const std::string& table_file, const TableFormat& format, int& page_length);

}  // namespace orvex::geom
