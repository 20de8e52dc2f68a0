// CIF TABLES: the data block of a CIF that the publication tables are made from, read through the CIF
// toolbox layer: its single-valued items (with those of the blocks after it), its loops and the
// symmetry-operator texts; and the case-insensitive comparisons of the module.
#pragma once

#include "ciftbx/contents.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace orvex::cif_tables {

// One single-valued item as the tables see it. A text field has a blank value (length 0 in the tables)
// and keeps its lines for the resolve option.
struct TablesItem {
  std::string name;   // as the CIF writes it
  std::string value;  // as the CIF writes it, quotes removed; empty for a text field
  bool text_field = false;
  std::string text;  // a text field's content
};

struct TablesCif {
  std::string block;                       // the chosen block's name without "data_"
  std::vector<TablesItem> items;           // "_data", "_tabno", "_comno" first; the first of a name wins
  std::vector<std::string> symops;         // operator texts of the chosen block, in CIF order
  std::vector<ciftbx::ContentLoop> loops;  // the chosen block's loops in file order

  // The first item of that name, letter case ignored; nullptr when absent.
  const TablesItem* find(std::string_view name) const;
  TablesItem* find(std::string_view name);
};

enum class ReadAnswer { loaded, failed, cancelled };

// Reads the CIF of the structure folder for the tables: asks for each block in turn "Select data from  : "
// (Yes takes it, No goes on, Cancel gives `cancelled`); reports a missing or unreadable file and a file
// without an accepted block in a box and gives `failed`. The compound name becomes "_comno".
ReadAnswer read_tables_cif(std::string_view name, std::string_view compound, TablesCif& out);
// The same for a CIF already read (tests, the embedded files of a CIF).
ReadAnswer choose_tables_block(const ciftbx::Contents& contents, std::string_view compound, TablesCif& out);

// A box's words on a file of the tables that cannot be opened, after `head` ("Cannot open file"): the name as
// given and, for a file that is not there, the folder it was looked for in ("Cannot open file x.cif: there is
// no x.cif in /data/abc"); else the reason, on a line of its own. A blank name is said to be one, with
// `what` the file asked for ("the CIF to read"). Every name is taken literally in the box.
std::string cannot_open_text(std::string_view head, std::string_view name, std::string_view what,
                             std::string_view reason = {});

// Letter case ignored: a begins with b (an empty b always does).
bool starts_with_nocase(std::string_view a, std::string_view b);
bool equals_nocase(std::string_view a, std::string_view b);
// The first position of b in a, letter case ignored; npos when there is none.
std::size_t find_nocase(std::string_view a, std::string_view b);
std::string lower_case(std::string_view s);
// Without the blanks (and tabs and carriage returns) at its end.
std::string trim_right(std::string_view s);

}  // namespace orvex::cif_tables
