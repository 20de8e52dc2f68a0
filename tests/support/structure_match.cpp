// The comparisons of solutions with published structures, compiled once for every test that uses them.
#include "orvex_test/structure_match.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <sstream>

namespace orvex::match_test {

namespace {

// The index in the table plus one is the atomic number: "S" at index 15 gives 16. The symbol is
// compared in upper case, and one that is not among these 36 counts as carbon (6).
int atomic_number(std::string el) {
  static const char* names[] = {"H",  "HE", "LI", "BE", "B",  "C",  "N",  "O",  "F",  "NE", "NA", "MG",
                                "AL", "SI", "P",  "S",  "CL", "AR", "K",  "CA", "SC", "TI", "V",  "CR",
                                "MN", "FE", "CO", "NI", "CU", "ZN", "GA", "GE", "AS", "SE", "BR", "KR"};
  for (auto& c : el) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int i = 0; i < 36; ++i)
    if (el == names[i]) return i + 1;
  return 6;
}

// The instructions of a SHELX file, whose numbers (UNIT 2 2 36 6 24, ZERR 4 0.001 ...) can look like an
// atom's type and coordinates.
bool is_instruction(const std::string& key) {
  // The key must come in upper case and match whole. Suffixed forms such as DFIX_2 are not found
  // here, but read_res drops them by its limit of four characters.
  static const char* const names[] = {
      "TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "DISP", "UNIT", "LAUE", "REM",  "MORE", "TIME", "END",
      "HKLF", "OMIT", "SHEL", "BASF", "TWIN", "EXTI", "SWAT", "HOPE", "MERG", "SPEC", "RESI", "MOVE", "ANIS",
      "AFIX", "HFIX", "FRAG", "FEND", "EXYZ", "EADP", "EQIV", "CONN", "PART", "BIND", "FREE", "DFIX", "DANG",
      "BUMP", "SAME", "SADI", "CHIV", "FLAT", "DELU", "SIMU", "RIGU", "DEFS", "ISOR", "NCSY", "SUMP", "L.S.",
      "CGLS", "BLOC", "DAMP", "STIR", "WGHT", "FVAR", "BOND", "CONF", "MPLA", "RTAB", "HTAB", "LIST", "ACTA",
      "SIZE", "TEMP", "WPDB", "FMAP", "GRID", "PLAN", "MOLE", "ESEL", "PATT", "PSEE", "PHAS", "SPIN", "TEXP",
      "TREF", "SUBS", "EGEN", "INIT", "PHAN", "VECT", "SLIM", "ABIN", "ANSC", "ANSR", "NEUT", "XNPD", "PRIG"};
  return std::find(std::begin(names), std::end(names), key) != std::end(names);
}

// "0.5+Y" as "12/24+Y": decimal translations written as fractions for gemmi's parser.
std::string fractions(const std::string& t) {
  std::string out;
  for (std::size_t i = 0; i < t.size();) {
    if (std::isdigit(static_cast<unsigned char>(t[i])) ||
        (t[i] == '.' && i + 1 < t.size() && std::isdigit(static_cast<unsigned char>(t[i + 1])))) {
      std::size_t j = i;
      while (j < t.size() && (std::isdigit(static_cast<unsigned char>(t[j])) || t[j] == '.')) ++j;
      const std::string num = t.substr(i, j - i);
      // Only numbers with a decimal point are converted, rounded to the nearest 24th: "0.333"
      // gives 7.992 and so "8/24". The digits of "1/2" have no point and pass through unchanged.
      if (num.find('.') != std::string::npos)
        out += std::to_string(std::lround(std::stod(num) * 24)) + "/24";
      else
        out += num;
      i = j;
    } else {
      out += t[i++];
    }
  }
  return out;
}

// x -> x + s (s in 24ths of a cell, gemmi's translation unit) maps the group onto itself: every operator (R, t) has a
// partner (R, t + (R - 1) s) modulo whole cells.
bool keeps_group(const Structure& s, const int shift[3]) {
  constexpr int D = gemmi::Op::DEN;
  static_assert(D == 24);
  for (const auto& op : s.ops) {
    std::array<int, 3> want{};
    for (int i = 0; i < 3; ++i) {
      // v becomes t - s + R s in 24ths. For an inversion at the origin, s = 12 gives -24, a whole
      // cell, so a half shift is allowed; s = 6 gives -12, which has no partner. Rotation entries
      // are stored times 24, hence the division by D.
      int v = op.tran[i] - shift[i];
      for (int j = 0; j < 3; ++j) v += op.rot[i][j] / D * shift[j];
      want[static_cast<std::size_t>(i)] = v;
    }
    bool partner = false;
    for (const auto& other : s.ops) {
      // In a centred group several operators share one rotation and differ in translation, so the
      // search goes on through all of them.
      if (other.rot != op.rot) continue;
      bool same = true;
      // The % of a negative number is negative or zero in C++; adding D before the second % brings
      // it into 0 to 23.
      for (int i = 0; i < 3; ++i) same = same && ((other.tran[i] - want[static_cast<std::size_t>(i)]) % D + D) % D == 0;
      partner = partner || same;
    }
    if (!partner) return false;
  }
  return true;
}

}  // namespace

