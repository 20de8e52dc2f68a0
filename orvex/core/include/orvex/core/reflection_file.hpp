// The current reflection file (slot 25 of FILE_NAME_TABLE), which every module that reads reflection
// data takes: the reflection files of the structure folder that may be chosen and what made each.
// The choice itself is the dialog of reflection_file_dialog.hpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The most files the choice offers.
inline constexpr std::size_t reflection_candidate_capacity = 20;

// What produced a reflection file, by its short name (lower case): the table of known files, else
// "REFLECTION FILE : " and the name in upper case. The project's standard file is "Standard reflection
// file".
std::string reflection_file_description(std::string_view short_name, std::string_view standard_short_name);

// The reflection files of the structure folder that may be chosen, as the chooser lists them: the
// standard file first, the others sorted by name (upper case); at most 20. The files the suite keeps
// for its own steps (original, datcol, psicol, missing, psi, xd) are never offered.
struct ReflectionCandidate {
  std::string file;  // the name as it is in the folder
  std::string description;
};
std::vector<ReflectionCandidate> reflection_candidates();

// The position in the list of the file chosen last (1 at start); it preselects the same position.
int& remembered_reflection_choice();

// The reflection file a module checks for before it reads: the current one, or, when none is chosen (the
// folder held none), the project's standard file, so that the message names the file that is missing.
std::string reflection_file_to_check();

// What the user reads when the structure folder holds no reflection file to choose: the file looked for
// and the folder ("No reflection file found: neither sucrose.hkl nor any other .hkl file is in /data/x").
std::string no_reflection_file_text();

}  // namespace orvex
