// SHELX cards continued over several lines: the one reading of the "=" mark that every reader and copier of
// the suite's instruction files keeps to. Header-only, so that the libraries that link no more than the
// maths library (the solver's own, the reflection records') read continued cards as the rest do; the card
// fields of orvex/core hand the same functions on.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace xtalmath {

namespace continued_cards_detail {
inline std::string_view without_trailing_blanks(std::string_view line) {
  while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r' || line.back() == '\n'))
    line.remove_suffix(1);
  return line;
}
// The line up to a comment ("!" starts one), without trailing blanks: the mark stands before the comment.
inline std::string_view before_comment(std::string_view line) {
  return without_trailing_blanks(line.substr(0, line.find('!')));
}
}  // namespace continued_cards_detail

// A SHELX card goes on over the lines after it while each ends in "=" (its last field, after blanks, tabs
// and a carriage return are dropped, before a comment that "!" starts; "a=" ends in a word, not in the mark): the first
// continuation line whatever it holds, each further one where it begins with a blank or a tab, as a continuation line
// does (a line that begins in column 1 is a card of its own). So the solver and the refinement read them, and every
// reader and copier of cards takes them so, whatever the number of lines.
inline bool ends_continued(std::string_view line) {
  const std::string_view text = continued_cards_detail::before_comment(line);
  // The mark is a field of its own: "a=" ends in a word.
  return !text.empty() && text.back() == '=' &&
         (text.size() == 1 || text[text.size() - 2] == ' ' || text[text.size() - 2] == '\t' ||
          text[text.size() - 2] == ',');
}

inline bool continues_card(std::string_view next, bool first_continuation) {
  return first_continuation || (!next.empty() && (next.front() == ' ' || next.front() == '\t'));
}

// The index of the last line of the card that begins at lines[first] (first itself for a card of one line);
// `text` gives a line's text where the lines are records that hold it.
template <class Lines, class Text = std::identity>
std::size_t last_card_line(const Lines& lines, std::size_t first, Text text = {}) {
  std::size_t i = first;
  while (i + 1 < lines.size() && ends_continued(text(lines[i])) && continues_card(text(lines[i + 1]), i == first)) ++i;
  return i;
}

// A line of a card without its continuation mark: the "=" at its end (with the comment after it) and the
// carriage return dropped.
inline std::string_view without_continuation(std::string_view line) {
  if (!ends_continued(line)) return continued_cards_detail::without_trailing_blanks(line);
  std::string_view text = continued_cards_detail::before_comment(line);
  text.remove_suffix(1);
  return text;
}

namespace continued_cards_detail {
template <class Lines, class Take>
std::string joined(const Lines& lines, std::size_t first, std::size_t last, char between, Take take) {
  std::string text;
  for (std::size_t i = first; i <= last && i < lines.size(); ++i) {
    if (i > first) text += between;
    text += take(std::string_view(lines[i]));
  }
  return text;
}
}  // namespace continued_cards_detail

// The text of the card on lines[first..last], to part into fields: its lines without their continuation
// marks, joined by blanks.
template <class Lines>
std::string joined_card(const Lines& lines, std::size_t first, std::size_t last) {
  return continued_cards_detail::joined(lines, first, last, ' ', without_continuation);
}

// The card's lines as given (each without its line end), joined by line breaks, for a copier that writes the
// card line for line.
template <class Lines>
std::string card_lines(const Lines& lines, std::size_t first, std::size_t last) {
  return continued_cards_detail::joined(lines, first, last, '\n', [](std::string_view l) { return l; });
}

// The last field of a line that ends in a "=" glued to it ("UNIT 24 44=", before a comment): no continuation mark
// for any reader of the suite, while the solver, as the programs it follows, would take it for one and read the
// next card as this one's continuation line. Empty for any other line.
inline std::string_view glued_mark_field(std::string_view line) {
  const std::string_view text = continued_cards_detail::before_comment(line);
  if (text.empty() || text.back() != '=' || ends_continued(line)) return {};
  const std::size_t blank = text.find_last_of(" \t,");
  return blank == std::string_view::npos ? text : text.substr(blank + 1);
}

// The refusal of a card with such a field, where it stands ("sucrose.ins, line 7"): "sucrose.ins, line 7: the
// "=" of 44= is no continuation mark, which stands apart from the last field (the UNIT card)". Empty for a line
// without one, and for a title, whose text is the user's own.
inline std::string glued_mark_fault(std::string_view keyword, std::string_view line, std::string_view where) {
  const std::string_view field = glued_mark_field(line);
  if (field.empty() || keyword == "TITL") return {};
  return std::string(where) + ": the \"=\" of " + std::string(field) +
         " is no continuation mark, which stands apart from the last field (the " + std::string(keyword) + " card)";
}

}  // namespace xtalmath
