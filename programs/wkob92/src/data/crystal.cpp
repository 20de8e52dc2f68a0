/*
 * Turns the cell, the space group and the scattering factors into the words of lists 1, 2 and 3
 * and back again. Each forming function starts from the header XCLN gives and lays its values at
 * word positions that the matching reading function takes up, so a change of layout has to be made
 * on both sides. Lists 2 and 3 also name where their blocks start, and the readers go by those
 * words. The species of list 3 come from read_species, which picks the elements of the cell
 * content out of a text table. The functions share no state, and putting the words into the store
 * is left to the caller.
 */
#include "wkob92/crystal.hpp"

#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>

#include "fortio/whole_number.hpp"
#include "wkob92/cards.hpp"
#include "xtalmath/api.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace wkob92 {

namespace {
constexpr double pi = 3.14159265358979323846;

// Keeps the integer's own bits, unlike word_of_int, which keeps the bits of its float value. The
// two must not be mixed: a raw 3 read through int_of is a minute float and truncates to 0. List 2
// uses word_of_int for its leading words and rotations, and this form for the integers after the
// symbol.
Word raw_int(int v) { return static_cast<Word>(v); }
int int_raw(Word w) { return static_cast<int>(w); }
// n may be at most 4, the bytes a word holds.
std::string word_text(Word w, std::size_t n) {
  char b[4];
  std::memcpy(b, &w, 4);
  return std::string(b, n);
}
}  // namespace

namespace {
// One symbol character, or a two-character text, as a blank-padded word.
Word char_word(char c) { return label_word(std::string_view(&c, 1)); }
Word two_char_word(std::string_view s) { return label_word(s.substr(0, std::min<std::size_t>(2, s.size()))); }
}  // namespace

// Characters past the fourth are dropped and shorter labels filled with blanks, so "c" is stored
// as "c" and three blanks; word_label strips them again.
Word label_word(std::string_view label) {
  char b[4] = {' ', ' ', ' ', ' '};
  for (std::size_t i = 0; i < 4 && i < label.size(); ++i) b[i] = label[i];
  Word w;
  std::memcpy(&w, b, 4);
  return w;
}

