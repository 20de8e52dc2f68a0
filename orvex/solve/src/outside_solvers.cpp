// The files and command lines of SHELXS-86 and PATSEE.
#include "orvex/solve/outside_solvers.hpp"

#include <algorithm>
#include <cmath>
#include <system_error>

#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/continued_cards.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;

// A Fortran Fw.d field, as the programs read these cards.
std::string fixed(double value, int width, int decimals) {
  std::string text;
  fortio::append(text, fortio::F(width, decimals), value);
  return text;
}

std::string_view card_key(std::string_view card) { return card.substr(0, 4); }

// The lines of an instruction file in the 80 columns the programs read of them.
std::vector<std::string_view> card_columns(std::string_view text) {
  std::vector<std::string_view> lines = xtalmath::split_lines(text);
  for (std::string_view& line : lines) line = line.substr(0, std::min<std::size_t>(80, line.size()));
  return lines;
}

// The card that begins at line i over its continuation lines, as every reader of the suite takes them (a UNIT
// or SFAC card of many types goes on over three lines and more), each line without trailing blanks, joined by
// line breaks; i is left at the card's last line. A line whose "=" is glued to its last field puts the refusal,
// naming `file` and the line, into `fault` (the first one met).
std::string whole_card(const std::vector<std::string_view>& lines, std::size_t& i, std::string_view file,
                       std::string& fault) {
  const std::size_t last = xtalmath::last_card_line(lines, i);
  const std::string key = xtalmath::upper(card_key(xtalmath::trim_left(lines[i])));
  std::string card;
  for (std::size_t k = i; k <= last; ++k) {
    if (fault.empty())
      fault = xtalmath::glued_mark_fault(key, lines[k], std::string(file) + ", line " + std::to_string(k + 1));
    card += (k > i ? "\n" : "") + std::string(xtalmath::trim_right(lines[k]));
  }
  i = last;
  return card;
}

}  // namespace

std::string symm_row_text(double cx, double cy, double cz, double t) {
  std::string text;
  if (std::abs(t) >= 1e-6) {
    // Rounded to the nearest twelfth on either side of zero: truncating 12t + 0.5 turned -5/12 into -4/12.
    const long twelfths = std::lround(12.0 * t);
    text += fixed(static_cast<double>(twelfths) / 12.0, 5, 3);
  }
  const double coefficients[3] = {cx, cy, cz};
  const char letters[3] = {'X', 'Y', 'Z'};
  for (int i = 0; i < 3; ++i) {
    if (std::abs(coefficients[i]) < 1e-6) continue;
    text += coefficients[i] > 0 ? '+' : '-';
    text += letters[i];
  }
  return text;
}

std::string shelxs86_symm_card(const xtalmath::SymOp& op) {
  std::string rows;
  for (std::size_t r = 0; r < 3; ++r) {
    if (r > 0) rows += ',';
    rows +=
        symm_row_text(op.rot[r][0], op.rot[r][1], op.rot[r][2], static_cast<double>(op.tran[r]) / xtalmath::SymOp::DEN);
  }
  if (rows.size() > 66) rows.resize(66);
  return "SYMM  " + rows;
}

std::string shelxs86_sfac_card(const Shelxs86Sfac& e) {
  const auto& c = e.coefficients;
  std::string line1 = "SFAC  " + xtalmath::padded(e.symbol, 2).substr(0, 2) + "     ";
  for (int i = 0; i < 4; ++i) line1 += fixed(c[static_cast<std::size_t>(i)], 9, 5);
  for (int i = 4; i < 6; ++i) line1 += fixed(c[static_cast<std::size_t>(i)], 10, 5);
  line1 += " = ";
  std::string line2(6, ' ');
  for (int i = 6; i < 9; ++i) line2 += fixed(c[static_cast<std::size_t>(i)], 10, 5);
  line2 += fixed(e.fp, 8, 3) + fixed(e.fpp, 8, 3) + fixed(e.mu, 10, 3) + fixed(e.radius, 8, 3) + fixed(e.weight, 8, 3);
  return line1 + '\n' + line2 + '\n';
}

