// Normalisation against a known fragment: the fragment's atoms are taken off the cell content, its
// structure factors give each reflection a partial phase, and the rest of the structure is put on its
// own Wilson plot, so that the E values of the unknown part can be compared with the fragment's.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <numbers>
#include <ostream>
#include <sstream>
#include <utility>

#include "fields.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/normal.hpp"
#include "wkob92/special.hpp"
#include "wkob92/wilson_print.hpp"

namespace wkob92 {

namespace {

// The unsigned char parameter matters: std::tolower is undefined for negative values other than
// EOF, and a plain char above 127 can be negative.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}

// Strips spaces only, not tabs. A string of nothing but spaces has no first character to find and
// comes back empty.
std::string trimmed(const std::string& s) {
  const auto b = s.find_first_not_of(' '), e = s.find_last_not_of(' ');
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// A group already holding this many atoms refuses the next one, whose line then goes back to the
// caller as the bad line.
constexpr std::size_t max_fragment_atoms = 200;

// One atom line: type and 3 or 4 numbers. False for anything else.
bool atom_line(const std::string& line, FragmentAtom& atom) {
  std::istringstream in(line);
  // A blank line fails the read itself; a first word of more than two characters is no atom type.
  if (!(in >> atom.type) || atom.type.size() > 2) return false;
  std::vector<float> v;
  float x = 0.0f;
  while (in >> x) v.push_back(x);
  // eof tells a line read to its end from one stopped by a word that is no number: "C 0.1 0.2 0.3"
  // passes with three values, "C 0.1 0.2 x" stops before the x and is refused.
  if (!in.eof() || (v.size() != 3 && v.size() != 4)) return false;
  atom.xyz = {v[0], v[1], v[2]};
  // 0 marks an occupancy that was not given, so a written 0 has the same effect as none.
  atom.occupancy_read = v.size() == 4 ? v[3] : 0.0f;
  return true;
}

}  // namespace

// Appends to group the atom on the rest of the directive's line, if there is one, and those on the
// lines next supplies. Returns nullopt on success and otherwise the offending line, with the atoms
// accepted before it still in group. next_line is set only when a line of another kind ended the
// group, so that the caller can handle that line instead of losing it.
std::optional<std::string> read_fragment_group(const std::string& rest,
                                               const std::function<std::optional<std::string>()>& next,
                                               const CrystalData& crystal, const SymmetryData& symmetry,
                                               FragmentGroup& group, std::optional<std::string>& next_line) {
  next_line.reset();
  auto take = [&](const std::string& line) -> bool {
    FragmentAtom atom;
    if (!atom_line(line, atom) || group.size() >= max_fragment_atoms) return false;
    atom.occupancy =
        atom.occupancy_read != 0.0f ? atom.occupancy_read : KSPECB(crystal, symmetry, atom.xyz, 0.6f, 1).occupancy;
    group.push_back(atom);
    return true;
  };
  if (!trimmed(rest).empty() && !take(rest)) return rest;
  while (auto line = next()) {
    std::istringstream in(*line);
    std::string first;
    // Types have at most two characters, so a longer first word ends the group. A blank line has
    // no first word, goes on to take and is returned as bad.
    if ((in >> first) && first.size() > 2) {
      next_line = *line;
      break;
    }
    if (!take(*line)) return *line;
  }
  return std::nullopt;
}

// Returns the message for the first fault met, or an empty string when the fragment fits. Groups
// from counted_groups on have their atom types checked but take nothing off the cell content.
std::string fragment_errors(const std::vector<Species>& species, const SymmetryData& symmetry,
                            const std::vector<FragmentGroup>& groups, std::size_t counted_groups) {
  // Atoms in the cell for one atom of occupancy 1: with a centre, 4 stored operators and
  // multiplicity 1 it is 8, so an atom of occupancy 0.5 takes 4 off its species.
  const double general = static_cast<double>((symmetry.centre == 1 ? 2 : 1) * std::max(symmetry.stored, 1)) *
                         std::max(symmetry.multiplicity, 1.0f);
  std::vector<double> left(species.size());
  int non_hydrogen = 0;
  for (std::size_t s = 0; s < species.size(); ++s) {
    left[s] = species[s].in_cell;
    if (species[s].atomic_number > 1) non_hydrogen += species[s].in_cell;
  }
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (const FragmentAtom& atom : groups[g]) {
      std::size_t s = 0;
      while (s < species.size() && lower(trimmed(species[s].label)) != lower(atom.type)) ++s;
      if (s == species.size()) {
        std::string type = atom.type;
        type.resize(2, ' ');
        return " error :" + type + " type not present in the declared content\n";
      }
      if (g >= counted_groups) continue;
      left[s] -= atom.occupancy * general;
      if (species[s].atomic_number > 1) non_hydrogen -= static_cast<int>(std::lround(atom.occupancy * general));
      // The small margin lets a species be used up exactly although the occupancies are rounded
      // numbers.
      if (left[s] < -0.001) {
        std::string type = upper(trimmed(species[s].label));
        type.resize(2, ' ');
        return "  *** error *** the number of atoms in the fragment \n                exceedes the cell content\n"
               "                type of atom " +
               type + " max = " + iw(species[s].in_cell, 8) + "\n\n\n";
      }
    }
  // At least one atom heavier than hydrogen must remain, since the rest of the structure is what
  // gets normalised.
  if (non_hydrogen <= 0) return "\n *** error *** known fragment too big.\n";
  return {};
}

namespace {

// A and B of the fragment's structure factor for the reflection h over the stored operators (twice A of
// the half group for a centrosymmetric one), from the species' scattering factors at its angle.
std::pair<double, double> fragment_factor(const int (&h)[3], const std::vector<FragmentGroup>& groups,
                                          const SymmetryData& symmetry, const std::vector<double>& f_species) {
  // With a centre the atom at -x cancels the sine part of the one at x and doubles its cosine
  // part, so B stays 0.
  const bool centric = symmetry.centre == 1;
  const int nsym = std::max(symmetry.stored, 1);
  double a = 0.0, b = 0.0;
  for (const FragmentGroup& group : groups)
    for (int j = 0; j < nsym; ++j) {
      const SymOp& op = symmetry.operators[static_cast<std::size_t>(j)];
      // The operator is applied to the index rather than to each atom, so that every atom of the
      // group costs only one scalar product.
      std::array<int, 3> hr{};
      for (std::size_t c = 0; c < 3; ++c)
        for (std::size_t k = 0; k < 3; ++k) hr[c] += h[k] * op.rot[k][c];
      // Translations are held in twenty-fourths of the cell: h = 1 with a translation of 12 shifts
      // the phase by half a cycle.
      const double shift = (h[0] * op.tran[0] + h[1] * op.tran[1] + h[2] * op.tran[2]) / 24.0;
      double aj = 0.0, bj = 0.0;
      for (const FragmentAtom& atom : group) {
        double p = atom.xyz[0] * hr[0] + atom.xyz[1] * hr[1] + atom.xyz[2] * hr[2] + shift;
        // floor also brings negative values into 0 to 1, which the rounding below relies on: -0.25
        // becomes 0.75, or 270 degrees. A value that rounds up to 360 wraps to 0.
        p -= std::floor(p);
        // Whole degrees, as every phase of the program.
        const int degrees = static_cast<int>(360.0 * p + 0.5) % 360;
        const double angle = degrees * std::numbers::pi / 180.0;
        const double f = atom.occupancy * f_species[static_cast<std::size_t>(atom.species)];
        aj += f * std::cos(angle);
        bj += f * std::sin(angle);
      }
      a += centric ? 2.0 * aj : aj;
      if (!centric) b += bj;
    }
  return {a, b};
}

}  // namespace

// Returns 0 after writing the renormalised reflections back, or -1 with a message in the listing.
// Each failure returns before write_reflections, so the new values are stored only when the whole
// pass has succeeded.
int partial_structure_pass(std::ostream& out, StructureFile& file, const CrystalData& crystal,
                           const SymmetryData& symmetry, std::vector<Species> species,
                           const std::vector<FragmentGroup>& given, int print_level) {
  const float n_lat = std::max(symmetry.multiplicity, 1.0f);
  const bool centric = symmetry.centre == 1;
  const int nsym = std::max(symmetry.stored, 1);
  const double general = static_cast<double>((centric ? 2 : 1) * nsym) * n_lat;
  ReflectionList list = read_reflections(file);
  const float first_b = list.header.overall_b;

  // This has to come before the loop below, which looks up each atom's species without testing for
  // a miss: unknown types are already refused here.
  const std::string wrong = fragment_errors(species, symmetry, given, given.size());
  if (!wrong.empty()) {
    out << wrong;
    return -1;
  }
  // The species left outside the fragment, counted as reals (partial occupancies) and as atoms.
  std::vector<FragmentGroup> groups = given;
  std::vector<double> left(species.size());
  int non_hydrogen = 0;
  for (std::size_t s = 0; s < species.size(); ++s) {
    left[s] = species[s].in_cell;
    if (species[s].atomic_number > 1) non_hydrogen += species[s].in_cell;
  }
  for (FragmentGroup& group : groups) {
    out << "\n\n " << std::string(120, '+') << "\n\n"
        << std::string(40, ' ') << "***  partial structure section  ***\n\n"
        << std::string(37, ' ') << "Previous temperature factor (b) =" << fw(first_b, 9, 5) << "\n\n"
        << std::string(25, ' ') << "Fragment : known positions for" << iw(static_cast<long long>(group.size()), 5)
        << "  atoms having multiplicity =" << fw(general, 5, 1) << "\n\n"
        << std::string(28, ' ') << "Type" << std::string(12, ' ') << 'x' << std::string(14, ' ') << 'y'
        << std::string(14, ' ') << 'z' << std::string(12, ' ') << "occ\n\n";
    for (FragmentAtom& atom : group) {
      std::size_t s = 0;
      while (s < species.size() && lower(trimmed(species[s].label)) != lower(atom.type)) ++s;
      // fragment_factor takes the scattering factor by this index, so it must be given groups, not
      // the caller's list.
      atom.species = static_cast<int>(s);
      // The check above tolerates a slight overdraw; clamping keeps it, and any rounding
      // remainder, from counting as scattering power.
      left[s] = std::max(0.0, left[s] - atom.occupancy * general);
      if (left[s] < 0.001) left[s] = 0.0;
      if (species[s].atomic_number > 1) non_hydrogen -= static_cast<int>(std::lround(atom.occupancy * general));
      std::string label = upper(trimmed(species[s].label));
      label.resize(2, ' ');
      out << ' ' << std::string(28, ' ') << label << fw(atom.xyz[0], 15, 4) << fw(atom.xyz[1], 15, 4)
          << fw(atom.xyz[2], 15, 4) << fw(atom.occupancy, 15, 4) << '\n';
    }
  }
  // sigma3 / sigma2^(3/2) of the atoms left, as the equivalent number of equal atoms.
  double t2 = 0.0, t3 = 0.0;
  for (std::size_t s = 0; s < species.size(); ++s) {
    const double z = species[s].atomic_number;
    t2 += z * z * left[s];
    t3 += z * z * z * left[s];
  }
  if (non_hydrogen <= 0 || t2 <= 0.0) {
    out << "\n *** error *** known fragment too big.\n";
    return -1;
  }
  // For 40 equal atoms of any atomic number this is 40 / 40^1.5, or 1 / sqrt(40). With a lattice
  // multiplicity of 2, q² is 2 / 40 and the listing shows 20 atoms in the primitive cell.
  const double ratio = t3 / std::pow(t2, 1.5);
  const double q = ratio * std::sqrt(static_cast<double>(n_lat));
  out << '\n'
      << std::string(31, ' ')
      << "Number of not localized atoms in asymmetric unit =" << fw(non_hydrogen / general, 6, 2) << '\n'
      << std::string(31, ' ')
      << "Equivalent number of equal atoms in primitive cell =" << iw(static_cast<long long>(1.0 / (q * q) + 0.5), 6)
      << '\n';

  // The fragment's structure factor and the normalisation terms of the rest of the structure.
  std::vector<NormalTerm> terms = normal_terms(list.records, crystal, symmetry, species);
  std::vector<float> whole_e2(terms.size());
  std::vector<int> phases(terms.size());
  std::vector<double> f_species(species.size());
  double residual = 0.0, f_sum = 0.0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    // terms and list.records run in parallel: index i is the same reflection in both, here and in
    // the packing loop.
    NormalTerm& t = terms[i];
    const Reflection& r = list.records[i];
    const int h[3] = {r.hkl.h, r.hkl.k, r.hkl.l};
    for (std::size_t s = 0; s < species.size(); ++s) f_species[s] = species[s].scattering(t.s2);
    const auto [a, b] = fragment_factor(h, groups, symmetry, f_species);
    double f_c = 0.0;
    // 360 stands for a phase of zero, and also for a fragment contribution too small to have a
    // phase.
    int phase = 360;
    if (a * a + b * b > 1e-6) {
      // fragment_factor leaves the lattice translations out, so they enter here as the factor
      // n_lat.
      f_c = n_lat * std::exp(-first_b * t.s2) * std::sqrt(a * a + b * b);
      // atan2 gives -180 to 180 degrees; adding 360 makes the value positive before it is rounded
      // by truncation, so -90 becomes 270.
      phase = static_cast<int>(std::atan2(b, a) * 180.0 / std::numbers::pi + 360.0 + 0.5) % 360;
      if (phase == 0) phase = 360;
    }
    residual += std::abs(f_c - r.f);
    f_sum += r.f;
    phases[i] = phase;
    double sigma_left = 0.0;
    for (std::size_t s = 0; s < species.size(); ++s) sigma_left += left[s] * f_species[s] * f_species[s];
    // The floor keeps the divisions below finite where the remaining scattering is almost nothing.
    const double es = t.epsilon * std::max(sigma_left, 1e-6);
    const double f2 = static_cast<double>(r.f) * r.f;
    // The whole F² and the fragment's Fc² are both divided by the scattering of the rest, which
    // puts the two on one scale.
    whole_e2[i] = static_cast<float>(f2 / n_lat / es);
    t.fragment = static_cast<float>(f_c * f_c / n_lat / es);
    // The Wilson plot of this pass follows what the fragment leaves of the intensity. The difference is
    // kept with its sign: F² - Fc² has the mean of the rest's scattering only as a whole, and cutting
    // the negative ones off would put the rest's scale too high.
    const double remainder = f2 - f_c * f_c;
    t.intensity = static_cast<float>(remainder);
    t.normalised = static_cast<float>(remainder / n_lat / es);
    t.observed = r.sigma >= 0.0f;
  }
  out << "\n\n"
      << std::string(35, ' ') << "Resid =" << fw(f_sum > 0.0 ? 100.0 * residual / f_sum : 0.0, 7, 2) << "%   using "
      << iw(static_cast<long long>(terms.size()), 6) << " reflexions\n\n\n";

