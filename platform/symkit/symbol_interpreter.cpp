/*
 * Turns a space-group symbol such as "p 21/c" into its symmetry operators, product table, centring
 * and seminvariant data. INSYM drives the work: ONEBL checks the text, parse_fields turns it into
 * numeric codes, and a key made from these selects the point group, hence the rotations and a few
 * generators. Glide letters and screw subscripts give the generators' translations, which products
 * spread over the group before the origin is moved and lattice vectors are taken off. Translations
 * are whole 24ths of a cell edge, and the tables are linked by 1-based position, so their order is
 * part of the data. A symbol that cannot be interpreted yields nullopt.
 */
#include "symkit/symbol_interpreter.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numeric>

namespace symkit {

namespace {

// Rotations and translations (24ths) as the operators carry them.
using Rot = SymOp::Rot;
using Tran = SymOp::Tran;

// Rotation sets written as the rows' new x, y, z.
Rot parse_rows(std::string_view text) {
  // A sign holds for the next letter only: "-y,x-y,z" gives the rows (0, -1, 0), (1, -1, 0) and
  // (0, 0, 1). The row number indexes m directly, so the text may hold no more than two commas.
  Rot m{};
  int row = 0;
  int sign = 1;
  for (char c : text) {
    if (c == ',') {
      ++row;
      sign = 1;
    } else if (c == '-') {
      sign = -1;
    } else if (c == '+') {
      sign = 1;
    } else if (c >= 'x' && c <= 'z') {
      m[static_cast<std::size_t>(row)][static_cast<std::size_t>(c - 'x')] = sign;
      sign = 1;
    }
  }
  return m;
}

// Rotations for the families other than hexagonal, built once on the first call. rotation_list
// names them by position counted from 1, so the strings cannot be reordered without rewriting
// those lists.
const std::array<Rot, 24>& set_one() {
  static const std::array<Rot, 24> s = [] {
    const char* t[24] = {"x,y,z",    "x,-y,-z", "-x,y,-z", "-x,-y,z", "z,x,y",    "-z,x,-y", "-z,-x,y", "z,-x,-y",
                         "y,z,x",    "-y,-z,x", "y,-z,-x", "-y,z,-x", "-y,-x,-z", "y,-x,z",  "-y,x,z",  "y,x,-z",
                         "-x,-z,-y", "-x,z,y",  "x,z,-y",  "x,-z,y",  "-z,-y,-x", "z,y,-x",  "z,-y,x",  "-z,y,x"};
    std::array<Rot, 24> r{};
    for (int i = 0; i < 24; ++i) r[static_cast<std::size_t>(i)] = parse_rows(t[i]);
    return r;
  }();
  return s;
}

// The hexagonal counterpart of set_one, used for family 5. No first row here contains z, which
// set_lattice relies on to tell hexagonal from rhombohedral axes.
const std::array<Rot, 12>& set_two() {
  static const std::array<Rot, 12> s = [] {
    const char* t[12] = {"x,y,z",  "x-y,x,z",  "-y,x-y,z",  "-x,-y,z",  "-x+y,-x,z",  "y,-x+y,z",
                         "y,x,-z", "x,x-y,-z", "x-y,-y,-z", "-y,-x,-z", "-x,-x+y,-z", "-x+y,y,-z"};
    std::array<Rot, 12> r{};
    for (int i = 0; i < 12; ++i) r[static_cast<std::size_t>(i)] = parse_rows(t[i]);
    return r;
  }();
  return s;
}

// The position of a key, counted from 1, is the point-group index used by the tables and special
// cases below. Indices 1 to 31 have no centre of symmetry and 32 to 45 have one; INSYM splits them
// at exactly that place. point_group_of builds the key: 222 is entry 11, and 128 (2/m with the
// second axis unique) is entry 34.
constexpr std::array<int, 45> point_group_keys = {111,  711,  171,  117,  211,  121,  112, 277, 727, 772, 222,  -389,
                                                  411,  477,  -373, -328, 422,  311,  371, 317, 321, 312, -589, 611,
                                                  677,  -528, -573, 622,  231,  -363, 432, -89, 218, 128, 119,  777,
                                                  -289, 418,  484,  -229, -283, 684,  618, 737, 731};

// Entry index - 32 is the group of proper rotations that gives the centrosymmetric group once its
// inverted copies are added. Index 34 maps to 6, whose list is {1, 3}.
constexpr std::array<int, 14> centro_parent = {1, 5, 6, 7, 11, 18, 13, 17, 21, 22, 28, 24, 31, 29};

// Gives the rotations of a non-centrosymmetric group as 1-based numbers in set_one or set_two, a
// minus sign meaning the inverted rotation. Every list begins with 1, the identity, so the first
// inverted copy appended by rotations_of is the inversion itself. The index must lie in 1 to 31.
const std::vector<int>& rotation_list(int index) {
  static const std::vector<std::vector<int>> lists = [] {
    std::vector<std::vector<int>> l = {{1},
                                       {1, -2},
                                       {1, -3},
                                       {1, -4},
                                       {1, 2},
                                       {1, 3},
                                       {1, 4},
                                       {1, 2, -3, -4},
                                       {1, 3, -2, -4},
                                       {1, 4, -2, -3},
                                       {1, 4, 2, 3},
                                       {1, 4, -15, -14},
                                       {1, 4, 15, 14},
                                       {1, 4, 15, 14, -2, -3, -13, -16},
                                       {1, 4, 2, 3, -13, -16, -14, -15},
                                       {1, 4, 13, 16, -2, -3, -14, -15},
                                       {1, 4, 2, 3, 13, 16, 14, 15},
                                       {1, 3, 5},
                                       {1, 3, 5, -9, -11, -7},
                                       {1, 3, 5, -10, -8, -12},
                                       {1, 3, 5, 9, 11, 7},
                                       {1, 3, 5, 10, 8, 12},
                                       {1, 3, 5, -4, -2, -6},
                                       {1, 4, 3, 5, 2, 6},
                                       {1, 4, 3, 5, 2, 6, -9, -11, -7, -10, -8, -12},
                                       {1, 3, 5, 10, 8, 12, -9, -11, -7, -4, -2, -6},
                                       {1, 3, 5, 9, 11, 7, -10, -8, -12, -4, -2, -6},
                                       {1, 4, 3, 5, 2, 6, 9, 11, 7, 10, 8, 12},
                                       {1, 4, 2, 3, 5, 9, 7, 12, 8, 10, 6, 11}};
    // Lists 30 and 31 share the twelve rotations of list 29 and add the same twelve set numbers,
    // inverted for 30 and proper for 31.
    std::vector<int> l30 = l[28], l31 = l[28];
    for (int v : {-13, -16, -14, -15, -17, -21, -19, -24, -20, -22, -18, -23}) l30.push_back(v);
    for (int v : {13, 16, 14, 15, 17, 21, 19, 24, 20, 22, 18, 23}) l31.push_back(v);
    l.push_back(l30);
    l.push_back(l31);
    return l;
  }();
  return lists[static_cast<std::size_t>(index - 1)];
}

// Up to three generators per point group, as 1-based positions in the list made by rotations_of,
// not as numbers in the rotation sets; 0 ends the row. In a centrosymmetric group the positions in
// the second half are inverted copies: for index 34 the list is 1, 3, -1, -3, so {4, 2} means the
// mirror first and then the two-fold axis. The order must match the order in which generator_rows
// fills V.
constexpr std::array<std::array<int, 3>, 45> generators = {
    {{1, 0, 0},  {2, 0, 0}, {2, 0, 0},    {2, 0, 0},  {2, 0, 0},  {2, 0, 0},    {2, 0, 0},  {3, 4, 0},   {3, 4, 0},
     {3, 4, 0},  {3, 4, 0}, {3, 0, 0},    {3, 0, 0},  {5, 7, 0},  {5, 3, 0},    {5, 3, 0},  {3, 5, 0},   {2, 0, 0},
     {4, 2, 0},  {4, 2, 0}, {4, 2, 0},    {4, 2, 0},  {5, 0, 0},  {5, 0, 0},    {7, 10, 0}, {7, 4, 0},   {7, 4, 0},
     {7, 10, 0}, {2, 5, 0}, {5, 14, 0},   {5, 14, 0}, {2, 0, 0},  {4, 2, 0},    {4, 2, 0},  {4, 2, 0},   {7, 8, 6},
     {5, 0, 0},  {6, 3, 0}, {10, 11, 13}, {10, 8, 0}, {10, 8, 0}, {14, 19, 22}, {8, 5, 0},  {26, 37, 5}, {14, 5, 0}}};

// Translations in 24ths, addressed from 1 through translation_row. Row 1 is the zero vector, which
// leaves 0 free to mean "no such row" in the glide tables. Rows 14 to 20 run along c and serve the
// screw axes.
constexpr std::array<Tran, 34> translation_rows = {
    {{0, 0, 0},  {12, 0, 0}, {0, 12, 0}, {0, 0, 12},  {0, 12, 12}, {12, 0, 12}, {12, 12, 0}, {12, 12, 12}, {0, 6, 6},
     {6, 0, 6},  {6, 6, 0},  {6, 6, 6},  {18, 6, 6},  {0, 0, 4},   {0, 0, 6},   {0, 0, 8},   {0, 0, 12},   {0, 0, 16},
     {0, 0, 18}, {0, 0, 20}, {18, 6, 0}, {18, 12, 6}, {18, 6, 3},  {18, 6, 9},  {0, 18, 0},  {0, 6, 0},    {0, 6, 3},
     {6, 0, 0},  {0, 12, 6}, {9, 9, 0},  {9, 0, 9},   {0, 9, 9},   {6, 18, 18}, {0, 18, 9}}};

// Glide rows by letter code (m -7 ... d -2) and field, for families 1-3 and 4-6.
constexpr std::array<std::array<int, 3>, 6> glide_low = {
    {{1, 1, 1}, {0, 2, 2}, {3, 0, 3}, {4, 4, 0}, {5, 6, 7}, {9, 10, 11}}};
// The first subscript is the letter code plus 7, the second the field. A 0 marks a letter that the
// field cannot carry, and generator_rows turns it into a failure.
constexpr std::array<std::array<int, 3>, 6> glide_high = {
    {{1, 1, 1}, {2, 0, 0}, {3, 3, 0}, {0, 4, 4}, {7, 5, 8}, {11, 0, 12}}};

// Pairs of the key computed by move_to_origin and the translation row to add to the origin. A key
// that is not listed means no extra shift.
constexpr std::array<std::pair<int, int>, 78> origin_table = {
    {{2, 26},     {6, 11},     {5, 15},     {7, 26},     {435, 28},   {603, 26},   {453, 28},   {645, 15},
     {747, 26},   {771, 15},   {2287, 30},  {2383, 32},  {2299, 31},  {1622, 11},  {899, 9},    {1319, 10},
     {1209, 10},  {1749, 11},  {954, 9},    {1601, 11},  {898, 9},    {1221, 10},  {1770, 11},  {955, 9},
     {1307, 10},  {2401, 13},  {2547, 13},  {2421, 13},  {5105, 16},  {7303, 15},  {7205, 15},  {29187, 12},
     {29687, 12}, {31662, 12}, {13721, 21}, {13202, 11}, {13210, 21}, {13691, 22}, {17219, 21}, {17221, 15},
     {17223, 23}, {17227, 13}, {17229, 15}, {17231, 24}, {17721, 24}, {14137, 21}, {14147, 11}, {14164, 21},
     {14170, 21}, {14638, 3},  {14689, 25}, {14692, 26}, {15183, 15}, {15160, 21}, {15185, 13}, {16229, 15},
     {16228, 11}, {16230, 12}, {16729, 15}, {15708, 34}, {17122, 3},  {17149, 3},  {17102, 21}, {17129, 21},
     {17120, 11}, {17148, 11}, {17155, 3},  {17132, 3},  {17135, 21}, {17112, 11}, {17153, 11}, {17131, 11},
     {17603, 3},  {17659, 29}, {17662, 15}, {5204, 14},  {5104, 14},  {5205, 16}}};

constexpr std::array<int, 45> seminvariant_class_of = {1,  2,  3,  4,  5,  6,  7,  5,  6,  7,  8,  10, 9,  9,  10,
                                                       10, 10, 15, 15, 13, 11, 16, 16, 13, 13, 16, 11, 11, 12, 12,
                                                       12, 8,  8,  8,  8,  8,  11, 10, 10, 11, 11, 11, 11, 12, 12};

// One seminvariant class: the printed vector, the printed condition cut into pieces, and the
// relations as rows of coefficients of h, k and l. An entry above 1 is a coefficient multiplied by
// 192 / modulus, while a 1 marks a relation without a modulus.
struct ClassText {
  std::array<const char*, 3> vector;
  std::array<const char*, 5> condition;
  std::array<std::array<int, 3>, 3> rows;
};
// The scaling lets one integer carry both the coefficient and the modulus. {96, 96, 0} reads h + k
// = 2n, and {64, 128, 32} has the smallest entry 32, so the modulus is 192 / 32 = 6 and the
// coefficients are 2, 4, 1, as in the printed 2h+4k+g=6n.
const std::array<ClassText, 18> classes = {{
    {{" 0", " 0", " 0"}, {"  ", "  ", "  ", "  ", "  "}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {{" g", " 0", " 0"}, {"  ", "  ", "  ", "  ", "  "}, {{{96, 0, 0}, {0, 1, 0}, {0, 0, 1}}}},
    {{" 0", " g", " 0"}, {"  ", "  ", "  ", "  ", "  "}, {{{1, 0, 0}, {0, 96, 0}, {0, 0, 1}}}},
    {{" 0", " 0", " g"}, {"  ", "  ", "  ", "  ", "  "}, {{{1, 0, 0}, {0, 1, 0}, {0, 0, 96}}}},
    {{" 0", " g", " g"}, {"  ", "  ", "  ", "  ", "  "}, {{{1, 0, 0}, {0, 96, 0}, {0, 0, 96}}}},
    {{" g", " 0", " g"}, {"  ", "  ", "  ", "  ", "  "}, {{{96, 0, 0}, {0, 1, 0}, {0, 0, 96}}}},
    {{" g", " g", " 0"}, {"  ", "  ", "  ", "  ", "  "}, {{{96, 0, 0}, {0, 96, 0}, {0, 0, 1}}}},
    {{" g", " g", " g"}, {"  ", "  ", "  ", "  ", "  "}, {{{96, 0, 0}, {0, 96, 0}, {0, 0, 96}}}},
    {{" h", " k", " 0"}, {"h+", "k=", "2n", "  ", "  "}, {{{96, 96, 0}, {0, 0, 1}, {0, 0, 0}}}},
    {{" h", " k", " g"}, {"h+", "k=", "2n", "  ", "  "}, {{{96, 96, 0}, {0, 0, 96}, {0, 0, 0}}}},
    {{" h", " k", " g"}, {"  ", "  ", "  ", "  ", "  "}, {{{0, 0, 96}, {0, 0, 0}, {0, 0, 0}}}},
    {{" h", " k", " l"}, {"h+", "k+", "l=", "2n", "  "}, {{{96, 96, 96}, {0, 0, 0}, {0, 0, 0}}}},
    {{" h", " k", " 0"}, {"  ", "  ", "  ", "  ", "  "}, {{{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}}},
    {{" h", " k", " g"}, {"2h", "+4", "k+", "g=", "6n"}, {{{64, 128, 32}, {0, 0, 0}, {0, 0, 0}}}},
    {{" h", " k", " 0"}, {"2h", "+k", "=3", "n ", "  "}, {{{128, 64, 0}, {0, 0, 1}, {0, 0, 0}}}},
    {{" h", " k", " g"}, {"2h", "+k", "=3", "n ", "  "}, {{{128, 64, 0}, {0, 0, 96}, {0, 0, 0}}}},
    {{" g", " g", " g"}, {"h+", "k+", "l=", "4n", "  "}, {{{48, 48, 48}, {96, 0, 0}, {0, 96, 0}}}},
    {{" h", " k", " g"}, {"2h", "+2", "k+", "g=", "4n"}, {{{96, 96, 0}, {0, 96, 48}, {0, 0, 96}}}},
}};

// The % operator keeps the sign of its left operand, so the second step is needed for negative
// sums: -12 becomes 12 rather than staying -12.
int mod24(int v) { return ((v % 24) + 24) % 24; }

// The product a b, which applies b first and then a; product_table and closed_translations depend
// on that order.
Rot multiply(const Rot& a, const Rot& b) {
  Rot c{};
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j)
      for (std::size_t k = 0; k < 3; ++k) c[i][j] += a[i][k] * b[k][j];
  return c;
}

// The result is not reduced to one cell; callers add their other terms first and then use mod24.
Tran apply(const Rot& r, const Tran& v) {
  Tran o{};
  for (std::size_t i = 0; i < 3; ++i) o[i] = r[i][0] * v[0] + r[i][1] * v[1] + r[i][2] * v[2];
  return o;
}

Rot negate(Rot m) {
  for (auto& row : m)
    for (int& v : row) v = -v;
  return m;
}

// Glide letters are the codes below -1, so parse_fields can tell them from the bar, which is -1.
// The slash can share the value 7 with no digit because ONEBL lets only 1 to 6 through. The
// default branch likewise counts on text that ONEBL has accepted.
int letter_code(char c) {
  switch (c) {
  case 'm': return -7;
  case 'a': return -6;
  case 'b': return -5;
  case 'c': return -4;
  case 'n': return -3;
  case 'd': return -2;
  case '-': return -1;
  case '/': return 7;
  default: return c - '0';
  }
}

// Numbers the lattice for the keys and for CALMOD; 0 means the letter is not a lattice. Here f is
// 5 and i is 6, whereas lattice_index in set_lattice has i as 5 and f as 6, so the two numberings
// must not be exchanged.
int lattice_number(char c) {
  switch (c) {
  case 'p': return 1;
  case 'a': return 2;
  case 'b': return 3;
  case 'c': return 4;
  case 'f': return 5;
  case 'i': return 6;
  case 'r': return 7;
  default: return 0;
  }
}

// Centring points in 24ths with the origin first. For r they are those of the obverse hexagonal
// cell: (16, 8, 8) is 2/3, 1/3, 1/3. An unlisted letter gets the origin alone, as a primitive
// lattice does.
std::vector<Tran> centring_of(char lattice) {
  switch (lattice) {
  case 'a': return {{0, 0, 0}, {0, 12, 12}};
  case 'b': return {{0, 0, 0}, {12, 0, 12}};
  case 'c': return {{0, 0, 0}, {12, 12, 0}};
  case 'i': return {{0, 0, 0}, {12, 12, 12}};
  case 'f': return {{0, 0, 0}, {0, 12, 12}, {12, 0, 12}, {12, 12, 0}};
  case 'r': return {{0, 0, 0}, {16, 8, 8}, {8, 16, 16}};
  default: return {{0, 0, 0}};
  }
}

// The four vectors tried in turn when a centred lattice's translation is reduced.
std::array<Tran, 4> reduction_vectors(char lattice) {
  switch (lattice) {
  case 'a': return {{{0, 0, 0}, {0, 12, 12}, {0, 0, 0}, {0, 0, 0}}};
  case 'b': return {{{0, 0, 0}, {12, 0, 12}, {0, 0, 0}, {0, 0, 0}}};
  case 'c': return {{{0, 0, 0}, {12, 12, 0}, {0, 0, 0}, {0, 0, 0}}};
  case 'f': return {{{0, 0, 0}, {0, 12, 12}, {12, 0, 12}, {12, 12, 0}}};
  default: return {{{0, 0, 0}, {12, 12, 12}, {0, 0, 0}, {0, 0, 0}}};
  }
}

// Reduces the class's relations to a count, a modulus for each and the coefficients summed over
// the relations, then adjusts them for the lattice. The lattice argument is the number from
// lattice_number, and the sums are indexed by h, k, l while the moduli are indexed by relation.
void CALMOD(int point_group, int lattice, bool acentric, int group_class, Seminvariants& s) {
  const auto& rows = classes[static_cast<std::size_t>(group_class - 1)].rows;
  std::array<int, 3> modulus{}, rowtotal{}, sum{};
  std::array<std::array<int, 3>, 3> kept{};
  for (std::size_t i = 0; i < 3; ++i) {
    // 256 is larger than any table entry, so it survives only if the row has no entry above 1.
    modulus[i] = 256;
    for (std::size_t k = 0; k < 3; ++k) {
      const int v = rows[i][k];
      rowtotal[i] += v;
      if (v > 1 && v < modulus[i]) modulus[i] = v;
      kept[i][k] = v;
    }
  }
  for (std::size_t i = 0; i < 3; ++i) {
    if (modulus[i] == 256) {
      // A row without entries above 1 has no modulus.
      modulus[i] = 0;
      for (int& v : kept[i]) v = 0;
      continue;
    }
    // Dividing by the smallest entry recovers the coefficients: 128, 64, 0 becomes 2, 1, 0 and the
    // modulus is 192 / 64 = 3.
    for (int& v : kept[i]) v /= modulus[i];
    modulus[i] = 192 / modulus[i];
  }
  int count = 3;
  // Empty relations stand at the end of a class, so trimming from the back leaves the number in
  // use.
  for (int i = 2; i >= 0 && rowtotal[static_cast<std::size_t>(i)] <= 0; --i) --count;
  // The loop above cleared rows that have no modulus; their 1s are put back here so that they
  // still count in the sums, while the modulus stays 0.
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t k = 0; k < 3; ++k)
      if (rows[i][k] == 1) kept[i][k] = 1;
  for (std::size_t k = 0; k < 3; ++k) sum[k] = kept[0][k] + kept[1][k] + kept[2][k];

  switch (lattice) {
  case 1:  // P
    // These groups have the two relations 2h + k = 3n and l = 2n. They merge into 2h + 4k + 3l =
    // 6n, which modulo 3 gives the first and modulo 2 the second; sum[0] already holds the 2.
    if (acentric && (point_group == 22 || point_group == 23 || point_group == 26)) {
      count = 1;
      modulus[0] = 6;
      modulus[1] = 0;
      sum[1] = 4;
      sum[2] = 3;
    }
    break;
  case 2:  // A
  case 4:  // C
  case 6:  // I
    // The centring already restricts the parity of the indices, which makes one relation
    // redundant.
    --count;
    if (count <= 0) {
      modulus = {1, 1, 1};
      break;
    }
    for (int k = 1; k <= 2; ++k) {
      const int j = (lattice == 6 && count == 2) ? k : 3 - k;
      if (modulus[static_cast<std::size_t>(j - 1)] != 0) {
        sum[static_cast<std::size_t>(j - 1)] = 0;
        modulus[static_cast<std::size_t>(3 - k - 1)] = 0;
        break;
      }
    }
    // Here one relation replaces the whole set: 2k - l = 4n.
    if (lattice == 6 && (point_group == 12 || point_group == 16)) {
      count = 1;
      modulus = {4, 0, 0};
      sum = {0, 2, -1};
    } else if (lattice == 4 || lattice == 6) {
      if (count == 1) {
        sum[0] = 0;
        sum[1] = 0;
      } else {
        modulus[1] = modulus[2];
        modulus[2] = 0;
      }
    }
    break;
  case 5:  // F
    count = 1;
    modulus[1] = 0;
    modulus[2] = 0;
    // With mm2 on an F lattice only l stays in the sums, and it has no modulus. The other F groups
    // take h + k + l, modulo 4 without a centre and modulo 2 with one.
    if (point_group == 10) {
      sum[0] = sum[1] = 0;
      modulus[0] = 0;
    } else {
      sum[0] = sum[1] = 1;
      modulus[0] = acentric ? 4 : 2;
    }
    break;
  case 7:  // R
    if (acentric && (point_group == 18 || point_group == 19)) {
      count = 1;
      sum[2] = 0;
    }
    break;
  default: break;
  }
  s.count = count;
  s.moduli = modulus;
  s.sums = sum;
}

// Acts only when the second field is exactly "-3", so "f m -3 m" becomes "f m 3 m" while other
// symbols come back unchanged. The result is padded to 16 characters again because parse_fields
// reads that many.
std::string without_cubic_bar(const std::string& symbol) {
  const std::size_t first = symbol.find(' ');
  const std::size_t second = first == std::string::npos ? first : symbol.find(' ', first + 1);
  if (second == std::string::npos || symbol.compare(second + 1, 2, "-3") != 0) return symbol;
  const char after = second + 3 < symbol.size() ? symbol[second + 3] : ' ';
  if (after != ' ') return symbol;
  std::string s = symbol;
  s.erase(second + 1, 1);
  s.resize(16, ' ');
  return s;
}

std::string translation_text(int t) {
  if (t == 0) return "    ";
  const int g = std::gcd(t, 24);
  std::string s = "+" + std::to_string(t / g) + "/" + std::to_string(24 / g);
  s.resize(4, ' ');
  return s;
}

std::string row_text(const std::array<int, 3>& row) {
  std::string s;
  static const char* names = "xyz";
  // Hexagonal rows -x+y are written y-x.
  if (row[0] == -1 && row[1] == 1 && row[2] == 0) return "y-x";
  for (std::size_t c = 0; c < 3; ++c) {
    if (row[c] == 0) continue;
    if (row[c] < 0)
      s += '-';
    else if (!s.empty())
      s += '+';
    s += names[c];
  }
  return s;
}

}  // namespace

std::string family_name(int family) {
  static const char* names[6] = {"triclinic", "monoclinic", "orthorhombic", "tetragonal", "hexagonal", "cubic"};
  return family >= 1 && family <= 6 ? names[family - 1] : "";
}

bool fits_cell(const SymmetryData& symmetry, const xtalmath::UnitCell& cell) {
  std::vector<Rot> rotations;
  for (const SymOp& op : symmetry.operators) rotations.push_back(op.rot);
  return fits_cell(rotations, cell);
}

// A rotation R fits when it leaves the metric unchanged, that is when R^T G R equals G. An empty
// list of rotations fits any cell.
bool fits_cell(const std::vector<SymOp::Rot>& rotations, const xtalmath::UnitCell& cell) {
  const xtalmath::Mat3& g = cell.metric();
  const auto G = [&](std::size_t i, std::size_t j) { return g[i + 3 * j]; };
  for (const auto& r : rotations) {
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        double v = 0.0;
        for (std::size_t k = 0; k < 3; ++k)
          for (std::size_t l = 0; l < 3; ++l) v += r[k][i] * G(k, l) * r[l][j];
        // The tolerance is 1% of the product of the two cell edges concerned. For a four-fold axis
        // with a = 10 and b = 10.04, the entries 100 and 100.8 differ by 0.8, within the limit of
        // 1; with b = 10.1 the difference is 2.01 and the cell is refused.
        if (std::abs(v - G(i, j)) > 0.01 * std::sqrt(G(i, i) * G(j, j))) return false;
      }
  }
  return true;
}

