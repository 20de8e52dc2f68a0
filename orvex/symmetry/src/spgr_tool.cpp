// Model > "Space Group Tool": the description of a group, its SHELX cards and the project update.
#include "orvex/symmetry/spgr_tool.hpp"

#include "project_text_files.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <exception>
#include <fstream>

#include "orvex/model/spacegroups.hpp"
#include "symkit/group.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

// Describes a space group for display and writes it into the instruction file and the structure
// CIF of the project. lookup_space_group turns a symbol into a SpaceGroupDisplay, and
// update_model_space_group carries that into the files. The two text builders work on lines in
// memory and return the whole new text; only rewrite_with_backup touches the disk. The lookup must
// have succeeded before an update, since an empty display would remove the old symmetry cards and
// put none in their place.
constexpr std::array<int, 22> ENANTIOMORPHIC{76,  78,  91,  92,  95,  96,  144, 145, 151, 152, 153,
                                             154, 169, 170, 171, 172, 178, 179, 180, 181, 212, 213};

std::string lattice_text(char letter) {
  switch (letter) {
  case 'P': return "P-primitive";
  case 'I': return "I-centered";
  case 'R': return "R-centered";
  case 'F': return "F-centered";
  case 'A': return "A-centered";
  case 'B': return "B-centered";
  case 'C': return "C-centered";
  default: return std::string(1, letter) + "-centered";
  }
}

// Pads the name to 40 characters so that the values of the rewritten items line up in one column.
std::string cif_record(std::string_view tag, std::string_view value) {
  return xtalmath::padded(tag, 40) + std::string(value);
}

// The line after an item name that holds its value: anything but a new item, loop, block or comment.
bool is_value_line(std::string_view line) {
  const std::string_view t = xtalmath::trim_left(line);
  // A blank line is no value, so an item without one does not swallow the gap after it.
  if (t.empty()) return false;
  return t[0] != '_' && t[0] != '#' && !xtalmath::starts_with_nocase(t, "loop_") &&
         !xtalmath::starts_with_nocase(t, "data_") && !xtalmath::starts_with_nocase(t, "save_");
}

// Index of the last line of the value that follows an item written alone on line i (i when the value
// stands on the same line or there is none).
std::size_t value_end(std::span<const std::string> lines, std::size_t i) {
  // At most two entries: the item name and, if anything but blanks follows it, the rest of the
  // line. Blanks after a name alone do not count as a value.
  const std::vector<std::string_view> words = [&] {
    std::vector<std::string_view> w;
    std::string_view s = xtalmath::trim(lines[i]);
    const std::size_t blank = s.find_first_of(" \t");
    w.push_back(s.substr(0, blank));
    if (blank != std::string_view::npos && !xtalmath::trim(s.substr(blank)).empty())
      w.push_back(xtalmath::trim(s.substr(blank)));
    return w;
  }();
  if (words.size() > 1 || i + 1 >= lines.size()) return i;
  if (!lines[i + 1].empty() && lines[i + 1][0] == ';') {
    for (std::size_t k = i + 2; k < lines.size(); ++k)
      if (!lines[k].empty() && lines[k][0] == ';') return k;
    return lines.size() - 1;
  }
  return is_value_line(lines[i + 1]) ? i + 1 : i;
}

}  // namespace

// Sets the second character of a field as a subscript, as for screw axes: "P 21/c" becomes "P2{sub
// 1}/c". The fields must be separated by blanks or commas, since "Pnma" in one piece would get its
// n lowered. Only the first four fields are used.
std::string SETSPGRSTRING(std::string_view short_symbol) {
  std::string out;
  std::size_t i = 0;
  int fields = 0;
  while (i < short_symbol.size() && fields < 4) {
    while (i < short_symbol.size() && (short_symbol[i] == ' ' || short_symbol[i] == ',')) ++i;
    const std::size_t s = i;
    while (i < short_symbol.size() && short_symbol[i] != ' ' && short_symbol[i] != ',') ++i;
    // Only separators were left at the end of the symbol.
    if (i == s) break;
    std::string f(short_symbol.substr(s, std::min<std::size_t>(10, i - s)));
    ++fields;
    // "2/m" and "-3" stay as they are: the slash and the leading minus show that the second
    // character is no screw subscript.
    if (f.size() > 1 && f[1] != '/' && f[0] != '-')
      f = (f.substr(0, 1) + "{sub " + f.substr(1, 1) + "}" + f.substr(2, 2)).substr(0, 10);
    out += f;
  }
  return out;
}

