// Validation tests 11-24: the chemical formulae (moiety against sum, element order, publication
// category, formula weights) and the crystal with its densities.
#include "orvex/cif/check_validation.hpp"
#include "check_chemistry.hpp"
#include "check_text.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace orvex {

namespace {

using check_text::contains;
using check_text::fw;

// "Moiety:" or "Sum   :" and at most 20 elements, each " Xx" and its count as F5.1 and a comma.
std::string element_list(std::string_view head, const check_chemistry::Formula& f) {
  std::string line(head);
  for (int i = 0; i < f.n && i < 20; ++i) {
    std::string symbol = f.symbols[static_cast<std::size_t>(i)];
    symbol.resize(2, ' ');
    line += " " + symbol + fw(5, 1, f.counts[static_cast<std::size_t>(i)]) + ",";
  }
  // A head of seven characters and 20 entries of nine come to 187, so this cut shortens a line
  // only if a count is too wide for its field.
  return line.substr(0, 200);
}

// The gaps between the ranges are the non-metals: Z 5-10, 14-18, 33-36, 52-54 and 85-86. Germanium
// (32), antimony (51) and polonium (84) therefore count as metals, and Z = 0 does not.
bool is_metal(int z) {
  return (z >= 3 && z <= 4) || (z >= 11 && z <= 13) || (z >= 19 && z <= 32) || (z >= 37 && z <= 51) ||
         (z >= 55 && z <= 84) || z >= 87;
}

// The codes are looked for in upper case and anywhere in the text, so callers pass the category
// through check_text::upper first.
bool organic_category(std::string_view category) {
  return contains(category, "FO") || contains(category, "FM") || contains(category, "CO") || contains(category, "CM");
}

// The three ratio bands of the weight and density tests, each with its message; returns the level
// written, "" when none applies.
std::string weight_bands(CheckRun& run, double r, double a, double b, double c,
                         const std::array<std::string_view, 3>& messages) {
  // The first letter of the level picks the message: 'A' gives index 0, 'B' 1 and 'C' 2. The
  // messages must therefore run from the widest band to the narrowest, as the limits a, b, c do.
  const std::string level = check_text::ratio_band(r, a, b, c);
  if (!level.empty()) ALERT(run, level, messages[static_cast<std::size_t>(level[0] - 'A')]);
  return level;
}
std::string weight_bands(CheckRun& run, double r, std::string_view a, std::string_view b, std::string_view c) {
  return weight_bands(run, r, 0.1, 0.05, 0.01, {a, b, c});
}

// CRYSC_01 blanks these words out of the colour text. They are matched literally as parts of the
// text, so a new entry must be in lower case like the rest and have no hyphen or underscore, which
// are turned into blanks before the search.
constexpr std::array<std::string_view, 27> colour_words{
    "metallic", "lusterous", "translucent", "clear",  "fluorescent", "dark",       "light",     "intense", "pale",
    "white",    "black",     "blue",        "violet", "red",         "pink",       "yellow",    "gold",    "silver",
    "bronze",   "grey",      "gray",        "orange", "green",       "colourless", "colorless", "brown",   "purple"};

// Reading stops at the first size that fails, and the later ones keep the caller's values. The
// sizes are therefore usable only when this returns true.
bool read_sizes(CheckRun& run, double& dmin, double& dmid, double& dmax) {
  double su = 0;
  return CHKNUM(run, "_exptl_crystal_size_min", dmin, su, " ") &&
         CHKNUM(run, "_exptl_crystal_size_mid", dmid, su, " ") && CHKNUM(run, "_exptl_crystal_size_max", dmax, su, " ");
}

}  // namespace

