// Whether the intensities look centrosymmetric, judged by the space-group assignment itself when no E
// statistics are at hand (and by the hkl program, which has none): the odds of Wilson's centric against his
// acentric distribution of intensities, each blurred by the measurement noise of every reflection, over the
// general reflections in shells of resolution.
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

#include "orvex/symmetry/assign_support.hpp"
#include "symkit/group.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

struct CentricityEvidence {
  int reflections = 0;     // unique general reflections judged
  double log_odds = 0;     // ln of the likelihood ratio, centric over acentric
  double p_centric = 0.5;  // the probability of a centrosymmetric structure (equal odds before the data)
  // <I^2>/<I>^2 of the general reflections in units of their shell's mean, the noise taken off: 2 for an
  // acentric and 3 for a centric crystal of many atoms, less where a few heavy atoms hold most of the
  // scattering (a single heavy atom takes a centric crystal's 3 below the acentric 2) or a twin adds up the
  // intensities of two domains.
  double second_moment = 0;
  // That moment lies below 2 by more than three of its standard errors: neither of Wilson's distributions
  // holds, and the odds between them say nothing of the centricity.
  bool below_wilson = false;
  bool judged() const noexcept { return reflections > 0 && !below_wilson; }
};

// The evidence of `reflections` in the cell. The equivalents of the Laue class `laue_code` (1 to 16, as in
// laue.hpp) are averaged first, each group counting once. Only general reflections take part: no index 0
// and no two indices of the same size (the zones and rows that symmetry makes centric or stronger in some
// groups), none that the lattice `lattice_column` forbids (0 P, 1 A, 2 B, 3 C, 4 I, 5 F, 6 R(obv), 7 R(rev),
// as in the centring test). In each shell of equal population the mean intensity stands for Wilson's Sigma; a shell
// whose mean is less than one and a half times its r.m.s. sigma is left out, as its mean says little. A
// measured intensity of 0.01 or less counts as "not above zero", which is what the reflection reader keeps of
// a negative one. Each reflection adds the log of the ratio of its two likelihoods, held within +-3 so that no
// outlier decides. Where the reflections' second moment lies below both distributions (`below_wilson`), the
// evidence stands unjudged.
CentricityEvidence centricity_evidence(const ReflectionSpan& reflections, const xtalmath::UnitCell& cell,
                                       int lattice_column, int laue_code);

// How well each of several space groups explains the reflections their symmetry sets apart: those that some
// of them make centric (a rotation takes h to -h) or stronger (a rotation leaves h as it is, epsilon > 1) and
// others not. Groups of one Laue class and one set of absences (R 3 2 and R 3 m, P 4 2 2 and P -4 2 m, P 6 and
// P -6) differ only there: R 3 2 makes the zone h -h l centric, R 3 m the same zone acentric and twice as strong.
// Each special reflection is judged by Wilson's centric or acentric distribution with its epsilon, in units of
// the mean intensity of the general reflections of its shell (whose distribution is the same in every group),
// blurred by its measurement noise; the equivalents of the Laue class `laue_code` count once, a reflection
// any group forbids not at all, and no reflection costs a group more than ln 20 against the best. The log
// likelihoods are relative (the best group of each reflection scores 0); with fewer than 400 general
// reflections to set the scale, or no special one, nothing is judged (`reflections` 0).
struct ZoneFit {
  int reflections = 0;                 // unique special reflections judged
  std::vector<double> log_likelihood;  // of each group, in the order given
};
ZoneFit zone_fit(const ReflectionSpan& reflections, const xtalmath::UnitCell& cell, int laue_code,
                 std::span<const symkit::Group* const> groups);

// A group the special reflections rule out: its log likelihood more than this below the best group's (odds of
// about 20000 to 1).
inline constexpr double zone_misfit_log_odds = 10.0;
// Which groups of a fit are ruled out; none when nothing was judged.
std::vector<bool> zone_misfits(const ZoneFit& fit);

// The listing line of the evidence: " Intensity distribution of N unique general reflections: P(centrosymmetric)
// = p".
std::string centricity_evidence_line(const CentricityEvidence& e);

// Where one heavy atom holds most of the scattering the intensities follow neither of Wilson's distributions,
// and their odds do not tell a centric crystal from an acentric one: the structure does. The share of a cell's
// scattering power (the sum of n Z^2 over its contents, hydrogen left out) that its heaviest element (of the
// highest atomic number) holds; `contents` are element symbols (any case) with their numbers in the cell, an
// element the periodic table does not know counting for nothing; 0 without contents or without a lighter
// element beside it (the atoms of a hydrocarbon are all alike). Alert with one C made Br 0.60, sucrose with O4 made Br
// 0.53, a C 2/c crystal of 20 light atoms with Pt on its two-fold axis 0.67, one Cl among twenty C 0.29.
double heaviest_element_share(std::span<const std::pair<std::string, double>> contents);
inline constexpr double HEAVY_ELEMENT_SHARE = 0.4;
// The line that follows the evidence where the contents give one element HEAVY_ELEMENT_SHARE or more.
std::string heavy_element_line(double share);

}  // namespace orvex
