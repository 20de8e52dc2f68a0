// The CRYSTALS interface: the project handed to the outside refinement program CRYSTALS in the working
// folder "wincrys" of the structure folder, with copies of the instruction and reflection files and the
// start script "import" (cell, space group, contents, data, atoms, refinement directive, cell
// variances and the data-collection facts of the project's CIFs).
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

#include "orvex/model/structure_model.hpp"

namespace orvex {

// The data-collection facts of LIST 30, from dreduc.cif, struct.cif and unimerge.cif.
struct List30 {
  int norient = 0;
  double thorient_min = 0, thorient_max = 0, temperature = 0;
  std::array<int, 6> index_limits{};  // h min, h max, k min, k max, l min, l max
  double min_size = 0, med_size = 0, max_size = 0;
  int nrefmes = 0;
  double rmerge = 0;
  std::string instrument = "unknown", scan_mode = "unknown", reduction = "unknown";
  std::string shape = "unknown", colour = "unknown", solution = "unknown";
};
// A CIF that cannot be opened leaves its fields at their presets.
List30 read_list30(const std::filesystem::path& folder);
// The "#LIST 30" block, each line ending in '\n'.
std::string list30_text(const List30& list30);

// How many of the model's operators (each also inverted in a centrosymmetric model) map the position
// onto itself within 0.001 after reduction into [0, 1); centring translations are not applied.
int OVXGETSGM(const StructureModel& model, const std::array<double, 3>& xyz);

// The start script for the model with this space-group symbol (as SYMMPOS shortens it); without atoms
// it holds no LIST 5, 12 and 31.
std::string crystals_start_script(const StructureModel& model, std::string_view space_group, const List30& list30);

// Refine > CRYSTALS: prepares "wincrys" and starts the program of the settings there without waiting.
// The advice when CRYSTALS is not installed, and nothing is written.
void RUN_CRYSTALS();

}  // namespace orvex
