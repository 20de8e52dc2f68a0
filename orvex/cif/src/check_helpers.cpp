// Helpers of the validation tests that read chemistry and atom sites of the current block: the heaviest
// element of the sum formula, the splitting of a moiety formula, the weight of the atom sites, the
// element of an atom label and a number from a text.
#include "orvex/cif/check_validation.hpp"
#include "check_chemistry.hpp"
#include "check_text.hpp"

#include <charconv>
#include <cmath>

namespace orvex {

namespace {

// The point is in the set, so a fractional multiplier such as 0.5 counts as numeric; a blank or a
// sign does not.
constexpr std::string_view digit_set = "0123456789.";
bool in_digit_set(char c) { return digit_set.find(c) != std::string_view::npos; }
bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

// A type symbol from an atom-type or atom-site value: C1 gives C, O2- gives O, CL gives Cl.
std::string type_symbol(std::string_view value) {
  std::string s = check_text::upper(check_text::trimmed(value));
  if (s.size() > 2) s.resize(2);
  // The second character stays only if it is a letter: "Fe3+" is cut to "FE" and becomes "Fe",
  // while "H1" falls back to "H". An empty value stays empty.
  if (s.size() == 2) {
    s[1] = static_cast<char>(std::tolower(static_cast<unsigned char>(s[1])));
    if (!is_letter(s[1])) s.resize(1);
  }
  return s;
}

// The alert text in PARSEFORMULAMOIETY spells out the same 20, so the two must change together.
constexpr int moiety_part_capacity = 20;

}  // namespace

// Returns 0 when there is no sum formula. A symbol the element table does not know has z = 0 and
// so cannot raise the maximum.
int ZMAX(CheckRun& run) {
  std::string sum;
  if (!run.cif.CHAR_("_chemical_formula_sum", sum)) return 0;
  const check_chemistry::Formula f = check_chemistry::formula(sum);
  int zmax = 0;
  for (int i = 0; i < f.n; ++i)
    zmax = std::max(zmax, check_chemistry::element(f.symbols[static_cast<std::size_t>(i)]).z);
  return zmax;
}

// Returns 0 on success and 1 at the first part that cannot be used. The steps depend on their
// order: charges are blanked before the multipliers are moved, and the parentheses are counted
// before they are searched. After a failure joined is empty, while parts holds whatever state was
// reached. The moiety is taken by value, so clearing the outputs cannot change it.
int PARSEFORMULAMOIETY(CheckRun& run, std::string moiety, std::string& joined, std::vector<std::string>& parts) {
  joined.clear();
  parts.clear();
  // Splitting at the commas; a blank remainder after the last one is no part.
  std::size_t start = 0;
  for (std::size_t comma = moiety.find(','); comma != std::string::npos; comma = moiety.find(',', start)) {
    // A blank stretch between two commas is kept as an empty part; only the last remainder is
    // dropped when blank.
    parts.push_back(check_text::trimmed(std::string_view(moiety).substr(start, comma - start)));
    start = comma + 1;
  }
  const std::string rest = check_text::trimmed(std::string_view(moiety).substr(start));
  if (!rest.empty()) parts.push_back(rest);
  if (static_cast<int>(parts.size()) > moiety_part_capacity) {
    ALERT(run, "C", "More than 20 parts in moiety : " + check_text::trimmed(moiety));
    return 1;
  }

  for (std::string& part : parts) {
    // Only the first sign of each kind is located, which is enough to detect a part that carries
    // both.
    const std::size_t p = part.find('+'), m = part.find('-');
    if (p != std::string::npos && m != std::string::npos) {
      ALERT(run, "C", "Both -ve and +ve charges in moiety ? : " + part);
      return 1;
    }
    const std::size_t sign = p != std::string::npos ? p : m;
    if (sign == std::string::npos) continue;
    // The charge is overwritten with blanks rather than erased, so the other characters keep their
    // positions: "H4 N1 1+" becomes "H4 N1" and trailing blanks.
    part[sign] = ' ';
    // Walks back over the digits in front of the sign and stops at the first other character, here
    // the blank after N1. The test precedes the decrement, so a sign at position 0 ends the loop
    // without wrapping the unsigned index.
    for (std::size_t k = sign; k-- > 0 && in_digit_set(part[k]);) part[k] = ' ';
  }

  for (const std::string& part : parts) {
    const auto opens = std::count(part.begin(), part.end(), '(');
    const auto closes = std::count(part.begin(), part.end(), ')');
    if (opens != closes) {
      ALERT(run, "C", "Unmatched parentheses in moiety : " + part);
      return 1;
    }
    // The counts are equal here, so this rejects any part with more than one pair, side by side as
    // well as nested.
    if (closes > 1) {
      ALERT(run, "C", "Illegal nested parentheses in moiety : " + part);
      return 1;
    }
  }

  // Moves a multiplier from the front of the parentheses to the back: "2(H4 N)1+", already blanked
  // to "2(H4 N)  ", becomes "(H4 N)2". The multiplier overwrites as many of the following
  // characters as it has itself, which takes up the blanks left by a charge.
  for (std::string& part : parts) {
    const std::size_t open = part.find('(');
    if (open == std::string::npos || open == 0) continue;
    const std::string multiplier = part.substr(0, open);
    // A blank between number and parenthesis also fails here, so "2 (H2 O)" raises the alert.
    if (!std::all_of(multiplier.begin(), multiplier.end(), in_digit_set)) {
      ALERT(run, "C", "Non-numeric characters before parentheses in moiety : " + part);
      return 1;
    }
    const std::size_t close = part.rfind(')');
    std::string moved = std::string(open, ' ') + part.substr(open, close - open + 1);
    std::string after = close + 1 < part.size() ? part.substr(close + 1) : std::string();
    after.replace(0, std::min(after.size(), multiplier.size()), multiplier);
    part = check_text::trimmed(moved + after);
  }

  for (const std::string& part : parts) joined += check_text::right_trimmed(part) + " ";
  return 0;
}

// Needs the operators that SYMMOPS stores in the run, because SGMULT counts them at each position.
// A bad type list returns 0.0; a problem at an atom site ends the walk and returns the sum so far.
// Only mode 1 reports a missing type list.
double SUMWT(CheckRun& run, int mode) {
  struct AtomType {
    std::string symbol;
    double weight = 0.0;
  };
  std::vector<AtomType> types;
  run.cif.SET_LOOP_(false);
  do {
    std::string value;
    if (!run.cif.CHAR_("_atom_type_symbol", value)) {
      if (mode == 1) ABSENT(run, "A", "_atom_type_symbol");
      return 0.0;
    }
    types.push_back({type_symbol(value), 0.0});
  } while (run.cif.LOOP_());
  // All types are resolved before any atom is read, so one unknown type gives 0.0 even if no atom
  // uses it.
  for (AtomType& t : types) {
    const check_chemistry::Element e = check_chemistry::element(t.symbol);
    if (e.z == 0) {
      ALERT(run, "A", "Urecognisable atom type : " + t.symbol);
      return 0.0;
    }
    t.weight = e.weight();
  }

  const bool have_type_symbols = run.cif.TEST_("_atom_site_type_symbol");
  double sum = 0.0;
  // One walk over the atom sites from the first packet: each site is counted once.
  run.cif.SET_LOOP_(false);
  do {
    std::string value;
    std::string symbol;
    if (have_type_symbols && run.cif.CHAR_("_atom_site_type_symbol", value)) {
      symbol = type_symbol(value);
    } else if (run.cif.CHAR_("_atom_site_label", value)) {
      // CHECK_LABEL overwrites its argument, so it works on a copy and the message can still show
      // the label as given.
      std::string label = value;
      int ierr = 0;
      CHECK_LABEL(label, ierr);
      if (ierr) {
        COMMENT(run, "Item _atom_site_type_symbol missing. Interpret labels.");
        COMMENT(run, "Uninterpretable atom label : " + value);
        break;
      }
      symbol = type_symbol(label);
    } else {
      ABSENT(run, "A", "_atom_site_type_symbol");
      break;
    }
    // A site without a readable occupancy counts as fully occupied.
    double occupancy = 1.0, su = 0.0;
    double v = 0.0;
    if (run.cif.NUMD_("_atom_site_occupancy", v, su)) occupancy = v;
    std::array<double, 3> xyz{};
    bool have_z = false;
    if (run.cif.NUMD_("_atom_site_fract_x", v, su)) xyz[0] = v;
    if (run.cif.NUMD_("_atom_site_fract_y", v, su)) xyz[1] = v;
    if (run.cif.NUMD_("_atom_site_fract_z", v, su)) {
      xyz[2] = v;
      have_z = true;
    }
    // Without a z coordinate the site is treated as a general position.
    const double multiplicity = have_z ? SGMULT(run, xyz) : 1.0;
    // Ends the run before the division below; an empty operator store would give a multiplicity of
    // 0.
    if (!(multiplicity > 0.0)) ERRSTOP(run, "MULT is zero or less !");
    const AtomType* match = nullptr;
    for (const AtomType& t : types)
      if (t.symbol == symbol) match = &t;
    if (!match) {
      std::string a2 = symbol;
      a2.resize(2, ' ');
      ALERT(run, "A", "Atom type " + a2 + " has no match with given atom_type_symbol");
      break;
    }
    // An atom on an inversion centre at the origin, with the operators x,y,z and -x,-y,-z, has
    // multiplicity 2 and adds half its weight. CELLZ_01 multiplies by the 2 operators again, so
    // the atom counts once per cell.
    sum += match->weight * occupancy / multiplicity;
  } while (run.cif.LOOP_());
  return sum;
}

// Works in place: "FE1A" becomes "Fe" and "C12" becomes "C". The label is replaced even when ierr
// is set to 1.
void CHECK_LABEL(std::string& label, int& ierr) {
  ierr = 0;
  std::string s = check_text::lower(check_text::trimmed(label));
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  if (s.size() > 2) s.resize(2);
  if (s.size() == 2 && !(s[1] >= 'a' && s[1] <= 'z')) s.resize(1);
  label = s;
  if (check_chemistry::element(s).z == 0) ierr = 1;
}

// Fields count from 1, and a run of blanks and commas is one separator, so in "1.5,,3.0" the
// second field is 3.0.
double READBUF(std::string_view line, int k) {
  int field = 0;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',')) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != ',') ++i;
    if (++field == k) {
      const std::string_view text = line.substr(start, i - start);
      double value = 0.0;
      const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole field must be a number: "1.5(2)" leaves "(2)" unread and gives 0.0. A caller
      // cannot tell this from a true zero or from a field that is not there.
      return ec == std::errc() && end == text.data() + text.size() && std::isfinite(value) ? value : 0.0;
    }
  }
  return 0.0;
}

}  // namespace orvex
