// The rows of one loop of a CIF read straight from its text, its columns found by name once before the
// first row, every value read as a number with the line it stands on. Reflection loops of a million rows
// go through here at the speed of the disk rather than item by item through the toolbox; the reader
// knows the loop's extent, so that a caller can hand the toolbox the rest of the file without it.
//
// Values are CIF tokens: bare, quoted ('...' or "..." ending at the quote that a blank follows), or text
// fields (between lines that begin with ';', folded where the field begins with ";\"); comments run from
// '#' to the end of the line. The loop ends at the next data name or reserved word (data_, loop_, save_,
// global_, stop_), wherever on a line it stands.
#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

class CifLoopRows {
public:
  // Finds, in the block named `block` (the first block when blank), the loop holding the data name `key`,
  // and the columns of `names` in it. False when there is no such loop, or when the file cannot be read
  // (then error says so).
  bool open(const std::filesystem::path& file, std::string_view block, std::string_view key,
            std::span<const std::string_view> names, std::string& error);
  // The same on the text of `file` that the caller has read and keeps while the rows are read.
  bool open_text(std::string_view text, const std::filesystem::path& file, std::string_view block,
                 std::string_view key, std::span<const std::string_view> names, std::string& error);

  // Whether the loop has the n-th column of the names given to open().
  bool has(std::size_t n) const { return column_of_name_[n] >= 0; }

  // The loop in the text, from its "loop_" to the end of its last value, once open() found it.
  std::size_t loop_begin() const { return loop_begin_; }
  std::size_t loop_end() const { return values_end_; }
  long loop_lines() const { return loop_lines_; }  // the line ends between the two

  // The next row's values, in the order of the names given to open(); a column the loop lacks, and the
  // unquoted values "?" and ".", give NaN. False at the end of the loop, and on a value that is not a
  // number or a loop that ends inside a row: then error names the file, the line and the column.
  bool next(std::span<double> values, std::string& error);

private:
  struct Token {
    std::string_view text;
    std::size_t begin = 0;
    long line = 0;
    bool quoted = false;  // quoted or a text field: never a data name, a reserved word or a null
  };
  bool next_token(Token& token, std::size_t end, std::string& error);
  bool ends_loop(const Token& token) const;
  std::size_t find_values_end(std::size_t from);
  std::string place() const;

  std::filesystem::path file_;
  std::string owned_;
  std::string_view text_;
  std::size_t pos_ = 0;
  std::size_t loop_begin_ = 0, values_end_ = 0;
  long loop_lines_ = 0;
  long line_number_ = 1;
  std::string folded_;  // a folded text field's value
  std::vector<std::string> tags_;
  std::vector<int> column_of_name_;  // per name: its column, -1 when missing
  std::vector<int> name_of_column_;  // per column: the name's index, -1 when not asked for
  bool done_ = false;
};

}  // namespace orvex
