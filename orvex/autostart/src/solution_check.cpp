#include "orvex/autostart/solution_check.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <complex>
#include <cstdio>
#include <numbers>
#include <random>
#include <tuple>
#include <fstream>
#include <limits>
#include <optional>
#include <iterator>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include <gemmi/symmetry.hpp>

#include "orvex/maps/peaks.hpp"
#include "orvex/maps/reflections.hpp"
#include "orvex/maps/space_group.hpp"
#include "orvex/maps/synthesis.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/symmetry/centricity_evidence.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/phase_merit.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

using Vec = std::array<double, 3>;

Vec apply(const GroupOperation& g, const Vec& x) {
  Vec out{};
  const Vec rx = g.r * x;
  for (int i = 0; i < 3; ++i) out[i] = rx[i] + g.t[i];
  return out;
}

double wrap(double v) { return v - std::round(v); }

Vec minus(const Vec& a, const Vec& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

// The length (Å) of a fractional difference, taken to the nearest lattice point component by component.
double distance(const xtalmath::UnitCell& cell, const Vec& d) {
  const Vec w{wrap(d[0]), wrap(d[1]), wrap(d[2])};
  Vec cart{};
  xtalmath::LIB1_MV(cell.orthogonalisation(xtalmath::Axes::a_along_x), w, cart);
  return std::sqrt(cart[0] * cart[0] + cart[1] * cart[1] + cart[2] * cart[2]);
}

double distance_between(const SolutionResult& r, const Vec& x, const Vec& y) {
  return distance(r.cell, {y[0] - x[0], y[1] - x[1], y[2] - x[2]});
}

// The operations of the whole group from the model: operators, the inversion of a centric lattice, the
// centring translations.
std::vector<GroupOperation> whole_group(const StructureModel& m) {
  std::vector<GroupOperation> out;
  for (int n = 0; n < std::max(m.operator_count, 1); ++n) {
    const xtalmath::RealSymOp& op = m.operators[static_cast<std::size_t>(n)];
    for (const double sign : {1.0, -1.0}) {
      if (sign < 0 && m.acentric != 0) continue;
      for (int l = 0; l < std::max(m.lattice_point_count, 1); ++l) {
        GroupOperation g;
        for (int i = 0; i < 3; ++i) {
          for (int j = 0; j < 3; ++j) g.r(i + 1, j + 1) = sign * op.r(i, j);
          g.t[i] = sign * op.tran[i] + m.lattice_translations[static_cast<std::size_t>(l)][i];
        }
        out.push_back(g);
      }
    }
  }
  return out;
}

// The elements whose atoms bond to each other by double and triple bonds.
bool makes_multiple_bonds(const std::string& e) {
  static const char* const elements[] = {"B", "C", "N", "O", "P", "S"};
  return std::any_of(std::begin(elements), std::end(elements), [&](const char* x) { return e == x; });
}

// The distance within which an atom's own images are the atom itself: a peak of a map stands a few tenths of
// an angstrom off the special position its atom is on, and half-occupied solvent lies about a two-fold axis
// with its image 1 A away. Nearer than the shortest bond across a symmetry element between atoms of its
// element: for those that make multiple bonds SAME_SITE (C-C 1.18 A across the inversion centre of a
// tolane, N=N 1.25 A of an azo compound; O=O none), for the others their shortest single bond; 0.5 A where
// the element table gives no radius.
constexpr double SAME_SITE = 1.15;
double same_site(const SolutionAtom& a) {
  if (a.radius <= 0) return 0.5;
  return makes_multiple_bonds(a.element) ? SAME_SITE : bond_range(a.element, a.radius, a.element, a.radius).shortest;
}

// The images of x under the group within `within` (Å) of x, each at its lattice shift nearest to x.
std::vector<Vec> images_within(const SolutionResult& r, const Vec& x, double within) {
  std::vector<Vec> out;
  for (const GroupOperation& g : r.group) {
    const Vec y = apply(g, x);
    const Vec d{wrap(y[0] - x[0]), wrap(y[1] - x[1]), wrap(y[2] - x[2])};
    if (distance(r.cell, d) < within) out.push_back({x[0] + d[0], x[1] + d[1], x[2] + d[2]});
  }
  return out;
}

// Images nearer than this (Å) are the point itself: the last digit of a coordinate written to four
// decimals, not a place of another atom.
constexpr double SAME_POINT = 0.01;
// Means of near images taken in turn before a site is given up as no special position: one mean takes a
// point beside a three-fold axis to the two-fold axis through it, the next to the axis.
constexpr int SETTLING_ROUNDS = 4;

// The special position the atom's near images stand about: the mean of its images within same_site, taken
// again from that mean until the images within same_site of the place are exactly those that leave it where
// it is, so that the site symmetry counted is the place's own. The images of a point 0.6 A beside the
// three-fold axis of a site 32 are not all within same_site, and their mean is then no special position.
// Empty where the atom is on a general position or the means settle on no place.
std::optional<Vec> special_site(const SolutionResult& r, const SolutionAtom& a) {
  const double within = same_site(a);
  Vec x = a.xyz;
  for (int round = 0; round < SETTLING_ROUNDS; ++round) {
    const std::vector<Vec> near = images_within(r, x, within);
    if (near.size() <= 1) return std::nullopt;
    Vec mean{};
    for (const Vec& y : near)
      for (int i = 0; i < 3; ++i) mean[i] += y[i] / static_cast<double>(near.size());
    const std::size_t kept = images_within(r, mean, SAME_POINT).size();
    if (kept > 1 && images_within(r, mean, within).size() == kept) return mean;
    x = mean;
  }
  return std::nullopt;
}

// How many distinct positions the site has in the cell: the group's order over that of its site symmetry,
// the images within same_site counting as the site itself where they stand about a special position.
int multiplicity(const SolutionResult& r, const SolutionAtom& a) {
  const std::optional<Vec> site = special_site(r, a);
  const std::size_t stabiliser = site ? images_within(r, *site, SAME_POINT).size() : 1;
  return static_cast<int>(r.group.size() / std::max<std::size_t>(stabiliser, 1));
}

xtalmath::FormFactorCoefficients form_factor_of(const SfacCoefficients& c) {
  xtalmath::FormFactorCoefficients f{};
  std::copy(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(f.size()), f.begin());
  return f;
}

bool is_hydrogen_or_no_element(const std::string& element) {
  return element == "H" || element == "D" || element == "Q" || element.empty();
}

// The sites an element of the cell contents asks for, given the sites on special positions that the
// result names by it (their multiplicities); `estimated` is set when the count cannot be exact.
int expected_sites(double in_cell, int order, const std::vector<int>& special, bool& estimated) {
  constexpr double slack = 0.01;
  double on_special = 0;
  for (const int m : special) on_special += m;
  const double general = (in_cell - on_special) / order;
  if (general < -slack) {
    // More of the element on special positions than the cell holds: some of those sites are another
    // element's, and the element's own sites are those of its atoms on general positions at best.
    estimated = true;
    return std::max(1, static_cast<int>(std::ceil(in_cell / order - slack)));
  }
  const double whole = std::round(general);
  if (std::fabs(general - whole) > slack) {
    // Atoms left over that fill no general position lie on special positions the result does not show.
    estimated = true;
    return static_cast<int>(special.size()) + static_cast<int>(std::ceil(general - slack));
  }
  return static_cast<int>(special.size()) + static_cast<int>(std::max(whole, 0.0));
}

// The shortest distance from atom a to any equivalent of b (b itself: another of its equivalents), Å.
double nearest(const SolutionResult& r, const SolutionAtom& a, const SolutionAtom& b, bool same) {
  double shortest = std::numeric_limits<double>::infinity();
  for (const GroupOperation& g : r.group) {
    const Vec y = apply(g, b.xyz);
    const double d = distance(r.cell, {y[0] - a.xyz[0], y[1] - a.xyz[1], y[2] - a.xyz[2]});
    if (same && d < same_site(a)) continue;  // the atom itself, or an equivalent on its special position
    shortest = std::min(shortest, d);
  }
  return shortest;
}

bool known_radii(const SolutionAtom& a, const SolutionAtom& b) { return a.radius > 0 && b.radius > 0; }

// The light elements of the first row, whose peaks their heights tell apart least well (a peak named C may be
// an O or an N atom).
bool first_row(const std::string& e) { return e == "B" || e == "C" || e == "N" || e == "O" || e == "F"; }

// The distances at which two peaks are bonded: those of their elements, from the shortest bond of every pair
// of the formula's elements their heights may have misnamed them as among the first row (a peak named C
// 1.72 A from Al is an O atom bonded to it).
BondRange bonds_of(const SolutionResult& r, const SolutionAtom& a, const SolutionAtom& b) {
  BondRange range = bond_range(a.element, a.radius, b.element, b.radius);
  const auto may_be = [](const FormulaElement& e, const SolutionAtom& x) {
    return e.radius > 0 && (e.element == x.element || (first_row(e.element) && first_row(x.element)));
  };
  for (const FormulaElement& e : r.formula) {
    if (!may_be(e, a)) continue;
    for (const FormulaElement& f : r.formula) {
      if (!may_be(f, b)) continue;
      range.shortest = std::min(range.shortest, bond_range(e.element, e.radius, f.element, f.radius).shortest);
    }
  }
  return range;
}

// A ripple of an atom in an E-map is a few hundredths of its height (the first positive ring of data cut
// off sharply, 3.6 % of the peak), so that a peak named by an element half as heavy as the atom's or heavier
// is no ripple of it. Two such peaks closer than a bond between the elements their heights named are two
// atoms where the formula has a pair of elements that bonds at that distance, each no heavier than its
// peak's height says (the P and O atoms of a P=O group both named Cl, 1.36 to 1.46 A apart); elsewhere the
// lower one is a ripple or a second peak of one atom (C and O peaks 0.89 A apart, closer than C and O or C
// and C bond).
constexpr double RIPPLE_HEIGHT = 0.5;
// Heavier than argon: a metal, or the heavy atom that a Patterson run places before its neighbours.
constexpr double HEAVY_SCATTERING = 18.5;

bool misnamed_pair(const SolutionResult& r, const SolutionAtom& a, const SolutionAtom& b, double d) {
  if (d >= bonds_of(r, a, b).shortest) return false;
  if (std::min(a.scattering, b.scattering) < RIPPLE_HEIGHT * std::max(a.scattering, b.scattering)) return false;
  for (const FormulaElement& e : r.formula)
    for (const FormulaElement& f : r.formula)
      if (e.radius > 0 && f.radius > 0 && e.scattering <= a.scattering && f.scattering <= b.scattering &&
          bond_range(e.element, e.radius, f.element, f.radius).holds(d))
        return true;
  return false;
}

// The ripples taken out of the atoms: each atom, heaviest first (the higher peak first among equals, as the
// result lists them), is a ripple when an atom kept before it stands closer than any bond, unless the two
// are a misnamed pair of atoms.
// How many of the result's atoms (but atom `skip`) stand at a bonding distance from atom k.
int bonds_to_others(const SolutionResult& r, std::size_t k, std::size_t skip) {
  int n = 0;
  for (std::size_t j = 0; j < r.atoms.size(); ++j)
    if (j != k && j != skip && known_radii(r.atoms[k], r.atoms[j]) &&
        bonds_of(r, r.atoms[k], r.atoms[j]).holds(nearest(r, r.atoms[k], r.atoms[j], false)))
      ++n;
  return n;
}

// Of two peaks closer than any bond, the lighter is the atom where the heavier, no heavy atom, stands at no
// bond its element makes and the lighter at two bonds or more of its own (a Cl peak 0.8 A from a ring
// carbon atom bonded to its neighbours): the heavier is then the peak.
bool lighter_is_the_atom(const SolutionResult& r, std::size_t lighter, std::size_t heavier) {
  return r.atoms[heavier].scattering <= HEAVY_SCATTERING && bonds_to_others(r, heavier, lighter) == 0 &&
         bonds_to_others(r, lighter, heavier) >= 2;
}

void take_out_ripples(SolutionResult& r) {
  if (r.group.empty()) return;
  std::vector<std::size_t> order(r.atoms.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t i, std::size_t j) { return r.atoms[i].scattering > r.atoms[j].scattering; });
  std::vector<bool> ripple(r.atoms.size(), false);
  std::vector<std::size_t> kept;
  for (const std::size_t k : order) {
    const SolutionAtom& a = r.atoms[k];
    for (std::size_t n = 0; n < kept.size();) {
      const std::size_t q = kept[n];
      const SolutionAtom& b = r.atoms[q];
      const double d = known_radii(a, b) ? nearest(r, a, b, false) : 0;
      if (!known_radii(a, b) || d >= bonds_of(r, a, b).shortest || misnamed_pair(r, a, b, d)) {
        ++n;
        continue;
      }
      if (lighter_is_the_atom(r, k, q)) {
        r.ripples.push_back({b.label, b.element, a.label, d});
        ripple[q] = true;
        kept.erase(kept.begin() + static_cast<std::ptrdiff_t>(n));
        continue;
      }
      r.ripples.push_back({a.label, a.element, b.label, d});
      ripple[k] = true;
      break;
    }
    if (!ripple[k]) kept.push_back(k);
  }
  std::vector<SolutionAtom> atoms;
  for (std::size_t k = 0; k < r.atoms.size(); ++k)
    if (!ripple[k]) atoms.push_back(std::move(r.atoms[k]));
  r.atoms = std::move(atoms);
}

