// The last step of the CIF builder: the publication CIF (archive.cif, cifdoc.cif or cifdep.cif) written
// item by item in the order of a request list from the blocks of temp.cif, the first block holding a real
// value of an item winning; looped items as one loop from one block; the 30 data names that have an old
// and a new form found under either and written under one.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::cif_build {

enum class BuilderMode { archive, journal, deposition };

// The options and CIF list of one builder job.
struct CifBuilderState {
  BuilderMode mode = BuilderMode::archive;
  int search = 1;                     // look in the secondary blocks
  int log = 1;                        // write archive.log
  int dictionary = 0;                 // check the items against the CIF dictionary
  int keyboard = 0;                   // ask for missing items
  std::array<int, 31> alias_flags{};  // [0] the new _space_group_ names; [k] row k written
  std::string primary = "temp.cif";
  std::vector<std::string> cifs;  // full paths, the primary first
  // No refinement CIF: the block of the unrefined solution (build_solution.hpp) comes before the others.
  bool unrefined = false;
};

// The output CIF, request list and global-block file of a mode.
std::string output_cif_name(BuilderMode mode);
std::string request_list_name(BuilderMode mode);
std::string personal_file_name(BuilderMode mode);  // "" in archive mode

// One row of the alias table: the new name (mixed case) and the old one (lower case).
struct AliasRow {
  std::string_view new_name;
  std::string_view old_name;
};
const std::array<AliasRow, 30>& CIF_ALIAS_TABLE();

// Search mode (row < 0 on entry): true when the name is the old or the new name of a row; row := the
// first such row (0 when none). Write mode (row >= 0): output := the name, or the row's new name when
// the name is an old one (then the row and true); rows 26-30 keep their old form unless flags[0] is set.
bool IS_ALIASED(std::string_view name, std::string& output, const std::array<int, 31>& flags, int& row);

// "?" for a blank publication flag of a geometry loop.
void CHECKSTRING(std::string_view name, std::string& value);

// "FI" inorganic, "FM" metal-organic, "FO" organic, "  " when the formula names no element.
std::string GETPUBLICATIONCATEGORY(std::string_view formula);

// Asks for one line of keyboard input for a missing item after a prompt; nullopt when the user closes
// the question.
using LinePrompt = std::function<std::optional<std::string>(std::string_view item, std::string_view prompt)>;

// The assembly from temp.cif of the structure folder; `system_files` holds the request lists. The job
// output window gets the progress; the output CIF is renamed into place only when complete, and temp.cif
// is deleted at the end. False when nothing was written.
bool UPDATE_CIF(CifBuilderState& state, const LinePrompt& prompt);

}  // namespace orvex::cif_build