std::string word_label(Word w) {
  std::string s = word_text(w, 4);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// The flag has to travel with the cell because FRM01 branches on it: given_angle is then a cosine
// instead of an angle in degrees.
CellParameters CellParameters::from_card(const std::array<float, 6>& v, float wavelength) {
  CellParameters p;
  // The card's angles are cosines when all three are, as every reader of such a card takes them.
  p.cosines = xtalmath::angles_are_cosines({v[0], v[1], v[2], v[3], v[4], v[5]});
  p.cell = p.cosines ? xtalmath::UnitCell::from_cosines(v[0], v[1], v[2], v[3], v[4], v[5])
                     : xtalmath::UnitCell(v[0], v[1], v[2], v[3], v[4], v[5]);
  p.wavelength = wavelength;
  return p;
}

// List 1 is worked from the card's numbers themselves (the cosines, or the angles in radians), not from
// the cell's derived values, so that its words stay those the program has always written.
std::vector<Word> FRM01(const CellParameters& cell) {
  std::array<double, 3> cosa{}, sina{}, ang{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (cell.cosines) {
      const double c = cell.given_angle(i);
      // The bound at zero keeps a cosine rounded just past 1 from giving the root of a negative
      // number. With c = -0.5 the result is 120 degrees, in radians.
      ang[i] = std::atan2(std::sqrt(std::max(0.0, 1.0 - c * c)), c);
    } else {
      ang[i] = cell.given_angle(i) * pi / 180.0;
    }
    cosa[i] = std::cos(ang[i]);
    sina[i] = std::sin(ang[i]);
  }
  std::array<double, 3> cosr{}, sinr{}, angr{}, rec{};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t j = (i + 1) % 3, k = (i + 2) % 3;
    // With alpha = beta = 90 and gamma = 120 degrees, the third pass gives cos gamma* = (0 -
    // (-0.5)) / 1 = 0.5, so gamma* is 60 degrees. The sines are divisors here and in the next
    // loop, so no cell angle may be 0 or 180 degrees.
    cosr[i] = (cosa[j] * cosa[k] - cosa[i]) / (sina[j] * sina[k]);
    sinr[i] = std::sqrt(std::max(0.0, 1.0 - cosr[i] * cosr[i]));
    angr[i] = std::atan2(sinr[i], cosr[i]);
  }
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t j = (i + 1) % 3, k = (i + 2) % 3;
    // a* = 1 / (a sin beta sin gamma*). For a = 10 in the cell with gamma = 120 degrees this is 1
    // / (10 x 1 x 0.866) = 0.1155.
    rec[i] = 1.0 / (cell.edge(i) * sina[j] * sinr[k]);
  }
  // The product needs two reciprocal sines and one direct sine; the direct volume is its inverse.
  // A 10 x 10 x 10 cell with right angles gives 0.001 and 1000.
  const double vstar = rec[0] * rec[1] * rec[2] * sinr[0] * sinr[1] * sina[2];
  const double v = 1.0 / vstar;
  std::vector<Word> l = StructureFile::XCLN(1);
  l.resize(56, 0);
  // Everything is worked in double and narrowed to single precision only here, as it enters the
  // list.
  const auto put = [&](std::size_t w, double x) { l[w] = word_of(static_cast<float>(x)); };
  for (std::size_t i = 0; i < 3; ++i) {
    put(5 + i, cell.edge(i));
    put(8 + i, ang[i]);
    put(12 + i, rec[i]);
    put(15 + i, angr[i]);
  }
  put(11, v);
  put(18, vstar);
  put(55, cell.wavelength);
  const double a = cell.edge(0), b = cell.edge(1), c = cell.edge(2);
  // The direct axes, then the reciprocal axes, a vector each, in the frame with z along c and x along a*.
  const std::array<xtalmath::Vec3, 3> D = {
      {{a * sina[1] * sinr[2], -a * sina[1] * cosr[2], a * cosa[1]}, {0.0, b * sina[0], b * cosa[0]}, {0.0, 0.0, c}}};
  // These vectors are dual to the direct ones: each gives 1 with its own axis and 0 with the other
  // two, as c = (0, 0, c) does with the 1/c here.
  const std::array<xtalmath::Vec3, 3> E = {{{rec[0], 0.0, 0.0},
                                            {rec[1] * cosr[2], rec[1] * sinr[2], 0.0},
                                            {rec[2] * cosr[1], -rec[2] * sinr[1] * cosa[0], 1.0 / c}}};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t comp = 0; comp < 3; ++comp) {
      // The axis runs fastest: words 37, 38, 39 hold the x components of a, b, c and word 40 the y
      // component of a. Read in rows of three, the block is the matrix that takes fractional
      // coordinates to Cartesian ones.
      put(37 + comp * 3 + i, D[i][comp]);
      put(46 + comp * 3 + i, E[i][comp]);
    }
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) {
      double g = 0.0, gs = 0.0;
      for (std::size_t k = 0; k < 3; ++k) {
        g += D[i][k] * D[j][k];
        gs += E[i][k] * E[j][k];
      }
      // The metric tensors are scalar products of the axes, so a², b² and c² land in words 19, 23
      // and 27. Being symmetric, they read the same by rows or by columns.
      put(19 + j * 3 + i, g);
      put(28 + j * 3 + i, gs);
    }
  return l;
}

