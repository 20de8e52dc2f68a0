/*
 * Settles which reflection file the project uses and writes its full path into the
 * current_reflection_file slot of FILE_NAME_TABLE. SET_REFIL_TYPE takes its list from
 * reflection_candidates and decides without a window when there is no candidate, just one, or
 * nobody to answer; otherwise it opens the "Set HKL File" dialog. The choice is kept through
 * remembered_reflection_choice as a 1-based position in that list and is preset the next time the
 * dialog opens. The status box text is built from the table, so the slot has to be filled before
 * show_current_file runs.
 */
#include "orvex/core/reflection_file_dialog.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/reflection_file.hpp"
#include "xtalmath/text.hpp"

#include "gui/app.hpp"
#include "gui/driver.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"

#include <algorithm>
#include <array>

namespace orvex {

namespace {

void show_current_file() {
  PROJECT_STATE.hkl_file_text = hkl_status_text(FILE_NAME_TABLE[file_slot::current_reflection_file]);
  redraw_status_box(StatusBox::hkl_file);
}

}  // namespace

// A display rules this out whatever the driver does; without one, the driver must be running a
// script or be idle.
bool nobody_answers_windows() { return !gui::has_display() && (gui::driver().runs_script() || gui::driver().idle()); }

// Sets status to 0 when a file was settled and to 1 when not. Mode 0 lets the failures found
// without the dialog explain themselves in a message; with other modes only status tells.
void SET_REFIL_TYPE(int& status, int mode) {
  std::string& current = FILE_NAME_TABLE[file_slot::current_reflection_file];
  // current refers to the table slot itself, so each assignment below changes the table at once.
  // The old name is copied first so that leaving the dialog without OK can put it back.
  const std::string previous = current;
  current = FILE_NAME_TABLE[file_slot::hkl];
  status = 0;

  const auto candidates = reflection_candidates();
  if (candidates.empty()) {
    current.clear();
    if (mode == 0) OVXINFOMESSAGE(literal_text(no_reflection_file_text()));
    status = 1;
    return;
  }
  if (candidates.size() == 1) {
    current = FULLPATH(candidates.front().file);
    remembered_reflection_choice() = 1;
    show_current_file();
    return;
  }

  const int n = static_cast<int>(candidates.size());
  int& remembered = remembered_reflection_choice();
  if (nobody_answers_windows()) {
    // Nobody would see the window: the project's own file is taken, and without it none.
    const std::string standard(short_name(FILE_NAME_TABLE[file_slot::hkl]));
    const auto own = std::find_if(candidates.begin(), candidates.end(), [&](const ReflectionCandidate& c) {
      return xtalmath::upper(c.file) == xtalmath::upper(standard);
    });
    if (own != candidates.end()) {
      current = FULLPATH(own->file);
      remembered = static_cast<int>(own - candidates.begin()) + 1;
      show_current_file();
      return;
    }
    current.clear();
    status = 1;
    if (mode == 0)
      OVXINFOMESSAGE(literal_text("Several reflection files and none of them is the project's own " + standard +
                                  ": nobody sees the \"Set HKL File\" window that would ask which"));
    return;
  }
  // The list can differ from the one the choice was made in: a remembered 4 with n = 3 falls back
  // to 1. This also keeps the index remembered - 1 inside the list.
  if (remembered < 1 || remembered > n) remembered = 1;
  std::array<int, reflection_candidate_capacity> states{};
  states[static_cast<std::size_t>(remembered - 1)] = 1;
  std::vector<std::string> labels, descriptions;
  for (const auto& c : candidates) {
    labels.push_back(c.file);  // as it is spelled on disk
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
    if (i == 0) dlgkit::OVXNEWLINEW();
  }
  dlgkit::OVXGANGCONTROLEXW(n, states);
  dlgkit::OVXCLOSEBOXW();
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(1, result, ctl);

  if (result != 1) {
    current = previous;
    status = 1;
    return;
  }
  // If no box is set, the first candidate is taken.
  int chosen = 1;
  for (int i = 0; i < n; ++i)
    if (states[static_cast<std::size_t>(i)] == 1) chosen = i + 1;
  current = FULLPATH(candidates[static_cast<std::size_t>(chosen - 1)].file);
  remembered = chosen;
  show_current_file();
}

}  // namespace orvex
