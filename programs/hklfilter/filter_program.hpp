// filtersl and filterbn: the reflection filters that orvex32 starts on its current reflection file (the
// one argument, a name in the current folder). The limits are asked in a dialog; the kept reflections go
// to "filtered.hkl", written whole or not at all. The cell comes from "filter.ins" beside the file.
#pragma once

namespace hklfilter {

enum class Kind { resolution, batch };

// The whole program: 0 when "filtered.hkl" was written, 1 when the user cancelled or the limits kept every
// reflection or none (said in a box; nothing written), 2 after an error (shown in a box) or when started
// without a reflection file (its usage on standard error, and in a box where it was started from a desktop).
int run(Kind kind, int argc, char** argv);

}  // namespace hklfilter
