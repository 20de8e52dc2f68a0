/*
 * Works out the linear absorption coefficient per millimetre from a typed formula, a wavelength
 * and a cell volume. The formula is split into symbols and counts, each symbol is turned into an
 * atomic number, and the atomic cross sections are summed by count and divided by the volume.
 * Three common radiations use tabulated values, and other wavelengths go to the cross section
 * file. Failures come back as words beside a coefficient of zero.
 */
#include "ccdpanel/mu_calc.hpp"

#include <algorithm>
#include <cctype>

#include "orvex/model/formula.hpp"
#include "orvex/model/fprime.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace {

// The cast matters because the character functions are undefined for negative values, which
// accented letters can give where char is signed.
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_number_char(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.'; }

constexpr int plutonium = 94;
constexpr int californium = 98;

// Atomic number of a typed symbol (first letter upper case, second lower case); 0 when unknown.
int atomic_number(const orvex::ElementTable& elements, std::string_view typed) {
  std::string symbol(typed.substr(0, 2));
  // Both sides are padded to two characters, so that C becomes "C " and cannot match Ca or Cl. J
  // is then read as iodine, while D and Q skip the table and count as hydrogen and carbon.
  symbol.resize(2, ' ');
  symbol[0] = xtalmath::to_upper(symbol[0]);
  symbol[1] = xtalmath::to_lower(symbol[1]);
  if (symbol == "J ") symbol = "I ";
  if (symbol == "D ") return 1;
  if (symbol == "Q ") return 6;
  for (int z = 1; z <= 105; ++z) {
    std::string known = elements.row(z).symbol;
    known.resize(2, ' ');
    if (known == symbol) return z;
  }
  return 0;
}

}  // namespace

std::string uninterpretable_words(const FormulaSplit& split) {
  if (!split.unknown.empty()) return " Unknown element : " + split.unknown;
  return " Uninterpretable string" + (split.fault.empty() ? std::string() : ": " + split.fault);
}

FormulaSplit split_formula(std::string_view text) {
  std::string t(xtalmath::trim(text));
  std::size_t start = 0;
  while (start < t.size() && !is_letter(t[start]) && !is_number_char(t[start])) ++start;
  // Leading signs and blanks are dropped and commas become blanks, so "- C6,H6" is read as "C6
  // H6".
  t.erase(0, start);
  std::replace(t.begin(), t.end(), ',', ' ');
  static constexpr std::string_view panel_symbols[] = {"J", "Q"};
  const orvex::FormulaReading reading = orvex::read_formula(t, panel_symbols);
  FormulaSplit split;
  // A negative n is an error code and only a positive one yields parts. Callers can therefore test
  // for empty parts and pass the split to uninterpretable_words.
  if (reading.n < 0) split.fault = reading.fault();
  if (reading.n == orvex::formula_error::UNKNOWN_ELEMENT) split.unknown = reading.part;
  for (std::size_t k = 0; reading.n > 0 && k < reading.symbols.size(); ++k)
    split.parts.push_back({reading.symbols[k], reading.counts[k]});
  return split;
}

// The windows are open and take in the usual rounded values: 0.7107 and 0.71073 both give mo,
// while 0.71 itself gives other.
Radiation radiation_of(double wavelength) {
  if (wavelength > 0.71 && wavelength < 0.72) return Radiation::mo;
  if (wavelength > 1.52 && wavelength < 1.56) return Radiation::cu;
  if (wavelength > 0.55 && wavelength < 0.57) return Radiation::ag;
  return Radiation::other;
}

MuResult linear_absorption(const orvex::ElementTable& elements, const std::filesystem::path& xsect_file,
                           std::string_view formula, double wavelength, double volume) {
  const FormulaSplit split = split_formula(formula);
  const std::vector<FormulaPart>& parts = split.parts;
  if (parts.empty()) return {0.0, uninterpretable_words(split)};
  const Radiation radiation = radiation_of(wavelength);
  double sum = 0;
  for (const FormulaPart& p : parts) {
    int z = atomic_number(elements, p.symbol);
    if (z == 0) return {0.0, " Unknown element : " + p.symbol};
    // Elements 99 to 105 borrow the row of plutonium.
    if (z > californium) z = plutonium;
    double sigma = 0;
    switch (radiation) {
    case Radiation::cu: sigma = elements.row(z).props[11]; break;
    case Radiation::mo: sigma = elements.row(z).props[14]; break;
    case Radiation::ag: sigma = elements.row(z).props[17]; break;
    case Radiation::other: {
      int order = 2;
      double lambda = wavelength, fp = 0, fpp = 0;
      std::string symbol = elements.row(z).symbol;
      orvex::fprime_from_file(xsect_file, xtalmath::trim(symbol), order, lambda, fp, fpp, sigma);
      break;
    }
    }
    // The sum is per cell only if the formula covers the whole cell content. With 500 barns in
    // 1000 cubic angstroms the result is 500 * 0.1 / 1000 = 0.05 per millimetre.
    sum += p.count * sigma;
  }
  // Barns per cubic angstrom are reciprocal centimetres; a tenth of that per millimetre.
  return {volume > 0 ? sum * 0.1 / volume : 0.0, {}};
}

}  // namespace ccdpanel
