// The export command's last look at the atom list: the molecular display shown for the user before the
// files are written, and the restart the user may ask for there.
#pragma once

namespace wkob92 {

class Run;

struct LastLook {
  float r = -1.0f;  // 100 x the residual of the set shown; -1 when nothing was shown
  int stage = 0;    // the recycling stage the user left the display with: 0, 1 refine, 2 complete
};

// With the status window on and list 15 present: stores list 15 back with the recycling stage 0 and
// has the window's display show it until the user leaves; the stage is then read back from list 15.
// Otherwise nothing is shown, nothing is written and the stage is 0.
LastLook LASTPLOT(Run& run);

// Puts the command `code` in front of the running one, which runs again after it (with its own
// directive lines, none of which it has read yet).
void MODQUE(Run& run, int code);

}  // namespace wkob92
