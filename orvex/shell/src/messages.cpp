/*
 * Shows information, error and question texts, handing them to an observer instead of the box
 * while one is set. Blank texts reach neither.
 */
#include "orvex/shell/messages.hpp"

#include "boxes.hpp"

#include <utility>

namespace orvex {

namespace {
MessageObserver& observer() {
  static MessageObserver o;
  return o;
}

int show(char kind, std::string_view text) {
  int result = 0;
  if (detail::observe_box(kind, text, result)) return result;
  return detail::show_message_box(kind, text);
}

bool all_blank(std::string_view text) { return text.find_first_not_of(' ') == std::string_view::npos; }
}  // namespace

bool detail::observe_box(char kind, std::string_view text, int& result) {
  if (!observer()) return false;
  result = observer()(kind, text);
  return true;
}

// The previous observer is kept and put back by the destructor, so nested scopes must end in
// reverse order.
ScopedMessageObserver::ScopedMessageObserver(MessageObserver o) : previous_(std::exchange(observer(), std::move(o))) {}
ScopedMessageObserver::~ScopedMessageObserver() { observer() = std::move(previous_); }

void OVXINFOMESSAGE(std::string_view text) {
  if (!all_blank(text)) show('I', text);
}

void OVXERRORMESSAGE(std::string_view text) {
  if (!all_blank(text)) show('E', text);
}

void OVXQUESTIONMESSAGE(std::string_view text, int& answer) {
  // A blank question is not asked and answers 3.
  answer = all_blank(text) ? 3 : show('Q', text);
}

}  // namespace orvex