// Takes only the parameters and the two metric tensors; the axis vectors in words 37 to 54 are
// passed over. A list that ends before word 37 makes at() throw.
CrystalData YFL01(const std::vector<Word>& l) {
  CrystalData d;
  const auto get = [&](std::size_t w) { return real_of(l.at(w)); };
  for (std::size_t i = 0; i < 9; ++i) {
    d.metric[i] = get(19 + i);
    d.reciprocal_metric[i] = get(28 + i);
  }
  const auto& gs = d.reciprocal_metric;
  // The squared length of a reciprocal vector is 1/d², and (sin theta / lambda)² is a quarter of
  // it. The cross terms occur twice in that square, hence the division by 2 instead of 4.
  d.s2_coefficients = {gs[0] / 4, gs[4] / 4, gs[8] / 4, gs[3] / 2, gs[6] / 2, gs[7] / 2};
  for (std::size_t i = 0; i < 3; ++i) {
    d.edges[i] = get(5 + i);
    d.angles[i] = static_cast<float>(get(8 + i) * 180.0 / pi);
    d.sines[i] = std::sin(get(8 + i));
  }
  d.volume = get(11);
  // A list too short to hold word 55 leaves the wavelength at its default.
  if (l.size() > 55) d.wavelength = get(55);
  return d;
}

// Gives (sin theta / lambda)² = 1/(4d²), the argument Species::scattering expects. For a = 10 with
// right angles the first coefficient is 0.0025, so reflection 2 0 0 gives 0.01, which is d = 5.
float s_squared(const CrystalData& c, int h, int k, int l) {
  const auto& q = c.s2_coefficients;
  return q[0] * h * h + q[1] * k * k + q[2] * l * l + q[3] * h * k + q[4] * h * l + q[5] * k * l;
}

// Layout: 13 leading words, 12 words for each stored operator, then a block of symbol,
// seminvariant data, inverses and product table. The operators that YFL02 makes by inversion are
// not written, though the product table must cover them too.
std::vector<Word> YFRM02(const SymmetryData& s) {
  const int N = s.stored;
  const int NT = static_cast<int>(s.operators.size());
  std::vector<Word> l = StructureFile::XCLN(2);
  l.resize(13, 0);
  l[5] = word_of_int(s.lattice_code);
  // Stored one higher than it is held; YFL02 takes the 1 off again.
  l[6] = word_of_int(s.centre + 1);
  l[7] = word_of_int(N);
  l[8] = word_of_int(s.family);
  l[9] = word_of_int(s.seminvariants.count);
  l[10] = word_of_int(13);
  l[11] = 0;
  // Start of the block after the operators. With 4 stored operators it is 13 + 48 = 61.
  l[12] = word_of_int(13 + 12 * N);
  for (int i = 0; i < N; ++i) {
    const SymOp& op = s.operators[static_cast<std::size_t>(i)];
    for (const auto& row : op.rot)
      for (int v : row) l.push_back(word_of_int(v));
    for (int t : op.tran) l.push_back(word_of(t == 0 ? 0.0f : static_cast<float>(t) / 24.0f));
  }
  // One character to a word, always 16 words: a shorter symbol is filled with blanks and a longer
  // one cut, so that the offsets behind it stay fixed.
  for (std::size_t i = 0; i < 16; ++i) l.push_back(char_word(i < s.symbol.size() ? s.symbol[i] : ' '));
  for (int v : s.seminvariants.relation) l.push_back(raw_int(v));
  // Fills offset 25 of the block, which YFL02 skips; without it everything behind would move by
  // one word.
  l.push_back(raw_int(3));
  for (const auto& t : s.seminvariants.vector) l.push_back(two_char_word(t));
  for (const auto& t : s.seminvariants.condition) l.push_back(two_char_word(t));
  for (int v : s.seminvariants.moduli) l.push_back(raw_int(v));
  for (int v : s.seminvariants.sums) l.push_back(raw_int(v));
  // The first stored operator is taken to be the identity, its own inverse, so the search starts
  // with the second.
  l.push_back(raw_int(1));
  for (int i = 1; i < N; ++i) {
    // The operator whose rotation is the inverse of this one's.
    const auto& r = s.operators[static_cast<std::size_t>(i)].rot;
    // Operator numbers count from 1, which leaves 0 to mean not found. A twofold axis finds
    // itself; of the two threefold rotations about one axis, each finds the other.
    int inverse = 0;
    for (int j = 0; j < N && inverse == 0; ++j) {
      const auto& q = s.operators[static_cast<std::size_t>(j)].rot;
      bool identity = true;
      for (std::size_t a = 0; a < 3; ++a)
        for (std::size_t b = 0; b < 3; ++b) {
          int sum = 0;
          for (std::size_t k = 0; k < 3; ++k) sum += r[a][k] * q[k][b];
          identity = identity && sum == (a == b ? 1 : 0);
        }
      if (identity) inverse = j + 1;
    }
    if (inverse == 0) throw StructureFileError(" 333 an operator without its inverse in the group", 333);
    l.push_back(raw_int(inverse));
  }
  for (int v : s.product) l.push_back(raw_int(v));
  (void)NT;
  return l;
}

