// The program's own boxes, built with dlgkit, that the core's windows show when no message observer
// (messages.hpp) takes them.
#pragma once

#include <string_view>

namespace orvex::detail {

// The "Orvex Message" boxes: kind 'I' information, 'E' error, 'Q' question (answer 1 Yes, 2 No, 3 Cancel,
// 0 closed otherwise).
int show_message_box(char kind, std::string_view text);

// The "Orvex File Check" box for a missing file (naming its producer when not blank) or a small one.
void show_file_check_box(bool missing, std::string_view name, std::string_view producer, std::string_view content = {});

}  // namespace orvex::detail
