// The project (structure folder and structure name): the History menu of the recent projects
// (PROJECT_HISTORY, project_history.hpp), the dialogs that ask for a new project, and the four ways of
// changing the current one (each ending with the steps of project_services(), subsystem_services.hpp).
#pragma once

#include "orvex/core/project_history.hpp"
#include "orvex/core/subsystem_services.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// A project named by a file: its folder and the file name up to its first "." (the whole name when it
// has none, at most 80 characters). Case is kept; a relative path is taken from the current folder.
// No value when the path does not name an existing file (a folder is not a project file).
struct ProjectChoice {
  std::string folder;
  std::string name;
};
std::optional<ProjectChoice> project_from_file(std::string_view path);

// Puts the project first in PROJECT_HISTORY (an older entry of the same folder is removed, a 21st entry
// dropped) and rebuilds the History menu.
void UPDATEHISTORYMENU(std::string_view folder, std::string_view name);
// The History menu filled from PROJECT_HISTORY (or emptied): one item per folder, each switching to it.
void fill_history_menu();
void empty_history_menu();

// File > CHANGE PROJECT > "Select New Project...": any folder (created when missing) and any ID.
void CHANGE_TO_NEW_DIRECTORY();
// Tool-bar button 6: one of the sub-folders of the structure folder's parent; its name becomes the ID.
void CHANGE_TO_NEW_STRUCTURE();
// An item of the History menu: the history entry of that folder.
void CHANGE_TO_NEW_STRUCTURE1(std::string_view folder);
// File > CHANGE PROJECT > "Switch Project ID...": a new ID in the same folder.
void GET_NEW_COMPID();

// The new-project dialog "Start New Project": 2 after OK, 3 after Cancel or the close box; folder and
// id come back as edited in every case (trimmed). A blank start folder starts the file dialog in the
// program's folder.
int DISPLAYNEWPROJECTBOX(std::string_view start_folder, std::string& folder, std::string& id);
// Its Browse callback: folder and ID taken from the chosen file's path. Returns 2.
int F_INITBROWSE();

// The change-project dialog: a list of entries, selection (1-based, 0 none) in and out. 2 for OK,
// 1 for Cancel, 0 when the window was closed otherwise.
int DISPLAYNEWSTRUCTUREBOX(std::string_view caption, std::string_view text, std::span<std::string> entries, int count,
                           int& selection);
// The project-ID dialog: 1 for OK, 2 for Cancel, 0 when closed otherwise.
int DISPLAYNEWCOMPIDBOX(std::string& id);

}  // namespace orvex
