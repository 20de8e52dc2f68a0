// Validation tests 1-10: the absorption data (coefficient, transmission factors, correction type) and the
// unit cell (temperature, theta range, volume and its s.u., Z against the atom sites).
#include "orvex/cif/check_validation.hpp"
#include "check_chemistry.hpp"
#include "check_text.hpp"

#include "xtalmath/absorption.hpp"

#include <array>
#include <cmath>

namespace orvex {

namespace {

using check_text::contains;
using check_text::fw;

enum class Anode { none, Mo, Cu, Ag };

// The limits are exclusive and the ranges do not overlap. The usual K-alpha wavelengths fall well
// inside: 0.7107 for Mo, 1.5418 for Cu and 0.5609 for Ag.
Anode anode_of(double lambda) {
  if (lambda > 0.68 && lambda < 0.73) return Anode::Mo;
  if (lambda > 1.5 && lambda < 1.6) return Anode::Cu;
  if (lambda > 0.5 && lambda < 0.6) return Anode::Ag;
  return Anode::none;
}

// The atomic absorption cross-section in units of 10 barn, from the element table's barns per atom.
double cross_section(const check_chemistry::Element& e, Anode anode) {
  switch (anode) {
  case Anode::Cu: return e.props[11] / 10.0;
  case Anode::Mo: return e.props[14] / 10.0;
  case Anode::Ag: return e.props[17] / 10.0;
  case Anode::none: break;
  }
  return 0.0;
}

// The words are lower case because CHKCHAR returns lower case. They are searched for inside the
// value, so extra text around a known word is accepted.
constexpr std::array<std::string_view, 11> correction_types{"none",     "analytical", "integration", "numerical",
                                                            "gaussian", "empirical",  "psi-scan",    "multi-scan",
                                                            "refdelf",  "cylinder",   "sphere"};

// Decides in ABSTM_02 whether the reported transmission ratio is compared with the one expected
// from the crystal size.
bool empirical_type(std::string_view type) {
  return contains(type, "psi-scan") || contains(type, "empirical") || contains(type, "multi-scan") ||
         contains(type, "refdelf");
}

constexpr double pi = 3.1415927;

}  // namespace

// Sums the cross-sections of all atoms in the cell and divides by the cell volume. Returns 1 only
// when the reported mu agrees; an item that is missing or cannot be used gives 0, as a
// disagreement does.
int ABSMU_01(CheckRun& run) {
  double lambda = 0, mu = 0, volume = 0, z = 0, su = 0;
  std::string sum;
  if (!CHKNUM(run, "_diffrn_radiation_wavelength", lambda, su, "A")) return 0;
  if (!CHKNUM(run, "_exptl_absorpt_coefficient_mu", mu, su, "A")) return 0;
  if (!CHKNUM(run, "_cell_volume", volume, su, "A")) return 0;
  if (!CHKNUM(run, "_cell_formula_units_Z", z, su, "A")) return 0;
  if (!CHKFORMULA(run, "_chemical_formula_sum", sum, "A")) return 0;
  const Anode anode = anode_of(lambda);
  const check_chemistry::Formula f = check_chemistry::formula(sum);
  if (!f.parsed()) {
    ALERT(run, "A", "Cannot interpret chemical formula " + f.text);
    COMMENT1(run, "Cannot interpret chemical formula " + f.text);
    return 0;
  }
  double total = 0.0;
  for (int i = 0; i < f.n; ++i) {
    const std::string& symbol = f.symbols[static_cast<std::size_t>(i)];
    // The formula counts atoms per formula unit; times Z this gives the atoms in the cell.
    const double count = f.counts[static_cast<std::size_t>(i)] * z;
    const check_chemistry::Element e = check_chemistry::element(symbol);
    if (e.z == 0) {
      ALERT(run, "A", "Unrecognised element " + symbol);
      return 0;
    }
    if (anode == Anode::none) {
      ALERT(run, "A", "Unrecognised wavelength for calcn of mu");
      return 0;
    }
    const double sigma = cross_section(e, anode);
    if (!(sigma > 0.0)) {
      // The tables end at uranium: an element beyond has no cross-section to add, so mu is not judged.
      ALERT(run, "C", "No absorption cross-section for element " + check_text::trimmed(symbol) + " - mu not checked");
      return 0;
    }
    total += count * sigma;
  }
  // The units cancel without a factor: 10 barn is 1e-21 mm2 and a cubic angstrom is 1e-21 mm3, so
  // a total of 1000 in a cell of 1000 gives 1 mm-1.
  const double mu_calc = total / volume;
  // CHKNUM lets a negative volume or Z through; it ends here, before mu_calc is used as a divisor.
  if (!(mu_calc > 0.0)) ERRSTOP(run, "CALCMU has zero value !");
  const std::string level = check_text::ratio_band(mu / mu_calc, 0.1, 0.05, 0.01, true);
  if (level.empty()) return 1;
  static constexpr std::array<std::string_view, 3> messages{"Experimental and calculated mu differ by > 10%",
                                                            "Experimental and calculated mu differ by > 5%",
                                                            "Experimental and calculated mu differ by > 1%"};
  // The level letter is the index, A giving 0 and C giving 2, so the messages must stay in the
  // order of the levels.
  ALERT(run, level, messages[static_cast<std::size_t>(level[0] - 'A')]);
  COMMENT(run, "EXPTL absorption-coeff MU = " + fw(7, 3, mu) + ": CALC = " + fw(7, 3, mu_calc) + " mm-1");
  return 0;
}

// Must run before ABSTM_02, which reads transmission_missing. The flag is reset first, so that a
// value from an earlier call cannot remain.
int ABSTM_01(CheckRun& run) {
  run.transmission_missing = 0;
  std::string type;
  if (!CHKCHAR(run, "_exptl_absorpt_correction_type", type, "A")) return 0;
  if (contains(type, "none")) return 1;
  double tmin = 0, tmax = 0, su = 0;
  const int have_min = CHKNUM(run, "_exptl_absorpt_correction_T_min", tmin, su, "A");
  // Both limits are read before either result is tested, so that both missing items are reported.
  const int have_max = CHKNUM(run, "_exptl_absorpt_correction_T_max", tmax, su, "A");
  if (!have_min || !have_max) {
    run.transmission_missing = 1;
    return 0;
  }
  if (tmax < tmin) {
    ALERT(run, "A", "Value of T_min is greater than T_max");
    return 0;
  }
  return 1;
}

// Compares the reported Tmax/Tmin with a ratio worked out from mu and the crystal size. For an
// uncorrected crystal it judges instead whether a correction was needed. Numerical types skip both
// and only get the path difference at the end.
int ABSTM_02(CheckRun& run) {
  double mu = 0, su = 0;
  std::string type;
  const int have_mu = CHKNUM(run, "_exptl_absorpt_coefficient_mu", mu, su, " ");
  const int have_type = CHKCHAR(run, "_exptl_absorpt_correction_type", type, " ");
  if (!have_mu || !have_type) return 0;
  const bool none = contains(type, "none");
  int result = 1;
  // Stays silent where no transmission factors are expected or where ABSTM_01 has already found
  // one missing.
  const std::string_view level = none || run.transmission_missing == 1 ? " " : "A";
  double tmax = 0, tmin = 0;
  if (!CHKNUM(run, "_exptl_absorpt_correction_T_max", tmax, su, level) && !none) result = 0;
  // A missing factor becomes 1.0, so an uncorrected crystal without reported factors has the ratio
  // 1.
  if (!(tmax > 0.0)) tmax = 1.0;
  if (!CHKNUM(run, "_exptl_absorpt_correction_T_min", tmin, su, level) && !none) result = 0;
  if (!(tmin > 0.0)) tmin = 1.0;
  double dmax = 0, dmid = 0, dmin = 0;
  if (!CHKNUM(run, "_exptl_crystal_size_max", dmax, su, "A")) result = 0;
  if (!CHKNUM(run, "_exptl_crystal_size_mid", dmid, su, "A")) result = 0;
  if (!CHKNUM(run, "_exptl_crystal_size_min", dmin, su, "A")) result = 0;
  if (result == 0) return 0;

  const bool empirical = empirical_type(type);
  // With mu 16 and a middle size of 0.2 the product is 3.2; the test then returns without
  // comparing any ratio.
  if (empirical && mu * dmid > 3.0) {
    ERROR(run, "Crystal and compound unsuitable for non-numerical corrections");
    return 1;
  }
  if (empirical || none) {
    double theta = 0;
    if (!CHKNUM(run, "_diffrn_reflns_theta_max", theta, su, "A")) return 1;
    // The effective path is 1.2 times the middle size, limited by the largest: sizes of 0.20 and
    // 0.30 give 0.24, sizes of 0.20 and 0.22 give 0.22. It never drops below the middle size.
    const double deff = std::max(dmid, std::min(1.2 * dmid, dmax));
    const double tmax_e = std::exp(-mu * dmin);
    double a = 0, t = 0;
    xtalmath::TABSPH(theta, mu * dmid, a, t);
    const double tmin_e = a * std::exp(-mu * deff);
    // A second minimum along the largest dimension. The two minima give a range of expected ratios
    // instead of a single value.
    const double tmin_e1 = a * std::exp(-mu * dmax);
    // These stops protect the divisions below; an exponent that is strongly negative can bring an
    // expected minimum down to zero.
    if (std::fabs(tmin) <= 1.0e-6) ERRSTOP(run, "TMINREP is zero !");
    if (std::fabs(tmin_e) <= 1.0e-6) ERRSTOP(run, "TMINEXP is zero !");
    if (std::fabs(tmin_e1) <= 1.0e-6) ERRSTOP(run, "TMINEXP1 is zero !");
    const double rr = tmax / tmin;
    if (std::fabs(rr) <= 1.0e-6) ERRSTOP(run, "RTREP is zero !");
    const double re = tmax_e / tmin_e, re1 = tmax_e / tmin_e1;
    // With mu 2, sizes 0.10, 0.20 and 0.30 and a = 1, re is exp(0.28) = 1.323 and re1 is exp(0.40)
    // = 1.492. Reported factors 0.80 and 0.50 give rr = 1.6, so q = 0.83 and q1 = 0.93.
    const double q = re / rr, q1 = re1 / rr;
    result = 1;
    if (empirical) {
      // q1 finds a reported ratio that is too large and q one that is too small. In the example
      // above, ratios from about 1.20 to 1.66 pass without an alert.
      if (q1 < 0.5 || q > 2.0)
        ALERT(run, "A", "Discrepancy between calc. and exptl ratio Tmax/Tmin is > 50%"), result = 0;
      else if (q1 < 0.75 || q > 1.5)
        ALERT(run, "B", "Discrepancy between calc. and exptl ratio Tmax/Tmin is > 25%"), result = 0;
      else if (q1 < 0.9 || q > 1.1)
        ALERT(run, "C", "Discrepancy between calc. and exptl ratio Tmax/Tmin is > 10%"), result = 0;
      const double share = tmax_e / tmax;
      if (share < 0.95 || share > 1.05) {
        // Rescales the reported pair to the expected maximum and keeps its ratio: 1.00 and 0.625
        // with an expected maximum of 0.8187 give a minimum of 0.8187 / 1.6 = 0.5117.
        COMMENT(run, "Absolute values of T(max) = " + fw(6, 4, tmax_e) + " : T(min) = " + fw(6, 4, tmax_e / rr));
        COMMENT(run, "Expected values of T(max) = " + fw(6, 4, tmax_e) + " : T(min) = " + fw(6, 4, tmin_e));
      }
    } else {
      // Without a correction only the expected ratio counts; the reported factors play no part in
      // the level.
      if (re > 1.3)
        ALERT(run, "A", "Calculated Tmax/Tmin is > 1.3 - absorption correction essential"), result = 0;
      else if (re > 1.2)
        ALERT(run, "B", "Calculated Tmax/Tmin is > 1.2 - absorption correction needed"), result = 0;
      else if (re > 1.1)
        ALERT(run, "C", "Calculated Tmax/Tmin is > 1.1 - absorption correction advisable"), result = 0;
    }
  }
  const double rr = tmax / tmin;
  // Since T = exp(-mu d), the difference in path is ln(Tmax/Tmin) / mu: a ratio of 1.6 with mu 2
  // gives 0.235 mm.
  if (rr > 1.0) COMMENT(run, "Maximum path difference from reported T values = " + fw(6, 3, std::log(rr) / mu) + " mm");
  return result;
}

int ABSTY_01(CheckRun& run) {
  std::string type;
  if (!CHKCHAR(run, "_exptl_absorpt_correction_type", type, "A")) return 0;
  for (std::string_view word : correction_types)
    if (contains(type, word)) return 1;
  ALERT_CHAR(run, "A", "_exptl_absorpt_correction_type", type);
  // These lines are dropped together with the alert if the same value was reported before.
  NOTICE(run, "Allowed values are : none,analytical,integration,numerical,gaussian");
  NOTICE(run, "empirical,psi-scan,multi-scan,refdelf,cylinder or sphere");
  return 0;
}

int ABSTY_02(CheckRun& run) {
  std::string type, details;
  if (!CHKCHAR(run, "_exptl_absorpt_correction_type", type, " ")) return 0;
  // Needs the exact word, unlike the search in ABSTM_01: "none applied" still asks for the process
  // details.
  if (type == "none") return 1;
  return CHKCHAR(run, "_exptl_absorpt_process_details", details, "C");
}

int CELLK_01(CheckRun& run) {
  double t = 0, su = 0;
  if (!CHKNUM(run, "_cell_measurement_temperature", t, su, "A")) return 0;
  // A value of 20, a likely room temperature in Celsius, is questioned, but so is a real
  // measurement at 15 K, hence only level C.
  if (t > 25.0) return 1;
  ALERT(run, "C", "Check that _cell_measurement_temperature given in degrees K");
  return 0;
}

int CELLT_01(CheckRun& run) {
  double tmin = 0, tmax = 0, su = 0;
  const int have_min = CHKNUM(run, "_cell_measurement_theta_min", tmin, su, "A");
  const int have_max = CHKNUM(run, "_cell_measurement_theta_max", tmax, su, "A");
  if (!have_min || !have_max) return 0;
  if (tmax >= tmin) return 1;
  ALERT(run, "A", "Theta min > theta max for cell measurement");
  return 0;
}

int CELLV_01(CheckRun& run) {
  double al = 0, be = 0, ga = 0, a = 0, b = 0, c = 0, v = 0, su = 0;
  // The results are joined with &= and not &&, so every item is read and each missing angle or
  // length is reported in one pass.
  int ok = CHKNUM(run, "_cell_angle_alpha", al, su, "A");
  ok &= CHKNUM(run, "_cell_angle_beta", be, su, "A");
  ok &= CHKNUM(run, "_cell_angle_gamma", ga, su, "A");
  ok &= CHKNUM(run, "_cell_length_a", a, su, "A");
  ok &= CHKNUM(run, "_cell_length_b", b, su, "A");
  ok &= CHKNUM(run, "_cell_length_c", c, su, "A");
  ok &= CHKNUM(run, "_cell_volume", v, su, " ");
  if (!ok) return 0;
  const double f = pi / 180.0;
  const double ra = al * f, rb = be * f, rg = ga * f, s = (ra + rb + rg) / 2.0;
  // Volume from the half sum of the angles. With three right angles s is 135 degrees, the four
  // sines are 0.7071 each, the root is 0.5 and the volume becomes a*b*c.
  const double vc = 2.0 * a * b * c * std::sqrt(std::sin(s) * std::sin(s - ra) * std::sin(s - rb) * std::sin(s - rg));
  // Angles that cannot form a cell can make the root NaN. The negated comparison catches that as
  // well as zero.
  if (!(vc > 0.0)) ERRSTOP(run, "Cell dimensions give zero or negative volume !");
  // The ratio in single precision, as the limits are written: a volume exactly 1.001 times the cell's passes.
  const float r = static_cast<float>(v) / static_cast<float>(vc);
  if (r < 0.999f || r > 1.001f) {
    ALERT(run, "A", "Cell volume disagrees with cell dimensions");
    return 0;
  }
  return 1;
}

namespace {
constexpr std::string_view cell_su_reference = "See Herbstein, Acta Cryst. (2000), B56, 547-557";
}

// Propagates the s.u.'s of lengths and angles to the volume and compares the result with the
// reported s.u. All reads are silent, and a missing or non-positive cell value ends the test with
// 0.
int CELLV_02(CheckRun& run) {
  double al, sal, be, sbe, ga, sga, a, sa, b, sb, c, sc, v, sv;
  if (!CHKNUM(run, "_cell_angle_alpha", al, sal, " ")) return 0;
  if (!CHKNUM(run, "_cell_angle_beta", be, sbe, " ")) return 0;
  if (!CHKNUM(run, "_cell_angle_gamma", ga, sga, " ")) return 0;
  if (!CHKNUM(run, "_cell_length_a", a, sa, " ")) return 0;
  if (!CHKNUM(run, "_cell_length_b", b, sb, " ")) return 0;
  if (!CHKNUM(run, "_cell_length_c", c, sc, " ")) return 0;
  if (!CHKNUM(run, "_cell_volume", v, sv, " ")) return 0;
  if (!(v > 0 && al > 0 && be > 0 && ga > 0 && a > 0 && b > 0 && c > 0)) return 0;
  const double f = pi / 180.0;
  al *= f, be *= f, ga *= f, sal *= f, sbe *= f, sga *= f;
  const double da = (std::cos(al) - std::cos(be) * std::cos(ga)) * std::sin(al) * sal;
  const double db = (std::cos(be) - std::cos(al) * std::cos(ga)) * std::sin(be) * sbe;
  const double dg = (std::cos(ga) - std::cos(al) * std::cos(be)) * std::sin(ga) * sga;
  // dV/dalpha = (abc)^2 sin(alpha) (cos(alpha) - cos(beta) cos(gamma)) / V, and likewise for the others.
  const double abc = a * b * c;
  // The factor (abc)^4 / V^2 is taken out of the three squared angle terms; da, db and dg hold the
  // rest of each derivative times its s.u. in radians.
  const double g = abc * abc * abc * abc / (v * v);
  const double rel = (sa / a) * (sa / a) + (sb / b) * (sb / b) + (sc / c) * (sc / c);
  // For a cubic cell of 10 with s.u. 0.002 on each length and exact angles, rel is 1.2e-7 and the
  // result 1000 * 0.000346 = 0.35.
  const double sigma_calc = std::sqrt(v * v * rel + g * (da * da + db * db + dg * dg));
  // The difference is absolute, in the units of the volume, not relative: a reported 5 against
  // 0.35 differs by 4.65 and gets level B.
  const double delta = std::fabs(sv - sigma_calc);
  const double mean_rel = (sa / a + sb / b + sc / c) / 3.0;
  std::string level;
  if (delta > 8.0)
    level = "A";
  else if (delta > 4.0)
    level = "B";
  else if (delta > 2.0)
    level = "C";
  if (level.empty()) {
    // Very small s.u.'s are only commented on; the test still passes. An s.u. of 0.0005 on 10 is a
    // relative 0.00005 and falls under the limit.
    if (mean_rel <= 0.0001) {
      COMMENT(run, "Unit cell su's are unrealistically small !");
      NOTICE1(run, cell_su_reference);
    }
    return 1;
  }
  ALERT(run, level, "Cell volume su disagrees with cell su's");
  if (std::fabs(sv) > 1.0e-6 && sigma_calc > 1.0e-6) {
    COMMENT(run, "EXPTL cell volume SU = " + fw(8, 2, sv) + ": CALC SU = " + fw(8, 2, sigma_calc));
    if (mean_rel < 0.0001) {
      COMMENT(run, "Cell su's are unrealistically small");
      COMMENT(run, cell_su_reference);
    }
  }
  return 0;
}

// Compares the formula weight with the weight of the listed atoms, brought to one formula unit
// through the operator count and Z.
int CELLZ_01(CheckRun& run) {
  double z = 0, su = 0;
  std::string text, sum;
  if (!CHKNUM(run, "_cell_formula_units_Z", z, su, " ")) return 0;
  // The older name is tried silently; only when the second is missing too does an alert follow.
  if (!CHKCHAR(run, "_symmetry_equiv_pos_as_xyz", text, " ") &&
      !CHKCHAR(run, "_space_group_symop_operation_xyz", text, "A"))
    return 0;
  if (!CHKFORMULA(run, "_chemical_formula_sum", sum, " ")) return 0;
  const check_chemistry::Formula f = check_chemistry::formula(sum);
  if (!f.parsed()) return 0;
  const double fw_formula = f.weight();
  int centro = 0, nsym = 0;
  // Must come before SUMWT, which needs the stored operators for the site multiplicities.
  SYMMOPS(run, centro, nsym);
  if (nsym == 0) return 0;
  const double w = SUMWT(run, 1) / z;
  if (!(w > 0.0)) return 0;
  // With 2 operators, Z = 2 and a site sum of 300, w is 150 and wc is 300, the weight of one
  // formula unit. If Z were given as 1, wc would be 600, twice the formula weight.
  const double wc = nsym * w;
  const std::string level = check_text::ratio_band(fw_formula / wc, 0.1, 0.05, 0.01);
  if (level.empty()) return 1;
  static constexpr std::array<std::string_view, 3> messages{"Calculated and given values of Z differ by > 10%",
                                                            "Calculated and given values of Z differ by > 5%",
                                                            "Calculated and given values of Z differ by > 1%"};
  ALERT(run, level, messages[static_cast<std::size_t>(level[0] - 'A')]);
  NOTICE(run, "FORMULA-WT (Z) = " + fw(9, 2, fw_formula) + ":   FORMULA-WT (contents) = " + fw(9, 2, wc));
  // Atoms lighter in total than the formula suggest that some were left out of the model.
  if (wc < fw_formula) NOTICE(run, "Are all the hydrogen atoms included in the model ?");
  return 0;
}

}  // namespace orvex