// strtod must stop at the very end of the text, so "0.5(2)" and "C1" are refused. An empty text
// would also stop at its end, hence the separate test.
bool is_number(const std::string& s) {
  char* end = nullptr;
  std::strtod(s.c_str(), &end);
  return end && *end == '\0' && !s.empty();
}

// Reads the file once from top to bottom. Atom lines are interpreted with the SFAC, FVAR and PART
// values read so far, so those cards must stand above the atoms they govern. LATT and SYMM are
// only collected on the way and multiplied out into the whole group after the last line.
Structure read_res(const std::filesystem::path& file) {
  Structure s;
  std::ifstream in(file);
  std::string line;
  std::vector<std::string> sfac;
  // Without a LATT card the structure counts as primitive and centrosymmetric, as LATT 1 says.
  int latt = 1;
  // SHELX files leave the identity out of their SYMM cards, so it is put in first.
  std::vector<gemmi::Op> symm{gemmi::Op::identity()};
  bool in_atoms = true;
  // The entry at index 0 is a filler: the first FVAR number lands at index 1, so fvar[m] is free
  // variable m, also when the values run over several FVAR cards.
  std::vector<double> fvar{1.0};
  int part = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream ls(line);
    std::vector<std::string> tok;
    for (std::string t; ls >> t;) tok.push_back(t);
    if (tok.empty()) continue;
    std::string key = tok[0];
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    if (key == "CELL" && tok.size() >= 8) {
      // The first number on the CELL card is the wavelength, so the cell starts at the third
      // token.
      for (int i = 0; i < 6; ++i) s.cell[i] = std::stod(tok[static_cast<std::size_t>(i) + 2]);
    } else if (key == "LATT") {
      latt = std::stoi(tok[1]);
    } else if (key == "SYMM") {
      // Taken from the line and not from the tokens, because an operator such as "-X, 0.5+Y, -Z"
      // is split at its spaces there.
      symm.push_back(gemmi::parse_triplet(fractions(line.substr(4))));
    } else if (key == "SFAC") {
      sfac.assign(tok.begin() + 1, tok.end());
    } else if (key == "FVAR") {
      for (std::size_t i = 1; i < tok.size(); ++i)
        if (is_number(tok[i])) fvar.push_back(std::stod(tok[i]));
    } else if (key == "PART" && tok.size() >= 2 && is_number(tok[1])) {
      // A negative part number names the same alternative as the positive one here: PART -1 is
      // stored as 1.
      part = std::abs(std::stoi(tok[1]));
    } else if (key == "HKLF" || key == "END") {
      // What follows is not read as atoms: SHELX lists its difference peaks there, in lines shaped
      // like atom lines.
      in_atoms = false;
    } else if (in_atoms && tok.size() >= 5 && key.size() <= 4 && !is_instruction(key) && !sfac.empty() &&
               is_number(tok[1]) && is_number(tok[2]) && is_number(tok[3]) && is_number(tok[4]) &&
               tok[1].find('.') == std::string::npos) {
      // The type counts from 1 into the SFAC list. The test above refuses a decimal point in it,
      // which tells an atom line from other rows of numbers.
      const int type = std::stoi(tok[1]);
      if (type < 1 || type > static_cast<int>(sfac.size())) continue;
      const int z = atomic_number(sfac[static_cast<std::size_t>(type) - 1]);
      if (z == 1) continue;
      // Site occupation: SHELX codes 10m + p (m = 1 fixed, m > 1 free variable m, negative 1 - fv).
      double occupancy = 1.0;
      if (tok.size() >= 6 && is_number(tok[5])) {
        const double v = std::stod(tok[5]);
        // With free variable 2 at 0.7: 11.0 gives m = 1, p = 1 and occupancy 1; 10.5 gives 0.5;
        // 21.0 gives 0.7; -21.0 gives 0.3. A value below 10 is taken as it is, and where free
        // variable m has not been read the occupancy stays 1.
        const int m = static_cast<int>(std::fabs(v) / 10.0);
        const double p = std::fabs(v) - 10.0 * m;
        if (m == 0)
          occupancy = v;
        else if (m == 1)
          occupancy = p;
        else if (static_cast<std::size_t>(m) < fvar.size())
          occupancy = v > 0 ? fvar[static_cast<std::size_t>(m)] * p : (1.0 - fvar[static_cast<std::size_t>(m)]) * p;
      }
      // A carbon at half occupancy thus weighs 3.
      Atom a{tok[0], {std::stod(tok[2]), std::stod(tok[3]), std::stod(tok[4])}, z * occupancy, occupancy, part};
      s.atoms.push_back(a);
    }
  }
  // The sign of LATT tells whether there is an inversion at the origin, its size the lattice type.
  s.centrosymmetric = latt > 0;
  std::vector<std::array<int, 3>> centring{{0, 0, 0}};
  const int lt = std::abs(latt);
  const int H = gemmi::Op::DEN / 2;
  if (lt == 2) centring.push_back({H, H, H});
  if (lt == 3) {
    // The obverse rhombohedral centring in 24ths: (2/3, 1/3, 1/3) and (1/3, 2/3, 2/3).
    centring.push_back({16, 8, 8});
    centring.push_back({8, 16, 16});
  }
  if (lt == 4) {
    centring.push_back({0, H, H});
    centring.push_back({H, 0, H});
    centring.push_back({H, H, 0});
  }
  if (lt == 5) centring.push_back({0, H, H});
  if (lt == 6) centring.push_back({H, 0, H});
  if (lt == 7) centring.push_back({H, H, 0});
  // Each centring vector is combined with each SYMM operator, and with its inverse image where the
  // group is centrosymmetric: LATT 7 with one SYMM card gives 2 * 2 * 2 = 8 operators.
  // Translations are not reduced to one cell, so users of ops must compare them modulo 24.
  for (const auto& c : centring)
    for (const auto& op : symm) {
      gemmi::Op o = op;
      for (int i = 0; i < 3; ++i) o.tran[i] += c[i];
      s.ops.push_back(o);
      if (s.centrosymmetric) {
        gemmi::Op inv = o;
        inv.rot = o.negated_rot();
        // Inverting R x + t gives -R x - t, so the translation changes sign along with the
        // rotation.
        for (int i = 0; i < 3; ++i) inv.tran[i] = -o.tran[i];
        s.ops.push_back(inv);
      }
    }
  return s;
}

