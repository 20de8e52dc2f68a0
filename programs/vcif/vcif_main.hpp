// vcif: the CIF syntax checker's command line, shared by its two forms.
#pragma once

namespace vcif {

// Exit codes of both forms. 3 is left out: it is the status of a program of the suite whose driver script
// gave up, and a checker that could not write its count must not be taken for one left waiting on a window.
inline constexpr int kClean = 0;
inline constexpr int kErrors = 1;
inline constexpr int kMissing = 2;
inline constexpr int kNotChecked = 4;
inline constexpr int kUsage = 64;

// "vcif [-s] [-o listing] FILE". Listing form: the errors with their lines and a summary on standard
// output (and in the listing file with -o). Silent form (-s, or silent_default): nothing on standard
// output; the first line of vcif.out in the current folder holds the error count, -1 when the file does
// not exist, -2 when it could not be checked; the listing follows on the next lines.
int run(int argc, char** argv, bool silent_default);

}  // namespace vcif
