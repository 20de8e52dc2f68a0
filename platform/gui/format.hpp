// Splitting a window format into its codes and the literal text between them.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui::detail {

// One "%" code: modifiers, the size field before the two letters, bracketed options and "@".
//   %`^~?  modifiers (in any order, before or after the size field)
//   w  w.h  *.*  the size field
//   xx  two small letters naming the code; "si" may carry one of ! ? * #
//   [..][..]  option groups (brackets inside a group nest, as menu paths do)
//   @  the text of the code comes from the values
struct FormatCode {
  std::string name;
  bool grave = false, caret = false, tilde = false, question = false;
  bool star_width = false, star_height = false;
  std::optional<int> width, height;
  char suffix = 0;
  std::vector<std::string> options;
  bool at = false;
  std::string source;  // the code as written, for messages

  bool has_option(std::string_view word) const;  // a comma-separated word of the first group
  std::string option(std::size_t i) const { return i < options.size() ? options[i] : std::string(); }
};

struct FormatPiece {
  bool is_code = false;
  FormatCode code;   // when is_code
  std::string text;  // literal text otherwise
};

struct ParsedFormat {
  std::vector<FormatPiece> pieces;
  bool continues = false;  // the format ends in "&": more formats follow for the same window
  std::vector<std::string> problems;
};

ParsedFormat parse_format(std::string_view format);

// The comma-separated words of an option text, trimmed.
std::vector<std::string> split_options(std::string_view text);

}  // namespace gui::detail
