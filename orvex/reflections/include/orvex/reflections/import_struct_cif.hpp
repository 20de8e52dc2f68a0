// What an import learns about the crystal, carried into the project's STRUCT.CIF: the items it read
// replace theirs where the file holds them, in place, and are added to the structure's block where it
// does not; every other line of the file stays as it was. A project without STRUCT.CIF gets one made of
// these items. The file is written beside itself and renamed into place, and a STRUCT.CIF that cannot
// be read as CIF is left alone: the import says why rather than replace what it cannot understand.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct StructCifItem {
  // The data names of the datum, the one for a file that has none of them first; each name the file
  // holds gets the new value under that name (the old and new space-group names, say).
  std::vector<std::string> names;
  std::optional<std::string> text;  // a text value; otherwise the number below
  double value = 0, su = 0;         // su 0: written without one
  bool double_precision = false;    // the cell's six values keep their digits
};

// A loop replaced as a whole: the loop of the file holding names[0], or a new one.
struct StructCifLoop {
  std::vector<std::string> names;
  std::vector<double> values, sus;  // row after row
};

struct StructCifUpdate {
  std::string block;            // the structure's block (its name; the first block when the file lacks it)
  std::string creation_method;  // _audit_creation_method of a new file
  std::vector<StructCifItem> items;
  std::vector<StructCifLoop> loops;
};

// True when STRUCT.CIF `file` was written; otherwise `error` says why and the file is as it was.
bool update_struct_cif(const std::filesystem::path& file, const StructCifUpdate& update, std::string& error);

}  // namespace orvex
