// The radiation of a PROFIT run: the wavelengths the data file states, the tube the options choose where it
// states none or the user takes another, and the polarisation of the monochromator for them.
#include <cctype>
#include <charconv>
#include <cmath>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvex/model/crystal_data.hpp"
#include "orvex/reduction/card_wavelength.hpp"
#include "orvex/reduction/profit.hpp"
#include "profit_fields.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/text.hpp"

namespace orvex::profit {

namespace {

// The polarisation of the graphite monochromator: c = 1 - 2 (0.1293 lambda)^2 stands for cos 2thetaM in the
// factor of an ideally mosaic crystal, 1 + c^2 cos^2 2theta (or c^2 + cos^2 2theta). It is not graphite's (002)
// angle (sin thetaM = lambda / 6.708): with this constant the factor is that of a monochromator crystal half
// perfect and half ideally mosaic at graphite's angle, the polarisation the CAD4 reduction applies to the same
// files, within 0.1 % over 2-theta from Ag to Cu (0.2 % at Co, 0.3 % at Fe, 0.65 % at Cr), so that the two
// reductions of one file agree.
constexpr double polarisation_per_angstrom = 0.1293;

// One line given alone: the tube's K-alpha mean with the tube's doublet about it, or K-alpha1 alone, or a
// wavelength of no tube's (one line).
StatedWavelengths one_line(double wavelength) {
  StatedWavelengths w{wavelength, wavelength, wavelength, {}, 0};
  const xtalmath::AnodeLine line = xtalmath::anode_line(wavelength);
  if (!line || line.alpha1) return w;
  if (const Radiation* tube = radiation(line.anode)) {
    const double split = tube->alpha2 - tube->alpha1;
    w.alpha1 = wavelength - split / 3;
    w.alpha2 = wavelength + 2 * split / 3;
  }
  return w;
}

// A stated wavelength refused in the words of every reader: file, record and line.
void check(double wavelength, const std::string& record, const std::string& file, long line) {
  if (const std::string fault = xtalmath::wavelength_fault(wavelength, {record, file, line}); !fault.empty())
    throw std::runtime_error(" ** " + xtalmath::sentence_start(fault));
}

StatedWavelengths cad4_wavelengths(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(" ** Cannot open file: " + path.filename().string());
  // The header stands before the first reflection, and the reader takes it on its way there.
  Cad4ProfitReader reader(in, path.filename().string());
  ProfitReflection r;
  ReflectionFlag flag;
  while (reader.next(r, flag) == ReadStatus::unreadable) {}
  const Cad4ProfitHeader& h = reader.header();
  if (h.lambda1 == 0 && h.lambda2 == 0) return {};
  const std::string record = "the orientation record", file = path.filename().string();
  for (const double lambda : {h.lambda1, h.lambda2}) check(lambda, record, file, h.orientation_line);
  if (const std::string fault = doublet_fault(h.lambda1, h.lambda2, {record, file, h.orientation_line}); !fault.empty())
    throw std::runtime_error(" ** " + xtalmath::sentence_start(fault));
  // The mean to the five decimals that the listing and dreduc.cif give it.
  StatedWavelengths w =
      h.lambda1 == h.lambda2
          ? one_line(h.lambda1)
          : StatedWavelengths{std::round((2 * h.lambda1 + h.lambda2) / 3 * 1e5) / 1e5, h.lambda1, h.lambda2, {}, 0};
  w.record = record;
  w.line = h.orientation_line;
  return w;
}

// A text longer than a listing line, folded at its blanks, each further line indented.
void say_folded(ProfitListing& out, int blank_lines, std::string_view text) {
  bool first = true;
  for (const std::string_view line : xtalmath::fold_at_blanks(text, 75)) {
    out.both(first ? blank_lines : 0, first ? std::string(line) : "    " + std::string(line));
    first = false;
  }
}

}  // namespace

const Radiation* radiation(std::string_view symbol) {
  static constexpr Radiation table[] = {{"AG", 0.56083, 0.55936, 0.56378}, {"MO", 0.71073, 0.70930, 0.71359},
                                        {"CU", 1.54178, 1.54051, 1.54433}, {"CO", 1.79021, 1.78892, 1.79278},
                                        {"FE", 1.93728, 1.93597, 1.93991}, {"CR", 2.29092, 2.28962, 2.29351}};
  if (symbol.size() < 2) return nullptr;
  for (const Radiation& r : table)
    if (std::toupper(static_cast<unsigned char>(symbol[0])) == r.symbol[0] &&
        std::toupper(static_cast<unsigned char>(symbol[1])) == r.symbol[1])
      return &r;
  return nullptr;
}

void apply_wavelengths(ProfitState& state, double mean, double alpha1, double alpha2) {
  state.wavelength = mean, state.wavelength_a1 = alpha1, state.wavelength_a2 = alpha2;
  state.polarisation_a = 1.0, state.polarisation_b = 0.5;
  if (state.options.monochromator != Monochromator::beta_filter) {
    const double t = state.wavelength * polarisation_per_angstrom;
    const double c = 1 - 2 * t * t;
    state.polarisation_a = 0.5 * c * c + 0.5;
    if (state.options.monochromator == Monochromator::horizontal) state.polarisation_b = state.polarisation_a - 0.5;
  }
}

bool apply_radiation(ProfitState& state) {
  const Radiation* r = radiation(state.options.radiation);
  if (!r) return false;
  apply_wavelengths(state, r->mean, r->alpha1, r->alpha2);
  return true;
}

StatedWavelengths read_p4_source(std::istream& in, const std::string& file_name) {
  std::string line;
  for (long number = 1; std::getline(in, line); ++number) {
    if (line.compare(0, 6, "SOURCE") != 0) continue;
    // The tube's symbol, then the numbers as far as they go.
    std::vector<std::string_view> words;
    std::string_view rest = std::string_view(line).substr(6);
    while (!(rest = xtalmath::trim_white(rest)).empty()) {
      const std::size_t end = std::min(rest.find_first_of(" \t\r"), rest.size());
      words.push_back(rest.substr(0, end));
      rest.remove_prefix(end);
    }
    std::string symbol;
    std::vector<double> numbers;
    for (std::string_view w : words) {
      double v = 0;
      const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
      if (ec == std::errc() && end == w.data() + w.size()) {
        numbers.push_back(v);
      } else if (numbers.empty() && symbol.empty() && std::isalpha(static_cast<unsigned char>(w.front()))) {
        symbol = w;
      } else {
        break;
      }
    }
    const std::string record = "the SOURCE record";
    for (const double v : numbers) check(v, record, file_name, number);
    StatedWavelengths w;
    if (numbers.empty()) {
      // The tube named alone: its lines.
      const Radiation* tube = radiation(symbol);
      if (!tube) return {};
      w = {tube->mean, tube->alpha1, tube->alpha2, {}, 0};
    } else if (numbers.size() == 1) {
      w = one_line(numbers[0]);
    } else {
      // K-alpha2 follows from the mean and K-alpha1 where the record stops before it.
      w = {numbers[0], numbers[1], numbers.size() > 2 ? numbers[2] : 3 * numbers[0] - 2 * numbers[1], {}, 0};
      check(w.alpha2, record, file_name, number);
      const xtalmath::CardPlace place{record, file_name, number};
      if (const std::string fault = doublet_fault(w.alpha1, w.alpha2, place); !fault.empty())
        throw std::runtime_error(" ** " + xtalmath::sentence_start(fault));
      // The mean is what the Lorentz-polarisation factor and the listing take, K-alpha1 what the angles do.
      const double weighted = (2 * w.alpha1 + w.alpha2) / 3;
      if (std::abs(w.mean - weighted) > 0.0003)
        throw std::runtime_error(
            " ** The mean wavelength " + xtalmath::fixed(w.mean, 5) + " A on the SOURCE record of " + file_name +
            " (line " + std::to_string(number) +
            ") is not that of its lines, (2 K-alpha1 + K-alpha2) / 3 = " + xtalmath::fixed(weighted, 5) + " A");
    }
    // A tube named against the numbers: which one was used cannot be told.
    if (const Radiation* tube = radiation(symbol); tube && !numbers.empty()) {
      const std::string_view anode = xtalmath::anode_of_wavelength(w.mean);
      if (!xtalmath::iequals(anode, std::string_view(tube->symbol, 2))) {
        const std::string name = {tube->symbol[0], static_cast<char>(std::tolower(tube->symbol[1]))};
        throw std::runtime_error(" ** The SOURCE record of " + file_name + " (line " + std::to_string(number) +
                                 ") names the " + name + " tube but gives " + wavelength_words(w.mean, {}) +
                                 ": mend the symbol or the wavelengths");
      }
    }
    w.record = record;
    w.line = number;
    return w;
  }
  return {};
}

StatedWavelengths stated_wavelengths(const std::filesystem::path& path, Geometry geometry) {
  if (geometry == Geometry::kappa) return cad4_wavelengths(path);
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error(" ** Cannot open file: " + path.filename().string());
  return read_p4_source(in, path.filename().string());
}

void choose_wavelengths(ProfitState& state, const StatedWavelengths& stated, std::string_view data_name,
                        const std::optional<CardWavelength>& card, ProfitListing& out) {
  ProfitOptions& o = state.options;
  const std::string_view stated_tube = stated ? xtalmath::anode_of_wavelength(stated.mean) : std::string_view();
  const bool take_stated =
      stated &&
      (o.radiation.empty() || (!stated_tube.empty() && xtalmath::iequals(o.radiation.substr(0, 2), stated_tube)));
  const std::string name(data_name);
  std::string whence;
  if (take_stated) {
    apply_wavelengths(state, stated.mean, stated.alpha1, stated.alpha2);
    whence = "from " + stated.record + " of " + name + " (line " + std::to_string(stated.line) + ")";
  } else {
    whence = o.radiation.empty() ? "assumed: " + name + " states no wavelength, and no tube was chosen"
             : stated            ? "as chosen, where " + name + " states " + wavelength_words(stated.mean, {})
                                 : "as chosen: " + name + " states no wavelength";
    if (o.radiation.empty()) o.radiation = "MO";
    if (!apply_radiation(state)) throw std::runtime_error(" ** Unknown radiation: " + o.radiation);
  }
  std::string said = " Wavelength " + wavelength_words(state.wavelength, {}) + " " + whence;
  if (state.wavelength_a1 != state.wavelength_a2)
    said += "; K-alpha1 " + xtalmath::fixed(state.wavelength_a1, 5) + " and K-alpha2 " +
            xtalmath::fixed(state.wavelength_a2, 5) + " A";
  say_folded(out, 1, said);
  if (card) {
    const std::string differs =
        card_disagreement(state.wavelength, *card, take_stated ? WavelengthTaken::data_file : WavelengthTaken::chosen);
    if (!differs.empty()) say_folded(out, 0, differs);
  }
}

}  // namespace orvex::profit
