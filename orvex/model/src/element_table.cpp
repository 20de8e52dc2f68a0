// ELEMENT_TABLE: loading element.dat and nscat.dat, and the two look-ups.
#include "orvex/model/element_table.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/lines.hpp"
#include "fortio/read.hpp"
#include "orvex/core/fatal.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

// Holds the element data shared by the look-ups. read_element_files clears a table, fills its rows
// from element.dat and then adds neutron values from nscat.dat. Rows are filled by position, so
// both files must list the elements in the same order, and a look-up by atomic number also relies
// on that number being the row position. Trouble with element.dat ends the program, while trouble
// with nscat.dat gives a message and leaves the remaining neutron values unread.
ElementTable ELEMENT_TABLE;

namespace {

constexpr std::size_t line_buffer = 80;

// The blank test comes first, because front() must not be called on an empty line.
bool is_skipped(std::string_view line) { return xtalmath::is_blank(line) || line.front() == '#'; }

// The data file `name` in `folder`, looked up without regard to case when the exact name is
// missing; nullopt when there is no such regular file.
std::optional<std::filesystem::path> data_file(std::string_view folder, std::string_view name) {
  // An unset folder must not pick up a stray file from the current (structure) folder.
  if (xtalmath::is_blank(folder)) return std::nullopt;
  std::string path(xtalmath::trim_right(folder));
  // Adds the separator when the folder lacks one, so both spellings of the setting lead to the
  // same file.
  if (!path.empty() && path.back() != '/') path += '/';
  path += name;
  auto found = syskit::resolve_case(path);
  // The error-code form makes a failed file test count as not found instead of throwing.
  std::error_code ec;
  if (!found || !std::filesystem::is_regular_file(*found, ec)) return std::nullopt;
  return found;
}

std::optional<fortio::LineReader> open_lines(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  try {
    // Builds the reader directly inside the optional; a failed open ends up as nullopt, and the
    // callers choose how serious that is.
    return std::optional<fortio::LineReader>(std::in_place, path->string());
  } catch (const fortio::Error&) {
    return std::nullopt;
  }
}

// The next line, or false at the end of the file or when the line cannot be read.
bool next_line(fortio::LineReader& in, std::string_view& line) {
  try {
    return in.next(line);
  } catch (const fortio::Error&) {
    return false;
  }
}

// Shows the text first and then ends the program with code 1, so code after a call may assume
// success.
[[noreturn]] void element_file_fatal(std::string_view text) {
  OVXINFOMESSAGE(text);
  end_program(1, std::string(text));
}

[[noreturn]] void cannot_open_element_file(std::string_view folder) {
  if (xtalmath::is_blank(folder)) element_file_fatal("SystemFilesDirectory is not set properly in ORVEX.INI");
  std::string text = "FATAL : Cannot open file element.dat%nlThis file should be in the directory : ";
  text += xtalmath::trim_right(folder);
  text += "%2nl";
  text += "Ensure that SystemFilesDirectory is correctly set in ORVEX.INI.";
  element_file_fatal(text);
}

[[noreturn]] void element_file_unreadable() { element_file_fatal("FATAL : Error reading file element.dat"); }

// The 22 properties from the four lines after a header: 6 + 6 + 6 + 4 ten-column fields, a
// blank field (or a blank line) reading as zeros.
void read_properties(fortio::LineReader& in, ElementProperties& props) {
  static const fortio::Format data_line("(6F10.5)");
  // Starts at 0, 6, 12 and 18; the last pass has 22 - 18 = 4 values left.
  for (std::size_t first = 0; first < props.size(); first += 6) {
    std::string_view line;
    // Lines are taken as they come, with no skipping: a comment line placed between a header and
    // its values would be read as data.
    if (!next_line(in, line)) element_file_unreadable();
    const std::size_t n = std::min<std::size_t>(6, props.size() - first);
    double v[6] = {};
    try {
      if (n == 6)
        fortio::read(line, data_line, v[0], v[1], v[2], v[3], v[4], v[5]);
      else
        fortio::read(line, data_line, v[0], v[1], v[2], v[3]);
    } catch (const fortio::Error&) {
      element_file_unreadable();
    }
    std::copy_n(v, n, props.begin() + static_cast<std::ptrdiff_t>(first));
  }
}

void read_element_dat(ElementTable& table, std::string_view folder) {
  static const fortio::Format header("(A2,2X,A13,I4)");
  auto in = open_lines(data_file(folder, "element.dat"));
  if (!in) cannot_open_element_file(folder);
  int count = 0;
  std::string_view line;
  while (next_line(*in, line)) {
    // Cuts the line to 80 columns before the test and the read, so anything beyond them has no
    // effect.
    line = line.substr(0, line_buffer);
    if (is_skipped(line)) continue;
    std::string symbol, name;
    int z = 0;
    try {
      // The symbol stands in columns 1 and 2, the name in 5 to 17 and the atomic number in 18 to
      // 21.
      fortio::read(line, header, symbol, name, z);
    } catch (const fortio::Error&) {
      element_file_unreadable();
    }
    // Entries beyond the table size are ignored; a file with fewer entries is accepted without a
    // message.
    if (++count > element_count) break;
    ElementRow& row = table.row(count);
    row.symbol = std::move(symbol);
    row.name = std::move(name);
    row.atomic_number = z;
    read_properties(*in, row.props);
  }
}

void read_nscat_dat(ElementTable& table, std::string_view folder) {
  static const fortio::Format neutron_line("(2X,4F12.5)");
  auto in = open_lines(data_file(folder, "nscat.dat"));
  if (!in) {
    OVXINFOMESSAGE("Error opening nscat.dat");
    return;
  }
  int count = 0;
  std::string_view line;
  for (;;) {
    try {
      // Calls next directly, not through next_line, which would make a read error look like the
      // end of the file.
      if (!in->next(line)) return;
    } catch (const fortio::Error&) {
      OVXINFOMESSAGE("Error reading nscat.dat file");
      return;
    }
    if (is_skipped(line)) continue;
    if (++count > element_count) return;
    // Matched by position alone: the fifth data line goes to row 5, whatever element it was meant
    // for.
    auto& n = table.row(count).neutron;
    try {
      fortio::read(line, neutron_line, n[0], n[1], n[2], n[3]);
    } catch (const fortio::Error&) {
      // Clears values that may have been half read; the rows filled before this one keep theirs.
      n.fill(0);
      OVXINFOMESSAGE("Error reading nscat.dat file");
      return;
    }
  }
}

enum class Data { xray, neutron };

// Works in two directions: a blank symbol is filled in from z, while a given symbol sets z. When
// nothing matches, the values are zero and the name is 13 blanks; z becomes 0 in the symbol case
// and keeps its value in the other.
void lookup(const ElementTable& table, std::string& symbol, int& z, std::string& name, ElementProperties& out,
            Data data) {
  out.fill(0);
  name.assign(13, ' ');
  const ElementRow* found = nullptr;
  if (xtalmath::is_blank(symbol)) {
    std::fill(symbol.begin(), symbol.end(), ' ');
    if (z < 1 || z > element_count) return;
    found = &table.row(z);
    if (symbol.size() < 2) symbol.resize(2, ' ');
    std::copy_n(found->symbol.begin(), std::min<std::size_t>(2, found->symbol.size()), symbol.begin());
  } else {
    // Compares two characters, so cl and CL1 both find Cl, but C1 finds nothing because its second
    // character is not blank. Callers must pass an element symbol, not an atom label.
    std::string first(1, symbol[0]);
    std::string second(1, symbol.size() > 1 ? symbol[1] : ' ');
    xtalmath::UPCASE(first);
    xtalmath::LOCASE(second);
    // A label type J has always meant iodine.
    if (first == "J" && second == " ") first = "I";
    z = 0;
    for (const ElementRow& row : table.rows) {
      if (row.symbol.size() >= 2 && row.symbol[0] == first[0] && row.symbol[1] == second[0]) {
        found = &row;
        // The number comes from the row's own field, not from its position.
        z = row.atomic_number;
        break;
      }
    }
    if (!found) return;
  }
  name = found->name;
  name.resize(13, ' ');
  if (data == Data::xray) {
    out = found->props;
  } else {
    // Neutron values go in from index 8, and properties 18 to 21 are kept from element.dat; the
    // other places stay zero.
    std::copy(found->neutron.begin(), found->neutron.end(), out.begin() + 8);
    std::copy(found->props.begin() + 18, found->props.end(), out.begin() + 18);
  }
}

}  // namespace

