/*
 * Decides which .hkl file of the project serves as the current reflection file. SET_REFIL_TYPE
 * drives it: reflection_candidates lists and describes the files, a single one is taken without
 * asking, and several lead to a dialog with one check box per file. The result goes into the
 * current_reflection_file slot of FILE_NAME_TABLE and from there to the status box. The position
 * chosen is remembered between calls to preset the next dialog.
 */
#include "orvex/shell/reflection_file.hpp"

#include "orvex/shell/file_names.hpp"
#include "orvex/shell/file_utils.hpp"
#include "orvex/shell/hooks.hpp"
#include "orvex/shell/messages.hpp"
#include "orvex/shell/paths.hpp"
#include "orvex/shell/project_state.hpp"
#include "text_util.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"

#include <algorithm>
#include <array>
#include <filesystem>

namespace orvex {

namespace {

namespace fs = std::filesystem;

// Bounds both the candidate list and the array of check box states; SET_REFIL_TYPE indexes that
// array by candidate and relies on the list being cut to this length.
constexpr std::size_t candidate_capacity = 20;

// Names must be in lower case here, because they are compared with a lowered file name.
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

// Also matched against the lowered name, so entries must be in lower case.
constexpr std::string_view never_offered[] = {"original.hkl", "datcol.hkl", "psicol.hkl",
                                              "missing.hkl",  "psi.hkl",    "xd.hkl"};

// Lowered so that it compares directly with the lowered names in reflection_candidates.
std::string standard_short_name() {
  return detail::lower(detail::short_name(detail::rtrim(FILE_NAME_TABLE[file_slot::hkl])));
}

// Reads the table slot, so call it only after the new file name has been stored there.
void show_current_file() {
  PROJECT_STATE.hkl_file_text = hkl_status_text(FILE_NAME_TABLE[file_slot::current_reflection_file]);
  redraw_status_box(StatusBox::hkl_file);
}

}  // namespace

// Holds a position in the candidate list, counted from 1, not a file name. It outlives the dialog
// and the project, so it must be checked against the length of the present list before use.
int& remembered_reflection_choice() {
  static int choice = 1;
  return choice;
}

// The standard name is tested before the table: for a project called "scaled", scaled.hkl is
// described as the standard file, not as ScalePack data. An unlisted name such as "foo.hkl" gives
// "REFLECTION FILE : FOO.HKL".
std::string reflection_file_description(std::string_view short_name, std::string_view standard) {
  const std::string name = detail::lower(short_name);
  if (name == detail::lower(standard)) return "Standard reflection file";
  for (const auto& [file, description] : known_files)
    if (name == file) return std::string(description);
  return "REFLECTION FILE : " + detail::upper(short_name);
}

std::vector<ReflectionCandidate> reflection_candidates() {
  const std::string standard = standard_short_name();
  // The standard file is kept apart so that it heads the list whatever its name. It is a vector
  // because names that differ only in case can both match.
  std::vector<ReflectionCandidate> standard_first, others;
  for (const auto& entry : OVXGETFILES(FULLPATH("*.hkl"), 100)) {
    const std::string file = fs::path(entry.name).filename().string();
    const std::string lower = detail::lower(file);
    if (std::find(std::begin(never_offered), std::end(never_offered), lower) != std::end(never_offered)) continue;
    (lower == standard ? standard_first : others).push_back({file, reflection_file_description(file, standard)});
  }
  // Comparing in upper case keeps the order independent of how the names are written on disk.
  std::sort(others.begin(), others.end(), [](const ReflectionCandidate& a, const ReflectionCandidate& b) {
    return detail::upper(a.file) < detail::upper(b.file);
  });
  standard_first.insert(standard_first.end(), others.begin(), others.end());
  // The dialog offers at most 20 files; more are not listed rather than overrunning its table.
  if (standard_first.size() > candidate_capacity) standard_first.resize(candidate_capacity);
  return standard_first;
}

// Sets status to 0 when a file has been settled on and to 1 when there is none or the dialog was
// not confirmed. A mode other than 0 suppresses the message about missing files.
void SET_REFIL_TYPE(int& status, int mode) {
  std::string& current = FILE_NAME_TABLE[file_slot::current_reflection_file];
  const std::string previous = current;
  // A provisional value: each way out below replaces it with the chosen file, an empty name or the
  // previous file.
  current = FILE_NAME_TABLE[file_slot::hkl];
  status = 0;

  const auto candidates = reflection_candidates();
  if (candidates.empty()) {
    current.clear();
    if (mode == 0) OVXINFOMESSAGE("No reflection file(s) found");
    status = 1;
    return;
  }
  if (candidates.size() == 1) {
    // Candidates carry bare file names, so the folder is put back before the name is stored.
    current = FULLPATH(candidates.front().file);
    remembered_reflection_choice() = 1;
    show_current_file();
    return;
  }

  const int n = static_cast<int>(candidates.size());
  int& remembered = remembered_reflection_choice();
  // The list may have become shorter since the last choice: a remembered 5 with only 3 files now
  // falls back to 1.
  if (remembered < 1 || remembered > n) remembered = 1;
  std::array<int, candidate_capacity> states{};
  // Just one box starts checked; positions count from 1, array elements from 0.
  states[static_cast<std::size_t>(remembered - 1)] = 1;
  std::vector<std::string> labels, descriptions;
  for (const auto& c : candidates) {
    labels.push_back(detail::upper(c.file));
    descriptions.push_back(c.description);
  }

  dlgkit::OVXWINDOWCAPTIONW("Set HKL File");
  dlgkit::OVXWINDOWPROPERTIESW("topmost,no_maxminbox,no_sysmenu");
  dlgkit::OVXDEFAULTFACEW();
  dlgkit::OVXOPENBOXW("depressed", " ");
  for (std::string_view line : {"More than one SHELX reflection file found. Please select a file.", "",
                                "The selected reflection file will be used for all refinements and other",
                                "jobs requiring reflection data,  e.g. AssignSpaceGroup. If the standard",
                                "reflection file is the only one found, this dialog box will not be displayed."}) {
    dlgkit::OVXWRITESTRINGW(line.empty() ? std::string_view(" ") : line, 42, 0);
    dlgkit::OVXNEWLINEW();
  }
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXOPENBOXW("depressed", " ");
  for (int i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    dlgkit::OVXCHECKBOXW(labels[k], states[k]);
    dlgkit::OVXTABW();
    int r = 0, g = 0, b = 255;
    dlgkit::OVXTEXTCOLORW(r, g, b);
    dlgkit::OVXWRITESTRINGW(std::string_view(descriptions[k]), 27, 0);
    dlgkit::OVXTEXTCOLORDEFAULTW();
    dlgkit::OVXNEWLINEW();
    // The extra blank line sets the first file, the standard one if it exists, apart from the
    // rest.
    if (i == 0) dlgkit::OVXNEWLINEW();
  }
  // Ties the n boxes into one group, since a single file is wanted.
  dlgkit::OVXGANGCONTROLEXW(n, states);
  dlgkit::OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);

  // Anything but OK puts the earlier file back and leaves the remembered position alone.
  if (result != 1) {
    current = previous;
    status = 1;
    return;
  }
  // The first file is the fallback if no box is checked.
  int chosen = 1;
  for (int i = 0; i < n; ++i)
    if (states[static_cast<std::size_t>(i)] == 1) chosen = i + 1;
  current = FULLPATH(candidates[static_cast<std::size_t>(chosen - 1)].file);
  // Writes through the reference, so the next dialog starts with this box checked.
  remembered = chosen;
  show_current_file();
}

}  // namespace orvex
