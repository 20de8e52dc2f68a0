/*
 * Builds the file names of the current project: each slot of FILE_NAME_TABLE gets the project's
 * folder and name with the extension that belongs to the slot. OVXFILESETUP reads the folder and
 * name from PROJECT_STATE, so both must be set before it runs. It then makes the reflection file
 * of the hkl slot the current one and refreshes the status text derived from it.
 */
#include "orvex/core/file_names.hpp"

#include "orvex/core/hooks.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/paths.hpp"
#include "xtalmath/text.hpp"

#include <array>

namespace orvex {

namespace {
// Slots count from 1, so entry 0 is a filler and the slot number is the index. The order of the
// entries must follow the slot numbers.
constexpr std::array<std::string_view, FileNameTable::slots + 1> extensions = {
    "",     ".dat", ".out", ".hkl", ".in",  ".ma",  ".ins", ".res", ".fou", ".dt1", ".lst", ".lps",
    ".st",  ".fo",  ".omx", ".unc", ".kob", ".hkd", ".hkp", ".par", ".dcf", ".fcf", ".ncf", ".dt2",
    ".xr",  "",     ".bak", ".cif", ".hks", ".mod", ".mx",  ".sup", ".tb",  ".spf", ".psi", ".prs",
    ".bin", "",     ".abs", ".xpr", ".p4p", ".p4t", ".fin", ".pat", ".rep", ".ras", ".tif", ".eld",
};
}  // namespace

std::string_view file_slot_extension(int slot) {
  if (slot < 1 || slot > FileNameTable::slots) throw std::out_of_range("file-name slot " + std::to_string(slot));
  return extensions[static_cast<std::size_t>(slot)];
}

std::string hkl_status_text(std::string_view reflection_file) {
  std::string text = xtalmath::lower(short_name(xtalmath::trim_right(reflection_file)));
  // Everything from the first ".hkl" on is dropped, so "Quartz.HKL" shows as "quartz".
  if (auto p = text.find(".hkl"); p != std::string::npos) text.erase(p);
  return text;
}

void OVXFILESETUP() {
  // A project without a folder names its files in the current folder, as FULLPATH does, rather than
  // at the root of the file system.
  const std::string_view folder = xtalmath::trim_right(PROJECT_STATE.structure_folder);
  const std::string_view name = xtalmath::trim_right(PROJECT_STATE.structure_name);
  const std::string base =
      folder.empty() ? std::string(name) : std::string(folder) + PROJECT_STATE.path_separator + std::string(name);
  for (int slot = 1; slot <= FileNameTable::slots; ++slot) {
    if (slot == file_slot::current_reflection_file || slot == file_slot::unused)
      FILE_NAME_TABLE[slot].clear();
    else
      FILE_NAME_TABLE[slot] = base + std::string(extensions[static_cast<std::size_t>(slot)]);
  }
  // This has to follow the loop, which clears the current slot and fills the hkl slot copied here.
  FILE_NAME_TABLE[file_slot::current_reflection_file] = FILE_NAME_TABLE[file_slot::hkl];
  PROJECT_STATE.hkl_file_text = hkl_status_text(FILE_NAME_TABLE[file_slot::current_reflection_file]);
  redraw_status_box(StatusBox::hkl_file);
}

}  // namespace orvex
