/*
 * Finds the .hkl files of the project folder that may be presented as reflection data, orders and
 * describes them, and words the message for when none is left. The list and the message scan with
 * the same OVXGETFILES call, but the list drops the files the suite keeps for its own steps while
 * the message names them. Names are compared in lower case and shown as they are spelled on disk.
 * The standard name comes from the hkl slot of FILE_NAME_TABLE on each call, so a change there
 * takes effect at once.
 */
#include "orvex/core/reflection_file.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>
#include <vector>

namespace orvex {

namespace {

namespace fs = std::filesystem;

// Names here must be in lower case: the lookup lowers the file's name but not the entry.
constexpr std::pair<std::string_view, std::string_view> known_files[] = {
    {"gaussian.hkl", "Numerical correction (Gaussian)"},
    {"analytical.hkl", "Numerical correction (analytical)"},
    {"spherical.hkl", "Spherical crystal correction"},
    {"psi_scan.hkl", "Psi-scan correction"},
    {"difabs_cad4.hkl", "CAD4 specific DIFABS correction"},
    {"xabs2.hkl", "Fourier refined correction"},
    {"difabs.hkl", "General DIFABS correction"},
    {"shelxa.hkl", "SHELXA empirical correction"},
    {"camel.hkl", "Camel-Jockey empirical correction"},
    {"multiscan.hkl", "Empirical correction"},
    {"cylindrical.hkl", "Cylindrical crystal correction"},
    {"squeezed.hkl", "Data processed with SQUEEZE option"},
    {"framesrv.hkl", "Data processed with FRAMESRV"},
    {"unimerge.hkl", "Merged data from UNIMERGE"},
    {"unmerged.hkl", "Unmerged data from UNIMERGE"},
    {"import.hkl", "Data from Import KappaCCD"},
    {"nanny.hkl", "Data processed with EvalCCD"},
    {"scaled.hkl", "Data processed with ScalePack"},
    {"scalepack.hkl", "Data processed with ScalePack"},
    {"hklf5.hkl", "SHELX twin refinement file"},
};

// Compared in lower case with the whole name, so "psi.hkl" here does not hold back "psi_scan.hkl".
constexpr std::string_view never_offered[] = {"original.hkl", "datcol.hkl", "psicol.hkl",
                                              "missing.hkl",  "psi.hkl",    "xd.hkl"};

std::string standard_short_name() {
  return xtalmath::lower(short_name(xtalmath::trim_right(FILE_NAME_TABLE[file_slot::hkl])));
}

}  // namespace

// Callers read and set the choice through the reference; it starts at 1 and lasts as long as the
// process.
int& remembered_reflection_choice() {
  static int choice = 1;
  return choice;
}

// The standard name is tested before the table, so a standard file called gaussian.hkl is
// described as the standard one. "XABS2.HKL" gives "Fourier refined correction".
std::string reflection_file_description(std::string_view short_name, std::string_view standard) {
  const std::string name = xtalmath::lower(short_name);
  if (name == xtalmath::lower(standard)) return "Standard reflection file";
  for (const auto& [file, description] : known_files)
    if (name == file) return std::string(description);
  return "REFLECTION FILE : " + std::string(short_name);  // as on disk
}

std::string reflection_file_to_check() {
  const std::string& current = FILE_NAME_TABLE[file_slot::current_reflection_file];
  return xtalmath::is_blank(current) ? FILE_NAME_TABLE[file_slot::hkl] : current;
}

// Call this only when reflection_candidates() is empty: each .hkl file found is reported as kept
// for a step of the suite, without a check against never_offered.
std::string no_reflection_file_text() {
  const std::string standard(short_name(xtalmath::trim(FILE_NAME_TABLE[file_slot::hkl])));
  std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  std::error_code ec;
  if (folder.empty()) folder = fs::current_path(ec).string();
  // The files the suite keeps for its own steps are there, but none stands for the reflections.
  std::vector<std::string> kept;
  for (const auto& entry : OVXGETFILES(FULLPATH("*.hkl"), 100))
    kept.push_back(fs::path(entry.name).filename().string());
  std::string text =
      "No reflection file found: " +
      (standard.empty() ? std::string("no .hkl file") : "neither " + standard + " nor any other .hkl file") +
      " to work with is in " + folder;
  if (!kept.empty()) {
    text += " (";
    for (std::size_t i = 0; i < kept.size(); ++i) text += (i > 0 ? ", " : "") + kept[i];
    text += kept.size() == 1 ? " is kept for a step of its own)" : " are kept for steps of their own)";
  }
  return text;
}

std::vector<ReflectionCandidate> reflection_candidates() {
  const std::string standard = standard_short_name();
  std::vector<ReflectionCandidate> standard_first, others;
  for (const auto& entry : OVXGETFILES(FULLPATH("*.hkl"), 100)) {
    const std::string file = fs::path(entry.name).filename().string();
    const std::string lower = xtalmath::lower(file);
    // Tested before the comparison with the standard name, so a name in never_offered stays out
    // even if it is the standard one.
    if (std::find(std::begin(never_offered), std::end(never_offered), lower) != std::end(never_offered)) continue;
    (lower == standard ? standard_first : others).push_back({file, reflection_file_description(file, standard)});
  }
  // Upper case on both sides makes the order independent of spelling: "a.hkl" comes before
  // "B.hkl".
  std::sort(others.begin(), others.end(), [](const ReflectionCandidate& a, const ReflectionCandidate& b) {
    return xtalmath::upper(a.file) < xtalmath::upper(b.file);
  });
  // With the standard file in front, the cut to capacity below drops names from the end of the
  // sorted rest.
  standard_first.insert(standard_first.end(), others.begin(), others.end());
  // The dialog offers at most 20 files; more are not listed rather than overrunning its table.
  if (standard_first.size() > reflection_candidate_capacity) standard_first.resize(reflection_candidate_capacity);
  return standard_first;
}

}  // namespace orvex
