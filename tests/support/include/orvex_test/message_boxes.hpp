// The message boxes a test provokes, recorded instead of shown.
#pragma once

#include "orvex/core/messages.hpp"

#include <cstddef>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace orvex_test {

// While it lives, every box of the core's message calls (information 'I', error 'E', question 'Q', the
// file-check notice 'F') is recorded in order and answered with `answer` (1 Yes/OK, 2 No, 3 Cancel), with or
// without windows installed. It reads as the sequence of boxes shown, a container to gmock's matchers
// (EXPECT_THAT(boxes, ElementsAre(Box{'I', "..."}))).
class MessageBoxes {
 public:
  struct Box {
    char kind;
    std::string text;
    bool operator==(const Box&) const = default;
  };

  using value_type = Box;
  using const_iterator = std::vector<Box>::const_iterator;

  explicit MessageBoxes(int answer = 1);
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  int answer;

  bool empty() const noexcept { return shown_.empty(); }
  std::size_t size() const noexcept { return shown_.size(); }
  const Box& operator[](std::size_t i) const { return shown_.at(i); }
  const Box& front() const { return shown_.front(); }
  const Box& back() const { return shown_.back(); }
  auto begin() const noexcept { return shown_.begin(); }
  auto end() const noexcept { return shown_.end(); }
  void clear() noexcept { shown_.clear(); }

  // A box with exactly this text; a box whose text holds `part`; how many boxes of a kind.
  bool has(std::string_view text) const;
  bool contains(std::string_view part) const;
  std::size_t count(char kind) const;
  // The texts alone, in order (for a readable failure message: EXPECT_THAT(boxes.texts(), ...)).
  std::vector<std::string> texts() const;

 private:
  std::vector<Box> shown_;
  orvex::ScopedMessageObserver observer_;
};

// "kind: text", and every box on a line of its own: what an expectation prints when it fails
// (EXPECT_TRUE(boxes.empty()) << boxes), in the tests of the model, the symmetry and the reflections.
std::ostream& operator<<(std::ostream& out, const MessageBoxes::Box& box);
std::ostream& operator<<(std::ostream& out, const MessageBoxes& boxes);

}  // namespace orvex_test
