// Reading the program's input lines: the token helpers that every directive reader uses on blank-padded
// lines, and the free-format card reader of the scattering-factor file.
#pragma once

#include <array>
#include <span>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace wkob92 {

// Left-justifies text in place (its size kept, blanks appended) and returns the length without trailing
// blanks; -1 for an all-blank text, which is left as it was.
int SHIFT(std::string& text);

// Cuts the first word (at most 40 characters) off a left-justified line: the word's characters are blanked
// in the line, the line is left-justified again. Returns the rest length (-1 when nothing remains).
// A word longer than 40 characters gives up only its first 40; the rest stays at the front of the line.
int CUTST(std::string& line, std::string& word);

// The numbers of a line, as the directive readers take them.
struct Numbers {
  std::array<float, 40> reals{};
  std::array<int, 40> integers{};
  int count = 0;
  // In: n > 0 asks for at most n values, 0 for the whole line. Out: 1 when the line ran out, -1 at a
  // character that is no part of a number, unchanged otherwise (n values read, or an empty line).
  int status = 0;
  // The word that stopped the reading when status is -1 ("1e30", "nan"), for the refusal to name.
  std::string refused;
};
// Reads the blank-separated numbers of a line. A word may hold digits, one leading "-" and one point; the
// integer value keeps the digits before the point only.
Numbers GETNUM(std::string_view line, int limit = 0);

// a-z to A-Z (and back) in place; other characters unchanged.
void UCASE(std::string& text);
void LCASE(std::string& text);

// One card of the scattering-factor file and the free-format reads over it. Columns count from 1.
class CardBuffer {
 public:
  // Loads a line: the card is the first 80 characters, blank padded; the reads start at column 1.
  void load(std::string_view line);
  // Load with an explicit last column that may be examined.
  void load(std::string_view line, int length);

  char at(int column) const { return card_[static_cast<std::size_t>(column - 1)]; }
  int position() const { return position_; }
  void set_position(int column) { position_ = column; }
  int length() const { return length_; }
  int token_start() const { return token_start_; }

  // First column from position on whose character is not / is in the set; -1 when none (or position <= 0).
  int KNE(int position, std::string_view set) const;
  int KEQ(int position, std::string_view set) const;
  // Reads the next word delimited by the set; false when no word is left.
  bool JRCX(std::string& word, std::string_view set);
  // JRCX with blank and comma.
  bool JRCA(std::string& word) { return JRCX(word, separators); }
  // The next integer: parentheses, blanks and commas before it skipped, a fraction after a point skipped.
  int JREDI();
  // One real at the read position: 0 read, 1 not a number at all, -1 a bad character inside it.
  int KINPT(float& value);
  // n reals after separators: 0 all read, -1 none left, 1 a bad number.
  int KREDF(std::span<float> values);
  // As KREDF, the values cleared first: 0 all read, 1 none left, -1 a bad number.
  int JREDF(std::span<float> values);

  static constexpr std::string_view separators = " ,";
  static constexpr std::string_view integer_prefix = "() ,";

 private:
  std::array<char, 80> card_{};
  int position_ = 1;
  int length_ = 80;
  int token_start_ = 0;
};

}  // namespace wkob92
