// CIF TABLES: one output line from the entries of a filled-in template, with numbers in CIF notation
// (1.2345(6)) scaled and rounded as the template asks.
#pragma once

#include <string>
#include <vector>

namespace orvex::cif_tables {

// One entry of a template: a literal piece or a data field.
struct TemplateField {
  std::string name;      // the data name with its "_"; empty for a literal piece
  std::string text;      // the literal characters, or the field's value once filled in
  bool numeric = false;  // ":" given: the value is reformatted as a number with its s.u.
  int column = 0;        // 0: after what is on the line; n > 0 starts at column n; -n ends at column n
  int power = 0;         // value and s.u. times 10^power, shown with power decimals fewer
  int max_decimals = 20;
  bool literal() const { return name.empty(); }
};

// A numeric text reformatted: "1234.5(6)" with power -3 is "1.2345(6)"; with at most 2 decimals
// "1.23(1)". Text that is no number ("?") comes back unchanged.
std::string reformat_number(const std::string& text, int power, int max_decimals);

// The line of the entries placed at their columns (at most 128), followed by one blank.
std::string tables_line(const std::vector<TemplateField>& fields);

}  // namespace orvex::cif_tables
