#include "orvex/symmetry/confirm.hpp"

#include "orvex/model/spacegroup_chooser.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/file_units.hpp"
#include "orvex/core/messages.hpp"

#include "dlgkit/dlgkit.hpp"
#include "fortio/lines.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/resolve.hpp"
#include "winkit/state.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <cctype>
#include <exception>
#include <filesystem>

namespace orvex {

namespace {

constexpr std::size_t symbol_width = 10;

std::string without_trailing_blanks(std::string_view s) {
  const auto end = s.find_last_not_of(' ');
  return std::string(end == std::string_view::npos ? std::string_view{} : s.substr(0, end + 1));
}

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  return b == std::string_view::npos ? std::string() : without_trailing_blanks(s.substr(b));
}

std::string padded(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, n));
  r.resize(n, ' ');
  return r;
}

// The first `symbol_width` characters of `symbol` replaced by `first`, the rest kept; held without
// trailing blanks as CRYSTAL_INFO holds its texts.
void replace_first_characters(std::string& symbol, std::string_view first) {
  std::string rest = symbol.size() > symbol_width ? symbol.substr(symbol_width) : std::string();
  symbol = without_trailing_blanks(padded(first, symbol_width) + rest);
}

bool starts_with_keyword(std::string_view line, std::string_view keyword) {
  if (line.size() < keyword.size()) return false;
  for (std::size_t i = 0; i < keyword.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(line[i])) != keyword[i]) return false;
  return true;
}

// The dialog's edit field is bound to these characters, so they are only ever overwritten in place.
std::string& working_symbol() {
  static std::string work(symbol_width, ' ');
  return work;
}

void set_working_symbol(std::string_view text) {
  const std::string p = padded(text, symbol_width);
  std::copy(p.begin(), p.end(), working_symbol().begin());
}

gui::TextRef working_ref() { return gui::TextRef(working_symbol().data(), symbol_width); }

}  // namespace

std::string_view confirm_working_symbol() { return working_symbol(); }

int DISPLAYCONFIRMSPGRBOX(int& update) {
  using namespace dlgkit;
  OVXOPENDIALOGBOXW("Confirm SpaceGroup");
  OVXWINDOWPROPERTIESW("topmost,no_sysmenu");
  OVXTEXTW("The following space group has been selected");
  OVXNEWLINEW();
  OVXTEXTW("Confirm or enter new space group symbol :");
  OVXFORMFEEDW();
  OVXNEWLINEW();
  OVXTEXTW("Spacegroup");
  OVXSPACEW();
  OVXEDITSTRINGW(working_ref(), static_cast<int>(symbol_width));
  OVXMOVECONTROLW(0.3);
  int grey = 1;
  OVXBUTTONEXW("Browse...", 10, 0, 1, 0, grey, &F_DCSPGR);
  OVXFORMFEEDW();
  OVXCHECKBOXW("Check box to update space group in INS file", update);
  int result = 0, ctl = 0;
  OVXCLOSEDIALOGBOXW(1, result, ctl);
  // Buttons in order: Browse, OK, Cancel.
  return result == 2 ? 1 : 2;
}

int F_DCSPGR() {
  std::string chosen;
  GETSPACEGROUPNAME(chosen);
  if (trimmed(chosen) != "unknown") {
    set_working_symbol(chosen);
    winkit::WINDOWUPDATECHAR(working_ref());
  }
  return 2;
}

void OVXCONFIRMSPACEGROUP(std::string& symbol, int& update) {
  update = 0;
  set_working_symbol(symbol);
  for (;;) {
    if (DISPLAYCONFIRMSPGRBOX(update) != 1) {
      replace_first_characters(symbol, "unknown");
      update = 0;
      return;
    }
    std::string typed = working_symbol();
    if (find_spacegroup_symbol(typed).number == 0) {
      std::string shown = without_trailing_blanks(typed);
      if (shown.empty()) shown = " ";
      OVXINFOMESSAGE("Unrecognised space group : " + shown);
      continue;
    }
    // The symbol as typed, with its blanks, written as the suite writes symbols.
    xtalmath::TRIM(typed);
    xtalmath::LOCASE(typed);
    if (!typed.empty()) typed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(typed[0])));
    replace_first_characters(symbol, typed);
    return;
  }
}

std::vector<std::string> replace_symmetry_cards(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& cards, SymmetryCardsStatus& status) {
  std::size_t anchor = lines.size();
  status = SymmetryCardsStatus::no_place;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (starts_with_keyword(lines[i], "SFAC")) {
      anchor = i;
      status = SymmetryCardsStatus::written;
      break;
    }
  if (status == SymmetryCardsStatus::no_place)
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (starts_with_keyword(lines[i], "UNIT")) {
        anchor = i;
        status = SymmetryCardsStatus::before_unit;
        break;
      }

  std::vector<std::string> out;
  out.reserve(lines.size() + cards.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i == anchor)
      for (const std::string& card : cards) out.push_back(without_trailing_blanks(card));
    std::string line = without_trailing_blanks(lines[i]);
    if (line.empty()) continue;
    if (starts_with_keyword(line, "LATT") || starts_with_keyword(line, "SYMM")) continue;
    out.push_back(std::move(line));
  }
  return out;
}

bool OVXUPDATESPACEGROUPINS(std::string_view symbol, std::string_view file) {
  const std::string sym = trimmed(symbol);
  if (sym.empty() || sym == "unknown") return false;
  const std::string name = trimmed(file);
  const auto found = name.empty() ? std::nullopt : syskit::resolve_case(name);
  if (!found || !std::filesystem::is_regular_file(*found)) {
    OVXINFOMESSAGE("Cannot update the space group: " + name + " does not exist");
    return false;
  }
  if (unit_of_file(*found) != 0) {
    OVXINFOMESSAGE("Cannot update the space group: " + name + " is in use");
    return false;
  }

  std::string lookup = padded(sym, 80);
  std::vector<std::string> cards;
  if (GETSPGRPOSNS(lookup, cards) < 1) {
    OVXINFOMESSAGE("Cannot interpret symbol : " + without_trailing_blanks(symbol));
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
    syskit::AtomicWriter out(*found);
    for (const std::string& line : updated) out << line << '\n';
    out.commit();
  } catch (const std::exception& e) {
    OVXINFOMESSAGE("Cannot update the space group of " + name + ": " + e.what());
    return false;
  }
  return true;
}

void UPDATE_SPACE_GROUP(std::string_view message) {
  std::string_view text = message;
  constexpr std::string_view keyword = "UPDATE_SPACE_GROUP";
  if (starts_with_keyword(text, keyword)) text.remove_prefix(keyword.size());
  const auto start = text.find_first_not_of(' ');
  text = start == std::string_view::npos ? std::string_view{} : text.substr(start);
  CRYSTAL_INFO.space_group = without_trailing_blanks(text.substr(0, 12));
  int update = 0;
  OVXCONFIRMSPACEGROUP(CRYSTAL_INFO.space_group, update);
  if (update == 1) OVXUPDATESPACEGROUPINS(CRYSTAL_INFO.space_group, FILE_NAME_TABLE[file_slot::ins]);
}

}  // namespace orvex
