// Reading the rows of one CIF loop straight from its text (see cif_loop_rows.hpp).
#include "cif_loop_rows.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

#include "fortio/whole_number.hpp"
#include "xtalmath/text.hpp"

namespace orvex {
namespace {

bool white(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim_all(std::string_view text) {
  while (!text.empty() && white(text.front())) text.remove_prefix(1);
  while (!text.empty() && white(text.back())) text.remove_suffix(1);
  return text;
}

// Compares without regard to case, so "DATA_x" begins with "data_".
bool starts_with_word(std::string_view text, std::string_view word) {
  return text.size() >= word.size() && xtalmath::iequals(text.substr(0, word.size()), word);
}

// The value of a text field whose first line is a lone backslash: each line that ends in a backslash
// goes on with the next.
std::string unfold(std::string_view body) {
  // Drops the line of the lone backslash. The caller has checked that a line end follows it, so
  // find() succeeds.
  body.remove_prefix(body.find('\n') + 1);
  std::string out;
  while (!body.empty()) {
    const auto end = body.find('\n');
    std::string_view line = body.substr(0, end);
    // The carriage return goes first, or the backslash before it would not be seen as the last
    // character.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // The lines "ab\" and "cd" come out as "abcd" and a line end.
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

// Moves the window to a file offset but not the line count: the caller sets line_number_ to match.
// The stream is cleared first because a seek fails on a stream whose last read failed.
bool CifLoopRows::start_window(std::uint64_t offset) {
  // One byte before the offset is kept, to know whether a ';' begins its line.
  in_.clear();
  in_.seekg(static_cast<std::streamoff>(offset > 0 ? offset - 1 : 0));
  base_ = offset > 0 ? offset - 1 : 0;
  len_ = pos_ = 0;
  eof_ = false;
  // 64 KiB to start with: it doubles for a longer token, and each open clears what it makes.
  if (buf_.size() < (1u << 16)) buf_.resize(1u << 16);
  if (offset > 0 && !read_more()) return false;
  pos_ = offset > 0 ? 1 : 0;
  return true;
}

// Appends the next part of the file to the window, dropping what lies before the token being read (all
// but one byte). False at the end of the file.
bool CifLoopRows::read_more() {
  if (eof_) return false;
  // The byte before pos_ stays because line_start() looks at it. With pos_ 100 and len_ 500, 99
  // bytes go, 401 move to the front, pos_ becomes 1 and base_ grows by 99, so base_ + pos_ still
  // names the same place in the file. Views into the buffer do not survive this.
  const std::size_t keep = pos_ > 0 ? pos_ - 1 : 0;
  if (keep > 0) {
    std::memmove(buf_.data(), buf_.data() + keep, len_ - keep);
    len_ -= keep;
    pos_ -= keep;
    base_ += keep;
  }
  if (len_ == buf_.size()) buf_.resize(buf_.size() * 2);  // a text field longer than the window
  in_.read(buf_.data() + len_, static_cast<std::streamsize>(buf_.size() - len_));
  const auto got = in_.gcount();
  if (got <= 0) {
    eof_ = true;
    return false;
  }
  len_ += static_cast<std::size_t>(got);
  return true;
}

// How far after pos_ (at least `skip`) `what` stands, reading on as needed; npos when the file ends first.
std::size_t CifLoopRows::find_ahead(std::size_t skip, std::string_view what) {
  std::size_t from = skip;
  for (;;) {
    // Made anew on each round, since read_more() may move or reallocate the buffer. The result
    // counts from pos_ for the same reason.
    const std::string_view window(buf_.data() + pos_, len_ - pos_);
    const auto at = window.find(what, from);
    if (at != std::string_view::npos) return at;
    // Resumes early enough to catch a match split between two reads: for "\n;" and a window of 10
    // bytes the search goes on at 9, the last byte already read.
    from = std::max(skip, window.size() >= what.size() ? window.size() - what.size() + 1 : 0);
    if (!read_more()) return std::string_view::npos;
  }
}

// Walks the tokens until the first value of a loop that holds key, maps names to columns, finds
// where the values end, copies out what was asked for and goes back to the first value for next().
// False with an empty error means that no such loop was found.
bool CifLoopRows::open(const std::filesystem::path& file, std::string_view block, std::string_view key,
                       std::span<const std::string_view> names, std::string& error, std::string* rest,
                       std::string* loop_head) {
  file_ = file;
  in_.open(file, std::ios::binary);
  if (!in_) {
    error = file.string() + " cannot be opened";
    return false;
  }
  start_window(0);
  line_number_ = 1;
  done_ = false;
  tags_.clear();
  const std::string wanted = xtalmath::lower(block);
  const std::string lower_key = xtalmath::lower(key);
  bool seen_block = false, in_block = false, in_tags = false;
  Token t;
  while (next_token(t, no_end, error)) {
    if (!t.quoted && starts_with_word(t.text, "data_")) {
      // With a blank name the second data_ heading ends the search; with a given name, the first
      // heading after the wanted block does.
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
      loop_begin_ = t.begin;
      loop_line_ = t.line;
      continue;
    }
    if (!in_tags) continue;
    if (!t.quoted && t.text[0] == '_') {
      tags_.push_back(xtalmath::lower(t.text));
      continue;
    }
    // Clearing in_tags makes the values of a loop without the key pass unread until the next
    // loop_.
    in_tags = false;  // the first value of the loop
    bool found = false;
    for (const auto& tag : tags_) found = found || tag == lower_key;
    if (!found) continue;
    column_of_name_.assign(names.size(), -1);
    value_line_.assign(names.size(), 0);
    // The map is kept both ways: has() asks by name, next() by column.
    name_of_column_.assign(tags_.size(), -1);
    for (std::size_t n = 0; n < names.size(); ++n)
      for (std::size_t c = 0; c < tags_.size(); ++c)
        if (tags_[c] == xtalmath::lower(names[n])) {
          column_of_name_[n] = static_cast<int>(c);
          name_of_column_[c] = static_cast<int>(n);
        }
    values_begin_ = t.begin;
    values_line_ = t.line;
    // Steps back over the value just read. It is still in the window, as read_more() drops nothing
    // from the start of a token on.
    pos_ = static_cast<std::size_t>(t.begin - base_);
    line_number_ = t.line;
    find_values_end();
    // Reads through the same stream as the window, which is why the window has to be started
    // afresh afterwards. The final resize cuts the text to what was really read.
    auto read_range = [&](std::string& out, std::uint64_t from, std::uint64_t to) {
      in_.clear();
      in_.seekg(static_cast<std::streamoff>(from));
      const std::size_t size = out.size();
      out.resize(size + (to - from));
      in_.read(out.data() + size, static_cast<std::streamsize>(to - from));
      out.resize(size + static_cast<std::size_t>(std::max<std::streamsize>(in_.gcount(), 0)));
    };
    if (rest) {
      rest->clear();
      read_range(*rest, 0, loop_begin_);
      rest->append(static_cast<std::size_t>(end_line_ - loop_line_), '\n');
      in_.clear();
      in_.seekg(0, std::ios::end);
      read_range(*rest, values_end_, static_cast<std::uint64_t>(in_.tellg()));
    }
    if (loop_head) {
      loop_head->clear();
      read_range(*loop_head, loop_begin_, values_begin_);
    }
    start_window(values_begin_);
    line_number_ = values_line_;
    return true;
  }
  return false;
}

std::string CifLoopRows::place() const { return file_.filename().string() + ", line " + std::to_string(line_number_); }

// A quoted '_x' or 'loop_' is a value and ends nothing.
bool CifLoopRows::ends_loop(const Token& t) const {
  return !t.quoted && (t.text[0] == '_' || starts_with_word(t.text, "data_") || starts_with_word(t.text, "save_") ||
                       xtalmath::iequals(t.text, "loop_") || xtalmath::iequals(t.text, "global_") ||
                       xtalmath::iequals(t.text, "stop_"));
}

// Gives false both at the end and on a broken token; the two are told apart by error. Reading
// stops at the file offset end. The token's text points into the window or into folded_, so the
// next call may overwrite it.
bool CifLoopRows::next_token(Token& token, std::uint64_t end, std::string& error) {
  for (;;) {
    if (base_ + pos_ >= end) return false;
    if (pos_ >= len_ && !read_more()) return false;
    const char c = buf_[pos_];
    if (white(c)) {
      if (c == '\n') ++line_number_;
      ++pos_;
      continue;
    }
    if (c != '#') break;
    const std::size_t to = find_ahead(0, "\n");
    // Stops on the line end rather than after it, so that the blank branch above counts the line.
    pos_ = to == std::string_view::npos ? len_ : pos_ + to;
  }
  token.begin = base_ + pos_;
  token.line = line_number_;
  token.quoted = false;
  const char c = buf_[pos_];
  if (c == ';' && line_start()) {
    // The search starts after the opening ';', so an empty field closes at once on the line end
    // that follows it.
    const std::size_t close = find_ahead(1, "\n;");
    if (close == std::string_view::npos || base_ + pos_ + close >= end) {
      error = place() + ": a text field that is not closed";
      return false;
    }
    const std::string_view body(buf_.data() + pos_ + 1, close - 1);
    for (char b : body) line_number_ += b == '\n';
    // Counts the line end before the closing ';', which is not part of body.
    ++line_number_;
    pos_ += close + 2;
    token.quoted = true;
    if (body.starts_with("\\\n") || body.starts_with("\\\r\n")) {
      // Kept in a member because token.text is a view and must outlive this call.
      folded_ = unfold(body);
      token.text = folded_;
    } else {
      token.text = body;
    }
    return true;
  }
  // Brings the whole line into the window before any token is cut from it, so no read moves the
  // bytes while they are scanned.
  std::size_t line_end = find_ahead(0, "\n");
  line_end = line_end == std::string_view::npos ? len_ : pos_ + line_end;
  if (c == '\'' || c == '"') {
    // A quote ends the value only where a blank or the end of the line follows it.
    std::size_t e = pos_ + 1;
    for (;; ++e) {
      if (e >= line_end) {
        error = place() + ": a quoted value that does not end on its line";
        return false;
      }
      // 'a dog's life' is one value: the quote before the s has no blank after it.
      if (buf_[e] == c && (e + 1 >= line_end || white(buf_[e + 1]))) break;
    }
    token.text = std::string_view(buf_.data() + pos_ + 1, e - pos_ - 1);
    token.quoted = true;
    pos_ = e + 1;
    return true;
  }
  std::size_t e = pos_;
  while (e < line_end && !white(buf_[e])) ++e;
  token.text = std::string_view(buf_.data() + pos_, e - pos_);
  pos_ = e;
  return true;
}

// Rows of numbers hold no '_': only lines that do are read token by token for the name that ends the loop.
void CifLoopRows::find_values_end() {
  for (;;) {
    if (pos_ >= len_ && !read_more()) break;
    // A text field is passed over whole, as its lines may hold words that look like data names.
    if (buf_[pos_] == ';' && line_start()) {
      const std::size_t close = find_ahead(1, "\n;");
      if (close == std::string_view::npos) break;  // the reader says so when it gets there
      for (std::size_t i = pos_; i < pos_ + close + 1; ++i) line_number_ += buf_[i] == '\n';
      pos_ += close + 2;
      continue;
    }
    const std::size_t to = find_ahead(0, "\n");
    const std::size_t length = to == std::string_view::npos ? len_ - pos_ : to;
    const std::uint64_t line_end = base_ + pos_ + length;
    // Each word that ends a loop contains a '_', as does every data name, so a line without one
    // needs no closer look.
    if (std::memchr(buf_.data() + pos_, '_', length)) {
      Token t;
      std::string ignored;  // a broken token is reported when the rows are read
      while (next_token(t, line_end, ignored))
        if (ends_loop(t)) {
          values_end_ = t.begin;
          end_line_ = t.line;
          return;
        }
    }
    // Set from the file offset, because next_token() may have moved both pos_ and the window. The
    // line end itself was not consumed, so it is counted once, below.
    pos_ = static_cast<std::size_t>(line_end - base_);
    if (to == std::string_view::npos) break;
    ++pos_;
    ++line_number_;
  }
  // No name followed, so the values run to the end of the file.
  values_end_ = base_ + len_;
  end_line_ = line_number_;
}

// values needs a place for each name given to open(). Everything starts as NaN, so nulls and
// missing columns are simply skipped. After the end or an error, done_ makes each later call
// false.
bool CifLoopRows::next(std::span<double> values, std::string& error) {
  for (auto& v : values) v = std::numeric_limits<double>::quiet_NaN();
  if (done_) return false;
  for (std::size_t c = 0; c < tags_.size(); ++c) {
    Token token;
    if (!next_token(token, values_end_, error)) {
      done_ = true;
      // Running out before the first column is the regular end; running out later is a broken row.
      if (!error.empty() || c == 0) return false;
      error = place() + ": the loop ends inside a row (" + std::to_string(c) + " of " + std::to_string(tags_.size()) +
              " values)";
      return false;
    }
    const int n = name_of_column_[c];
    // A column nobody asked for is stepped over unparsed, so it may hold text.
    if (n < 0 || (!token.quoted && (token.text == "?" || token.text == "."))) continue;
    std::string_view number = trim_all(token.text);
    // Cuts a bracketed uncertainty: "12.34(5)" is read as 12.34. The plus goes next because
    // from_chars does not take one.
    number = number.substr(0, number.find('('));
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || number.empty() || !std::isfinite(value)) {
      done_ = true;
      // After a text field the reader already stands on a later line, so place() is pointed back
      // to where the value began.
      line_number_ = token.line;
      error = place() + ": " + tags_[c] + " '" + std::string(token.text) + "' is not a number";
      return false;
    }
    values[static_cast<std::size_t>(n)] = value;
    value_line_[static_cast<std::size_t>(n)] = token.line;
  }
  return true;
}

// Relies on the lines next() noted, so it belongs to the row read last.
bool CifLoopRows::whole_number(std::span<const double> values, std::size_t n, int& whole, std::string& error) {
  whole = 0;
  if (std::isnan(values[n])) return true;
  if (const std::optional<int> w = fortio::whole_number(values[n])) {
    whole = *w;
    return true;
  }
  done_ = true;
  line_number_ = value_line_[n];
  // The column exists here: a missing one gives NaN, which returned above.
  const std::string& tag = tags_[static_cast<std::size_t>(column_of_name_[n])];
  error = place() + ": " + fortio::whole_number_refusal_words(tag, values[n]);
  return false;
}

}  // namespace orvex