// Writes an operator without padding, the fractions in lowest terms: a translation of 8 is "+1/3"
// and a zero translation is left out.
std::string operator_text(const SymOp& op) {
  std::string s;
  for (std::size_t r = 0; r < 3; ++r) {
    if (r > 0) s += ',';
    s += row_text(op.rot[r]);
    const int t = op.tran[r];
    if (t != 0) {
      const int g = std::gcd(t, 24);
      s += "+" + std::to_string(t / g) + "/" + std::to_string(24 / g);
    }
  }
  return s;
}

// Brings the symbol to a 16-character form with single blanks, or returns nullopt if its
// characters cannot form one. Letters must already be lower case, which INSYM sees to. It checks
// how the characters follow one another; whether the group exists is settled later by the
// point-group key and the tables.
std::optional<std::string> ONEBL(std::string_view text) {
  std::string s;
  for (char c : text) {
    if (c == ' ' && !s.empty() && s.back() == ' ') continue;
    s += c;
  }
  while (!s.empty() && s.front() == ' ') s.erase(s.begin());
  // The cut comes before the trailing blank is removed, since it can itself leave a blank at the
  // end.
  if (s.size() > 16) s.resize(16);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  if (s.size() < 3 || s[1] != ' ' || lattice_number(s[0]) == 0) return std::nullopt;
  enum class State { start, letter, minus, digit, slash };
  State state = State::start;
  int fields = 0, digits = 0, order = 0;
  // Starts at the blank after the lattice letter and runs one step past the end, where an imagined
  // blank closes the last field and catches a trailing minus.
  for (std::size_t i = 1; i <= s.size(); ++i) {
    const char c = i < s.size() ? s[i] : ' ';
    if (c == ' ') {
      if (state == State::minus) return std::nullopt;  // a minus needs its digit
      // Fields are counted by the blank ahead of each; the imagined closing blank is left out of
      // the count.
      if (i < s.size() && ++fields > 3) return std::nullopt;
      state = State::start;
      digits = 0;
      continue;
    }
    if (std::string_view("mabcnd").find(c) != std::string_view::npos) {
      if (state != State::start && state != State::slash) return std::nullopt;
      state = State::letter;
    } else if (c == '-') {
      if (state != State::start) return std::nullopt;
      state = State::minus;
      // The minus takes one of the two digit places, so "-4" is complete and a further digit is
      // refused.
      ++digits;
    } else if (c >= '1' && c <= '6') {
      if (digits >= 2) return std::nullopt;
      if (state == State::start || state == State::minus) {
        // There is no five-fold axis; 5 is only a screw subscript (65).
        if (c == '5') return std::nullopt;
        order = c - '0';
      } else if (state == State::digit) {
        // A screw subscript must be smaller than the order of its axis: 21 and 65 pass, 22 and 34
        // do not.
        if (c - '0' >= order) return std::nullopt;
      } else {
        return std::nullopt;
      }
      state = State::digit;
      ++digits;
    } else if (c == '/') {
      if (state != State::digit) return std::nullopt;
      state = State::slash;
    } else {
      return std::nullopt;
    }
  }
  if (state == State::slash) return std::nullopt;
  s.resize(16, ' ');
  return s;
}