// ---- atoms that no bond confirms

// The radii (Å) of the distances at which atoms that share no bond meet. A hydrogen bond D-H...A, from
// its donor's atom to its acceptor, is the sum of these "hydrogen-bond radii" within -0.35 and +0.40 Å:
// O-H...O 2.45 to 3.20, N-H...O 2.55 to 3.30, O-H...Cl 2.80 to 3.55, N-H...Br 3.05 to 3.80 (the ranges of
// the Cambridge Structural Database's hydrogen bonds, Steiner 2002, Angew. Chem. Int. Ed. 41, 48).
double hydrogen_bond_radius(const std::string& element) {
  static const std::pair<const char*, double> radii[] = {{"O", 1.40},  {"N", 1.50},  {"F", 1.30},
                                                         {"CL", 1.75}, {"BR", 1.90}, {"I", 2.10}};
  for (const auto& [e, r] : radii)
    if (element == e) return r;
  return 0;
}
constexpr double HYDROGEN_BOND_SHORT = 0.35, HYDROGEN_BOND_LONG = 0.40;

// Van der Waals radii (Bondi 1964, J. Phys. Chem. 68, 441) of the elements that meet other atoms at a van
// der Waals contact, Å; 0 for the others (metals, whose ions meet their neighbours at bonds). Atoms in
// contact stand at least the sum less 0.35 Å apart (a C-H...O contact 2.87 Å from C to O, C-H...Cl 3.10).
double van_der_waals_radius(const std::string& element) {
  static const std::pair<const char*, double> radii[] = {
      {"B", 1.92}, {"C", 1.70},  {"N", 1.55},  {"O", 1.52},  {"F", 1.47},  {"SI", 2.10}, {"P", 1.80},
      {"S", 1.80}, {"CL", 1.75}, {"AS", 1.85}, {"SE", 1.90}, {"BR", 1.85}, {"TE", 2.06}, {"I", 1.98}};
  for (const auto& [e, r] : radii)
    if (element == e) return r;
  return 0;
}
constexpr double CONTACT_SHORT = 0.35;
// A halide ion without a hydrogen bond meets the atoms of its cations at van der Waals contacts, the
// nearest within this much beyond the sum of the radii (C-H...Cl up to 4.05 Å).
constexpr double CONTACT_LONG = 0.6;

// Two atoms bonded to one atom stand apart by the third side of the triangle of their bonds: at the angles
// of such pairs at light atoms, 108 to 120 degrees (tetrahedral 109.5, trigonal 120), within the tenths
// of an ångström a peak of an E-map may stand off its atom, nearer rather than farther where disorder
// averages two places (0.2 Å nearer in the CF3 groups of a published crystal). A map that shows the two and
// not the atom between them (the carbon of a disordered CF3 group under its three fluorine atoms) shows
// two atoms all the same; the atom it leaves out is one no heavier than they are by more than
// HEAVIER_BRIDGE (a map that shows two carbon atoms shows the phosphorus atom between them). No two atoms
// stand farther apart than a bond and nearer than two bonds.
constexpr double NARROWEST_BOND_ANGLE = 108, WIDEST_BOND_ANGLE = 120;
constexpr double PEAK_NEARER = 0.2, PEAK_FARTHER = 0.15;
constexpr double HEAVIER_BRIDGE = 2.5;

bool is_halogen(const std::string& e) { return e == "F" || e == "CL" || e == "BR" || e == "I"; }

// The light elements that bond to two atoms or more: what a map may leave out between two atoms it shows
// (a heavier atom always shows).
bool bridges_two_atoms(const std::string& e) {
  static const char* const light[] = {"B", "C", "N", "O", "SI", "P", "S"};
  return std::any_of(std::begin(light), std::end(light), [&](const char* x) { return e == x; });
}

// Light elements that stand alone in a crystal as ions or molecules of one atom: the light metals and the
// noble gases.
bool stands_alone_by_itself(const std::string& e) {
  static const char* const alone[] = {"HE", "LI", "BE", "NE", "NA", "MG", "AL", "AR"};
  return std::any_of(std::begin(alone), std::end(alone), [&](const char* x) { return e == x; });
}

// The most bonds an atom of the element makes: a halogen one, oxygen two, phosphorus five; a large number
// for a metal or heavier atom, which binds as many neighbours as stand around it.
int most_bonds(const std::string& e) {
  static const std::pair<const char*, int> bonds[] = {{"F", 1},  {"CL", 1}, {"BR", 1}, {"I", 1}, {"O", 2},
                                                      {"S", 6},  {"SE", 6}, {"N", 4},  {"C", 4}, {"B", 4},
                                                      {"SI", 4}, {"P", 5},  {"AS", 5}};
  for (const auto& [name, n] : bonds)
    if (e == name) return n;
  return 12;
}
// A peak of a map stands a few tenths of an ångström off its atom: a bond to it within this much of the sum
// of the covalent radii is a bond of that element.
constexpr double BOND_OFFSET = 0.2;

bool bonding_distance(const SolutionResult& r, const SolutionAtom& a, const SolutionAtom& b, double d) {
  return bonds_of(r, a, b).holds(d);
}

// The atoms standing at a bonding distance from another atom, among those not `gone` (peaks found to stand
// where no atom does, which confirm nothing).
std::vector<bool> bonded_among(const SolutionResult& result, const std::vector<bool>& gone) {
  const std::size_t n = result.atoms.size();
  std::vector<bool> bonded(n, false);
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      const SolutionAtom &a = result.atoms[i], &b = result.atoms[j];
      if (gone[i] || gone[j] || !known_radii(a, b)) continue;
      const double d = nearest(result, a, b, i == j);
      if (bonding_distance(result, a, b, d) || misnamed_pair(result, a, b, d)) bonded[i] = bonded[j] = true;
    }
  return bonded;
}

// The distances at which a and b stand as two atoms bonded to one atom of the formula's light elements do:
// nearest and farthest over the elements that may stand between them, {0, 0} where none may.
std::pair<double, double> geminal_range(const SolutionAtom& a, const SolutionAtom& b,
                                        const std::vector<FormulaElement>& formula) {
  constexpr double to_rad = 3.14159265358979323846 / 180;
  double nearest_d = 0, farthest = 0;
  for (const FormulaElement& bridge : formula) {
    if (!bridges_two_atoms(bridge.element) || bridge.radius <= 0 ||
        bridge.scattering > std::max(a.scattering, b.scattering) + HEAVIER_BRIDGE)
      continue;
    const double b1 = a.radius + bridge.radius, b2 = bridge.radius + b.radius;
    const auto side = [&](double angle) {
      return std::sqrt(b1 * b1 + b2 * b2 - 2 * b1 * b2 * std::cos(angle * to_rad));
    };
    const double lo = side(NARROWEST_BOND_ANGLE) - PEAK_NEARER, hi = side(WIDEST_BOND_ANGLE) + PEAK_FARTHER;
    nearest_d = nearest_d == 0 ? lo : std::min(nearest_d, lo);
    farthest = std::max(farthest, hi);
  }
  return {nearest_d, farthest};
}

// Why an atom that no atom bonds is an atom, from the atoms around it (counted), or why it stands where no
// atom does (not counted).
void judge_unbonded(const SolutionResult& r, const std::vector<bool>& gone, std::size_t k, DoubtfulAtom& out) {
  const SolutionAtom& a = r.atoms[k];
  if (a.scattering > HEAVY_SCATTERING || stands_alone_by_itself(a.element)) {
    out.atom = true;
    out.why = a.scattering > HEAVY_SCATTERING ? "a heavy atom" : "an ion or an atom of its own";
    return;
  }
  // A partner that is the atom itself is its own image.
  const auto at = [&](const SolutionAtom& b, double d) {
    return (&b == &a ? std::string("its own image") : b.label) + " (" + xtalmath::fixed(d, 2) + " A)";
  };
  // The nearest atom of each kind of partner names it.
  std::string geminal;
  double geminal_d = 0;
  for (std::size_t j = 0; j < r.atoms.size(); ++j) {
    const SolutionAtom& b = r.atoms[j];
    if (gone[j] || !known_radii(a, b)) continue;
    const double d = nearest(r, a, b, j == k);
    const auto [lo, hi] = geminal_range(a, b, r.formula);
    if (lo > 0 && d > bonds_of(r, a, b).longest && d < lo) {
      out.why = "farther than a bond from " + at(b, d) + " and nearer than two bonds";
      return;
    }
    if (d >= lo && d <= hi && (geminal.empty() || d < geminal_d)) {
      geminal = "two bonds from " + at(b, d) + ", the atom between them not shown";
      geminal_d = d;
    }
  }
  if (!geminal.empty()) {
    out.atom = true;
    out.why = geminal;
    return;
  }
  // Water, ammonium and halide ions: on a hydrogen bond, or (a halide) at the contacts of an ion, and no
  // atom nearer than those.
  const bool oxygen_or_nitrogen = a.element == "O" || a.element == "N";
  if (!oxygen_or_nitrogen && !is_halogen(a.element)) {
    out.why = "no bond, and not two bonds from any atom";
    return;
  }
  // A hydrogen bond needs a donor: a formula without hydrogen, or without O or N to carry it, holds no water,
  // ammonium or hydroxide, and its halide ions meet their neighbours at contacts.
  const bool donors = r.hydrogen && std::any_of(r.formula.begin(), r.formula.end(), [](const FormulaElement& e) {
                        return e.element == "O" || e.element == "N";
                      });
  std::string bond, contact;
  double bond_d = 0, contact_d = 0;
  for (std::size_t j = 0; j < r.atoms.size(); ++j) {
    if (gone[j]) continue;
    const SolutionAtom& b = r.atoms[j];
    const double d = nearest(r, a, b, j == k);
    const double ha = hydrogen_bond_radius(a.element), hb = hydrogen_bond_radius(b.element);
    if (donors && ha > 0 && hb > 0 && (oxygen_or_nitrogen || b.element == "O" || b.element == "N")) {
      // Farther than a bond and nearer than a hydrogen bond: no atom stands there.
      if (d < ha + hb - HYDROGEN_BOND_SHORT) {
        out.why = "too near " + at(b, d) + " for a hydrogen bond";
        return;
      }
      if (d <= ha + hb + HYDROGEN_BOND_LONG && (bond.empty() || d < bond_d)) {
        bond = "on a hydrogen bond to " + at(b, d);
        bond_d = d;
      }
      continue;
    }
    const double va = van_der_waals_radius(a.element), vb = van_der_waals_radius(b.element);
    if (va == 0 || vb == 0) continue;
    if (d < va + vb - CONTACT_SHORT) {
      out.why = "too near " + at(b, d) + " for a contact";
      return;
    }
    if (d <= va + vb + CONTACT_LONG && (contact.empty() || d < contact_d)) {
      contact = "an ion at a contact to " + at(b, d);
      contact_d = d;
    }
  }
  out.atom = !bond.empty() || (is_halogen(a.element) && !contact.empty());
  out.why = !bond.empty() ? bond
            : out.atom    ? contact
            : donors      ? "no bond, hydrogen bond or contact of an ion"
                          : "no bond or contact of an ion, and no hydrogen bond, the formula having no donor for one";
}

// An atom on a special position bonded to more images of one atom than its element binds (a chlorine on a
// three-fold axis among three carbon atoms): the number of those images and the atom, or 0 where it binds
// them all. Such an atom is one of another element of the formula that binds them at that distance, its
// peak named by its height (the phosphorus atom of a phosphine oxide named Cl), or a peak where no atom is.
struct ImageBonds {
  int images = 0;
  std::string near;
  double distance = 0;
};
ImageBonds bonds_beyond_valence(const SolutionResult& r, const std::vector<bool>& gone, std::size_t k) {
  const SolutionAtom& a = r.atoms[k];
  for (std::size_t j = 0; j < r.atoms.size(); ++j) {
    const SolutionAtom& b = r.atoms[j];
    if (j == k || gone[j] || !known_radii(a, b)) continue;
    std::vector<Vec> images;
    double d_image = 0;
    for (const GroupOperation& g : r.group) {
      const Vec y = apply(g, b.xyz);
      const double d = distance_between(r, a.xyz, y);
      if (!bonding_distance(r, a, b, d)) continue;
      // Each image once, however many operations give it.
      if (std::any_of(images.begin(), images.end(), [&](const Vec& z) { return distance_between(r, y, z) < 0.5; }))
        continue;
      images.push_back(y);
      d_image = d;
    }
    if (static_cast<int>(images.size()) > most_bonds(a.element))
      return {static_cast<int>(images.size()), b.label, d_image};
  }
  return {};
}