// Both parts of the operator are stored times 24 and divided here. The result is not brought back
// into the cell: the callers either take a nearest-image difference or use it in a periodic
// function.
std::array<double, 3> apply(const gemmi::Op& op, const double* x) {
  std::array<double, 3> out{};
  for (int i = 0; i < 3; ++i) {
    out[static_cast<std::size_t>(i)] = static_cast<double>(op.tran[i]) / gemmi::Op::DEN;
    for (int j = 0; j < 3; ++j)
      out[static_cast<std::size_t>(i)] += static_cast<double>(op.rot[i][j]) / gemmi::Op::DEN * x[j];
  }
  return out;
}

// Sums weight * exp(2 pi i h.x) over all atoms and operators, with no fall-off by angle or thermal
// motion. Where the sum nearly cancels, as for a systematically absent reflection, the phase is
// rounding noise; the magnitude lets a caller notice that.
double calc_phase(const Structure& s, int h, int k, int l, double* magnitude) {
  double a = 0, b = 0;
  for (const Atom& at : s.atoms)
    for (const auto& op : s.ops) {
      const auto x = apply(op, at.x);
      const double arg = 2.0 * std::numbers::pi * (h * x[0] + k * x[1] + l * x[2]);
      a += at.weight * std::cos(arg);
      b += at.weight * std::sin(arg);
    }
  if (magnitude) *magnitude = std::hypot(a, b);
  return std::atan2(b, a);
}