// Joins the moieties into one formula and compares it with the sum formula element by element.
// CHEMW_02 reads the moiety_unparsed flag left here, so this test has to run before it.
int CHEMM_01(CheckRun& run) {
  // Cleared before the early returns, so that a block without a moiety formula does not keep the
  // flag of an earlier one.
  run.moiety_unparsed = 0;
  std::string moiety, sum;
  const int have_moiety = CHKFORMULA(run, "_chemical_formula_moiety", moiety, "A");
  const int have_sum = CHKFORMULA(run, "_chemical_formula_sum", sum, " ");
  // Both items are read before either result is looked at, so a failure of the first does not skip
  // the check of the second.
  if (!have_moiety || !have_sum) return 0;
  std::string joined;
  std::vector<std::string> parts;
  run.moiety_unparsed = PARSEFORMULAMOIETY(run, moiety, joined, parts);
  if (run.moiety_unparsed) return 0;
  // Each moiety is tried alone before the joined formula, so that the alert can name the very part
  // that does not read.
  for (const std::string& part : parts)
    if (!check_chemistry::formula(part).parsed()) {
      ALERT(run, "C", "Uninterpretable symbol in moiety : " + part);
      return 0;
    }
  const check_chemistry::Formula combined = check_chemistry::formula(joined);
  if (!combined.parsed()) {
    ALERT(run, "C", "Uninterpretable symbol in moiety : " + check_text::trimmed(joined));
    return 0;
  }
  const check_chemistry::Formula summed = check_chemistry::formula(sum);
  if (!summed.parsed()) {
    ALERT(run, "C", "Uninterpretable symbol in moiety : " + sum);
    return 0;
  }
  bool agree = combined.n == summed.n;
  // The comparison goes by position, so both formulae must list their elements in the same order.
  // The tolerance of 1.0e-6 absorbs the rounding of fractional counts added up over several
  // moieties.
  for (int i = 0; agree && i < combined.n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    agree = combined.symbols[k] == summed.symbols[k] && std::fabs(combined.counts[k] - summed.counts[k]) <= 1.0e-6;
  }
  if (agree) return 1;
  ALERT(run, "C", "Inconsistent chemical_formula_moiety and chemical_formula_sum");
  NOTICE(run, element_list("Moiety:", combined));
  NOTICE(run, element_list("Sum   :", summed));
  return 0;
}

// The comparison with the atoms' connectivity is not made; the summary of a failed block says so.
int CHEMM_02(CheckRun&) { return 1; }

// Carbon must come first, hydrogen directly after it, and the other elements alphabetically;
// without carbon the whole list, hydrogen included, is alphabetical. At most 20 symbols are looked
// at.
int CHEMS_01(CheckRun& run) {
  std::string sum;
  if (!CHKFORMULA(run, "_chemical_formula_sum", sum, " ")) return 0;
  std::vector<std::string> symbols;
  // The order as written, of a formula that reads in the suite's one reading ("C22H25NO" is C H N O);
  // else the words as they stand.
  if (const FormulaReading reading = read_formula(sum); reading.n > 0) {
    for (std::string s : reading.written) {
      if (symbols.size() == 20) break;
      s.resize(2, ' ');
      symbols.push_back(s);
    }
  }
  // Counts become blanks, so that only the symbols remain as words: "C12 H10 N2" leaves C, H and
  // N.
  for (char& ch : sum)
    if (std::isdigit(static_cast<unsigned char>(ch)) || ch == '.' || ch == ',') ch = ' ';
  // When the reading above gave symbols, the scan starts at the end of the text and so is skipped;
  // the words are split only as a fallback.
  std::size_t i = symbols.empty() ? 0 : sum.size();
  while (i < sum.size() && symbols.size() < 20) {
    while (i < sum.size() && sum[i] == ' ') ++i;
    if (i >= sum.size()) break;
    const std::size_t start = i;
    while (i < sum.size() && sum[i] != ' ') ++i;
    // A word is cut to two characters and its case is normalised, so "CL" becomes "Cl". A single
    // letter is then padded with a blank, which the comparisons with "C " and "H " below rely on.
    std::string s = check_text::lower(sum.substr(start, std::min<std::size_t>(2, i - start)));
    s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
    s.resize(2, ' ');
    symbols.push_back(s);
  }
  // Positions count from one, so that zero can mean the element is absent.
  std::size_t c = 0, h = 0;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    if (symbols[k] == "C ") c = k + 1;
    if (symbols[k] == "H ") h = k + 1;
  }
  // The start is clamped to the list's length, so the range stays valid when there are fewer
  // symbols. The padding blank sorts before letters, which puts "N " before "Na". An empty range
  // counts as sorted.
  auto sorted_from = [&](std::size_t first) {
    return std::is_sorted(symbols.begin() + static_cast<long>(std::min(first, symbols.size())), symbols.end());
  };
  bool right = false;
  // C H Cl N O gives c = 1 and h = 2, and Cl N O is sorted, so it passes. C Cl H gives h = 3 and
  // fails, as does a list where carbon is present but not first.
  if (c == 0)
    right = sorted_from(0);
  else if (c == 1)
    right = (h == 0 && sorted_from(1)) || (h == 2 && sorted_from(2));
  if (right) return 1;
  ALERT(run, "B", "Element ordering in _chemical_formula_sum is incorrect");
  std::string line;
  for (const std::string& s : symbols) line += " " + s;
  NOTICE(run, line);
  return 0;
}

