/*
 * Turns the nine restriction codes of a crystal site, its order and the lattice family into a
 * six-character site symmetry symbol and a numeric code. The first three codes are matched to a
 * numbered coordinate pattern and the other six to a numbered displacement pattern. SITE packs
 * both numbers with order and family into one key and searches the symbol lists for it. Where that
 * key fits several symmetries, it goes on to a second table, keyed by what the site's operators
 * contain. The tables are constant and refer to patterns by position, so their order is part of
 * the data.
 */
#include "wkob92/site_symbol.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <span>

#include "wkob92/listing_line.hpp"

namespace wkob92 {

namespace {

// Adding 10 keeps small negative codes positive, so each code fills its own two decimal digits:
// (1, -1, 0) gives 110910. Keys stay unique only while the codes lie between -10 and 89.
constexpr int triple_key(int a, int b, int c) { return (a + 10) * 10000 + (b + 10) * 100 + (c + 10); }

struct Triple {
  int a, b, c;
};

// (x, y, z): free as x (1), y (2), z (3), fixed (0), tied to another coordinate (negative: minus it,
// 21: twice x).
constexpr std::array<Triple, 28> coordinate_patterns{{
    {1, 0, 0},  {0, 2, 0},  {0, 0, 3},  {0, 2, 3},  {1, 0, 3},  {1, 2, 0},  {0, 0, 0},
    {1, 1, 0},  {1, -1, 0}, {1, 1, 3},  {1, -1, 3}, {1, 2, 3},  {1, 21, 0}, {21, 1, 0},
    {1, 21, 3}, {21, 1, 3}, {0, 2, 2},  {0, 2, -2}, {1, 0, 1},  {1, 0, -1}, {1, 2, -2},
    {1, 2, 2},  {1, 2, 1},  {1, 2, -1}, {1, 1, 1},  {1, 1, -1}, {1, -1, 1}, {1, -1, -1},
}};

// The diagonal and the off-diagonal displacement codes of each pattern.
constexpr std::array<std::array<Triple, 2>, 30> displacement_patterns{{
    {{{4, 5, 6}, {0, 8, 0}}},  {{{4, 5, 6}, {0, 0, 9}}},  {{{4, 5, 6}, {7, 0, 0}}},   {{{4, 5, 6}, {0, 0, 0}}},
    {{{4, 4, 6}, {0, 0, 9}}},  {{{4, 4, 6}, {7, 7, 9}}},  {{{4, 4, 6}, {7, -7, 9}}},  {{{4, 4, 6}, {0, 0, 0}}},
    {{{4, 5, 5}, {7, 0, 0}}},  {{{4, 5, 5}, {7, 8, 8}}},  {{{4, 5, 5}, {7, 8, -8}}},  {{{4, 5, 5}, {0, 0, 0}}},
    {{{4, 5, 6}, {0, 8, 15}}}, {{{4, 5, 6}, {0, 0, 15}}}, {{{4, 5, 6}, {27, 7, 15}}}, {{{4, 4, 6}, {0, 0, 14}}},
    {{{4, 4, 4}, {0, 0, 0}}},  {{{4, 4, 4}, {7, 7, 7}}},  {{{4, 5, 6}, {7, 8, 9}}},   {{{4, 5, 6}, {7, 27, 14}}},
    {{{4, 5, 6}, {7, 0, 14}}}, {{{4, 5, 6}, {0, 0, 14}}}, {{{4, 4, 4}, {7, -7, 7}}},  {{{4, 4, 4}, {7, -7, -7}}},
    {{{4, 4, 4}, {7, 7, -7}}}, {{{4, 5, 4}, {7, 8, -7}}}, {{{4, 5, 4}, {7, 8, 7}}},   {{{4, 5, 4}, {0, 0, 0}}},
    {{{4, 5, 4}, {0, 8, 0}}},  {{{0, 0, 0}, {0, 0, 0}}},
}};

// family / site order / coordinate pattern / displacement pattern
struct Entry {
  // Pattern numbers count from 1 in table order, so inserting or moving a pattern silently changes
  // the meaning of the entries. {1, 1, 12, 19} reads: family 1, order 1, coordinates (1, 2, 3),
  // displacements (4, 5, 6) and (7, 8, 9).
  int family, order, coordinates, displacements;
};
struct Symbol {
  const char* text;  // nullptr: the symbol depends on the site's operations (second table)
  // A view only; the entry arrays it points to have static storage and so outlive it.
  std::span<const Entry> entries;
};

constexpr Entry e1[]{{1, 1, 12, 19}};
constexpr Entry e_1[]{{1, 2, 7, 19}};
constexpr Entry e2__[]{{2, 2, 1, 3}, {3, 2, 1, 3}, {4, 2, 3, 2}, {5, 2, 3, 2},
                       {6, 2, 1, 3}, {6, 2, 2, 1}, {6, 2, 3, 2}};
constexpr Entry e_2_[]{{2, 2, 2, 1}, {3, 2, 2, 1}, {5, 2, 1, 15}, {5, 2, 2, 20}, {5, 2, 8, 7}};
constexpr Entry e__2[]{{2, 2, 3, 2},   {3, 2, 3, 2},   {4, 2, 8, 7},   {4, 2, 9, 6},   {5, 2, 9, 6},   {5, 2, 13, 13},
                       {5, 2, 14, 21}, {6, 2, 8, 7},   {6, 2, 9, 6},   {6, 2, 17, 11}, {6, 2, 18, 10}, {6, 2, 19, 26},
                       {6, 2, 20, 27}, {2, 2, 17, 11}, {2, 2, 19, 26}, {2, 2, 20, 27}, {2, 2, 18, 10}};
// The pattern pairs of this list and the next three also occur under family 6 in the "..m" list;
// in family 2 each has its own text giving a direction.
constexpr Entry em011[]{{2, 2, 21, 11}};
constexpr Entry em101[]{{2, 2, 24, 26}};
constexpr Entry em_101[]{{2, 2, 23, 27}};
constexpr Entry em01_1[]{{2, 2, 22, 10}};
constexpr Entry em__[]{{2, 2, 4, 3}, {3, 2, 4, 3}, {4, 2, 6, 2}, {5, 2, 6, 2},
                       {6, 2, 5, 1}, {6, 2, 4, 3}, {6, 2, 6, 2}};
constexpr Entry e_m_[]{{2, 2, 5, 1},  {3, 2, 5, 1},   {4, 2, 4, 3},  {4, 2, 5, 1},
                       {5, 2, 11, 7}, {5, 2, 15, 15}, {5, 2, 16, 20}};
constexpr Entry e__m[]{{2, 2, 6, 2},   {3, 2, 6, 2},   {4, 2, 10, 6}, {4, 2, 11, 7}, {5, 2, 4, 21},
                       {5, 2, 5, 13},  {5, 2, 10, 6},  {6, 2, 10, 6}, {6, 2, 11, 7}, {6, 2, 22, 10},
                       {6, 2, 23, 27}, {6, 2, 24, 26}, {6, 2, 21, 11}};
constexpr Entry e2m__[]{{2, 4, 7, 3}, {3, 4, 7, 3}, {4, 4, 7, 2}, {5, 4, 7, 2},
                        {6, 4, 7, 3}, {6, 4, 7, 1}, {6, 4, 7, 2}};
constexpr Entry e_2m_[]{{2, 4, 7, 1},  {3, 4, 7, 1}, {5, 4, 7, 7}, {5, 4, 7, 15},
                        {5, 4, 7, 20}, {4, 4, 7, 3}, {4, 4, 7, 1}};
constexpr Entry e__2m[]{{2, 4, 7, 2}, {3, 4, 7, 2},  {4, 4, 7, 6}, {4, 4, 7, 7},
                        {5, 4, 7, 6}, {5, 4, 7, 13}, {5, 4, 7, 21}};
constexpr Entry e222[]{{3, 4, 7, 4}, {5, 4, 7, 5}, {5, 4, 7, 14}, {5, 4, 7, 22}};
constexpr Entry e222d[]{{4, 4, 7, 4}};
constexpr Entry e222dd[]{{6, 4, 7, 4}};
constexpr Entry e2mm[]{{3, 4, 1, 4}, {5, 4, 3, 5}, {5, 4, 3, 14}, {5, 4, 3, 22}};
constexpr Entry em2m[]{{3, 4, 2, 4}, {5, 4, 1, 14}, {5, 4, 2, 22}, {5, 4, 8, 5}};
constexpr Entry emm2[]{{3, 4, 3, 4}, {5, 4, 9, 5}, {5, 4, 13, 14}, {5, 4, 14, 22}};
constexpr Entry emmm[]{{3, 8, 7, 4}, {5, 8, 7, 14}, {5, 8, 7, 22}, {5, 8, 7, 5}};
constexpr Entry e2dmm[]{{4, 4, 3, 5}, {6, 4, 1, 9}, {6, 4, 2, 29}, {6, 4, 3, 5}};
constexpr Entry e2d22[]{{4, 4, 7, 5}, {6, 4, 7, 5}, {6, 4, 7, 9}};
constexpr Entry emd2m[]{{4, 4, 8, 5}, {4, 4, 9, 5}};
constexpr Entry emdm2[]{{6, 4, 8, 5}, {6, 4, 9, 5}, {6, 4, 17, 9}, {6, 4, 18, 9}, {6, 4, 19, 29}, {6, 4, 20, 29}};
constexpr Entry emdmm[]{{4, 8, 7, 5}, {4, 8, 7, 9}, {6, 8, 7, 9}, {6, 8, 7, 29}, {6, 8, 7, 5}};
constexpr Entry e4__[]{{4, 4, 3, 8}, {6, 4, 1, 12}, {6, 4, 2, 28}, {6, 4, 3, 8}};
constexpr Entry e_4__[]{{4, 4, 7, 8}, {6, 4, 7, 28}, {6, 4, 7, 12}, {6, 4, 7, 8}};
constexpr Entry e4mdm[]{{6, 8, 1, 12}, {6, 8, 2, 28}, {6, 8, 3, 8}};
constexpr Entry e4mmm[]{{4, 16, 7, 8}};
constexpr Entry e4mmdm[]{{6, 16, 7, 8}, {6, 16, 7, 12}, {6, 16, 7, 28}};
constexpr Entry e3__[]{{5, 3, 3, 16}};
constexpr Entry e_3_[]{{6, 3, 25, 18}, {6, 3, 26, 25}, {6, 3, 27, 23}, {6, 3, 28, 24}};
constexpr Entry e_3m[]{{6, 6, 25, 18}, {6, 6, 26, 25}, {6, 6, 27, 23}, {6, 6, 28, 24}};
constexpr Entry e__3m[]{{6, 12, 7, 18}, {6, 12, 7, 23}, {6, 12, 7, 24}, {6, 12, 7, 25}};
constexpr Entry em_3m[]{{6, 48, 7, 17}};
constexpr Entry e6mm[]{{5, 12, 3, 16}};
constexpr Entry e6mmm[]{{5, 24, 7, 16}};
// Family alone can change the text: order 8 with patterns 7 and 4 reads "mmm" in family 3, "mmm."
// in family 4 and "mmm.." in family 6.
constexpr Entry emmmd[]{{4, 8, 7, 4}};
constexpr Entry e2mmd[]{{4, 4, 3, 4}};
constexpr Entry em2md[]{{4, 4, 2, 4}};
// Family 7 is the value SITE sets for lattice index 7. Order 3 with patterns 3 and 16 reads "3."
// here but "3.." in family 5.
constexpr Entry e3d[]{{7, 3, 3, 16}};
constexpr Entry ed2[]{{7, 2, 1, 15}, {7, 2, 2, 20}, {7, 2, 8, 7}};
constexpr Entry e4mm[]{{4, 8, 3, 8}};
constexpr Entry e_3m_r[]{{7, 12, 7, 16}};
constexpr Entry e3m[]{{7, 6, 3, 16}};
constexpr Entry emm2dd[]{{6, 4, 1, 4}, {6, 4, 2, 4}, {6, 4, 3, 4}};
constexpr Entry emmmdd[]{{6, 8, 7, 4}};
constexpr Entry edm[]{{7, 2, 11, 7}, {7, 2, 15, 15}, {7, 2, 16, 20}};
constexpr Entry ed2m[]{{7, 4, 7, 7}, {7, 4, 7, 15}, {7, 4, 7, 20}};
// Keys that do not settle the symbol by themselves. Order 6 with patterns 3 and 16 in family 5,
// for example, may be "3m" or "6..", which only the operators can tell apart.
constexpr Entry go_on[]{{4, 2, 1, 3},  {4, 2, 2, 1},   {6, 4, 7, 29},  {4, 8, 7, 8},   {6, 8, 7, 12}, {6, 8, 7, 28},
                        {6, 8, 7, 8},  {5, 6, 3, 16},  {5, 6, 7, 16},  {6, 6, 7, 18},  {6, 6, 7, 23}, {6, 6, 7, 24},
                        {6, 6, 7, 25}, {6, 12, 7, 17}, {5, 12, 7, 16}, {6, 24, 7, 17}, {7, 6, 7, 16}};

constexpr Symbol symbols[]{
    {"1", e1},         {"-1", e_1},        {"2..", e2__},      {".2.", e_2_},    {"..2", e__2},   {"m 011", em011},
    {"m 101", em101},  {"m -101", em_101}, {"m 01-1", em01_1}, {"m..", em__},    {".m.", e_m_},   {"..m", e__m},
    {"2/m..", e2m__},  {".2/m.", e_2m_},   {"..2/m", e__2m},   {"222", e222},    {"222.", e222d}, {"222..", e222dd},
    {"2mm", e2mm},     {"m2m", em2m},      {"mm2", emm2},      {"mmm", emmm},    {"2.mm", e2dmm}, {"2.22", e2d22},
    {"m.2m", emd2m},   {"m.m2", emdm2},    {"m.mm", emdmm},    {"4..", e4__},    {"-4..", e_4__}, {"4m.m", e4mdm},
    {"4/mmm", e4mmm},  {"4/mm.m", e4mmdm}, {"3..", e3__},      {".3.", e_3_},    {".3m", e_3m},   {".-3m", e__3m},
    {"m-3m", em_3m},   {"6mm", e6mm},      {"6/mmm", e6mmm},   {"mmm.", emmmd},  {"2mm.", e2mmd}, {"m2m.", em2md},
    {"3.", e3d},       {".2", ed2},        {"4mm", e4mm},      {"-3m", e_3m_r},  {"3m", e3m},     {"mm2..", emm2dd},
    {"mmm..", emmmdd}, {".m", edm},        {".2/m", ed2m},     {nullptr, go_on},
};

// family, highest order, number of mirrors, site order; negated when the site holds the inversion.
struct Second {
  // The sign of family is only a flag for the inversion; its magnitude is the family number.
  int family, highest, mirrors, order;
  const char* text;
};
constexpr Second second_table[]{
    {6, 4, 2, 8, "-4m.2"},  {5, 6, 0, 6, "6.."},     {5, 6, 1, 6, "-6.."},  {4, 4, 2, 8, "-4m2"},
    {-5, 3, 3, 12, "-3m"},  {5, 3, 3, 6, "3m"},      {5, 3, 0, 6, "32"},    {6, 3, 0, 12, "23."},
    {-5, 3, 0, 6, "-3.."},  {4, 4, 0, 8, "422"},     {4, 2, 0, 2, ".2."},   {6, 2, 0, 4, "2.22"},
    {-6, 3, 3, 24, "m-3."}, {-4, 4, 1, 8, "4/m.."},  {6, 4, 0, 24, "432"},  {-6, 3, 0, 6, ".-3."},
    {-6, 4, 1, 8, "4/m.."}, {6, 3, 0, 6, ".32"},     {6, 4, 0, 8, "42.2"},  {5, 6, 4, 12, "-6m2"},
    {5, 6, 0, 12, "622"},   {-5, 6, 1, 12, "6/m.."}, {6, 4, 6, 24, "-43m"}, {-7, 3, 0, 6, "-3."},
    {7, 3, 0, 6, "32"},
};

// Family needs to stay below 8 and both pattern numbers below 32, or one field would run into the
// next. The first entry, {1, 1, 12, 19}, gives 8192 + 3072 + 152 + 1 = 11417. Family comes last
// here but first in Entry, and a swapped argument would still compile.
constexpr int symbol_key(int order, int coordinates, int displacements, int family) {
  return order * 8192 + coordinates * 256 + displacements * 8 + family;
}

// Longer text would be cut; the longest symbols in the tables, such as "4/mm.m", just fit.
std::string padded6(const char* text) {
  std::string s(text);
  s.resize(6, ' ');
  return s;
}

}  // namespace

// Uses codes 0 to 2 and returns the 1-based table position, leaving 0 free to mean that nothing
// matched.
int coordinate_pattern(const RestrictionCodes& codes) {
  const int key = triple_key(codes[0], codes[1], codes[2]);
  for (std::size_t i = 0; i < coordinate_patterns.size(); ++i) {
    const Triple& t = coordinate_patterns[i];
    if (triple_key(t.a, t.b, t.c) == key) return static_cast<int>(i) + 1;
  }
  return 0;
}

// Both halves must match, since many patterns share a diagonal. Codes 4, 4, 6 and 0, 0, 9 give
// keys 141416 and 101019, hence pattern 5. As above, 0 means no match.
int displacement_pattern(const RestrictionCodes& codes) {
  const int diagonal = triple_key(codes[3], codes[4], codes[5]), off = triple_key(codes[6], codes[7], codes[8]);
  for (std::size_t i = 0; i < displacement_patterns.size(); ++i) {
    const auto& [d, o] = displacement_patterns[i];
    if (triple_key(d.a, d.b, d.c) == diagonal && triple_key(o.a, o.b, o.c) == off) return static_cast<int>(i) + 1;
  }
  return 0;
}

SiteSymbol SITE(const Site& site, const SymmetryData& symmetry) {
  SiteSymbol out;
  const RestrictionCodes& c = site.codes;
  // Used as the order of the site's symmetry group, so it is 1 at a general position.
  const int order = site.multiplicity;
  const int cp = coordinate_pattern(c), dp = displacement_pattern(c);
  // An unknown pattern does not end the function. No entry has a pattern number 0, so the search
  // below finds nothing and the result is "h.y.s." with code -1, alongside this diagnostic line.
  if (cp == 0 || dp == 0) {
    out.error_line = " errore ";
    for (int v : c) out.error_line += listing_line("%3d", v);
    out.error_line += listing_line("%3d%8d%8d%8d     %4d%4d", order, triple_key(c[0], c[1], c[2]),
                                   triple_key(c[3], c[4], c[5]), triple_key(c[6], c[7], c[8]), cp, dp);
    // The format widths add up to 75 columns; the line is padded to 80, and anything longer is
    // cut.
    out.error_line.resize(80, ' ');
  }
  // Two decimal digits for each pattern: order 2 with patterns 3 and 2 gives 20302.
  out.code = order * 10000 + cp * 100 + dp;
  int family = symmetry.lattice_index == 7 ? 7 : symmetry.family;
  // The general position and the inversion centre read the same in every family.
  if (out.code == 11219 || out.code == 20719) family = 1;
  const int key = symbol_key(order, cp, dp, family);
  // Stays in place when either lookup fails, and is tested again at the end.
  const char* found = "h.y.s.";
  // The first list holding the key wins, so list order would matter if a key appeared twice.
  for (const Symbol& s : symbols) {
    const bool match = std::any_of(s.entries.begin(), s.entries.end(), [&](const Entry& e) {
      return symbol_key(e.order, e.coordinates, e.displacements, e.family) == key;
    });
    if (!match) continue;
    if (s.text) {
      found = s.text;
      break;
    }
    // The symbol depends on the rotations of the site: their highest order and the mirrors among them.
    int highest = 0, mirrors = 0;
    bool inversion = false;
    // Operator 0 is skipped, so it has to be one that adds nothing to these counts, as the
    // identity does. With no further operators the counts stay zero and the second table cannot
    // match.
    for (std::size_t k = 1; k < site.operators.size(); ++k) {
      const int o = site.operators[k].order;
      // The absolute value lets a rotation with inversion, such as -4, count as order 4.
      highest = std::max(highest, std::abs(o));
      mirrors += o == -2 ? 1 : 0;
      inversion = inversion || o == -1;
    }
    // For family 6, order 8: highest 4 with two mirrors gives 64208, "-4m.2"; no mirrors gives
    // 64008, "42.2"; one mirror plus the inversion gives -64108, "4/m..".
    const int second = (family * 10000 + highest * 1000 + mirrors * 100 + order) * (inversion ? -1 : 1);
    for (const Second& t : second_table) {
      // The sign is taken off before the digits are added and put back afterwards. Family -5 with
      // 3, 3 and 12 must give -53312; adding straight to -50000 would give -46688.
      const int k = t.family < 0 ? -(-t.family * 10000 + t.highest * 1000 + t.mirrors * 100 + t.order)
                                 : t.family * 10000 + t.highest * 1000 + t.mirrors * 100 + t.order;
      if (k == second) {
        found = t.text;
        break;
      }
    }
    // The key was found, so the search ends even if the second table had no match.
    break;
  }
  out.symbol = padded6(found);
  // The comparison works because the marker is exactly six characters long and padding leaves it
  // unchanged. The code built above is then replaced by -1, so callers can test the number alone.
  if (out.symbol == "h.y.s.") out.code = -1;
  return out;
}

}  // namespace wkob92