std::array<bool, 3> polar_axes(const Structure& s) {
  std::array<bool, 3> polar{true, true, true};
  for (const auto& op : s.ops)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        // Column i of the rotation is where a shift along axis i goes, and it must be that same
        // axis. For (-x, y + 1/2, -z) this leaves y alone as polar; an inversion clears all three
        // axes.
        const int want = i == j ? gemmi::Op::DEN : 0;
        if (op.rot[j][i] != want) polar[static_cast<std::size_t>(i)] = false;
      }
  return polar;
}

// Tries each combination of 24ths along the non-polar axes with the polar ones held at 0, then
// spreads the survivors over the polar grid. In P21 x and z may be 0 or 1/2, which with 96 steps
// along y makes 4 * 96 = 384 shifts; P-1 has 8. With steps = 1 the polar axes stay at 0.
std::vector<std::array<double, 3>> allowed_shifts(const Structure& s, int steps) {
  const auto polar = polar_axes(s);
  std::vector<std::vector<int>> fixed(3);
  for (int i = 0; i < 3; ++i) {
    if (polar[static_cast<std::size_t>(i)])
      fixed[static_cast<std::size_t>(i)] = {0};
    else
      for (int k = 0; k < 24; ++k) fixed[static_cast<std::size_t>(i)].push_back(k);
  }
  std::vector<std::array<double, 3>> out;
  for (int a : fixed[0])
    for (int b : fixed[1])
      for (int c : fixed[2]) {
        const int k24[3] = {a, b, c};
        if (!keeps_group(s, k24)) continue;
        std::vector<std::vector<double>> per(3);
        for (int i = 0; i < 3; ++i) {
          if (polar[static_cast<std::size_t>(i)])
            for (int k = 0; k < steps; ++k) per[static_cast<std::size_t>(i)].push_back(static_cast<double>(k) / steps);
          else
            per[static_cast<std::size_t>(i)] = {k24[i] / 24.0};
        }
        for (double x : per[0])
          for (double y : per[1])
            for (double z : per[2]) out.push_back({x, y, z});
      }
  return out;
}

// Tries both hands at all allowed origins and keeps the lowest mean. The calculated phases depend
// on neither, so they are computed once. Without reflections the mean is 0/0, which min passes
// over, and the result stays at 1e9.
double phase_error(const Structure& s, const std::vector<PhasedReflection>& refl) {
  std::vector<double> calc(refl.size());
  for (std::size_t i = 0; i < refl.size(); ++i) calc[i] = calc_phase(s, refl[i].h, refl[i].k, refl[i].l);
  double best = 1e9;
  for (int hand : {1, -1}) {
    // With an inversion in the group both hands are the same structure.
    if (hand < 0 && s.centrosymmetric) break;
    // A polar step of 1/96 turns a phase by 3.75 degrees per unit of the index along that axis.
    for (const auto& d : allowed_shifts(s, 96)) {
      double sum = 0, wsum = 0;
      for (std::size_t i = 0; i < refl.size(); ++i) {
        const auto& r = refl[i];
        // Moving the atoms by d adds 2 pi h.d to the calculated phase; the opposite hand negates
        // the phase.
        const double shift = 2.0 * std::numbers::pi * (r.h * d[0] + r.k * d[1] + r.l * d[2]);
        // remainder takes the short way round the circle, so 350 and 10 degrees are 20 apart and
        // not 340.
        double diff = std::remainder(hand * refl[i].phi - calc[i] - shift, 2.0 * std::numbers::pi);
        // Errors of 40 degrees at e = 2 and 10 degrees at e = 1 average to (80 + 10) / 3 = 30.
        sum += r.e * std::fabs(diff);
        wsum += r.e;
      }
      best = std::min(best, sum / wsum * 180.0 / std::numbers::pi);
    }
  }
  return best;
}

