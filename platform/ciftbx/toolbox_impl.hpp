// Private: the state of a Toolbox, shared by its reading and writing halves.
#pragma once

#include "ciftbx/dictionary.hpp"
#include "ciftbx/toolbox.hpp"
#include "writer.hpp"

#include <gemmi/cifdoc.hpp>

#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace ciftbx {

struct Toolbox::Impl {
  // Where a data name of a block is: a pair (column -1) or a column of a loop (loop numbers from 1).
  struct Entry {
    std::size_t item = 0;
    int column = -1;
    int loop = 0;
  };
  struct BlockIndex {
    std::unordered_map<std::string, Entry> names;  // lower case
    std::vector<std::size_t> loops;                // item index of loop n at n - 1
  };
  // The packet of a loop being read and the columns already read in it.
  struct Cursor {
    long packet = -1;
    std::vector<char> read;
  };
  // A text field being read line by line: the lines not yet given.
  struct TextRead {
    bool active = false;  // more lines remain
    std::string key;      // the data name, lower case
    std::string_view rest;
  };
  // A value lately read, so that writing it again writes it as the input had it.
  struct Recent {
    bool numeric = false;
    std::string text;
    double value = 0.0;
    double su = 0.0;
    std::string raw;
  };

  Options options;
  std::array<int, 4> units{0, 0, 0, 0};
  MessageSink sink;
  std::vector<std::string> messages;
  std::optional<Dictionary> dictionary;

  bool stop = false;
  std::string errmess;
  std::string errbloc;
  int errrec = 0;

  gemmi::cif::Document doc;
  std::vector<BlockIndex> index;
  std::string input_path;
  int current = -1;
  std::size_t next_block = 0;
  std::vector<Cursor> cursors;

  std::string type;
  int list = 0;
  bool loop_more = false;
  TextRead text;
  std::array<Recent, 8> recent{};
  std::size_t recent_next = 0;

  detail::CifWriter writer;

  // Reporting.
  void message(std::string text);
  void error(std::string text, long line = 0, std::string block = {});  // not fatal
  void fatal(std::string text, long line = 0, std::string block = {});

  // Reading.
  void clear_input();
  void open_input();  // no input and no error, as a new input begins
  bool index_input();
  void check_input_against_dictionary();
  void select(int block);
  const Entry* lookup(std::string_view key) const;
  const std::string* read_value(const std::string& key);
  std::string column_type(const Entry& e) const;
  std::string next_text_line();
  void remember_text(std::string text, std::string raw);
  void remember_number(double value, double su, std::string raw);
  const Recent* recall_text(std::string_view text) const;
  const Recent* recall_number(double value, double su, bool single) const;

  // Writing.
  bool after_write(bool ok);
  bool write_number(std::string_view name, double value, double su, bool single);
  void check_output_name(std::string_view name);
};

}  // namespace ciftbx
