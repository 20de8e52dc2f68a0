// The "Confirm SpaceGroup" dialog: the symbol the assignment chose or another program sent, with a Browse
// button over the list of all groups and the box that asks for the instruction file to be updated.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// DISPLAYCONFIRMSPGRBOX: the dialog once, on the shared working copy of the symbol. 1 for OK, 2 for Cancel.
int DISPLAYCONFIRMSPGRBOX(int& update);
// The working copy the dialog edits (10 characters, blank padded).
std::string_view confirm_working_symbol();
// F_DCSPGR: the Browse button; a symbol chosen from the list of all groups replaces the working copy. 2.
int F_DCSPGR();

// The dialog as OVXCONFIRMSPACEGROUP asks it (SpaceGroupConfirmation of confirm.hpp): the working copy set
// from `symbol`, the dialog shown, and what it holds then copied back to `symbol`.
int ask_space_group_confirmation(std::string& symbol, int& update);

}  // namespace orvex
