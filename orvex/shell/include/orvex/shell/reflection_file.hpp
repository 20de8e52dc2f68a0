// The current reflection file (slot 25 of FILE_NAME_TABLE), which every module that reads reflection
// data takes, and its choice among the reflection files of the structure folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// What produced a reflection file, by its short name (lower case): the table of known files, else
// "REFLECTION FILE : " and the name in upper case. The project's standard file is "Standard reflection
// file".
std::string reflection_file_description(std::string_view short_name, std::string_view standard_short_name);

// The reflection files of the structure folder that may be chosen, as the chooser lists them: the
// standard file first, the others sorted by name (upper case); at most 20. The files the suite keeps
// for its own steps (original, datcol, psicol, missing, psi, xd) are never offered.
struct ReflectionCandidate {
  std::string file;         // the name as it is in the folder
  std::string description;
};
std::vector<ReflectionCandidate> reflection_candidates();

// SET_REFIL_TYPE: chooses the current reflection file. One usable file is taken at once; several are
// offered in the "Set HKL File" dialog, the entry chosen last preselected. status 0 when a file was set,
// 1 when none was found (mode 0 says "No reflection file(s) found") or the dialog was cancelled (the
// previous file stays current). The HKL FILE status box shows the chosen file.
void SET_REFIL_TYPE(int& status, int mode);

// The position in the list of the file chosen last (1 at start); it preselects the same position.
int& remembered_reflection_choice();

}  // namespace orvex
