// CIF TABLES: the observed and calculated structure factors of a refinement (.fcf, list code 4) as
// publication tables for a PCL printer: five reflections a line, pages with title and column heads.
#pragma once

#include "ciftbx/contents.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::cif_tables {

struct FcfReflection {
  int h = 0, k = 0, l = 0;
  double fc2 = 0.0, fo2 = 0.0, sigma = 0.0;  // Fc², Fo², σ(Fo²)
  bool observed = true;                      // status "o"
};

struct FcfList {
  double fmax = 9999.0;                    // _shelx_F_calc_maximum
  double multiplier = 1.0;                 // _shelx_F_squared_multiplier
  std::vector<FcfReflection> reflections;  // up to the first 0 0 0
};

// The reflections of a list-4 structure-factor file read through the CIF layer; nullopt for a file of
// another list code, without reflections, or with values that are not numbers.
std::optional<FcfList> read_fcf(const ciftbx::Contents& fcf);

// The printer file: set-up, the pages (lines_per_page lines of five reflections; 87 when below 1, at most
// 160), the printer reset. The table number grows by one.
std::string structure_factor_pages(const FcfList& list, int lines_per_page, int& next_table, std::string_view compound);

// Option F after its dialog: the .fcf of the structure folder (or, when there is no such file, the one a
// CIF of the structure code carries in _shelx_fcf_file) into the tables file. False after a box; nothing
// is written then.
bool run_structure_factor_tables(std::string_view fcf_name, std::string_view tables_name,
                                 std::string_view structure_code, int lines_per_page, int& next_table,
                                 std::string_view compound);

}  // namespace orvex::cif_tables