// The verdicts on the atoms not `gone`, each judged among those only.
std::vector<std::pair<std::size_t, DoubtfulAtom>> judge_atoms(const SolutionResult& r, const std::vector<bool>& gone) {
  std::vector<std::pair<std::size_t, DoubtfulAtom>> out;
  const std::vector<bool> bonded = bonded_among(r, gone);
  for (std::size_t k = 0; k < r.atoms.size(); ++k) {
    if (gone[k]) continue;
    const SolutionAtom& a = r.atoms[k];
    DoubtfulAtom d{a.label, a.element, "", std::numeric_limits<double>::infinity(), false, {}, false};
    if (bonded[k]) {
      const ImageBonds over = bonds_beyond_valence(r, gone, k);
      if (over.images == 0) continue;
      d.near = over.near;
      d.distance = over.distance;
      const std::string bonds = "bonded to " + std::to_string(over.images) + " images of " + over.near + " (" +
                                xtalmath::fixed(over.distance, 2) + " A) on a special position";
      const SolutionAtom* b = nullptr;
      for (const SolutionAtom& x : r.atoms)
        if (x.label == over.near) b = &x;
      for (const FormulaElement& e : r.formula)
        if (b && most_bonds(e.element) >= over.images && e.radius > 0 &&
            std::fabs(over.distance - e.radius - b->radius) <= BOND_OFFSET) {
          d.atom = true;
          d.why = bonds + " as an atom of " + e.element + " binds them, its element named by its height";
          break;
        }
      if (!d.atom) {
        d.why = bonds + ", more than an atom of " + a.element + " or of any element there binds";
        d.beyond_valence = true;
      }
      out.emplace_back(k, std::move(d));
      continue;
    }
    for (std::size_t j = 0; j < r.atoms.size(); ++j) {
      if (gone[j]) continue;
      const double dist = nearest(r, a, r.atoms[j], j == k);
      if (dist < d.distance) {
        d.distance = dist;
        d.near = r.atoms[j].label;
      }
    }
    judge_unbonded(r, gone, k, d);
    out.emplace_back(k, std::move(d));
  }
  return out;
}

// A peak found to stand where no atom does bonds nothing: an atom whose bonds were all to such peaks (a
// carbon peak whose three images bind a peak on a three-fold axis) is judged again without them, until no
// further peak falls. Each keeps the verdict of the round that let it fall.
void find_doubtful_atoms(SolutionResult& r) {
  r.doubtful.clear();
  if (r.group.empty()) return;
  std::vector<bool> gone(r.atoms.size(), false);
  std::vector<std::optional<DoubtfulAtom>> fallen(r.atoms.size());
  for (;;) {
    std::vector<std::pair<std::size_t, DoubtfulAtom>> verdicts = judge_atoms(r, gone);
    bool fell = false;
    for (auto& [k, d] : verdicts)
      if (!d.atom) {
        gone[k] = fell = true;
        fallen[k] = std::move(d);
      }
    if (fell) continue;
    for (auto& [k, d] : verdicts) fallen[k] = std::move(d);
    break;
  }
  for (std::optional<DoubtfulAtom>& d : fallen)
    if (d) r.doubtful.push_back(std::move(*d));
}

// Whether the atom stands where no atom does: a doubtful atom not counted.
bool doubtful_peak(const SolutionResult& r, const SolutionAtom& a) {
  return std::any_of(r.doubtful.begin(), r.doubtful.end(),
                     [&](const DoubtfulAtom& d) { return !d.atom && d.label == a.label; });
}

void count_sites(SolutionResult& r) {
  const int order = std::max(static_cast<int>(r.group.size()), 1);
  r.elements.clear();
  for (const auto& [element, count] : r.cell_content) {
    std::vector<int> special;
    int named = 0;
    for (const SolutionAtom& a : r.atoms) {
      if (a.element != element || doubtful_peak(r, a)) continue;
      ++named;
      if (const int m = multiplicity(r, a); m < order) special.push_back(m);
    }
    r.elements.push_back({element, expected_sites(count, order, special, r.sites_estimated), named});
    r.formula_sites += r.elements.back().expected;
  }
  // Atoms named by an element the cell contents lack are sites all the same.
  for (const SolutionAtom& a : r.atoms) {
    if (doubtful_peak(r, a)) continue;
    const auto of_element = [&](const auto& e) { return e.element == a.element; };
    if (std::any_of(r.cell_content.begin(), r.cell_content.end(), [&](const auto& c) { return c.first == a.element; }))
      continue;
    if (const auto same = std::find_if(r.elements.begin(), r.elements.end(), of_element); same != r.elements.end())
      ++same->named;
    else
      r.elements.push_back({a.element, 0, 1});
  }
  r.atoms_found = static_cast<int>(
      std::count_if(r.atoms.begin(), r.atoms.end(), [&](const SolutionAtom& a) { return !doubtful_peak(r, a); }));
}

using Rotation = xtalmath::Mat3;

bool same_rotation(const Rotation& a, const Rotation& b) {
  for (std::size_t k = 0; k < 9; ++k)
    if (std::fabs(a[k] - b[k]) > 1e-6) return false;
  return true;
}

// A change of description x -> M x + t under which the structure stays the same crystal: the inversion
// (the other hand) and, where the lattice has them, rotations that map the group's rotations onto
// themselves (in P 31c the two-fold axis along c). M is one matrix of each coset of the group's own
// rotations, which the group's operations already apply.
struct Description {
  Rotation m{}, m_inverse{};
};

std::vector<Description> descriptions(const SolutionResult& r) {
  std::vector<Rotation> own;
  for (const GroupOperation& g : r.group)
    if (std::none_of(own.begin(), own.end(), [&](const Rotation& o) { return same_rotation(o, g.r); }))
      own.push_back(g.r);
  const xtalmath::Mat3& metric = r.cell.metric();
  const double scale = std::max({metric[0], metric[4], metric[8]});
  std::vector<Description> out;
  for (int code = 0; code < 19683; ++code) {  // every matrix of -1, 0 and 1, the digits row by row
    Rotation m{};
    for (int k = 0, c = code; k < 9; ++k, c /= 3) m(k / 3 + 1, k % 3 + 1) = c % 3 - 1;
    const double det = m.determinant();
    if (std::fabs(std::fabs(det) - 1) > 1e-9) continue;
    // It keeps the lengths and angles of the cell: M^T G M = G.
    bool keeps_metric = true;
    for (int i = 0; i < 3 && keeps_metric; ++i)
      for (int j = 0; j < 3 && keeps_metric; ++j) {
        double v = 0;
        for (int k = 0; k < 3; ++k)
          for (int l = 0; l < 3; ++l)
            v += m(k + 1, i + 1) * metric[static_cast<std::size_t>(3 * k + l)] * m(l + 1, j + 1);
        keeps_metric = std::fabs(v - metric[static_cast<std::size_t>(3 * i + j)]) <= 1e-4 * scale;
      }
    if (!keeps_metric) continue;
    // Exact: the adjugate of a matrix of -1, 0 and 1 over a determinant of +-1.
    const Rotation mi = m.inverse().value();
    const auto in_group = [&](const Rotation& q) {
      return std::any_of(own.begin(), own.end(), [&](const Rotation& o) { return same_rotation(o, q); });
    };
    if (!std::all_of(own.begin(), own.end(), [&](const Rotation& q) { return in_group(m * q * mi); })) continue;
    // One of each coset: M is new unless M = M' R with M' kept and R a rotation of the group.
    if (std::any_of(out.begin(), out.end(), [&](const Description& d) { return in_group(d.m_inverse * m); })) continue;
    out.push_back({m, mi});
  }
  return out;
}

// Whether x -> M x + t maps the group onto itself: every operation (R, s) becomes (M R M^-1, M s + t -
// M R M^-1 t), which must be an operation of the group (within 0.02 of a cell edge).
bool allowed_origin(const std::vector<GroupOperation>& group, const Description& d, const Vec& t) {
  for (const GroupOperation& g : group) {
    const Rotation r = d.m * g.r * d.m_inverse;
    const Vec ms = apply({d.m, {}}, g.t);
    Vec s{};
    for (int i = 0; i < 3; ++i) s[i] = ms[i] + t[i] - (r(i + 1, 1) * t[0] + r(i + 1, 2) * t[1] + r(i + 1, 3) * t[2]);
    const bool member = std::any_of(group.begin(), group.end(), [&](const GroupOperation& h) {
      if (!same_rotation(h.r, r)) return false;
      for (int i = 0; i < 3; ++i)
        if (std::fabs(wrap(h.t[i] - s[i])) > 0.02) return false;
      return true;
    });
    if (!member) return false;
  }
  return true;
}

// The trial atom nearest to a position (any equivalent), within the tolerance; -1 when none is.
int atom_at(const SolutionResult& trial, const Vec& x, double tolerance) {
  for (std::size_t k = 0; k < trial.atoms.size(); ++k)
    for (const GroupOperation& g : trial.group) {
      const Vec y = apply(g, trial.atoms[k].xyz);
      if (distance(trial.cell, {y[0] - x[0], y[1] - x[1], y[2] - x[2]}) < tolerance) return static_cast<int>(k);
    }
  return -1;
}

int reproduced_with(const std::vector<SolutionAtom>& reference, const SolutionResult& trial, const Description& d,
                    const Vec& t, double tolerance, bool same_element) {
  int found = 0;
  for (const SolutionAtom& a : reference) {
    const Vec x = apply({d.m, t}, a.xyz);
    const int k = atom_at(trial, x, tolerance);
    if (k >= 0 && (!same_element || trial.atoms[static_cast<std::size_t>(k)].element == a.element)) ++found;
  }
  return found;
}

int best_reproduction(const std::vector<SolutionAtom>& reference, const SolutionResult& trial, double tolerance,
                      bool same_element) {
  if (reference.empty() || trial.atoms.empty() || trial.group.empty()) return 0;
  int best = 0;
  const std::vector<Description> ways = descriptions(trial);
  // Shifts are tried once each, to a hundredth of the cell edges.
  std::set<std::array<long, 4>> tried;
  // Each shift that puts one of the first reference atoms on an atom of the trial, where the group allows it.
  const std::size_t anchors = std::min<std::size_t>(reference.size(), 4);
  for (std::size_t w = 0; w < ways.size(); ++w)
    for (std::size_t a = 0; a < anchors; ++a)
      for (const SolutionAtom& q : trial.atoms)
        for (const GroupOperation& g : trial.group) {
          const Vec y = apply(g, q.xyz);
          const Vec x = apply({ways[w].m, {}}, reference[a].xyz);
          const Vec t{wrap(y[0] - x[0]), wrap(y[1] - x[1]), wrap(y[2] - x[2])};
          const auto step = [](double v) { return std::lround(100.0 * (v - std::floor(v))) % 100; };
          if (!tried.insert({static_cast<long>(w), step(t[0]), step(t[1]), step(t[2])}).second) continue;
          if (!allowed_origin(trial.group, ways[w], t)) continue;
          best = std::max(best, reproduced_with(reference, trial, ways[w], t, tolerance, same_element));
        }
  return best;
}

}  // namespace

BondRange bond_range(const std::string& a, double radius_a, const std::string& b, double radius_b) {
  const double sum = radius_a + radius_b;
  const double shortest = makes_multiple_bonds(a) && makes_multiple_bonds(b) ? MULTIPLE_BOND_SHARE : SINGLE_BOND_SHARE;
  return {shortest * sum, LONGEST_BOND_SHARE * sum + PEAK_OFFSET};
}

SolverStop listing_stop(const std::string& listing_file) {
  std::vector<std::string> lines;
  {
    std::ifstream in(listing_file);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
  }
  // The end banner's middle line, and back from it past blank lines and the banner's rules.
  std::size_t at = lines.size();
  while (at > 0 && !(lines[at - 1].find(" finished at ") != std::string::npos &&
                     lines[at - 1].find("Total CPU time:") != std::string::npos))
    --at;
  if (at == 0) return {};
  --at;
  const auto skipped = [](const std::string& line) {
    const std::string_view t = xtalmath::trim(line);
    return t.empty() || t.find_first_not_of('+') == std::string_view::npos;
  };
  while (at > 0 && skipped(lines[at - 1])) --at;
  SolverStop stop;
  static constexpr std::string_view place_head = " ** in ";
  if (at > 0 && lines[at - 1].starts_with(place_head)) {
    // " ** in shelxs.ins (line 9): DISP  C ..."
    const std::string& place = lines[at - 1];
    const std::size_t open = place.find(" (line "), colon = place.find("): ");
    if (open != std::string::npos && colon != std::string::npos && open > place_head.size() && colon > open) {
      stop.file = place.substr(place_head.size(), open - place_head.size());
      try {
        stop.line = std::stol(place.substr(open + 7, colon - open - 7));
      } catch (const std::exception&) {
        stop.line = 0;
      }
      stop.card = place.substr(colon + 3);
    }
    --at;
  }
  if (at == 0) return {};
  const std::string_view message = xtalmath::trim_right(lines[at - 1]);
  if (!message.starts_with(" ** ") || !message.ends_with(" **") || message.size() < 8) return {};
  stop.message = std::string(message.substr(4, message.size() - 7));
  return stop;
}

// "Q84 (C26 of the listing)": a peak as the result file names it once its peaks are named, and as the
// solver's listing does.
std::string peak_as_named(const std::string& label, const std::vector<std::pair<std::string, std::string>>& names) {
  const std::string named = with_peak_names(label, names);
  return named == label ? label : named + " (" + label + " of the listing)";
}

