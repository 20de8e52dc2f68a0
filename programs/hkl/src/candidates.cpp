// The candidate space groups of the absence flags: one decision table per crystal system, the lookups by
// space-group number and the combined figure of merit that ranks what the tables leave.
#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

#include "fortio/format.hpp"
#include "hkl/analysis.hpp"
#include "orvex/symmetry/candidates.hpp"
#include "symkit/group.hpp"

namespace hkl {

// Acentric is the remainder: a group that is neither centrosymmetric nor chiral, such as one with
// mirrors or glides but no inversion centre.
Centricity centricity(int number) {
  switch (symkit::group_kind(number)) {
  case symkit::GroupKind::centrosymmetric: return Centricity::centric;
  case symkit::GroupKind::chiral: return Centricity::chiral;
  default: return Centricity::acentric;
  }
}

std::string_view centricity_name(Centricity c) {
  switch (c) {
  case Centricity::centric: return "yes";
  case Centricity::chiral: return "chiral";
  default: return "no";
  }
}

int general_multiplicity(int number) { return symkit::general_multiplicity(number); }

namespace {

// Entries per group in the two databases, built in from the installation's sgfreq.dat: the CSD counts of
// all 230 groups, the ICSD counts where they are known (-1 elsewhere).
struct KnownCounts {
  // There are 231 places so that the space-group number is the index itself; place 0 is not used.
  std::array<int, 231> csd{}, icsd{};
  KnownCounts() {
    // Filling with -1 first makes a group without a row count as unknown, which the ranking treats
    // differently from a count of zero.
    csd.fill(-1);
    icsd.fill(-1);
    static constexpr int rows[][3] = {
#include "sgfreq_table.inc"
    };
    for (const auto& r : rows) {
      // The number becomes an index two lines below, so a row outside 1 to 230 is passed over.
      if (r[0] < 1 || r[0] > 230) continue;
      csd[static_cast<std::size_t>(r[0])] = r[1];
      icsd[static_cast<std::size_t>(r[0])] = r[2];
    }
  }
};

// The table is built at the first call and shared from then on.
const KnownCounts& known_counts() {
  static const KnownCounts k;
  return k;
}

}  // namespace

DatabaseEntries database_entries(int number) {
  // A number out of range is moved to the nearest group and not refused: 0 answers with the counts
  // of group 1, 300 with those of group 230.
  const auto n = static_cast<std::size_t>(std::clamp(number, 1, 230));
  return {known_counts().csd[n], known_counts().icsd[n]};
}

namespace {

// A rule of a table: the absence conditions it needs, its extinction symbol and its candidates, written
// as "symbol (number [ns] [L2|L3])" joined by ", ". No extinction symbol: the rule gives no candidate.
struct RuleText {
  // The numbers are indices into AbsenceFlags and all of them must be set for the rule to apply.
  // An empty text asks for nothing and so always applies, which is why it stands last in its
  // table.
  const char* conditions;
  const char* extinction;
  const char* candidates;
};

// The parsed form of a RuleText. When none is set, the rule still ends the search but leaves
// extinction and candidates empty.
struct Rule {
  std::vector<int> conditions;
  std::string extinction;
  bool none = false;
  std::vector<Candidate> candidates;
};

std::vector<Candidate> parse_candidates(std::string_view text, bool all_non_standard) {
  std::vector<Candidate> out;
  while (!text.empty()) {
    // Searching for the blank together with the bracket keeps the trailing blank out of the
    // symbol, which is later looked up and printed.
    const std::size_t open = text.find(" (");
    const std::size_t close = text.find(')', open);
    Candidate c;
    c.symbol = std::string(text.substr(0, open));
    std::istringstream inside(std::string(text.substr(open + 2, close - open - 2)));
    inside >> c.number;
    for (std::string mark; inside >> mark;) {
      // The marks may come in either order. L2 and L3 tell how many places after the first Laue
      // class of the table the candidate's own class lies; without them the sub-index keeps its
      // initial value.
      if (mark == "ns")
        c.non_standard = true;
      else if (mark == "L2")
        c.sub_index = 2;
      else if (mark == "L3")
        c.sub_index = 3;
    }
    // The flag of the whole table spares the ns mark on each entry where the setting itself is
    // non-standard.
    c.non_standard = c.non_standard || all_non_standard;
    out.push_back(std::move(c));
    text.remove_prefix(std::min(text.size(), close + 1));
    // The separator is removed only if present, since the last entry has none.
    if (text.starts_with(", ")) text.remove_prefix(2);
  }
  return out;
}

// Keeps the order of the texts, on which the search depends: first_rule takes the first rule that
// applies, not the best one.
std::vector<Rule> make_rules(std::initializer_list<RuleText> texts, bool all_non_standard = false) {
  std::vector<Rule> rules;
  for (const RuleText& t : texts) {
    Rule r;
    std::istringstream numbers(t.conditions);
    for (int k; numbers >> k;) r.conditions.push_back(k);
    // A null extinction symbol makes a stopping rule; its candidate text is not read at all.
    r.none = t.extinction == nullptr;
    if (!r.none) {
      r.extinction = t.extinction;
      r.candidates = parse_candidates(t.candidates, all_non_standard);
    }
    rules.push_back(std::move(r));
  }
  return rules;
}

// No absences exist to tell P 1 from P -1, so the one rule always applies and leaves the choice to
// the ranking.
const std::vector<Rule>& triclinic() {
  static const auto rules = make_rules({{"", "P -", "P 1 (1), P -1 (2)"}});
  return rules;
}

// Unique axis b. Rules ask only that their own flags be set and ignore others, so those with more
// conditions come before those whose conditions they contain. Flags 11 and 24 alone fall through
// to P 21/c; with 25 set too, P 21/n is met first. The bare centring rules 4, 3 and 1 stop a
// centred lattice with an odd pattern of absences from ending among the primitive groups.
const std::vector<Rule>& monoclinic_b() {
  static const auto rules = make_rules({
      {"4 11 23 24", "I1a1", "I a (9 ns), I 2/a (15 ns)"},
      {"4 11 25", "I1-1", "I 2 (5 ns), I m (8 ns), I 2/m (12 ns)"},
      {"4", nullptr, ""},
      {"3 11 23 24", "A1n1", "A n (9 ns), A 2/n (15 ns)"},
      {"3 11 24", "A1-1", "A 2 (5 ns), A m (8 ns), A 2/m (12 ns)"},
      {"3", nullptr, ""},
      {"1 11 23 24", "C1c1", "C c (9), C 2/c (15)"},
      {"1 11 23", "C1-1", "C 2 (5), C m (8), C 2/m (12)"},
      {"1", nullptr, ""},
      {"11 25", "P121/n1", "P 21/n (14 ns)"},
      {"25", "P1n1", "P n (7 ns), P 2/n (13 ns)"},
      {"11 24", "P121/c1", "P 21/c (14)"},
      {"24", "P1c1", "P c (7), P 2/c (13)"},
      {"11 23", "P121/a1", "P 21/a (14 ns)"},
      {"23", "P1a1", "P a (7 ns), P 2/a (13 ns)"},
      {"11", "P1211", "P 21 (4), P 21/m (11)"},
      {"", "P1-1", "P 2 (3), P m (6), P 2/m (10)"},
  });
  return rules;
}

// The same scheme for unique axis a, with flag 7 in the place of 11 and 27 to 29 in the place of
// 23 to 25. The argument true at the end marks all entries as non-standard, so they carry no ns of
// their own.
const std::vector<Rule>& monoclinic_a() {
  static const auto rules = make_rules(
      {
          {"4 7 27 28", "Ic11", "I c 1 1 (9), I 2/c 1 1 (15)"},
          {"4 7 29", "I-11", "I 2 1 1 (5), I m 1 1 (8), I 2/m 1 1 (12)"},
          {"4", nullptr, ""},
          {"2 7 27 28", "Bb11", "B b 1 1 (9), B 2/b 1 1 (15)"},
          {"2 7 28", "B-11", "B 2 1 1 (5), B m 1 1 (8), B 2/m 1 1 (12)"},
          {"2", nullptr, ""},
          {"1 7 27 28", "Cn11", "C n 1 1 (9), C 2/n 1 1 (15)"},
          {"1 7 27", "C-11", "C 2 1 1 (5), C m 1 1 (8), C 2/m 1 1 (12)"},
          {"1", nullptr, ""},
          {"7 29", "P21/n11", "P 21/n 1 1 (14)"},
          {"29", "Pn11", "P n 1 1 (7), P 2/n 1 1 (13)"},
          {"7 28", "P21/c11", "P 21/c 1 1 (14)"},
          {"28", "Pc11", "P c 1 1 (7), P 2/c 1 1 (13)"},
          {"7 27", "P21/b11", "P 21/b 1 1 (14)"},
          {"27", "Pb11", "P b 1 1 (7), P 2/b 1 1 (13)"},
          {"7", "P2111", "P 21 1 1 (4), P 21/m 1 1 (11)"},
          {"", "P-11", "P 2 1 1 (3), P m 1 1 (6), P 2/m 1 1 (10)"},
      },
      true);
  return rules;
}

// The same scheme for unique axis c, with 15 as the screw-axis flag and 19 to 21 for the glides;
// here too the whole table is marked non-standard.
const std::vector<Rule>& monoclinic_c() {
  static const auto rules = make_rules(
      {
          {"4 15 19 20", "I11b", "I 1 1 b (9), I 1 1 2/b (15)"},
          {"4 15 21", "I11-", "I 1 1 2 (5), I 1 1 m (8), I 1 1 2/m (12)"},
          {"4", nullptr, ""},
          {"3 15 19 20", "A11a", "A 1 1 a (9), A 1 1 2/a (15)"},
          {"3 15 20", "A11-", "A 1 1 2 (5), A 1 1 m (8), A 1 1 2/m (12)"},
          {"3", nullptr, ""},
          {"2 15 19 20", "B11n", "B 1 1 n (9), B 1 1 2/n (15)"},
          {"2 15 19", "B11-", "B 1 1 2 (5), B 1 1 m (8), B 1 1 2/m (12)"},
          {"2", nullptr, ""},
          {"15 21", "P1121/n", "P 1 1 21/n (14)"},
          {"21", "P11n", "P 1 1 n (7), P 1 1 2/n (13)"},
          {"15 20", "P1121/b", "P 1 1 21/b (14)"},
          {"20", "P11b", "P 1 1 b (7), P 1 1 2/b (13)"},
          {"15 19", "P1121/a", "P 1 1 21/a (14)"},
          {"19", "P11a", "P 1 1 a (7), P 1 1 2/a (13)"},
          {"15", "P1121", "P 1 1 21 (4), P 1 1 21/m (11)"},
          {"", "P11-", "P 1 1 2 (3), P 1 1 m (6), P 1 1 2/m (10)"},
      },
      true);
  return rules;
}

// The centred orthorhombic lattices, F, I, A, B and C in turn; each lattice's rules end in its own
// catch-all, so one pass over the whole list answers as the lattice's own table would.
const std::vector<Rule>& orthorhombic_centred() {
  // F has to come first, because it sets flags 1, 2 and 3 together and would otherwise satisfy the
  // rules of a single-face centring. There is no rule without conditions: candidate_groups comes
  // here only when one of flags 1 to 4 is set, and each of these has its own stopping rule.
  static const auto rules = make_rules({
      {"1 2 3 9 13 17 19 20 22 23 24 26 27 28 30", "Fddd", "F d d d (70)"},
      {"1 2 3 9 13 17 19 20 23 24 26 27 28 30", "Fdd-", "F d d 2 (43)"},
      {"1 2 3 9 13 17 19 20 22 23 24 27 28 30", "Fd-d", "F d 2 d (43 ns)"},
      {"1 2 3 9 13 17 19 20 22 23 24 26 27 28", "F-dd", "F 2 d d (43 ns)"},
      {"1 2 3 7 11 15 21 25 29", "F---", "F 2 2 2 (22), F m m 2 (42), F m 2 m (42 ns), F 2 m m (42 ns), F m m m (69)"},
      {"1 2 3", nullptr, ""},
      {"4 7 11 15 19 20 23 24 27 28", "Ibca", "I b c a (73), I c a b (73 ns)"},
      {"4 7 11 15 21 23 24 27 28", "Iba-", "I b a 2 (45), I b a m (72)"},
      {"4 7 11 15 19 20 25 27 28", "Ic-a", "I c 2 a (45 ns), I c m a (72 ns)"},
      {"4 7 11 15 21 25 27 28", "I(bc)--", "I b m 2 (46 ns), I c 2 m (46 ns), I b m m (74 ns), I c m m (74 ns)"},
      {"4 7 11 15 19 20 23 24 29", "I-cb", "I 2 c b (45 ns), I m c b (72 ns)"},
      {"4 7 11 15 21 23 24 29", "I-(ac)-", "I m a 2 (46), I 2 c m (46 ns), I m a m (74 ns), I m c m (74 ns)"},
      {"4 7 11 15 19 20 25 29", "I--(ab)", "I m 2 a (46 ns), I 2 m b (46 ns), I m m a (74), I m m b (74 ns)"},
      {"4 7 11 15 21 25 29", "I---",
       "I 2 2 2 (23), I 21 21 21 (24), I m m 2 (44), I m 2 m (44 ns), I 2 m m (44 ns), I m m m (71)"},
      {"4", nullptr, ""},
      {"3 7 11 15 19 20 23 24 27 28", "A(bc)aa", "A b a a (68 ns), A c a a (68 ns)"},
      {"3 7 11 15 20 23 24 27 28", "A(bc)a-", "A b a 2 (41), A c a m (64 ns)"},
      {"3 7 11 15 19 20 24 27 28", "A(bc)-a", "A c 2 a (41 ns), A b m a (64 ns)"},
      {"3 11 15 20 24 27 28", "A(bc)--", "A b m 2 (39), A c 2 m (39 ns), A b m m (67 ns), A c m m (67 ns)"},
      {"3 7 11 15 19 20 23 24 29", "A-aa", "A 2 a a (37 ns), A m a a (66 ns)"},
      {"3 7 11 15 20 23 24 29", "A-a-", "A m a 2 (40), A 21 a m (36 ns), A m a m (63 ns)"},
      {"3 7 11 15 19 20 24 29", "A--a", "A m 2 a (40 ns), A 21 m a (36 ns), A m m a (63 ns)"},
      {"3 7 11 15 20 24 29", "A21--", "A 21 2 2 (20 ns)"},
      {"3 11 15 20 24 29", "A---", "A 2 2 2 (21 ns), A m m 2 (38), A m 2 m (38 ns), A 2 m m (35 ns), A m m m (65 ns)"},
      {"3", nullptr, ""},
      {"2 7 11 15 19 20 23 24 27 28", "Bb(ac)b", "B b a b (68 ns), B b c b (68 ns)"},
      {"2 7 11 15 19 23 24 27 28", "Bb(ac)-", "B b a 2 (41 ns), B b c m (64 ns)"},
      {"2 7 11 15 19 20 25 27 28", "Bb-b", "B b 2 b (37 ns), B b m b (66 ns)"},
      {"2 7 11 15 19 25 27 28", "Bb--", "B b m 2 (40 ns), B b 21 m (36 ns), B b m m (63 ns)"},
      {"2 7 11 15 19 20 23 24 28", "B-(ac)b", "B 2 c b (41 ns), B m a b (64 ns)"},
      {"2 7 15 19 23 24 28", "B-(ac)-", "B m a 2 (39 ns), B 2 c m (39 ns), B m a m (67 ns), B m c m (67 ns)"},
      {"2 7 11 15 19 20 25 28", "B--b", "B 2 m b (40 ns), B m 21 b (36 ns), B m m b (63 ns)"},
      {"2 7 11 15 19 25 28", "B-21-", "B 2 21 2 (20 ns)"},
      {"2 7 15 19 25 28", "B---",
       "B 2 2 2 (21 ns), B m m 2 (38 ns), B m 2 m (35 ns), B 2 m m (38 ns), B m m m (65 ns)"},
      {"2", nullptr, ""},
      {"1 7 11 15 19 20 23 24 27 28", "Ccc(ab)", "C c c a (68), C c c b (68 ns)"},
      {"1 7 11 15 21 23 24 27 28", "Ccc-", "C c c 2 (37), C c c m (66)"},
      {"1 7 11 15 19 20 23 27 28", "Cc-(ab)", "C c 2 a (41 ns), C c m b (64 ns)"},
      {"1 7 11 15 21 23 27 28", "Cc--", "C c m 21 (36 ns), C c 2 m (40 ns), C c m m (63 ns)"},
      {"1 7 11 15 19 20 23 24 27", "C-c(ab)", "C 2 c b (41 ns), C m c a (64)"},
      {"1 7 11 15 21 23 24 27", "C-c-", "C m c 21 (36), C 2 c m (40 ns), C m c m (63 ns)"},
      {"1 7 11 19 20 23 27", "C--(ab)", "C m 2 a (39 ns), C 2 m b (39 ns), C m m a (67), C m m b (67 ns)"},
      {"1 7 11 15 21 23 27", "C--21", "C 2 2 21 (20)"},
      {"1 7 11 21 23 27", "C---", "C 2 2 2 (21), C m m 2 (35), C m 2 m (38 ns), C 2 m m (38 ns), C m m m (65)"},
      {"1", nullptr, ""},
  });
  return rules;
}

// The primitive orthorhombic groups by extinction symbol.
const std::map<std::string, std::vector<Candidate>, std::less<>>& orthorhombic_primitive() {
  // The keys are spelled exactly as primitive_orthorhombic_symbol builds them. Each of the 64
  // combinations of its glide letters has a row, and so has each of the seven patterns with screw
  // axes, so a change to either side needs the matching change to the other.
  static const auto table = [] {
    static constexpr std::pair<const char*, const char*> rows[] = {
        {"Pnnn", "P n n n (48)"},
        {"Pnnb", "P n n b (52 ns)"},
        {"Pnna", "P n n a (52)"},
        {"Pnn-", "P n n 2 (34), P n n m (58)"},
        {"Pncn", "P n c n (52 ns)"},
        {"Pncb", "P n c b (50 ns)"},
        {"Pnca", "P n c a (60 ns)"},
        {"Pnc-", "P n c 2 (30), P n c m (53 ns)"},
        {"Pnan", "P n a n (52 ns)"},
        {"Pnab", "P n a b (60 ns)"},
        {"Pnaa", "P n a a (56 ns)"},
        {"Pna-", "P n a 21 (33), P n a m (62 ns)"},
        {"Pn-n", "P n 2 n (34 ns), P n m n (58 ns)"},
        {"Pn-b", "P n 2 b (30 ns), P n m b (53 ns)"},
        {"Pn-a", "P n 21 a (33 ns), P n m a (62)"},
        {"Pn--", "P n m 21 (31 ns), P n 21 m (31 ns), P n m m (59 ns)"},
        {"Pcnn", "P c n n (52 ns)"},
        {"Pcnb", "P c n b (60 ns)"},
        {"Pcna", "P c n a (50 ns)"},
        {"Pcn-", "P c n 2 (30 ns), P c n m (53 ns)"},
        {"Pccn", "P c c n (56)"},
        {"Pccb", "P c c b (54 ns)"},
        {"Pcca", "P c c a (54)"},
        {"Pcc-", "P c c 2 (27), P c c m (49)"},
        {"Pcan", "P c a n (60 ns)"},
        {"Pcab", "P c a b (61 ns)"},
        {"Pcaa", "P c a a (54 ns)"},
        {"Pca-", "P c a 21 (29), P c a m (57 ns)"},
        {"Pc-n", "P c 21 n (33 ns), P c m n (62 ns)"},
        {"Pc-b", "P c 21 b (29 ns), P c m b (57 ns)"},
        {"Pc-a", "P c 2 a (32 ns), P c m a (55 ns)"},
        {"Pc--", "P c m 21 (26 ns), P c 2 m (28 ns), P c m m (51 ns)"},
        {"Pbnn", "P b n n (52 ns)"},
        {"Pbnb", "P b n b (56 ns)"},
        {"Pbna", "P b n a (60 ns)"},
        {"Pbn-", "P b n 21 (33 ns), P b n m (62 ns)"},
        {"Pbcn", "P b c n (60)"},
        {"Pbcb", "P b c b (54 ns)"},
        {"Pbca", "P b c a (61)"},
        {"Pbc-", "P b c 21 (29 ns), P b c m (57)"},
        {"Pban", "P b a n (50)"},
        {"Pbab", "P b a b (54 ns)"},
        {"Pbaa", "P b a a (54 ns)"},
        {"Pba-", "P b a 2 (32), P b a m (55)"},
        {"Pb-n", "P b 2 n (30 ns), P b m n (53 ns)"},
        {"Pb-b", "P b 2 b (27 ns), P b m b (49 ns)"},
        {"Pb-a", "P b 21 a (29 ns), P b m a (57 ns)"},
        {"Pb--", "P b m 2 (28 ns), P b 21 m (26 ns), P b m m (51 ns)"},
        {"P-nn", "P 2 n n (34 ns), P m n n (58 ns)"},
        {"P-nb", "P 21 n b (33 ns), P m n b (62 ns)"},
        {"P-na", "P 2 n a (30 ns), P m n a (53)"},
        {"P-n-", "P m n 21 (31), P 21 n m (31 ns), P m n m (59 ns)"},
        {"P-cn", "P 21 c n (33 ns), P m c n (62 ns)"},
        {"P-cb", "P 2 c b (32 ns), P m c b (55 ns)"},
        {"P-ca", "P 21 c a (29 ns), P m c a (57 ns)"},
        {"P-c-", "P m c 21 (26), P 2 c m (28 ns), P m c m (51 ns)"},
        {"P-an", "P 2 a n (30 ns), P m a n (53 ns)"},
        {"P-ab", "P 21 a b (29 ns), P m a b (57 ns)"},
        {"P-aa", "P 2 a a (27 ns), P m a a (49 ns)"},
        {"P-a-", "P m a 2 (28), P 21 a m (26 ns), P m a m (51 ns)"},
        {"P--n", "P m 21 n (31 ns), P 21 m n (31 ns), P m m n (59)"},
        {"P--b", "P m 21 b (26 ns), P 2 m b (28 ns), P m m b (51 ns)"},
        {"P--a", "P m 2 a (28 ns), P 21 m a (26 ns), P m m a (51)"},
        {"P212121", "P 21 21 21 (19)"},
        {"P2121-", "P 21 21 2 (18)"},
        {"P21-21", "P 21 2 21 (18 ns)"},
        {"P21--", "P 21 2 2 (17 ns)"},
        {"P-2121", "P 2 21 21 (18 ns)"},
        {"P-21-", "P 2 21 2 (17 ns)"},
        {"P--21", "P 2 2 21 (17)"},
        {"P---", "P 2 2 2 (16), P m m 2 (25), P m 2 m (25 ns), P 2 m m (25 ns), P m m m (47)"},
    };
    // Parsing happens once, when the static table is first asked for; later calls return the same
    // map.
    std::map<std::string, std::vector<Candidate>, std::less<>> m;
    for (const auto& [symbol, candidates] : rows) m.emplace(symbol, parse_candidates(candidates, false));
    return m;
  }();
  return table;
}

// Serves both 4/m and 4/mmm: entries without a mark belong to class 6, those with L2 to class 7.
// The bare rule 21 gives no candidates when that flag is set without 11. Enantiomorphic pairs such
// as P 41 and P 43 share a rule because their absences are the same.
const std::vector<Rule>& tetragonal() {
  static const auto rules = make_rules({
      {"4 11 17 19 20 27 28 32 33 39", "Iacd", "I 41/a c d (142 L2)"},
      {"4 11 17 19 20 29 32 33 39", "Ia-d", "I 41/a m d (141 L2)"},
      {"4 11 17 19 20 29 32", "I41/a--", "I 41/a (88)"},
      {"4 11 17 21 27 28 32 33 39", "I-cd", "I 41 c d (110 L2)"},
      {"4 11 15 21 27 28 32", "I-c-", "I 4 c m (108 L2), I -4 c 2 (120 L2), I 4/m c m (140 L2)"},
      {"4 11 17 21 29 32 33 39", "I--d", "I 41 m d (109 L2), I -4 2 d (122 L2)"},
      {"4 11 17 21 29 32", "I41--", "I 41 (80), I 41 2 2 (98 L2)"},
      {"4 11 15 21 29 32", "I---",
       "I 4 (79), I -4 (82), I 4 2 2 (97 L2), I 4 m m (107 L2), I -4 2 m (121 L2), I -4 m 2 (119 L2), I 4/m (87), "
       "I 4/m m m (139 L2)"},
      {"4", nullptr, ""},
      {"11 15 21 29 32", "Pnnc", "P 4/n n c (126 L2)"},
      {"11 15 21 29", "Pnn-", "P 42/n n m (134 L2)"},
      {"11 15 21 28 32", "Pncc", "P 4/n c c (130 L2)"},
      {"11 15 21 28", "Pnc-", "P 42/n c m (138 L2)"},
      {"11 15 21 27 32", "Pnbc", "P 42/n b c (133 L2)"},
      {"11 21 27", "Pnb-", "P 4/n b m (125 L2)"},
      {"11 15 21 32", "Pn-c", "P 42/n m c (137 L2)"},
      {"11 15 21", "P42/n--", "P 42/n (86)"},
      {"11 21", "Pn--", "P 4/n (85), P 4/n m m (129 L2)"},
      {"21", nullptr, ""},
      {"11 15 29 32", "P-nc", "P 4 n c (104 L2), P 4/m n c (128 L2)"},
      {"11 15 29", "P-n-", "P 42 n m (102 L2), P -4 n 2 (118 L2), P 42/m n m (136 L2)"},
      {"15 28 32", "P-cc", "P 4 c c (103 L2), P 4/m c c (124 L2)"},
      {"15 28", "P-c-", "P 42 c m (101 L2), P -4 c 2 (116 L2), P 42/m c m (132 L2)"},
      {"11 15 27 32", "P-bc", "P 42 b c (106 L2), P 42/m b c (135 L2)"},
      {"11 27", "P-b-", "P 4 b m (100 L2), P -4 b 2 (117 L2), P 4/m b m (127 L2)"},
      {"11 15 32", "P-21c", "P -4 21 c (114 L2)"},
      {"15 32", "P--c", "P 42 m c (105 L2), P -4 2 c (112 L2), P 42/m m c (131 L2)"},
      {"11 17", "P4121-", "P 43 21 2 (96 L2), P 41 21 2 (92 L2)"},
      {"17", "P41--", "P 43 (78), P 41 (76), P 43 2 2 (95 L2), P 41 2 2 (91 L2)"},
      {"11 15", "P4221-", "P 42 21 2 (94 L2)"},
      {"15", "P42--", "P 42 (77), P 42 2 2 (93 L2), P 42/m (84)"},
      {"11", "P-21-", "P 4 21 2 (90 L2), P -4 21 m (113 L2)"},
      {"", "P---",
       "P 4 (75), P -4 (81), P 4 2 2 (89 L2), P 4 m m (99 L2), P -4 2 m (111 L2), P -4 m 2 (115 L2), P 4/m (83), "
       "P 4/m m m (123 L2)"},
  });
  return rules;
}

// For data indexed on rhombohedral axes, classes 8 and 9. The lattice is then primitive and causes
// no absences, so only the c glide is left to distinguish.
const std::vector<Rule>& trigonal_rhombohedral() {
  static const auto rules = make_rules({
      {"32 40", "R-c", "R 3 c (161 L2), R -3 c (167 L2)"},
      {"", "R--", "R 3 (146), R 3 2 (155 L2), R 3 m (160 L2), R -3 (148), R -3 m (166 L2)"},
  });
  return rules;
}

// Serves classes 10 to 12, and R lattices on hexagonal axes whatever the class. Flag 6 marks the
// reverse setting, whose groups are listed as non-standard, and 5 the obverse one. L2 stands for
// -3m1 and L3 for -31m, which is how P 3 2 1 and P 3 1 2 stay apart although they share a rule.
const std::vector<Rule>& trigonal_hexagonal() {
  static const auto rules = make_rules({
      {"6 18 34 36 38", "R(rev)-c", "R 3 c (161 ns L2), R -3 c (167 ns L2)"},
      {"6 16 34 38", "R(rev)-",
       "R 3 (146 ns), R 3 2 (155 ns L2), R 3 m (160 ns L2), R -3 (148 ns), R -3 m (166 ns L2)"},
      {"6", nullptr, ""},
      {"5 18 34 36 37", "R(obv)-c", "R 3 c (161 L2), R -3 c (167 L2)"},
      {"5 16 34 37", "R(obv)-", "R 3 (146), R 3 2 (155 L2), R 3 m (160 L2), R -3 (148), R -3 m (166 L2)"},
      {"5", nullptr, ""},
      {"15 36", "P-c-", "P 3 c 1 (158 L2), P -3 c 1 (165 L2)"},
      {"15 32", "P--c", "P 3 1 c (159 L3), P -3 1 c (163 L3)"},
      {"16", "P31--",
       "P 32 (145), P 31 (144), P 32 2 1 (154 L2), P 31 2 1 (152 L2), P 32 1 2 (153 L3), P 31 1 2 (151 L3)"},
      {"", "P---",
       "P 3 (143), P 3 2 1 (150 L2), P 3 m 1 (156 L2), P 3 1 2 (149 L3), P 3 1 m (157 L3), P -3 (147), "
       "P -3 m 1 (164 L2), P -3 1 m (162 L3)"},
  });
  return rules;
}

// Serves classes 13 and 14. The screw axes go from the strictest condition to the weakest: an axis
// 61 leaves only 00l with l = 6n, which also fulfils the conditions for 62 and 63, so 18 must be
// asked before 16 and 15.
const std::vector<Rule>& hexagonal() {
  static const auto rules = make_rules({
      {"15 32 36", "P-cc", "P 6 c c (184 L2), P 6/m c c (192 L2)"},
      {"15 36", "P-c-", "P 63 c m (185 L2), P -6 c 2 (188 L2), P 63/m c m (193 L2)"},
      {"15 32", "P--c", "P 63 m c (186 L2), P -6 2 c (190 L2), P 63/m m c (194 L2)"},
      {"18", "P61--", "P 65 (170), P 61 (169), P 65 2 2 (179 L2), P 61 2 2 (178 L2)"},
      {"16", "P62--", "P 64 (172), P 62 (171), P 64 2 2 (181 L2), P 62 2 2 (180 L2)"},
      {"15", "P63--", "P 63 (173), P 63 2 2 (182 L2), P 63/m (176)"},
      {"", "P---",
       "P 6 (168), P -6 (174), P 6 2 2 (177 L2), P 6 m m (183 L2), P -6 2 m (189 L2), P -6 m 2 (187 L2), "
       "P 6/m (175), P 6/m m m (191 L2)"},
  });
  return rules;
}

// Rule 18 stands for the screw axes of m-3; m-3m reads it as the 42 axes (cubic_screw_rule below).
const std::vector<Rule>& cubic() {
  static const auto rules = make_rules({
      {"1 2 3 9 13 17 19 20 22 23 24 26 27 28 30 31", "Fd-c", "F d -3 c (228 L2)"},
      {"1 2 3 9 13 17 19 20 22 23 24 26 27 28 30 35", "Fd--", "F d -3 (203), F d -3 m (227 L2)"},
      {"1 2 3 7 11 15 19 20 23 24 27 28 30 31", "F--c", "F -4 3 c (219 L2), F m -3 c (226 L2)"},
      {"1 2 3 9 13 17 19 20 23 24 27 28 35", "F41--", "F 41 3 2 (210 L2)"},
      {"1 2 3 7 11 15 19 20 23 24 27 28 35", "F---",
       "F 2 3 (196), F 4 3 2 (209 L2), F -4 3 m (216 L2), F m -3 (202), F m -3 m (225 L2)"},
      {"1 2 3", nullptr, ""},
      {"4 9 13 17 19 20 23 24 27 28 32 33", "Ia-d", "I a -3 d (230 L2)"},
      {"4 7 11 15 19 20 23 24 27 28 32", "Ia--", "I a -3 (206)"},
      {"4 9 13 17 21 25 29 32 33", "I--d", "I -4 3 d (220 L2)"},
      {"4 9 13 17 21 25 29 32", "I41--", "I 41 3 2 (214 L2)"},
      {"4 7 11 15 21 25 29 32", "I---",
       "I 2 3 (197), I 21 3 (199), I 4 3 2 (211 L2), I -4 3 m (217 L2), I m -3 (204), I m -3 m (229 L2)"},
      {"4", nullptr, ""},
      {"7 11 15 21 25 29 32", "Pn-n", "P n -3 n (222 L2)"},
      {"7 11 15 21 25 29", "Pn--", "P n -3 (201), P n -3 m (224 L2)"},
      {"7 11 15 19 24 27", "Pa--", "P a -3 (205)"},
      {"7 11 15 32", "P--n", "P -4 3 n (218 L2), P m -3 n (223 L2)"},
      {"9 13 17", "P41--", "P 43 3 2 (212 L2), P 41 3 2 (213 L2)"},
      {"7 11 15", "P21--", "P 21 3 (198)"},
      {"", "P---", "P 2 3 (195), P 4 3 2 (207 L2), P -4 3 m (215 L2), P m -3 (200), P m -3 m (221 L2)"},
  });
  return rules;
}

const Rule& cubic_screw_rule_m3m() {
  // The rule is copied out of a temporary vector, so it stays valid after that vector is gone. Its
  // conditions are not tested again: candidate_groups puts it in place of P21--, which has the
  // same ones.
  static const Rule rule = make_rules({{"7 11 15", "P42--", "P 42 3 2 (208 L2)"}}).front();
  return rule;
}

bool holds(const AbsenceFlags& flags, const std::vector<int>& conditions) {
  return std::all_of(conditions.begin(), conditions.end(), [&](int k) {
    // A condition number outside the flags makes the rule fail instead of reading beyond the
    // array. With no conditions at all, all_of is true and the rule applies.
    return k >= 1 && k <= absence_conditions && flags[static_cast<std::size_t>(k)] != 0;
  });
}

// The pointer refers to one of the static tables and stays valid; nullptr means that no rule
// applies.
const Rule* first_rule(const std::vector<Rule>& rules, const AbsenceFlags& flags) {
  for (const Rule& r : rules)
    if (holds(flags, r.conditions)) return &r;
  return nullptr;
}

// The extinction symbol of a primitive orthorhombic cell, empty when a glide letter lacks its rows.
std::string primitive_orthorhombic_symbol(const AbsenceFlags& f) {
  const auto set = [&](std::initializer_list<int> ks) {
    return std::all_of(ks.begin(), ks.end(), [&](int k) { return f[static_cast<std::size_t>(k)] != 0; });
  };
  // The letters for the first direction are tried in the order n, c, b, so the diagonal glide wins
  // when several flags are set.
  std::string p1 = set({29}) ? "n" : set({28}) ? "c" : set({27}) ? "b" : "-";
  // Reflections 0kl include the rows 0k0 and 00l, so a glide here must empty them as well: b needs
  // flag 11, c needs 15, n needs both. If they are missing, the empty text makes candidate_groups
  // return no candidates.
  if ((p1 == "n" && !set({11, 15})) || (p1 == "c" && !set({15})) || (p1 == "b" && !set({11}))) return {};
  // For the second and third directions the row flags are part of the test itself, so a letter
  // lacking them gives way to the next. Flags 27, 11, 24, 15, 19 and 7 make b, c and a, together
  // Pbca.
  std::string p2 = set({25, 7, 15}) ? "n" : set({24, 15}) ? "c" : set({23, 7}) ? "a" : "-";
  std::string p3 = set({21, 7, 11}) ? "n" : set({20, 11}) ? "b" : set({19, 7}) ? "a" : "-";
  // Screw axes are named only when there is no glide at all, because a glide already empties axial
  // rows and they then prove nothing about an axis. Flags 7 and 11 without 15 give P2121-.
  if (p1 == "-" && p2 == "-" && p3 == "-") {
    if (set({7})) p1 = "21";
    if (set({11})) p2 = "21";
    if (set({15})) p3 = "21";
  }
  return "P" + p1 + p2 + p3;
}

// The Laue class of the candidates of a table with sub-index 1.
int first_class_of_table(Lattice lattice, int laue_class) {
  // This must match the choice of table in candidate_groups: an R lattice uses the hexagonal-axes
  // table whatever its Laue class, and that table starts at class 10.
  if (lattice == Lattice::R_obverse || lattice == Lattice::R_reverse) return 10;
  switch (laue_class) {
  case 1: return 1;
  case 2:
  case 3:
  case 4: return laue_class;
  case 5: return 5;
  case 6:
  case 7: return 6;
  case 8:
  case 9: return 8;
  case 10:
  case 11:
  case 12: return 10;
  case 13:
  case 14: return 13;
  // Only 15 and 16 are left for this branch, as the caller has limited the class to the valid
  // range.
  default: return 15;
  }
}

}  // namespace

// Selects one decision table by lattice and Laue class, takes its first rule that applies, then
// filters and labels the candidates. An empty list is a regular result: the absences fit no group,
// and candidate_lines reports it so.
CandidateList candidate_groups(const AbsenceFlags& flags, bool chiral, Lattice lattice, int laue_class) {
  CandidateList out;
  // The class is used below to select a table, so 0 is treated as 1 and anything above 16 as 16.
  laue_class = std::clamp(laue_class, 1, laue_classes);
  const Rule* rule = nullptr;
  // This collects the candidates of whichever table answers, not only those of the primitive
  // orthorhombic one.
  std::vector<Candidate> primitive;
  const bool r_lattice = lattice == Lattice::R_obverse || lattice == Lattice::R_reverse;
  // The R lattice is asked before the class, so a class chosen too low, such as 2/m, still leads
  // to the R groups.
  if (r_lattice || (laue_class >= 10 && laue_class <= 12)) {
    rule = first_rule(trigonal_hexagonal(), flags);
  } else if (laue_class == 1) {
    rule = first_rule(triclinic(), flags);
  } else if (laue_class == 2) {
    rule = first_rule(monoclinic_b(), flags);
  } else if (laue_class == 3) {
    rule = first_rule(monoclinic_a(), flags);
  } else if (laue_class == 4) {
    rule = first_rule(monoclinic_c(), flags);
  } else if (laue_class == 5) {
    // These four flags are the centring conditions; with none of them set the cell is primitive
    // and the symbol is put together letter by letter.
    if (flags[1] || flags[2] || flags[3] || flags[4]) {
      rule = first_rule(orthorhombic_centred(), flags);
    } else {
      const std::string symbol = primitive_orthorhombic_symbol(flags);
      // The return leaves the extinction symbol empty as well, so the two are never out of step.
      if (symbol.empty()) return out;
      out.extinction = symbol;
      if (const auto it = orthorhombic_primitive().find(symbol); it != orthorhombic_primitive().end())
        primitive = it->second;
    }
  } else if (laue_class <= 7) {
    // The branches above have taken classes 1 to 5, so this one means 6 and 7. The comparisons
    // that follow rely on the same order.
    rule = first_rule(tetragonal(), flags);
  } else if (laue_class <= 9) {
    rule = first_rule(trigonal_rhombohedral(), flags);
  } else if (laue_class <= 14) {
    rule = first_rule(hexagonal(), flags);
  } else {
    rule = first_rule(cubic(), flags);
    // Both cubic classes share the table, but in m-3m the axial absences 7, 11 and 15 are read as
    // P 42 3 2 instead of P 21 3.
    if (rule && laue_class == 16 && rule->extinction == "P21--") rule = &cubic_screw_rule_m3m();
  }
  if (rule) {
    // A stopping rule returns before the extinction symbol is set.
    if (rule->none) return out;
    out.extinction = rule->extinction;
    primitive = rule->candidates;
  }
  if (chiral) {
    // Centrosymmetric groups are dropped for a chiral compound only if something else remains.
    // From P c and P 2/c just P c is kept, while P 21/c, alone in its rule, stays so that the list
    // does not become empty. Groups with glides or mirrors are not removed here.
    const bool any_acentric = std::any_of(primitive.begin(), primitive.end(), [](const Candidate& c) {
      return centricity(c.number) != Centricity::centric;
    });
    if (any_acentric)
      std::erase_if(primitive, [](const Candidate& c) { return centricity(c.number) == Centricity::centric; });
  }
  const int first = first_class_of_table(lattice, laue_class);
  // Turns the sub-index into a Laue class: a tetragonal L2 gives 6 + 2 - 1 = 7, a trigonal L3
  // gives 10 + 3 - 1 = 12. The ranking uses this value as an index into the merging results.
  for (Candidate& c : primitive) c.laue = first + c.sub_index - 1;
  out.candidates = std::move(primitive);
  return out;
}

namespace {

// The group of a candidate in the cell of the data: a rhombohedral class names its groups on rhombohedral axes.
bool group_of(const Candidate& c, symkit::Group& g) {
  // Codes 6 and 7 are the groups of -3 and -3m on rhombohedral axes. Without the suffix the symbol
  // would not say which of the two axis systems is meant.
  const int code = LAUE_CLASSES[static_cast<std::size_t>(c.laue)].group;
  return orvex::group_of_symbol(c.symbol + (code == 6 || code == 7 ? ":R" : ""), g);
}

// Marks the candidates outside the chosen class, and those of it the special reflections rule out.
void keep_to_the_data(std::vector<Candidate>& candidates, int laue_class, const ZoneJudge& zones, int* zones_judged) {
  const bool any_in_class =
      std::any_of(candidates.begin(), candidates.end(), [&](const Candidate& c) { return c.laue == laue_class; });
  // When no candidate lies in the chosen class none is marked, since the mark would then say
  // nothing. For 4/mmm with the absences of I 41/a, the only candidate is of class 4/m and stays
  // unmarked.
  for (Candidate& c : candidates) c.outside_class = any_in_class && c.laue != laue_class;
  // The judge is optional; without one, no candidate is ruled out by its zones.
  if (!zones) return;
  std::vector<symkit::Group> groups;
  std::vector<std::size_t> judged;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& c = candidates[i];
    // Only candidates of the chosen class without an inversion centre are compared. The others
    // keep their initial zone values and are not counted as misfits.
    if (c.outside_class || centricity(c.number) == Centricity::centric) continue;
    symkit::Group g;
    if (!group_of(c, g)) continue;
    groups.push_back(std::move(g));
    // Candidates may have been skipped, so the position in groups differs from that in the list;
    // judged leads back to it.
    judged.push_back(i);
  }
  // The fit compares groups with each other, so a single one has nothing to be measured against.
  if (groups.size() < 2) return;
  std::vector<const symkit::Group*> pointers;
  // The addresses are taken only once groups is complete, because a growing vector may move its
  // elements.
  for (const symkit::Group& g : groups) pointers.push_back(&g);
  // The judge expects the group number of the class, not its index: class 3, 2/m 1 1, is passed as
  // 15.
  const orvex::ZoneFit fit = zones(LAUE_CLASSES[static_cast<std::size_t>(laue_class)].group, pointers);
  // The number of reflections goes back to the caller, who passes it on to the listing; a null
  // pointer means it is not wanted.
  if (zones_judged) *zones_judged = fit.reflections;
  const std::vector<bool> misfits = orvex::zone_misfits(fit);
  for (std::size_t k = 0; k < judged.size(); ++k) {
    // Likelihoods and misfits come back in the order of the pointers, so k is the same in all
    // three lists.
    candidates[judged[k]].zone_log_likelihood = fit.log_likelihood[k];
    candidates[judged[k]].zone_misfit = misfits[k];
  }
}

}  // namespace

