// Validation tests of the refinement's figures of merit (residual density, goodness of fit, R factors,
// merging R, shift/su) and of the experiment's description (coefficients, hydrogen treatment, radiation
// and wavelength, threshold expression, weighting scheme).
#include "orvex/cif/check_validation.hpp"
#include "check_text.hpp"

#include "orvex/model/symmetry_text.hpp"

#include <array>
#include <cmath>

namespace orvex {

namespace {

using check_text::contains;

// The limits for levels A, B and C in falling order; grade_above tries them in this order, so a
// rising set would hide the milder levels.
struct Limits {
  double a, b, c;
};

// A number read under its name, or under the older name when the first is missing; both missing: the
// combined name as a level-A missing item.
bool read_either(CheckRun& run, std::string_view first, std::string_view second, std::string_view combined, double& v,
                 bool zero_allowed) {
  double su = 0;
  auto read = [&](std::string_view name) {
    // CHKNUM1 is taken where zero is an acceptable value; SHFSU_01 is the caller that asks for it.
    return zero_allowed ? CHKNUM1(run, name, v, su, " ") : CHKNUM(run, name, v, su, " ");
  };
  if (read(first) || read(second)) return true;
  ABSENT(run, "A", combined);
  return false;
}

// Above-the-limit grading; the first alert that applies is written.
int grade_above(CheckRun& run, double v, Limits limits, const std::array<std::string_view, 3>& messages) {
  // The comma writes the alert and then yields 0. With limits 0.20, 0.15 and 0.10 a value of 0.17
  // gets level B, and exactly 0.10 passes, since the comparisons are strict.
  if (v > limits.a) return ALERT(run, "A", messages[0]), 0;
  if (v > limits.b) return ALERT(run, "B", messages[1]), 0;
  if (v > limits.c) return ALERT(run, "C", messages[2]), 0;
  return 1;
}

// The density scale of the heaviest atom, t = 0.1 Z(max), and its texts 2t, t, 0.75t as left-justified
// F6.1 fields followed by the unit in six characters.
std::array<std::string, 3> density_texts(double t) {
  // For chlorine as the heaviest atom, t = 1.7 and the texts read 3.4, 1.7 and 1.3. The last is
  // rounded from 1.275, and the callers compare with the unrounded value.
  std::array<std::string, 3> texts;
  const std::array<double, 3> values{2.0 * t, t, 0.75 * t};
  for (std::size_t i = 0; i < 3; ++i) {
    std::string s = check_text::trimmed(check_text::fw(6, 1, values[i]));
    s.resize(6, ' ');
    texts[i] = s + "eA^3  ";
  }
  return texts;
}

// One row for each anode material. The first word must be the backslash form, because RADNW_01
// appends "~1~" to it to recognise K-alpha-1.
struct WavelengthWindow {
  std::array<std::string_view, 2> words;
  double low, high;                // the K-alpha wavelength: correct when low <= lambda <= high
  double alpha1_low, alpha1_high;  // K-alpha-1, open window
  std::string_view alpha1_message, wrong_message;
};

// The words are in lower case and without blanks, since they are looked for in text that has been
// through without_blanks. In each row the two wavelength windows do not overlap, so a wavelength
// fits at most one of them.
constexpr std::array<WavelengthWindow, 3> wavelength_windows{{
    {{"cuk\\a", "cukalpha"},
     1.54175,
     1.5418,
     1.54048,
     1.54057,
     "Wavelength indicates Cu Kalpha1 radiation used ?",
     "Incorrect wavelength for Cu Kalpha radiation"},
    {{"mok\\a", "mokalpha"},
     0.71065,
     0.71075,
     0.70921,
     0.70931,
     "Wavelength indicates Mo Kalpha1 radiation used ?",
     "Incorrect wavelength for Mo Kalpha radiation"},
    {{"agk\\a", "agkalpha"},
     0.5608,
     0.56085,
     0.55934,
     0.55938,
     "Wavelength indicates Ag Kalpha1 radiation used ?",
     "Incorrect wavelength for Ag Kalpha radiation"},
}};

// Works on its own copy and lets spaced and unspaced spellings match the same word: "mo k\a"
// becomes "mok\a".
std::string without_blanks(std::string s) {
  std::erase(s, ' ');
  return s;
}

}  // namespace

int DIFMN_01(CheckRun& run) {
  double rmin = 0, rmax = 0, su = 0;
  const int have_min = CHKNUM(run, "_refine_diff_density_min", rmin, su, "A");
  const int have_max = CHKNUM(run, "_refine_diff_density_max", rmax, su, "A");
  if (!have_min || !have_max) return 0;
  // Equal values fail as well, since the maximum has to be strictly greater.
  if (rmax > rmin) return 1;
  ALERT(run, "A", "refine_diff_density_min > max");
  return 0;
}

// The depth allowed for a hole grows with the heaviest atom. For Z = 17, t is -1.7 and the limits
// are -3.4, -1.7 and -1.275, so a minimum of -2.0 gets level B. Without a heaviest atom there is
// no scale and the result is 0.
int DIFMN_02(CheckRun& run) {
  const int zmax = ZMAX(run);
  if (zmax == 0) return 0;
  double rmin = 0, su = 0;
  if (!CHKNUM(run, "_refine_diff_density_min", rmin, su, " ")) return 0;
  const double t = -0.1 * zmax;
  const std::array<std::string, 3> texts = density_texts(t);
  if (rmin > 0.0) return ALERT(run, "A", "refine_diff_density_min is > 0 ! "), 0;
  // The limits are negative, so the largest multiple is the lowest and must be tested first;
  // otherwise the deepest holes would stop at a milder level.
  if (rmin < 2.0 * t) return ALERT(run, "A", "refine_diff_density_min is < " + texts[0]), 0;
  if (rmin < t) return ALERT(run, "B", "refine_diff_density_min is < " + texts[1]), 0;
  if (rmin < 0.75 * t) return ALERT(run, "C", "refine_diff_density_min is < " + texts[2]), 0;
  return 1;
}

// Uses the level-C limit of DIFMN_02, so a hole that is graded there also asks for an atom label
// here. A missing heaviest atom or minimum passes, as DIFMN_02 already returns 0 for it.
int DIFMN_03(CheckRun& run) {
  const int zmax = ZMAX(run);
  if (zmax == 0) return 1;
  double rmin = 0, su = 0;
  if (!CHKNUM(run, "_refine_diff_density_min", rmin, su, " ")) return 1;
  if (rmin < -0.75 * 0.1 * zmax) {
    ALERT(run, "C", "Atom site label needed for  refine_diff_density_min");
    return 0;
  }
  return 1;
}

// The mirror image of DIFMN_02 for the highest peak. For Z = 35 the limits are 7.0, 3.5 and 2.625,
// so a peak of 3.0 gets level C.
int DIFMX_01(CheckRun& run) {
  const int zmax = ZMAX(run);
  if (zmax == 0) return 0;
  double rmax = 0, su = 0;
  if (!CHKNUM(run, "_refine_diff_density_max", rmax, su, " ")) return 0;
  const double t = 0.1 * zmax;
  const std::array<std::string, 3> texts = density_texts(t);
  if (rmax < 0.0) return ALERT(run, "A", "refine_diff_density_max is < 0 ! "), 0;
  if (rmax > 2.0 * t) return ALERT(run, "A", "refine_diff_density_max is > " + texts[0]), 0;
  if (rmax > t) return ALERT(run, "B", "refine_diff_density_max is > " + texts[1]), 0;
  if (rmax > 0.75 * t) return ALERT(run, "C", "refine_diff_density_max is > " + texts[2]), 0;
  return 1;
}

// Asks for a label above the level-C limit of DIFMX_01. Unlike DIFMN_03, it returns 0 when the
// heaviest atom or the value is missing.
int DIFMX_02(CheckRun& run) {
  const int zmax = ZMAX(run);
  if (zmax == 0) return 0;
  double rmax = 0, su = 0;
  if (!CHKNUM(run, "_refine_diff_density_max", rmax, su, " ")) return 0;
  if (rmax <= 0.75 * 0.1 * zmax) return 1;
  ALERT(run, "C", "Atom site label needed for  refine_diff_density_max");
  return 0;
}

int GOODF_01(CheckRun& run) {
  double v = 0;
  if (!read_either(run, "_refine_ls_goodness_of_fit_ref", "_refine_ls_goodness_of_fit_obs",
                   "_refine_ls_goodness_of_fit_ref(obs)", v, false))
    return 0;
  // The ranges are nested and the widest is tested first, so each value gets the most severe level
  // that applies: 4.5 gives B and 0.7 gives C.
  if (v < 0.4 || v > 6.0) return ALERT(run, "A", "GOOF is < 0.4 or > 6.0"), 0;
  if (v < 0.6 || v > 4.0) return ALERT(run, "B", "GOOF is < 0.6 or > 4.0"), 0;
  if (v < 0.8 || v > 2.0) return ALERT(run, "C", "GOOF is < 0.8 or > 2.0"), 0;
  return 1;
}

int RFACG_01(CheckRun& run) {
  double v = 0;
  if (!read_either(run, "_refine_ls_R_factor_gt", "_refine_ls_R_factor_obs", "_refine_ls_R_factor_gt(obs)", v, false))
    return 0;
  return grade_above(run, v, {0.20, 0.15, 0.10},
                     {"refine_ls_R_factor_ref(obs) > 0.20", "refine_ls_R_factor_ref(obs) > 0.15",
                      "refine_ls_R_factor_ref(obs) > 0.10"});
}

// The weighted R factor is given more room than the R factor in RFACG_01: 0.30 is level C here but
// would be level A there.
int RFACR_01(CheckRun& run) {
  double v = 0;
  if (!read_either(run, "_refine_ls_wR_factor_ref", "_refine_ls_wR_factor_obs", "_refine_ls_wR_factor_ref(obs)", v,
                   false))
    return 0;
  return grade_above(run, v, {0.45, 0.35, 0.25},
                     {"refine_ls_wR_factor_ref(obs) > 0.45", "refine_ls_wR_factor_ref(obs) > 0.35",
                      "refine_ls_wR_factor_ref(obs) > 0.25"});
}

int RINT_01(CheckRun& run) {
  double v = 0, su = 0;
  if (!CHKNUM(run, "_diffrn_reflns_av_R_equivalents", v, su, "A")) return 0;
  if (!grade_above(run, v, {0.20, 0.15, 0.10},
                   {"diffrn_reflns_av_R_equivalents is > 0.20", "diffrn_reflns_av_R_equivalents is > 0.15",
                    "diffrn_reflns_av_R_equivalents is > 0.10"}))
    return 0;
  // A negative value lies below all the limits and passes grade_above, so it needs this test of
  // its own.
  if (v < 0.0) return ALERT(run, "A", "diffrn_reflns_av_R_equivalents is < 0.0"), 0;
  return 1;
}

int SHFSU_01(CheckRun& run) {
  double v = 0;
  if (!read_either(run, "_refine_ls_shift/su_max", "_refine_ls_shift/esd_max", "_refine_ls_shift/su(esd)_max", v, true))
    return 0;
  // Zero or less draws only this comment and then passes the grading, as it exceeds none of the
  // limits.
  if (v <= 0.0) COMMENT(run, "refine_ls_shift/su(esd)_max is less than or equal to zero ?");
  return grade_above(run, v, {0.20, 0.10, 0.05},
                     {"refine_ls_shift/su(esd)_max > 0.20", "refine_ls_shift/su(esd)_max > 0.10",
                      "refine_ls_shift/su(esd)_max > 0.05"});
}

int FCOEF_01(CheckRun& run) {
  std::string value;
  if (!CHKCHAR(run, "_refine_ls_structure_factor_coef", value, "A")) return 0;
  // The whole value has to match, and in lower case, although the comment below shows the allowed
  // values with capitals.
  if (value == "f" || value == "fsqd" || value == "inet") return 1;
  ALERT_CHAR(run, "A", "_refine_ls_structure_factor_coef", value);
  COMMENT(run, "Allowed values are F, Fsqd, Inet");
  return 0;
}

// Relies on the hydrogen_present flag that CHEMS_02 and CHEMW_01 set from the sum formula, so
// those tests have to run first. Without hydrogen no treatment is asked for.
int HYDTR_01(CheckRun& run) {
  if (run.hydrogen_present == 0) return 1;
  std::string value;
  if (!CHKCHAR(run, "_refine_ls_hydrogen_treatment", value, "A")) return 0;
  static constexpr std::array<std::string_view, 10> treatments{"refall", "refxyz", "refu",  "noref",    "undef",
                                                               "constr", "none",   "mixed", "see_text", "riding"};
  int result = 0;
  bool extra = false;
  // No listed word contains another, so a value that is exactly one of them matches once and
  // leaves extra false. "refxyz for oh" or two words together set it, which adds notices below but
  // still passes.
  for (std::string_view t : treatments)
    if (contains(value, t)) {
      result = 1;
      extra = value != t;
    }
  if (!result) {
    ALERT_CHAR(run, "A", "_refine_ls_hydrogen_treatment", value);
    NOTICE(run, "Allowed values are : refall,refxyz,refu,noref,undef,constr,none,mixed,see_text or riding");
    return 0;
  }
  if (extra) {
    NOTICE(run, "Extra text has been found for this item :");
    NOTICE(run, "Any explanatory text should be in the _publ_section_refinement field");
  }
  return 1;
}

// A word may stand anywhere in the text once the blanks are gone, so additions such as "~1~" after
// "mok\a" do no harm. The alert shows the text without its blanks.
int RADNT_01(CheckRun& run) {
  std::string value;
  if (!CHKCHAR(run, "_diffrn_radiation_type", value, "A")) return 0;
  value = without_blanks(value);
  static constexpr std::array<std::string_view, 8> words{"cuk\\a",      "mok\\a",   "agk\\a",   "neutron",
                                                         "synchrotron", "mokalpha", "cukalpha", "agkalpha"};
  for (std::string_view w : words)
    if (contains(value, w)) return 1;
  ALERT_CHAR(run, "A", "_diffrn_radiation_type", value);
  NOTICE(run, "Allowed values are : Cu K\\a,Mo K\\a,Ag K\\a,neutron or synchrotron");
  return 0;
}

// The type picks a row of wavelength_windows and the wavelength is tested against it. "mok\a"
// passes with 0.71073 and gets the K-alpha-1 question with 0.7093, while "mok\a~1~" passes with
// 0.7093 and fails with 0.71073.
int RADNW_01(CheckRun& run) {
  double lambda = 0, su = 0;
  std::string type;
  const int have_lambda = CHKNUM(run, "_diffrn_radiation_wavelength", lambda, su, " ");
  const int have_type = CHKCHAR(run, "_diffrn_radiation_type", type, " ");
  if (!have_lambda || !have_type) return 0;
  type = without_blanks(type);
  // Synchrotron radiation has no fixed wavelength, so any value passes.
  if (contains(type, "synchrotron")) return 1;
  for (const WavelengthWindow& w : wavelength_windows) {
    if (!contains(type, w.words[0]) && !contains(type, w.words[1])) continue;
    // A type that names K-alpha-1 ("Cu K\a~1~", the suite's own) is right with the K-alpha-1 wavelength.
    if (contains(type, std::string(w.words[0]) + "~1~"))
      return lambda > w.alpha1_low && lambda < w.alpha1_high ? 1 : (ALERT(run, "C", w.wrong_message), 0);
    // Tested before the general window: such a wavelength lies outside that too and would
    // otherwise get the less telling message.
    if (lambda > w.alpha1_low && lambda < w.alpha1_high) return ALERT(run, "C", w.alpha1_message), 0;
    if (lambda < w.low || lambda > w.high) return ALERT(run, "C", w.wrong_message), 0;
    return 1;
  }
  // Types without a row, such as neutron, end here. They get the alert but still return 1.
  ALERT(run, "C", "Check radiation type and wavelength carefully");
  return 1;
}

int REFLE_01(CheckRun& run) {
  std::string value;
  // Keeps the name under which the expression was found, so that the alerts below quote the item
  // really present.
  std::string item = "_reflns_threshold_expression";
  if (!CHKCHAR(run, item, value, " ")) {
    item = "_reflns_observed_criterion";
    if (!CHKCHAR(run, item, value, " ")) {
      ABSENT(run, "A", "_reflns_threshold_expression(observed_crit)");
      return 0;
    }
  }
  const std::size_t p1 = value.find('('), p2 = value.find(')');
  // At least one character must stand between the brackets. The sum p1 + 2 also rejects a closing
  // bracket that comes before the opening one.
  if (p1 == std::string::npos || p2 == std::string::npos || p2 < p1 + 2) {
    ALERT_CHAR(run, "A", item, value);
    return 0;
  }
  const std::string inner = value.substr(p1 + 1, p2 - p1 - 1);
  if (check_text::trimmed(inner).empty()) {
    ALERT_CHAR(run, "A", item, value);
    return 0;
  }
  std::string digits = value;
  for (char& c : digits)
    if (!INTEG(c)) c = ' ';
  const double x = READBUF(digits, 1);
  // Without a usable multiple there is nothing to grade; the result is 0 and no alert is written.
  if (std::fabs(x) <= 1.0e-6) return 0;
  if (!contains(inner, "i") && !contains(inner, "f^2")) {
    if (!contains(inner, "f")) {
      ALERT_CHAR(run, "A", item, value);
      return 0;
    }
    if (x >= 12.0) return ALERT(run, "A", "Threshold expression >= 12.0"), 0;
    if (x >= 10.0) return ALERT(run, "B", "Threshold expression >= 10.0"), 0;
    if (x >= 8.0) return ALERT(run, "C", "Threshold expression >= 8.0"), 0;
    return 1;
  }
  if (x >= 6.0) return ALERT(run, "A", "Threshold expression >= 6.0"), 0;
  if (x >= 5.0) return ALERT(run, "B", "Threshold expression >= 5.0"), 0;
  if (x >= 4.0) return ALERT(run, "C", "Threshold expression >= 4.0"), 0;
  return 1;
}

int WEIGH_01(CheckRun& run) {
  std::string value;
  if (!CHKCHAR(run, "_refine_ls_weighting_scheme", value, "B")) return 0;
  // Tested before "unit", so a text naming sigma or calc passes even if it also mentions unit
  // weights. Below, "unit" only chooses the notice; the alert is level A either way.
  if (contains(value, "sigma") || contains(value, "calc")) return 1;
  const bool unit = contains(value, "unit");
  ALERT_CHAR(run, "A", "_refine_ls_weighting_scheme", value);
  NOTICE(run, unit ? "Unit weights are unacceptable for Acta C" : "Allowed values are : sigma or calc");
  return 0;
}

}  // namespace orvex