void read_element_files(ElementTable& table, std::string_view folder) {
  // Clearing first keeps rows of an earlier load from surviving when the new files are shorter.
  table.clear();
  read_element_dat(table, folder);
  read_nscat_dat(table, folder);
}

void READPROPERTIESFILE(std::string_view system_folder) { read_element_files(ELEMENT_TABLE, system_folder); }

void READPROPERTIESFILE() { READPROPERTIESFILE(PROJECT_STATE.system_files_folder); }

void prop_lookup(const ElementTable& table, std::string& symbol, int& z, std::string& name, ElementProperties& props) {
  lookup(table, symbol, z, name, props, Data::xray);
}

void neutron_lookup(const ElementTable& table, std::string& symbol, int& z, std::string& name,
                    ElementProperties& values) {
  lookup(table, symbol, z, name, values, Data::neutron);
}

void PROP_LOOKUP(std::string& SYMBOL, int& Z, std::string& NAME, ElementProperties& PROPS) {
  prop_lookup(ELEMENT_TABLE, SYMBOL, Z, NAME, PROPS);
}

void NEUTRON_LOOKUP(std::string& SYMBOL, int& Z, std::string& NAME, ElementProperties& VALUES) {
  neutron_lookup(ELEMENT_TABLE, SYMBOL, Z, NAME, VALUES);
}

}  // namespace orvex
