// Short help pages: named topics of the installation's help file, each shown in a small window.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The installation's help file of topics: "help/general.inf" in the system-files folder.
std::string general_info_file();

// The page of a topic. A topic starts at a line beginning "HEADER=" whose rest, without leading and
// trailing blanks, is its name (compared case-sensitively, trailing blanks of `topic` ignored); its page
// is the lines that follow up to the next "HEADER=" line, a line beginning "ENDFILE" or the end of the
// file. Each line is read as at most line_length characters; at most max_lines are kept. Empty when the
// file cannot be read, the topic is blank or not in the file.
std::vector<std::string> read_help_page(std::string_view file, std::string_view topic, std::size_t line_length,
                                        std::size_t max_lines);

// The topic's page (lines of up to 80 characters, at most 20) in a small window, cyan on dark
// blue, captioned with the topic, with an "&OK" button. Placed at x, y when both are above 0. Nothing
// is shown when the page is empty.
void OVXINFOPAGE(std::string_view file, std::string_view topic, int x, int y);
// The same as a dialog (lines of up to 255 characters, at most 40) with the buttons "&Select",
// "&Reindex", "&Overlap" and "&Cancel": returns 1 to 4 for the button pressed, 0 when the window was
// closed otherwise, 4 when nothing was shown.
int OVXINFOPAGE1(std::string_view file, std::string_view topic, int x, int y);

}  // namespace orvex