std::string doubtful_peaks_line(const SolutionResult& result) {
  const std::vector<std::pair<std::string, std::string>> names = peak_names(result);
  std::string list;
  int n = 0;
  bool beyond_valence = false;
  for (const DoubtfulAtom& d : result.doubtful)
    if (!d.atom && !d.by_data) {
      list += (n++ == 0 ? " " : "; ") + peak_as_named(d.label, names) + ", " + with_peak_names(d.why, names);
      beyond_valence = beyond_valence || d.beyond_valence;
    }
  const bool one = n == 1;
  // A peak bonded to more images of an atom than its element binds does stand at bonding distances, all of
  // them to one atom's images: the line names that case rather than claim no bond.
  return " --->>> Not counted as atoms: " + std::to_string(n) + (one ? " peak stands" : " peaks stand") +
         " at no bonding distance from any atom" +
         (beyond_valence ? " (or at more bonds than any atom there makes)" : "") +
         (one ? " and is kept as a Q peak in the result file:" : " and are kept as Q peaks in the result file:") + list;
}

std::string unconfirmed_peaks_line(const SolutionResult& result) {
  const std::vector<std::pair<std::string, std::string>> names = peak_names(result);
  std::string list;
  int n = 0;
  for (const DoubtfulAtom& d : result.doubtful)
    if (!d.atom && d.by_data) {
      const std::string named = with_peak_names(d.label, names);
      list += (n++ == 0 ? " " : "; ") + named + " (" + (named == d.label ? "" : d.label + " of the listing, ") + d.why +
              ")";
    }
  const bool one = n == 1;
  return " --->>> Not counted as atoms: " + std::to_string(n) +
         (one ? " peak named by an element is" : " peaks named by an element are") +
         " not confirmed by the observed data (the fit is as good or better without " + (one ? "it" : "each") +
         ") and " + (one ? "is kept as a Q peak in the result file:" : "are kept as Q peaks in the result file:") +
         list;
}

double listing_re(const std::string& listing_file) {
  std::ifstream in(listing_file);
  double re = -1;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(" RE =", 0) != 0) continue;
    try {
      re = std::stod(line.substr(5));
    } catch (const std::exception&) {}
  }
  return re;
}

namespace {

// The Patterson's peak table of a listing: the rows after its head (" X  Y  Z  Weight  Peak  Sigma
// Length"), each its number, x, y, z, weight, height, height over the map's rms and length.
std::vector<PattersonPeak> listing_patterson(const std::string& listing_file) {
  std::vector<PattersonPeak> peaks;
  std::ifstream in(listing_file);
  bool table = false;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w == std::vector<std::string>{"X", "Y", "Z", "Weight", "Peak", "Sigma", "Length"}) {
      table = true;
      peaks.clear();
      continue;
    }
    if (!table) continue;
    PattersonPeak p;
    try {
      if (w.size() != 8) throw std::invalid_argument("no row");
      for (int a = 0; a < 3; ++a) p.xyz[a] = std::stod(w[static_cast<std::size_t>(a + 1)]);
      p.height = std::stod(w[5]);
    } catch (const std::exception&) {
      table = false;
      continue;
    }
    peaks.push_back(p);
  }
  return peaks;
}

}  // namespace

SolutionResult read_solution(const std::string& result_file, const std::string& listing_file) {
  SolutionResult r;
  r.result_file = result_file;
  r.listing_file = listing_file;
  r.re = listing_re(listing_file);
  r.stop = listing_stop(listing_file);
  r.patterson = listing_patterson(listing_file);
  ShelxFiles files;
  files.res = result_file;
  int mode = 2;
  const int quiet = STRUCTURE_MODEL.quiet;
  STRUCTURE_MODEL.quiet = 1;
  load_shelx_model(mode, files);
  STRUCTURE_MODEL.quiet = quiet;
  const StructureModel& m = STRUCTURE_MODEL;
  if (m.reader_error != 0) return r;
  r.read = true;
  r.sites = m.atom_count;
  r.cell = m.cell;
  r.wavelength = m.wavelength;
  r.group = whole_group(m);
  std::vector<std::string> names(static_cast<std::size_t>(m.sfac_count));
  for (int t = 0; t < m.sfac_count; ++t) {
    const auto k = static_cast<std::size_t>(t);
    names[k] = xtalmath::upper(xtalmath::trim(m.sfac_names[k]));
    if ((names[k] == "H" || names[k] == "D") && m.unit_counts[k] > 0) r.hydrogen = true;
    if (is_hydrogen_or_no_element(names[k]) || m.unit_counts[k] <= 0) continue;
    const SfacCoefficients& c = m.sfac(t + 1);
    r.formula.push_back(
        {names[k], c[sfac::COVALENT_RADIUS], c[0] + c[2] + c[4] + c[6] + c[8], form_factor_of(c), c[sfac::FPRIME]});
    const auto same =
        std::find_if(r.cell_content.begin(), r.cell_content.end(), [&](const auto& e) { return e.first == names[k]; });
    if (same == r.cell_content.end())
      r.cell_content.emplace_back(names[k], m.unit_counts[k]);
    else
      same->second += m.unit_counts[k];
  }
  for (int i = 0; i < m.atom_count; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const int type = m.atom_type[k];
    if (type < 1 || type > m.sfac_count) continue;
    const std::string& element = names[static_cast<std::size_t>(type - 1)];
    if (m.is_peak(i) || is_hydrogen_or_no_element(element)) continue;
    const SfacCoefficients& c = m.sfac(type);
    r.atoms.push_back({m.labels[k], element, c[0] + c[2] + c[4] + c[6] + c[8], m.xyz[k], c[sfac::COVALENT_RADIUS],
                       form_factor_of(c), c[sfac::FPRIME], element});
  }
  take_out_ripples(r);
  find_doubtful_atoms(r);
  count_sites(r);
  return r;
}

int formula_atoms_placed(const SolutionResult& result) {
  return result.formula_sites > 0 ? std::min(result.atoms_found, result.formula_sites) : result.atoms_found;
}

int reproduced_atoms(const std::vector<SolutionAtom>& reference, const SolutionResult& trial, double tolerance) {
  return best_reproduction(reference, trial, tolerance, false);
}

std::vector<SolutionAtom> heaviest_atoms(const SolutionResult& result) {
  std::vector<SolutionAtom> out;
  double heaviest = 0;
  for (const SolutionAtom& a : result.atoms) heaviest = std::max(heaviest, a.scattering);
  for (const SolutionAtom& a : result.atoms)
    if (a.scattering >= heaviest - 1e-6) out.push_back(a);
  return out;
}

bool confirms_heavy_atoms(const SolutionResult& patterson, const SolutionResult& trial) {
  // Peaks of a Patterson superposition and of an E-map of the same structure lie within a few tenths of
  // an ångström of each other.
  constexpr double tolerance = 0.5;
  const std::vector<SolutionAtom> heavy = heaviest_atoms(patterson);
  if (heavy.empty()) return false;
  // A single site finds an atom near it too easily along a polar axis: it must be an atom of its element.
  if (heavy.size() == 1) return best_reproduction(heavy, trial, tolerance, true) == 1;
  const int found = best_reproduction(heavy, trial, tolerance, false);
  if (heavy.size() == 2) return found == 2;
  return 3 * found >= 2 * static_cast<int>(heavy.size());
}

std::vector<SolutionAtom> atoms_of(const SolutionResult& result, const std::string& element) {
  std::vector<SolutionAtom> out;
  for (const SolutionAtom& a : result.atoms)
    if (a.element == element) out.push_back(a);
  return out;
}

VectorFit patterson_vector_fit(const std::vector<SolutionAtom>& atoms, const SolutionResult& frame,
                               const std::vector<PattersonPeak>& peaks) {
  VectorFit fit;
  if (atoms.empty() || frame.group.empty() || peaks.empty()) return fit;
  // The Patterson's symmetry: the group's rotations with the inversion, and its centring translations.
  std::vector<Rotation> rotations;
  std::vector<Vec> centrings;
  for (const GroupOperation& g : frame.group) {
    if (std::none_of(rotations.begin(), rotations.end(), [&](const Rotation& r) { return same_rotation(r, g.r); }))
      rotations.push_back(g.r);
    if (same_rotation(g.r, xtalmath::Mat3::identity()) &&
        std::none_of(centrings.begin(), centrings.end(),
                     [&](const Vec& c) { return distance(frame.cell, minus(c, g.t)) < 0.1; }))
      centrings.push_back(g.t);
  }
  const auto images = [&](const Vec& v) {
    std::vector<Vec> out;
    for (const Rotation& r : rotations)
      for (const double sign : {1.0, -1.0}) {
        const Vec rv = r * v;
        for (const Vec& c : centrings) out.push_back({sign * rv[0] + c[0], sign * rv[1] + c[1], sign * rv[2] + c[2]});
      }
    return out;
  };
  const auto at_origin = [&](const Vec& v) {
    return std::any_of(centrings.begin(), centrings.end(),
                       [&](const Vec& c) { return distance(frame.cell, minus(v, c)) < PATTERSON_VECTOR_TOLERANCE; });
  };
  // Two vectors the Patterson's symmetry maps onto each other end on one peak.
  constexpr double same_vector = 0.3;
  std::vector<Vec> distinct;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i; j < atoms.size(); ++j)
      for (const GroupOperation& g : frame.group) {
        const Vec y = apply(g, atoms[j].xyz);
        const Vec v = minus(y, atoms[i].xyz);
        if (at_origin(v)) continue;
        const std::vector<Vec> seen = images(v);
        if (std::any_of(distinct.begin(), distinct.end(), [&](const Vec& d) {
              return std::any_of(seen.begin(), seen.end(),
                                 [&](const Vec& s) { return distance(frame.cell, minus(s, d)) < same_vector; });
            }))
          continue;
        distinct.push_back(v);
      }
  fit.vectors = static_cast<int>(distinct.size());
  for (const Vec& v : distinct) {
    const std::vector<Vec> seen = images(v);
    const bool on_peak = std::any_of(peaks.begin(), peaks.end(), [&](const PattersonPeak& p) {
      return !at_origin(p.xyz) && std::any_of(seen.begin(), seen.end(), [&](const Vec& s) {
        return distance(frame.cell, minus(s, p.xyz)) < PATTERSON_VECTOR_TOLERANCE;
      });
    });
    if (on_peak) ++fit.on_peaks;
  }
  return fit;
}

bool same_structure(const SolutionResult& a, const SolutionResult& b) {
  // Peaks of two E-maps of one structure lie within a few tenths of an ångström of each other.
  constexpr double tolerance = 0.5;
  // Fewer atoms than this fit another set too easily where the group lets the origin move freely.
  constexpr std::size_t fewest = 3;
  if (a.atoms.size() < fewest || b.atoms.size() < fewest) return false;
  const auto covers = [](const SolutionResult& reference, const SolutionResult& trial) {
    return reproduced_atoms(reference.atoms, trial, tolerance) >=
           SAME_STRUCTURE_SHARE * static_cast<double>(reference.atoms.size());
  };
  return covers(a, b) && covers(b, a);
}

std::vector<bool> bonded_atoms(const SolutionResult& result) {
  return bonded_among(result, std::vector<bool>(result.atoms.size(), false));
}

namespace {

// The lines of a text, without their line ends.
std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return lines;
}

std::string first_word(const std::string& line) {
  const std::size_t from = line.find_first_not_of(" \t");
  if (from == std::string::npos) return std::string();
  return xtalmath::upper(line.substr(from, line.find_first_of(" \t\r", from) - from));
}

// The file replaced whole by the lines (the last ending as the old text's did); the words of the fault, or empty.
std::string replace_lines(const std::string& file, const std::vector<std::string>& lines, bool newline_at_end) {
  try {
    syskit::AtomicWriter out(file);
    for (std::size_t k = 0; k < lines.size(); ++k)
      out << lines[k] << (k + 1 < lines.size() || newline_at_end ? "\n" : "");
    out.commit();
  } catch (const syskit::SystemError& e) {
    return e.what();
  }
  return {};
}

// A text file's lines, without their line ends, and whether the last one ended; the words of the fault
// where the file cannot be read.
struct FileLines {
  std::vector<std::string> lines;
  bool newline_at_end = false;
  std::string fault;
};

FileLines read_lines(const std::string& file) {
  FileLines f;
  try {
    const std::string text = syskit::read_text_file(file);
    f.lines = text_lines(text);
    f.newline_at_end = text.ends_with('\n');
  } catch (const syskit::SystemError& e) {
    f.fault = e.what();
  }
  return f;
}

// The labels of the ripples and doubtful peaks, in the order they are named.
std::vector<std::string> peak_labels(const SolutionResult& result) {
  std::vector<std::string> peaks;
  for (const RipplePeak& ripple : result.ripples) peaks.push_back(ripple.label);
  for (const DoubtfulAtom& d : result.doubtful)
    if (!d.atom) peaks.push_back(d.label);
  return peaks;
}

}  // namespace

