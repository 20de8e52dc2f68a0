// A listing shown where the user looks: a window of the suite with the whole file, lines as written
// (no wrap, the fixed-pitch font), wide enough for its longest line as far as the screen allows.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// Shows the text file in a listing window captioned `caption` (the file's name when blank); a window of
// the same caption shows the new text instead of opening a second one. It stays open beside the program
// until its user closes it. Without a display nothing is shown (the file stays where it is). False, after
// a box naming the file, when the file cannot be read.
bool SHOWLISTING(std::string_view file, std::string_view caption = {});

}  // namespace orvex
