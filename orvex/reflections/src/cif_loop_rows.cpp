// Reading the rows of one CIF loop straight from the file (see cif_loop_rows.hpp).
#include "cif_loop_rows.hpp"

#include <charconv>
#include <cmath>
#include <limits>

#include "xtalmath/text.hpp"

namespace orvex {
namespace {

bool starts_with_word(std::string_view text, std::string_view word) {
  if (text.size() < word.size()) return false;
  for (std::size_t i = 0; i < word.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  return true;
}

std::string_view first_word(std::string_view text) {
  text = xtalmath::trim_white(text);
  const auto end = text.find_first_of(" \t");
  return text.substr(0, end);
}

// A line that ends a loop's values: a data name, a new loop, block or frame.
bool ends_values(std::string_view text) {
  return !text.empty() && (text[0] == '_' || starts_with_word(text, "loop_") || starts_with_word(text, "data_") ||
                           starts_with_word(text, "save_") || starts_with_word(text, "global_") ||
                           starts_with_word(text, "stop_"));
}

}  // namespace

bool CifLoopRows::open(const std::filesystem::path& file, std::string_view block, std::string_view key,
                       std::span<const std::string_view> names, std::string& error) {
  file_ = file;
  buffer_.resize(1 << 20);
  in_.rdbuf()->pubsetbuf(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
  in_.open(file, std::ios::binary);
  if (!in_) {
    error = file.string() + " cannot be opened";
    return false;
  }
  const std::string wanted_block = block.empty() ? std::string() : "data_" + xtalmath::lower(block);
  bool in_block = false;
  bool seen_block = false, in_text = false, in_tags = false;
  const std::string lower_key = xtalmath::lower(key);
  while (std::getline(in_, line_)) {
    ++line_number_;
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    if (!line_.empty() && line_[0] == ';') {
      in_text = !in_text;
      continue;
    }
    if (in_text) continue;
    const std::string_view text = xtalmath::trim_white(line_);
    if (text.empty() || text[0] == '#') continue;
    if (starts_with_word(text, "data_")) {
      if (seen_block && (wanted_block.empty() || in_block)) break;  // the block has ended
      seen_block = true;
      in_block = wanted_block.empty() || xtalmath::lower(first_word(text)) == wanted_block;
      in_tags = false;
      continue;
    }
    if (!in_block) continue;
    if (starts_with_word(text, "loop_")) {
      in_tags = true;
      tags_.clear();
      continue;
    }
    if (!in_tags) continue;
    if (text[0] == '_') {
      tags_.push_back(xtalmath::lower(first_word(text)));
      continue;
    }
    in_tags = false;
    bool found = false;
    for (const auto& t : tags_) found = found || t == lower_key;
    if (!found) continue;
    column_of_name_.assign(names.size(), -1);
    name_of_column_.assign(tags_.size(), -1);
    for (std::size_t n = 0; n < names.size(); ++n)
      for (std::size_t c = 0; c < tags_.size(); ++c)
        if (tags_[c] == xtalmath::lower(names[n])) {
          column_of_name_[n] = static_cast<int>(c);
          name_of_column_[c] = static_cast<int>(n);
        }
    pos_ = 0;
    pending_ = true;
    return true;
  }
  return false;
}

std::string CifLoopRows::place() const { return file_.filename().string() + ", line " + std::to_string(line_number_); }

bool CifLoopRows::next_token(std::string_view& token, bool& ended) {
  for (;;) {
    if (!pending_) {
      if (!std::getline(in_, line_)) {
        ended = true;
        return false;
      }
      ++line_number_;
      if (!line_.empty() && line_.back() == '\r') line_.pop_back();
      pos_ = 0;
      const std::string_view text = xtalmath::trim_white(line_);
      if (ends_values(text) || (!line_.empty() && line_[0] == ';')) {
        ended = true;
        return false;
      }
    }
    pending_ = true;
    while (pos_ < line_.size() && (line_[pos_] == ' ' || line_[pos_] == '\t')) ++pos_;
    if (pos_ >= line_.size() || line_[pos_] == '#') {
      pending_ = false;
      continue;
    }
    std::size_t end = pos_;
    if (line_[pos_] == '\'' || line_[pos_] == '"') {
      const char quote = line_[pos_];
      end = pos_ + 1;
      while (end < line_.size() && !(line_[end] == quote && (end + 1 == line_.size() || line_[end + 1] == ' ' ||
                                                                line_[end + 1] == '\t')))
        ++end;
      token = std::string_view(line_).substr(pos_ + 1, end - pos_ - 1);
      pos_ = end + 1;
      return true;
    }
    while (end < line_.size() && line_[end] != ' ' && line_[end] != '\t') ++end;
    token = std::string_view(line_).substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }
}

bool CifLoopRows::next(std::span<double> values, std::string& error) {
  for (auto& v : values) v = std::numeric_limits<double>::quiet_NaN();
  if (done_) return false;
  for (std::size_t c = 0; c < tags_.size(); ++c) {
    std::string_view token;
    bool ended = false;
    if (!next_token(token, ended)) {
      done_ = true;
      if (c == 0) return false;
      error = place() + ": the loop ends inside a row (" + std::to_string(c) + " of " +
              std::to_string(tags_.size()) + " values)";
      return false;
    }
    const int n = name_of_column_[c];
    if (n < 0 || token == "?" || token == ".") continue;
    std::string_view number = token.substr(0, token.find('('));
    if (!number.empty() && number[0] == '+') number.remove_prefix(1);
    double value = 0;
    const auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (ec != std::errc() || end != number.data() + number.size() || number.empty() || !std::isfinite(value)) {
      done_ = true;
      error = place() + ": " + tags_[c] + " '" + std::string(token) + "' is not a number";
      return false;
    }
    values[static_cast<std::size_t>(n)] = value;
  }
  return true;
}

}  // namespace orvex
