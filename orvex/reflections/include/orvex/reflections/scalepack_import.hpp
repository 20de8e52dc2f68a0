// A Scalepack .sca file into a new SHELX reflection file (import01.hkl ... import99.hkl of the folder): merged
// files (3I4,2F8.3 after the three header lines) or unmerged ones with the two beams' direction cosines
// (6I4,I6,2I2,I3,2F8.1 and 6F9.5,F8.2 per reflection), whose cosines are checked against the file's cell.
// Intensities that outgrew Scalepack's 2F8.1 stand in wider fields: they are read from the columns on and
// written in the record form that holds them.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct ScalepackImport {
  bool written = false;
  int kind = 0;  // 1 merged, 2 unmerged with cosines
  long count = 0;
  xtalmath::UnitCell cell;  // of the file's header
  double largest_vector_deviation = 0, largest_theta_deviation = 0;
  std::string error;  // "Failure reading Scalepack file" and where, or what could not be written
  std::filesystem::path file;
};

ScalepackImport import_scalepack(const std::filesystem::path& sca, const std::filesystem::path& folder);

}  // namespace orvex
