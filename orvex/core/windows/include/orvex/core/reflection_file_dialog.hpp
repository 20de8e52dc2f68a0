// The choice of the current reflection file (slot 25 of FILE_NAME_TABLE) among the reflection files of
// the structure folder (reflection_file.hpp), in the "Set HKL File" dialog.
#pragma once

namespace orvex {

// SET_REFIL_TYPE: chooses the current reflection file. One usable file is taken at once; several are
// offered in the "Set HKL File" dialog, the entry chosen last preselected. status 0 when a file was set,
// 1 when none was found (mode 0 says "No reflection file(s) found") or the dialog was cancelled (the
// previous file stays current). The HKL FILE status box shows the chosen file.
// Where nobody would see or answer the dialog (nobody_answers_windows), the project's own file is taken
// without it, or, when it is not among them, none (status 1; mode 0 says so).
void SET_REFIL_TYPE(int& status, int mode);

// True where nobody sees the program's windows or answers them as they come: no screen, and a script acting
// for the user (which answers only what it was written for) or no driver actions queued. A test's own driver
// actions, queued where the windows come, answer them.
bool nobody_answers_windows();

}  // namespace orvex
