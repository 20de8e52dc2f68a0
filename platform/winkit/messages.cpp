// Messages between programs: the calls over the engine's transport.
#include "winkit/messages.hpp"

#include "surface.hpp"

#include "gui/messaging.hpp"
#include "gui/winio.hpp"

namespace winkit {

namespace {
// A receiver that is alive answers within milliseconds; this only bounds a stuck one.
constexpr int kReplyTimeoutMs = 5000;
}  // namespace

std::string SENDSYSTEMMESSAGE(std::string_view window_class, std::string_view text) {
  return gui::send_message(window_class, text, kReplyTimeoutMs);
}

void SENDSYSTEMMESSAGE(std::string_view window_class, std::string_view text, gui::TextRef reply) {
  detail::put_text(reply, SENDSYSTEMMESSAGE(window_class, text));
}

void SENDREPLYMESSAGE(std::string_view text) { gui::set_callback_string("REPLY_TEXT", detail::trimmed(text)); }

}  // namespace winkit