SymmetryData YFL02(const std::vector<Word>& l) {
  SymmetryData s;
  s.lattice_code = int_of(l.at(5));
  s.centre = int_of(l.at(6)) - 1;
  s.stored = int_of(l.at(7));
  s.family = int_of(l.at(8));
  s.seminvariants.count = int_of(l.at(9));
  const int N = s.stored;
  const std::size_t first = static_cast<std::size_t>(int_of(l.at(10)));
  const std::size_t S = static_cast<std::size_t>(int_of(l.at(12)));
  for (int i = 0; i < N; ++i) {
    SymOp op;
    const std::size_t at = first + static_cast<std::size_t>(12 * i);
    for (std::size_t r = 0; r < 3; ++r)
      for (std::size_t c = 0; c < 3; ++c) op.rot[r][c] = int_of(l.at(at + r * 3 + c));
    // Translations are stored as fractions of a cell edge and held in 24ths: 0.25 reads back as 6.
    for (std::size_t c = 0; c < 3; ++c)
      op.tran[c] = fortio::whole_number(real_of(l.at(at + 9 + c)) * 24.0f).value_or(0);  // a damaged word reads 0
    s.operators.push_back(op);
  }
  // For a centrosymmetric group, operator i + N is operator i combined with the inversion. The
  // outer remainder keeps translations in 0..23: 6 becomes 18, and 0 stays 0 instead of becoming
  // 24.
  if (s.centre == 1)
    for (int i = 0; i < N; ++i) {
      SymOp op = s.operators[static_cast<std::size_t>(i)];
      for (auto& row : op.rot)
        for (int& v : row) v = -v;
      for (int& t : op.tran) t = (24 - t) % 24;
      s.operators.push_back(op);
    }
  s.symbol.clear();
  for (std::size_t i = 0; i < 16; ++i) s.symbol += word_text(l.at(S + i), 1);
  for (std::size_t i = 0; i < 9; ++i) s.seminvariants.relation[i] = int_raw(l.at(S + 16 + i));
  for (std::size_t i = 0; i < 3; ++i) s.seminvariants.vector[i] = word_text(l.at(S + 26 + i), 2);
  for (std::size_t i = 0; i < 5; ++i) s.seminvariants.condition[i] = word_text(l.at(S + 29 + i), 2);
  for (std::size_t i = 0; i < 3; ++i) {
    s.seminvariants.moduli[i] = int_raw(l.at(S + 34 + i));
    s.seminvariants.sums[i] = int_raw(l.at(S + 37 + i));
  }
  const std::size_t NT = s.operators.size();
  // Steps over the N inverses, which are not read back. With 4 stored operators the table starts
  // at 61 + 40 + 4 = 105, and holds 64 words when the inversion doubles them to 8.
  const std::size_t table = S + 40 + static_cast<std::size_t>(N);
  for (std::size_t i = 0; i < NT * NT; ++i) s.product.push_back(int_raw(l.at(table + i)));
  s.lattice = s.symbol.empty() ? 'p' : s.symbol[0];
  static const std::string_view by_code = "pirfabc";
  if (s.lattice_code >= 1 && s.lattice_code <= 7) s.lattice = by_code[static_cast<std::size_t>(s.lattice_code - 1)];
  // The centring vectors are not in the list and are rebuilt from the letter, in 24ths: 16, 8, 8
  // stands for 2/3, 1/3, 1/3. Any other letter is treated as primitive.
  switch (s.lattice) {
  case 'a':
    s.lattice_index = 2;
    s.multiplicity = 2;
    s.centring = {{0, 0, 0}, {0, 12, 12}};
    break;
  case 'b':
    s.lattice_index = 3;
    s.multiplicity = 2;
    s.centring = {{0, 0, 0}, {12, 0, 12}};
    break;
  case 'c':
    s.lattice_index = 4;
    s.multiplicity = 2;
    s.centring = {{0, 0, 0}, {12, 12, 0}};
    break;
  case 'i':
    s.lattice_index = 5;
    s.multiplicity = 2;
    s.centring = {{0, 0, 0}, {12, 12, 12}};
    break;
  case 'f':
    s.lattice_index = 6;
    s.multiplicity = 4;
    s.centring = {{0, 0, 0}, {0, 12, 12}, {12, 0, 12}, {12, 12, 0}};
    break;
  case 'r':
    s.lattice_index = 7;
    s.multiplicity = 3;
    s.centring = {{0, 0, 0}, {16, 8, 8}, {8, 16, 16}};
    break;
  default:
    s.lattice_index = 1;
    s.multiplicity = 1;
    s.centring = {{0, 0, 0}};
    break;
  }
  s.make_group();
  return s;
}

