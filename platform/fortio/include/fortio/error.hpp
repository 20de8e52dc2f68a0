// Errors of fortio: a malformed format, and a field or record that cannot be read.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace fortio {

// Base of every error fortio throws.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A format that cannot be parsed, or a format used with values it cannot edit.
// position is 1-based in format_text (0 when the error has no place in a text).
class FormatError : public Error {
 public:
  FormatError(const std::string& message, std::string_view format_text, int position);
  const std::string& format_text() const noexcept { return text_; }
  int position() const noexcept { return position_; }

 private:
  std::string text_;
  int position_;
};

// A record that cannot be read: a field that is not a number, a number out of range, or input
// that ended inside a format. Carries where: the source name (file), the 1-based line (0 when
// unknown), the 1-based column of the field and the field text as it stands.
class ReadError : public Error {
 public:
  ReadError(const std::string& message, std::string_view source, long line, int column, std::string_view field);
  const std::string& message() const noexcept { return message_; }
  const std::string& source() const noexcept { return source_; }
  long line() const noexcept { return line_; }
  int column() const noexcept { return column_; }
  const std::string& field() const noexcept { return field_; }

 private:
  std::string message_, source_;
  long line_;
  int column_;
  std::string field_;
};

}  // namespace fortio
