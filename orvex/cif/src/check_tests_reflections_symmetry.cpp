// Validation tests of the reflection counts and the resolution, and of the symmetry and the absolute
// structure that a data block states.
#include "orvex/cif/check_validation.hpp"
#include "check_text.hpp"

#include "orvex/model/spacegroups.hpp"
#include "orvex/symmetry/candidates.hpp"

#include <array>
#include <cmath>

namespace orvex {

namespace {

using check_text::contains;
using check_text::fw;
using check_text::iw;

constexpr double pi = 3.1415927;

// std::lround rounds halves away from zero, so 2.5 gives 3 and -2.5 gives -3, whatever the current
// floating-point rounding mode.
long nint(double v) { return std::lround(v); }

// The space-group symbol of the block: the item name read and its value; false when neither is given.
bool read_symbol(CheckRun& run, std::string& item, std::string& value) {
  // The item name is set before each lookup because the caller needs to know which one supplied
  // the value: SYMMG_01 names it in its alert. When both lookups fail, item is left holding the
  // second name.
  item = "_symmetry_space_group_name_H-M";
  if (CHKCHAR(run, item, value, " ")) return true;
  item = "_space_group_name_H-M_alt";
  return CHKCHAR(run, item, value, " ") != 0;
}

// Same two-step lookup as read_symbol, for the crystal system. SYMMS_01 quotes the returned item
// name in its alert; SYMMS_02 uses only the value.
bool read_crystal_system(CheckRun& run, std::string& item, std::string& value) {
  item = "_symmetry_cell_setting";
  if (CHKCHAR(run, item, value, " ")) return true;
  item = "_space_group_crystal_system";
  return CHKCHAR(run, item, value, " ") != 0;
}

}  // namespace

// Returns 1 when the test passes and 0 both when it fails and when a count it needs cannot be
// read, as the other tests here do. A caller therefore can't tell the two zeros apart from the
// return value alone.
int REFLG_01(CheckRun& run) {
  double nd = 0, ng = 0, su = 0;
  if (!CHKNUM(run, "_diffrn_reflns_number", nd, su, "A")) return 0;
  // The second name is tried only after the first fails, so the "gt" item wins when a block gives
  // both. ABSENT is then called once for the pair instead of once per name.
  if (!CHKNUM(run, "_reflns_number_gt", ng, su, " ") && !CHKNUM(run, "_reflns_number_observed", ng, su, " ")) {
    ABSENT(run, "A", "_reflns_number_gt(observed)");
    return 0;
  }
  if (ng <= nd) return 1;
  ALERT(run, "A", "reflns_number_gt(observed) >  diffrn_refln_number");
  return 0;
}

int REFLL_01(CheckRun& run) {
  std::array<double, 6> limits{};
  static constexpr std::array<std::string_view, 6> names{"_diffrn_reflns_limit_h_min", "_diffrn_reflns_limit_h_max",
                                                         "_diffrn_reflns_limit_k_min", "_diffrn_reflns_limit_k_max",
                                                         "_diffrn_reflns_limit_l_min", "_diffrn_reflns_limit_l_max"};
  int ok = 1;
  for (std::size_t i = 0; i < 6; ++i) {
    double su = 0;
    // The bitwise and does not short-circuit, so all six limits are looked up even after one has
    // failed. Only the low bit of what CHKNUM1 returns counts here.
    ok &= CHKNUM1(run, names[i], limits[i], su, "A");
  }
  if (!ok) return 0;
  int result = 1;
  // Each axis is judged on its own, without an early return, so one block can raise up to three
  // alerts.
  if (!(limits[1] > limits[0])) ALERT(run, "A", "H(min) is greater than H(max)"), result = 0;
  if (!(limits[3] > limits[2])) ALERT(run, "A", "K(min) is greater than K(max)"), result = 0;
  if (!(limits[5] > limits[4])) ALERT(run, "A", "L(min) is greater than L(max)"), result = 0;
  return result;
}

int REFLT_01(CheckRun& run) {
  double nd = 0, nt = 0, su = 0;
  // Both counts are read before either result is tested, so a missing first count does not keep
  // the second from being looked up.
  const int have_nd = CHKNUM(run, "_diffrn_reflns_number", nd, su, " ");
  const int have_nt = CHKNUM(run, "_reflns_number_total", nt, su, "A");
  if (!have_nd || !have_nt) return 0;
  // The comma operator drops whatever ALERT yields and returns 0; the same form is used in the
  // tests below.
  if (nt > nd) return ALERT(run, "A", "reflns_number_total is > diffrn_reflns_number"), 0;
  return 1;
}

int REFLT_02(CheckRun& run) {
  double ng = 0, nt = 0, su = 0;
  if (!CHKNUM(run, "_reflns_number_gt", ng, su, " ") && !CHKNUM(run, "_reflns_number_observed", ng, su, " ")) return 0;
  if (!CHKNUM(run, "_reflns_number_total", nt, su, " ")) return 0;
  if (nt >= ng) return 1;
  ALERT(run, "A", "reflns_number_total is < reflns_number_gt(observed)");
  return 0;
}

// Compares the stated number of unique reflections with the number the cell, the wavelength,
// theta(max) and the Laue symmetry predict, then grades the ratio. An input that is missing or not
// positive ends the test with 0 before any ratio is formed.
int REFLT_03(CheckRun& run) {
  double theta = 0, nt = 0, lambda = 0, volume = 0, su = 0;
  // Written as !(x > 0) so that a NaN is refused together with zero and negative values. For the
  // wavelength and the volume this also keeps the later divisions away from zero.
  if (!CHKNUM(run, "_diffrn_reflns_theta_max", theta, su, " ") || !(theta > 0)) return 0;
  if (!CHKNUM(run, "_reflns_number_total", nt, su, " ") || !(nt > 0)) return 0;
  if (!CHKNUM(run, "_diffrn_radiation_wavelength", lambda, su, " ") || !(lambda > 0)) return 0;
  if (!CHKNUM(run, "_cell_volume", volume, su, " ") || !(volume > 0)) return 0;
  std::string symbol;
  if (!CHKCHAR(run, "_symmetry_space_group_name_H-M", symbol, " ") &&
      !CHKCHAR(run, "_space_group_name_H-M_alt", symbol, "A"))
    return 0;
  // The lookup gets a copy, so the alert quotes the symbol as the block gave it, whatever the call
  // does to its argument.
  std::string table_symbol = symbol;
  int lattice_points = 0;
  if (GETSPGRMATRICES(table_symbol, lattice_points) == 0) {
    ALERT(run, "A", "Unrecognised space group symbol : " + symbol);
    return 0;
  }
  // A source that knew the group but gave no lattice point would make the count meaningless.
  if (lattice_points <= 0) return 0;
  // The crystal system has to be a known word before the count is attempted. SYMMS_01 raises its
  // own alert and notices for an unknown word, so they can come from this test as well.
  if (!SYMMS_01(run)) return 0;
  int centro = 0, nsym = 0;
  SYMMOPS(run, centro, nsym);
  // Friedel's law adds an inversion to the diffraction symmetry, so a group without one has its
  // operators doubled. Dividing by the lattice points takes out the centring copies. With 4
  // operators on a primitive lattice this gives 4 for a centrosymmetric group and 8 otherwise;
  // with 4 operators and 2 lattice points, no inversion, it gives 2 * 4 / 2 = 4.
  const int factor = centro ? 1 : 2;
  const int nlaue = factor * nsym / lattice_points;
  // Zero comes from a block without operators, or from too few of them for the lattice in the
  // integer division. It must stop here because nlaue is a divisor below.
  if (nlaue == 0) return 0;
  COMMENT(run, "NLATT = " + iw(1, lattice_points) + ": NSYMM = " + iw(3, nsym) + ": NLAUE = " + iw(2, nlaue) +
                   ": CENTROSYMMETRIC = " + (centro ? "yes" : "no "));
  const double s = std::sin(theta * pi / 180.0) / lambda;
  // Volume of the reciprocal sphere of radius 2s times the cell volume, 4/3 pi (2s)^3 V = 32 pi
  // s^3 V / 3, shared among the equivalent reflections and reduced for the centring absences. For
  // s = 0.6, V = 1000, nlaue = 4 and a primitive lattice: 21714.7 / 12 = 1809.6, so 1810.
  const long expected = nint(s * s * s * volume * pi * 32.0 / (3.0 * nlaue * lattice_points));
  const long unique = nint(nt);
  // An expected count that rounds to zero gives a ratio of 100, which lands in the > 15% branch
  // instead of dividing by zero. The completeness is capped at 100%, whereas r is not, so an
  // excess still shows in the bands.
  const double r = expected == 0 ? 100.0 : nt / static_cast<double>(expected);
  const double complete =
      expected == 0 ? 100.0 : std::min(100.0, 100.0 * static_cast<double>(unique) / static_cast<double>(expected));
  COMMENT(run, "Unique reflns = " + iw(6, unique) + ": expected = " + iw(6, expected) +
                   ": complete = " + fw(6, 2, complete) + "%");
  const bool centric = centro != 0;
  // Without an inversion centre, Friedel mates may be counted separately and push the count well
  // above the prediction, hence the milder level and the notices asking about them. The notices
  // follow only an excess, not a shortfall.
  if (r < 0.85 || r > 1.15) {
    ALERT(run, centric ? "A" : "C", "Observed and expected no. of reflns. differ by > 15%");
    if (r > 1.05 && !centric) {
      NOTICE(run, "Please state how many Friedel pairs in count. If there are none,");
      NOTICE(run, "explain why this count exceeds that calculated. ");
    }
    return 0;
  }
  std::string level;
  std::string message;
  // Here r already lies within 0.85 to 1.15. A ratio of 1.12 gives B for a centrosymmetric block
  // and C otherwise; 1.07 gives C for both. Wider bands must be tested first, or the 5% message
  // would take every case.
  if (r < 0.90 || r > 1.10)
    level = centric ? "B" : "C", message = "Observed and expected no. of reflns. differ by > 10%";
  else if (r < 0.95 || r > 1.05)
    level = "C", message = "Observed and expected no. of reflns. differ by > 5%";
  else
    return 1;
  ALERT(run, level, message);
  if (r > 1.05 && !centric) {
    NOTICE(run, "Please state how many Friedel pairs in count. If there are ");
    NOTICE(run, "none, explain why this count exceeds that calculated. ");
  }
  return 0;
}

int REFNR_01(CheckRun& run) {
  double theta = 0, lambda = 0, nt = 0, nr = 0, np = 0, su = 0;
  if (!CHKNUM(run, "_diffrn_reflns_theta_max", theta, su, " ")) return 0;
  if (!CHKNUM(run, "_diffrn_radiation_wavelength", lambda, su, " ")) return 0;
  if (!CHKNUM(run, "_reflns_number_total", nt, su, " ")) return 0;
  if (!CHKNUM(run, "_refine_ls_number_reflns", nr, su, "A")) return 0;
  if (!CHKNUM(run, "_refine_ls_number_parameters", np, su, "A")) return 0;
  // Both are divisors in the next line.
  if (!(np > 0) || !(nt > 0)) return 0;
  const double q = nr / np, share = nr / nt;
  const double s = std::sin(theta * pi / 180.0) / lambda;
  const int zmax = ZMAX(run);
  if (zmax == 0) return 0;
  int centro = 0, nsym = 0;
  SYMMOPS(run, centro, nsym);
  if (nsym == 0) return 0;
  // This pass is decided before the ratio is looked at: with s = 0.61 and 1800 of 2000 reflections
  // refined (share 0.90), no ratio alert is raised however many parameters there are.
  if (s >= 0.6 && share <= 0.95) return 1;
  // Limits of 6, 8 and 10 apply to a centrosymmetric block or a ZMAX above 18, and 4, 6 and 8 to
  // the rest. A ratio of 7 is therefore a B alert here and a C alert below.
  if (centro || zmax > 18) {
    if (q < 6.0) return ALERT(run, "A", "Ratio of reflns/refined parameters < 6.0"), 0;
    if (q < 8.0) return ALERT(run, "B", "Ratio of reflns/refined parameters < 8.0"), 0;
    if (q < 10.0) return ALERT(run, "C", "Ratio of reflns/refined parameters < 10.0"), 0;
    return 1;
  }
  if (q < 4.0) return ALERT(run, "A", "Ratio of reflns/refined parameters < 4.0"), 0;
  if (q < 6.0) return ALERT(run, "B", "Ratio of reflns/refined parameters < 6.0"), 0;
  if (q < 8.0) return ALERT(run, "C", "Ratio of reflns/refined parameters < 8.0"), 0;
  return 1;
}

int THETM_01(CheckRun& run) {
  double lambda = 0, theta = 0, su = 0;
  if (!CHKNUM(run, "_diffrn_radiation_wavelength", lambda, su, " ")) return 0;
  if (lambda < 0.0) return ALERT(run, "A", "diffrn_radiation_wavelength cannot be zero !"), 0;
  if (!CHKNUM(run, "_diffrn_reflns_theta_max", theta, su, " ")) return 0;
  const double s = std::sin(pi * theta / 180.0) / lambda;
  const std::string line = "Sin(theta_max)/lambda = " + fw(6, 3, s) + ": ideally it should be > 0.600";
  if (s >= 0.6) return 1;
  // Below 0.55 is A, below 0.575 is B and the rest up to 0.6 is C. Theta(max) = 25 at 0.71073
  // gives 0.4226 / 0.71073 = 0.595, a C.
  ALERT(run, s < 0.55 ? "A" : s < 0.575 ? "B" : "C", line);
  COMMENT1(run, line);
  return 0;
}

int STRDET_01(CheckRun& run) {
  int centro = 0, nsym = 0;
  SYMMOPS(run, centro, nsym);
  if (nsym == 0) return 0;
  if (centro) return 1;
  double v = 0, su = 0;
  // Only the presence of a parameter matters here; its value is judged by STRVAL_01 and STRVAL_02.
  // Once one is found, the result rests on whether the details item can be read.
  if (CHKNUM(run, "_refine_ls_abs_structure_Flack", v, su, " ") ||
      CHKNUM(run, "_refine_ls_abs_structure_Rogers", v, su, " ")) {
    std::string details;
    return CHKCHAR(run, "_refine_ls_abs_structure_details", details, "A");
  }
  std::string item, symbol;
  if (!read_symbol(run, item, symbol)) return 1;
  const SpaceGroupMatch match = SYMMPOS(symbol);
  if (match.number == 0) return 1;
  // This only adds a comment: from here the test passes for every space group.
  if (centricity_class(match.number) == 'x')
    COMMENT(run, "Space group is chiral and absolute structure is not determined.");
  return 1;
}

// The absolute-structure parameter of a block whose operators hold no inversion. False (the test
// passes) without operators or parameter, and for a centrosymmetric block after its comment.
bool absolute_parameter(CheckRun& run, std::string_view item, std::string_view centric_comment, double& value,
                        double& sigma) {
  int centro = 0, nsym = 0;
  SYMMOPS(run, centro, nsym);
  // The parameter is looked up before centro is considered, so a centrosymmetric block gets the
  // comment only if it actually states one.
  if (nsym == 0 || !CHKNUM(run, item, value, sigma, " ")) return false;
  if (centro) {
    COMMENT(run, centric_comment);
    return false;
  }
  return true;
}

int STRVAL_01(CheckRun& run) {
  double f = 0, sigma = 0;
  if (!absolute_parameter(run, "_refine_ls_abs_structure_Flack", "Flack parameter refined for centric structure ?!", f,
                          sigma))
    return 1;
  if (f > 0.7) return ALERT(run, "C", "Chirality of atom sites is inverted ?"), 0;
  if (f > 0.3 && f < 0.7) return ALERT(run, "C", "Flack test results are ambiguous"), 0;
  if (f < -0.2) return ALERT(run, "C", "Flack parameter too small"), 0;
  if (sigma > 0.5) return ALERT(run, "C", "Flack test results are meaningless"), 0;
  // Takes the end of the interval f +- 3 sigma that lies nearer to 0, the Flack value of a correct
  // hand. With f = 0.05 and sigma = 0.02 the ends are 0.11 and -0.01, and 0.01 <= 0.06 passes.
  // With f = 0.2 and sigma = 0.03 they are 0.29 and 0.11, and 0.11 > 0.09 does not.
  const double m = std::min(std::fabs(f + 3.0 * sigma), std::fabs(f - 3.0 * sigma));
  if (3.0 * sigma >= m) {
    COMMENT(run, "Absolute configuration confirmed at 3(sigma) level - Flack");
    return 1;
  }
  // A positive value that got this far returns 0 without an alert.
  if (f <= 0.0 && std::fabs(f) > std::fabs(sigma)) ALERT(run, "C", "Unusual value of Flack parameter ");
  return 0;
}

int STRVAL_02(CheckRun& run) {
  double eta = 0, sigma = 0;
  if (!absolute_parameter(run, "_refine_ls_abs_structure_Rogers", "Rogers parameter refined for centric structure ?!",
                          eta, sigma))
    return 1;
  if (eta > 1.2) return ALERT(run, "C", "Rogers value too large"), 0;
  if (eta > -0.5 && eta < 0.5) return ALERT(run, "C", "Rogers value inconclusive"), 0;
  // Must precede the -0.5 test, which would otherwise catch these values too.
  if (eta < -1.2) return ALERT(run, "C", "Roger value is too low"), 0;
  if (eta < -0.5) return ALERT(run, "C", "Rogers value suggests reverse chirality"), 0;
  // As for Flack, but measured from 1, the Rogers value of a correct hand. With eta = 0.9 and
  // sigma = 0.05 the distances are 0.05 and 0.25, and 0.05 <= 0.15 passes.
  const double m = std::min(std::fabs(1.0 - (eta + 3.0 * sigma)), std::fabs(1.0 - (eta - 3.0 * sigma)));
  if (3.0 * sigma >= m) {
    COMMENT(run, "Absolute configuration confirmed at 3(sigma) level - Rogers");
    return 1;
  }
  return 0;
}

int SYMMG_01(CheckRun& run) {
  std::string item, value;
  if (!read_symbol(run, item, value)) return 0;
  std::string symbol = value;
  const SpaceGroupMatch match = SYMMPOS(symbol);
  // These two outcomes end the test without an alert; a number of 0 is the one that alerts on the
  // symbol below.
  if (match.entry_integer == 0 || match.number == -1) return 0;
  int result = 0;
  if (match.number != 0) {
    result = 1;
    COMMENT(run, "Space group  = " + check_text::right_trimmed(symbol) + ": Int. Tables no. = " + iw(3, match.number) +
                     ": N(equiv) = " + iw(3, match.entry_integer));
  } else {
    ALERT_CHAR(run, "A", item, value);
    return 0;
  }
  double number = 0, su = 0;
  // Reached only with a matched symbol, so a block that states no table number passes on its
  // symbol alone.
  if (!CHKNUM(run, "_symmetry_Int_Tables_number", number, su, " ") &&
      !CHKNUM(run, "_space_group_IT_number", number, su, " "))
    return result;
  if (nint(number) != match.number) {
    ALERT(run, "A", "symmetry_Int_Tables_number does not match name");
    return 0;
  }
  return result;
}

int SYMMG_02(CheckRun& run) {
  std::string item, symbol;
  if (!read_symbol(run, item, symbol)) return 0;
  int centro = 0, nsym = 0;
  SYMMOPS(run, centro, nsym);
  const SpaceGroupMatch match = SYMMPOS(symbol);
  if (match.number == -1 || match.entry_integer == 0) return 0;
  const int result = CHECKRTMAT(run, symbol, match.entry_integer);
  // The alert needs operators to compare with. A block without them still returns the 0 of
  // CHECKRTMAT, but silently.
  if (result == 0 && nsym != 0) {
    COMMENT1(run, "Space group symbol and equivalent positions do not match");
    ALERT(run, "A", "Space group symbol and equivalent positions do not match");
  }
  return result;
}

int SYMMS_01(CheckRun& run) {
  std::string item, value;
  if (!read_crystal_system(run, item, value)) return 0;
  static constexpr std::array<std::string_view, 8> words{"triclinic",    "monoclinic", "orthorhombic", "tetragonal",
                                                         "rhombohedral", "trigonal",   "hexagonal",    "cubic"};
  // Whole-value comparison: a longer text that merely contains one of the words is refused here,
  // although SYMMS_02 would accept it.
  for (std::string_view w : words)
    if (value == w) return 1;
  ALERT_CHAR(run, "A", item, value);
  NOTICE(run, "Allowed values are : triclinic, monoclinic, orthorhombic,tetragonal");
  NOTICE(run, "rhombohedral,trigonal,hexagonal or cubic");
  return 0;
}

int SYMMS_02(CheckRun& run) {
  std::string item, system;
  if (!read_crystal_system(run, item, system)) return 0;
  std::array<double, 6> v{};  // alpha beta gamma a b c
  static constexpr std::array<std::string_view, 6> names{"_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma",
                                                         "_cell_length_a",    "_cell_length_b",   "_cell_length_c"};
  for (std::size_t i = 0; i < 6; ++i) {
    double su = 0;
    if (!CHKNUM(run, names[i], v[i], su, " ")) return 0;
  }
  // An absolute tolerance shared by lengths and angles: 90.0005 counts as a right angle, 90.01
  // does not.
  auto eq = [](double x, double y) { return std::fabs(x - y) <= 0.001; };
  const double al = v[0], be = v[1], ga = v[2], a = v[3], b = v[4], c = v[5];
  const bool ab = eq(a, b), ac = eq(a, c), bc = eq(b, c);
  const bool al90 = eq(al, 90.0), be90 = eq(be, 90.0), ga90 = eq(ga, 90.0);
  const bool albe = eq(al, be), alga = eq(al, ga), ga120 = eq(ga, 120.0);
  // Counting the right angles leaves open which axis is unique: the monoclinic case wants exactly
  // two, wherever they are. A monoclinic cell with beta = 90.0 has three and so draws the B alert.
  const int right_angles = int(al90) + int(be90) + int(ga90);
  bool passes = false;
  if (contains(system, "triclinic"))
    passes = !ab && !ac && !al90 && !be90 && !ga90;
  else if (contains(system, "monoclinic"))
    passes = !ab && !ac && !bc && right_angles < 3 && right_angles >= 2;
  else if (contains(system, "orthorhombic"))
    passes = !ab && !ac && right_angles == 3;
  else if (contains(system, "tetragonal"))
    passes = ab && right_angles == 3;
  else if (contains(system, "rhombohedral"))
    passes = ab && ac && albe && alga && !al90 && !be90 && !ga90;
  else if (contains(system, "trigonal") || contains(system, "hexagonal"))
    passes = ab && al90 && be90 && ga120;
  else if (contains(system, "cubic"))
    passes = ab && ac && right_angles == 3;
  else
    return 0;
  if (passes) return 1;
  ALERT(run, "B", "Cell metrics indicate symmetry_cell_setting may be incorrect?");
  return 0;
}

}  // namespace orvex
