// Reflections of a CIF into a new SHELX reflection file (import01.hkl ... import99.hkl of the folder): the
// _refln loop of a structure-factor CIF (F squared, or F squared from F), or the reflection file that a
// published CIF carries in its _shelx_hkl_file text.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <string_view>

namespace orvex {

enum class CifReflectionsOutcome {
  written,
  not_opened,     // "Error opening FCF file"
  toolbox_error,  // the toolbox's fatal error: error names the file and line
  no_block,       // "No (more) data_ statement(s) found"
  no_data,        // " CIF file contains no reflection data !"
  no_file_name,   // every name import01.hkl ... import99.hkl is taken
  failed,         // a value that is not a number, or a file that cannot be written: error says which
};

struct CifReflectionsResult {
  CifReflectionsOutcome outcome = CifReflectionsOutcome::written;
  std::string error;
  long count = 0;
  std::filesystem::path file;  // the new reflection file
  // Records of an embedded reflection file left out (unreadable, or I or sigma no number that fits): the
  // first ten named, then their count.
  std::vector<std::string> left_out;
  // The embedded file held twin groups, written as they stand: the new file is one of HKLF 5.
  bool twin_groups = false;
};

// use_block is asked for each block in file order until it says yes.
CifReflectionsResult import_cif_reflections(const std::filesystem::path& cif, const std::filesystem::path& folder,
                                            const std::function<bool(std::string_view block)>& use_block);

// The first of import01.hkl ... import99.hkl not in the folder; empty when all are, which every import
// reports with no_free_import_name.
std::filesystem::path next_import_name(const std::filesystem::path& folder);
inline constexpr std::string_view no_free_import_name = "No free file name: import01.hkl to import99.hkl are all taken";

}  // namespace orvex