bool lookup_space_group(std::string_view symbol, SpaceGroupDisplay& display) {
  // Cleared first, so a failed lookup leaves no details of an earlier group behind.
  display = SpaceGroupDisplay{};
  if (xtalmath::trim(symbol).empty()) return false;
  std::string full(xtalmath::trim(symbol));
  SpaceGroupInfo info;
  GETSGINFO(full, info, true);
  if (info.number() <= 0) return false;
  const int n = info.number();
  const std::string& code = info.match.setting_code1_tail;
  display.full_symbol = full;
  display.group_number = n;
  display.shelx_cards = info.shelx_cards;
  display.formatted_symbol = SETSPGRSTRING(info.match.second_symbol);
  display.hall = info.match.hall;
  display.number = std::to_string(n);
  display.equivalent_positions = std::to_string(info.operators.size());
  display.multiplicity = std::to_string(info.match.entry_integer);
  display.crystal_system = info.crystal_system;
  display.laue_group = info.laue_class;
  display.point_group = info.point_group;
  display.lattice_type = lattice_text(info.lattice);
  // Code 1 stands for an inversion centre away from the origin, as the extra information below
  // says, so the group counts as centrosymmetric whatever the centricity letter is.
  display.centrosymmetric = info.centricity == 'C' || code == "1" ? "yes" : "no";
  display.setting = code.empty() || code == "b1" || code == "b" || code == "2" ? "standard" : code;
  if (code == "1") display.extra_information = "-1 off origin";
  if (symkit::group_kind(n) == symkit::GroupKind::chiral) display.extra_information = "chiral";
  // The last match wins: a group in this table reads enantiomorphic even if the test above called
  // it chiral.
  if (std::find(ENANTIOMORPHIC.begin(), ENANTIOMORPHIC.end(), n) != ENANTIOMORPHIC.end())
    display.extra_information = "enantiomorphic";
  for (const std::string& op : info.operators)
    display.operators.push_back(xtalmath::lower(op.substr(0, std::min<std::size_t>(21, op.size()))));
  for (std::size_t k = 0; k < info.centring.size() && k < 4; ++k) {
    char line[40];
    std::snprintf(line, sizeof line, "%1zu  %5.3f %5.3f %5.3f", k + 1, info.centring[k][0], info.centring[k][1],
                  info.centring[k][2]);
    display.lattice_points.emplace_back(line);
  }
  display.special_positions = info.special_positions;
  return true;
}

std::string symm_out_text(std::span<const std::string> cards) {
  std::string text;
  for (const std::string& c : cards) {
    // The width is never less than the card itself, so short cards are filled up to 40 and longer
    // ones keep their full text.
    text += xtalmath::padded(xtalmath::trim_right(c), std::max<std::size_t>(40, xtalmath::trim_right(c).size()));
    text += '\n';
  }
  return text;
}