// The elements decide which codes fit: FI or CI without carbon or without hydrogen, FM or CM with
// carbon, hydrogen and a metal, FO or CO otherwise. A formula of C, H, Cu and O with category FO
// thus draws the alert, since copper (29) is a metal.
int CHEMS_02(CheckRun& run) {
  std::string sum, category;
  const int have_sum = CHKFORMULA(run, "_chemical_formula_sum", sum, " ");
  const int have_category = CHKCHAR(run, "_publ_requested_category", category, "A");
  if (!have_sum || !have_category) return 0;
  category = check_text::upper(category);
  const check_chemistry::Formula f = check_chemistry::formula(sum);
  if (!f.parsed()) {
    COMMENT(run, "Uninterpretable chemical formula");
    return 0;
  }
  // HYDTR_01 reads this flag later and passes at once when it is 0. The reset stands after the
  // early returns, so a formula that does not read leaves the earlier value in place.
  run.hydrogen_present = 0;
  bool carbon = false, metal = false;
  for (int i = 0; i < f.n; ++i) {
    const int z = check_chemistry::element(f.symbols[static_cast<std::size_t>(i)]).z;
    if (z == 6) carbon = true;
    if (z == 1) run.hydrogen_present = 1;
    if (is_metal(z)) metal = true;
  }
  const bool inorganic = contains(category, "FI") || contains(category, "CI");
  if (!carbon) {
    if (inorganic) return 1;
    ALERT(run, "C", "publ_requested_category is inappropriate. Please check");
  } else if (!run.hydrogen_present) {
    if (inorganic) return 1;
    ALERT(run, "C", "publ_requested_category probably wrong. Please check");
  } else if (metal) {
    if (contains(category, "FM") || contains(category, "CM")) return 1;
    ALERT(run, "C", "publ_requested_category is inappropriate. Please check");
  } else {
    if (contains(category, "FO") || contains(category, "CO")) return 1;
    ALERT(run, "C", "publ_requested_category is inappropriate. Please check");
  }
  return 0;
}

