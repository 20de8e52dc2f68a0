// Publish > "ARCHIVE", "ACTA-C", "CCDC": the builder job and its dialogs.
#include "orvex/cif/build_job.hpp"

#include <algorithm>
#include <filesystem>

#include "dlgkit/buttons.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "orvex/cif/build_merge.hpp"
#include "orvex/cif/build_solution.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_utils.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/spacegroups.hpp"
#include "symkit/group.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;
using namespace dlgkit;
using cif_build::BuilderMode;

// Caps the list offered in the control panel, the project's own CIF included. Files met after the
// twentieth entry cannot be picked as primary or secondary.
constexpr std::size_t max_cifs = 20;

// The numbers DISPLAYCIFARCHIVEBOX branches on; whatever is neither archive nor journal counts as
// deposition, 3.
int mode_number(BuilderMode mode) { return mode == BuilderMode::archive ? 1 : mode == BuilderMode::journal ? 2 : 3; }

std::string output_window_title(BuilderMode mode) {
  return mode == BuilderMode::archive   ? "CIF ARCHIVE - Dialog Window"
         : mode == BuilderMode::journal ? "CIF ACTA_C - Dialog Window"
                                        : "CIF CCDC - Dialog Window";
}

void text_line(std::string_view text, int width) {
  OVXWRITESTRINGW(text, width, 0);
  OVXFORMFEEDW();
}

// A line typed for a missing item (the question also stands in the job output window above it): the
// question and the answer field; nullopt for Cancel.
std::optional<std::string> ask_line(const std::string& caption, std::string_view item, std::string_view prompt) {
  // The answer is edited in place in this blank-filled string, so it has to be trimmed before it
  // is returned.
  std::string answer(80, ' ');  // the field's fixed length
  OVXOPENDIALOGBOXW(caption);
  const std::string missing = "Following data item is missing: " + std::string(item);
  // The field is at least 60 wide and otherwise two wider than the text. The fixed words take 32
  // characters, so a 26-character item still fits in 60 and a 30-character one gives 64.
  OVXWRITESTRINGW(std::string_view(missing), std::max(60, static_cast<int>(missing.size()) + 2), 0);
  OVXFORMFEEDW();
  const std::string_view question = xtalmath::trim(prompt);
  OVXWRITESTRINGW(question, std::max(60, static_cast<int>(question.size()) + 2), 0);
  OVXFORMFEEDW();
  OVXEDITSTRINGW(answer, 60);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  // Cancel gives nullopt, while OK on an untouched field gives an empty string, so the caller can
  // tell the two apart.
  if (result != 1) return std::nullopt;
  return std::string(xtalmath::trim(answer));
}

}  // namespace

// The list, the check boxes and the selection work directly on the caller's variables.
// CIFPROG_MENU_WINDOW therefore passes locals and copies them into the state only when the result
// is 1.
int DISPLAYCIFARCHIVEBOX(const std::string& title, int mode, std::vector<std::string>& list, int& selection,
                         int& search, int& log, int& keyboard, int& dictionary, int& new_names) {
  OVXOPENDIALOGBOXW(title);
  if (mode == 1) {
    text_line("The program CIF ARCHIVE produces an archive CIF from a", 38);
    text_line("primary CIF and other suitable secondary CIF's. It will extract", 38);
    text_line("requested information as automatically as possible.", 38);
  } else if (mode == 2) {
    text_line("The program CIF ACTA-C produces an CIF from a primary CIF", 38);
    text_line("and other suitable secondary CIF's. This CIF is suitable for", 38);
    text_line("submission to Acta Cryst C/E after editing.", 38);
  } else {
    text_line("The program CIF CCDC produces an CIF from a primary CIF and", 38);
    text_line("other suitable secondary CIF's. This CIF is suitable to submit or", 38);
    text_line("deposit with the Cambridge Crystallographic Data Centre.", 38);
    text_line("Send it by e-mail to deposit@ccdc.cam.ac.uk", 38);
  }
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXOPENBOXW("depressed,named_l", "Options");
  OVXCHECKBOXW("Enable search in secondary CIF's", search);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Write an archive.log file", log);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Enable keyboard input of individual items", keyboard);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Run CIF dictionary check on data items", dictionary);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Use new CIF _space_group_<type> data names", new_names);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  int n = static_cast<int>(list.size());
  OVXDROPLISTBOXW(15, 5, list, n, selection);
  OVXWRITESTRINGW(std::string_view(mode == 1 ? "Select primary CIF" : "Select main document CIF"), 18, 0);
  OVXFORMFEEDW();
  OVXSPACEW();
  OVXCLOSEBOXW();
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result;
}

