// The CIFs of a builder job merged into the text of temp.cif.
#include "orvex/cif/build_merge.hpp"

#include <algorithm>
#include <initializer_list>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "ciftbx/items.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "xtalmath/text.hpp"

namespace orvex::cif_build {

namespace {

// Joins the CIFs of a job into one text and completes it. merge_sources checks the syntax of the
// sources, then hands them in order to merge_source_text, which appends to one output and may turn
// SHELXL-97 values into "?" after asking the user. One MergeAnswers serves the whole run, so the
// order of the sources matters. The other entry points edit the merged text in place: the absolute
// configuration replaces what is there, space group names go in only where no value is given.
const std::string transmission_question =
    "The CIF created by SHELXL-97 has non-zero values for%nl%tc[black]_exptl_absorpt_correction_T_min/max"
    "%tc[blue].   Ignore these values ?";
const std::string rint_question =
    "The CIF created by SHELXL-97 has a zero value for%nl%tc[black]_diffrn_reflns_av_R_equivalents"
    "%tc[blue].  Ignore this value and%nluse the one in unimerge.cif ?";

// The data name of a line and the value after it, when the line starts with one.
std::string_view value_after_name(std::string_view copy) {
  const std::size_t end = copy.find_first_of(" \t");
  if (end == std::string_view::npos) return {};
  return xtalmath::trim_white(copy.substr(end));
}

// The line's data name followed by "?" in column 35 (or one blank after a longer name).
std::string unknown_value(std::string_view line) {
  std::string_view name = xtalmath::trim_white(line);
  name = name.substr(0, name.find_first_of(" \t"));
  std::string out(name);
  // Keeps at least one blank before the "?": the 31 characters of _diffrn_reflns_av_R_equivalents
  // are padded to 34, a name of 40 grows to 41.
  out.resize(std::max<std::size_t>(out.size() + 1, 34), ' ');
  return out + "?";
}

// Reads the first word only, and strtod stops at the bracket of an s.u.: "0.0342(5)" gives false,
// "0.0000" true. Where no number can be read, as for "." or an empty value, the end pointer has
// not moved and the answer is true.
bool zero_or_unreadable(std::string_view value) {
  const std::string v(value.substr(0, value.find_first_of(" \t")));
  char* end = nullptr;
  const double x = std::strtod(v.c_str(), &end);
  return end == v.c_str() || x == 0.0;
}

}  // namespace

// Appends one source to `out` under a data_ line made from its file name, without the blank and
// comment lines outside text fields. Returns false when the first significant line is not a data_
// line, or when there is no significant line at all.
bool merge_source_text(std::string_view source_text, std::string_view name_part, const LineRules& rules,
                       MergeAnswers& answers, std::string& out) {
  std::istringstream in{std::string(source_text)};
  bool seen_block = false;
  bool in_text_field = false;
  const std::string block_name = "data_" + std::string(name_part.substr(0, name_part.find('.')));
  for (std::string line; std::getline(in, line);) {
    // The sources are read in binary mode, so the lines of a CRLF file still end in a carriage
    // return here.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A text field is copied as it stands, up to the line that closes it.
    if (in_text_field) {
      out += line + '\n';
      if (!line.empty() && line[0] == ';') in_text_field = false;
      continue;
    }
    const std::string_view stripped = xtalmath::trim_white(line);
    if (stripped.empty() || stripped[0] == '#') continue;
    // The flag keeps its value until the next such line, even into the next source, so this line
    // has to come before the values it is to affect.
    if (line.find("_audit_creation_method") != std::string::npos)
      answers.shelxl97 = line.find("SHELXL-97") != std::string::npos;
    const std::string copy = xtalmath::lower(stripped);
    if (!seen_block) {
      if (copy.rfind("data_", 0) != 0) return false;
      out += block_name + '\n';
      seen_block = true;
      continue;
    }
    if (line[0] == ';') in_text_field = true;
    std::string written = line;
    if (!in_text_field && copy.find('?') == std::string::npos) {
      if (copy.find("_diffrn_reflns_av_r_equiv") != std::string::npos && rules.refinement_cif && answers.shelxl97 &&
          rules.merging_program && zero_or_unreadable(value_after_name(copy))) {
        // The question is put only while the first source is read; for a later one the answer
        // already held in `answers` decides.
        if (rules.first_source) {
          int answer = 0;
          OVXQUESTIONMESSAGE(rint_question, answer);
          answers.use_merging_r = answer == 1 ? 1 : 0;
        }
        if (answers.use_merging_r != 0) written = unknown_value(line);
      } else if (copy.find("exptl_absorpt_correction_t_m") != std::string::npos && rules.refinement_cif &&
                 answers.shelxl97) {
        // The pattern fits both the T_min and the T_max line; the flag keeps the second from
        // asking again, and the one answer serves both.
        if (rules.first_source && !answers.transmission_asked) {
          int answer = 0;
          OVXQUESTIONMESSAGE(transmission_question, answer);
          answers.ignore_transmission = answer == 1 ? 1 : 0;
          answers.transmission_asked = true;
        }
        if (answers.ignore_transmission != 0) written = unknown_value(line);
      }
    }
    // The index limits follow the answer given at the merging R value, so only limits that stand
    // after that line in the text can see it.
    if (!in_text_field && copy.find("_diffrn_reflns_limit_") != std::string::npos && rules.refinement_cif &&
        rules.first_source && answers.shelxl97 && answers.use_merging_r != 0)
      written = unknown_value(line);
    out += written + '\n';
  }
  return seen_block;
}

// Fills `temp` from the sources in order and stops with a message at the first that fails. `temp`
// may then hold the sources merged so far, so use it only on true.
bool merge_sources(const std::vector<std::string>& sources, std::string_view project_cif, std::string& temp) {
  temp.clear();
  bool merging_program = false;
  for (const std::string& source : sources) {
    const std::string name = xtalmath::lower(short_name(source));
    // Found in a pass of its own because unimerge.cif may come after the refinement CIF, whose
    // lines are judged by this flag.
    if (name == "unimerge.cif") merging_program = true;
    if (VCIF(source) > 0) {
      OVXINFOMESSAGE(name + " has syntax errors. Use CIF SYNTAX to locate these errors");
      return false;
    }
  }
  MergeAnswers answers;
  for (std::size_t i = 0; i < sources.size(); ++i) {
    const std::string name = xtalmath::lower(short_name(sources[i]));
    std::ifstream in(sources[i], std::ios::binary);
    if (!in) {
      OVXINFOMESSAGE("Cannot open " + name);
      return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    LineRules rules;
    rules.refinement_cif = xtalmath::lower(sources[i]) == xtalmath::lower(project_cif);
    rules.first_source = i == 0;
    rules.merging_program = merging_program;
    if (!merge_source_text(text.str(), name, rules, answers, temp)) {
      OVXINFOMESSAGE("Initial data_ statement missing in " + name);
      return false;
    }
  }
  return true;
}

std::string absolute_configuration_line(std::string_view code) {
  return "_chemical_absolute_configuration     " + std::string(code);
}

// Leaves the item in the text once, with `code` as its value. The first occurrence up to the end
// of the primary block is replaced where it stands; further ones, and those in later blocks, are
// dropped with their values. Text fields elsewhere are copied unread, so a data_ inside one starts
// no block.
void set_absolute_configuration(std::string& temp, std::string_view code) {
  static constexpr std::string_view item = "_chemical_absolute_configuration";
  std::vector<std::string> lines;
  {
    std::istringstream in(temp);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  auto first_word = [](std::string_view line) {
    line = xtalmath::trim_white(line);
    return xtalmath::lower(line.substr(0, line.find_first_of(" \t")));
  };
  std::vector<std::string> out;
  out.reserve(lines.size() + 1);
  int block = 0;        // 1 for the primary block
  bool placed = false;  // the chosen line is in the primary block
  std::size_t primary_data_line = 0;
  bool in_text = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (in_text) {
      out.push_back(line);
      if (!line.empty() && line[0] == ';') in_text = false;
      continue;
    }
    if (!line.empty() && line[0] == ';') {
      in_text = true;
      out.push_back(line);
      continue;
    }
    const std::string word = first_word(line);
    if (word.rfind("data_", 0) == 0) {
      ++block;
      out.push_back(line);
      // The index just past the data_ line in `out`, not in `lines`, as the two differ once lines
      // are dropped. It stays 0, the top of the text, if there is no data_ line.
      if (block == 1) primary_data_line = out.size();
      continue;
    }
    if (word != item) {
      out.push_back(line);
      continue;
    }
    // The item: its value on the same line, else on the next significant line or as a text field there.
    const std::size_t name_at = line.find_first_not_of(" \t");
    const std::string_view rest = xtalmath::trim_white(std::string_view(line).substr(name_at + item.size()));
    if (rest.empty()) {
      std::size_t j = i + 1;
      while (j < lines.size() && xtalmath::trim_white(lines[j]).empty()) ++j;
      if (j < lines.size() && !lines[j].empty() && lines[j][0] == ';') {
        ++j;
        while (j < lines.size() && !(!lines[j].empty() && lines[j][0] == ';')) ++j;
      }
      // Moves to the last line of the value, which the loop's own step then passes. With the name
      // at index 10, a blank line at 11 and a text field from 12 to 14, i becomes 14. The bound
      // holds where the text ends before the value does.
      i = std::min(j, lines.size() - 1);
    }
    if (block <= 1 && !placed) {
      out.push_back(absolute_configuration_line(code));
      placed = true;
    }
  }
  if (!placed) {
    const auto at = out.begin() + static_cast<std::ptrdiff_t>(std::min(primary_data_line, out.size()));
    out.insert(at, absolute_configuration_line(code));
  }
  temp.clear();
  for (const std::string& line : out) temp += line + '\n';
}

namespace {

// Whether a block of the text gives one of the items a value, and where the first that holds "?" stands.
struct ItemFound {
  bool named = false;
  std::optional<std::pair<std::size_t, std::size_t>> unknown;
};

ItemFound find_items(const std::string& temp, std::initializer_list<std::string_view> names) {
  ItemFound found;
  ciftbx::scan_items(temp, [&](const ciftbx::ItemValue& v) {
    if (std::none_of(names.begin(), names.end(), [&](std::string_view n) { return xtalmath::iequals(v.name, n); }))
      return true;
    found.named = !ciftbx::item_text(v.raw).empty();
    if (!found.named && !found.unknown)
      found.unknown = std::pair{static_cast<std::size_t>(v.raw.data() - temp.data()), v.raw.size()};
    return !found.named;
  });
  return found;
}

// Gives the item the value where the text does not: in place of a first "?", else after the primary block's
// data_ line.
void add_item(std::string& temp, std::initializer_list<std::string_view> names, std::string_view item,
              std::string_view value) {
  // `names` holds two spellings of one item. A value under either is enough to leave the text as
  // it is, and a "?" is filled in under the name already there, whatever `item` says.
  const ItemFound found = find_items(temp, names);
  if (found.named) return;
  const std::string quoted = "'" + std::string(value) + "'";
  if (found.unknown) {
    // The item is there, not known: it takes the value, so that the block names it once.
    temp.replace(found.unknown->first, found.unknown->second, quoted);
    return;
  }
  std::size_t at = 0;
  while (at < temp.size()) {
    const std::size_t end = temp.find('\n', at);
    const std::string_view line(temp.data() + at, (end == std::string::npos ? temp.size() : end) - at);
    // Already the start of the next line when the test is made, so the insertion lands right under
    // the data_ line. Without a data_ line nothing is added.
    at = end == std::string::npos ? temp.size() : end + 1;
    if (xtalmath::lower(xtalmath::trim_white(line)).starts_with("data_")) {
      std::string name(item);
      name.resize(std::max<std::size_t>(name.size() + 1, 37), ' ');
      temp.insert(at, name + quoted + "\n");
      return;
    }
  }
}

}  // namespace

void add_space_group_name(std::string& temp, std::string_view symbol, bool new_names) {
  const std::string_view given = xtalmath::trim_white(symbol);
  if (given.empty() || xtalmath::lower(given) == "unknown") return;
  add_item(temp, {"_space_group_name_H-M_alt", "_symmetry_space_group_name_H-M"},
           new_names ? "_space_group_name_H-M_alt" : "_symmetry_space_group_name_H-M", given);
}

void add_space_group_names(std::string& temp, const SpaceGroupNames& names, bool new_names) {
  // The Hall symbol first, so that the H-M symbol, added after the data_ line too, stands above it.
  if (!names.hall.empty())
    add_item(temp, {"_space_group_name_Hall", "_symmetry_space_group_name_Hall"},
             new_names ? "_space_group_name_Hall" : "_symmetry_space_group_name_Hall", names.hall);
  add_space_group_name(temp, names.hm, new_names);
}

}  // namespace orvex::cif_build
