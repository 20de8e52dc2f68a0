#include "orvex/symmetry/confirm.hpp"

#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"

#include "fortio/lines.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/text.hpp"

#include <exception>
#include <filesystem>

namespace orvex {

namespace {

constexpr std::size_t symbol_width = 10;

// The first `symbol_width` characters of `symbol` replaced by `first`, the rest kept; held without
// trailing blanks as CRYSTAL_INFO holds its texts.
void replace_first_characters(std::string& symbol, std::string_view first) {
  std::string rest = symbol.size() > symbol_width ? symbol.substr(symbol_width) : std::string();
  symbol = std::string(xtalmath::trim_right(xtalmath::padded(first, symbol_width) + rest));
}

}  // namespace

void OVXCONFIRMSPACEGROUP(std::string& symbol, int& update, const SpaceGroupConfirmation& confirm) {
  update = 0;
  // What the dialog shows and edits, kept from one showing to the next.
  std::string field = symbol;
  for (;;) {
    field = xtalmath::padded(field, symbol_width);
    if (confirm && confirm(field, update) != 1) {
      replace_first_characters(symbol, "unknown");
      update = 0;
      return;
    }
    std::string typed = xtalmath::padded(field, symbol_width);
    // "unknown" is what the assignment shows when it found no group; confirming it accepts that outcome
    // rather than asking for a symbol the user does not have.
    if (xtalmath::iequals(xtalmath::trim(typed), "unknown")) {
      replace_first_characters(symbol, "unknown");
      update = 0;
      return;
    }
    if (find_spacegroup_symbol(typed).number == 0) {
      std::string shown(xtalmath::trim_right(typed));
      if (shown.empty()) shown = " ";
      OVXINFOMESSAGE("Unrecognised space group : " + shown);
      if (confirm) continue;
      // Without a dialog the same answer would come again: the symbol is given up as on Cancel.
      replace_first_characters(symbol, "unknown");
      update = 0;
      return;
    }
    // The symbol as typed, with its blanks, written as the suite writes symbols.
    xtalmath::TRIM(typed);
    xtalmath::LOCASE(typed);
    if (!typed.empty()) typed[0] = xtalmath::to_upper(typed[0]);
    // The setting after the colon keeps its capital, as the tables write it ("R 3 2:R", "F d -3 m:2").
    if (const std::size_t colon = typed.find(':'); colon != std::string::npos)
      for (std::size_t k = colon + 1; k < typed.size(); ++k) typed[k] = xtalmath::to_upper(typed[k]);
    replace_first_characters(symbol, typed);
    return;
  }
}

std::vector<std::string> replace_symmetry_cards(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& cards, SymmetryCardsStatus& status) {
  std::size_t anchor = lines.size();
  status = SymmetryCardsStatus::no_place;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (xtalmath::starts_with_nocase(lines[i], "SFAC")) {
      anchor = i;
      status = SymmetryCardsStatus::written;
      break;
    }
  if (status == SymmetryCardsStatus::no_place)
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (xtalmath::starts_with_nocase(lines[i], "UNIT")) {
        anchor = i;
        status = SymmetryCardsStatus::before_unit;
        break;
      }

  std::vector<std::string> out;
  out.reserve(lines.size() + cards.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == anchor)
      for (const std::string& card : cards) out.push_back(std::string(xtalmath::trim_right(card)));
    std::string line(xtalmath::trim_right(lines[i]));
    if (line.empty()) continue;
    if (xtalmath::starts_with_nocase(line, "LATT") || xtalmath::starts_with_nocase(line, "SYMM")) continue;
    out.push_back(std::move(line));
  }
  return out;
}

bool OVXUPDATESPACEGROUPINS(std::string_view symbol, std::string_view file, std::string* note) {
  const std::string sym(xtalmath::trim(symbol));
  if (sym.empty() || sym == "unknown") return false;
  const std::string name(xtalmath::trim(file));
  const auto found = name.empty() ? std::nullopt : syskit::resolve_case(name);
  if (!found || !std::filesystem::is_regular_file(*found)) {
    OVXINFOMESSAGE("Cannot update the space group: " + name + " does not exist");
    return false;
  }
  if (unit_of_file(*found) != 0) {
    OVXINFOMESSAGE("Cannot update the space group: " + name + " is in use");
    return false;
  }

  std::string lookup = xtalmath::padded(sym, 80);
  std::vector<std::string> cards;
  if (GETSPGRPOSNS(lookup, cards) < 1) {
    OVXINFOMESSAGE("Cannot interpret symbol : " + std::string(xtalmath::trim_right(symbol)));
    return false;
  }

  try {
    std::vector<std::string> lines;
    {
      std::ifstream in = syskit::open_for_reading(*found);
      fortio::LineReader reader(in, found->string());
      std::string_view line;
      while (reader.next(line)) lines.emplace_back(line);
    }
    SymmetryCardsStatus status;
    const std::vector<std::string> updated = replace_symmetry_cards(lines, cards, status);
    if (status == SymmetryCardsStatus::no_place) {
      OVXINFOMESSAGE("Cannot update the space group of " + xtalmath::SHORTNAME(name) +
                     ": it has no SFAC or UNIT instruction to place the LATT and SYMM cards before");
      return false;
    }
    // The file as it was stays beside it, numbered, before a line of it changes.
    const std::filesystem::path backup = syskit::copy_to_numbered_file(
        *found, found->parent_path(), found->stem().string(), found->extension().string());
    syskit::AtomicWriter out(*found);
    for (const std::string& line : updated) out << line << '\n';
    out.commit();
    const std::string kept = " " + found->filename().string() + " now holds the space group " + sym +
                             "; the previous version is kept as " + backup.filename().string();
    if (note)
      *note = kept;
    else
      write_to_job_window(kept);
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot update the space group of " + name + ": " + e.what());
    return false;
  }
  return true;
}

void UPDATE_SPACE_GROUP(std::string_view message, const SpaceGroupConfirmation& confirm) {
  std::string_view text = message;
  constexpr std::string_view keyword = "UPDATE_SPACE_GROUP";
  if (xtalmath::starts_with_nocase(text, keyword)) text.remove_prefix(keyword.size());
  text = xtalmath::trim_left(text);
  CRYSTAL_INFO.space_group = std::string(xtalmath::trim_right(text.substr(0, 12)));
  int update = 0;
  OVXCONFIRMSPACEGROUP(CRYSTAL_INFO.space_group, update, confirm);
  if (update == 1) OVXUPDATESPACEGROUPINS(CRYSTAL_INFO.space_group, FILE_NAME_TABLE[file_slot::ins]);
}

}  // namespace orvex
