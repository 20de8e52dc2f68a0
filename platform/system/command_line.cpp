// Splitting of one-text command lines.
#include "syskit/command_line.hpp"

#include <stdexcept>

namespace syskit {

namespace {

// Splits a command text into words in one pass with a single index, then makes the first word the
// program and the rest its arguments.
constexpr bool is_blank(char c) noexcept { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

std::vector<std::string> split_command_line(std::string_view text) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < text.size()) {
    if (is_blank(text[i])) {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    // A quote only toggles the state, so a"b c"d becomes the one word ab cd.
    for (; i < text.size() && (quoted || !is_blank(text[i])); ++i) {
      if (text[i] == '"')
        quoted = !quoted;
      else
        word += text[i];
    }
    if (quoted) throw std::invalid_argument("unclosed double quote in command line: " + std::string(text));
    // Pushed even when empty, which is how "" yields an empty word.
    words.push_back(std::move(word));
  }
  return words;
}

Command parse_command_line(std::string_view text) {
  std::vector<std::string> words = split_command_line(text);
  if (words.empty()) throw std::invalid_argument("empty command line");
  Command command;
  command.program = std::move(words.front());
  // Starts at the second word, since the first has already been moved from.
  command.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
  return command;
}

}  // namespace syskit