// Needs one flag per name, in the same order; a flag that is not 0 afterwards marks a chosen file.
int DISPLAYCIFARCHIVEBOX1(const std::string& title, std::vector<std::string>& names, std::vector<int>& flags) {
  OVXOPENDIALOGBOXW(title);
  text_line("The following CIF's have been found in the working directory.", 40);
  text_line("Please select those to search. By default no CIF will be searched.", 40);
  OVXNEWLINEW();
  OVXCENTERW();
  OVXWRITESTRINGW(std::string_view("Select secondary CIF file(s):"), 20, 1);
  OVXNEWLINEW();
  int n = static_cast<int>(names.size());
  OVXMULTIBOXW(15, 4, names, n, flags);
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  return result;
}

void CIFPROG_MENU_WINDOW(cif_build::CifBuilderState& state, int& cancel) {
  // Set first so that each early return below counts as cancelled; only the last statement clears
  // it.
  cancel = 1;
  // Lower case here and for the folder's names below, so that the comparison finds the primary
  // again whatever case the folder shows.
  std::string primary = xtalmath::lower(short_name(FILE_NAME_TABLE[file_slot::cif]));
  // The project's CIF is the refinement's: offered as the primary CIF only when it is there, and when it
  // is not, the user learns where it comes from before any dialog rather than from a failed merge.
  std::error_code missing_ec;
  if (!primary.empty() && !fs::exists(FULLPATH(primary), missing_ec)) {
    int answer = 0;
    OVXQUESTIONMESSAGE("There is no refined structure in this project: " + primary +
                           ", the CIF of the refinement, is not in the project folder.%nl" +
                           "SHELXL writes it (Refine > SHELXL-97) when the instruction file holds an ACTA " +
                           "card:%nlrefine the structure first, then build the CIF for publication.%2nl" +
                           "Built now, the CIF holds the crystal data and the atoms of the unrefined " +
                           "solution only.%nlBuild it now from them and the other CIFs of the folder?",
                       answer);
    if (answer != 1) return;
    // An empty name keeps the absent file off the list, and the first CIF of the folder becomes
    // the preselected one. The unrefined mark later makes CIF_MERGE put the project's own data in
    // front.
    primary.clear();
    state.unrefined = true;
  }
  int selection = 1;
  const int mode = mode_number(state.mode);
  const std::string title = mode == 1   ? "CIF ARCHIVE Control Panel"
                            : mode == 2 ? "CIF ACTA-C Control Panel"
                                        : "CIF CCDC Control Panel";
  const auto files = OVXGETFILES(FULLPATH("*.cif"), 50);
  // An unrefined build needs at least one CIF in the folder too, because the panel must have a
  // primary to offer.
  if (files.empty()) {
    OVXINFOMESSAGE("No CIF's found");
    return;
  }
  std::vector<std::string> list;
  // The refinement's CIF goes in ahead of the folder's files, which makes it entry 1, the one
  // preselected.
  if (!primary.empty()) list.push_back(primary);
  for (const FileListEntry& f : files) {
    const std::string name = xtalmath::lower(short_name(f.name));
    // Leaves out the primary, which is already on the list, the three named publication CIFs, so
    // that an earlier result is not offered as a source, and files of size 10 or less.
    if (name == primary || name == "archive.cif" || name == "cifdoc.cif" || name == "cifdep.cif" || f.size <= 10)
      continue;
    if (list.size() >= max_cifs) break;
    list.push_back(name);
  }
  // Reached when the folder does hold CIFs but the filter dropped them all, for instance when
  // archive.cif is the only one and there is no primary.
  if (list.empty()) {
    OVXINFOMESSAGE("No CIF's found");
    return;
  }
  // Searching and the log are preset on, keyboard input and the dictionary check off. The choice
  // of symmetry names starts from the user's stored option.
  int search = 1, log = 1, keyboard = 0, dictionary = 0;
  int new_names = OPTION_FLAGS.on(option::UseNewCIFSymmetryNames) ? 1 : 0;
  state.search = state.log = state.keyboard = state.dictionary = 0;
  if (DISPLAYCIFARCHIVEBOX(title, mode, list, selection, search, log, keyboard, dictionary, new_names) != 1) return;
  state.search = search;
  state.log = log;
  state.keyboard = keyboard;
  state.dictionary = dictionary;
  // CIF_MERGE reads this flag again when it writes the project's block and the space-group names,
  // so both follow the choice made in the panel.
  state.alias_flags[0] = new_names;
  // The list box counts from 1: selection 3 of 5 gives index 2. A selection outside the list, such
  // as 0, falls back to the first entry.
  const std::size_t chosen =
      selection >= 1 && selection <= static_cast<int>(list.size()) ? static_cast<std::size_t>(selection - 1) : 0;
  state.primary = list[chosen];
  // These are still short names with the primary among them; SELECTSECCIFS compares them with
  // state.primary and then replaces them by full paths.
  state.cifs = list;
  cancel = 0;
}