Shelxs86Cards read_shelxs86_cards(std::string_view ins_text, std::string_view file_name) {
  Shelxs86Cards cards;
  const auto lines = card_columns(ins_text);
  // More types than one card of 80 columns holds go on on the SFAC and UNIT cards right after it, as the crystal
  // data write them: those cards are one card's symbols and counts.
  std::string_view previous;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view card = lines[i];
    if (xtalmath::is_blank(card)) continue;
    const std::string_view key = card_key(card);
    const bool goes_on = key == previous;
    previous = key;
    if (key == "HKLF") {
      cards.hklf = whole_card(lines, i, file_name, cards.fault);
    } else if (key == "UNIT") {
      const std::string unit = whole_card(lines, i, file_name, cards.fault);
      cards.unit = goes_on ? cards.unit + '\n' + unit : unit;
    } else if (key == "SFAC") {
      const std::string_view body = xtalmath::trim_right(card);
      if (xtalmath::ends_continued(card)) {
        cards.sfac_cards.push_back(whole_card(lines, i, file_name, cards.fault));
        previous = {};
      } else {
        if (!goes_on) cards.symbols.clear();
        if (cards.fault.empty())
          cards.fault =
              xtalmath::glued_mark_fault("SFAC", card, std::string(file_name) + ", line " + std::to_string(i + 1));
        std::string_view rest = body.substr(4);
        while (cards.symbols.size() < 20) {
          rest = xtalmath::trim_left(rest);
          if (rest.empty()) break;
          const auto end = rest.find_first_of(" \t");
          cards.symbols.emplace_back(rest.substr(0, std::min<std::size_t>(2, rest.substr(0, end).size())));
          if (end == std::string_view::npos) break;
          rest.remove_prefix(end);
        }
      }
    } else if (key == "TITL" || key == "CELL" || key == "ZERR" || key == "LATT") {
      cards.header.push_back(whole_card(lines, i, file_name, cards.fault));
    } else {
      i = xtalmath::last_card_line(lines, i);  // its continuation lines are no cards
    }
  }
  return cards;
}

std::optional<std::string> shelxs86_instructions(
    const Shelxs86Cards& cards, std::span<const xtalmath::SymOp> operators, int option,
    const std::function<Shelxs86Sfac(std::string_view symbol)>& element_data) {
  if (!cards.fault.empty() || cards.unit.empty() || cards.hklf.empty() ||
      (cards.sfac_cards.empty() && cards.symbols.empty()))
    return std::nullopt;
  std::string text;
  for (const std::string& card : cards.header) text += card + '\n';
  for (const xtalmath::SymOp& op : operators) text += shelxs86_symm_card(op) + '\n';
  if (!cards.sfac_cards.empty()) {
    for (const std::string& card : cards.sfac_cards) text += card + '\n';
  } else {
    for (const std::string& symbol : cards.symbols) text += shelxs86_sfac_card(element_data(symbol));
  }
  text += cards.unit + '\n';
  text += option == 2 ? "PATT\n" : "TREF  50\n";
  text += cards.hklf + '\n';
  text += "END\n";
  return text;
}

std::vector<std::string> shelxs86_arguments(std::string_view structure_name) {
  return {std::string(xtalmath::trim(structure_name))};
}

std::string patsee_instructions(std::string_view ins_text, std::string_view file_name, std::string* fault) {
  // DISP with them: at a wavelength off the tube lines its f', f'' and mu are the scattering types' there.
  static constexpr std::string_view copied[] = {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "DISP", "UNIT"};
  std::string text;
  std::string hklf = "HKLF    4";
  const auto lines = card_columns(ins_text);
  std::string glued;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string card = xtalmath::upper(xtalmath::trim_left(lines[i]));
    const std::string_view key = card_key(card);
    const bool copy = key == "HKLF" || std::find(std::begin(copied), std::end(copied), key) != std::end(copied);
    if (!copy) {
      i = xtalmath::last_card_line(lines, i);  // its continuation lines are no cards
      continue;
    }
    // The card whole, over its continuation lines; its first line as the keyword tests read it.
    std::string whole = whole_card(lines, i, file_name, glued);
    whole.replace(0, std::min(whole.find('\n'), whole.size()), xtalmath::trim_right(card));
    if (key == "HKLF") {
      hklf = whole;
      break;
    }
    text += whole + '\n';
  }
  if (!glued.empty()) {
    if (fault) *fault = glued;
    return {};
  }
  text += "PSEE\n";
  text += std::string(xtalmath::trim_right(hklf)) + '\n';
  text += "END\n";
  return text;
}

std::vector<std::string> patsee_arguments(std::string_view structure_name, bool silent) {
  std::vector<std::string> args = {std::string(xtalmath::trim(structure_name))};
  if (silent) args.emplace_back("SILENT");
  return args;
}

bool make_patterson_file(const fs::path& folder, std::string_view structure_name,
                         const std::function<void(std::string_view scratch_name)>& run_solver) {
  const std::string scratch(patterson_scratch_name);
  const fs::path result = folder / (scratch + ".res");
  const fs::path pat = folder / (std::string(xtalmath::trim(structure_name)) + ".pat");
  std::error_code ec;
  fs::remove(result, ec);  // a result left from an earlier run must not pass for this run's
  run_solver(scratch);
  if (fs::is_regular_file(result, ec)) syskit::rename_file(result, pat);
  return fs::is_regular_file(pat, ec);
}

}  // namespace orvex
