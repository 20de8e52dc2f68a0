// Private: the CIF writer behind the toolbox's P... calls. It lays out items at the value column, quotes
// nothing itself (tokens come ready), keeps a loop until it ends so that its columns can be aligned, and
// writes the file beside its target, renaming it into place only when it is closed.
#pragma once

#include <syskit/atomic_file.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace ciftbx::detail {

struct Layout {
  int line_length = 80;
  int value_column = 0;    // 1-based column of item values; 0: one blank after the name
  int decimal_column = 0;  // 1-based column of the decimal point of numbers; 0: use value_column
  bool tabs = true;        // loop names indented, loop values in aligned columns
};

class CifWriter {
 public:
  Layout layout;

  bool open(const std::filesystem::path& path);
  bool is_open() const { return out_ != nullptr; }
  // Ends what is pending and renames the file into place.
  bool close();
  // Drops the output: the target stays as it was.
  void discard();

  // Each returns false, with last_error() set, when it refuses (no data block, a data name written twice,
  // no loop open) or when the file could not be written (failed() is then true as well).
  bool block(std::string_view name);
  bool item(std::string_view name, const std::string& token, bool numeric);
  bool item_text(std::string_view name, const std::vector<std::string>& lines);
  bool text_line(std::string_view name, std::string_view line);
  bool loop_name(std::string_view name);
  bool loop_value(const std::string& token);
  bool loop_text(std::string_view column, const std::vector<std::string>& lines);
  bool loop_text_line(std::string_view column, std::string_view line);
  bool comment(std::string_view text);
  bool raw(std::string_view line);

  bool failed() const { return failed_; }
  const std::string& last_error() const { return error_; }
  // Notes on what the writer mended (an incomplete loop row filled, an empty loop left out).
  std::vector<std::string> take_notes();
  const std::filesystem::path& path() const { return path_; }

 private:
  struct Cell {
    enum Kind { Value, Text, Comment, Raw } kind = Value;
    std::string token;               // Value; the line of Comment and Raw
    std::vector<std::string> lines;  // Text
    std::string column;              // Text: the data name it was given for, lower case
  };
  struct Loop {
    std::vector<std::string> names;
    std::vector<Cell> cells;
    bool indent = false;
    bool aligned = false;
    std::size_t values = 0;
  };

  bool emit(std::string_view line);
  bool end_text();
  bool flush_loop();
  bool end_pending();
  bool refuse(std::string message);
  bool claim_name(std::string_view name);
  bool need_block();

  std::unique_ptr<syskit::AtomicWriter> out_;
  std::filesystem::path path_;
  bool failed_ = false;
  std::string error_;
  std::vector<std::string> notes_;
  long lines_ = 0;
  bool in_block_ = false;
  std::unordered_set<std::string> names_;  // data names written in the current block, lower case
  std::string text_name_;                  // the item whose text field is open, lower case
  std::unique_ptr<Loop> loop_;
};

}  // namespace ciftbx::detail
