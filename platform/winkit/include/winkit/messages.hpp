// Messages between programs (see gui/messaging.hpp for the transport).
#pragma once

#include "gui/value.hpp"

#include <string>
#include <string_view>

namespace winkit {

// Delivers the text (blank-padded to 80 characters, at most 255) to the program whose window has the
// class name and returns its answer: "MESSAGE_RECEIVED", or "no reply" when no such window exists (at
// once) or none answered within five seconds.
std::string SENDSYSTEMMESSAGE(std::string_view window_class, std::string_view text);
// The answer into the caller's reply buffer, blank-padded.
void SENDSYSTEMMESSAGE(std::string_view window_class, std::string_view text, gui::TextRef reply);

// A message handler's answer. The receiving side has already answered "MESSAGE_RECEIVED" when the text
// arrived, before the handler ran (so that programs messaging each other from their handlers cannot
// wait on each other); the text is kept as the named text "REPLY_TEXT" and sent nowhere.
void SENDREPLYMESSAGE(std::string_view text);

}  // namespace winkit
