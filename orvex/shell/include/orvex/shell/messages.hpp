// The three message boxes through which every module of orvex32 reports ("Orvex Message"), and the
// short text messages that orvex32 exchanges with other programs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvex {

void OVXINFOMESSAGE(std::string_view text);
void OVXERRORMESSAGE(std::string_view text);
// answer: 1 Yes, 2 No, 3 Cancel, 0 when the box was closed by other means.
void OVXQUESTIONMESSAGE(std::string_view text, int& answer);

// Tests and the batch paths take the boxes over: while an observer is installed it receives each
// box (kind 'I', 'E' or 'Q' and the text) instead of a window, and its result is the question's answer.
// The "Orvex File Check" box of OVXFILECHECK comes as kind 'F' with its text as one line.
using MessageObserver = std::function<int(char kind, std::string_view text)>;
class ScopedMessageObserver {
public:
  explicit ScopedMessageObserver(MessageObserver observer);
  ~ScopedMessageObserver();
  ScopedMessageObserver(const ScopedMessageObserver&) = delete;
  ScopedMessageObserver& operator=(const ScopedMessageObserver&) = delete;

private:
  MessageObserver previous_;
};

// What the main window (class ORVEXMAIN) does with a message from another program, once it has answered
// "MESSAGE_RECEIVED". The text is left-justified and compared case-sensitively with the known messages
// (trailing blanks not counting; "UPDATE_SPACE_GROUP" over its own 18 characters, the symbol following):
// "RUN PATSEE", "RUN SHELXL97", "CHECK ORVEX", "RUN PHASEX", "RUN_CIFIMPORT", "RUN REFIL", "FFT FINISHED",
// "SEARCH FINISHED", "PLATON ENDS", "SHELXD ENDS", "UPDATE_SPACE_GROUP", "THMA11 finished", "THMA14 finished".
// Any other text is ignored. A module that is not part of this build yet is named in the project log.
void handle_program_message(std::string_view text);
// The window's message callback: reads MESSAGE_TEXT and queues handle_program_message behind a running
// module (the reply went out when the text arrived). 2.
int MESSAGE_PROC();

// The module routines a message leads to, by label ("RUN_PATSEE (1)", "RUN_PLATONUPDATE",
// "UPDATE_SPACE_GROUP" ...); each receives the whole message. Without one, a menu routine of the same
// label serves; an empty function removes the setting.
void set_message_routine(std::string_view label, std::function<void(std::string_view text)> routine);

// After a message was sent: a reply other than "MESSAGE_RECEIVED" puts "Received no reply to message" in
// the project log. Nothing else.
void OVXFAILEDMESSAGE(std::string_view reply);
// Sends a message to the program whose window has that class, checks the reply as above and returns it.
std::string send_program_message(std::string_view window_class, std::string_view text);

} // namespace orvex