// Must run after CIFPROG_MENU_WINDOW, which fills state.primary and state.cifs with short names.
// On Cancel the state stays as it was.
void SELECTSECCIFS(cif_build::CifBuilderState& state, int& cancel) {
  cancel = 0;
  std::vector<std::string> candidates;
  for (const std::string& entry : state.cifs)
    if (entry != state.primary) candidates.push_back(entry);
  std::vector<int> flags(candidates.size(), 0);
  if (DISPLAYCIFARCHIVEBOX1("Select Secondary CIFs", candidates, flags) == 2) {
    cancel = 1;
    return;
  }
  // The primary is put in first without being asked for. With candidates a, b, c and flags 0, 1, 0
  // the result is the primary followed by b.
  std::vector<std::string> chosen{FULLPATH(state.primary)};
  for (std::size_t k = 0; k < candidates.size(); ++k)
    if (flags[k] != 0) chosen.push_back(FULLPATH(candidates[k]));
  state.cifs = chosen;
}

// Goes from the project's Hermann-Mauguin symbol to the Hall symbol and builds the group from that
// to test for an inversion centre. An empty result means that CIF_MERGE adds no line; it does not
// stop the build.
std::string CIF_MERGE1() {
  std::string symbol = F_GETHMSPACEGROUP();
  if (xtalmath::is_blank(symbol)) return "";
  const SpaceGroupMatch match = SYMMPOS(symbol);
  symkit::Group group;
  // A symbol without a Hall match, a Hall symbol that cannot be set and a centrosymmetric group
  // all end without a question. P -1 stops here, while P 21 21 21 goes on to the dialog.
  if (match.hall.empty() || group.set_hall(match.hall) != 0 || group.centrosymmetric()) return "";
  static constexpr const char* captions[5] = {
      "known by relation to a reference-molecule structure",
      "established by anomalous dispersion effects in this structure", "established by both above methods",
      "known only from the synthetic sequence", "unknown and undetermined from this analysis"};
  // Runs parallel to the captions: button k writes codes[k], so the second button, anomalous
  // dispersion, gives "ad". Reorder both arrays together.
  static constexpr const char* codes[5] = {"rm", "ad", "rmad", "syn", "unk"};
  // The last button is preset, so OK without a choice records "unk" rather than claiming a method.
  std::array<int, 5> buttons{0, 0, 0, 0, 1};
  OVXOPENDIALOGBOXW("Absolute Configuration");
  int r = 0, g = 0, b = 255;
  OVXTEXTCOLORW(r, g, b);
  OVXOPENBOXW("depressed", "");
  OVXWRITESTRINGW(std::string_view("The space group is non-centrosymmetric and the method used to"), 42, 0);
  OVXFORMFEEDW();
  OVXWRITESTRINGW(std::string_view("determine the absolute configuration should be recorded in the CIF"), 42, 0);
  OVXTEXTCOLORDEFAULTW();
  OVXCLOSEBOXW();
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXWRITESTRINGW(std::string_view("Please indicate whether the absolute configuration is :"), 45, 0);
  OVXFORMFEEDW();
  OVXNEWLINEW();
  for (std::size_t k = 0; k < 5; ++k) {
    OVXRADIOBUTTONW(captions[k], buttons[k]);
    if (k < 4) {
      OVXFORMFEEDW();
      OVXNEWLINEW();
    }
  }
  // Ties the five buttons together so that one at a time is set; the loop below takes the first
  // one it finds.
  OVXGANGCONTROLW(5, std::span<int>(buttons));
  int result = 0, control = 0;
  OVXCLOSEDIALOGBOXW(1, result, control);
  if (result != 1) return "";
  for (std::size_t k = 0; k < 5; ++k)
    if (buttons[k] != 0) return codes[k];
  return "";
}