std::string Species::symbol(bool capital) const {
  std::string l = label.substr(0, 2);
  l.resize(2, ' ');
  if (capital) l[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(l[0])));
  return l;
}

// Sum of four Gaussians and a constant; s2 is (sin theta / lambda)² as s_squared returns it. At s2
// = 0 it is the sum of the a values and c.
float Species::scattering(float s2) const {
  float f = c;
  for (std::size_t i = 0; i < 4; ++i) f += a[i] * std::exp(-b[i] * s2);
  return f;
}

// The caller must test error first, since species already read stay in the result when a later
// step fails. The species come in the table's order, not in that of the content.
SpeciesResult read_species(const std::filesystem::path& form_dat, const std::vector<ContentEntry>& content) {
  SpeciesResult out;
  const std::string path = form_dat.string();
  std::ifstream in(form_dat);
  if (!in) {
    out.error = " *** error ***  file not found, file is " + path;
    return out;
  }
  const std::string corrupted = " *** error ***  possible file corrupted. file is " + path;
  std::string line;
  CardBuffer card;
  if (!std::getline(in, line) || !std::getline(in, line)) {
    out.error = corrupted;
    return out;
  }
  card.load(line);
  // The second line of the table says how many lines each entry takes. Four are read, so a smaller
  // number is refused; further ones are skipped.
  const int L = card.JREDI();
  if (L < 4) {
    out.error = corrupted;
    return out;
  }
  std::vector<bool> found(content.size(), false);
  std::size_t remaining = content.size();
  const auto lower2 = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.substr(0, std::min<std::size_t>(2, s.size()));
  };
  while (remaining > 0) {
    if (!std::getline(in, line)) {
      out.error = " *** error ***  atom type not expected\n               check content directive ";
      return out;
    }
    card.load(line);
    std::string label;
    if (!card.JRCA(label)) continue;
    std::size_t which = content.size();
    for (std::size_t i = 0; i < content.size(); ++i)
      if (!found[i] && label.size() <= 2 && lower2(label) == lower2(content[i].element)) {
        which = i;
        break;
      }
    if (which == content.size()) {
      // The label line is already consumed, so L - 1 lines remain to the next entry.
      for (int skip = 1; skip < L; ++skip) std::getline(in, line);
      continue;
    }
    Species sp;
    sp.label = label;
    sp.in_cell = content[which].in_cell;
    const std::string read_error = " *** error ***  read error, code =    -1 file is " + path;
    // Each of the four lines must repeat the entry's label exactly, which catches an entry that
    // has lost a line. The position goes back to the start because the first line's label was
    // already read.
    const auto numbers = [&](std::span<float> values) {
      std::string word;
      card.set_position(1);
      if (!card.JRCA(word) || word != label) return false;
      return card.JREDF(values) == 0;
    };
    float l1[4], l2[6], l3[3], l4[3];
    const std::array<std::span<float>, 4> lines = {std::span<float>(l1), std::span<float>(l2), std::span<float>(l3),
                                                   std::span<float>(l4)};
    std::string next;
    for (std::size_t entry_line = 0; entry_line < lines.size(); ++entry_line) {
      if (entry_line > 0) {
        if (!std::getline(in, next)) {
          out.error = corrupted;
          return out;
        }
        card.load(next);
      }
      if (!numbers(lines[entry_line])) {
        out.error = read_error;
        return out;
      }
    }
    for (int skip = 4; skip < L; ++skip) std::getline(in, next);
    sp.atomic_number = static_cast<int>(l1[0]);
    sp.line1_rest = {l1[1], l1[2], l1[3]};
    // The table gives a and b in pairs, three on the second line and the fourth on the third line,
    // followed by c.
    sp.a = {l2[0], l2[2], l2[4], l3[0]};
    sp.b = {l2[1], l2[3], l2[5], l3[1]};
    sp.c = l3[2];
    sp.line4 = {l4[0], l4[1], l4[2]};
    out.species.push_back(sp);
    found[which] = true;
    --remaining;
  }
  return out;
}