// Lists the elements with their share of the weight, then grades the given weight against the
// calculated one, first by ratio and then, for organic and metal-organic categories, by absolute
// difference.
int CHEMW_01(CheckRun& run) {
  std::string sum;
  double fw_given = 0, su = 0;
  const int have_sum = CHKFORMULA(run, "_chemical_formula_sum", sum, " ");
  const int have_weight = CHKNUM(run, "_chemical_formula_weight", fw_given, su, "A");
  if (!have_sum || !have_weight) return 0;
  const check_chemistry::Formula f = check_chemistry::formula(sum);
  if (!f.parsed()) return 0;
  run.hydrogen_present = 0;
  const double fw_calc = f.weight();
  run.listing("");
  run.listing(" Elemental data according to _chemical_formula_sum:");
  run.listing("");
  run.listing("  " + std::string("      Element") + "   " + "Symbol " + "     " + "Z" + "        " + " Atwt" +
              "      " + "No. in CFU" + " " + "  Perct Wt");
  std::vector<std::string> symbols;
  for (int i = 0; i < f.n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    const check_chemistry::Element e = check_chemistry::element(f.symbols[k]);
    std::string name = e.name.substr(0, 10);
    name.resize(10, ' ');
    std::string symbol = f.symbols[k];
    symbol.resize(2, ' ');
    symbols.push_back(symbol);
    // For H2O with weights 1.008 and 15.999 the hydrogen row shows 2 x 1.008 x 100 / 18.015 =
    // 11.19. A total of zero would make the division meaningless, so the share is then written as
    // 0.
    const double percent = fw_calc > 0.0 ? f.counts[k] * e.weight() * 100.0 / fw_calc : 0.0;
    run.listing("     " + name + "   " + symbol + "     " + check_text::iw(3, e.z) + "      " + fw(7, 3, e.weight()) +
                "      " + fw(8, 2, f.counts[k]) + "    " + fw(8, 2, percent));
    if (e.name == "Hydrogen") run.hydrogen_present = 1;
  }
  run.window("");
  const std::string head = " COMMENT - Elements present : ";
  std::string line = head;
  for (std::size_t k = 0; k < symbols.size(); ++k) {
    // A new line starts after each ten symbols, indented by the width of the head so that the
    // columns line up: 23 elements take lines of 10, 10 and 3.
    if (k > 0 && k % 10 == 0) {
      run.window(check_text::right_trimmed(line));
      line = std::string(head.size(), ' ');
    }
    line += symbols[k] + " ";
  }
  run.window(check_text::right_trimmed(line));

  const double r = fw_given / fw_calc, d = std::fabs(fw_given - fw_calc);
  int result = 0;
  if (weight_bands(run, r, "Given and calculated formula weights differ by > 10%",
                   "Given and calculated formula weights differ by > 5%",
                   "Given and calculated formula weights differ by > 1%")
          .empty()) {
    // Reached only when the ratio is within the bands. A large molecule can hide a missing
    // hydrogen there: 500.0 given against 501.5 calculated is only 0.3% off, but d = 1.5 still
    // raises level A for these categories.
    std::string category;
    result = 1;
    if (CHKCHAR(run, "_publ_requested_category", category, " ") && d >= 1.0 &&
        organic_category(check_text::upper(category))) {
      ALERT(run, "A", "Check formula weight & chemical_formula_sum");
      result = 0;
    }
    if (result == 1) return 1;
  }
  NOTICE(run, "FORMULA-WT (given) = " + fw(9, 2, fw_given) + ":  FORMULA-WT (sum) = " + fw(9, 2, fw_calc));
  return 0;
}

// The same grading as CHEMW_01, but against the weight of the joined moieties. It gives up
// silently when CHEMM_01 has set moiety_unparsed to 1.
int CHEMW_02(CheckRun& run) {
  if (run.moiety_unparsed == 1) return 0;
  std::string moiety;
  double fw_given = 0, su = 0;
  const int have_moiety = CHKFORMULA(run, "_chemical_formula_moiety", moiety, " ");
  const int have_weight = CHKNUM(run, "_chemical_formula_weight", fw_given, su, " ");
  if (!have_moiety || !have_weight) return 0;
  std::string joined;
  std::vector<std::string> parts;
  if (PARSEFORMULAMOIETY(run, moiety, joined, parts)) return 0;
  const check_chemistry::Formula f = check_chemistry::formula(joined);
  if (!f.parsed()) {
    ALERT(run, "C", "Uninterpretable moiety_formula : " + moiety);
    return 0;
  }
  const double fw_moiety = f.weight();
  const double r = fw_given / fw_moiety, d = std::fabs(fw_given - fw_moiety);
  if (weight_bands(run, r, "Calc and chemical_formula_moiety weights differ by > 10%",
                   "Calc and chemical_formula_moiety weights differ by > 5%",
                   "Calc and chemical_formula_moiety weights differ by > 1%")
          .empty()) {
    std::string category;
    // The test passes unless all three hold: the category reads, the weights differ by at least
    // 1.0, and the category is one of the organic or metal-organic codes.
    if (!(CHKCHAR(run, "_publ_requested_category", category, " ") && d >= 1.0 &&
          organic_category(check_text::upper(category))))
      return 1;
    ALERT(run, "A", "Check formula_weight & chemical_formula_moiety");
  }
  NOTICE(run, "FORMULA-WT (given) = " + fw(9, 2, fw_given) + ":  FORMULA-WT (moiety) = " + fw(9, 2, fw_moiety));
  return 0;
}