  const int npts = wilson_point_count(static_cast<int>(terms.size()));
  if (print_level > 0) out << " number of points on wilson plot =" << iw(npts, 3) << '\n';
  WilsonPlot plot = wilson_plot(terms, npts, n_lat, centric);
  if (!plot.ok) {
    out << "\n\n ***  Wilson-plot procedure in error  ***\n ***         Check reflections        ***\n";
    return -1;
  }
  // Done after the fit and before both listings, so that they show the debye values in the wilson
  // column.
  for (WilsonPoint& p : plot.points) p.wilson = p.debye;
  list_wilson(out, plot, print_level);
  print_wilson_plot(out, plot);
  out << "\n\n " << std::string(120, '+') << '\n';

  // The cap keeps each value below 32768, the base by which two of them are packed into one
  // number.
  auto thousandths = [](double e) { return std::floor(std::min(1000.0 * e, 32767.0)); };
  for (std::size_t i = 0; i < terms.size(); ++i) {
    Reflection& r = list.records[i];
    // The factor 2 is there because g multiplies intensities, while B is defined for amplitudes.
    const double g = plot.scale * std::exp(2.0 * plot.b * terms[i].s2);
    // Both roots start from squares, not from the signed remainder, which may be negative.
    const double e_unknown = std::sqrt(g * whole_e2[i]), e_fragment = std::sqrt(g * terms[i].fragment);
    r.packed_ab = static_cast<float>(thousandths(e_unknown) * 32768.0 + thousandths(e_fragment));
    // The phase replaces the upper part of the word and the low 15 bits are kept: phase 90 over an
    // old remainder of 5 gives 90 * 32768 + 5 = 2949125.
    r.phase_word = phases[i] * 32768 + std::abs(r.phase_word) % 32768;
  }
  ReflectionHeader& h = list.header;
  h.partial_structure = 1;
  // A further pass over the same file reads this value as its previous temperature factor.
  h.overall_b = plot.b;
  h.absolute_scale = plot.scale;
  h.sigma_ratio_copy = static_cast<float>(q);
  // Without a result from the tables the header keeps the limit it was read with.
  if (const auto limit = list_f_tables(out, list)) h.f_limit = *limit;
  write_reflections(file, list);
  list_fragment_reflections(out, list);
  return 0;
}

}  // namespace wkob92
