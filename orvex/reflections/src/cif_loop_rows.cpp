// Reading the rows of one CIF loop straight from its text (see cif_loop_rows.hpp).
#include "cif_loop_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_all(std::string_view text) {
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

bool starts_with_word(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && xtalmath::iequals(text.substr(0, word.size()), word);
}

// The value of a text field whose first line is a lone backslash: each line that ends in a backslash
// goes on with the next.
std::string unfold(std::string_view body) {
  body.remove_prefix(body.find('\n') + 1);
  std::string out;
  while (!body.empty()) {
    const auto end = body.find('\n');
    std::string_view line = body.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty() && line.back() == '\\') {
      line.remove_suffix(1);
      out += line;
    } else {
      out += line;
      out += '\n';
    }
    if (end == std::string_view::npos) break;
    body.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

bool CifLoopRows::open(const std::filesystem::path& file, std::string_view block, std::string_view key,
                       std::span<const std::string_view> names, std::string& error) {
  try {
    owned_ = syskit::read_whole_file(file);
  } catch (const std::exception&) {
    error = file.string() + " cannot be opened";
    return false;
  }
  return open_text(owned_, file, block, key, names, error);
}

bool CifLoopRows::open_text(std::string_view text, const std::filesystem::path& file, std::string_view block,
                            std::string_view key, std::span<const std::string_view> names, std::string& error) {
  file_ = file;
  text_ = text;
  pos_ = 0;
  line_number_ = 1;
  done_ = false;
  tags_.clear();
  const std::string wanted = xtalmath::lower(block);
  const std::string lower_key = xtalmath::lower(key);
  bool seen_block = false, in_block = false, in_tags = false;
  std::size_t loop_start = 0;
  Token t;
  while (next_token(t, text_.size(), error)) {
    if (!t.quoted && starts_with_word(t.text, "data_")) {
      if (seen_block && (wanted.empty() || in_block)) return false;  // the block has ended
      seen_block = true;
      in_block = wanted.empty() || xtalmath::lower(t.text.substr(5)) == wanted;
      in_tags = false;
      continue;
    }
    if (!in_block) continue;
    if (!t.quoted && xtalmath::iequals(t.text, "loop_")) {
      in_tags = true;
      tags_.clear();
      loop_start = t.begin;
      continue;
    }
    if (!in_tags) continue;
    if (!t.quoted && t.text[0] == '_') {
      tags_.push_back(xtalmath::lower(t.text));
      continue;
    }
    in_tags = false;  // the first value of the loop
    bool found = false;
    for (const auto& tag : tags_) found = found || tag == lower_key;
    if (!found) continue;
    column_of_name_.assign(names.size(), -1);
    name_of_column_.assign(tags_.size(), -1);
    for (std::size_t n = 0; n < names.size(); ++n)
      for (std::size_t c = 0; c < tags_.size(); ++c)
        if (tags_[c] == xtalmath::lower(names[n])) {
          column_of_name_[n] = static_cast<int>(c);
          name_of_column_[c] = static_cast<int>(n);
        }
    loop_begin_ = loop_start;
    values_end_ = find_values_end(t.begin);
    loop_lines_ = static_cast<long>(std::count(text_.begin() + static_cast<long>(loop_begin_),
                                               text_.begin() + static_cast<long>(values_end_), '\n'));
    pos_ = t.begin;
    line_number_ = t.line;
    return true;
  }
  return false;
}

std::string CifLoopRows::place() const { return file_.filename().string() + ", line " + std::to_string(line_number_); }

bool CifLoopRows::ends_loop(const Token& t) const {
  return !t.quoted && (t.text[0] == '_' || starts_with_word(t.text, "data_") || starts_with_word(t.text, "save_") ||
                       xtalmath::iequals(t.text, "loop_") || xtalmath::iequals(t.text, "global_") ||
                       xtalmath::iequals(t.text, "stop_"));
}

bool CifLoopRows::next_token(Token& token, std::size_t end, std::string& error) {
  const char* const s = text_.data();
  for (;;) {
    while (pos_ < end && white(s[pos_])) {
      if (s[pos_] == '\n') ++line_number_;
      ++pos_;
    }
    if (pos_ >= end) return false;
    if (s[pos_] != '#') break;
    while (pos_ < end && s[pos_] != '\n') ++pos_;
  }
  token.begin = pos_;
  token.line = line_number_;
  token.quoted = false;
  const char c = s[pos_];
  if (c == ';' && (pos_ == 0 || s[pos_ - 1] == '\n')) {
    const std::size_t close = text_.find("\n;", pos_ + 1);
    if (close == std::string_view::npos || close >= end) {
      error = place() + ": a text field that is not closed";
      return false;
    }
    const std::string_view body = text_.substr(pos_ + 1, close - pos_ - 1);
    for (char b : body) line_number_ += b == '\n';
    ++line_number_;
    pos_ = close + 2;
    token.quoted = true;
    if (body.starts_with("\\\n") || body.starts_with("\\\r\n")) {
      folded_ = unfold(body);
      token.text = folded_;
    } else {
      token.text = body;
    }
    return true;
  }
  if (c == '\'' || c == '"') {
    // A quote ends the value only where a blank or the end of the line follows it.
    std::size_t e = pos_ + 1;
    for (;; ++e) {
      if (e >= end || s[e] == '\n') {
        error = place() + ": a quoted value that does not end on its line";
        return false;
      }
      if (s[e] == c && (e + 1 >= end || white(s[e + 1]))) break;
    }
    token.text = text_.substr(pos_ + 1, e - pos_ - 1);
    token.quoted = true;
    pos_ = e + 1;
    return true;
  }
  std::size_t e = pos_;
  while (e < end && !white(s[e])) ++e;
  token.text = text_.substr(pos_, e - pos_);
  pos_ = e;
  return true;
}

// Rows of numbers hold no '_': only lines that do are read token by token for the name that ends the loop.
std::size_t CifLoopRows::find_values_end(std::size_t p) {
  const std::size_t saved_pos = pos_;
  const long saved_line = line_number_;
  const char* const s = text_.data();
  const std::size_t n = text_.size();
  std::size_t found = n;
  while (p < n) {
    if (s[p] == ';' && (p == 0 || s[p - 1] == '\n')) {
      const std::size_t close = text_.find("\n;", p + 1);
      if (close == std::string_view::npos) break;  // the reader says so when it gets there
      p = close + 2;
    }
    const void* nl = std::memchr(s + p, '\n', n - p);
    const std::size_t line_end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - s) : n;
    if (std::memchr(s + p, '_', line_end - p)) {
      pos_ = p;
      Token t;
      std::string ignored;  // a broken token is reported when the rows are read
      while (next_token(t, line_end, ignored))
        if (ends_loop(t)) {
          found = t.begin;
          break;
        }
      if (found != n) break;
    }
    p = line_end + 1;
  }
  pos_ = saved_pos;
  line_number_ = saved_line;
  return found;
}

bool CifLoopRows::next(std::span<double> values, std::string& error) {
  for (auto& v : values) v = std::numeric_limits<double>::quiet_NaN();
  if (done_) return false;
  for (std::size_t c = 0; c < tags_.size(); ++c) {
    Token token;
    if (!next_token(token, values_end_, error)) {
      done_ = true;
      if (!error.empty() || c == 0) return false;
      error = place() + ": the loop ends inside a row (" + std::to_string(c) + " of " +
              std::to_string(tags_.size()) + " values)";
      return false;
    }
    const int n = name_of_column_[c];
    if (n < 0 || (!token.quoted && (token.text == "?" || token.text == "."))) continue;
    std::string_view number = trim_all(token.text);
    number = number.substr(0, number.find('('));
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || number.empty() || !std::isfinite(value)) {
      done_ = true;
      line_number_ = token.line;
      error = place() + ": " + tags_[c] + " '" + std::string(token.text) + "' is not a number";
      return false;
    }
    values[static_cast<std::size_t>(n)] = value;
  }
  return true;
}

}  // namespace orvex