// Drops the LATT and SYMM cards wherever they stand and puts the new ones before SFAC. TITL, CELL,
// LATT, SYMM, SFAC becomes TITL, REM, CELL, new cards, SFAC. Card names are matched from the first
// column, in either case.
std::optional<std::string> ins_with_space_group(std::span<const std::string> lines, std::span<const std::string> cards,
                                                std::string_view full_symbol, std::string& error) {
  const bool has_sfac = std::any_of(lines.begin(), lines.end(),
                                    [](const std::string& l) { return xtalmath::starts_with_nocase(l, "SFAC"); });
  // Without SFAC the old cards would be dropped and the new ones never written, so nothing is
  // returned.
  if (!has_sfac) {
    error =
        "The instruction file has no SFAC line, before which the LATT and SYMM cards belong: "
        "it is left unchanged.";
    return std::nullopt;
  }
  std::string text;
  bool written = false;
  for (const std::string& line : lines) {
    if (xtalmath::starts_with_nocase(line, "LATT") || xtalmath::starts_with_nocase(line, "SYMM")) continue;
    // A file may have several SFAC lines; the flag keeps the cards from being repeated before
    // each.
    if (xtalmath::starts_with_nocase(line, "SFAC") && !written) {
      for (const std::string& c : cards) text += std::string(xtalmath::trim_right(c)) + '\n';
      written = true;
    }
    text += line + '\n';
    if (xtalmath::starts_with_nocase(line, "TITL"))
      text += "REM  Space group changed to " + std::string(full_symbol) + '\n';
  }
  return text;
}

// Rewrites the items that depend on the group, giving older _symmetry_ names their _space_group_
// form, and leaves out _chemical_formula_structural. An item the file does not have is not added.
std::string struct_cif_with_space_group(std::span<const std::string> lines, const SpaceGroupDisplay& display) {
  std::string system = display.crystal_system;
  if (!system.empty()) system[0] = xtalmath::to_lower(system[0]);
  // The setting after a colon is cut off, so "R -3 c:H" is written as 'R -3 c'; without a colon
  // the whole symbol is kept.
  std::string hm = display.full_symbol.substr(0, display.full_symbol.find(':'));
  hm = "'" + std::string(xtalmath::trim(hm)) + "'";
  const std::string hall = "'" + std::string(xtalmath::trim(display.hall)) + "'";

  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The lower-case copy serves only for comparing, so the names tested below must be in lower
    // case. Lines that are kept go out as they were read.
    const std::string low = xtalmath::lower(xtalmath::trim_left(line));
    auto starts = [&](std::string_view head) { return low.starts_with(head); };
    std::optional<std::string> replaced;
    bool dropped = false;
    if (starts("_chemical_formula_structural"))
      dropped = true;
    else if (starts("_symmetry_cell_setting"))
      replaced = cif_record("_space_group_crystal_system", system);
    else if (starts("_space_group_crystal_system"))
      replaced = cif_record(std::string_view(line).substr(0, std::min<std::size_t>(27, line.size())), system);
    else if (starts("_symmetry_int_tables_number") || starts("_space_group_it_number"))
      replaced = cif_record("_space_group_IT_number", display.number);
    else if (starts("_symmetry_space_group_name_h-m") || starts("_space_group_name_h-m_alt"))
      replaced = cif_record("_space_group_name_H-M_alt", hm);
    else if (starts("_symmetry_space_group_name_hall") || starts("_space_group_name_hall"))
      replaced = cif_record("_space_group_name_Hall", hall);
    if (!replaced && !dropped) {
      text += line + '\n';
      continue;
    }
    // The old value goes with its name, also when it stood on the lines after it.
    i = value_end(lines, i);
    if (replaced) text += *replaced + '\n';
  }
  return text;
}

// The two files are handled independently: an instruction file without SFAC gives a note, and the
// CIF is still updated. A file that cannot be read is passed over without a note.
void update_model_space_group(const std::filesystem::path& ins, const std::filesystem::path& struct_cif,
                              const SpaceGroupDisplay& display, std::vector<std::string>& notes) {
  bool ok = false;
  const std::vector<std::string> ins_lines = read_text_lines(ins, ok);
  if (ok) {
    std::string error;
    if (const std::optional<std::string> text =
            ins_with_space_group(ins_lines, display.shelx_cards, display.full_symbol, error))
      rewrite_with_backup(ins, *text, notes);
    else
      notes.push_back(error);
  }
  const std::vector<std::string> cif_lines = read_text_lines(struct_cif, ok);
  if (ok) rewrite_with_backup(struct_cif, struct_cif_with_space_group(cif_lines, display), notes);
}

}  // namespace orvex
