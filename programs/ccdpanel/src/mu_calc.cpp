#include "ccdpanel/mu_calc.hpp"

#include <cctype>

#include "orvex/model/fprime.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace {

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_number_char(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0 || c == '.'; }

constexpr int plutonium = 94;
constexpr int californium = 98;

// Atomic number of a typed symbol (first letter upper case, second lower case); 0 when unknown.
int atomic_number(const orvex::ElementTable& elements, std::string_view typed) {
  std::string symbol(typed.substr(0, 2));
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

std::vector<FormulaPart> split_formula(std::string_view text) {
  std::vector<std::string> symbols;
  std::vector<std::string> numbers;
  enum class Run { none, letters, digits } run = Run::none;
  const std::string_view t = xtalmath::trim(text);
  std::size_t start = 0;
  while (start < t.size() && !is_letter(t[start]) && !is_number_char(t[start])) ++start;
  for (std::size_t i = start; i < t.size(); ++i) {
    const char c = t[i];
    if (c == ' ' || c == ',') {
      run = Run::none;
    } else if (is_letter(c)) {
      if (run != Run::letters) symbols.emplace_back();
      symbols.back() += c;
      run = Run::letters;
    } else if (is_number_char(c)) {
      if (run != Run::digits) numbers.emplace_back();
      numbers.back() += c;
      run = Run::digits;
    }
    // Any other character is passed over without ending the run.
  }
  if (symbols.size() == numbers.size() + 1) numbers.emplace_back("1");
  if (symbols.empty() || symbols.size() != numbers.size()) return {};
  std::vector<FormulaPart> parts;
  for (std::size_t i = 0; i < symbols.size(); ++i) {
    char* end = nullptr;
    const double n = std::strtod(numbers[i].c_str(), &end);
    if (end == numbers[i].c_str() || *end != '\0') return {};
    parts.push_back({symbols[i].substr(0, 2), n});
  }
  return parts;
}

Radiation radiation_of(double wavelength) {
  if (wavelength > 0.71 && wavelength < 0.72) return Radiation::mo;
  if (wavelength > 1.52 && wavelength < 1.56) return Radiation::cu;
  if (wavelength > 0.55 && wavelength < 0.57) return Radiation::ag;
  return Radiation::other;
}

MuResult linear_absorption(const orvex::ElementTable& elements, const std::filesystem::path& xsect_file,
                           std::string_view formula, double wavelength, double volume) {
  const std::vector<FormulaPart> parts = split_formula(formula);
  if (parts.empty()) return {0.0, " Uninterpretable string"};
  const Radiation radiation = radiation_of(wavelength);
  double sum = 0;
  for (const FormulaPart& p : parts) {
    int z = atomic_number(elements, p.symbol);
    if (z == 0) return {0.0, " Unknown element : " + p.symbol};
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
    sum += p.count * sigma;
  }
  // Barns per cubic angstrom are reciprocal centimetres; a tenth of that per millimetre.
  return {volume > 0 ? sum * 0.1 / volume : 0.0, {}};
}

}  // namespace ccdpanel