// The start (12) and width (18) of the records are written into the list, and YFL03 steps by them.
// Within a record the table's values are scattered: those of the fourth line go to words 1, 11 and
// 16, the rest of the first line to 14, 15 and 17.
std::vector<Word> YFRM03(const std::vector<Species>& species) {
  std::vector<Word> l = StructureFile::XCLN(3);
  l[4] = word_of(1.0f);
  l.resize(12, 0);
  l[5] = word_of_int(static_cast<int>(species.size()));
  l[6] = word_of_int(12);
  l[7] = word_of_int(18);
  l[8] = word_of_int(1);
  for (const Species& s : species) {
    std::array<Word, 18> r{};
    r[0] = label_word(s.label);
    r[1] = word_of(s.line4[0]);
    r[2] = word_of(s.c);
    for (std::size_t i = 0; i < 3; ++i) {
      r[3 + 2 * i] = word_of(s.a[i]);
      r[4 + 2 * i] = word_of(s.b[i]);
    }
    r[9] = word_of(s.a[3]);
    r[10] = word_of(s.b[3]);
    r[11] = word_of(s.line4[1]);
    r[12] = word_of_int(s.in_cell);
    r[13] = word_of_int(s.atomic_number);
    r[14] = word_of(s.line1_rest[0]);
    r[15] = word_of(s.line1_rest[1]);
    r[16] = word_of(s.line4[2]);
    r[17] = word_of(s.line1_rest[2]);
    l.insert(l.end(), r.begin(), r.end());
  }
  return l;
}

std::vector<Species> YFL03(const std::vector<Word>& l) {
  std::vector<Species> out;
  const int n = int_of(l.at(5));
  const std::size_t first = static_cast<std::size_t>(int_of(l.at(6)));
  const std::size_t width = static_cast<std::size_t>(int_of(l.at(7)));
  for (int i = 0; i < n; ++i) {
    const std::size_t at = first + width * static_cast<std::size_t>(i);
    const auto f = [&](std::size_t w) { return real_of(l.at(at + w)); };
    Species s;
    s.label = word_label(l.at(at));
    s.line4 = {f(1), f(11), f(16)};
    s.c = f(2);
    for (std::size_t k = 0; k < 3; ++k) {
      s.a[k] = f(3 + 2 * k);
      s.b[k] = f(4 + 2 * k);
    }
    s.a[3] = f(9);
    s.b[3] = f(10);
    s.in_cell = int_of(l.at(at + 12));
    s.atomic_number = int_of(l.at(at + 13));
    s.line1_rest = {f(14), f(15), f(17)};
    out.push_back(s);
  }
  return out;
}

}  // namespace wkob92
