// Data > Area Detectors > "Import SMART/SADABS": the SMART-SAINT .raw files of a folder summarised, chosen
// into a list and written as UNIMERGE reflection files with batch numbers; a SADABS output reflection file
// chosen instead goes to the UNIMERGE writer.
#pragma once

#include <array>
#include <string>

#include "orvex/reflections/fixed_text_field.hpp"

namespace orvex {

inline constexpr int saint_list_capacity = 50;

// What the import's dialogs show and edit, kept while RUN_SMART runs. Names of files in the structure
// folder are held without the folder, others as full paths.
struct SaintImportState {
  detail::FixedTextField<255> filename;
  std::array<std::string, saint_list_capacity> files;
  int count = 0;
  std::array<int, saint_list_capacity> selected{};  // 1 while the entry takes part
  std::array<int, saint_list_capacity> batch{};     // under the one-batch-per-file rule
  detail::FixedTextField<255> output{"concat_hkl.unimerge"};
  int concatenate = 1, individual = 0;
  // "Keep original .RAW file batch number(s)", "Derive batch number from exposure time",
  // "Single batch number per file".
  std::array<int, 3> rule{0, 0, 1};
};
SaintImportState& saint_import_state();

// The menu entry.
void RUN_SMART();
// The summary of the .raw files in the folder of the Filename field (asked for when blank): 0 after its
// OK; 1 when the name was blank, was a SADABS file (converted instead), found no .raw files or the
// summary was closed otherwise.
int RUN_SMART1();
// Asks for a file when the Filename field is blank; Cancel leaves it blank.
void RUN_SMART11();
// The first .raw file of the structure folder, "" when there is none.
void FINDRAWFILES(std::string& name);
// The main dialog's buttons: "&Add to List", "&Clear List", Browse and "&Examine Files".
int CB_FUNC4();
int CB_FUNC5();
int CB_FUNC6();
int CB_FUNC7();
// The conversion of the selected list entries.
void CONCATENATE();

}  // namespace orvex