// Compares the given weight with that of the cell contents per formula unit, which is SUMWT's
// total times the number of symmetry operations over Z. With a total of 300 and 4 operations, Z =
// 4 gives 300 and Z = 2 gives 600, so a wrong Z shows up as a factor.
int CHEMW_03(CheckRun& run) {
  double z = 0, fw_given = 0, su = 0;
  const int have_z = CHKNUM(run, "_cell_formula_units_Z", z, su, " ");
  const int have_weight = CHKNUM(run, "_chemical_formula_weight", fw_given, su, " ");
  if (!have_z || !have_weight) return 0;
  int centro = 0, nsym = 0;
  SYMMOPS(run, centro, nsym);
  if (nsym == 0) return 0;
  const double w = SUMWT(run, 2) / z;
  // Written as a negation so that a NaN, as from 0 / 0, is stopped too; it would slip past w <= 0.
  if (!(w > 0.0)) return 0;
  const double fw_contents = nsym * w;
  const double r = fw_given / fw_contents, d = std::fabs(fw_given - fw_contents);
  if (weight_bands(run, r, "Formula weight does not match Z and atomic contents by > 10%",
                   "Formula weight does not match Z and atomic contents by > 5%",
                   "Formula weight does not match Z and atomic contents by > 1%")
          .empty()) {
    if (d < 1.0) return 1;
    std::string category;
    // Only a category that was read and is not organic or metal-organic excuses a difference of
    // 1.0 or more. An unread category leads to the alert here, while in CHEMW_01 and CHEMW_02 it
    // passes.
    if (CHKCHAR(run, "_publ_requested_category", category, " ") && !organic_category(check_text::upper(category)))
      return 1;
    ALERT(run, "A", "Formula weight does not match Z and atomic contents");
  }
  NOTICE(run, "FORMULA-WT (given) = " + fw(9, 2, fw_given) + ":  FORMULA-WT (contents)= " + fw(9, 2, fw_contents));
  if (fw_contents < fw_given) NOTICE(run, "Are all the hydrogen atoms included in the model ?");
  return 0;
}

// Known words are blanked out of a copy, and whatever is left is unknown: "dark-red" leaves
// nothing and passes, "dark ruby" leaves "ruby" and is reported with the text as given.
int CRYSC_01(CheckRun& run) {
  std::string colour;
  if (!CHKCHAR(run, "_exptl_crystal_colour", colour, "A")) return 0;
  std::string copy = colour;
  std::replace(copy.begin(), copy.end(), '_', ' ');
  std::replace(copy.begin(), copy.end(), '-', ' ');
  for (std::string_view word : colour_words) {
    const std::size_t at = copy.find(word);
    // The word is replaced by as many blanks, not removed, so that the pieces on either side
    // cannot join into another word.
    if (at != std::string::npos) copy.replace(at, word.size(), std::string(word.size(), ' '));
  }
  if (check_text::trimmed(copy).empty()) return 1;
  ALERT_CHAR(run, "B", "_exptl_crystal_colour", colour);
  return 0;
}

// The fragments catch both noun and adjective, such as cylinder and cylindrical. For such shapes
// the result is that of reading the radius; other descriptions need none.
int CRYSR_01(CheckRun& run) {
  std::string description;
  if (!CHKCHAR(run, "_exptl_crystal_description", description, "A")) return 0;
  if (contains(description, "cylind") || contains(description, "radi") || contains(description, "spher")) {
    double radius = 0, su = 0;
    return CHKNUM(run, "_exptl_crystal_size_rad", radius, su, "A");
  }
  return 1;
}

int CRYSS_01(CheckRun& run) {
  double dmin = 0, dmid = 0, dmax = 0;
  if (!read_sizes(run, dmin, dmid, dmax)) return 0;
  if (!(std::min({dmin, dmid, dmax}) > 0.0)) {
    ALERT(run, "A", "One or more crystal dimensions are < 0.0 !!");
    return 0;
  }
  int result = 1;
  // The two comparisons are independent, so sizes of 0.3, 0.2 and 0.1 raise both alerts. Equal
  // sizes pass.
  if (dmid < dmin) ALERT(run, "B", "exptl_crystal_size_min > mid"), result = 0;
  if (dmax < dmid) ALERT(run, "B", "exptl_crystal_size_mid > max"), result = 0;
  return result;
}