// Unlike read_res this goes on past HKLF and END, so that peaks listed after them count as sites,
// and it filters by neither element nor occupancy.
std::vector<std::array<double, 3>> read_result_sites(const std::filesystem::path& file) {
  std::vector<std::array<double, 3>> sites;
  std::ifstream in(file);
  std::string line;
  // Keeps rows such as "UNIT 2 2 36 6", which have the four numbers of an atom line, from being
  // read as sites.
  static const char* keys[] = {"TITL", "CELL", "ZERR", "LATT", "SYMM", "SFAC", "UNIT", "FVAR", "HKLF", "END",
                               "FMAP", "PLAN", "L.S.", "BOND", "WGHT", "REM",  "MOLE", "LIST", "TREF"};
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<std::string> tok;
    for (std::string t; ls >> t;) tok.push_back(t);
    if (tok.size() < 5) continue;
    std::string key = tok[0];
    std::transform(key.begin(), key.end(), key.begin(), [](unsigned char c) { return std::toupper(c); });
    bool keyword = false;
    for (const char* k : keys) keyword = keyword || key == k;
    if (keyword || !is_number(tok[1]) || !is_number(tok[2]) || !is_number(tok[3]) || !is_number(tok[4])) continue;
    sites.push_back({std::stod(tok[2]), std::stod(tok[3]), std::stod(tok[4])});
  }
  return sites;
}

double dist2(const double* cell, const double* d) {
  const double ca = std::cos(cell[3] * std::numbers::pi / 180), cb = std::cos(cell[4] * std::numbers::pi / 180),
               cg = std::cos(cell[5] * std::numbers::pi / 180);
  const double a = cell[0], b = cell[1], c = cell[2];
  // The squared length by the law of cosines in three dimensions. Lengths are in A and angles in
  // degrees, in the order of the CELL card; in a right-angled cell the three mixed terms vanish.
  return a * a * d[0] * d[0] + b * b * d[1] * d[1] + c * c * d[2] * d[2] + 2 * b * c * ca * d[1] * d[2] +
         2 * a * c * cb * d[0] * d[2] + 2 * a * b * cg * d[0] * d[1];
}

// Collects candidate shifts for each hand, counts the atoms that land on a site under each, and
// keeps the flags of the best. Without atoms or sites all flags are false.
std::vector<bool> matched_atoms(const Structure& s, const std::vector<std::array<double, 3>>& sites, double tolerance) {
  std::vector<bool> best_found(s.atoms.size(), false);
  if (s.atoms.empty() || sites.empty()) return best_found;
  const auto polar = polar_axes(s);
  const double tol2 = tolerance * tolerance;
  std::vector<bool> found_now(s.atoms.size());
  auto count = [&](int hand, const std::array<double, 3>& shift) {
    int n = 0;
    for (std::size_t k = 0; k < s.atoms.size(); ++k) {
      const Atom& at = s.atoms[k];
      // Hand and shift act before the operators. That is valid because an allowed shift maps the
      // group onto itself.
      const double x0[3] = {hand * at.x[0] + shift[0], hand * at.x[1] + shift[1], hand * at.x[2] + shift[2]};
      bool found = false;
      for (const auto& op : s.ops) {
        const auto x = apply(op, x0);
        for (const auto& site : sites) {
          double d[3];
          // The difference to the nearest lattice copy: a site at 0.98 and an atom at 0.02 are
          // -0.04 apart, not 0.96.
          for (int i = 0; i < 3; ++i)
            d[i] = std::remainder(site[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)], 1.0);
          // A site is not used up by a match, so two atoms within the tolerance of one site both
          // count as found.
          if (dist2(s.cell, d) <= tol2) {
            found = true;
            break;
          }
        }
        if (found) break;
      }
      // found_now is overwritten by each call of count, so the caller must copy it before trying
      // the next shift.
      found_now[k] = found;
      n += found ? 1 : 0;
    }
    return n;
  };
  int best = 0;
  for (int hand : {1, -1}) {
    if (hand < 0 && s.centrosymmetric) break;
    std::vector<std::array<double, 3>> shifts;
    for (const auto& d : allowed_shifts(s, 1)) shifts.push_back(d);
    if (polar[0] || polar[1] || polar[2]) {
      // Polar shifts that put one of the first published atoms on a site.
      std::vector<std::array<double, 3>> more;
      // An atom the solution lacks gives no true shift, so several are tried. An operator passes a
      // shift along a polar axis through unchanged, so the gap between a site and the atom's image
      // is the shift itself. Four atoms, 2 operators, 50 sites and 4 base shifts make 1600
      // candidates.
      for (std::size_t a = 0; a < std::min<std::size_t>(4, s.atoms.size()); ++a)
        for (const auto& op : s.ops) {
          const double x0[3] = {hand * s.atoms[a].x[0], hand * s.atoms[a].x[1], hand * s.atoms[a].x[2]};
          const auto x = apply(op, x0);
          for (const auto& site : sites)
            for (const auto& base : shifts) {
              std::array<double, 3> d = base;
              for (int i = 0; i < 3; ++i)
                if (polar[static_cast<std::size_t>(i)])
                  d[static_cast<std::size_t>(i)] = site[static_cast<std::size_t>(i)] - x[static_cast<std::size_t>(i)];
              more.push_back(d);
            }
        }
      shifts = more;
    }
    // A tie keeps the earlier candidate, so the hand as published wins over its mirror image at an
    // equal count.
    for (const auto& d : shifts)
      if (const int n = count(hand, d); n > best) {
        best = n;
        best_found = found_now;
      }
  }
  return best_found;
}

