// The three message boxes through which every module of orvex32 reports ("Orvex Message").
#pragma once

#include <functional>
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

} // namespace orvex
