// Messages of the fortio errors: where first (file, line, column or format position), then what.
#include "fortio/error.hpp"

namespace fortio {

namespace {

// An empty text means no format is at hand: the message then stays as given and the position is
// dropped.
std::string format_message(const std::string& message, std::string_view text, int position) {
  if (text.empty()) return message;
  return message + " at position " + std::to_string(position) + " of the format \"" + std::string(text) + "\"";
}

std::string read_message(const std::string& message, std::string_view source, long line, int column) {
  std::string where(source);
  if (line > 0) where += (where.empty() ? "line " : ":") + std::to_string(line);
  if (column > 0) where += (where.empty() ? "column " : ", column ") + std::to_string(column);
  return where.empty() ? message : where + ": " + message;
}

}  // namespace

FormatError::FormatError(const std::string& message, std::string_view format_text, int position)
    : Error(format_message(message, format_text, position)), text_(format_text), position_(position) {}

// The base gets the composed text, while message_ keeps the bare one; the field appears only in
// field_, not in the text.
ReadError::ReadError(const std::string& message, std::string_view source, long line, int column, std::string_view field)
    : Error(read_message(message, source, line, column)),
      message_(message),
      source_(source),
      line_(line),
      column_(column),
      field_(field) {}

}  // namespace fortio
