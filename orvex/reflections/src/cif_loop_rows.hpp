// The rows of one loop of a CIF read straight from the file, its columns found by name once before the
// first row, every value read as a number with the line it stands on. Reflection loops of several hundred
// thousand rows go through here at the speed of the disk rather than item by item through the toolbox.
#pragma once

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
  // and the columns of `names` in it. False when there is no such loop, or when the file cannot be opened
  // (then error says so).
  bool open(const std::filesystem::path& file, std::string_view block, std::string_view key,
            std::span<const std::string_view> names, std::string& error);

  // Whether the loop has the n-th column of the names given to open().
  bool has(std::size_t n) const { return column_of_name_[n] >= 0; }

  // The next row's values, in the order of the names given to open(); a column the loop lacks, and the
  // values "?" and ".", give NaN. False at the end of the loop, and on a value that is not a number or a
  // loop that ends inside a row: then error names the file, the line and the column.
  bool next(std::span<double> values, std::string& error);

private:
  bool next_token(std::string_view& token, bool& ended);
  std::string place() const;

  std::filesystem::path file_;
  std::ifstream in_;
  std::vector<char> buffer_;
  std::string line_;
  std::size_t pos_ = 0;
  long line_number_ = 0;
  bool pending_ = false;       // line_ holds the first row of the loop, not yet read
  std::vector<std::string> tags_;
  std::vector<int> column_of_name_;  // per name: its column, -1 when missing
  std::vector<int> name_of_column_;  // per column: the name's index, -1 when not asked for
  bool done_ = false;
};

}  // namespace orvex
