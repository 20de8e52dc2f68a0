/*
 * Judges which classes of reflections are systematically absent, from the mean I/sigma of subsets
 * split by index conditions. The rule table built by rules() drives it all: analyse_absences lays
 * out one set of rows per rule, adds each reflection it takes into the rows it falls in, and turns
 * the sums into means, verdicts and the 40 flags. Rows, rules and flags are tied together by
 * position alone, so the order of the rules, of their conditions and of the condition table must
 * change together. The general class has to be finished first, because its mean is the reference
 * for the rest. absence_lines then only prints what was stored.
 */
#include <algorithm>
#include <cmath>
#include <functional>

#include "fortio/format.hpp"
#include "hkl/analysis.hpp"

namespace hkl {

// The position in this table is the flag number that ClassRule::first_flag counts from. An entry
// inserted or moved here shifts the numbers after it, and a missing one would leave an empty text
// at the end without a compile error.
const std::array<std::string_view, absence_conditions + 1> ABSENCE_CONDITION_TABLE = {"",
                                                                                      "h k l ; h+k odd",
                                                                                      "h k l ; h+l odd",
                                                                                      "h k l ; k+l odd",
                                                                                      "h k l ; h+k+l odd",
                                                                                      "h k l ; -h+k+l /= 3n",
                                                                                      "h k l ; h-k+l  /= 3n",
                                                                                      "h 0 0 ; h odd",
                                                                                      "h 0 0 ; h /= 3n",
                                                                                      "h 0 0 ; h /= 4n",
                                                                                      "h 0 0 ; h /= 6n",
                                                                                      "0 k 0 ; k odd",
                                                                                      "0 k 0 ; k /= 3n",
                                                                                      "0 k 0 ; k /= 4n",
                                                                                      "0 k 0 ; k /= 6n",
                                                                                      "0 0 l ; l odd",
                                                                                      "0 0 l ; l /= 3n",
                                                                                      "0 0 l ; l /= 4n",
                                                                                      "0 0 l ; l /= 6n",
                                                                                      "h k 0 ; h odd",
                                                                                      "h k 0 ; k odd",
                                                                                      "h k 0 ; h+k odd",
                                                                                      "h k 0 ; h+k /= 4n",
                                                                                      "h 0 l ; h odd",
                                                                                      "h 0 l ; l odd",
                                                                                      "h 0 l ; h+l odd",
                                                                                      "h 0 l ; h+l /= 4n",
                                                                                      "0 k l ; k odd",
                                                                                      "0 k l ; l odd",
                                                                                      "0 k l ; k+l odd",
                                                                                      "0 k l ; k+l /= 4n",
                                                                                      "h h l ; h odd",
                                                                                      "h h l ; l odd",
                                                                                      "h h l ; 2h+l /= 4n",
                                                                                      "h h l ; l /= 3n",
                                                                                      "h h l ; h+l odd",
                                                                                      "h -h l ; l odd",
                                                                                      "h -h l ; h+l /= 3n",
                                                                                      "h -h l ; -h+l /= 3n",
                                                                                      "h h 0 ; h odd",
                                                                                      "h h h ; h odd"};

namespace {

using Index = std::function<int(int, int, int)>;

// One way of splitting a class: a reflection meets the condition when value(h, k, l) is divisible
// by modulus.
struct Condition {
  Index value;
  int modulus;
  // Despite the names, these label the subset that meets the condition and the one that violates
  // it, for moduli 3, 4 and 6 as well as 2.
  std::string even_label;
  std::string odd_label;
};

// A reflection class with its membership test and its conditions. Classes overlap, so membership
// in one says nothing against another.
struct ClassRule {
  const char* name;
  std::function<bool(int, int, int)> member;
  std::vector<Condition> conditions;
  // The flag number of the first condition; condition i has flag first_flag + i. The ranges of
  // successive rules must join without gap or overlap, as in 7 to 10 for h 0 0 followed by 11 for
  // 0 k 0.
  int first_flag;
};

// A condition of modulus 2, whose violating subset is the odd values.
Condition parity(Index v, const std::string& what) {
  return {std::move(v), 2, " " + what + " even", " " + what + " odd"};
}

// Built once, on the first call, and shared read-only afterwards. The order of the rules is the
// order of the classes in the analysis and in the listing.
const std::vector<ClassRule>& rules() {
  static const std::vector<ClassRule> all = [] {
    const Index h = [](int x, int, int) { return x; };
    const Index k = [](int, int y, int) { return y; };
    const Index l = [](int, int, int z) { return z; };
    // The four conditions of an axial row, in the order 2n, 3n, 4n, 6n that the condition table
    // follows. They are tested independently: an index of 3 meets 3n but violates 2n, 4n and 6n.
    const auto row_rules = [](Index v, char c) {
      const std::string s(1, c);
      std::vector<Condition> out{parity(v, s)};
      for (int m : {3, 4, 6})
        out.push_back(
            {v, m, " " + s + "   =  " + std::to_string(m) + "n", " " + s + "  /=  " + std::to_string(m) + "n"});
      return out;
    };
    // The four conditions of a zone: each index even, their sum even, their sum divisible by 4. A
    // sum of 2, as for 1 1 0, meets the third condition and violates the fourth, so the last
    // violating subset contains the whole of the odd-sum one.
    const auto zone_rules = [](Index a, const char* an, Index b, const char* bn, const char* sum, const char* eq,
                               const char* ne) {
      // Captured by value, because the returned conditions outlive the parameters a and b.
      Index s = [a, b](int x, int y, int z) { return a(x, y, z) + b(x, y, z); };
      return std::vector<Condition>{parity(a, an), parity(b, bn), parity(s, sum), {s, 4, eq, ne}};
    };
    std::vector<ClassRule> r;
    // Every reflection is a member here, which makes row 0 of this class the mean over all the
    // data taken. The last two conditions tell the two rhombohedral settings apart: 1 0 1 gives
    // -h+k+l = 0, which meets the first, and h-k+l = 2, which violates the second.
    r.push_back({"<h k l>",
                 [](int, int, int) { return true; },
                 {parity([](int x, int y, int) { return x + y; }, "h+k"),
                  parity([](int x, int, int z) { return x + z; }, "h+l"),
                  parity([](int, int y, int z) { return y + z; }, "k+l"),
                  parity([](int x, int y, int z) { return x + y + z; }, "h+k+l"),
                  {[](int x, int y, int z) { return -x + y + z; }, 3, " -h+k+l  = 3n  ", " -h+k+l /= 3n  "},
                  {[](int x, int y, int z) { return x - y + z; }, 3, " h-k+l   = 3n  ", " h-k+l  /= 3n  "}},
                 1});
    r.push_back({"<h 0 0>", [](int, int y, int z) { return y == 0 && z == 0; }, row_rules(h, 'h'), 7});
    r.push_back({"<0 k 0>", [](int x, int, int z) { return x == 0 && z == 0; }, row_rules(k, 'k'), 11});
    r.push_back({"<0 0 l>", [](int x, int y, int) { return x == 0 && y == 0; }, row_rules(l, 'l'), 15});
    r.push_back({"<h k 0>", [](int, int, int z) { return z == 0; },
                 zone_rules(h, "h", k, "k", "h+k", " h+k   =  4n   ", " h+k  /=  4n   "), 19});
    r.push_back({"<h 0 l>", [](int, int y, int) { return y == 0; },
                 zone_rules(h, "h", l, "l", "h+l", " h+l   =  4n   ", " h+l  /=  4n   "), 23});
    r.push_back({"<0 k l>", [](int x, int, int) { return x == 0; },
                 zone_rules(k, "k", l, "l", "k+l", " k+l   =  4n   ", " k+l  /=  4n   "), 27});
    // With h equal to k, h alone stands for both, so h+k+l becomes 2h+l: 1 1 2 gives 4 and meets
    // the 4n condition, 1 1 0 gives 2 and violates it.
    r.push_back({"<h h l>",
                 [](int x, int y, int) { return x == y; },
                 {parity(h, "h"),
                  parity(l, "l"),
                  {[](int x, int, int z) { return 2 * x + z; }, 4, " 2h+l  =  4n   ", " 2h+l /=  4n   "},
                  {l, 3, " l   =  3n     ", " l  /=  3n     "},
                  parity([](int x, int, int z) { return x + z; }, "h+l")},
                 31});
    // With k equal to -h, the sum h+k+l would reduce to l, so the conditions are put on h and l
    // alone: 1 -1 1 meets -h+l = 3n with 0 and violates h+l = 3n with 2.
    r.push_back({"<h -h l>",
                 [](int x, int y, int) { return y == -x; },
                 {parity(l, "l"),
                  {[](int x, int, int z) { return x + z; }, 3, " h+l   =  3n   ", " h+l  /=  3n   "},
                  {[](int x, int, int z) { return -x + z; }, 3, " -h+l  =  3n   ", " -h+l /=  3n   "}},
                 36});
    r.push_back({"<h h 0>", [](int x, int y, int z) { return x == y && z == 0; }, {parity(h, "h")}, 39});
    r.push_back({"<h h h>", [](int x, int y, int z) { return x == y && y == z; }, {parity(h, "h")}, 40});
    return r;
  }();
  return all;
}

// Pads with blanks, or cuts, to the width of the A15 field in absence_lines.
std::string label15(std::string s) {
  s.resize(15, ' ');
  return s;
}

// The weak-data rule of the assignment in orvex32 (orvex/symmetry/absences.hpp), with this program's reading
// of the data: negative intensities are kept, so that a subset without any intensity shows a mean I/sigma of
// 0 with a scatter of 1 per reflection. Below a mean I/sigma of 4 the fixed T2 of 2.0 lies above the mean of
// subsets that are all present, and every subset would be called absent. A subset then counts as present when
// its mean lies 0.5 and four standard errors above 0; the reflections the lattice forbids take no part.
constexpr double weak_data_mean = 4.0;
// With fewer reflections than this the fixed tolerances apply, however weak the data are.
constexpr std::size_t weak_data_reflections = 200;

// The standard error of a mean of n values with scatter 1 is 1/sqrt(n), hence the product with
// sqrt(n). 16 reflections need a mean of 1.0 and 64 need 0.5; beyond 64 the floor of 0.5 decides.
// An empty subset does not count as present.
bool present_in_weak_data(const AbsenceRow& row) {
  return row.count > 0 && row.mean >= 0.5 && row.mean * std::sqrt(double(row.count)) >= 4.0;
}

// Turns the sums of one class into means and verdicts, so it must run after all reflections are
// added. The reference must not be 0, and the tolerances are used only when the data are not weak.
void finish_rows(AbsenceClass& c, const Tolerances& t, double reference, bool weak) {
  for (std::size_t i = 0; i < c.rows.size(); ++i) {
    AbsenceRow& row = c.rows[i];
    row.mean = row.count > 0 ? row.sum / double(row.count) : 0.0;
    if (row.count == 0) {
      // The question marks tell a subset without reflections from one measured as absent; its flag
      // is set all the same in analyse_absences.
      row.verdict = "   <<   absence ??";
    } else if (weak) {
      row.verdict = present_in_weak_data(row) ? "" : "   <<   absence";
    } else {
      row.verdict.clear();
      if (row.mean <= t.weak) row.verdict = "   <<   systematic weakness ?";
      // Comes after the weakness test so that it overrides it. With the default tolerances and a
      // reference of 20, a mean of 2.8 lies above T2, but 2.8 / 20 = 0.14 is within T3, so the
      // subset is called absent.
      if (row.mean <= t.absent || row.mean / reference <= t.relative) row.verdict = "   <<   absence";
    }
    // Only the subsets a condition would make absent carry verdicts.
    if (i == 0 || i % 2 == 1) row.verdict.clear();
  }
}

}  // namespace

// Works in passes that depend on each other: the strength of the data, the empty rows, the sums,
// the means and verdicts, and last the flags.
AbsenceAnalysis analyse_absences(const Reflections& r, const Tolerances& t) {
  AbsenceAnalysis a;
  const auto& all = rules();
  // The strength of the data over the reflections the lattice of the centring test allows.
  const int lattice = static_cast<int>(test_centring(r).lattice) - 1;
  double allowed_sum = 0;
  std::size_t allowed = 0;
  for (std::size_t j = 0; j < r.size(); ++j)
    if (!orvex::lattice_forbids(lattice, r.h[j], r.k[j], r.l[j])) {
      // The division relies on the rule of the sigma column that values of 0 or less are stored as
      // 0.001.
      allowed_sum += double(r.intensity[j]) / double(r.sigma[j]);
      ++allowed;
    }
  // The test for allowed > 0 must come before the division. A mean of exactly 4 is not weak.
  a.weak_data = r.size() >= weak_data_reflections && allowed > 0 && allowed_sum / double(allowed) < weak_data_mean;
  // Adds back the 1 taken off above, since lattice_forbids is called with the lattice type counted
  // from 0.
  a.lattice = static_cast<Lattice>(lattice + 1);
  for (const ClassRule& rule : all) {
    // Classes are added in the order of the rules, because the later loops pair the two by index.
    // The reference is valid only until the next emplace_back.
    AbsenceClass& c = a.classes.emplace_back();
    c.name = rule.name;
    // Row 0 is the whole class; condition i then has row 2i+1 for the reflections that meet it and
    // row 2i+2 for those that violate it.
    c.rows.push_back({" No conditions ", 0, 0, 0, {}});
    for (const Condition& cond : rule.conditions) {
      c.rows.push_back({label15(cond.even_label), 0, 0, 0, {}});
      c.rows.push_back({label15(cond.odd_label), 0, 0, 0, {}});
    }
  }
  for (std::size_t j = 0; j < r.size(); ++j) {
    const int h = r.h[j], k = r.k[j], l = r.l[j];
    // Left in, the forbidden reflections would dilute other subsets: where half of a subset is
    // forbidden and near zero, its mean is halved and could fall below the weak-data limit. On
    // stronger data they stay in. A subset made up wholly of forbidden reflections ends empty here
    // and is still flagged absent.
    if (a.weak_data && orvex::lattice_forbids(lattice, h, k, l)) continue;
    const double x = double(r.intensity[j]) / double(r.sigma[j]);
    for (std::size_t ci = 0; ci < all.size(); ++ci) {
      const ClassRule& rule = all[ci];
      // One reflection can count in several classes: 2 0 0 adds to h k l, h 0 0, h k 0 and h 0 l.
      if (!rule.member(h, k, l)) continue;
      auto& rows = a.classes[ci].rows;
      rows[0].sum += x;
      ++rows[0].count;
      for (std::size_t i = 0; i < rule.conditions.size(); ++i) {
        const Condition& cond = rule.conditions[i];
        // The remainder of a negative value can be negative, as -3 % 2 is -1, so only the
        // comparison with 0 is reliable.
        AbsenceRow& row = rows[cond.value(h, k, l) % cond.modulus == 0 ? 2 * i + 1 : 2 * i + 2];
        row.sum += x;
        ++row.count;
      }
    }
  }
  // The general class is judged on its own scale; every other against the mean of all reflections.
  finish_rows(a.classes[0], t, 1.0, a.weak_data);
  // A general mean that is zero, negative or tiny is replaced by 1, so that the divisions by it
  // stay finite and keep their sign.
  a.reference = a.classes[0].rows[0].mean < 1e-6 ? 1.0 : a.classes[0].rows[0].mean;
  for (std::size_t ci = 1; ci < a.classes.size(); ++ci) finish_rows(a.classes[ci], t, a.reference, a.weak_data);

  // The flags are worked out from the means, not read from the verdicts, and the two can differ.
  // With a reference of 20, a violating mean of 3.5 beside a complement of 40 gets no verdict
  // under the default tolerances, but the ratio of 11.4 sets the flag.
  for (std::size_t ci = 0; ci < all.size(); ++ci) {
    const auto& rows = a.classes[ci].rows;
    for (std::size_t i = 0; i < all[ci].conditions.size(); ++i) {
      // A negative mean counts as 0, that is, as no intensity at all.
      const double absent = std::max(0.0, rows[2 * i + 2].mean / a.reference);
      const double complement = std::max(0.0, rows[2 * i + 1].mean / a.reference);
      // A violating subset without intensity gets the limit of 10 itself, which avoids dividing by
      // zero and still passes the ratio test below.
      const double ratio = absent == 0 ? 10.0 : complement / absent;
      const bool flag = a.weak_data ? !present_in_weak_data(rows[2 * i + 2])
                                    : absent <= t.relative || ratio >= 10.0 || rows[2 * i + 2].mean <= t.absent;
      // For example, the third condition of 0 k l has i = 2 and first_flag 27, which gives flag
      // 29, "0 k l ; k+l odd".
      a.flags[static_cast<std::size_t>(all[ci].first_flag) + i] = flag ? 1 : 0;
    }
  }
  return a;
}

// Expects a finished analysis; a default one has no classes and gives only the heading.
std::vector<std::string> absence_lines(const AbsenceAnalysis& a) {
  // Static, so the format is built once. The R(e) column is the mean over the reference for the
  // general class too, although its verdicts were judged against 1.
  static const fortio::Format row_format("(4X,A15,2F10.2,3X,I9,A)");
  std::vector<std::string> lines{"", "", " Examination of systematic weaknesses and enhancements :"};
  for (const AbsenceClass& c : a.classes) {
    lines.emplace_back();
    lines.push_back(" Reflection class  " + c.name);
    lines.push_back("                     <I/sig(I)>    R(e)       NRefl");
    for (const AbsenceRow& row : c.rows)
      lines.push_back(
          fortio::formatted(row_format, row.label, row.mean, row.mean / a.reference, row.count, row.verdict));
  }
  // Tells the reader that the verdicts above follow the weak-data rule and not the tolerances.
  if (a.weak_data) {
    std::string lattice(lattice_name(a.lattice));
    // Lattice names are padded to six characters; the trailing blanks would leave a gap in the
    // sentence.
    lattice.erase(lattice.find_last_not_of(' ') + 1);
    lines.emplace_back();
    lines.push_back(" Weak data (<I/sig(I)> below 4): a subset is absent unless its <I/sig(I)> lies 0.5 and four");
    lines.push_back(" standard errors above 0" + (a.lattice == Lattice::P ? std::string(".")
                                                                          : "; the reflections that the lattice " +
                                                                                lattice + " forbids take no part."));
  }
  return lines;
}

}  // namespace hkl