int set_aside_unconfirmed(SolutionResult& result) {
  int set_aside = 0;
  for (const AtomFit& a : result.fit.atom_fits) {
    if (a.rise > CONFIRMING_RISE) continue;
    const auto atom = std::find_if(result.atoms.begin(), result.atoms.end(),
                                   [&](const SolutionAtom& x) { return x.label == a.label; });
    if (atom == result.atoms.end() || doubtful_peak(result, *atom)) continue;
    DoubtfulAtom d{atom->label, atom->element, "", 0, false, {}, false, true};
    d.why = "R1 " + xtalmath::fixed(-a.rise, 4) + " lower without it";
    result.doubtful.push_back(std::move(d));
    ++set_aside;
  }
  if (set_aside > 0) {
    result.formula_sites = 0;
    result.sites_estimated = false;
    count_sites(result);
  }
  return set_aside;
}

std::vector<std::pair<std::string, std::string>> peak_names(const SolutionResult& result) {
  std::vector<std::pair<std::string, std::string>> names;
  const std::vector<std::string> peaks = peak_labels(result);
  if (peaks.empty() || result.result_file.empty()) return names;
  const FileLines file = read_lines(result.result_file);
  if (!file.fault.empty()) return names;
  // The peaks the solver named Q1, Q2 ... go on: a ripple becomes the next of them.
  int last_q = 0;
  const std::vector<std::string>& lines = file.lines;
  for (const std::string& line : lines) {
    const std::string word = first_word(line);
    if (word.size() > 1 && word.size() < 9 && word[0] == 'Q' &&
        word.find_first_not_of("0123456789", 1) == std::string::npos)
      last_q = std::max(last_q, std::stoi(word.substr(1)));
  }
  for (const std::string& peak : peaks)
    if (std::any_of(lines.begin(), lines.end(),
                    [&](const std::string& l) { return first_word(l) == xtalmath::upper(peak); }))
      names.emplace_back(peak, "Q" + std::to_string(++last_q));
  return names;
}

std::string with_peak_names(const std::string& text, const std::vector<std::pair<std::string, std::string>>& names) {
  const auto word_char = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; };
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (!word_char(text[at])) {
      out += text[at++];
      continue;
    }
    std::size_t end = at;
    while (end < text.size() && word_char(text[end])) ++end;
    const std::string word = text.substr(at, end - at);
    const auto name = std::find_if(names.begin(), names.end(), [&](const auto& n) { return n.first == word; });
    out += name == names.end() ? word : name->second;
    at = end;
  }
  return out;
}

std::string keep_ripples_as_peaks(const SolutionResult& result) {
  const std::vector<std::pair<std::string, std::string>> names = peak_names(result);
  if (names.empty()) return {};
  FileLines file = read_lines(result.result_file);
  if (!file.fault.empty()) return file.fault;
  std::vector<std::string>& lines = file.lines;
  bool changed = false;
  for (const auto& [peak, q] : names) {
    const std::string label = xtalmath::upper(peak);
    for (std::string& line : lines) {
      if (first_word(line) != label) continue;
      const std::size_t from = line.find_first_not_of(" \t");
      std::string name = q;
      // The columns after the label stay where they were: the new name takes the old one's room.
      if (name.size() < peak.size()) name.resize(peak.size(), ' ');
      line.replace(from, peak.size(), name);
      changed = true;
      break;
    }
  }
  if (!changed) return {};
  return replace_lines(result.result_file, lines, file.newline_at_end);
}

// ---- the fit of the atoms to the observed data