int CRYSS_02(CheckRun& run) {
  double dmin = 0, dmid = 0, dmax = 0;
  if (!read_sizes(run, dmin, dmid, dmax)) return 0;
  // No alert here, because CRYSS_01 already raises one for the same condition.
  if (!(std::min({dmin, dmid, dmax}) > 0.0)) return 0;
  std::string type;
  if (!CHKCHAR(run, "_diffrn_radiation_type", type, "A")) return 0;
  if (contains(type, "neutron")) return 1;
  int result = 1;
  // Each size has its own limit, and a value exactly on it passes: 0.7 x 0.7 x 1.2 is reported for
  // min and max but not for mid. Neutron data have left above, whatever the size.
  if (dmin > 0.6) ALERT(run, "B", "exptl_crystal_size_min > 0.6"), result = 0;
  if (dmid > 0.8) ALERT(run, "B", "exptl_crystal_size_mid > 0.8"), result = 0;
  if (dmax > 1.0) ALERT(run, "B", "exptl_crystal_size_max > 1.0"), result = 0;
  return result;
}

// Z x formula weight / volume in cubic angstroms into Mg m-3.
inline constexpr double density_factor = 1.66042;

// With Z = 4, a weight of 300 and a volume of 1500 the density is 4 x 300 x 1.66042 / 1500 =
// 1.328. A given 1.35 is 1.6% higher and falls in the 1% band.
int DENSD_01(CheckRun& run) {
  double fw_given = 0, z = 0, volume = 0, dx = 0, su = 0;
  int ok = CHKNUM(run, "_chemical_formula_weight", fw_given, su, " ");
  // The &= makes all four reads happen even after a failure. It works on bits, so it relies on
  // CHKNUM returning 1 for success, not just some non-zero value.
  ok &= CHKNUM(run, "_cell_formula_units_Z", z, su, " ");
  ok &= CHKNUM(run, "_cell_volume", volume, su, " ");
  ok &= CHKNUM(run, "_exptl_crystal_density_diffrn", dx, su, "A");
  if (!ok || !(fw_given > 0 && z > 0 && volume > 0 && dx > 0)) return 0;
  const double dc = z * fw_given * density_factor / volume;
  return weight_bands(run, dx / dc, "EXPTL_DIFFRN & CALC densities differ by > 10%",
                      "EXPTL_DIFFRN & CALC densities differ by > 5%", "EXPTL_DIFFRN & CALC densities differ by > 1%")
      .empty();
}

int DENSM_01(CheckRun& run) {
  std::string method;
  // The result is not looked at, because an empty method passes in the next line just as "none"
  // does. A measured density is demanded only when a method is named.
  CHKCHAR(run, "_exptl_crystal_density_method", method, " ");
  if (method.empty() || method == "none" || method == "not measured") return 1;
  double dm = 0, su = 0;
  if (!CHKNUM(run, "_exptl_crystal_density_meas", dm, su, " ") || !(dm > 0.0)) {
    ALERT(run, "B", "exptl_crystal_density_meas must be given");
    return 0;
  }
  return 1;
}

int DENSX_01(CheckRun& run) {
  double dm = 0, dx = 0, su = 0;
  // Without a measured density there is nothing to compare, so the test passes; without the
  // diffraction density it does not.
  if (!CHKNUM(run, "_exptl_crystal_density_meas", dm, su, " ")) return 1;
  if (!CHKNUM(run, "_exptl_crystal_density_diffrn", dx, su, " ")) return 0;
  if (std::fabs(dm) <= 0.0001 || std::fabs(dx) <= 0.0001) return 0;
  // The bands are wider than for calculated densities, 20, 10 and 5%. A measured 1.30 against 1.40
  // gives a ratio of 1.077 and so level C.
  return weight_bands(run, dx / dm, 0.2, 0.1, 0.05,
                      {"Measured and diffraction densities differ by > 20%",
                       "Measured and diffraction densities differ by > 10%",
                       "Measured and diffraction densities differ by > 5%"})
      .empty();
}

}  // namespace orvex