// Works on a copy of the list and returns it with the most likely group first. Marking comes
// before the figures, but the marks do not alter a figure; they only move candidates to the end.
// The laue field must already be set, as candidate_groups does.
std::vector<Candidate> rank_candidates(const CandidateList& list, int laue_class, const LaueAgreement& agreement,
                                       const orvex::CentricityEvidence& evidence, const ZoneJudge& zones,
                                       int* zones_judged) {
  std::vector<Candidate> ranked = list.candidates;
  // Set before the early return, so that the caller never reads an old count.
  if (zones_judged) *zones_judged = 0;
  if (ranked.empty()) return ranked;
  keep_to_the_data(ranked, laue_class, zones, zones_judged);
  // Halves the merging term of a candidate whose own class is not the one chosen. With 4/mmm
  // chosen, a 4/m group with R(merge) 0.04 counts 0.4 instead of 0.8. Classes 11 and 12 each halve
  // -3 and one another; the remaining classes are the lowest of their table and halve nothing.
  const auto weight = [laue_class](int sub_index) {
    switch (laue_class) {
    case 7:
    case 9:
    case 14:
    case 16: return sub_index == 1 ? 0.5 : 1.0;
    case 11: return sub_index == 1 || sub_index == 3 ? 0.5 : 1.0;
    case 12: return sub_index == 1 || sub_index == 2 ? 0.5 : 1.0;
    default: return 1.0;
    }
  };
  double csd_sum = 0, icsd_sum = 0;
  bool csd_known = true, icsd_known = true;
  for (Candidate& c : ranked) {
    c.entries = database_entries(c.number);
    // An unknown count of -1 is added as zero, and the flag remembers the gap. One gap is enough
    // to switch off that database for the whole list.
    csd_sum += std::max(c.entries.csd, 0);
    icsd_sum += std::max(c.entries.icsd, 0);
    csd_known = csd_known && c.entries.csd >= 0;
    icsd_known = icsd_known && c.entries.icsd >= 0;
  }
  for (Candidate& c : ranked) {
    const double rint = agreement.merge[static_cast<std::size_t>(c.laue)].rint;
    // Maps R(merge) to a figure from 1 down to 0: 0.04 gives 1 - 0.2 = 0.8, and 1 or more gives 0.
    // The inner limit keeps a negative value away from the root.
    const double t = std::max(1.0 - std::sqrt(std::max(rint, 0.0)), 0.0);
    // A database that has no entry for any candidate, or whose count of one of them is not known, says
    // nothing about the list: a share of a sum with a gap in it would favour the groups that are known.
    const double csd_term = csd_known && csd_sum > 0 ? c.entries.csd / csd_sum : 0.0;
    const double icsd_term = icsd_known && icsd_sum > 0 ? c.entries.icsd / icsd_sum : 0.0;
    // With weight 1, R(merge) 0.04, 60 % of the CSD entries and 50 % of the ICSD entries of the
    // list, the figure is 0.8 + 0.15 + 0.125 = 1.075.
    c.cfom = weight(c.sub_index) * t + 0.25 * csd_term + 0.25 * icsd_term;
    // Absences and Laue class cannot tell a group from its centrosymmetric partner (C c and C 2/c); the
    // intensity distribution can, and weighs as much as the two databases together.
    if (evidence.judged()) {
      // Chiral groups count with the non-centrosymmetric ones. A p_centric of 0.9 adds 0.5 x 0.4 =
      // 0.2 to a centrosymmetric candidate and takes 0.2 from the others; 0.5 changes nothing.
      const double p = centricity(c.number) == Centricity::centric ? evidence.p_centric : 1.0 - evidence.p_centric;
      c.cfom += 0.5 * (p - 0.5);
    }
  }
  // Sorting upwards and then reversing puts candidates of equal figure in the reverse of their
  // table order. A stable sort downwards would keep the table order, so the two are not
  // interchangeable. The partition after it is stable and leaves the order within both parts
  // alone.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const Candidate& a, const Candidate& b) { return a.cfom < b.cfom; });
  std::reverse(ranked.begin(), ranked.end());
  // The candidates the data show first, in the order of their figures.
  std::stable_partition(ranked.begin(), ranked.end(),
                        [](const Candidate& c) { return !c.outside_class && !c.zone_misfit; });
  return ranked;
}