double matched_fraction(const Structure& s, const std::vector<std::array<double, 3>>& sites, double tolerance) {
  // Guards the division below; a structure without atoms scores 0.
  if (s.atoms.empty()) return 0;
  const auto found = matched_atoms(s, sites, tolerance);
  return static_cast<double>(std::count(found.begin(), found.end(), true)) / static_cast<double>(s.atoms.size());
}

// With ten ordered atoms and one site split over two parts, twelve atoms make eleven positions. If
// just one alternative is missed this gives 11/11, where matched_fraction gives 11/12.
double matched_position_fraction(const Structure& s, const std::vector<std::array<double, 3>>& sites,
                                 double tolerance) {
  if (s.atoms.empty()) return 0;
  const auto found = matched_atoms(s, sites, tolerance);
  std::vector<bool> grouped(s.atoms.size(), false);
  int positions = 0, hit = 0;
  for (std::size_t i = 0; i < s.atoms.size(); ++i) {
    if (grouped[i]) continue;
    bool any = found[i];
    grouped[i] = true;
    if (s.atoms[i].part > 0) {
      std::vector<int> parts_done{s.atoms[i].part};
      for (std::size_t j = i + 1; j < s.atoms.size(); ++j) {
        const int part = s.atoms[j].part;
        // One partner is taken from each other part; ordered atoms and those already paired are
        // passed over.
        if (part == 0 || grouped[j] || std::find(parts_done.begin(), parts_done.end(), part) != parts_done.end())
          continue;
        // The nearest unpaired atom of this part is the alternative.
        std::size_t nearest = j;
        double nearest_d2 = 1e30;
        // Starting at j misses nothing, since j is the first unpaired atom of its part. There is
        // no limit on the distance: the nearest one is taken however far it lies.
        for (std::size_t k = j; k < s.atoms.size(); ++k) {
          if (grouped[k] || s.atoms[k].part != part) continue;
          double d[3];
          for (int c = 0; c < 3; ++c) d[c] = std::remainder(s.atoms[k].x[c] - s.atoms[i].x[c], 1.0);
          if (const double d2 = dist2(s.cell, d); d2 < nearest_d2) {
            nearest_d2 = d2;
            nearest = k;
          }
        }
        grouped[nearest] = true;
        any = any || found[nearest];
        parts_done.push_back(part);
      }
    }
    // Counted once per group. An atom left without a partner is a position of its own, so there is
    // at least one and the division holds.
    ++positions;
    hit += any ? 1 : 0;
  }
  return static_cast<double>(hit) / static_cast<double>(positions);
}

}  // namespace orvex::match_test
