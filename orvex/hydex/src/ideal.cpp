/*
 * Fits one molecular fragment onto another by least squares, pairing atoms that carry the same
 * label, and writes both as an XYZ file. run_ideal drives the work: read_sets turns the cards of
 * ideal.ins into two sets of Cartesian atoms in a FragmentStore, fit_sets superposes set 2 on set
 * 1, and xyz_text formats the pair. The store is the shared state: fit_sets moves set 2 in place
 * and leaves set 1 alone, so xyz_text belongs after a fit that ended as fitted. Progress goes line
 * by line through a Listing callback, which run_ideal sends both to the window and into ideal.lst.
 */
#include "orvex/hydex/ideal.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "fortio/format.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/text.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::ideal {

namespace fs = std::filesystem;

namespace {

constexpr double to_degrees = 57.29578;

template <class... Args>
std::string formatted(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

using xtalmath::el;

Mat3 identity() { return {1, 0, 0, 0, 1, 0, 0, 0, 1}; }

// The matrix of these three rows.
Mat3 from_rows(const Vec3& r1, const Vec3& r2, const Vec3& r3) {
  // Mat3 is stored by columns, so the rows are interleaved here; a literal written row by row
  // would give the transpose. el(m, i, j) hides this and counts i and j from 1.
  return {r1[0], r2[0], r3[0], r1[1], r2[1], r3[1], r1[2], r2[2], r3[2]};
}

Vec3 times(const Mat3& m, const Vec3& v) {
  Vec3 r{};
  for (int i = 1; i <= 3; ++i) r[i - 1] = el(m, i, 1) * v[0] + el(m, i, 2) * v[1] + el(m, i, 3) * v[2];
  return r;
}

// Labels are held at exactly four characters because fit_sets compares them whole: "C1" becomes
// "C1" and two blanks, while "CARB12" is cut to "CARB".
std::string padded4(std::string_view text) {
  std::string s(text.substr(0, std::min<std::size_t>(4, text.size())));
  s.resize(4, ' ');
  return s;
}

// The rotation of three direction pairs (azimuth, elevation, twist), each given as (cos, -sin) or
// (cos, sin) as the callers build them.
Mat3 rotation_of(double a1, double a2, double a3, double a4, double a5, double a6) {
  // The rows are orthonormal only if (a1, a2), (a3, a4) and (a5, a6) each have unit length, hence
  // the normalise calls in front of it. With the arguments that orient in fit_sets passes, the
  // first row is (p m, q m, o), the unit vector that is to lie along X.
  return from_rows({a4 * a2, -a4 * a1, a3}, {a6 * a1 + a5 * a3 * a2, a6 * a2 - a5 * a3 * a1, -a5 * a4},
                   {a5 * a1 - a6 * a3 * a2, a5 * a2 + a6 * a3 * a1, a6 * a4});
}

// The inverse by cofactors; a singular matrix stays as it is (the shifts are then formed with it).
void invert(Mat3& a) {
  Mat3 c{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Cyclic indices give each cofactor its sign without a separate factor: i = 0, j = 0 takes
      // rows 2, 3 and columns 2, 3, and i = 0, j = 1 takes rows 2, 3 and columns 3, 1.
      const int i1 = (i + 1) % 3 + 1, i2 = (i + 2) % 3 + 1, j1 = (j + 1) % 3 + 1, j2 = (j + 2) % 3 + 1;
      el(c, i + 1, j + 1) = el(a, i1, j1) * el(a, i2, j2) - el(a, i1, j2) * el(a, i2, j1);
    }
  const double det = el(a, 1, 1) * el(c, 1, 1) + el(a, 1, 2) * el(c, 1, 2) + el(a, 1, 3) * el(c, 1, 3);
  if (det == 0) return;
  // Reading c as (j, i) transposes the cofactors. They sit in their own matrix, so a can be
  // overwritten on the way.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) el(a, i, j) = el(c, j, i) / det;
}

// A direction pair made unit length; a vanishing one becomes (1, 0).
void normalise(double& a, double& b) {
  // The fallback is still a unit pair, which rotation_of needs. It fixes an angle that the atoms
  // leave open, such as the twist about a line on which they all lie.
  const double r = std::sqrt(a * a + b * b);
  if (r >= 1.0e-5) {
    a /= r;
    b /= r;
  } else {
    a = 1;
    b = 0;
  }
}

void rotate_all(std::vector<FragmentAtom>& atoms, const Mat3& r) {
  for (FragmentAtom& atom : atoms) atom.xyz = times(r, atom.xyz);
}

// The skipped instructions of SHELX mode, four characters in lower case.
bool skipped_instruction(std::string_view keyword) {
  // Expects a keyword in lower case and padded to four characters, as in "rem ". In SHELX mode a
  // word that is neither listed here nor handled by CardReader itself is taken for an atom label.
  static constexpr std::string_view table[] = {
      "titl", "    ", "zerr", "latt", "symm", "sfac", "unit", "temp", "size", "hklf", "omit", "exti", "merg", "move",
      "anis", "afix", "hfix", "frag", "fend", "eqiv", "conn", "part", "bind", "free", "dfix", "same", "flat", "isor",
      "l.s.", "bloc", "damp", "wght", "fvar", "bond", "conf", "mpla", "list", "fmap", "grid", "plan", "mole", "acta",
      "end ", "disp", "laue", "rem ", "more", "time", "shel", "basf", "twin", "swat", "spec", "resi", "rtab", "exyz",
      "eadp", "bump", "sadi", "chiv", "delu", "simu", "defs", "sump", "cgls", "slim", "wpdb"};
  return std::find(std::begin(table), std::end(table), keyword) != std::end(table);
}

// For a cell the values are a, b, c and the three angles, for an atom x, y, z. The seventh place
// exists for the extra number of SHELX mode, which next moves behind the others; places not read
// stay zero.
struct Card {
  enum Kind { end_of_data, invert, end_of_set, cell, atom } kind = end_of_data;
  std::string keyword;  // the atom's label for an atom card
  std::array<double, 7> values{};
};

// The SHELX or XRAY mode lasts until the next switch, also from set 1 into set 2, since read_sets
// uses one reader for both. The stream and the listing are held by reference and must outlive the
// reader.
class CardReader {
 public:
  CardReader(std::istream& in, const Listing& out) : in_(in), out_(out) {}

  // Returns the next card that carries data or ends a set, passing over mode switches and skipped
  // instructions. FINI, the end of the stream and an ATOM card with nothing behind it all leave
  // the loop and come back as end_of_data. END has to be tested ahead of the skip table, which
  // lists it too.
  Card next() {
    std::string line;
    while (std::getline(in_, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // Padding or cutting to 80 columns lets the keyword and the data behind column 4 be taken
      // without length checks; text beyond column 80 is dropped.
      line.resize(std::max<std::size_t>(line.size(), 80), ' ');
      line.resize(80);
      std::string keyword = line.substr(0, 4);
      for (char& c : keyword) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      const std::string_view data = std::string_view(line).substr(4);
      if (keyword == "fini") break;
      if (keyword == "inve") return Card{Card::invert, keyword, {}};
      if (keyword == "end ") return Card{Card::end_of_set, keyword, {}};
      if (keyword == "shel") {
        shelx_ = true;
        continue;
      }
      if (keyword == "xray") {
        shelx_ = false;
        continue;
      }
      // SHELX lines carry one more number in front, the wavelength on CELL and the scattering
      // factor number on an atom, so n is 7 or 4 there instead of 6 or 3.
      const int mode = shelx_ ? 1 : 0;
      const bool cell = keyword == "cell";
      const int n = mode + (cell ? 6 : 3);
      if (shelx_ && skipped_instruction(keyword)) continue;
      std::size_t pos = 0;
      if (keyword == "atom") {
        while (pos < data.size() && data[pos] == ' ') ++pos;
        if (pos >= data.size()) break;
        // A label behind ATOM keeps its typed case apart from the first letter, whereas one in
        // columns 1 to 4 was lowered above. fit_sets matches case as well, so a label should be
        // written in the same style in both sets.
        keyword = padded4(data.substr(pos, 4));
        pos += 4;
      }
      Card card{cell ? Card::cell : Card::atom, keyword, {}};
      if (!cell) card.keyword[0] = xtalmath::to_upper(card.keyword[0]);
      for (int i = 0; i < n; ++i) card.values[static_cast<std::size_t>(i)] = read_card_number(data, pos);
      // Moves the extra number behind the wanted ones, so callers find them at index 0 in either
      // mode: for an atom, 1 0.1 0.2 0.3 becomes 0.1 0.2 0.3 1.
      if (shelx_) std::rotate(card.values.begin(), card.values.begin() + 1, card.values.begin() + n);
      return card;
    }
    out_(" End of data or blank card encountered");
    return Card{};
  }

 private:
  std::istream& in_;
  const Listing& out_;
  bool shelx_ = false;
};

// The angles are listed from the cosines the cell was made of, as they were worked with.
void list_cell(const xtalmath::UnitCell& cell, const Listing& out) {
  const xtalmath::Vec3& cosines = cell.cosines();
  out(" Cell:  " + formatted("(3F8.3,3F8.2)", cell.a(), cell.b(), cell.c(), std::acos(cosines[0]) * to_degrees,
                             std::acos(cosines[1]) * to_degrees, std::acos(cosines[2]) * to_degrees));
}

}  // namespace

// Reads the blank-delimited number at or after pos and leaves pos behind it, so repeated calls
// walk along the card; a card that has run out yields 0. Characters other than digits and the
// point are passed over, and a minus counts only in front. "-0.25" gathers 0, then 2 x 0.1, then 5
// x 0.01, and is negated at the end. Only a blank separates two numbers.
double read_card_number(std::string_view data, std::size_t& pos) {
  while (pos < data.size() && data[pos] == ' ') ++pos;
  if (pos >= data.size()) return 0;
  // Single precision, as the cards were always read.
  float value = 0, fraction = 0.1f;
  bool negative = false, after_point = false;
  if (data[pos] == '-') {
    negative = true;
    ++pos;
  }
  for (; pos < data.size() && data[pos] != ' '; ++pos) {
    const char c = data[pos];
    if (c == '.') {
      after_point = true;
    } else if (c >= '0' && c <= '9') {
      const float digit = static_cast<float>(c - '0');
      if (after_point) {
        value += digit * fraction;
        fraction *= 0.1f;
      } else {
        value = 10 * value + digit;
      }
    }
  }
  return negative ? -static_cast<double>(value) : static_cast<double>(value);
}

// The result is always two characters, upper case, as the columns of the XYZ file need. A second
// letter counts as part of the symbol, a digit does not: "Cl1" gives "CL" and "C1" gives "C" with
// a blank.
std::string element_symbol(std::string_view label) {
  std::string text(xtalmath::trim(label));
  std::string symbol = "  ";
  if (text.empty()) return symbol;
  symbol[0] = xtalmath::to_upper(text[0]);
  if (text.size() > 1) {
    const char second = xtalmath::to_upper(text[1]);
    if (second >= 'A' && second <= 'Z') symbol[1] = second;
  }
  return symbol;
}

// Builds the lower triangular matrix from fractional to Cartesian coordinates, with c along Z and
// b in the YZ plane. fit_sets relies on the zeros above the diagonal when it solves back for
// fractions, and the volume is the product of the diagonal for the same reason.
Orthogonalisation orthogonalise(const std::array<double, 6>& card, const Listing& out) {
  double a = card[0], b = card[1], c = card[2];
  // A value above 1 is an angle in degrees, anything else is already a cosine: 90 and 0 both
  // describe a right angle.
  double ca = card[3] > 1.0 ? std::cos(card[3] / to_degrees) : card[3];
  double cb = card[4] > 1.0 ? std::cos(card[4] / to_degrees) : card[4];
  double cg = card[5] > 1.0 ? std::cos(card[5] / to_degrees) : card[5];
  bool reciprocal_done = false;
  Orthogonalisation o;
  for (;;) {
    const double sa = std::sqrt(1 - ca * ca), sb = std::sqrt(1 - cb * cb), sg = std::sqrt(1 - cg * cg);
    // This is the cosine of the reciprocal angle gamma*, which is why it can serve unchanged as
    // cg2 when the cell is converted below.
    const double u = (cb * ca - cg) / sa / sb;
    o.m = from_rows({std::sqrt(1 - u * u) * sb * a, 0, 0}, {-u * sb * a, sa * b, 0}, {cb * a, ca * b, c});
    o.volume = el(o.m, 3, 3) * el(o.m, 2, 2) * el(o.m, 1, 1);
    list_cell(xtalmath::UnitCell::from_cosines(a, b, c, ca, cb, cg), out);
    // A volume below 1 Å^3 is no direct cell: the card gave the reciprocal one. Converted once only,
    // so a card that stays below 1 cannot loop.
    if (o.volume >= 1.0 || reciprocal_done) break;
    // The new values are all formed from the old ones before any is replaced. Axes of 0.1 with
    // right angles have a volume of 0.001, so each new axis is 0.1 x 0.1 / 0.001 = 10, and the
    // second pass lists and uses that cell.
    const double v = o.volume;
    const double ca2 = (cg * cb - ca) / sb / sg, cb2 = (cg * ca - cb) / sa / sg, cg2 = u;
    const double a2 = sa * c * b / v, b2 = sb * c * a / v, c2 = sg * b * a / v;
    ca = ca2, cb = cb2, cg = cg2, a = a2, b = b2, c = c2;
    reciprocal_done = true;
  }
  out(" Orthogonalisation matrix: ");
  for (int i = 1; i <= 3; ++i) out(formatted("(3F9.4)", el(o.m, i, 1), el(o.m, i, 2), el(o.m, i, 3)));
  out(" Cell volume = " + formatted("(F9.1)", o.volume));
  out("");
  return o;
}

// Reads set 1 and then set 2, each closed by its own END card; data that run out before the second
// END give ended_early. A CELL card acts on the atoms behind it, so it has to precede them.
ReadEnd read_sets(std::istream& in, FragmentStore& store, const Listing& out) {
  CardReader reader(in, out);
  store.set1.clear();
  store.set2.clear();
  for (int set = 1; set <= 2; ++set) {
    double inversion = 1;
    out("");
    out(" Beginning of data for set number" + formatted("(I2)", set));
    store.set2.clear();
    // Until a CELL card comes, set 2 is taken as Cartesian already, since the identity leaves its
    // coordinates unchanged.
    Mat3 reading = identity();
    std::vector<FragmentAtom>& atoms = set == 1 ? store.set1 : store.set2;
    for (bool in_set = true; in_set;) {
      const Card card = reader.next();
      switch (card.kind) {
      case Card::end_of_data: return ReadEnd::ended_early;
      case Card::invert:
        inversion = -1;
        out(" Coordinates for this set to be inverted");
        break;
      case Card::end_of_set:
        // The sign is applied at the END card, so INVE acts on all of set 2 wherever it stands in
        // the set. The atom lines listed up to then show the coordinates before the change of
        // sign.
        if (set == 2)
          for (FragmentAtom& atom : store.set2)
            for (double& x : atom.xyz) x *= inversion;
        in_set = false;
        break;
      case Card::cell: {
        const Orthogonalisation o = orthogonalise(
            {card.values[0], card.values[1], card.values[2], card.values[3], card.values[4], card.values[5]}, out);
        reading = o.m;
        // Kept beyond the reading because fit_sets expresses the fitted set 2 in fractions of this
        // cell.
        if (set == 1) store.cell1 = o.m;
        break;
      }
      case Card::atom: {
        if (atoms.size() >= static_cast<std::size_t>(MAX_SET_ATOMS)) {
          out(" More than" + formatted("(I5)", MAX_SET_ATOMS) + " atoms in set" + formatted("(I2)", set) +
              ": IDEAL cannot take this input");
          return ReadEnd::too_many_atoms;
        }
        if (atoms.empty()) out(" Name       xf      yf      zf         xo      yo      zo");
        const Vec3 given{card.values[0], card.values[1], card.values[2]};
        const FragmentAtom atom{card.keyword, times(set == 1 ? store.cell1 : reading, given)};
        atoms.push_back(atom);
        out(" " + atom.label + "  " +
            formatted("(3F8.4,3X,3F8.3)", given[0], given[1], given[2], atom.xyz[0], atom.xyz[1], atom.xyz[2]));
        break;
      }
      }
    }
  }
  return ReadEnd::complete;
}

namespace {

// The Gauss-Newton refinement of three rotation angles about Z, Y and X; set 2 is rotated in place by
// the shifts of each cycle. The shifts of the last cycle are listed but not applied.
FitStatus refine_rotation(FragmentStore& store, const std::vector<int>& match, const std::vector<Vec3>& copies,
                          int pairs, const Listing& out, const std::function<void(const std::string&)>& message,
                          FitOutcome& outcome) {
  Vec3 angles{};
  double rms = 10000.0;
  for (int cycle = 1;; ++cycle) {
    // The angles are the shifts found in the cycle before, zero in the first one, and are applied
    // to the already rotated atoms. They are therefore increments and not a running total.
    const double c1 = std::cos(angles[0]), s1 = std::sin(angles[0]), c2 = std::cos(angles[1]), s2 = std::sin(angles[1]),
                 c3 = std::cos(angles[2]), s3 = std::sin(angles[2]);
    Mat3 a{};
    Vec3 rhs{};
    const double previous = rms;
    double sum = 0;
    for (std::size_t k = 0; k < store.set2.size(); ++k) {
      Vec3& p = store.set2[k].xyz;
      const double x1 = p[0] * c1 + p[1] * s1, y1 = p[1] * c1 - p[0] * s1;
      const double x2 = x1 * c2 - p[2] * s2, z1 = p[2] * c2 + x1 * s2;
      const double y2 = y1 * c3 + z1 * s3, z2 = z1 * c3 - y1 * s3;
      // Unmatched atoms are rotated too, so the whole fragment moves as one body, but they add
      // nothing to the equations.
      p = {x2, y2, z2};
      if (match[k] < 0) continue;
      // Rows are x, y, z and columns the three angles: the derivatives of the rotated position at
      // the angles just applied. The sums below build the normal matrix a = JtJ and the right-hand
      // side Jt d.
      const Mat3 j =
          from_rows({y1 * c2, -z1, 0}, {y1 * s2 * s3 - x1 * c3, x2 * s3, z2}, {x1 * s3 + y1 * s2 * c3, x2 * c3, -y2});
      Vec3 d{};
      for (int i = 0; i < 3; ++i) {
        d[i] = copies[k][i] - p[i];
        sum += d[i] * d[i];
      }
      for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i) {
          rhs[r] += el(j, i + 1, r + 1) * d[i];
          for (int c = 0; c < 3; ++c) el(a, r + 1, c + 1) += el(j, i + 1, r + 1) * el(j, i + 1, c + 1);
        }
    }
    invert(a);
    angles = times(a, rhs);
    // This is the misfit of the coordinates as they stand now, before the new shifts. As the last
    // shifts are not applied, outcome.rms describes exactly the coordinates that fit_sets goes on
    // to report.
    rms = std::sqrt(sum / pairs);
    outcome.rms = rms;
    outcome.cycles = cycle;
    out("");
    out(" rms misfit before cycle" + formatted("(I2)", cycle) + ":" + formatted("(F9.3)", rms) + "    shifts(deg.):" +
        formatted("(3F7.2)", angles[0] * to_degrees, angles[1] * to_degrees, angles[2] * to_degrees));
    // The first cycle is exempt, as its previous value is just the starting 10000.
    if (cycle > 1 && rms > 2 * previous) {
      out(" Serious divergence - check input data");
      message("Serious divergence - check input data");
      return FitStatus::diverged;
    }
    // A perfect fit has nothing left to gain; it must not divide by its zero misfit.
    if (cycle > 30 || rms == 0 || std::abs(rms - previous) / rms <= 1.0e-7) return FitStatus::fitted;
  }
}

}  // namespace

// Pairs atoms by label, moves both centroids to the origin, turns set 2 roughly into place with
// two reference atoms and then refines the rotation. match[k] is the partner's index in set 1 or
// -1, and copies[k] holds the partner's position, so set 1 itself stays untouched. If a label
// occurs twice in set 1, its first atom is used.
FitOutcome fit_sets(FragmentStore& store, const Listing& out, const std::function<void(const std::string&)>& message) {
  FitOutcome outcome;
  std::vector<FragmentAtom>& set2 = store.set2;
  const std::size_t n2 = set2.size();
  std::vector<int> match(n2, -1);
  std::vector<Vec3> copies(n2);
  int pairs = 0;
  for (std::size_t k = 0; k < n2; ++k) {
    const auto found = std::find_if(store.set1.begin(), store.set1.end(),
                                    [&](const FragmentAtom& a) { return a.label == set2[k].label; });
    if (found == store.set1.end()) continue;
    match[k] = static_cast<int>(found - store.set1.begin());
    copies[k] = found->xyz;
    ++pairs;
  }
  outcome.pairs = pairs;
  // The centroids and both reference atoms need two pairs at the least.
  if (pairs < 2) {
    const std::string text = "IDEAL needs at least 2 pairs of atoms with the same name in both sets; found " +
                             std::to_string(pairs) + ". No fit was made.";
    out(" " + text);
    message(text);
    return outcome;
  }
  Vec3 c1{}, c2{};
  for (std::size_t k = 0; k < n2; ++k)
    if (match[k] >= 0)
      for (int i = 0; i < 3; ++i) {
        c1[i] += copies[k][i] / pairs;
        c2[i] += set2[k].xyz[i] / pairs;
      }
  std::size_t imax = 0;
  double r2max = 0;
  for (std::size_t k = 0; k < n2; ++k) {
    // All of set 2 is shifted, though its centroid comes from the paired atoms alone.
    for (int i = 0; i < 3; ++i) set2[k].xyz[i] -= c2[i];
    if (match[k] < 0) continue;
    for (int i = 0; i < 3; ++i) copies[k][i] -= c1[i];
    const Vec3& v = set2[k].xyz;
    const double r2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // The >= lets a paired atom be chosen even if all lie at the centroid, so imax always has a
    // partner in copies.
    if (r2 >= r2max) {
      r2max = r2;
      imax = k;
    }
  }
  // Orientation of set 2: IMAX on the X axis, JMAX (farthest from that line) in the XY plane.
  const Vec3 v = set2[imax].xyz;
  double p = v[0], q = v[1], m = std::sqrt(std::max(0.0, r2max - v[2] * v[2])), o = v[2];
  normalise(p, q);
  normalise(m, o);
  std::size_t jmax = imax;
  double dmax = 0;
  for (std::size_t k = 0; k < n2; ++k) {
    if (match[k] < 0 || k == imax) continue;
    const Vec3& w = set2[k].xyz;
    // (p m, q m, o) is the unit vector towards imax, l the projection on it and d the distance
    // from that line.
    const double l = w[0] * p * m + w[1] * q * m + w[2] * o;
    const double d = std::sqrt(std::max(0.0, w[2] * w[2] + w[1] * w[1] + w[0] * w[0] - l * l));
    if (d >= dmax) {
      dmax = d;
      jmax = k;
    }
  }
  // s and u are the components of wj across the X direction. Used as the twist pair, they bring wj
  // into the XY plane with y positive, which makes the frames of the two sets comparable.
  auto orient = [](const Vec3& wj, double pp, double qq, double mm, double oo) {
    double s = wj[1] * pp - wj[0] * qq, u = wj[2] * mm - wj[1] * qq * oo - wj[0] * pp * oo;
    normalise(s, u);
    return rotation_of(-qq, pp, oo, mm, -u, s);
  };
  rotate_all(set2, orient(set2[jmax].xyz, p, q, m, o));
  // The same frame built from the reference atoms' partners in set 1, undone on set 2.
  const Vec3 vc = copies[imax];
  p = vc[0], q = vc[1], m = std::sqrt(vc[0] * vc[0] + vc[1] * vc[1]), o = vc[2];
  normalise(p, q);
  normalise(m, o);
  // Set 2 now sits in the common frame, so undoing set 1's own rotation carries it onto set 1.
  Mat3 back = orient(copies[jmax], p, q, m, o);
  invert(back);
  rotate_all(set2, back);

  auto report = [&](const char* pass) {
    out("");
    out(std::string(pass) + " coordinates of fit for set" + formatted("(I2)", 2));
    out(" Name       x1      y1      z1         xn      yn      zn        diff");
    for (std::size_t k = 0; k < n2; ++k) {
      if (match[k] < 0) continue;
      const Vec3& a = copies[k];
      const Vec3& b = set2[k].xyz;
      const double diff =
          std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
      out(" " + set2[k].label + "  " +
          formatted("(3F8.3,3X,3F8.3,F12.3)", a[0] + c1[0], a[1] + c1[1], a[2] + c1[2], b[0] + c1[0], b[1] + c1[1],
                    b[2] + c1[2], diff));
    }
  };
  report(" Start");
  outcome.status = refine_rotation(store, match, copies, pairs, out, message, outcome);
  if (outcome.status != FitStatus::fitted) return outcome;
  report(" Final");

  out("");
  out(" Coordinates for set" + formatted("(I2)", 2) + " in cell 1:");
  out(" Name       xf      yf      zf         xo      yo      zo");
  const Mat3& cm = store.cell1;
  for (FragmentAtom& atom : set2) {
    Vec3& x = atom.xyz;
    // Undoes the shift to the centroid, which leaves set 2 in set 1's axes for xyz_text. After a
    // divergence this point is not reached.
    for (int i = 0; i < 3; ++i) x[i] += c1[i];
    // Forward substitution through the lower triangular matrix: x gives xf, then y gives yf, then
    // z gives zf.
    const double xf = x[0] / el(cm, 1, 1);
    const double yf = (x[1] - el(cm, 2, 1) * xf) / el(cm, 2, 2);
    const double zf = (x[2] - el(cm, 3, 1) * xf - el(cm, 3, 2) * yf) / el(cm, 3, 3);
    out(" " + atom.label + "  " + formatted("(3F8.4,3X,3F8.3)", xf, yf, zf, x[0], x[1], x[2]));
  }
  return outcome;
}

std::string xyz_text(const FragmentStore& store, std::string_view structure_name) {
  std::string text = formatted("(I3)", static_cast<int>(store.set1.size() + store.set2.size())) + "\n";
  auto line = [&](std::string s) {
    s.resize(std::max<std::size_t>(80, s.size()), ' ');
    text += s + "\n";
  };
  line("XYZ file written by IDEAL for structure :" + std::string(structure_name.substr(0, 8)));
  for (const auto* set : {&store.set1, &store.set2})
    for (const FragmentAtom& atom : *set)
      line(element_symbol(atom.label) + formatted("(3F10.3)", atom.xyz[0], atom.xyz[1], atom.xyz[2]));
  return text;
}

// Takes the lowest free number, so a gap is filled: with IDEAL001 and IDEAL003 present the answer
// is IDEAL002. An empty path means that no number is left.
fs::path next_xyz_file(const fs::path& folder) {
  std::error_code ec;
  for (int n = 1; n <= MAX_XYZ_FILES; ++n) {
    const fs::path candidate = folder / ("IDEAL" + formatted("(I3.3)", n) + ".XYZ");
    if (!fs::exists(candidate, ec)) return candidate;
  }
  return {};
}

// The output name is settled first, so a full folder stops the run before anything is read. Once
// reading has begun, ideal.lst is written whatever the result, but the XYZ file only after a fit
// that ended as fitted.
RunOutcome run_ideal(const fs::path& folder, std::string_view structure_name, const Listing& window,
                     const std::function<void(const std::string&)>& message) {
  RunOutcome run;
  std::string listing;
  const Listing out = [&](const std::string& line) {
    window(line);
    listing += line + "\n";
  };
  auto write_listing = [&] { syskit::write_file_atomic(folder / "ideal.lst", listing); };
  const fs::path xyz = next_xyz_file(folder);
  if (xyz.empty()) {
    message("Cannot write more than 999 XYZ files!");
    return run;
  }
  std::ifstream in(folder / "ideal.ins");
  if (!in) {
    message("Cannot read " + (folder / "ideal.ins").string());
    return run;
  }
  out(" IDEAL - least-squares fit of two fragments by their atom names");
  FragmentStore store;
  if (read_sets(in, store, out) != ReadEnd::complete) {
    write_listing();
    return run;
  }
  run.fit = fit_sets(store, out, message);
  write_listing();
  if (run.fit.status != FitStatus::fitted) return run;
  syskit::write_file_atomic(xyz, xyz_text(store, structure_name));
  run.fitted = true;
  run.xyz = xyz;
  return run;
}

// Writes one set in the form that CardReader reads without SHELX mode, closed by END. The label is
// padded to four characters because the reader takes that many before it looks for the numbers.
std::string input_set_text(const xtalmath::UnitCell& cell, const std::vector<SetAtom>& atoms) {
  std::string text =
      "CELL" + formatted("(3F10.4,3F9.3)", cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma()) +
      "\n";
  for (const SetAtom& atom : atoms)
    text += "ATOM  " + padded4(atom.label) + formatted("(3F10.5)", atom.xyz[0], atom.xyz[1], atom.xyz[2]) + "\n";
  return text + "END\n";
}

}  // namespace orvex::ideal
