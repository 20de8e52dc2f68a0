// The program's routine PATTER.
#include "wkob92/patterson.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "wkob92/cards.hpp"
#include "wkob92/job.hpp"
#include "xtalmath/text.hpp"

namespace wkob92 {

// A Patterson map has an inversion centre and no screw or glide translations, so translations are
// zeroed and each rotation is joined by its negative. The two operators of P 21 become the four of
// 2/m. Lattice centring is carried over unchanged.
SymmetryData patterson_symmetry(const SymmetryData& symmetry) {
  SymmetryData p = symmetry;
  const int stored = symmetry.stored > 0 ? symmetry.stored : static_cast<int>(symmetry.operators.size());
  p.operators.clear();
  for (int m = 0; m < stored; ++m) {
    SymOp op = symmetry.operators[static_cast<std::size_t>(m)];
    op.tran = {0, 0, 0};
    p.operators.push_back(op);
  }
  // The negatives go behind the first half, yet stored counts only that half: general_position
  // builds them itself from centre = 1, while code that walks the whole operator list, as
  // expand_to_hemisphere does, finds them there.
  for (int m = 0; m < stored; ++m) {
    SymOp op = p.operators[static_cast<std::size_t>(m)];
    for (auto& row : op.rot)
      for (int& v : row) v = -v;
    p.operators.push_back(op);
  }
  p.stored = stored;
  p.centre = 1;
  p.product.clear();
  return p;
}

// The number of blank-separated parts decides between the lower and higher Laue class, so the
// symbol must be written with blanks: "P 41" gives 4/m, "P 41 21 2" gives 4/mmm. Each result is
// five characters wide.
std::string LAUE(std::string_view symbol, int family) {
  std::istringstream in{std::string(symbol)};
  std::vector<std::string> parts;
  for (std::string w; in >> w;) parts.push_back(w);
  const bool one = parts.size() <= 2;  // the lattice letter and one more part
  switch (family) {
  case 1: return " -1  ";
  case 2: return " 2/m ";
  case 3: return " mmm ";
  case 4: return one ? " 4/m " : "4/mmm";
  case 5: {
    // Trigonal when the principal axis is a 3 or -3; the 3 of a 6_3 screw axis is no threefold axis.
    const std::string axis = parts.size() > 1 ? parts[1] : std::string();
    const bool trigonal = axis.starts_with("3") || axis.starts_with("-3");
    if (!trigonal) return one ? " 6/m " : "6/mmm";
    return one ? "  -3 " : " -3m ";
  }
  // "P 21 3" has three parts and gives m-3; "P 4 3 2" has four and gives m-3m.
  default: return parts.size() == 3 ? " m-3 " : " m-3m";  // two parts after the lattice letter
  }
}

namespace {

// Cuts as well as pads: a longer string loses what lies beyond n.
std::string padded(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace

// Later directives override earlier ones. The first bad one is listed and ends the reading with
// -1, leaving p partly filled.
int DIRPAT(Run& run, MapParameters& p, std::ostream& out) {
  p = MapParameters{};
  p.patterson_type = 1;
  const auto directive_error = [&](const std::string& line) {
    out << " error in directive : " << padded(line, 80) << '\n';
    return -1;
  };
  while (const auto next = run.next_directive()) {
    const std::string original = *next;
    std::string line = original;
    if (SHIFT(line) < 0) continue;
    std::string word;
    CUTST(line, word);
    LCASE(word);
    // The blank of "e*e " and "f*f " is part of the comparison: "e*ex" is no directive.
    const std::string four = padded(word, 4);
    // Only the length of the key is compared, so "map" also accepts "maps".
    const auto is = [&](const char* key) { return four.compare(0, std::char_traits<char>::length(key), key) == 0; };
    if (is("layy")) {
      p.section_order = 1;
      continue;
    }
    if (is("layx")) {
      p.section_order = 2;
      continue;
    }
    if (is("layz")) {
      p.section_order = 3;
      continue;
    }
    if (is("e**2") || is("e*e ")) {
      p.patterson_type = 1;
      continue;
    }
    if (is("f**2") || is("f*f ")) {
      p.patterson_type = 2;
      continue;
    }
    if (is("f*e") || is("e*f")) {
      p.patterson_type = 3;
      continue;
    }
    if (is("map")) {
      p.print_map = true;
      continue;
    }
    const Numbers n = GETNUM(line);
    const bool peak = is("peak"), grid = is("grid"), prin = is("prin"), limi = is("limi");
    if (!peak && !grid && !prin && !limi) {
      out << " wrong directive on following line:\n" << original << '\n';
      return -1;
    }
    if (n.status < 0) return directive_error(original);
    if (n.count != (limi ? 3 : 1)) return directive_error(original);
    if (peak) p.peaks = n.integers[0];
    if (prin) p.print_level = n.integers[0];
    if (grid) {
      // Stated as a negated range, so a NaN is refused too.
      if (!(n.reals[0] >= 0.05f && n.reals[0] <= 5.0f)) return directive_error(original);
      p.grid = n.reals[0];
    }
    if (limi)
      for (std::size_t i = 0; i < 3; ++i) p.limits[i] = std::min(n.reals[i], 1.0f);
  }
  return 0;
}

std::vector<PhasedCoefficient> patterson_coefficients(const ReflectionList& list, int type) {
  std::vector<PhasedCoefficient> out;
  const bool pseudo = list.header.pseudo_translations > 0;
  for (const Reflection& r : list.records) {
    // Two values in thousandths share one number, the first multiplied by 32768: 49152800 is 1500
    // * 32768 + 800 and unpacks to 1.5 and 0.8.
    const float e1 = std::trunc(r.packed_ab / 32768.0f) * 0.001f;
    const float e2 = (r.packed_ab - std::trunc(r.packed_ab / 32768.0f) * 32768.0f) * 0.001f;
    float a = 0.0f;
    // With pseudo-translations the packed values replace key, and for the mixed type they replace
    // f as well.
    if (type == 1)
      a = pseudo ? e1 * e1 : r.key * r.key;
    else if (type == 2)
      a = r.f * r.f;
    else
      a = pseudo ? e1 * e2 : r.key * r.f;
    // The imaginary part is zero because Patterson coefficients carry no phase.
    out.push_back({r.hkl, a, 0.0f});
    // Records are taken in list order, so those after the first 31000 have no part in the map.
    if (out.size() >= 31000) break;  // the most a map takes
  }
  return out;
}

// status stays -1 through each early return and becomes 0 only after the peaks are listed.
void PATTER(Run& run, int& status) {
  std::ostream& out = run.listing();
  status = -1;
  out << "\n\n\n1" << std::string(120, '+') << "\n\n"
      << padded(" patterson routine", 39) << std::string(68, ' ') << "Release  93.02\n\n"
      << std::string(20, ' ') << run.title() << "\n " << std::string(120, '+') << "\n\n"
      << std::string(40, ' ') << "***   patterson synthesis section    ***\n\n";
  const auto inputs = load_map_inputs(run.structure(), out);
  if (!inputs) return;
  const auto& [crystal, symmetry, species, list] = *inputs;
  MapParameters p;
  if (DIRPAT(run, p, out) < 0) return;
  // A negative scale marks data without normalized values; only the F squared map can do without
  // them.
  if (list.header.absolute_scale < 0.0f && p.patterson_type != 2) {
    out << " *** error ***  reflections must be normalized.\n";
    return;
  }
  // The map and the peak search both use this symmetry; the Laue class is still read from the
  // crystal's own symbol.
  const SymmetryData pat = patterson_symmetry(symmetry);
  static const char* kinds[] = {" /E/**2 coefficients ", " /F/**2 coefficients ", " /F/*/E/ coefficients "};
  out << '\n'
      << std::string(48, ' ') << kinds[p.patterson_type - 1] << '\n'
      << std::string(48, ' ') << " Laue class: " << LAUE(symmetry.symbol, symmetry.family) << "\n\n\n";
  const auto coefficients = patterson_coefficients(list, p.patterson_type);
  if (coefficients.empty()) {
    out << "\n *** error *** no reflections supplied\n";
    return;
  }
  MapCycle m = compute_map(coefficients, crystal, pat, p.grid, &out);
  out << "\n\n\n\n\n\n1" << std::string(79, '+') << "\n\n"
      << std::string(12, ' ') << "***   E-map interpretation  ***\n\n\n";
  if (p.print_map) print_map(out, m.map, p, run.title());
  PeakSettings ps;
  // Zero or less lets search_peaks derive the number from the expected cell content.
  ps.requested = p.peaks;
  // Makes search_peaks take its atom count straight from the summed occupancies, without the
  // adjustments for recycling.
  ps.patterson = true;
  ps.cycle = 1;
  // As pat has centre = 1, only sections 0 to ny / 2 are scanned.
  const PeakSearchResult r = search_peaks(m.map, crystal, pat, non_hydrogen_atoms(species), ps);
  out << r.listing << '\n';
  // The vectors are listed only: list 15 keeps the model, which a Patterson peak list is not.
  list_peaks(out, r.peaks, r.atoms);
  status = 0;
}

}  // namespace wkob92
