#include "orvex/core/messages.hpp"

#include "orvex/core/jobs.hpp"
#include "xtalmath/text.hpp"
#include "orvex/core/window_services.hpp"

#include <utility>

namespace orvex {

namespace {
MessageObserver& observer() {
  static MessageObserver o;
  return o;
}

// Every box of the program is made here: its words begin with a capital, also where they are a refusal
// whose words were made to go on after a file's name ("the wavelength 11 A on the CELL card ...").
int show(char kind, std::string_view words) {
  const std::string text = xtalmath::sentence_start(words);
  int result = 0;
  if (detail::observe_box(kind, text, result)) return result;
  return window_services().message_box(kind, text);
}

bool all_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }
}  // namespace

bool detail::observe_box(char kind, std::string_view text, int& result) {
  if (!observer()) return false;
  result = observer()(kind, text);
  return true;
}

ScopedMessageObserver::ScopedMessageObserver(MessageObserver o) : previous_(std::exchange(observer(), std::move(o))) {}
ScopedMessageObserver::~ScopedMessageObserver() { observer() = std::move(previous_); }

void OVXINFOMESSAGE(std::string_view text) {
  if (!all_blank(text)) show('I', text);
}

void OVXERRORMESSAGE(std::string_view text) {
  if (!all_blank(text)) show('E', text);
}

void OVXQUESTIONMESSAGE(std::string_view text, int& answer) { answer = all_blank(text) ? 3 : show('Q', text); }

void question_default_no(std::string_view text, int& answer) { answer = all_blank(text) ? 3 : show('N', text); }

namespace {
// The reply of a receiver that got the text.
constexpr std::string_view message_received = "MESSAGE_RECEIVED";
}  // namespace

void OVXFAILEDMESSAGE(std::string_view reply) {
  if (xtalmath::trim_right(reply) != message_received) UPDATELOGFILE("Received no reply to message");
}

std::string send_program_message(std::string_view window_class, std::string_view text) {
  std::string reply = window_services().send_message(window_class, text);
  OVXFAILEDMESSAGE(reply);
  return reply;
}

std::string literal_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '%') out += '%';
    out += c;
  }
  return out;
}

}  // namespace orvex
