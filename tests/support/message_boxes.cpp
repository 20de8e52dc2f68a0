// The message-box recorder of the tests.
#include "orvex_test/message_boxes.hpp"

#include <algorithm>

namespace orvex_test {

// The parameter hides the member of the same name, so the callback reads this->answer: a test can
// assign boxes.answer between two calls and the next box gets the new value. The callback holds
// `this`, so the recorder has to stay at one address while observer_ lives.
MessageBoxes::MessageBoxes(int answer)
    : answer(answer), observer_([this](char kind, std::string_view text) {
        shown_.push_back({kind, std::string(text)});
        return this->answer;
      }) {}

bool MessageBoxes::has(std::string_view text) const {
  return std::any_of(shown_.begin(), shown_.end(), [&](const Box& b) { return b.text == text; });
}

bool MessageBoxes::contains(std::string_view part) const {
  return std::any_of(shown_.begin(), shown_.end(),
                     [&](const Box& b) { return b.text.find(part) != std::string::npos; });
}

std::size_t MessageBoxes::count(char kind) const {
  return static_cast<std::size_t>(
      std::count_if(shown_.begin(), shown_.end(), [&](const Box& b) { return b.kind == kind; }));
}

// The texts are copies, so they outlive the recorder and a later clear().
std::vector<std::string> MessageBoxes::texts() const {
  std::vector<std::string> t;
  t.reserve(shown_.size());
  for (const Box& b : shown_) t.push_back(b.text);
  return t;
}

std::ostream& operator<<(std::ostream& out, const MessageBoxes::Box& box) {
  return out << box.kind << ": " << box.text;
}

std::ostream& operator<<(std::ostream& out, const MessageBoxes& boxes) {
  for (const MessageBoxes::Box& b : boxes) out << b << '\n';
  return out;
}

}  // namespace orvex_test