namespace {

// The symbol's three fields after normalisation: four codes each, the leading value P, the family and
// the flag D of the 222-type symbols.
struct Fields {
  // After parse_fields the four places have fixed roles: the axis or a bar, the screw subscript or
  // the number after the bar, 7 if there was a slash, and the glide or mirror letter. "21/c" is
  // {2, 1, 7, -4}, "2/m" is {2, 0, 7, -7} and a lone "c" is {1, 0, 0, -4}.
  std::array<std::array<int, 4>, 3> G{};
  // The leading value used in the point-group key: the axis order, the negative order for a barred
  // axis, 7 for a plane, and 1 for an empty field.
  std::array<int, 3> P = {1, 1, 1};
  // Monoclinic is what remains when no rule in parse_fields picks another family.
  int family = 2;
  int D = 0;
  // Code c of field f, both from 1.
  int g(int c, int f) const { return G[static_cast<std::size_t>(f - 1)][static_cast<std::size_t>(c - 1)]; }
};

// Parses the fields, settles the family (the short monoclinic symbol made full) and normalises each
// field; nullopt for a field with more codes than it holds.
std::optional<Fields> parse_fields(const std::string& symbol) {
  Fields fl;
  auto& G = fl.G;
  auto& P = fl.P;
  int& family = fl.family;
  {
    std::size_t field = 0, slot = 0;
    for (std::size_t i = 2; i < 16; ++i) {
      const char c = symbol[i];
      if (c == ' ') {
        // Only a blank followed by a character opens a new field, so the padding at the end adds
        // none.
        if (i + 1 < 16 && symbol[i + 1] != ' ') {
          ++field;
          slot = 0;
        }
        continue;
      }
      if (field > 2 || slot > 3) return std::nullopt;
      G[field][slot++] = letter_code(c);
      if (c == '3' || c == '6') family = 5;
    }
  }
  const auto empty = [&](std::size_t f) { return G[f][0] == 0; };
  // The order of these tests matters, because the scan above sets family 5 for a 3 or 6 anywhere.
  // In "p 43" the subscript does so and this line corrects it to 4; in "p 43 3 2" the next line
  // then makes it 6.
  if (G[0][0] == 4 || (G[0][0] == -1 && G[0][1] == 4)) family = 4;
  if (G[1][0] == 3) family = 6;
  if ((empty(1) && G[0][0] == 1) || (G[0][0] == -1 && G[0][1] == 1)) family = 1;
  // The short symbol takes the second axis as unique, so "p 21/c" is handled as "p 1 21/c 1". A
  // symbol with three fields, none of them 1, is orthorhombic.
  if (family == 2 && empty(1)) {
    G[1] = G[0];
    G[0] = {1, 0, 0, 0};
    G[2] = {1, 0, 0, 0};
  } else if (family == 2 && G[0][0] != 1 && G[1][0] != 1 && G[2][0] != 1) {
    family = 3;
  }
  for (std::size_t f = 0; f < 3; ++f) {
    auto& g = G[f];
    if (g[0] != 0) P[f] = g[0];
    // The leading value must be read before the places are rearranged below, while the number
    // after the bar is still in the second place.
    if (P[f] == -1) P[f] = -g[1];
    if (g[0] < -1) {
      P[f] = 7;
      g[3] = g[0];
      g[0] = 1;
    }
    // Without a screw subscript the slash lands in the second place; moving it and its letter
    // gives "2/m" the same layout as "21/c".
    if (g[1] == 7) {
      g[3] = g[2];
      g[2] = 7;
      g[1] = 0;
    }
  }
  fl.D = (G[2][0] == 2 && (G[1][0] == 2 || G[1][0] == 3)) ? 1 : 0;
  return fl;
}

// The point-group index 1..45 of the fields' key (the last matching entry); 0 when the table lacks it.
int point_group_of(const Fields& fl) {
  const auto& G = fl.G;
  const auto& P = fl.P;
  // The three leading values are the decimal digits, and a slash adds 7. "4/m m m" gives 400 + 70
  // + 7 + 7 = 484, and "p -1" gives -100 + 10 + 1 = -89.
  const int key = 100 * P[0] + 10 * P[1] + P[2] + G[0][2] + G[1][2] + G[2][2];
  int index = 0;
  for (int i = 0; i < 45; ++i)
    if (point_group_keys[static_cast<std::size_t>(i)] == key) index = i + 1;
  return index;
}

// The rotations of the group: those of its non-centrosymmetric parent from the family's set, followed
// for a centrosymmetric group by their inverted copies.
std::vector<Rot> rotations_of(int parent, int family, bool acentric) {
  std::vector<Rot> R;
  for (int m : rotation_list(parent)) {
    const Rot base = family == 5 ? set_two()[static_cast<std::size_t>(std::abs(m) - 1)]
                                 : set_one()[static_cast<std::size_t>(std::abs(m) - 1)];
    R.push_back(m < 0 ? negate(base) : base);
  }
  // The length is taken before the list grows, so only the original rotations are inverted.
  // Operator i and its inverted copy are then N0 places apart, with the inversion itself at
  // position N0 counted from 0.
  const int N0 = static_cast<int>(R.size());
  if (!acentric)
    for (int i = 0; i < N0; ++i) R.push_back(negate(R[static_cast<std::size_t>(i)]));
  return R;
}

// Entry (i, j), row by row, is the 1-based number of R_i R_j; nullopt when a product is not in the list.
std::optional<std::vector<int>> product_table(const std::vector<Rot>& R) {
  // Only rotations are compared, so the table does not change when the translations or the origin
  // do.
  const int N = static_cast<int>(R.size());
  std::vector<int> product(static_cast<std::size_t>(N * N), 0);
  for (int i = 0; i < N; ++i)
    for (int j = 0; j < N; ++j) {
      const Rot p = multiply(R[static_cast<std::size_t>(i)], R[static_cast<std::size_t>(j)]);
      const auto it = std::find(R.begin(), R.end(), p);
      if (it == R.end()) return std::nullopt;
      product[static_cast<std::size_t>(i * N + j)] = static_cast<int>(it - R.begin()) + 1;
    }
  return product;
}

// The translation rows V of the generators and the correction row C; nullopt for a letter where the
// glide table has none, or a fourth row.
std::optional<std::pair<std::array<int, 3>, int>> generator_rows(const Fields& fl, int index, int L) {
  const auto& G = fl.G;
  const int family = fl.family;
  std::array<int, 3> V = {1, 1, 1};
  // In these two cubic groups the first generator is the three-fold axis. Starting at 1 leaves
  // V[0] at row 1, a zero translation, and sends the first letter or axis found to the second
  // generator.
  int n = (index == 30 || index == 31) ? 1 : 0;
  const auto set_row = [&](int row) {
    if (row == 0 || n >= 3) return false;
    V[static_cast<std::size_t>(n++)] = row;
    return true;
  };
  // The C-centred cell of a tetragonal group has a' = a - b, b' = a + b of the primitive one, so its third
  // field looks along the primitive b axis: a glide b there (0, 1/2, 0) is the primitive cell's axial
  // glide on its diagonal axes. With the -4 at the origin the two-fold axis of the second field then lies
  // at y = 1/4 (a 2 and a 21 along a', as the centring pairs them) and carries the same b/2.
  const bool diagonal_b_glide = family == 4 && L == 4 && G[2][3] == -5;
  constexpr int half_b = 3;  // (0, 1/2, 0)
  for (std::size_t f = 0; f < 3; ++f) {
    const int letter = G[f][3];
    if (letter == 0) continue;
    if (letter < -7 || letter > -2) return std::nullopt;
    const auto& table = family <= 3 ? glide_low : glide_high;
    const int row = f == 2 && diagonal_b_glide ? half_b : table[static_cast<std::size_t>(letter + 7)][f];
    if (!set_row(row)) return std::nullopt;
  }
  // For -4 3 m with d in the third field, (18, 6, 6) replaces the (6, 6, 6) of the glide table.
  if (index == 30 && G[2][3] == -2 && n > 0) V[static_cast<std::size_t>(n - 1)] = 13;
  // Axes are used only if the planes have not already filled two rows. For "p 21/c" the glide
  // gives row 4, (0, 0, 12), and the axis then row 3, (0, 12, 0), in the order of the generators
  // {4, 2}.
  if (n < 2) {
    for (std::size_t f = 0; f < 3; ++f) {
      if (G[f][0] != 2) continue;
      const int s = G[f][1];
      // A two-fold axis without a subscript still takes a slot, as row 1, which keeps V aligned
      // with the generators. In families 1 to 3 a 21 moves along the axis of its own field (rows
      // 2, 3, 4); in the cubic family it takes row 6, (12, 0, 12), and otherwise row 2, (12, 0,
      // 0).
      int row = family <= 3 ? 1 + s * static_cast<int>(f + 1) : family == 6 ? 1 + 5 * s : 1 + s;
      if (diagonal_b_glide && f == 1 && s == 0) row = half_b;
      if (!set_row(row)) return std::nullopt;
    }
    const int r = G[0][0];
    const int s = G[0][1];
    // The integer divisions pick the c translation s/r from rows 14 to 20. 41 gives 13 + 2 - 0 =
    // 15, which is 6/24; 42 gives 13 + 5 - 1 = 17, which is 12/24; 65 gives 13 + 8 - 1 = 20, which
    // is 20/24.
    if ((r == 3 || r == 4 || r == 6) && s != 0)
      if (!set_row(13 + (10 * s) / r - (2 * s) / r)) return std::nullopt;
  }
  int C = V[2];
  if (index == 31) {
    const int g = G[0][1];
    C = 7 * (g / 2) + g * (10 * g * g - 42 * g + 43 + (L % 5)) + g / 3 + 1;
  }
  return std::pair{V, C};
}

Tran translation_row(int r) { return translation_rows[static_cast<std::size_t>(r - 1)]; }

// The generators' translations, closed over the group by products of the operators already placed, in
// the order they are met. O collects the halved generator rows where they give the origin. nullopt when
// the generators do not make the group.
std::optional<std::vector<Tran>> closed_translations(const Fields& fl, int index, const std::array<int, 3>& V, int C,
                                                     char lattice, const std::vector<Rot>& R,
                                                     const std::vector<int>& product, Tran& O) {
  const int N = static_cast<int>(R.size());
  const int family = fl.family, D = fl.D;
  std::vector<Tran> t(static_cast<std::size_t>(N), Tran{0, 0, 0});
  std::vector<bool> has(static_cast<std::size_t>(N), false);
  std::vector<int> listed;
  // The sign turns the correction below from a subtraction into an addition for cubic groups.
  const int sigma = family == 6 ? -1 : 1;
  for (std::size_t k = 0; k < 3; ++k) {
    const int op = generators[static_cast<std::size_t>(index - 1)][k];
    if (op == 0) break;
    if (op > N) return std::nullopt;
    Tran v = translation_row(V[k]);
    // Only the second generator is corrected, and only where D is 1. For "p 21 21 21" it becomes
    // (0, 12, 0) - (0, 0, 12) = (0, 12, -12), which the last loop wraps to (0, 12, 12).
    if (k == 1)
      for (std::size_t c = 0; c < 3; ++c) v[c] -= sigma * D * translation_row(C)[c];
    t[static_cast<std::size_t>(op - 1)] = v;
    has[static_cast<std::size_t>(op - 1)] = true;
    listed.push_back(op);
    // Half of the generators' translations is the origin shift for these groups. In "p 21/c" the
    // halves add up to (0, 6, 6), which later brings the inversion's (0, 12, 12) to zero.
    if (D == 0 && family <= 3 && lattice != 'f')
      for (std::size_t c = 0; c < 3; ++c) O[c] += translation_row(V[k])[c] / 2;
  }
  while (static_cast<int>(listed.size()) < N) {
    // K is fixed for the pass because listed grows inside the loops; operators placed now serve as
    // factors in the next pass.
    const std::size_t K = listed.size();
    for (std::size_t a = 0; a < K; ++a)
      for (std::size_t b = 0; b < K; ++b) {
        const int ia = listed[a], ib = listed[b];
        const int p = product[static_cast<std::size_t>((ia - 1) * N + (ib - 1))];
        // The first translation found for an operator stands, so the order of the generators and
        // loops decides which of several equivalent translations is kept.
        if (has[static_cast<std::size_t>(p - 1)]) continue;
        // The namespace is spelled out because the arguments are standard arrays, for which an
        // unqualified call would also consider std::apply. The translation of a product is R_a t_b
        // + t_a.
        const Tran rt = symkit::apply(R[static_cast<std::size_t>(ia - 1)], t[static_cast<std::size_t>(ib - 1)]);
        for (std::size_t c = 0; c < 3; ++c)
          t[static_cast<std::size_t>(p - 1)][c] = mod24(rt[c] + t[static_cast<std::size_t>(ia - 1)][c]);
        has[static_cast<std::size_t>(p - 1)] = true;
        listed.push_back(p);
      }
    if (listed.size() == K) return std::nullopt;  // the generators do not make the group
  }
  for (Tran& v : t)
    for (int& c : v) c = mod24(c);
  return t;
}

// The conventional origin: the shift the user asked for (in place of O) plus the row of the origin
// table, applied to every translation.
void move_to_origin(const Fields& fl, int index, int parent, int L, const std::optional<std::array<int, 3>>& shift,
                    const std::vector<Rot>& R, Tran O, std::vector<Tran>& t) {
  const int family = fl.family;
  const auto g = [&](int c, int f) { return fl.g(c, f); };
  // A key of 0 means there is no table look-up, as in the triclinic and monoclinic families. For
  // "p 21 21 21" the key is 4 + 2 + 1 = 7, which selects row 26, (0, 6, 0). For "p n a m" it is
  // -42 + 400 - 147 - 7 + 399 = 603, which selects row 26 as well.
  int origin_key = 0;
  if (index == 11)
    origin_key = 4 * g(2, 1) + 2 * g(2, 2) + g(2, 3);
  else if (family == 3)
    origin_key = 7 * g(4, 2) + 400 * L + 49 * g(4, 1) + g(4, 3) + 399;
  else if (family == 4 || family == 6)
    origin_key =
        25 * ((g(4, 3) + 7) / 2) + 100 * L + 1000 * parent + 5 * g(4, 1) + 4 * g(2, 1) + 2 * g(2, 2) + g(4, 2) + 42;
  else if (family == 5)
    origin_key = 3000 + 100 * index + g(1, 3) + g(1, 2) + g(2, 1);
  // A requested shift replaces only the halves collected from the generators; the table row is
  // still added to it.
  if (shift) O = *shift;
  if (origin_key != 0) {
    int found = 0;
    for (const auto& [k, r] : origin_table)
      if (k == origin_key) found = r;
    if (found != 0)
      for (std::size_t c = 0; c < 3; ++c) O[c] += translation_row(found)[c];
  }
  const int N = static_cast<int>(R.size());
  for (int i = 0; i < N; ++i) {
    // Moving the origin by O turns t into R O + t - O. In "p 21 21 21" the axis -x,-y,z goes from
    // (12, 12, 12) to (12, 0, 12) with O = (0, 6, 0).
    const Tran ro = symkit::apply(R[static_cast<std::size_t>(i)], O);
    for (std::size_t c = 0; c < 3; ++c)
      t[static_cast<std::size_t>(i)][c] = mod24(ro[c] + t[static_cast<std::size_t>(i)][c] - O[c]);
  }
}

// A centrosymmetric group is kept as its first half with the centre at the origin, so the origin must
// lie on a centre of symmetry. The tables leave some settings (p n a m) with the centre half a cell
// edge away: the origin moves onto it. An origin the user chose off every centre would describe another
// group and is refused (false, with the reason in error when not null).
bool centre_at_origin(char lattice, int N0, const std::optional<std::array<int, 3>>& shift, const std::vector<Rot>& R,
                      std::vector<Tran>& t, std::string* error) {
  const int N = static_cast<int>(R.size());
  const auto lattice_vector = [&](const Tran& v) {
    for (const Tran& c : centring_of(lattice))
      if (mod24(v[0] - c[0]) == 0 && mod24(v[1] - c[1]) == 0 && mod24(v[2] - c[2]) == 0) return true;
    return false;
  };
  // The list starts with the identity, so its inverted copy at N0 is the inversion. A lattice
  // vector as its translation is as good as zero.
  const Tran inversion = t[static_cast<std::size_t>(N0)];
  if (lattice_vector(inversion)) return true;
  if (shift) {
    if (error) *error = "origin shift takes the centre of symmetry off the origin";
    return false;
  }
  // The inversion x -> -x + t has its centre at t/2, and with centring also at (t + c)/2. The
  // first sum with even components is halved, since a shift must be a whole number of 24ths. After
  // the move the inversion carries t - 2u, which is a lattice vector.
  for (const Tran& c : centring_of(lattice)) {
    Tran u{};
    for (std::size_t k = 0; k < 3; ++k) u[k] = mod24(inversion[k] + c[k]);
    if (u[0] % 2 != 0 || u[1] % 2 != 0 || u[2] % 2 != 0) continue;
    for (int& v : u) v /= 2;
    for (int i = 0; i < N; ++i) {
      const Tran ru = symkit::apply(R[static_cast<std::size_t>(i)], u);
      for (std::size_t k = 0; k < 3; ++k)
        t[static_cast<std::size_t>(i)][k] = mod24(ru[k] + t[static_cast<std::size_t>(i)][k] - u[k]);
    }
    return true;
  }
  return false;
}

// Each translation of a centred lattice takes the centring vectors in turn where they make its
// components' sum smaller.
void reduce_by_lattice(char lattice, std::vector<Tran>& t) {
  if (std::string_view("abcfi").find(lattice) == std::string_view::npos) return;
  const auto vectors = reduction_vectors(lattice);
  for (Tran& tv : t) {
    // Three components reach at most 3 * 23 = 69, so the zero vector tried first is accepted and
    // sets the real starting sum.
    int best = 72;
    for (const Tran& v : vectors) {
      Tran c{};
      int s = 0;
      for (std::size_t i = 0; i < 3; ++i) {
        // Later vectors are added to the translation as already reduced, not to the one it started
        // with. In "f d d 2" the square of a d glide leaves the identity with (0, 12, 12); adding
        // (0, 12, 12) gives zero, and the remaining vectors cannot improve on that.
        c[i] = tv[i] + v[i];
        s += mod24(c[i]);
      }
      if (s < best) {
        for (std::size_t i = 0; i < 3; ++i) tv[i] = mod24(c[i]);
        best = s;
      }
    }
  }
}

// The seminvariant class of the group, its printed vector and condition, relations and moduli.
void set_seminvariants(SymmetryData& out, int index, int L, bool acentric) {
  // The overrides run from general to specific, and a later one wins: a cubic F group gets class
  // 8, but 2 3 and -4 3 m on F then get 17. They read family and lattice from out, which must
  // therefore be filled in beforehand.
  int cls = seminvariant_class_of[static_cast<std::size_t>(index - 1)];
  if (out.family == 6 && out.lattice == 'f') cls = 8;
  if (out.lattice == 'f' && (index == 11 || index == 29 || index == 30)) cls = 17;
  if (out.lattice == 'i' && (index == 12 || index == 16)) cls = 18;
  if (out.lattice == 'r' && (index == 37 || index == 21 || index == 40)) cls = 14;
  Seminvariants& sv = out.seminvariants;
  sv.group_class = cls;
  const ClassText& ct = classes[static_cast<std::size_t>(cls - 1)];
  // The relation matrix is filled column by column, with the coefficients of h first, so entry c *
  // 3 + r belongs to relation r. to_rhombohedral_axes uses the same layout.
  for (std::size_t c = 0; c < 3; ++c)
    for (std::size_t r = 0; r < 3; ++r) sv.relation[c * 3 + r] = ct.rows[r][c];
  for (std::size_t i = 0; i < 3; ++i) sv.vector[i] = ct.vector[i];
  for (std::size_t i = 0; i < 5; ++i) sv.condition[i] = ct.condition[i];
  CALMOD(index, L, acentric, cls, sv);
}

// Rhombohedral axes: the operators of the hexagonal (obverse) cell taken to a_r, b_r, c_r with
// a_h = a_r - b_r, b_h = b_r - c_r, c_h = a_r + b_r + c_r (x_r = M x_h), where the R centring becomes a
// lattice translation; the seminvariant relations, written for hexagonal indices
// (H = h - k, k - l, h + k + l), are rewritten for rhombohedral ones.
void to_rhombohedral_axes(SymmetryData& out) {
  // The columns of M are a_h, b_h and c_h written in the rhombohedral axes. The centring vector
  // (16, 8, 8) becomes (24, 0, 0), a whole lattice step.
  const Rot m{{{1, 0, 1}, {-1, 1, 1}, {0, -1, 1}}};
  const Rot m3_inverse{{{2, -1, -1}, {1, 1, -2}, {1, 1, 1}}};  // 3 M^-1
  for (SymOp& op : out.operators) {
    // The new rotation is M R M^-1. Using three times the inverse keeps the arithmetic in
    // integers, and the division by 3 is exact for the hexagonal rotations: -y,x-y,z becomes
    // z,x,y.
    Rot r = multiply(multiply(m, op.rot), m3_inverse);
    for (auto& row : r)
      for (int& v : row) v /= 3;
    op.rot = r;
    const Tran t = symkit::apply(m, op.tran);
    for (std::size_t k = 0; k < 3; ++k) op.tran[k] = mod24(t[k]);
  }
  xtalmath::Matrix3<int>& w = out.seminvariants.relation;
  for (std::size_t j = 0; j < 3; ++j) {
    // The old coefficients are copied first because all three places are overwritten. Substituting
    // H, K, L in v0 H + v1 K + v2 L and collecting h, k, l gives the new ones.
    const int v0 = w[j], v1 = w[3 + j], v2 = w[6 + j];
    w[j] = v0 + v2;
    w[3 + j] = -v0 + v1 + v2;
    w[6 + j] = -v1 + v2;
  }
}

// Lattice index, multiplicity and list-2 lattice code.
void set_lattice(SymmetryData& out) {
  // Runs after any change of axes, because the R case examines the operators to find out which
  // axes they are on. It also needs stored to be set, since that bounds the search.
  switch (out.lattice) {
  case 'p':
    out.lattice_index = 1;
    out.multiplicity = 1.0f;
    out.lattice_code = 1;
    break;
  case 'a':
    out.lattice_index = 2;
    out.multiplicity = 2.0f;
    out.lattice_code = 5;
    break;
  case 'b':
    out.lattice_index = 3;
    out.multiplicity = 2.0f;
    out.lattice_code = 6;
    break;
  case 'c':
    out.lattice_index = 4;
    out.multiplicity = 2.0f;
    out.lattice_code = 7;
    break;
  case 'i':
    out.lattice_index = 5;
    out.multiplicity = 2.0f;
    out.lattice_code = 2;
    break;
  case 'f':
    out.lattice_index = 6;
    out.multiplicity = 4.0f;
    out.lattice_code = 4;
    break;
  default: {
    out.lattice_index = 7;
    out.lattice_code = 3;
    // Rhombohedral axes (a first row reaching z) have no centring; hexagonal axes have three points.
    const bool rhombohedral =
        std::any_of(out.operators.begin(), out.operators.begin() + out.stored, [](const SymOp& op) {
          // The three-fold axis z,x,y is the operator that shows rhombohedral axes; on hexagonal
          // axes the first row holds only x and y.
          const auto& r = op.rot[0];
          return r[0] == 0 && r[1] == 0 && r[2] != 0;
        });
    out.multiplicity = rhombohedral ? 1.0f : 3.0f;
    if (rhombohedral) {
      // No centring: the group is primitive on these axes (no R absences), and list 2 keeps it so.
      out.lattice = 'p';
      out.lattice_index = 1;
      out.lattice_code = 1;
      out.centring = {{0, 0, 0}};
    }
  }
  }
}

// What was found: family, group with the origin note, the operators four to a line, and the
// seminvariant condition.
void print_group(const SymmetryData& out, const std::optional<std::array<int, 3>>& shift, std::string& o) {
  const bool acentric = out.centre == 0;
  const int N = static_cast<int>(out.operators.size());
  const Seminvariants& sv = out.seminvariants;
  const std::string name = family_name(out.family);
  o += "\n Crystal family" + std::string(29, ' ') + ":  " + name + "\n";
  // The upper-case copy is for printing; the symbol in out stays in lower case, with the bar of -3
  // if it was given.
  std::string upper = out.symbol;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  o += acentric ? "\n Space group (noncentrosymmetric)" + std::string(11, ' ')
                : "\n Space group (centrosymmetric)" + std::string(14, ' ');
  o += ":  " + upper;
  if (shift) {
    o += "( origin shift = ";
    for (int v : *shift) {
      std::string item = v == 0 ? "  0  " : "1/" + std::to_string(24 / std::gcd(std::abs(v), 24));
      item.resize(5, ' ');
      o += item;
    }
    o += ")";
  } else {
    o += std::string(33, ' ');
  }
  o += "\n\n Symmetry-operations\n\n";
  for (int i = 0; i < N; ++i) {
    std::string item = " ";
    std::string num = std::to_string(i + 1);
    // The padding gives fixed columns: four characters for the number, three components of four
    // plus four, and two commas make 30 characters an operator.
    item += std::string(3 - std::min<std::size_t>(3, num.size()), ' ') + num;
    for (std::size_t r = 0; r < 3; ++r) {
      std::string comp = row_text(out.operators[static_cast<std::size_t>(i)].rot[r]);
      comp = std::string(4 - std::min<std::size_t>(4, comp.size()), ' ') + comp;
      comp += translation_text(out.operators[static_cast<std::size_t>(i)].tran[r]);
      item += comp;
      if (r < 2) item += ",";
    }
    o += item;
    // Two operators make a 60-character group, two groups a line.
    if (i % 4 == 3 || i == N - 1) o += "\n";
  }
  o += "\n\n Seminvariant condition : " + sv.vector[0] + sv.vector[1] + sv.vector[2] + "    ";
  for (const std::string& piece : sv.condition) o += piece;
  o += "\n";
}

}  // namespace