// The extinction symbol comes from the list, the rows from the ranked copy, so both must stem from
// the same call of candidate_groups. The notes below the table explain terms that are missing from
// the figures and candidates that were moved to the end.
std::vector<std::string> candidate_lines(const CandidateList& list, const std::vector<Candidate>& ranked,
                                         const LaueAgreement& agreement, const orvex::CentricityEvidence& evidence,
                                         int zone_reflections) {
  if (ranked.empty()) return {"", " No candidate space groups - check absences"};
  std::string extinction = list.extinction;
  extinction.resize(12, ' ');
  const std::string rule(83, '-');
  std::vector<std::string> lines{"",
                                 "",
                                 " Extinction symbol : " + extinction,
                                 "",
                                 " Candidate space groups :",
                                 rule,
                                 std::string(" H-M symbol") + std::string(8, ' ') + "#" + std::string(4, ' ') +
                                     "Centric  Laue class   M  R(int)  N(obs)   CSD  ICSD   CFOM",
                                 rule};
  // The widths here, the heading above and the padding of the texts below belong together; a
  // change to one shifts the columns.
  static const fortio::Format row("(2X,A10,1X,A2,1X,I5,4X,A6,2X,A10,I4,1X,F6.3,2X,I6,A7,A6,F8.3)");
  // An unknown count is left blank rather than shown as a number nobody stated. The CSD counts of the
  // common groups run to six digits: a field of seven keeps them apart from N(obs).
  const auto count_text = [](int count, int width) {
    // Limiting the count to 999999 keeps the text within seven characters for the widths used
    // here, so it fits with its terminating zero.
    char text[12];
    if (count < 0) return std::string(static_cast<std::size_t>(width), ' ');
    std::snprintf(text, sizeof text, "%*d", width, std::min(count, 999999));
    return std::string(text);
  };
  for (const Candidate& c : ranked) {
    std::string symbol = c.symbol;
    symbol.resize(10, ' ');
    std::string klass(LAUE_CLASSES[static_cast<std::size_t>(c.laue)].name);
    // Cuts the note on the axes, so -3m1(hex) becomes -3m1. A name without a bracket stays whole,
    // since find then returns npos.
    klass = klass.substr(0, klass.find('('));
    klass.resize(10, ' ');
    std::string centric(centricity_name(centricity(c.number)));
    centric.resize(6, ' ');
    const orvex::LaueMerge& m = agreement.merge[static_cast<std::size_t>(c.laue)];
    // Without repeated observations there is nothing to average, and 0 is printed in place of the
    // merging result.
    const double rint = m.nobs == 0 ? 0.0 : double(m.rint);
    std::string line = fortio::formatted(row, symbol, c.non_standard ? "NS" : "  ", c.number, centric, klass,
                                         general_multiplicity(c.number), rint, m.nobs, count_text(c.entries.csd, 7),
                                         count_text(c.entries.icsd, 6), c.cfom);
    line.erase(line.find_last_not_of(' ') + 1);
    lines.push_back(std::move(line));
  }
  // Takes the member to test as a function, so that one loop serves both databases. The test for a
  // negative count is the one rank_candidates uses to switch a term off, which keeps the notes
  // true to the figures.
  const auto unknown = [&](auto count_of) {
    return std::any_of(ranked.begin(), ranked.end(), [&](const Candidate& c) { return count_of(c) < 0; });
  };
  if (unknown([](const Candidate& c) { return c.entries.csd; }))
    lines.emplace_back(" CSD count not known for every candidate: the CSD term of CFOM is 0 for all of them");
  if (unknown([](const Candidate& c) { return c.entries.icsd; }))
    lines.emplace_back(" ICSD count not known for every candidate: the ICSD term of CFOM is 0 for all of them");
  // The evidence is shown whenever reflections were counted, but the remark on CFOM only if it was
  // judged, the same condition under which rank_candidates added the term.
  if (evidence.reflections > 0) {
    lines.push_back(orvex::centricity_evidence_line(evidence));
    if (evidence.judged()) lines.emplace_back(" CFOM includes 0.5 (P(centricity right) - 0.5)");
  }
  std::string outside;
  for (const Candidate& c : ranked)
    if (c.outside_class) outside += (outside.empty() ? "" : ", ") + c.symbol;
  if (!outside.empty()) lines.push_back(" Ranked last, of another Laue class than the data's: " + outside);
  // The count is zero when no judge was given or fewer than two candidates could be compared, and
  // then the paragraph is left out.
  if (zone_reflections > 0) {
    // Log likelihoods are shown as differences from the best one within the class: -120.4 beside a
    // best of -100.0 prints as -20.4. The start value is low enough to be replaced by the first
    // real likelihood.
    double best = -1e300;
    for (const Candidate& c : ranked)
      if (!c.outside_class) best = std::max(best, c.zone_log_likelihood);
    std::string misfit;
    for (const Candidate& c : ranked)
      if (c.zone_misfit)
        misfit += (misfit.empty() ? "" : ", ") + c.symbol + " (ln L " +
                  fortio::formatted(fortio::Format("(F0.1)"), c.zone_log_likelihood - best) + ")";
    lines.push_back(" " + std::to_string(zone_reflections) +
                    " unique reflections that the symmetry makes centric or stronger judged" +
                    (misfit.empty() ? ": none of the candidates ruled out" : "; ranked last: " + misfit));
  }
  return lines;
}

}  // namespace hkl
