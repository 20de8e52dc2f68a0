#include "orvex/refine/refinement_cards.hpp"

#include "orvex/core/card_fields.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <stdexcept>
#include <vector>

namespace orvex {

namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start + 1));  // the line with its end
    start = end + 1;
  }
  return lines;
}

std::string_view content(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The card's name: its first word as SHELX reads it (four characters, case ignored).
bool is_card(std::string_view line, std::string_view name) {
  const std::string_view text = content(line);
  if (!xtalmath::starts_with_nocase(text, name)) return false;
  return text.size() == name.size() || text[name.size()] == ' ' || text[name.size()] == '\t';
}

std::optional<int> first_number(std::string_view line, std::size_t skip) {
  const std::string_view rest = xtalmath::trim(content(line).substr(skip));
  int value = 0;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (ec != std::errc{}) return std::nullopt;
  return value;
}

enum class Card { none, least_squares, fourier_map, plan, acta };

Card card_of(std::string_view line) {
  if (is_card(line, "L.S.") || is_card(line, "CGLS")) return Card::least_squares;
  if (is_card(line, "FMAP")) return Card::fourier_map;
  if (is_card(line, "PLAN")) return Card::plan;
  if (is_card(line, "ACTA")) return Card::acta;
  return Card::none;
}

// Lines up to (not including) the first FVAR, or all of them when there is none.
std::size_t header_end(const std::vector<std::string_view>& lines) {
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (is_card(lines[i], "FVAR") || is_card(lines[i], "HKLF") || is_card(lines[i], "END")) return i;
  return lines.size();
}

}  // namespace

RefinementCards refinement_cards_of(std::string_view ins_text) {
  RefinementCards cards;
  const auto lines = split_lines(ins_text);
  const std::size_t end = header_end(lines);
  for (std::size_t i = 0; i < end; ++i) {
    switch (card_of(lines[i])) {
    case Card::least_squares:
      if (auto n = first_number(lines[i], 4)) cards.least_squares_cycles = *n;
      break;
    case Card::fourier_map:
      if (auto n = first_number(lines[i], 4)) cards.fourier_map = *n;
      break;
    case Card::plan:
      if (auto n = first_number(lines[i], 4)) cards.plan_peaks = *n;
      break;
    case Card::acta: cards.acta = true; break;
    case Card::none: break;
    }
  }
  return cards;
}

std::string with_refinement_cards(std::string_view ins_text, const RefinementCards& cards) {
  const auto lines = split_lines(ins_text);
  const std::size_t end = header_end(lines);
  const std::string eol = ins_text.find("\r\n") != std::string_view::npos ? "\r\n" : "\n";

  std::vector<std::string_view> kept;
  std::optional<std::size_t> place;        // index in kept where the new cards go
  std::optional<std::size_t> before_wght;  // first WGHT or FVAR in kept
  std::optional<std::size_t> after_unit;
  std::string acta_line = "ACTA";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // A card written over several lines stays or goes as a whole, however many they are.
    const std::size_t last = last_card_line(lines, i);
    const Card card = i < end ? card_of(lines[i]) : Card::none;
    if (card == Card::none) {
      if (!before_wght && (is_card(lines[i], "WGHT") || is_card(lines[i], "FVAR"))) before_wght = kept.size();
      kept.insert(kept.end(), lines.begin() + static_cast<std::ptrdiff_t>(i),
                  lines.begin() + static_cast<std::ptrdiff_t>(last) + 1);
      if (i < end && is_card(lines[i], "UNIT")) after_unit = kept.size();
      i = last;
      continue;
    }
    if (!place) place = kept.size();
    if (card == Card::acta) acta_line = std::string(xtalmath::trim_right(content(lines[i])));
    i = last;
  }
  if (!place) place = before_wght ? before_wght : after_unit;
  if (!place) throw std::invalid_argument("The instruction file has no UNIT, WGHT or FVAR card.");
  if (ends_continued(acta_line)) acta_line = "ACTA";

  std::string inserted = "L.S. " + std::to_string(std::max(0, cards.least_squares_cycles)) + eol;
  if (cards.fourier_map > 0) inserted += "FMAP " + std::to_string(cards.fourier_map) + eol;
  if (cards.plan_peaks != 0) inserted += "PLAN " + std::to_string(cards.plan_peaks) + eol;
  if (cards.acta) inserted += acta_line + eol;

  std::string out;
  out.reserve(ins_text.size() + inserted.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (i == *place) out += inserted;
    out += kept[i];
    // A last line without its end must not run into the cards that follow it.
    if (i + 1 == *place && !kept[i].empty() && kept[i].back() != '\n') out += eol;
  }
  if (*place == kept.size()) out += inserted;
  return out;
}

}  // namespace orvex