// Passes the full list of operations, each operator combined with each centring point, to the
// group object and returns whether it accepted them. The operators and centring must be final by
// then.
bool SymmetryData::make_group() {
  std::vector<SymOp> all;
  all.reserve(operators.size() * centring.size());
  for (const SymOp& op : operators)
    for (const auto& c : centring) {
      SymOp x = op;
      // The sum can pass a full cell, for instance 18 + 12 = 30, so the wrapped form is what goes
      // into the list.
      for (std::size_t i = 0; i < 3; ++i) x.tran[i] += c[i];
      all.push_back(x.wrapped());
    }
  return group.set_all_operations(all) == 0;
}

// Interprets a symbol given in upper or lower case. The shift is in 24ths; listing and error may
// be null, and error is written only when a shift moves the centre of symmetry off the origin,
// other failures giving nullopt alone. The optional rhombohedral axes apply to R lattices only.
std::optional<SymmetryData> INSYM(std::string_view text, const std::optional<std::array<int, 3>>& shift,
                                  std::string* listing, std::string* error, bool rhombohedral_axes) {
  std::string lowered(text);
  for (char& c : lowered)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  const auto checked = ONEBL(lowered);
  if (!checked) return std::nullopt;
  SymmetryData out;
  out.symbol = *checked;
  out.lattice = out.symbol[0];
  // The modern spelling of the cubic groups bars the 3 of the second field (f m -3 m): no other symbol
  // has a 3 there, so the bar is dropped and the tables read the group they know as f m 3 m.
  const std::string symbol = without_cubic_bar(out.symbol);
  const int L = lattice_number(symbol[0]);

  const std::optional<Fields> fields = parse_fields(symbol);
  if (!fields) return std::nullopt;
  const int index = point_group_of(*fields);
  if (index == 0) return std::nullopt;
  const bool acentric = index <= 31;
  const int parent = acentric ? index : centro_parent[static_cast<std::size_t>(index - 32)];

  const std::vector<Rot> R = rotations_of(parent, fields->family, acentric);
  // N0 is both the number of operators before the inverted copies and the position of the
  // inversion.
  const int N0 = static_cast<int>(acentric ? R.size() : R.size() / 2);
  const int N = static_cast<int>(R.size());
  std::optional<std::vector<int>> product = product_table(R);
  if (!product) return std::nullopt;

  const auto rows = generator_rows(*fields, index, L);
  if (!rows) return std::nullopt;
  Tran O{0, 0, 0};
  std::optional<std::vector<Tran>> t =
      closed_translations(*fields, index, rows->first, rows->second, out.lattice, R, *product, O);
  if (!t) return std::nullopt;
  move_to_origin(*fields, index, parent, L, shift, R, O, *t);
  // The check follows the origin move, which can shift the inversion's translation, and precedes
  // the reduction, so the translations reduced are the final ones.
  if (!acentric && !centre_at_origin(out.lattice, N0, shift, R, *t, error)) return std::nullopt;
  reduce_by_lattice(out.lattice, *t);

  for (int i = 0; i < N; ++i)
    out.operators.push_back(SymOp{R[static_cast<std::size_t>(i)], (*t)[static_cast<std::size_t>(i)]});
  // The table numbers operators by their position in R, which is also the order of out.operators;
  // reordering one without the other would break the match.
  out.product = std::move(*product);
  out.family = fields->family;
  out.point_group = index;
  out.centre = acentric ? 0 : 1;
  // operators holds all N entries even with a centre; stored tells how many come before the
  // inverted copies.
  out.stored = acentric ? N : N / 2;
  out.centring = centring_of(out.lattice);
  // The order of these steps matters. The seminvariants are set for hexagonal axes while the
  // lattice is still 'r', the change of axes rewrites them, set_lattice may then turn the lattice
  // into 'p' and drop its centring, and make_group needs that final centring.
  set_seminvariants(out, index, L, acentric);
  if (rhombohedral_axes && out.lattice == 'r') to_rhombohedral_axes(out);
  set_lattice(out);
  out.make_group();
  if (listing) print_group(out, shift, *listing);
  return out;
}

}  // namespace symkit
