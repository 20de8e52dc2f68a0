// Reading the CIF of the tables through the toolbox layer (gemmi's parser underneath): text fields,
// quoted values with blanks and loops spread over lines come as CIF defines them.
#include "orvex/cif/tables_reader.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/resolve.hpp"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

namespace orvex::cif_tables {

namespace {

// Loads one CIF block into the flat item list in which the tables look up names. read_tables_cif
// opens and parses the file and hands the contents to choose_tables_block, which asks the user for
// a block, collects single values from it and from the blocks after it, adds synonym names, and
// takes over loops and symmetry operators. Lookup ignores ASCII case and returns the first match,
// so the order in which items are appended decides which value wins. cannot_open_text words the
// message for a file that could not be opened.
char lower_char(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Old and new spellings of the same data item: a table written for either finds both.
constexpr std::array<std::pair<const char*, const char*>, 13> synonyms{{
    {"_reflns_number_observed", "_reflns_number_gt"},
    {"_reflns_observed_criterion", "_reflns_threshold_expression"},
    {"_refine_ls_R_factor_obs", "_refine_ls_R_factor_gt"},
    {"_refine_ls_R_factor_all", "_refine_ls_R_factor_ref"},
    {"_refine_ls_wR_factor_obs", "_refine_ls_wR_factor_gt"},
    {"_refine_ls_wR_factor_all", "_refine_ls_wR_factor_ref"},
    {"_refine_ls_goodness_of_fit_obs", "_refine_ls_goodness_of_fit_gt"},
    {"_refine_ls_goodness_of_fit_all", "_refine_ls_goodness_of_fit_ref"},
    {"_refine_ls_shift/esd_max", "_refine_ls_shift/su_max"},
    {"_refine_ls_shift/esd_mean", "_refine_ls_shift/su_mean"},
    // The symmetry items were renamed by the current core dictionary; CIFs of today carry the new names.
    {"_symmetry_space_group_name_H-M", "_space_group_name_H-M_alt"},
    {"_symmetry_cell_setting", "_space_group_crystal_system"},
    {"_symmetry_space_group_name_Hall", "_space_group_name_Hall"},
}};

bool is_operator_column(std::string_view name) {
  return find_nocase(name, "symmetry_equiv_pos_as_xyz") != std::string_view::npos ||
         find_nocase(name, "_space_group_symop_operation_xyz") != std::string_view::npos;
}

// A text field goes to text and leaves value empty, so code that reads value has to check
// text_field first.
TablesItem item_of(const ciftbx::ContentPair& pair) {
  TablesItem item;
  item.name = pair.name;
  if (ciftbx::value_is_text_field(pair.raw)) {
    item.text_field = true;
    item.text = ciftbx::value_text(pair.raw);
  } else {
    item.value = ciftbx::value_text(pair.raw);
  }
  return item;
}

// The first loop with an operator column ends the search, even if it has no rows; single values
// count only when no loop has such a column.
std::vector<std::string> operators_of(const ciftbx::ContentBlock& block) {
  std::vector<std::string> ops;
  for (const ciftbx::ContentLoop& loop : block.loops) {
    for (std::size_t c = 0; c < loop.names.size(); ++c) {
      if (!is_operator_column(loop.names[c])) continue;
      // raw holds the loop row by row: with 3 names, column 1 of row 2 is at 2 * 3 + 1 = 7.
      for (std::size_t r = 0; r < loop.rows(); ++r)
        ops.push_back(ciftbx::value_text(loop.raw[r * loop.names.size() + c]));
      return ops;
    }
  }
  for (const ciftbx::ContentPair& pair : block.pairs)
    if (is_operator_column(pair.name)) ops.push_back(ciftbx::value_text(pair.raw));
  return ops;
}

}  // namespace

bool starts_with_nocase(std::string_view a, std::string_view b) {
  if (b.size() > a.size()) return false;
  for (std::size_t i = 0; i < b.size(); ++i)
    if (lower_char(a[i]) != lower_char(b[i])) return false;
  return true;
}

bool equals_nocase(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_with_nocase(a, b); }

std::size_t find_nocase(std::string_view a, std::string_view b) {
  if (b.size() > a.size()) return std::string_view::npos;
  for (std::size_t p = 0; p + b.size() <= a.size(); ++p)
    if (starts_with_nocase(a.substr(p), b)) return p;
  return std::string_view::npos;
}

// Tells three cases apart: a blank name, a file that resolve_case does not find (named with its
// folder), and a file that is there but failed for the given reason, which follows after %nl.
std::string cannot_open_text(std::string_view head, std::string_view name, std::string_view what,
                             std::string_view reason) {
  std::string given = trim_right(name);
  given.erase(0, given.find_first_not_of(" \t"));
  if (given.empty()) return std::string(head) + ": no name is given for " + std::string(what);
  const std::filesystem::path full(FULLPATH(given));
  if (!syskit::resolve_case(full)) {
    // The error_code form keeps current_path from throwing while an error text is being built; on
    // failure the folder is merely empty.
    std::error_code ec;
    const std::filesystem::path folder =
        full.has_parent_path() ? full.parent_path() : std::filesystem::current_path(ec);
    return std::string(head) + " " + literal_text(given) + ": there is no " + literal_text(full.filename().string()) +
           " in " + literal_text(folder.string());
  }
  return std::string(head) + " " + literal_text(given) + (reason.empty() ? "" : "%nl" + literal_text(reason));
}

std::string trim_right(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

std::string lower_case(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = lower_char(c);
  return out;
}

const TablesItem* TablesCif::find(std::string_view name) const {
  for (const TablesItem& item : items)
    if (equals_nocase(item.name, name)) return &item;
  return nullptr;
}

// as_const picks the const overload; without it this method would call itself without end. Casting
// const away is sound because the object is not const here.
TablesItem* TablesCif::find(std::string_view name) { return const_cast<TablesItem*>(std::as_const(*this).find(name)); }

// out is written only once a block has been chosen, so cancelling or running out of blocks leaves
// the caller's data as it was.
ReadAnswer choose_tables_block(const ciftbx::Contents& contents, std::string_view compound, TablesCif& out) {
  std::size_t chosen = contents.blocks.size();
  for (std::size_t b = 0; b < contents.blocks.size(); ++b) {
    int answer = 0;
    // Answer 1 takes the block, 3 gives up, and anything else goes on to the next one.
    OVXQUESTIONMESSAGE("Select data from  : data_" + contents.blocks[b].name, answer);
    if (answer == 1) {
      chosen = b;
      break;
    }
    if (answer == 3) return ReadAnswer::cancelled;
  }
  if (chosen == contents.blocks.size()) {
    OVXINFOMESSAGE("(Next) data_ not found before EOF");
    return ReadAnswer::failed;
  }
  out = TablesCif{};
  const ciftbx::ContentBlock& block = contents.blocks[chosen];
  out.block = block.name;
  // These three entries fill places 0 to 2, which is why the synonym pass below begins at 3.
  out.items.push_back(TablesItem{"_data", block.name, false, {}});
  out.items.push_back(TablesItem{"_tabno", {}, false, {}});
  out.items.push_back(TablesItem{"_comno", trim_right(compound), false, {}});
  // Single values of the chosen block and of the blocks after it: the chosen block's come first.
  for (std::size_t b = chosen; b < contents.blocks.size(); ++b)
    for (const ciftbx::ContentPair& pair : contents.blocks[b].pairs) out.items.push_back(item_of(pair));
  // The count is fixed before copies are appended, so the pass does not visit its own copies.
  const std::size_t read = out.items.size();
  for (std::size_t i = 3; i < read; ++i) {
    for (const auto& [old_name, new_name] : synonyms) {
      const char* other = equals_nocase(out.items[i].name, old_name)   ? new_name
                          : equals_nocase(out.items[i].name, new_name) ? old_name
                                                                       : nullptr;
      // A name already present is kept, even when its value is "?". With only _reflns_number_gt in
      // the list, a copy named _reflns_number_observed is added; when both are there, neither
      // changes.
      if (other && !out.find(other)) {
        TablesItem copy = out.items[i];
        copy.name = other;
        out.items.push_back(std::move(copy));
      }
    }
  }
  // Loops come from the chosen block alone; the operators may come from a later block, the first
  // one that has any.
  out.loops = block.loops;
  for (std::size_t b = chosen; b < contents.blocks.size() && out.symops.empty(); ++b)
    out.symops = operators_of(contents.blocks[b]);
  return ReadAnswer::loaded;
}

ReadAnswer read_tables_cif(std::string_view name, std::string_view compound, TablesCif& out) {
  const std::string file = trim_right(name);
  if (file.empty()) {
    OVXINFOMESSAGE(cannot_open_text("Cannot open file", file, "the CIF to read"));
    return ReadAnswer::failed;
  }
  const ciftbx::Contents contents = ciftbx::read_contents(FULLPATH(file));
  if (!contents.ok()) {
    OVXINFOMESSAGE(cannot_open_text("Cannot open file", file, "the CIF to read", contents.error));
    return ReadAnswer::failed;
  }
  return choose_tables_block(contents, compound, out);
}

}  // namespace orvex::cif_tables
