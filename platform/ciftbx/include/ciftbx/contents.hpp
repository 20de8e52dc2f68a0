// ciftbx contents: a whole CIF as its blocks, data items and loops in file order, for readers that walk
// a CIF rather than ask for items by name (the publication tables). Values are kept as the CIF writes
// them; value_text() gives a value without its quotes, a text field as its lines.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ciftbx {

struct ContentPair {
  std::string name;  // as written
  std::string raw;   // the value token as written: quotes kept, a text field with its semicolons
  long line = 0;     // of the data name
};

struct ContentLoop {
  std::vector<std::string> names;  // as written, in column order
  std::vector<std::string> raw;    // values row after row, as written
  long line = 0;                   // of "loop_"
  std::size_t rows() const { return names.empty() ? 0 : raw.size() / names.size(); }
};

struct ContentBlock {
  std::string name;  // without "data_"
  std::vector<ContentPair> pairs;
  std::vector<ContentLoop> loops;
};

struct Contents {
  std::vector<ContentBlock> blocks;
  std::string error;  // empty when the whole file was read; else why not (missing, syntax and its line)
  bool ok() const { return error.empty(); }
};

// Reads a CIF file (a name differing in letter case from the file on disk finds it), or CIF text.
Contents read_contents(const std::filesystem::path& file);
Contents read_contents_text(std::string_view text, const std::string& source);

// A value without its quotes; a text field's content between its semicolon lines.
std::string value_text(std::string_view raw);
bool value_is_text_field(std::string_view raw);
// "?" or "." unquoted.
bool value_is_null(std::string_view raw);

// The line of a CIF file where the data name stands in the block (any block for a blank one; a name in a
// loop's header gives the line of "loop_"), names compared without regard to case; 0 when it is not there.
// For the words that refuse a value of the file, which name its line.
long item_line(const std::filesystem::path& file, std::string_view block, std::string_view name);

}  // namespace ciftbx