namespace {

constexpr double two_pi = 2 * std::numbers::pi;

// The group as the reflection reading merges and screens by it: the operations with integer rotations,
// each once, the inversion and the centring translations among them.
maps::SpaceGroupOps reading_group(const SolutionResult& r) {
  std::vector<xtalmath::SymOp> ops;
  std::vector<maps::Fractional> lattice;
  bool centric = false;
  for (const GroupOperation& g : r.group) {
    xtalmath::SymOp::Rot rotation{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        rotation[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
            static_cast<int>(std::lround(g.r(i + 1, j + 1)));
    const xtalmath::SymOp op = maps::operation_of(rotation, {g.t[0], g.t[1], g.t[2]});
    if (std::find(ops.begin(), ops.end(), op) != ops.end()) continue;
    ops.push_back(op);
    const xtalmath::SymOp::Rot unit = xtalmath::SymOp::identity().rot;
    xtalmath::SymOp::Rot inverse = unit;
    for (auto& row : inverse)
      for (int& v : row) v = -v;
    if (rotation == unit) lattice.push_back({g.t[0], g.t[1], g.t[2]});
    if (rotation == inverse) centric = true;
  }
  if (lattice.empty()) lattice.push_back({0, 0, 0});
  return maps::SpaceGroupOps(std::move(ops), centric, std::move(lattice));
}

// An observed reflection as the fit takes it.
struct Observed {
  Vec h{};
  double s2 = 0;  // (sin(theta)/lambda)^2
  double fo = 0;
};

// The structure factors of one atom per reflection without its scattering factor: the sum over the group's
// images of exp(2 pi i h.x), weighted by the atom's share of a general position (an atom on an n-fold
// special position is n of the images at once).
std::vector<std::complex<double>> image_sums(const std::vector<Observed>& reflections, const SolutionResult& r,
                                             const Vec& x, double weight) {
  std::vector<Vec> images;
  images.reserve(r.group.size());
  for (const GroupOperation& g : r.group) images.push_back(apply(g, x));
  std::vector<std::complex<double>> out(reflections.size());
  for (std::size_t n = 0; n < reflections.size(); ++n) {
    const Vec& h = reflections[n].h;
    double re = 0, im = 0;
    for (const Vec& y : images) {
      const double phase = two_pi * (h[0] * y[0] + h[1] * y[1] + h[2] * y[2]);
      re += std::cos(phase);
      im += std::sin(phase);
    }
    out[n] = {weight * re, weight * im};
  }
  return out;
}

double scattering_at(const xtalmath::FormFactorCoefficients& c, double fprime, double s2) {
  return c[8] + c[0] * std::exp(-c[1] * s2) + c[2] * std::exp(-c[3] * s2) + c[4] * std::exp(-c[5] * s2) +
         c[6] * std::exp(-c[7] * s2) + fprime;
}

// The overall B values tried, Å^2: atoms of an E-map at 100 to 300 K.
constexpr double LOWEST_B = -2, HIGHEST_B = 12, B_STEP = 0.5;

// The observed amplitudes and, for each B tried, exp(-B s^2) per reflection.
class FitTable {
 public:
  explicit FitTable(const std::vector<Observed>& reflections) {
    for (const Observed& o : reflections) {
      fo_.push_back(o.fo);
      sum_fo_ += o.fo;
    }
    for (double b = LOWEST_B; b <= HIGHEST_B + 1e-9; b += B_STEP) {
      bs_.push_back(b);
      std::vector<double> d(reflections.size());
      for (std::size_t n = 0; n < reflections.size(); ++n) d[n] = std::exp(-b * reflections[n].s2);
      decay_.push_back(std::move(d));
    }
  }
  // R1 with the scale fitted by least squares at the B of index `b`.
  double r1(const std::vector<double>& fc, std::size_t b) const {
    const std::vector<double>& d = decay_[b];
    double cross = 0, square = 0;
    for (std::size_t n = 0; n < fc.size(); ++n) {
      const double f = fc[n] * d[n];
      cross += fo_[n] * f;
      square += f * f;
    }
    if (square <= 0) return 1;
    const double k = cross / square;
    double sum = 0;
    for (std::size_t n = 0; n < fc.size(); ++n) sum += std::fabs(fo_[n] - k * fc[n] * d[n]);
    return sum / sum_fo_;
  }
  // The B of the best R1 and that R1.
  std::pair<std::size_t, double> best(const std::vector<double>& fc) const {
    std::pair<std::size_t, double> out{0, 2.0};
    for (std::size_t b = 0; b < bs_.size(); ++b)
      if (const double v = r1(fc, b); v < out.second) out = {b, v};
    return out;
  }
  double b_value(std::size_t b) const { return bs_[b]; }

 private:
  std::vector<double> fo_, bs_;
  std::vector<std::vector<double>> decay_;
  double sum_fo_ = 0;
};

std::vector<double> amplitudes(const std::vector<std::complex<double>>& f) {
  std::vector<double> out(f.size());
  // |z| by its norm: the library's hypot guards against overflow these sums cannot reach, at many times the cost.
  for (std::size_t n = 0; n < f.size(); ++n) out[n] = std::sqrt(std::norm(f[n]));
  return out;
}

// The amplitudes of f + c g, c per reflection.
std::vector<double> amplitudes_with(const std::vector<std::complex<double>>& f, const std::vector<double>& c,
                                    const std::vector<std::complex<double>>& g) {
  std::vector<double> out(f.size());
  for (std::size_t n = 0; n < f.size(); ++n) out[n] = std::sqrt(std::norm(f[n] + c[n] * g[n]));
  return out;
}

// The stored image sums of all atoms stay within this many numbers (1 GB of them would be 64 million): a
// structure of many atoms is judged on its lowest-angle reflections.
constexpr std::size_t MOST_STORED_SUMS = 8'000'000;

// The observed reflections the atoms are judged on (I > 2 sigma(I), merged over the Laue group, read through
// the HKLF card's settings, within the sphere the wavelength reaches), the lowest-angle ones where the atoms
// are many; none, with the reason in `why`, where too few are observed for `atoms` atoms.
std::vector<Observed> observed_for(const SolutionResult& result, const std::filesystem::path& reflections,
                                   const HklfSettings& hklf, std::size_t atoms, std::string& why) {
  const maps::SpaceGroupOps group = reading_group(result);
  std::string error;
  const std::vector<maps::Reflection> merged = maps::read_hkl_merged(reflections, group, error, nullptr, hklf);
  // A reflection beyond sin(theta) = 1 was not measured at this wavelength; I > 2 sigma(I) is Fo > 4 sigma(Fo).
  const double reach = 1 / (result.wavelength * result.wavelength);
  std::vector<Observed> observed;
  for (const maps::Reflection& m : merged) {
    const Vec h{static_cast<double>(m.hkl[0]), static_cast<double>(m.hkl[1]), static_cast<double>(m.hkl[2])};
    const double s2 = result.cell.inverse_d2(h[0], h[1], h[2]) / 4;
    if (s2 > reach || !(m.fo > 4 * m.sigma_fo)) continue;
    observed.push_back({h, s2, m.fo});
  }
  const std::size_t fewest =
      std::max<std::size_t>(FEWEST_OBSERVED, static_cast<std::size_t>(OBSERVED_PER_ATOM) * atoms);
  if (observed.size() < fewest) {
    why = merged.empty() ? (error.empty() ? "no reflections were read" : error)
                         : std::to_string(observed.size()) + " observed reflections, fewer than " +
                               std::to_string(fewest) + " for " + std::to_string(atoms) + " atoms";
    return {};
  }
  if (observed.size() * atoms > MOST_STORED_SUMS) {
    std::sort(observed.begin(), observed.end(), [](const Observed& a, const Observed& b) { return a.s2 < b.s2; });
    observed.resize(MOST_STORED_SUMS / atoms);
  }
  return observed;
}

}  // namespace

double DataFit::right_r1() const {
  const double missing = random_r1 * random_r1 * std::max(0.0, 1 - std::min(share, 1.0));
  return std::sqrt(PEAK_R1 * PEAK_R1 + missing);
}

double DataFit::expected_free_r1() const {
  const double n = observed, p = parameters();
  return n > p ? r1 * std::sqrt((n + p) / (n - p)) : 1.0;
}

double DataFit::quality() const {
  if (!judged || random_r1 <= right_r1()) return 0;
  return (random_r1 - expected_free_r1()) / (random_r1 - right_r1());
}

bool DataFit::fits() const { return judged && quality() >= FIT_QUALITY; }

double DataFit::whole_quality() const {
  if (!judged || random_r1 <= PEAK_R1) return 0;
  return (random_r1 - expected_free_r1()) / (random_r1 - PEAK_R1);
}

bool DataFit::whole() const { return judged && whole_quality() >= FIT_QUALITY; }

bool DataFit::atoms_confirmed() const {
  const double n = static_cast<double>(atoms);
  const double few = std::max(1.0, std::min(static_cast<double>(FEWEST_UNCONFIRMED), n / 3));
  const double unconfirmed = unconfirmed_positions >= 0 ? unconfirmed_positions : atoms - confirmed;
  // 1 - 0.8 is a little below 0.2 in binary: a fifth of 20 atoms must still be 4.
  return unconfirmed <= std::max(few, (1 - CONFIRMED_SHARE) * n + 1e-9);
}

DataFit fit_to_data(const SolutionResult& result, const std::filesystem::path& reflections, const HklfSettings& hklf) {
  DataFit fit;
  if (!result.read || result.group.empty()) {
    fit.not_judged = "the result file could not be read";
    return fit;
  }
  std::vector<const SolutionAtom*> atoms;
  for (const SolutionAtom& a : result.atoms)
    if (!doubtful_peak(result, a)) atoms.push_back(&a);
  fit.atoms = static_cast<int>(atoms.size());
  if (atoms.empty()) {
    fit.not_judged = "the result has no atoms";
    return fit;
  }
  std::string why;
  const std::vector<Observed> observed = observed_for(result, reflections, hklf, atoms.size(), why);
  if (observed.empty()) {
    fit.not_judged = why;
    return fit;
  }
  fit.observed = static_cast<int>(observed.size());
  const std::size_t count = observed.size();
  const FitTable table(observed);

  // The scattering factors per reflection: each element of the formula, and each element an atom is named
  // by that the formula lacks.
  struct Element {
    std::string name;
    std::vector<double> f;
    double f0 = 0;   // at s = 0, with f'
    int quota = -1;  // sites the formula holds; -1 for no limit
  };
  std::vector<Element> elements;
  const auto add_element = [&](const std::string& name, const xtalmath::FormFactorCoefficients& c, double fprime) {
    for (std::size_t e = 0; e < elements.size(); ++e)
      if (elements[e].name == name) return e;
    Element e{name, std::vector<double>(count), scattering_at(c, fprime, 0), -1};
    for (std::size_t n = 0; n < count; ++n) e.f[n] = scattering_at(c, fprime, observed[n].s2);
    if (result.formula_sites > 0) {
      e.quota = 0;
      for (const ElementSites& s : result.elements)
        if (s.element == name) e.quota = s.expected;
    }
    elements.push_back(std::move(e));
    return elements.size() - 1;
  };
  for (const FormulaElement& e : result.formula) add_element(e.element, e.form_factor, e.fprime);
  const std::size_t in_formula = elements.size();
  std::vector<std::size_t> element_of(atoms.size());
  std::vector<std::vector<std::complex<double>>> sums(atoms.size());
  std::vector<double> weight(atoms.size());
  const double order = static_cast<double>(std::max<std::size_t>(result.group.size(), 1));
  std::vector<std::complex<double>> total(count);
  for (std::size_t j = 0; j < atoms.size(); ++j) {
    const SolutionAtom& a = *atoms[j];
    element_of[j] = add_element(a.element, a.form_factor, a.fprime);
    weight[j] = multiplicity(result, a) / order;
    sums[j] = image_sums(observed, result, a.xyz, weight[j]);
    const std::vector<double>& f = elements[element_of[j]].f;
    for (std::size_t n = 0; n < count; ++n) total[n] += f[n] * sums[j][n];
  }
  auto [b, r1] = table.best(amplitudes(total));

  // The element of each atom: the formula's that fits best, twice over the atoms (a site freed in the first
  // round may take an element in the second). An element whose sites are all taken changes places with
  // one of its atoms: the sulfur atom named N and the nitrogen atom named S of a result swap.
  std::vector<int> taken(elements.size(), 0);
  for (const std::size_t e : element_of) ++taken[e];
  std::vector<double> change(count);
  std::vector<std::complex<double>> difference(count);
  for (int round = 0; round < 2 && in_formula > 0; ++round) {
    for (std::size_t j = 0; j < atoms.size(); ++j) {
      const std::size_t now = element_of[j];
      std::size_t best = now, partner = j;
      double best_r1 = r1;
      for (std::size_t e = 0; e < in_formula; ++e) {
        if (e == now) continue;
        for (std::size_t n = 0; n < count; ++n) change[n] = elements[e].f[n] - elements[now].f[n];
        if (elements[e].quota < 0 || taken[e] < elements[e].quota) {
          if (const double v = table.r1(amplitudes_with(total, change, sums[j]), b); v < best_r1) {
            best = e;
            partner = j;
            best_r1 = v;
          }
          continue;
        }
        for (std::size_t i = 0; i < atoms.size(); ++i) {
          if (element_of[i] != e) continue;
          for (std::size_t n = 0; n < count; ++n) difference[n] = sums[j][n] - sums[i][n];
          if (const double v = table.r1(amplitudes_with(total, change, difference), b); v < best_r1) {
            best = e;
            partner = i;
            best_r1 = v;
          }
        }
      }
      if (best == now) continue;
      for (std::size_t n = 0; n < count; ++n) total[n] += (elements[best].f[n] - elements[now].f[n]) * sums[j][n];
      element_of[j] = best;
      if (partner != j) {
        for (std::size_t n = 0; n < count; ++n)
          total[n] += (elements[now].f[n] - elements[best].f[n]) * sums[partner][n];
        element_of[partner] = now;
      } else {
        --taken[now];
        ++taken[best];
      }
      r1 = best_r1;
    }
    std::tie(b, r1) = table.best(amplitudes(total));
  }
  fit.r1 = r1;
  fit.b = table.b_value(b);
  for (std::size_t j = 0; j < atoms.size(); ++j) fit.renamed += elements[element_of[j]].name != atoms[j]->element;

  // Each atom left out in turn.
  fit.unconfirmed_positions = 0;
  for (std::size_t j = 0; j < atoms.size(); ++j) {
    const std::vector<double>& f = elements[element_of[j]].f;
    for (std::size_t n = 0; n < count; ++n) change[n] = -f[n];
    const double rise = table.r1(amplitudes_with(total, change, sums[j]), b) - r1;
    fit.atom_fits.push_back({atoms[j]->label, elements[element_of[j]].name, rise});
    if (rise > CONFIRMING_RISE)
      ++fit.confirmed;
    else
      fit.unconfirmed_positions += weight[j];
  }

  // The same atoms at random general positions, from a fixed start so that a run is judged as every other.
  std::mt19937 random(7);
  std::uniform_real_distribution<double> place(0.0, 1.0);
  double random_sum = 0;
  for (int set = 0; set < RANDOM_FIT_SETS; ++set) {
    std::vector<std::complex<double>> scattered(count);
    for (std::size_t j = 0; j < atoms.size(); ++j) {
      const Vec x{place(random), place(random), place(random)};
      const std::vector<std::complex<double>> s = image_sums(observed, result, x, 1.0);
      const std::vector<double>& f = elements[element_of[j]].f;
      for (std::size_t n = 0; n < count; ++n) scattered[n] += f[n] * s[n];
    }
    random_sum += table.best(amplitudes(scattered)).second;
  }
  fit.random_r1 = random_sum / RANDOM_FIT_SETS;

  // The share of the cell's scattering power the atoms hold.
  double model_power = 0, cell_power = 0;
  for (std::size_t j = 0; j < atoms.size(); ++j)
    model_power += weight[j] * order * elements[element_of[j]].f0 * elements[element_of[j]].f0;
  for (const auto& [name, n] : result.cell_content)
    for (const Element& e : elements)
      if (e.name == name) cell_power += n * e.f0 * e.f0;
  fit.share = cell_power > 0 ? std::min(1.0, model_power / cell_power) : 1.0;
  fit.judged = true;
  return fit;
}

namespace {

// A term of the map of the observed data, one reflection under one operation of the group: a cos(theta) +
// b sin(theta) with theta = 2 pi h'.x, h' = h R.
struct MapTerm {
  Vec h{};
  double a = 0, b = 0;
};

struct MapValue {
  double value = 0;
  Vec grad{};
  xtalmath::Mat3 hess{};
};

MapValue map_value(const std::vector<MapTerm>& terms, const Vec& x) {
  MapValue m;
  for (const MapTerm& t : terms) {
    const double theta = two_pi * (t.h[0] * x[0] + t.h[1] * x[1] + t.h[2] * x[2]);
    const double c = std::cos(theta), s = std::sin(theta);
    const double v = t.a * c + t.b * s, d = t.b * c - t.a * s;
    m.value += v;
    for (int i = 0; i < 3; ++i) {
      m.grad[i] += two_pi * t.h[i] * d;
      for (int j = 0; j <= i; ++j) m.hess(i + 1, j + 1) -= two_pi * two_pi * t.h[i] * t.h[j] * v;
    }
  }
  for (int i = 1; i <= 3; ++i)
    for (int j = i + 1; j <= 3; ++j) m.hess(i, j) = m.hess(j, i);
  return m;
}

// The B (Å^2) that broadens the peaks of the map an atom first climbs in: an atom half an ångström off its site
// stands on the slope of a peak so broadened, where data to 0.8 Å and less show its site as a sharp peak
// beside a hole at the atom (sucrose's C2 moved 0.46 Å: a hole at the atom, the nearest top 0.1 Å away on the
// other side, the site's peak six times higher). Broadened, a right atom's peak merges with its neighbours'
// and its top leaves the site: the sharp map's top that each way ends on decides.
constexpr double PLACE_SMOOTHING = 20;

// The map of 2 Fo - Fc with the atoms' phases (structure factors fc, scale k), each coefficient times
// exp(-smoothing s^2): it shows an atom placed off its site nearer the site than the map of Fo, whose peaks
// the phases pull towards the atoms as placed.
std::vector<MapTerm> map_terms(const SolutionResult& r, const std::vector<Observed>& observed,
                               const std::vector<std::complex<double>>& fc, double k, double smoothing) {
  std::vector<MapTerm> terms;
  terms.reserve(observed.size() * r.group.size());
  for (std::size_t n = 0; n < observed.size(); ++n) {
    const double amplitude = (2 * observed[n].fo - k * std::abs(fc[n])) * std::exp(-smoothing * observed[n].s2);
    const double phase = std::arg(fc[n]);
    const Vec& h = observed[n].h;
    for (const GroupOperation& g : r.group) {
      MapTerm t;
      for (int j = 0; j < 3; ++j) t.h[j] = h[0] * g.r(1, j + 1) + h[1] * g.r(2, j + 1) + h[2] * g.r(3, j + 1);
      const double shift = two_pi * (h[0] * g.t[0] + h[1] * g.t[1] + h[2] * g.t[2]);
      t.a = amplitude * std::cos(phase - shift);
      t.b = amplitude * std::sin(phase - shift);
      terms.push_back(t);
    }
  }
  return terms;
}

double length2(const xtalmath::UnitCell& cell, const Vec& d) {
  const xtalmath::Mat3& g = cell.metric();
  double sum = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) sum += d[i] * g(i + 1, j + 1) * d[j];
  return sum;
}

// The top of the map's peak that `start` stands on, no further than `reach` (Å) from `origin`: Newton steps
// where the map curves as a maximum does, else up the slope 0.05 Å at a time.
Vec climb_map(const std::vector<MapTerm>& terms, const xtalmath::UnitCell& cell, const Vec& start, const Vec& origin,
              double reach) {
  Vec x = start;
  MapValue here = map_value(terms, x);
  const xtalmath::Mat3& gs = cell.reciprocal_metric();
  for (int cycle = 0; cycle < 30; ++cycle) {
    Vec step{};
    const xtalmath::Mat3& h = here.hess;
    xtalmath::Mat3 inverse = h.adjugate();
    const double det = h(1, 1) * inverse(1, 1) + h(1, 2) * inverse(2, 1) + h(1, 3) * inverse(3, 1);
    if (h(1, 1) < 0 && h(1, 1) * h(2, 2) - h(1, 2) * h(2, 1) > 0 && det < 0) {
      for (int i = 1; i <= 3; ++i)
        step[i - 1] =
            -(inverse(i, 1) * here.grad[0] + inverse(i, 2) * here.grad[1] + inverse(i, 3) * here.grad[2]) / det;
    } else {
      for (int i = 1; i <= 3; ++i)
        step[i - 1] = gs(i, 1) * here.grad[0] + gs(i, 2) * here.grad[1] + gs(i, 3) * here.grad[2];
      const double len = std::sqrt(length2(cell, step));
      if (!(len > 0)) break;
      for (double& v : step) v *= 0.05 / len;
    }
    bool moved = false;
    for (int halving = 0; halving < 12 && !moved; ++halving) {
      const Vec trial{x[0] + step[0], x[1] + step[1], x[2] + step[2]};
      if (length2(cell, minus(trial, origin)) <= reach * reach) {
        const MapValue there = map_value(terms, trial);
        if (there.value >= here.value) {
          x = trial;
          here = there;
          moved = true;
          break;
        }
      }
      for (double& v : step) v *= 0.5;
    }
    if (!moved || length2(cell, step) < 1e-8) break;
  }
  return x;
}

// The atom's place on the special position its near images stand about, so that the file states the site its
// fit weighs as one; where they stand about none, the atom's own place.
Vec on_its_site(const SolutionResult& r, const SolutionAtom& a) { return special_site(r, a).value_or(a.xyz); }

// A number right-aligned in a field of `width` columns with `decimals` decimals, as the result file's
// columns hold it.
std::string column(double value, int width, int decimals) {
  // A value that rounds to zero is written without a sign: -0.0000 on a symmetry element is the noise of the
  // last bit of a mean of images, not a place.
  if (std::fabs(value) < 0.5 * std::pow(10.0, -decimals)) value = 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "%*.*f", width, decimals, value);
  return text;
}

// The element as chemists write its symbol: "CL" is "Cl".
std::string symbol_of(const std::string& element) {
  return element.empty() ? element : element.substr(0, 1) + xtalmath::lower(element.substr(1));
}

}  // namespace

void settle_special_positions(SolutionResult& result) {
  for (SolutionAtom& a : result.atoms) a.xyz = on_its_site(result, a);
}

