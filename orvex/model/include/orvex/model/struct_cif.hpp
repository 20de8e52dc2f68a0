// The project's crystal-data CIF STRUCT.CIF, written from the accepted property sheet.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/model/crystal_data.hpp"

namespace orvex {

// Everything the file holds besides the sheet.
struct StructCifContent {
  std::string block_name;                 // the structure name
  std::string creation_date;              // "yyyy-mm-ddThh:mm:ss-00:00"
  std::vector<std::string> type_symbols;  // the atom-type loop: SFAC names ...
  std::vector<int> type_counts;           // ... and UNIT counts
  bool new_symmetry_names = false;        // _space_group_... rather than _symmetry_...
};

// Writes the file in one piece: it is made beside the target and renamed into place only when
// every item was written, so that a failure leaves the previous STRUCT.CIF as it was. Otherwise
// the toolbox's reason is in `error`.
enum class StructCifWrite { written, not_opened, failed };
StructCifWrite write_struct_cif(const std::filesystem::path& file, const CrystalDataSheet& sheet,
                                const AcceptedCrystalData& accepted, const StructCifContent& content,
                                std::string& error);

// The _diffrn_radiation_type of a wavelength given to `decimals` decimals, in the CIF's markup: "neutron" for
// a neutron probe, else the anode's line that the wavelength is ("Mo K\a", "Cu K\a~1~" for K-alpha-1
// alone), else "synchrotron" (xtalmath::radiation_type_text).
std::string cif_radiation_type(double wavelength, bool neutron, int decimals = 5);

// The creation date of the audit item: date "T" time and the offset ("-00:00" when blank).
std::string cif_creation_date(std::string_view time_offset);

}  // namespace orvex
