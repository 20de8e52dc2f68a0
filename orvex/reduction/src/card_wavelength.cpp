/*
 * Reads the wavelength of a CELL card and words the complaints that arise when wavelengths are
 * compared with each other. The card's number is kept together with its written text, because the
 * comparison depends on how many decimals were written. The two checks return their message to the
 * caller, and an empty string means that there is nothing to report.
 */
#include "orvex/reduction/card_wavelength.hpp"

#include <array>
#include <cmath>
#include <cstdio>

#include "orvex/model/crystal_data.hpp"
#include "orvex/model/shelx_writer.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

std::optional<CardWavelength> cell_card_wavelength(const std::filesystem::path& ins) {
  if (ins.empty()) return std::nullopt;
  xtalmath::UnitCell cell;
  std::array<double, 6> su{};
  const CellReading card = read_ins_cell(ins, cell, su);
  if (!card.found()) return std::nullopt;
  return CardWavelength{card.wavelength, card.wavelength_text, ins.filename().string()};
}

std::string card_disagreement(double wavelength, const CardWavelength& card, WavelengthTaken taken) {
  const xtalmath::AnodeLine line = xtalmath::anode_line(wavelength);
  const std::string card_text = card.text.empty() ? wavelength_digits(card.wavelength) : card.text;
  const xtalmath::AnodeLine given = xtalmath::anode_line(card.wavelength, xtalmath::decimals_written(card_text));
  // The numbers themselves are compared only when neither wavelength is recognised as an anode
  // line: 0.6200 and 0.6204 then agree, 0.6200 and 0.6210 do not.
  const bool same = line || given ? line.anode == given.anode : std::abs(wavelength - card.wavelength) <= 0.0005;
  if (same) return {};
  const bool chosen = taken == WavelengthTaken::chosen;
  const std::string theirs = chosen ? "the one chosen" : "the data file's";
  return std::string(chosen ? " The wavelength chosen, " : " The data file's wavelength, ") +
         wavelength_words(wavelength, {}) + ", is not that of the CELL card of " + card.file + ", " +
         wavelength_words(card.wavelength, card.text) + ": the reduction and dreduc.cif take " + theirs +
         "; the project keeps the CELL card's, which the crystal-data sheet takes first. Mend the CELL card if the "
         "crystal was measured with " +
         theirs;
}

namespace {

std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

std::string where(const xtalmath::CardPlace& place) {
  std::string words = " on " + place.card;
  if (!place.file.empty()) words += " of " + place.file;
  if (place.line > 0) words += " (line " + std::to_string(place.line) + ")";
  return words;
}

}  // namespace

std::string doublet_fault(double alpha1, double alpha2, const xtalmath::CardPlace& place) {
  // A missing, negative or NaN line gives no fault here, and neither do two equal lines, which
  // stand for a single wavelength.
  if (!(alpha1 > 0) || !(alpha2 > 0) || alpha1 == alpha2) return {};
  if (alpha1 > alpha2)
    return "the K-alpha1 line " + shown(alpha1) + " A" + where(place) + " is longer than its K-alpha2 line " +
           shown(alpha2) + " A: the two stand the wrong way round (K-alpha1 is the shorter line of a tube)";
  // The gap is a fraction of the shorter line: 0.70930 and 0.71359 lie 0.00429 apart, which is 0.6
  // % and passes.
  const double apart = (alpha2 - alpha1) / alpha1;
  if (apart <= 0.01) return {};
  return "the K-alpha1 line " + shown(alpha1) + " A and the K-alpha2 line " + shown(alpha2) + " A" + where(place) +
         " lie " + xtalmath::fixed(100 * apart, 1) +
         " % apart: the two K-alpha lines of a tube lie within 1 % of each other (0.25 % at Cu, 0.6 % at Mo, "
         "0.8 % at Ag)";
}

}  // namespace orvex