bool refine_places(SolutionResult& result, const std::filesystem::path& reflections, const HklfSettings& hklf) {
  std::vector<SolutionAtom*> atoms;
  for (SolutionAtom& a : result.atoms)
    if (!doubtful_peak(result, a)) atoms.push_back(&a);
  if (!result.fit.judged || atoms.empty()) return false;
  std::string why;
  const std::vector<Observed> observed = observed_for(result, reflections, hklf, atoms.size(), why);
  if (observed.empty()) return false;
  const std::size_t count = observed.size();
  std::vector<Vec> start;
  for (const SolutionAtom* a : atoms) start.push_back(a->xyz);
  const double order = static_cast<double>(std::max<std::size_t>(result.group.size(), 1));
  for (int cycle = 0; cycle < PLACE_CYCLES; ++cycle) {
    // The structure factors of the atoms as the fit weighs them, with its overall B.
    std::vector<std::complex<double>> fc(count);
    for (const SolutionAtom* a : atoms) {
      const std::vector<std::complex<double>> s =
          image_sums(observed, result, a->xyz, multiplicity(result, *a) / order);
      for (std::size_t n = 0; n < count; ++n)
        fc[n] +=
            scattering_at(a->form_factor, a->fprime, observed[n].s2) * std::exp(-result.fit.b * observed[n].s2) * s[n];
    }
    double cross = 0, square = 0;
    for (std::size_t n = 0; n < count; ++n) {
      cross += observed[n].fo * std::abs(fc[n]);
      square += std::norm(fc[n]);
    }
    if (!(square > 0)) return false;
    const double k = cross / square;
    const std::vector<MapTerm> sharp = map_terms(result, observed, fc, k, 0);
    const std::vector<MapTerm> broad = map_terms(result, observed, fc, k, PLACE_SMOOTHING);
    for (std::size_t j = 0; j < atoms.size(); ++j) {
      // No atom goes further than PLACE_REACH from where the solution put it. The top of its own sharp peak,
      // or the sharp top the broadened peak leads to, whichever stands higher.
      const Vec x = atoms[j]->xyz;
      const Vec near = climb_map(sharp, result.cell, x, start[j], PLACE_REACH);
      const Vec led =
          climb_map(sharp, result.cell, climb_map(broad, result.cell, x, start[j], PLACE_REACH), start[j], PLACE_REACH);
      atoms[j]->xyz = map_value(sharp, led).value > map_value(sharp, near).value ? led : near;
      atoms[j]->xyz = on_its_site(result, *atoms[j]);
    }
  }
  return true;
}

void adopt_fitted_elements(SolutionResult& result) {
  if (!result.fit.judged) return;
  bool changed = false;
  for (const AtomFit& f : result.fit.atom_fits) {
    const auto atom = std::find_if(result.atoms.begin(), result.atoms.end(),
                                   [&](const SolutionAtom& a) { return a.label == f.label; });
    if (atom == result.atoms.end() || atom->element == f.element) continue;
    const auto element = std::find_if(result.formula.begin(), result.formula.end(),
                                      [&](const FormulaElement& e) { return e.element == f.element; });
    if (element == result.formula.end()) continue;
    atom->element = element->element;
    atom->scattering = element->scattering;
    atom->radius = element->radius;
    atom->form_factor = element->form_factor;
    atom->fprime = element->fprime;
    changed = true;
  }
  if (!changed) return;
  result.formula_sites = 0;
  result.sites_estimated = false;
  count_sites(result);
}

int renamed_by_data(const SolutionResult& result) {
  return static_cast<int>(std::count_if(result.atoms.begin(), result.atoms.end(), [&](const SolutionAtom& a) {
    return !a.peak_element.empty() && a.element != a.peak_element && !doubtful_peak(result, a);
  }));
}

namespace {

// The types an SFAC card names, upper case, added in its order to `types`. A card of one type with its
// scattering factor's coefficients names that type alone.
void add_sfac_types(const std::string& line, std::vector<std::string>& types) {
  std::istringstream in(line);
  std::string card;
  in >> card;
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(xtalmath::upper(w));
  const bool coefficients = std::any_of(words.begin(), words.end(), [](const std::string& w) {
    return !w.empty() && (std::isdigit(static_cast<unsigned char>(w[0])) != 0 || w[0] == '-' || w[0] == '.');
  });
  if (coefficients && !words.empty()) words.resize(1);
  types.insert(types.end(), words.begin(), words.end());
}

}  // namespace

std::string write_fitted_atoms(SolutionResult& result) {
  if (result.result_file.empty()) return {};
  FileLines file = read_lines(result.result_file);
  if (!file.fault.empty()) return file.fault;
  std::vector<std::string>& lines = file.lines;
  // The SFAC types in the order of the cards, and every label the file holds.
  std::vector<std::string> types;
  std::set<std::string> labels;
  std::size_t end = lines.size();
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string word = xtalmath::upper(first_word(lines[k]));
    if (word == "HKLF" || word == "END") {
      end = k;
      break;
    }
    if (word == "SFAC") add_sfac_types(lines[k], types);
    labels.insert(word);
  }
  const double order = static_cast<double>(std::max<std::size_t>(result.group.size(), 1));
  std::vector<std::pair<std::string, std::string>> renamed;
  bool changed = false;
  for (SolutionAtom& a : result.atoms) {
    const auto line =
        std::find_if(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(end),
                     [&](const std::string& l) { return xtalmath::upper(first_word(l)) == xtalmath::upper(a.label); });
    const auto type = std::find(types.begin(), types.end(), a.element);
    if (line == lines.begin() + static_cast<std::ptrdiff_t>(end) || type == types.end()) continue;
    std::istringstream in(*line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    if (words.size() < 5) continue;
    const int sfac = static_cast<int>(type - types.begin()) + 1;
    std::array<double, 3> was{};
    try {
      for (int i = 0; i < 3; ++i) was[static_cast<std::size_t>(i)] = std::stod(words[static_cast<std::size_t>(i) + 2]);
    } catch (const std::exception&) {
      continue;
    }
    const bool moved = std::fabs(was[0] - a.xyz[0]) > 5e-5 || std::fabs(was[1] - a.xyz[1]) > 5e-5 ||
                       std::fabs(was[2] - a.xyz[2]) > 5e-5;
    // An occupancy other than the site's (a general one for an atom the solver left on a special position).
    const double occupancy = 10 + multiplicity(result, a) / order;
    bool reweighed = true;
    try {
      if (words.size() > 5) reweighed = std::fabs(std::stod(words[5]) - occupancy) > 5e-6;
    } catch (const std::exception&) {
      // An occupancy that is no number is written anew.
    }
    if (words[1] == std::to_string(sfac) && !moved && !reweighed) continue;
    std::string label = a.label;
    const std::string upper_label = xtalmath::upper(label);
    const bool named_so = upper_label.starts_with(a.element) && upper_label.size() > a.element.size() &&
                          std::isdigit(static_cast<unsigned char>(upper_label[a.element.size()])) != 0;
    if (words[1] != std::to_string(sfac) && !named_so) {
      // An atom the data give another element is named by it: the next free number of its symbol.
      const std::string symbol = symbol_of(a.element);
      for (int n = 1; n < 1000; ++n) {
        const std::string candidate = symbol + std::to_string(n);
        if (candidate.size() > 4) break;
        if (!labels.contains(xtalmath::upper(candidate))) {
          label = candidate;
          break;
        }
      }
      labels.insert(xtalmath::upper(label));
      if (label != a.label) renamed.emplace_back(a.label, label);
    }
    std::string name = label;
    if (name.size() < 4) name.resize(4, ' ');
    std::string out = name + column(sfac, 3, 0);
    for (int i = 0; i < 3; ++i) out += column(a.xyz[static_cast<std::size_t>(i)], 8, 4);
    out += column(occupancy, 10, 6);
    for (std::size_t w = 6; w < words.size(); ++w) out += "  " + words[w];
    *line = out;
    a.label = label;
    changed = true;
  }
  if (!changed) return {};
  // The lines that name a renamed atom name it anew.
  const auto rename = [&](std::string& label) {
    for (const auto& [from, to] : renamed)
      if (label == from) label = to;
  };
  for (DoubtfulAtom& d : result.doubtful) {
    rename(d.label);
    rename(d.near);
  }
  for (RipplePeak& p : result.ripples) rename(p.near);
  for (AtomFit& f : result.fit.atom_fits) rename(f.label);
  return replace_lines(result.result_file, lines, file.newline_at_end);
}

double heaviest_element_share(const SolutionResult& result) { return heaviest_element_share(result.cell_content); }

namespace {

// The atoms of `result` in the group it makes with the inversion through `centre`, moved to the origin there:
// each averaged with the atom nearest its image through the centre (within CENTRE_TOLERANCE), then of those
// the new group makes equivalent the first kept, the heaviest first.
std::vector<CarriedAtom> atoms_through_centre(const SolutionResult& result, std::vector<SolutionAtom> atoms,
                                              const Vec& centre) {
  // The group with the centre, in the result's axes and origin: each operation, and it followed by the
  // inversion through the centre (x -> 2c - R x - t).
  SolutionResult higher;
  higher.cell = result.cell;
  for (const GroupOperation& g : result.group) {
    higher.group.push_back(g);
    GroupOperation inverted;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) inverted.r(i, j) = -g.r(i, j);
    for (int i = 0; i < 3; ++i) inverted.t[i] = 2 * centre[i] - g.t[i];
    higher.group.push_back(inverted);
  }
  std::stable_sort(atoms.begin(), atoms.end(),
                   [](const SolutionAtom& a, const SolutionAtom& b) { return a.scattering > b.scattering; });
  std::vector<CarriedAtom> carried;
  for (const SolutionAtom& a : atoms) {
    const Vec image{2 * centre[0] - a.xyz[0], 2 * centre[1] - a.xyz[1], 2 * centre[2] - a.xyz[2]};
    // The offset of the nearest atom from the image, at its lattice shift nearest to it; the mean of the atom
    // and that atom taken back through the centre is the atom moved by half of it the other way.
    double nearest = CENTRE_TOLERANCE;
    Vec offset{};
    for (const SolutionAtom& b : atoms)
      for (const GroupOperation& g : result.group) {
        const Vec y = apply(g, b.xyz);
        const Vec d{wrap(y[0] - image[0]), wrap(y[1] - image[1]), wrap(y[2] - image[2])};
        const double length = distance(result.cell, d);
        if (length < nearest) {
          nearest = length;
          offset = d;
        }
      }
    SolutionAtom mean = a;
    for (int i = 0; i < 3; ++i) mean.xyz[i] = a.xyz[i] - 0.5 * offset[i];
    const bool known = std::any_of(carried.begin(), carried.end(), [&](const CarriedAtom& c) {
      return std::any_of(higher.group.begin(), higher.group.end(), [&](const GroupOperation& g) {
        return distance_between(result, mean.xyz, apply(g, c.atom.xyz)) < CENTRE_TOLERANCE;
      });
    });
    if (known) continue;
    const double share = multiplicity(higher, mean) / static_cast<double>(higher.group.size());
    carried.push_back({mean, share});
  }
  for (CarriedAtom& c : carried)
    for (int i = 0; i < 3; ++i) {
      c.atom.xyz[i] -= centre[i];
      c.atom.xyz[i] -= std::floor(c.atom.xyz[i]);
    }
  return carried;
}

}  // namespace

