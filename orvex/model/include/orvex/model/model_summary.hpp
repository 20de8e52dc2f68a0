// The model summary: cell, volume, density, symmetry, F(000), absorption and cell contents of the
// project's instruction file and, when the project's refinement CIF passes the syntax check, its
// reflection statistics and refinement results, as model_summary_window.hpp shows them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct StructureModel;

// What the window shows, as texts (blank where nothing is known).
struct ModelSummaryView {
  std::string caption;
  std::string a, b, c, alpha, beta, gamma;
  std::string volume, density, crystal_system, formula_weight, space_group, z, f000, mu;
  std::vector<std::string> species;
  std::vector<int> unit_counts;
  bool cif_shown = false;  // the two lower boxes
  std::string cif_note;    // why they are not shown, when the CIF exists but was not read
  // Reflection data.
  std::string measured, unique, observed, r_merge, i_over_sigma, h_range, k_range, l_range, theta_min, theta_max;
  // Current refinement.
  std::string refined_reflections, extinction, r_all, wr2_all, parameters, goof, r_obs, wr2_obs, shift_max, shift_mean,
      rho_max, rho_min;
};

// Reloads the model and gathers the view; false when the instruction file is missing or cannot be read
// (a box has said which file and line) or when the toolbox met a fatal error in the CIF: the window is
// then not shown. A file without a CELL card is said to lack the cell, and the cell and what follows from
// it (volume, density, F(000), absorption) stay blank.
bool gather_model_summary(ModelSummaryView& view);

// The lower boxes of the view from a CIF that has passed the syntax check: the reflection statistics and
// refinement results of its block named as the structure. False when the toolbox met a fatal error.
bool read_cif_results(const std::filesystem::path& cif, ModelSummaryView& view);

// Why the model just loaded has no cell, for a job that needs one, as a box shows it: the instruction file
// that is missing, the file and line at which the reader stopped, or the file without a CELL card; then
// "the cell is missing." and what `job` cannot do without it. Empty when the model has its cell.
std::string missing_cell_message(std::string_view job);

// What stopped the load of `m` from `file` (its name as the user knows it), once: "The model of abc.ins is not
// read" where the reader's box has said why in this job; else the reader's words, or the line it stopped at
// with its status words ("abc.ins, line 4: Invalid ZERR card"). Without a full stop, for the job's consequence.
std::string unread_model_words(const StructureModel& m, const std::string& file);

// A value with its standard uncertainty in units of its last decimal, as a CIF writes it ("10.1234(12)",
// "10.1234(5)", "704.29(40)"); an su below half a unit of that decimal takes the decimals it needs.
std::string value_with_su(double value, double su, int decimals);

}  // namespace orvex
