// xtalmath crystal cell: the limits of a cell a crystal can have and of a wavelength, and the words that
// refuse them.
#include "xtalmath/crystal_cell.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace xtalmath {

namespace {

// A number for a message, in as few characters as its size needs ("nan", "1e+30", "0.25").
std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

constexpr const char* parameter_names[] = {"a", "b", "c", "alpha", "beta", "gamma"};

bool cosine_like(double v) { return std::abs(v) <= 1.0; }

// The words "alpha = 0.5" of parameter k as given.
std::string named(const std::array<double, 6>& given, int k) {
  return std::string(parameter_names[k]) + " = " + shown(given[static_cast<std::size_t>(k)]);
}

// The cell's own fault of the parameters `judged` (in degrees), with the first of the `given` numbers that
// shows it; the three angles when together they close no cell.
CellFault own_fault(const std::array<double, 6>& judged, const std::array<double, 6>& given) {
  const char* fault = crystal_cell_fault(UnitCell(judged));
  if (fault == nullptr) return {};
  const std::string text = fault;
  const auto first = [&](int from, auto fails) -> CellFault {
    for (int k = from; k < from + 3; ++k)
      if (fails(judged[static_cast<std::size_t>(k)])) return {text + ": " + named(given, k), k};
    return {text, from};
  };
  if (text == "a cell edge that is no finite number") return first(0, [](double x) { return !std::isfinite(x); });
  if (text == "a cell edge of 0 or less") return first(0, [](double x) { return !(x > 0); });
  if (text == "a cell angle outside 0 to 180 degrees") return first(3, [](double x) { return !(x > 0 && x < 180); });
  if (text == "a cell edge of 10000 A or more") return first(0, [](double x) { return x >= crystal_edge_bound; });
  return {text + ": " + named(given, 3) + ", " + named(given, 4) + ", " + named(given, 5), 3};
}

}  // namespace

const char* crystal_cell_fault(const UnitCell& cell) noexcept {
  if (const char* fault = cell.fault()) return fault;
  for (int k = 0; k < 3; ++k)
    if (cell.parameters()[k] >= crystal_edge_bound) return "a cell edge of 10000 A or more";
  return nullptr;
}

bool angles_are_cosines(const std::array<double, 6>& p) noexcept {
  return cosine_like(p[3]) && cosine_like(p[4]) && cosine_like(p[5]);
}

std::string place_words(const CardPlace& place) {
  if (place.file.empty()) return {};
  std::string words = " of " + std::string(place.file);
  if (place.line > 0) words += " (line " + std::to_string(place.line) + ")";
  return words;
}

std::string wavelength_fault(double wavelength, const CardPlace& place) {
  // The bound as a card writes it: a reader that keeps the card's numbers in single precision (the structure
  // solution's) holds 0.03 as 0.0299999993, which is the bound all the same.
  const bool shorter =
      wavelength < smallest_wavelength && !(static_cast<float>(wavelength) >= static_cast<float>(smallest_wavelength));
  if (!shorter && wavelength <= largest_wavelength) return {};
  const std::string where = place.card.empty() ? std::string() : " on " + std::string(place.card) + place_words(place);
  if (!std::isfinite(wavelength)) return "the wavelength" + where + " is no number (" + shown(wavelength) + ")";
  const std::string head = "the wavelength " + shown(wavelength) + " A" + where;
  if (wavelength > largest_wavelength) return head + " is beyond " + shown(largest_wavelength) + " A";
  if (wavelength > 0) return head + " is below " + shown(smallest_wavelength) + " A";
  return head + " is not above 0 A";
}

AnodeLine anode_line(double wavelength, int decimals) noexcept {
  struct Tube {
    std::string_view anode;
    double alpha, alpha1;  // the weighted K-alpha mean (2 K-alpha-1 + K-alpha-2) / 3, and K-alpha-1, in A
  };
  // International Tables for Crystallography Vol. C, Table 4.2.2.1, to the five decimals that the CELL cards
  // of the field give.
  static constexpr Tube tubes[] = {{"Mo", 0.71073, 0.70930}, {"Cu", 1.54184, 1.54056}, {"Ag", 0.56087, 0.55941},
                                   {"Cr", 2.29100, 2.28970}, {"Fe", 1.93736, 1.93604}, {"Co", 1.79026, 1.78897},
                                   {"Ga", 1.34143, 1.34013}, {"In", 0.51359, 0.51212}};
  if (decimals < 2 || !std::isfinite(wavelength)) return {};
  const double tolerance = std::max(0.0003, 0.5 * std::pow(10.0, -std::min(decimals, 9))) + 1e-9;
  const Tube* nearest = nullptr;
  double distance = tolerance;
  for (const Tube& t : tubes) {
    const double d = std::min(std::fabs(wavelength - t.alpha), std::fabs(wavelength - t.alpha1));
    if (d <= distance) {
      nearest = &t;
      distance = d;
    }
  }
  if (nearest == nullptr) return {};
  return {nearest->anode, std::fabs(wavelength - nearest->alpha) > tolerance};
}

