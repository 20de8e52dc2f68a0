// Private helpers on CIF text: names without case, values as written (quoted, text fields), tokens to write.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ciftbx::detail {

std::string lower(std::string_view s);
std::string_view trim(std::string_view s);
bool iequals(std::string_view a, std::string_view b);
bool istarts_with(std::string_view s, std::string_view prefix);

// A value as the parser keeps it: a text field still has its semicolons, a quoted string its quotes.
bool is_text_field(std::string_view raw);
bool is_quoted(std::string_view raw);
bool is_null(std::string_view raw);  // "?" or "." unquoted
// The value without quotes (not for text fields).
std::string_view unquote(std::string_view raw);
// The text of a field between its opening semicolon and the line end before the closing one.
std::string_view text_field_content(std::string_view raw);

// The kind of a value: "numb", "char", "text" or "null"; a quoted blank counts as null when asked.
const char* value_type(std::string_view raw, bool blank_is_null);

// The value as one token of a CIF line: bare when CIF allows it, else in single or double quotes;
// nullopt when only a text field can hold it (a line end inside, or both quote forms impossible).
// A blank value is written as "." when blank_as_null, else as ''.
std::optional<std::string> inline_token(std::string_view value, bool blank_as_null);

// A line inside a text field: a leading semicolon would close the field, so it gets a blank before it.
std::string text_field_line(std::string_view line);

}  // namespace ciftbx::detail
