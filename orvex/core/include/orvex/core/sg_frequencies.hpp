// How often each space group occurs in the two structure databases (CSD and ICSD), from the
// installation file sgfreq.dat; the space-group chooser shows the counts beside each group.
//
// sgfreq.dat is a text file. Every line that is not blank and not a comment holds three fields
// separated by blanks or commas: the space-group number (1 to 230), its CSD count and its ICSD
// count, each count a whole number or "?" when it is not known. "#" starts a comment that runs to
// the end of the line. A group may be absent: its counts are then unknown. Unknown is answered as
// -1, never as a guessed number.
#pragma once

#include <array>
#include <string>

namespace orvex {

inline constexpr int SPACE_GROUP_COUNT = 230;
// The count of a group that sgfreq.dat does not list.
inline constexpr int SGFREQ_UNKNOWN = -1;

struct SpaceGroupFrequencies {
  // Indexed by space-group number - 1; SGFREQ_UNKNOWN where the file gives nothing.
  std::array<int, SPACE_GROUP_COUNT> csd;
  std::array<int, SPACE_GROUP_COUNT> icsd;
  SpaceGroupFrequencies() {
    csd.fill(SGFREQ_UNKNOWN);
    icsd.fill(SGFREQ_UNKNOWN);
  }
};

// Reads a frequency file into `table` (all unknown first). A damaged line (not three fields, a
// field that is not a whole number or "?", a number outside 1 to 230, a negative count, a group
// given a second time) is skipped
// and the rest is read; all damaged lines of the file are then reported together in one
// information box naming each line. False, with "Cannot open" reported, when the file cannot be
// read at all. The name is looked up without regard to case when the exact one is not there.
bool load_sgfreq(const std::string& path, SpaceGroupFrequencies& table);

// Reads `path` now and answers every later GETSGDBENTRIES from it (tests, another installation).
// Returns what load_sgfreq returns.
bool use_sgfreq_file(const std::string& path);

// Drops the table read so far: the next GETSGDBENTRIES reads sgfreq.dat of the system-files
// folder again (after that folder has changed).
void reset_sgfreq();

// The CSD and ICSD counts of a space group; the number is clamped into 1 to 230 (0 answers for
// group 1, 300 for group 230). A group that sgfreq.dat does not list gives -1 for both. The table
// is read once, on the first call, from sgfreq.dat of the system-files folder (FILEPATH); a
// missing file is reported once and leaves every group unknown.
void GETSGDBENTRIES(int number, int& csd, int& icsd);

}  // namespace orvex