std::string_view anode_of_wavelength(double wavelength, int decimals) noexcept {
  return anode_line(wavelength, decimals).anode;
}

int decimals_written(std::string_view number) noexcept {
  std::size_t at = 0;
  if (at < number.size() && (number[at] == '+' || number[at] == '-')) ++at;
  int whole = 0, digits = 0, decimals = 0;
  while (at < number.size() && number[at] >= '0' && number[at] <= '9') ++at, ++whole;
  if (at < number.size() && number[at] == '.')
    for (++at; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at) {
      ++digits;
      if (number[at] != '0') decimals = digits;  // up to the last digit that is not a padding zero
    }
  if (whole + digits == 0) return 5;
  if (at < number.size() && number[at] == '(') {
    while (at < number.size() && number[at] != ')') ++at;
    if (at < number.size()) ++at;
  }
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    bool negative = false;
    if (at < number.size() && (number[at] == '+' || number[at] == '-')) negative = number[at++] == '-';
    int exponent = 0;
    while (at < number.size() && number[at] >= '0' && number[at] <= '9' && exponent < 1000)
      exponent = exponent * 10 + (number[at++] - '0');
    decimals += negative ? exponent : -exponent;
  }
  return std::max(decimals, 0);
}

std::string radiation_type_text(double wavelength, int decimals) {
  const AnodeLine line = anode_line(wavelength, decimals);
  if (!line) return "synchrotron";
  return std::string(line.anode) + (line.alpha1 ? " K\\a~1~" : " K\\a");
}

CellFault cell_fault(const std::array<double, 6>& p, CardAngles angles) {
  // The edges first, as every reader checks them; then an edge of 1 A or less, a slip that the cell's own
  // checks would pass.
  if (CellFault f = own_fault({p[0], p[1], p[2], 90, 90, 90}, p); f) return f;
  for (int k = 0; k < 3; ++k)
    if (p[static_cast<std::size_t>(k)] <= 1.0) return {"a cell edge of 1 A or less: " + named(p, k), k};
  if (angles == CardAngles::converted) return own_fault(p, p);
  if (angles_are_cosines(p)) {
    // A card that may give cosines is judged by the angles they stand for; on a card in degrees three of
    // them are a card written in cosines.
    if (angles == CardAngles::degrees_or_cosines)
      return own_fault(UnitCell::from_cosines(p[0], p[1], p[2], p[3], p[4], p[5]).parameters(), p);
    return {"cell angles given as cosines, not in degrees: " + named(p, 3), 3};
  }
  // One cosine among angles in degrees is a cosine typed in place of its angle (whatever the cell it would
  // make), unless it is no angle at all (0 or less), which the cell's own check names.
  for (int k = 3; k < 6; ++k)
    if (const double v = p[static_cast<std::size_t>(k)]; v > 0 && cosine_like(v))
      return {"a cell angle given as a cosine, not in degrees: " + named(p, k), k};
  return own_fault(p, p);
}

std::string cell_fault_reason(const std::array<double, 6>& p, CardAngles angles) {
  return cell_fault(p, angles).reason;
}

std::string cell_card_fault(const std::array<double, 6>& p, const CardPlace& place, CardAngles angles) {
  const std::string reason = cell_fault_reason(p, angles);
  if (reason.empty()) return {};
  return std::string(place.card) + place_words(place) + " gives no cell (" + reason + ")";
}

std::string cell_items_fault(const std::array<double, 6>& p, const std::array<std::string_view, 6>& items,
                             std::string_view file, const std::function<long(std::string_view)>& line_of) {
  const CellFault f = cell_fault(p);
  if (!f) return {};
  const std::string_view item = items[static_cast<std::size_t>(f.parameter >= 0 && f.parameter < 6 ? f.parameter : 0)];
  const std::string card = "the item " + std::string(item);
  return cell_card_fault(p, {card, file, line_of ? line_of(item) : 0});
}

std::string cell_card_fault(double wavelength, const std::array<double, 6>& p, const CardPlace& place,
                            CardAngles angles) {
  if (std::string fault = wavelength_fault(wavelength, place); !fault.empty()) return fault;
  return cell_card_fault(p, place, angles);
}

}  // namespace xtalmath
