// Command lines held as one text: split into words as Windows programs did, without any shell.
#pragma once

#include "syskit/process.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace syskit {

// Words are separated by blanks (space, tab, CR, LF); double quotes group a run holding blanks and are
// removed ("a b"c gives the word a bc; "" gives an empty word). Nothing else is special: no variables,
// no globbing, no ";" or "|", no escapes, so a backslash stays as it is. An unclosed quote throws
// std::invalid_argument.
std::vector<std::string> split_command_line(std::string_view text);

// The first word is the program, the others its arguments. A blank line throws std::invalid_argument.
Command parse_command_line(std::string_view text);

}  // namespace syskit
