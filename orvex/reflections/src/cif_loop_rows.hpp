// The rows of one loop of a CIF read straight from the file through a window of a megabyte, its columns
// found by name once before the first row, every value read as a number with the line it stands on.
// Reflection loops of a million rows go through here at the speed of the disk rather than item by item
// through the toolbox; the reader also gives the rest of the file, so that the toolbox parses only that.
//
// Values are CIF tokens: bare, quoted ('...' or "..." ending at the quote that a blank follows), or text
// fields (between lines that begin with ';', folded where the field begins with ";\"); comments run from
// '#' to the end of the line. The loop ends at the next data name or reserved word (data_, loop_, save_,
// global_, stop_), wherever on a line it stands.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class CifLoopRows {
 public:
  // Finds, in the block named `block` (the first block when blank), the loop holding the data name `key`,
  // and the columns of `names` in it. False when there is no such loop, or when the file cannot be read
  // (then error says so). Once the loop is found, `rest` (when given) receives the file without the
  // loop, the loop's line ends kept so that every other line keeps its number, and `loop_head` the
  // loop's text before its first value.
  bool open(const std::filesystem::path& file, std::string_view block, std::string_view key,
            std::span<const std::string_view> names, std::string& error, std::string* rest = nullptr,
            std::string* loop_head = nullptr);

  // Whether the loop has the n-th column of the names given to open().
  bool has(std::size_t n) const { return column_of_name_[n] >= 0; }

  // The next row's values, in the order of the names given to open(); a column the loop lacks, and the
  // unquoted values "?" and ".", give NaN. False at the end of the loop, and on a value that is not a
  // number or a loop that ends inside a row: then error names the file, the line and the column.
  bool next(std::span<double> values, std::string& error);

  // The value of the n-th name in the row next() gave, as a whole number of int's range (an index, a batch),
  // rounded to the nearest; 0 for NaN (a missing column or a null), which is the caller's to judge. False for
  // a value beyond int's range, which is refused as a value that is not a number is: error names the file, the
  // line and the data name, and the loop gives no more rows.
  bool whole_number(std::span<const double> values, std::size_t n, int& whole, std::string& error);

 private:
  static constexpr std::uint64_t no_end = ~std::uint64_t{0};
  struct Token {
    std::string_view text;  // valid until the next token is read
    std::uint64_t begin = 0;
    long line = 0;
    bool quoted = false;  // quoted or a text field: never a data name, a reserved word or a null
  };
  bool next_token(Token& token, std::uint64_t end, std::string& error);
  bool ends_loop(const Token& token) const;
  bool read_more();
  std::size_t find_ahead(std::size_t skip, std::string_view what);
  void find_values_end();
  bool start_window(std::uint64_t offset);
  bool line_start() const { return base_ + pos_ == 0 || buf_[pos_ - 1] == '\n'; }
  std::string place() const;

  std::filesystem::path file_;
  std::ifstream in_;
  std::string buf_;  // the window: file bytes from base_, len_ of them
  std::size_t len_ = 0, pos_ = 0;
  std::uint64_t base_ = 0;
  bool eof_ = false;
  long line_number_ = 1;
  std::uint64_t loop_begin_ = 0, values_begin_ = 0, values_end_ = 0;
  long loop_line_ = 0, values_line_ = 0, end_line_ = 0;
  std::string folded_;  // a folded text field's value
  std::vector<std::string> tags_;
  std::vector<int> column_of_name_;  // per name: its column, -1 when missing
  std::vector<int> name_of_column_;  // per column: the name's index, -1 when not asked for
  std::vector<long> value_line_;     // per name: the line of its value in the row last read
  bool done_ = false;
};

}  // namespace orvex
