// The three message boxes through which every module of orvex32 reports ("Orvex Message"), and the
// short text messages that orvex32 exchanges with other programs.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// A text for the boxes below shown as it stands: every "%" doubled, so that a file name or a reason from
// outside ("100% done", "%nl") is not taken for the window library's layout codes.
std::string literal_text(std::string_view text);

void OVXINFOMESSAGE(std::string_view text);
void OVXERRORMESSAGE(std::string_view text);
// answer: 1 Yes, 2 No, 3 Cancel, 0 when the box was closed by other means.
void OVXQUESTIONMESSAGE(std::string_view text, int& answer);
// The same question where No is the safe answer ("... [N]:", or replacing a file after a doubtful read):
// No is the default button, and the answer taken where nobody can click. Observers see kind 'N'.
void question_default_no(std::string_view text, int& answer);

// Tests and the batch paths take the boxes over: while an observer is installed it receives each
// box (kind 'I', 'E' or 'Q' and the text) instead of a window, and its result is the question's answer.
// The "Orvex File Check" box of OVXFILECHECK comes as kind 'F' with its text as one line. Without an
// observer the boxes go to the installed window services (window_services.hpp).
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

namespace detail {
// For the boxes of other layers that the observer takes too: when one is installed it takes the box,
// true with its answer in result.
bool observe_box(char kind, std::string_view text, int& result);
}  // namespace detail

// After a message was sent: a reply other than "MESSAGE_RECEIVED" puts "Received no reply to message" in
// the project log. Nothing else.
void OVXFAILEDMESSAGE(std::string_view reply);
// Sends a message to the program whose window has that class, checks the reply as above and returns it.
std::string send_program_message(std::string_view window_class, std::string_view text);

}  // namespace orvex