std::optional<StructureCentre> centre_from_structure(const SolutionResult& result) {
  const auto inversion = [](const GroupOperation& g) {
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j)
        if (std::abs(g.r(i, j) - (i == j ? -1.0 : 0.0)) > 1e-6) return false;
    return true;
  };
  if (result.group.empty() || std::any_of(result.group.begin(), result.group.end(), inversion)) return std::nullopt;
  std::vector<SolutionAtom> atoms;
  for (const SolutionAtom& a : result.atoms)
    if (!doubtful_peak(result, a)) atoms.push_back(a);
  // An atom on a special position stands through some point on an image of itself in many groups (on a two-fold
  // axis of P -4 2 m through any point of the axis): only atoms in general positions tell.
  std::vector<SolutionAtom> general;
  for (const SolutionAtom& a : atoms)
    if (multiplicity(result, a) == static_cast<int>(result.group.size())) general.push_back(a);
  if (static_cast<int>(general.size()) < CENTRE_FEWEST_ATOMS) return std::nullopt;
  double heaviest = 0;
  for (const SolutionAtom& a : atoms) heaviest = std::max(heaviest, a.scattering);
  std::vector<SolutionAtom> heavy;
  for (const SolutionAtom& a : atoms)
    if (a.scattering >= heaviest - 1e-6) heavy.push_back(a);
  const auto on_atom = [&](const Vec& x, const std::vector<SolutionAtom>& among) {
    for (const SolutionAtom& b : among)
      for (const GroupOperation& g : result.group)
        if (distance_between(result, x, apply(g, b.xyz)) < CENTRE_TOLERANCE) return true;
    return false;
  };
  const auto through = [](const Vec& c, const Vec& x) {
    return Vec{2 * c[0] - x[0], 2 * c[1] - x[1], 2 * c[2] - x[2]};
  };
  // Any centre maps the first heavy atom onto an image of a heavy atom: the midpoints are the places to try.
  std::vector<StructureCentre> passing;
  for (const SolutionAtom& b : heavy)
    for (const GroupOperation& g : result.group) {
      const Vec image = apply(g, b.xyz);
      StructureCentre s;
      for (int i = 0; i < 3; ++i) s.centre[i] = 0.5 * (heavy.front().xyz[i] + image[i]);
      if (!std::all_of(heavy.begin(), heavy.end(),
                       [&](const SolutionAtom& a) { return on_atom(through(s.centre, a.xyz), heavy); }))
        continue;
      s.atoms = static_cast<int>(general.size());
      for (const SolutionAtom& a : general) s.matched += on_atom(through(s.centre, a.xyz), atoms) ? 1 : 0;
      if (s.matched >= CENTRE_SHARE * s.atoms) passing.push_back(s);
    }
  std::stable_sort(passing.begin(), passing.end(),
                   [](const StructureCentre& a, const StructureCentre& b) { return a.matched > b.matched; });
  // The group's operations with the origin moved to the centre (x' = x - c: t' = t + R c - c, to the nearest
  // twelfth, the translations of space groups), and each with the inversion.
  for (StructureCentre& s : passing) {
    std::vector<gemmi::Op> ops;
    for (const GroupOperation& g : result.group) {
      const Vec rc = g.r * s.centre;
      gemmi::Op op;
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) op.rot[i][j] = static_cast<int>(std::lround(g.r(i + 1, j + 1) * gemmi::Op::DEN));
        const double t = g.t[i] + rc[i] - s.centre[i];
        const long twelfths = std::lround(t * 12);
        op.tran[i] = static_cast<int>(((twelfths * 2) % gemmi::Op::DEN + gemmi::Op::DEN) % gemmi::Op::DEN);
      }
      gemmi::Op inverted{op.negated_rot(), {}};
      for (int i = 0; i < 3; ++i) inverted.tran[i] = (gemmi::Op::DEN - op.tran[i]) % gemmi::Op::DEN;
      ops.push_back(op);
      ops.push_back(inverted);
    }
    const gemmi::GroupOps group = gemmi::split_centering_vectors(ops);
    if (group.order() != 2 * static_cast<int>(result.group.size())) continue;
    if (const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_ops(group)) {
      s.group = sg->hm;
      for (double& c : s.centre) c -= std::floor(c);
      s.carried = atoms_through_centre(result, atoms, s.centre);
      return s;
    }
  }
  return std::nullopt;
}

std::string with_carried_atoms(const std::string& instructions, const std::vector<CarriedAtom>& atoms) {
  std::vector<std::string> types;
  std::istringstream in(instructions);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (xtalmath::upper(first_word(line)) == "SFAC") add_sfac_types(line, types);
    lines.push_back(line);
  }
  std::string atom_lines;
  int n = 0;
  for (const CarriedAtom& c : atoms) {
    const auto type = std::find(types.begin(), types.end(), c.atom.element);
    if (type == types.end()) return {};
    // Labels of their own: two atoms of the two halves may have had one name.
    std::string label = symbol_of(c.atom.element) + std::to_string(++n);
    if (label.size() < 4) label.resize(4, ' ');
    atom_lines += label + column(static_cast<int>(type - types.begin()) + 1, 3, 0);
    for (int i = 0; i < 3; ++i) atom_lines += column(c.atom.xyz[static_cast<std::size_t>(i)], 8, 4);
    atom_lines += column(10 + c.site_share, 10, 6) + column(0.05, 6, 2) + "\n";
  }
  std::string out;
  bool placed = false;
  for (const std::string& line : lines) {
    const std::string word = xtalmath::upper(line.substr(0, 4));
    if (word == "TREF" || word == "PATT") {
      out += atom_lines;
      placed = true;
      continue;
    }
    if (!placed && (word == "HKLF" || word == "END")) {
      out += atom_lines;
      placed = true;
    }
    out += line + "\n";
  }
  return out;
}

namespace {

// The first row's elements and those lighter: the light atoms of an organic structure, which a heavy atom's
// phases leave to be found.
constexpr double LIGHTEST_HEAVY = 10.5;

// The map's value at the grid point nearest x.
double map_at(const maps::DensityMap& map, const Vec& x) {
  const maps::GridSize& n = map.size();
  return map.at_wrapped(static_cast<int>(std::lround(x[0] * n.nu)), static_cast<int>(std::lround(x[1] * n.nv)),
                        static_cast<int>(std::lround(x[2] * n.nw)));
}

// The shortest distance (Å) from x to any image of y.
double nearest_image(const SolutionResult& r, const Vec& x, const Vec& y) {
  double d = std::numeric_limits<double>::infinity();
  for (const GroupOperation& g : r.group) d = std::min(d, distance_between(r, x, apply(g, y)));
  return d;
}

// The angle (degrees) at `at` between the shortest vectors from it to images of x and of y.
double bond_angle(const SolutionResult& r, const Vec& at, const Vec& x, const Vec& y) {
  const auto nearest_vector = [&](const Vec& p) {
    Vec best{};
    double shortest = std::numeric_limits<double>::infinity();
    for (const GroupOperation& g : r.group) {
      const Vec q = apply(g, p);
      const Vec d{wrap(q[0] - at[0]), wrap(q[1] - at[1]), wrap(q[2] - at[2])};
      if (const double l = distance(r.cell, d); l < shortest) {
        shortest = l;
        best = d;
      }
    }
    Vec cart{};
    xtalmath::LIB1_MV(r.cell.orthogonalisation(xtalmath::Axes::a_along_x), best, cart);
    return cart;
  };
  const Vec u = nearest_vector(x), v = nearest_vector(y);
  const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2], vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  if (!(uu > 0) || !(vv > 0)) return 0;
  const double c = (u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / std::sqrt(uu * vv);
  return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / std::numbers::pi;
}

// Whether a light atom at x makes chemical sense beside the atoms: no nearer to any of them than the shortest
// bond of their pair of elements (a heavy atom's Fourier ripples stand nearer), bonded to one at least, no
// bond angle at a light atom below GROWTH_ANGLE (a peak between two bonded atoms' neighbours), and no light
// atom given more bonds than four.
bool makes_sense(const SolutionResult& r, const std::vector<SolutionAtom>& atoms, const SolutionAtom& candidate) {
  std::vector<double> to(atoms.size());
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const SolutionAtom& a = atoms[k];
    to[k] = nearest_image(r, candidate.xyz, a.xyz);
    if (to[k] < bond_range(candidate.element, candidate.radius, a.element, a.radius).shortest) return false;
  }
  bool bonded = false;
  for (std::size_t k = 0; k < atoms.size(); ++k) {
    const SolutionAtom& a = atoms[k];
    if (!bond_range(candidate.element, candidate.radius, a.element, a.radius).holds(to[k])) continue;
    bonded = true;
    if (a.scattering > LIGHTEST_HEAVY) continue;
    int bonds = 1;
    for (const SolutionAtom& b : atoms) {
      if (&b == &a) continue;
      const double e = nearest_image(r, a.xyz, b.xyz);
      if (!bond_range(a.element, a.radius, b.element, b.radius).holds(e)) continue;
      ++bonds;
      if (bond_angle(r, a.xyz, candidate.xyz, b.xyz) < GROWTH_ANGLE) return false;
    }
    if (bonds > GROWTH_MOST_BONDS) return false;
  }
  return bonded;
}

}  // namespace

std::vector<CarriedAtom> grown_structure(const SolutionResult& result, const std::filesystem::path& reflections,
                                         const HklfSettings& hklf, int* added) {
  if (added) *added = 0;
  if (!result.read || result.group.empty() || result.formula_sites <= 0) return {};
  // New atoms take the light element of the formula with the most sites; the fit names them afterwards.
  const FormulaElement* light = nullptr;
  int light_sites = 0;
  for (const ElementSites& s : result.elements) {
    const auto f = std::find_if(result.formula.begin(), result.formula.end(),
                                [&](const FormulaElement& e) { return e.element == s.element; });
    if (f == result.formula.end() || f->scattering > LIGHTEST_HEAVY || s.expected <= light_sites) continue;
    light = &*f;
    light_sites = s.expected;
  }
  std::vector<SolutionAtom> atoms;
  for (const SolutionAtom& a : result.atoms)
    if (!doubtful_peak(result, a)) atoms.push_back(a);
  const int wanted = result.formula_sites;
  if (!light || atoms.empty() || static_cast<int>(atoms.size()) >= wanted) return {};
  std::string why;
  const std::vector<Observed> observed = observed_for(result, reflections, hklf, static_cast<std::size_t>(wanted), why);
  if (observed.empty()) return {};
  const std::size_t count = observed.size();
  const maps::SpaceGroupOps group = reading_group(result);
  const bool centric = group.centrosymmetric();
  std::vector<maps::Reflection> as_read(count);
  for (std::size_t n = 0; n < count; ++n) {
    for (int i = 0; i < 3; ++i) as_read[n].hkl[i] = static_cast<int>(std::lround(observed[n].h[i]));
    as_read[n].fo = observed[n].fo;
  }
  const std::vector<double> eo = maps::normalised_amplitudes(as_read, group, result.cell);
  double cell_power = 0;
  for (const auto& [name, n] : result.cell_content)
    for (const FormulaElement& e : result.formula)
      if (e.element == name) cell_power += n * (e.scattering + e.fprime) * (e.scattering + e.fprime);
  const double order = static_cast<double>(result.group.size());
  const int per_cycle = std::max(2, wanted / 4);
  int grown = 0;
  for (int cycle = 0; cycle < GROWTH_CYCLES && static_cast<int>(atoms.size()) < wanted; ++cycle) {
    // The map of the data phased by the atoms: 2 m E - D Ec, the weights those of the share of the cell's
    // scattering the atoms hold, so that the atoms placed stand out no more than the data say they should.
    std::vector<std::complex<double>> fc(count);
    double model_power = 0;
    for (const SolutionAtom& a : atoms) {
      const double weight = multiplicity(result, a) / order;
      const std::vector<std::complex<double>> sums = image_sums(observed, result, a.xyz, weight);
      for (std::size_t n = 0; n < count; ++n) fc[n] += scattering_at(a.form_factor, a.fprime, observed[n].s2) * sums[n];
      model_power += weight * order * (a.scattering + a.fprime) * (a.scattering + a.fprime);
    }
    std::vector<maps::Reflection> as_calculated = as_read;
    for (std::size_t n = 0; n < count; ++n) as_calculated[n].fo = std::abs(fc[n]);
    const std::vector<double> ec = maps::normalised_amplitudes(as_calculated, group, result.cell);
    const double share = std::clamp(cell_power > 0 ? model_power / cell_power : 0.5, 0.05, 0.95);
    const double sigma_a = std::sqrt(share);
    maps::CoefficientSet coefficients;
    for (std::size_t n = 0; n < count; ++n) {
      const double f = std::abs(fc[n]);
      if (!(f > 1e-9)) continue;
      const double merit = xtalmath::phase_merit(2 * sigma_a * eo[n] * ec[n] / (1 - share), centric);
      const double amplitude = std::max(2 * merit * eo[n] - sigma_a * ec[n], 0.0);
      if (amplitude > 0) coefficients.terms.push_back({as_read[n].hkl, amplitude * fc[n] / f});
    }
    if (coefficients.terms.empty()) break;
    maps::DensityMap map(maps::choose_grid(result.cell, group, GROWTH_GRID, coefficients.terms), result.cell);
    std::string error;
    if (!maps::fourier_synthesis(coefficients, group, map, error)) break;
    // The light atoms placed stand at about the height a missing one reaches in this map.
    std::vector<double> heights;
    for (const SolutionAtom& a : atoms)
      if (a.scattering <= LIGHTEST_HEAVY) heights.push_back(map_at(map, a.xyz));
    if (heights.empty()) break;
    std::nth_element(heights.begin(), heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2), heights.end());
    const double typical = heights[heights.size() / 2];
    if (!(typical > 0)) break;
    maps::PeakSearch search;
    search.max_peaks = 3 * wanted + 20;
    search.min_distance = 0.5;
    search.min_height = GROWTH_HEIGHT * typical;
    int taken = 0;
    for (const maps::Peak& p : maps::find_peaks(map, group, search)) {
      if (static_cast<int>(atoms.size()) >= wanted || taken >= per_cycle) break;
      SolutionAtom candidate;
      candidate.element = light->element;
      candidate.label = symbol_of(light->element) + "G" + std::to_string(grown + taken + 1);
      candidate.scattering = light->scattering;
      candidate.radius = light->radius;
      candidate.form_factor = light->form_factor;
      candidate.fprime = light->fprime;
      candidate.xyz = {p.xyz[0], p.xyz[1], p.xyz[2]};
      // A light atom of a molecule stands on no special position.
      if (multiplicity(result, candidate) != static_cast<int>(order)) continue;
      if (!makes_sense(result, atoms, candidate)) continue;
      atoms.push_back(candidate);
      ++taken;
    }
    if (taken == 0) break;
    grown += taken;
  }
  if (added) *added = grown;
  if (grown == 0) return {};
  std::vector<CarriedAtom> out;
  for (const SolutionAtom& a : atoms) out.push_back({a, multiplicity(result, a) / order});
  return out;
}

}  // namespace orvex
