// What the main window (class ORVEXMAIN) does with the messages that other programs send it.
#pragma once

#include <string_view>

namespace orvex {

// What the main window does with a message from another program, once it has answered
// "MESSAGE_RECEIVED". The text is left-justified and compared case-sensitively with the known messages
// (trailing blanks not counting; "UPDATE_SPACE_GROUP" over its own 18 characters, the symbol following):
// "RUN PATSEE", "RUN SHELXL97", "CHECK ORVEX", "RUN PHASEX", "RUN_CIFIMPORT", "RUN REFIL", "FFT FINISHED",
// "SEARCH FINISHED", "PLATON ENDS", "SHELXD ENDS", "UPDATE_SPACE_GROUP", "THMA11 finished", "THMA14 finished".
// Any other text is ignored. The module a message leads to is the message routine of its label
// (routines.hpp), else the menu routine; one that is not part of this build yet is named in the project log.
void handle_program_message(std::string_view text);
// The window's message callback: reads MESSAGE_TEXT and queues handle_program_message behind a running
// module (the reply went out when the text arrived). 2.
int MESSAGE_PROC();

}  // namespace orvex
