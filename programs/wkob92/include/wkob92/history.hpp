// The structure history: what the commands of a run record about the structure (word index := value).
// After a MolEN export the history is also kept in record 170 of "struc.nme", the file the MolEN
// programs share with this one.
#pragma once

namespace wkob92 {

class Run;

// Records value at word index (1 to 16) of the run's history. status -1, with the listing line, when
// "struc.nme" cannot be read or written; the history word is set all the same.
void HISTOR(Run& run, int index, int value, int& status);

}  // namespace wkob92
