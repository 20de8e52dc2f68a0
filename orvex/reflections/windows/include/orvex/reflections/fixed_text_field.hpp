// A text variable of fixed length, blank-padded, as the window engine binds an edit field or a browse
// button to it; the program itself works with the trimmed text.
#pragma once

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "gui/value.hpp"

namespace orvex::detail {

template <std::size_t N>
class FixedTextField {
 public:
  FixedTextField() { data_.fill(' '); }
  explicit FixedTextField(std::string_view text) { set(text); }

  void set(std::string_view text) {
    data_.fill(' ');
    std::copy_n(text.begin(), std::min(text.size(), N), data_.begin());
  }
  void clear() { data_.fill(' '); }
  // Without the padding (blanks or the engine's zero bytes) and leading blanks.
  std::string text() const {
    const std::string_view all(data_.data(), N);
    const std::size_t first = all.find_first_not_of(std::string_view(" \0", 2));
    if (first == std::string_view::npos) return {};
    const std::size_t last = all.find_last_not_of(std::string_view(" \0", 2));
    return std::string(all.substr(first, last - first + 1));
  }
  bool blank() const { return text().empty(); }
  gui::TextRef ref() { return gui::TextRef(data_.data(), N); }

 private:
  std::array<char, N> data_;
};

}  // namespace orvex::detail
