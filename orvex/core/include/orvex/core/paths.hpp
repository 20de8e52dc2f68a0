// Full paths of files in the suite's folders, and the structure folder as the current folder.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// The file name at the end of a path: what follows its last "/" (or "\\" in a name written on another system).
inline std::string_view short_name(std::string_view path) {
  const auto p = path.find_last_of("/\\");
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

// The structure folder + "/" + name, the separator always added. A blank folder gives the name alone, a
// blank name gives "", and an absolute path (a name the suite stored whole, such as the current
// reflection file) is returned as it is. The name is taken as it is (not trimmed in front); no extension
// is added and the file need not exist. Every module names each file of the current project this way.
std::string FULLPATH(std::string_view name);

// A file as a message names it: its name as it is spelled on disk (the name in other capitals that stands
// there, when only that one does), followed by " in " and its folder when that is not the structure folder.
// A bare name is one of the structure folder. Empty for a blank path; a caller that has no file to name
// says so in other words.
std::string file_in_words(std::string_view path);

// The same in the programs folder, the system-files folder, the manuals folder and the documents folder:
// the name is left-justified first and "/" is added only when the folder does not end in one.
// Program names of the suite carry no ".exe" here: EXEPATH drops one at the end of the name.
std::string EXEPATH(std::string_view name);
std::string FILEPATH(std::string_view name);
std::string MANUALPATH(std::string_view name);
std::string DOCUMENTPATH(std::string_view name);

// Whether the folder exists and can be entered; the current folder is the structure folder afterwards.
bool OVXCHECKDIR(std::string_view folder);

// Makes the structure folder the current folder again (after an outside program or a file dialog may
// have moved it) and refreshes the DIRECTORY box; "Warning from RESET DIRECTORY" when it cannot be entered.
void OVXRESETDIRECTORY();

// The DIRECTORY status text from the structure folder (lower case, at most 54 characters and " ..."),
// then the DIRECTORY and PROJECTNAME boxes redrawn.
void OVXUPDATEDIRECTORY();

// Makes the folder current: ierr 0 on success, 1 on failure.
void ATTACHTODIRECTORY(std::string_view folder, int& ierr);
// Non-zero on success.
int SETCURRENTDIRECTORYQ(std::string_view folder);

}  // namespace orvex
