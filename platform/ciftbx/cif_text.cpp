// Private helpers on CIF text: names without case, quoting, text fields.
#include "cif_text.hpp"

#include "ciftbx/numb.hpp"

namespace ciftbx::detail {

namespace {
// Sorts CIF values into kinds by their outer characters and does the reverse job of choosing how a
// value can be written. The tests look at the value as written, so they must run before unquote or
// text_field_content removes the marks they depend on. Case folding covers only A to Z and leaves
// other bytes alone. Functions returning a string_view point into the caller's characters and own
// nothing, so the source string must outlive them.
char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_char(c);
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  return true;
}

bool istarts_with(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && iequals(s.substr(0, prefix.size()), prefix);
}

bool is_text_field(std::string_view raw) { return raw.size() >= 2 && raw.front() == ';' && raw.back() == ';'; }

bool is_quoted(std::string_view raw) {
  return raw.size() >= 2 && (raw.front() == '\'' || raw.front() == '"') && raw.back() == raw.front();
}

bool is_null(std::string_view raw) { return raw == "?" || raw == "."; }

std::string_view unquote(std::string_view raw) {
  if (is_quoted(raw)) return raw.substr(1, raw.size() - 2);
  return raw;
}

std::string_view text_field_content(std::string_view raw) {
  // ";" content "\n;" (or "\r\n;"); an empty field is ";\n;".
  if (raw.size() < 3) return {};
  // Drops both semicolons, then at most one line end: ";abc\r\n;" becomes "abc\r\n" and then
  // "abc". Further empty lines at the end belong to the value and stay.
  std::string_view c = raw.substr(1, raw.size() - 2);
  // The newline has to go first, since the carriage return is the last character only after that.
  if (!c.empty() && c.back() == '\n') c.remove_suffix(1);
  if (!c.empty() && c.back() == '\r') c.remove_suffix(1);
  return c;
}

const char* value_type(std::string_view raw, bool blank_is_null) {
  // The order decides the kind: quotes are tested before null and number, so '?' and '5' in quotes
  // are "char", while bare ? is "null" and bare 5 is "numb".
  if (is_text_field(raw)) return "text";
  if (is_quoted(raw)) return (blank_is_null && trim(unquote(raw)).empty()) ? "null" : "char";
  if (is_null(raw) || raw.empty()) return "null";
  return parse_numb(raw) ? "numb" : "char";
}

std::optional<std::string> inline_token(std::string_view value, bool blank_as_null) {
  // Runs first because value.front() further down needs a non-empty value. Spaces alone are not
  // kept: they are written as the null or empty token.
  if (trim(value).empty() && value.find_first_of("\n\r") == std::string_view::npos)
    return blank_as_null ? std::string(".") : std::string("''");
  if (value.find_first_of("\n\r") != std::string_view::npos) return std::nullopt;
  // Stays without quotes, so it reads back as null and not as a character string.
  if (is_null(value)) return std::string(value);
  bool bare = true;
  const char first = value.front();
  if (first == '_' || first == '#' || first == '$' || first == '\'' || first == '"' || first == ';' || first == '[' ||
      first == ']')
    bare = false;
  for (char c : value)
    if (c == ' ' || c == '\t') bare = false;
  for (std::string_view word : {"data_", "loop_", "save_", "global_", "stop_"})
    if (istarts_with(value, word)) bare = false;
  if (bare) return std::string(value);
  // A quote closes the string when a blank or the end follows it (and, for some readers, a "#").
  for (char q : {'\'', '"'}) {
    // A quote inside is harmless unless a blank, a "#" or the end follows. For "a dog's tail"
    // single quotes work; "dogs' tail" has a blank after its quote, so double quotes are taken.
    bool closes_early = false;
    for (std::size_t i = 0; i < value.size(); ++i)
      if (value[i] == q &&
          (i + 1 == value.size() || value[i + 1] == ' ' || value[i + 1] == '\t' || value[i + 1] == '#'))
        closes_early = true;
    if (!closes_early) return std::string(1, q) + std::string(value) + std::string(1, q);
  }
  return std::nullopt;
}

std::string text_field_line(std::string_view line) {
  if (!line.empty() && line.front() == ';') return " " + std::string(line);
  return std::string(line);
}

}  // namespace ciftbx::detail