// Builds the merged text in memory and writes it once at the end. Each step works on the text left
// by the one before, so the sources must be merged before the absolute configuration and the
// space-group names are added.
void CIF_MERGE(cif_build::CifBuilderState& state, int& cancel) {
  SELECTSECCIFS(state, cancel);
  if (cancel != 0) return;
  std::string temp;
  // Takes the full paths that SELECTSECCIFS has just stored; a failed merge ends the job as a
  // cancel does.
  if (!cif_build::merge_sources(state.cifs, FILE_NAME_TABLE[file_slot::cif], temp)) {
    cancel = 1;
    return;
  }
  if (state.unrefined) {
    // What the project knows without a refinement goes first, so that its values are the ones taken.
    cif_build::MergeAnswers answers;
    std::string block;
    cif_build::merge_source_text(cif_build::project_solution_block(state.alias_flags[0] != 0),
                                 xtalmath::trim(PROJECT_STATE.structure_name), {false, true, false}, answers, block);
    // The project's block is joined on before the next steps, so the absolute configuration and
    // the group names are applied to the combined text.
    temp = block + temp;
  }
  const std::string code = CIF_MERGE1();
  if (!code.empty()) cif_build::set_absolute_configuration(temp, code);
  // The model's group in the setting of its cell: its extended H-M symbol ("R -3 c :R") and its Hall symbol.
  int mode = 1;
  // Reads the model into STRUCTURE_MODEL, which the next lines use. When the reader reports an
  // error the group names are left out and the merge still goes on.
  SXMDLIN(mode);
  if (STRUCTURE_MODEL.reader_error == 0)
    cif_build::add_space_group_names(temp, cif_build::space_group_names(STRUCTURE_MODEL), state.alias_flags[0] != 0);
  try {
    syskit::write_file_atomic(scratch_file("temp.cif"), temp);
  } catch (const std::exception& e) {
    // A failed write turns into a message and a cancel, so that the caller still closes the job
    // instead of being left by an exception.
    OVXINFOMESSAGE(std::string("Unable to write temp.cif: ") + e.what());
    cancel = 1;
    return;
  }
  // From here on the primary is the merged file, while state.cifs keeps the full paths of the
  // sources.
  state.primary = "temp.cif";
}

// Runs panel, overwrite question, merge and update in that order, with one state handed through
// them all. Once the job is started, each way out must pass OVXENDJOB: 1 when it was given up, 0
// when it ran to the end.
void RUN_CIF_UPDATE(BuilderMode mode) {
  cif_build::CifBuilderState state;
  state.mode = mode;
  const char* title = mode == BuilderMode::archive   ? "CIF ARCHIVE - Create CIF Structure Archive"
                      : mode == BuilderMode::journal ? "CIF ACTA_C - Create Acta Cryst C CIF"
                                                     : "CIF CCDC - Create CCDC Deposit CIF";
  OVXSTARTJOB(title, 0);
  std::error_code ec;
  // Clears what an earlier run may have left, before this run writes its own temp.cif.
  for (const char* scratch : {"ciftbx.tmp", "temp.cif"}) remove_scratch_file(scratch);
  int cancel = 0;
  CIFPROG_MENU_WINDOW(state, cancel);
  if (cancel != 0) {
    OVXENDJOB(1);
    return;
  }
  const std::string output = cif_build::output_cif_name(mode);
  // Asked before the merge, so that a user who wants to keep the old file is not first led through
  // the secondary CIFs and the configuration question.
  if (fs::exists(FULLPATH(output), ec)) {
    int answer = 0;
    OVXQUESTIONMESSAGE("Target file " + output + " already exists. Overwrite?", answer);
    // The old file stays until the new one is complete: it is replaced, never deleted first.
    if (answer != 1) {
      OVXENDJOB(1);
      return;
    }
  }
  CIF_MERGE(state, cancel);
  if (cancel != 0) {
    OVXENDJOB(1);
    return;
  }
  const std::string window_title = output_window_title(mode);
  OVXCREATEIOWINDOW(window_title);
  // The callback lets the update ask for a missing item through ask_line without knowing the
  // dialogs; nullopt tells it that the user cancelled.
  cif_build::UPDATE_CIF(
      state, [](std::string_view item, std::string_view prompt) { return ask_line("Missing CIF Item", item, prompt); });
  OVXENDJOB(0);
}

// The menu table holds routines without arguments, so each mode needs a wrapper of its own.
void RUN_CIF_ARCHIVE() { RUN_CIF_UPDATE(BuilderMode::archive); }
void RUN_CIF_DOC() { RUN_CIF_UPDATE(BuilderMode::journal); }
void RUN_CIF_DEP() { RUN_CIF_UPDATE(BuilderMode::deposition); }

}  // namespace orvex
