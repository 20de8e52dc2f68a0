/*
 * Looks for pseudo-translational symmetry, where part of the scattering power repeats within the
 * cell and reflections meeting conditions such as h = 2n are stronger on average, and takes its
 * effect out of the E² values. pseudo_translation drives the work: it sets up the numbered
 * classes, adds one that ConditionSearch may find among the strong reflections, measures them
 * through pseudo_g and the gamma bins, ranks them, and fits the accepted one against s² before
 * dividing its effect out. Class numbers index the parallel vectors throughout, and the request
 * carries the choice in and the result out. FRM19 and SFL19 store and reload the fitted line and
 * the conditions.
 */
#include "wkob92/pseudo.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>

#include "fields.hpp"

namespace wkob92 {

namespace {

// Weights below this count as empty, and a gamma this close to 1 is treated as equal to 1.
constexpr double tiny = 1e-5;
// Gammas are small multiples of one over the number of operators and come out of floating-point
// arithmetic, so equal ones are matched within this margin.
constexpr double gamma_tolerance = 0.001;

PseudoClass one(int a, int b, int c, int n) {
  PseudoClass p;
  p.count = 1;
  p.conditions[0] = {a, b, c, n};
  return p;
}

PseudoClass two(PseudoCondition x, PseudoCondition y) {
  PseudoClass p;
  p.count = 2;
  p.conditions[0] = x;
  p.conditions[1] = y;
  return p;
}

// Built once, on first use. The position is the class number less one, and the order is fixed by
// the users of the numbers: merges names classes by number, and list_renormalised expects one
// condition in 1 to 64, two in 65 to 71 and three in 72. Class 1, h+k+l = 1n, holds for every
// reflection.
const std::array<PseudoClass, pseudo_table_classes>& class_table() {
  static const std::array<PseudoClass, pseudo_table_classes> table = [] {
    std::array<PseudoClass, pseudo_table_classes> t{};
    const int single[63][4] = {
        {1, 1, 1, 1}, {1, 0, 0, 2}, {0, 1, 0, 2},  {0, 0, 1, 2},  {1, 1, 1, 2},  {1, 1, 0, 2},  {1, 0, 1, 2},
        {0, 1, 1, 2}, {1, 0, 0, 3}, {0, 1, 0, 3},  {0, 0, 1, 3},  {1, 1, 0, 3},  {1, 0, 1, 3},  {0, 1, 1, 3},
        {1, 1, 1, 3}, {1, 1, 2, 3}, {1, 2, 1, 3},  {2, 1, 1, 3},  {1, 2, 0, 3},  {1, 0, 2, 3},  {0, 1, 2, 3},
        {0, 0, 1, 4}, {0, 1, 0, 4}, {1, 0, 0, 4},  {1, 1, 0, 4},  {1, 0, 1, 4},  {0, 1, 1, 4},  {1, 1, 1, 4},
        {2, 2, 1, 4}, {2, 1, 2, 4}, {1, 2, 2, 4},  {2, 1, 1, 4},  {1, 2, 1, 4},  {1, 1, 2, 4},  {1, 2, 0, 4},
        {1, 0, 2, 4}, {0, 1, 2, 4}, {2, 1, 0, 4},  {2, 0, 1, 4},  {0, 2, 1, 4},  {3, 3, 1, 4},  {3, 1, 3, 4},
        {1, 3, 3, 4}, {1, 2, 3, 4}, {1, 3, 2, 4},  {3, 1, 2, 4},  {1, 3, 0, 4},  {1, 0, 3, 4},  {0, 1, 3, 4},
        {0, 3, 2, 6}, {0, 2, 3, 6}, {2, 3, 0, 6},  {3, 2, 0, 6},  {3, 0, 2, 6},  {2, 0, 3, 6},  {2, 2, 3, 6},
        {3, 2, 3, 6}, {3, 3, 2, 6}, {0, 4, 3, 12}, {4, 0, 3, 12}, {4, 3, 0, 12}, {0, 3, 4, 12}, {3, 4, 0, 12}};
    for (std::size_t i = 0; i < 63; ++i) t[i] = one(single[i][0], single[i][1], single[i][2], single[i][3]);
    t[63] = one(3, 0, 4, 12);
    const PseudoCondition h2{1, 0, 0, 2}, k2{0, 1, 0, 2}, l2{0, 0, 1, 2};
    t[64] = two(h2, k2);
    t[65] = two(h2, l2);
    t[66] = two(k2, l2);
    t[67] = two(h2, {0, 1, 1, 2});
    t[68] = two(k2, {1, 0, 1, 2});
    t[69] = two(l2, {1, 1, 0, 2});
    t[70] = two({1, 1, 0, 2}, {1, 0, 1, 2});
    t[71].count = 3;
    t[71].conditions = {h2, k2, l2};
    return t;
  }();
  return table;
}

// Per crystal family: the classes that stand for another one, as (class, representative).
struct Merge {
  int from, to;
};
// A row is applied in a single step, so no representative may itself be merged in the same row;
// class_values gathers nothing for a merged class. Representatives also have the lower number. In
// family 4, for example, class 3 (k = 2n) stands under class 2 (h = 2n).
const std::vector<Merge>& merges(int family) {
  static const std::array<std::vector<Merge>, 7> rows = {
      std::vector<Merge>{},
      std::vector<Merge>{},
      std::vector<Merge>{
          {17, 15}, {18, 16}, {19, 12}, {21, 14}, {42, 28}, {43, 41}, {45, 34}, {46, 34}, {47, 25}, {49, 27}},
      std::vector<Merge>{{16, 15},
                         {17, 15},
                         {18, 15},
                         {19, 12},
                         {20, 13},
                         {21, 14},
                         {41, 28},
                         {42, 28},
                         {43, 28},
                         {44, 33},
                         {45, 34},
                         {46, 34},
                         {47, 25},
                         {48, 26},
                         {49, 27}},
      std::vector<Merge>{{3, 2},   {8, 7},   {10, 9},  {19, 12}, {14, 13}, {20, 13}, {21, 13}, {16, 15}, {17, 15},
                         {18, 15}, {24, 23}, {47, 25}, {27, 26}, {48, 26}, {49, 26}, {41, 28}, {42, 28}, {43, 28},
                         {31, 30}, {33, 32}, {44, 32}, {45, 34}, {46, 34}, {38, 35}, {37, 36}, {40, 39}, {54, 50},
                         {55, 51}, {53, 52}, {60, 59}, {63, 61}, {64, 62}, {67, 66}, {69, 68}},
      std::vector<Merge>{{3, 2},   {6, 2},   {66, 4},  {67, 4},  {70, 4},  {7, 5},   {8, 5},   {10, 9},
                         {12, 9},  {50, 11}, {54, 11}, {58, 11}, {14, 13}, {16, 13}, {20, 15}, {21, 15},
                         {24, 23}, {25, 23}, {27, 26}, {41, 26}, {48, 28}, {49, 28}, {39, 29}, {40, 29},
                         {31, 30}, {45, 30}, {46, 30}, {43, 32}, {44, 32}, {42, 33}, {36, 34}, {37, 34},
                         {38, 35}, {47, 35}, {55, 51}, {56, 51}, {60, 59}, {64, 62}, {69, 68}, {71, 68}},
      std::vector<Merge>{{3, 2},   {4, 2},   {68, 5},  {69, 5},  {70, 5},  {7, 6},   {8, 6},   {12, 6},  {13, 6},
                         {14, 6},  {19, 6},  {20, 6},  {21, 6},  {10, 9},  {11, 9},  {16, 15}, {17, 15}, {18, 15},
                         {23, 22}, {24, 22}, {26, 25}, {27, 25}, {47, 25}, {48, 25}, {49, 25}, {41, 28}, {42, 28},
                         {43, 28}, {30, 29}, {31, 29}, {33, 32}, {34, 32}, {44, 32}, {45, 32}, {46, 32}, {37, 35},
                         {39, 35}, {38, 36}, {40, 36}, {53, 50}, {55, 50}, {52, 51}, {54, 51}, {58, 57}, {61, 59},
                         {64, 59}, {62, 60}, {63, 60}, {66, 65}, {67, 65}}};
  // The clamp means row 0 is not used; families up to 1 get an empty row, where each class stands
  // for itself.
  return rows[static_cast<std::size_t>(std::clamp(family, 1, 6))];
}

// A modulus of 0 marks an empty condition, which no reflection satisfies. The test against 0 also
// works for negative sums, since -3 % 3 is 0 in C++.
bool satisfies(const std::array<int, 3>& h, const PseudoCondition& c) {
  return c.n != 0 && (c.a * h[0] + c.b * h[1] + c.c * h[2]) % c.n == 0;
}

// The index is a row vector multiplied from the left, so rot is summed over its first subscript.
// Translations play no part, as they change the phase and not the index.
std::array<int, 3> transformed(const std::array<int, 3>& h, const SymOp& op) {
  std::array<int, 3> out{};
  for (std::size_t j = 0; j < 3; ++j)
    for (std::size_t i = 0; i < 3; ++i) out[j] += h[i] * op.rot[i][j];
  return out;
}

// The factor that makes gamma average 1 over all indices. For h = 2n and k = 2n it is 4: one index
// triple in four meets both conditions and gets gamma 4 without further symmetry, the others 0.
int modulus_product(const PseudoClass& cls) {
  int v = 1;
  for (int i = 0; i < cls.count; ++i) v *= cls.conditions[static_cast<std::size_t>(i)].n;
  return v;
}

// Reflections of one class (or one shell) gathered by their gamma value.
struct GammaBin {
  double gamma = 0.0, weight = 0.0, sum = 0.0;
};
// Adds a reflection to the first bin with the same gamma or opens a new one. The linear search is
// cheap because gamma takes at most one value more than there are operators.
void insert_bin(std::vector<GammaBin>& bins, double v, double w, double gamma) {
  for (GammaBin& b : bins)
    if (std::abs(b.gamma - gamma) < gamma_tolerance) {
      b.sum += w * v;
      b.weight += w;
      return;
    }
  bins.push_back({gamma, w, w * v});
}

// Sum over the bins of W (S / W - gamma) / (1 - gamma): each bin's estimate of the fraction of the
// scattering power outside the repeated part, weighted. with_above_one: bins with gamma above 1 count too.
double bin_estimate(const std::vector<GammaBin>& bins, bool with_above_one, double* weight) {
  // The model behind it is a mean E² of (1 - x) gamma + x, solved for x. With x = 0.3, a bin at
  // gamma 0 averages 0.3 and one at gamma 2 averages 1.7; both give 0.3 back, the second as (1.7 -
  // 2) / (1 - 2). A bin at gamma 1 says nothing about x and would divide by zero. The sum is
  // returned undivided, and the caller divides it by a weight.
  double u = 0.0, w = 0.0;
  for (const GammaBin& b : bins) {
    const bool usable = with_above_one ? std::abs(1.0 - b.gamma) >= tiny : 1.0 - b.gamma >= tiny;
    if (b.weight < tiny || !usable) continue;
    u += b.weight * (b.sum / b.weight - b.gamma) / (1.0 - b.gamma);
    w += b.weight;
  }
  if (weight) *weight = w;
  return u;
}

// A coefficient of 1 is left unwritten, as in h+k, and one above 9 is shown as a star to hold the
// column width. pseudo_condition_text skips zeros before calling.
std::string term_text(int coefficient, char letter) {
  if (coefficient == 1) return std::string(1, letter);
  if (coefficient < 0) return iw(coefficient, 2) + letter;
  if (coefficient <= 9) return std::to_string(coefficient) + letter;
  return std::string("*") + letter;
}

// Coefficient field of the extra class's listing: one column, two for a negative or two-digit value.
std::string coefficient_field(int v) { return iw(v, v < 0 || v > 9 ? 2 : 1); }

// The wide form is for the extra class, whose coefficients may be negative or have two digits; the
// table's own coefficients fit one column.
std::string condition_cells(const PseudoCondition& c, bool wide) {
  auto f = [&](int v) { return wide ? coefficient_field(v) : iw(v, 1); };
  return f(c.a) + "h+" + f(c.b) + "k+" + f(c.c) + "l=" + iw(c.n, 2);
}

// Divides out the smallest common or single factor until all three are 1: for 4, 6 and 1 it takes
// 2, 2 and 3, giving 12. The arguments must be at least 1, because 0 is divisible by every t and
// would not reach 1. Periods are at most 256, so the range of t covers their factors.
int least_common_multiple(int i, int j, int k) {
  std::array<int, 3> v{i, j, k};
  int l = 1;
  for (;;) {
    if (v[0] == 1 && v[1] == 1 && v[2] == 1) return l;
    int d = 0;
    for (int t = 2; t <= 256 && d == 0; ++t)
      for (int x : v)
        if (x % t == 0) {
          d = t;
          break;
        }
    if (d == 0) return l;
    for (int& x : v)
      if (x % d == 0) x /= d;
    l *= d;
  }
}

// 1 when the largest of 9..1 dividing all three is 1 or not a multiple of w.
int gcd3_flag(const std::array<int, 3>& v, int w) {
  // Zeros are divisible by every t and do not limit the divisor. For the values 2, 0 and 4 it is
  // 2, which with w = 1 gives 0. The test of w against 0 must precede the remainder.
  int d = 1;
  for (int t = 9; t >= 1; --t)
    if (v[0] % t == 0 && v[1] % t == 0 && v[2] % t == 0) {
      d = t;
      break;
    }
  return (d == 1 || w == 0 || d % w != 0) ? 1 : 0;
}

// One condition during the search. quality is the share of strong E² violating it, in millionths,
// so less is better; rows taken straight from an index period keep 0.
struct FoundRow {
  std::array<int, 3> coef{};
  int n = 0;  // 0: empty
  long quality = 0;
};

// Finds up to three index conditions that the strong reflections obey. run first takes periods of
// the single indices, then periods of index differences, from which it builds mixed conditions of
// two and three indices; check tests these and reduce removes what is redundant. strong_ and rows_
// only grow, so an object serves for one run, and strong_ points into the caller's reflections,
// which must stay in place meanwhile.
class ConditionSearch {
 public:
  ConditionSearch(int lattice, double parameter) : parameter_(parameter) {
    auto add = [this](int a, int b, int c, int n) {
      FoundRow row;
      row.coef = {a, b, c};
      row.n = n;
      centring_.push_back(row);
    };
    // Conditions that the lattice itself imposes, such as k+l = 2n for an A-centred cell. Every
    // reflection present obeys them, so without this list check would take them for perfect
    // pseudo-translations. Other lattice values add none.
    switch (lattice) {
    case 2: add(0, 1, 1, 2); break;
    case 3: add(1, 0, 1, 2); break;
    case 4: add(1, 1, 0, 2); break;
    case 5: add(1, 1, 1, 2); break;
    case 6:
      add(0, 1, 1, 2);
      add(1, 0, 1, 2);
      add(1, 1, 0, 2);
      break;
    case 7: add(-1, 1, 1, 3); break;
    default: break;
    }
  }

  std::array<PseudoCondition, 3> run(const std::vector<PseudoReflection>& refl, float e_min) {
    using Histogram = std::array<std::array<double, 257>, 3>;
    // Strong E² summed by index value, per component. Slot 0 stays unused, and indices above 256
    // share the last slot.
    Histogram hist{};
    for (const PseudoReflection& r : refl) {
      if (std::sqrt(std::max(r.e2, 0.0f)) < e_min) continue;
      for (std::size_t c = 0; c < 3; ++c)
        if (r.hkl[c] != 0) hist[c][static_cast<std::size_t>(std::min(std::abs(r.hkl[c]), 256))] += r.e2;
      strong_.push_back(&r);
      // The pair loop below grows with the square of this number: 1000 reflections already make
      // 499500 pairs. The first ones in list order are taken, not the strongest.
      if (strong_.size() >= 1000) break;
    }
    std::array<int, 3> p{1, 1, 1};
    periods(hist, p);
    // A period of the index itself is a complete condition: a period of 2 in the first component
    // becomes h = 2n. Each period is set back to 1 so that the second call starts afresh.
    if (p[0] > 1 || p[1] > 1 || p[2] > 1) {
      for (std::size_t c = 0; c < 3; ++c)
        if (p[c] > 1) {
          FoundRow row;
          row.coef[c] = 1;
          row.n = p[c];
          append(row);
          p[c] = 1;
        }
    }
    // The single-index rows come first in rows_, and reduce relies on this count to tell them from
    // the mixed ones.
    const int singles = static_cast<int>(rows_.size());
    // Differences show what the indices alone hide. Under h+k = 2n the index h takes all values,
    // but two strong reflections with equal k and l differ in h by an even number.
    hist = Histogram{};
    for (std::size_t i = 0; i < strong_.size(); ++i)
      for (std::size_t j = i + 1; j < strong_.size(); ++j) {
        int differing = 0;
        std::size_t which = 0;
        int d = 0;
        for (std::size_t c = 0; c < 3; ++c) {
          const int dc = std::abs(strong_[i]->hkl[c] - strong_[j]->hkl[c]);
          if (dc != 0) {
            ++differing;
            which = c;
            d = dc;
          }
        }
        // which and d describe the last component that differed, so they are meaningful only when
        // it was the only one.
        if (differing == 1) hist[which][static_cast<std::size_t>(std::min(d, 256))] += strong_[i]->e2 + strong_[j]->e2;
      }
    const int count = periods(hist, p);
    // count is one more than the number of components with a period, so this asks for at least two
    // of them, and the test for 4 further down asks for all three.
    if (count > 2) {
      // Mixed conditions of two components, then of all three.
      int appended = 0;
      const std::size_t pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
      const std::size_t before_pairs = rows_.size();
      for (const auto& pr : pairs) {
        if (appended >= 2) break;
        // Each coefficient is the common multiple divided by that index's period. Periods 2 and 4
        // give l = 4 and the condition 2h+k = 4n, under which a step of 2 in h or of 4 in k
        // changes nothing.
        const int l = least_common_multiple(p[pr[0]], p[pr[1]], 1);
        for (int sign : {1, -1}) {
          FoundRow row;
          row.coef[pr[0]] = l / p[pr[0]];
          row.coef[pr[1]] = sign * l / p[pr[1]];
          row.n = l;
          const bool accepted = check(row);
          if (accepted) ++appended;
          // Modulo 2 a minus sign changes nothing, so the second sign would only repeat the same
          // test.
          if (accepted || appended >= 2 || l == 2) break;
        }
      }
      const std::size_t after_pairs = rows_.size();
      if (count >= 4) {
        const int l = least_common_multiple(p[0], p[1], p[2]);
        bool done = false;
        // Four sign choices are enough, because reversing all three signs leaves the condition the
        // same.
        for (int sh : {1, -1}) {
          for (int sk : {1, -1}) {
            FoundRow row;
            row.coef = {sh * l / p[0], sk * l / p[1], l / p[2]};
            row.n = l;
            if (check(row)) {
              done = true;
              break;
            }
          }
          if (done) break;
        }
      }
      reduce(singles, before_pairs, after_pairs);
    }
    std::array<PseudoCondition, 3> out{};
    for (PseudoCondition& c : out) c = {0, 0, 0, 0};
    std::size_t slot = 0;
    // reduce empties rows in place rather than removing them, so the gaps are skipped here. The
    // first three that remain are returned, and unused places keep modulus 0.
    for (const FoundRow& r : rows_)
      if (r.n != 0 && slot < 3) out[slot++] = {r.coef[0], r.coef[1], r.coef[2], r.n};
    return out;
  }

 private:
  void append(const FoundRow& row) {
    // run adds at most three single conditions, two pairs and one triple, so the limit of six is
    // enough for all of them.
    if (rows_.size() < 6) rows_.push_back(row);
  }

  // The period of each component from a histogram over index values; returns 1 + the number of
  // components that have one. The histogram is changed in place.
  int periods(std::array<std::array<double, 257>, 3>& hist, std::array<int, 3>& p) const {
    int count = 1;
    for (std::size_t c = 0; c < 3; ++c) {
      auto& h = hist[c];
      double total = 0.0;
      for (std::size_t j = 1; j <= 256; ++j) total += h[j];
      std::array<double, 257> off{};
      // off[q] is the weight at values that are not multiples of q, that is, what would violate a
      // period of q. Only values that occur themselves are candidates.
      for (std::size_t q = 2; q <= 256; ++q) {
        if (h[q] < 0.01) continue;
        for (std::size_t j = 1; j <= 256; ++j)
          if (h[j] >= 0.01 && j % q != 0) off[q] += h[j];
      }
      double best = 1e7;
      for (std::size_t q = 2; q <= 256; ++q) {
        // A period already recorded for this component as a single-index condition is struck out,
        // so that the difference histogram does not deliver it a second time.
        for (const FoundRow& r : rows_)
          if (r.n == static_cast<int>(q) && r.coef[c] == 1) h[q] = 0.0;
        if (h[q] < 0.01) continue;
        if (total <= 0.0 || off[q] / total >= 0.6 * parameter_) {
          h[q] = 0.0;
        } else if (off[q] <= best) {
          best = off[q];
          p[c] = static_cast<int>(q);
        }
      }
      // Moves up to the largest surviving multiple of the period. The candidates that violated too
      // much were zeroed above, so each one left is within the limit.
      for (std::size_t q = 2; q <= 256; ++q)
        if (h[q] >= 0.01 && static_cast<int>(q) % p[c] == 0) p[c] = static_cast<int>(q);
      if (p[c] > 1) ++count;
    }
    return count;
  }

  // Tests a candidate on the strong reflections and keeps it when at most 0.6 x parameter of their
  // weight violates it. A centring condition is never a candidate.
  bool check(FoundRow row) {
    for (const FoundRow& c : centring_)
      if (c.coef == row.coef && c.n == row.n) return false;
    // Violation is measured in E², not in reflections, so a few very strong exceptions count for
    // more than many weaker ones.
    double all = 0.0, bad = 0.0;
    for (const PseudoReflection* r : strong_) {
      all += r->e2;
      if ((row.coef[0] * r->hkl[0] + row.coef[1] * r->hkl[1] + row.coef[2] * r->hkl[2]) % row.n != 0) bad += r->e2;
    }
    // Overflowed E-squared values (inf / inf) give no measure of the condition: not a candidate.
    if (!(all > 0.0) || !std::isfinite(all) || !(bad / all <= 0.6 * parameter_)) return false;
    // With 3 of a total of 60 violating, the quality is 50000. reduce compares these numbers
    // between the triple and the pairs.
    row.quality = static_cast<long>(1e6 * bad / all);
    append(row);
    return rows_.size() <= 6;
  }

  // Drops the triple condition against the pair ones (or the reverse), then the single-index conditions
  // that a mixed one already implies.
  void reduce(int singles, std::size_t before_pairs, std::size_t after_pairs) {
    // The pair rows lie from before_pairs up to after_pairs, and the triple, if there is one, sits
    // at after_pairs.
    const bool pairs = after_pairs > before_pairs, triple = rows_.size() > after_pairs;
    if (!pairs && !triple) return;
    if (pairs && triple) {
      FoundRow& t = rows_[after_pairs];
      // The triple wins only if it is violated strictly less than every pair; on a tie the pairs
      // stay. Emptying rows keeps the positions used below valid.
      bool best = true;
      for (std::size_t i = before_pairs; i < after_pairs; ++i)
        if (!(t.quality < rows_[i].quality)) best = false;
      if (best)
        for (std::size_t i = before_pairs; i < after_pairs; ++i) rows_[i] = FoundRow{};
      else
        t = FoundRow{};
    }
    if (singles <= 0) return;
    const std::size_t end = rows_.size();
    const bool triple_there = triple && rows_[after_pairs].n != 0;
    int remaining = singles;
    for (int r = singles; r >= 1; --r) {
      FoundRow& single = rows_[static_cast<std::size_t>(r - 1)];
      // Finds the index that this single condition is about.
      std::size_t j = 0;
      while (j < 3 && single.coef[j] != 1) ++j;
      if (j == 3 || single.n == 0) continue;
      for (std::size_t k = static_cast<std::size_t>(singles); k < end; ++k) {
        const FoundRow& row = rows_[k];
        if (row.n == 0 || row.coef[j] == 0) continue;
        // The other two coefficients and the modulus. If their common divisor is a multiple of
        // this index's own coefficient, the mixed condition already restricts the index. For 2h+k
        // = 4n against k = 2n the values are 2, 0 and 4 with divisor 2 and coefficient 1: k = 4n -
        // 2h is even anyway, so the single condition goes.
        std::array<int, 3> rest{};
        std::size_t at = 0;
        for (std::size_t c = 0; c < 3; ++c)
          if (c != j) rest[at++] = row.coef[c];
        rest[2] = row.n;
        if (gcd3_flag(rest, row.coef[j]) == 0) {
          single = FoundRow{};
          --remaining;
          break;
        }
        // What follows combines the mixed condition with another single one, which needs at least
        // two of them left.
        if (remaining < 2) continue;
        const int fill = triple_there ? 1 : 0;
        std::array<int, 3> values{fill, fill, fill};
        std::size_t put = 0;
        for (int c = 1; c <= 3; ++c) {
          if (c == r) continue;
          for (int m = 1; m <= singles; ++m) {
            const FoundRow& other = rows_[static_cast<std::size_t>(m - 1)];
            const auto cc = static_cast<std::size_t>(c - 1);
            if (other.n == 0 || m == r || other.coef[cc] == 0 || row.coef[cc] == 0 || put >= 3 || m > 3) continue;
            values[put++] = row.coef[static_cast<std::size_t>(m - 1)] * other.n;
          }
        }
        if (put == 0) continue;
        if (put < 3) values[put] = row.n;
        if (gcd3_flag(values, row.coef[j]) == 1) break;
        single = FoundRow{};
        --remaining;
        break;
      }
    }
  }

  // Scales both acceptance limits of the search: periods and check each allow 0.6 times this share
  // of violating weight.
  double parameter_;
  std::vector<FoundRow> centring_;
  // Pointers into the vector given to run, not copies.
  std::vector<const PseudoReflection*> strong_;
  // Kept in the order single, pair, triple conditions, which reduce depends on.
  std::vector<FoundRow> rows_;
};

// Diminishing-increment insertion by decreasing key; an entry moves only past strictly smaller keys.
template <class Entry>
void sort_decreasing(std::vector<Entry>& e) {
  const int n = static_cast<int>(e.size());
  int g = 4;
  while (g < n) g *= 2;
  // For 74 entries g becomes 128 and h is cut to 74, so the gaps are 37, 18, 9, 4, 2 and 1. The
  // last pass with gap 1 completes the order. The wider gaps can carry an entry past an equal one,
  // so another sorting method could leave tied classes in a different order and change which is
  // selected.
  const int h = std::min(3 * g / 4 - 1, n);
  for (int d = h / 2; d >= 1; d /= 2)
    for (int i = 0; i + d < n; ++i) {
      const Entry moving = e[static_cast<std::size_t>(i + d)];
      int j = i;
      while (j >= 0 && e[static_cast<std::size_t>(j)].key < moving.key) {
        e[static_cast<std::size_t>(j + d)] = e[static_cast<std::size_t>(j)];
        j -= d;
      }
      e[static_cast<std::size_t>(j + d)] = moving;
    }
}

// Cuts or pads the title to exactly 80 columns.
std::string title_line(const std::string& title) {
  std::string t = title.substr(0, std::min<std::size_t>(title.size(), 80));
  t.resize(80, ' ');
  return t;
}

}  // namespace

// Lays the conditions out as a, b, c, n three times over, whatever the count. This flat form is
// what the request and record 19 hold, and what classes_to_examine compares.
std::array<int, 12> PseudoClass::integers() const {
  std::array<int, 12> v{};
  for (std::size_t i = 0; i < 3; ++i) {
    const PseudoCondition& c = conditions[i];
    v[4 * i] = c.a;
    v[4 * i + 1] = c.b;
    v[4 * i + 2] = c.c;
    v[4 * i + 3] = c.n;
  }
  return v;
}

// The inverse of integers. The count is not part of the twelve numbers and must be handed over
// separately.
PseudoClass PseudoClass::from_integers(const std::array<int, 12>& v, int count) {
  PseudoClass p;
  p.count = count;
  for (std::size_t i = 0; i < 3; ++i) p.conditions[i] = {v[4 * i], v[4 * i + 1], v[4 * i + 2], v[4 * i + 3]};
  return p;
}

// A number outside the table gives the first or the last class. The reference stays valid, since
// the table is static.
const PseudoClass& pseudo_class(int number) {
  return class_table()[static_cast<std::size_t>(std::clamp(number, 1, pseudo_table_classes) - 1)];
}

// The extra class 73 appears in no row and so represents itself in every family.
int pseudo_representative(int family, int number) {
  for (const Merge& m : merges(family))
    if (m.from == number) return m.to;
  return number;
}

// Gives, for example, "2h+k = 4n" for class 38 and joins several conditions with an ampersand.
// Shorter texts are padded on the left to 36 columns, so that the listing lines up on the right.
std::string pseudo_condition_text(const PseudoClass& cls) {
  std::string text;
  for (int i = 0; i < cls.count; ++i) {
    const PseudoCondition& c = cls.conditions[static_cast<std::size_t>(i)];
    if (i > 0) text += " &  ";
    std::string terms;
    const int coef[3] = {c.a, c.b, c.c};
    const char letters[3] = {'h', 'k', 'l'};
    for (std::size_t t = 0; t < 3; ++t) {
      if (coef[t] == 0) continue;
      if (!terms.empty()) terms += '+';
      terms += term_text(coef[t], letters[t]);
    }
    text += terms + " =" + iw(c.n, 2) + "n";
  }
  // A longer text (large coefficients given by the user) is kept whole rather than cut.
  if (text.size() < 36) text.insert(0, 36 - text.size(), ' ');
  return text;
}

// Counts the operators that carry the reflection to an index meeting all conditions of the class
// together. The result runs from 0 to the number of operators, and symmetry can bring a reflection
// into a class that its own index does not meet. A class with no conditions counts every operator.
int pseudo_g(const std::array<int, 3>& hkl, const std::vector<SymOp>& operators, const PseudoClass& cls) {
  int g = 0;
  for (const SymOp& op : operators) {
    const std::array<int, 3> h = transformed(hkl, op);
    bool all = true;
    for (int i = 0; i < cls.count && all; ++i) all = satisfies(h, cls.conditions[static_cast<std::size_t>(i)]);
    if (all) ++g;
  }
  return g;
}

// Each call works on a new ConditionSearch, so nothing is carried over from an earlier search.
std::array<PseudoCondition, 3> search_pseudo_conditions(std::ostream& out, const std::vector<PseudoReflection>& refl,
                                                        int lattice, float e_min, double parameter) {
  out << "\n\n" << std::string(29, ' ') << "*** program searched for pseudo-translational symmetry ***\n\n";
  return ConditionSearch(lattice, parameter).run(refl, e_min);
}

namespace {

// What class_values gathers for one class: the weights and weighted E² sums of reflections inside
// and outside it, then the means. x is the fraction of scattering power outside the repeated part
// and p = 1 - x the one inside. flag is 0 for a usable class, 1 when no reflection lies outside
// it, and 2 when x cannot be had or p would be negative.
struct ClassValues {
  double n_in = 0.0, s_in = 0.0, n_out = 0.0, s_out = 0.0;
  int flag = 0;
  std::vector<GammaBin> bins;
  double e2_in = 0.0, e2_out = 0.0, x = 0.0, p = 0.0;
};

// Straight-line fit of the fraction of the scattering power outside the repeated part against s².
void fit_resolution(const std::vector<PseudoReflection>& refl, const std::vector<SymOp>& ops, const PseudoClass& cls,
                    int shells, float s2max, double x_s, double& a, double& b) {
  shells = std::clamp(shells, 1, 30);
  // Shells are numbered from 1. The extra place after the last stays 0, so that pairing a shell
  // with its successor below needs no special case.
  std::vector<double> n(static_cast<std::size_t>(shells + 2), 0.0), q(n.size(), 0.0), u(n.size(), 0.0);
  std::vector<std::vector<GammaBin>> bins(n.size());
  const double vs = modulus_product(cls), nop = static_cast<double>(ops.size());
  for (const PseudoReflection& r : refl) {
    // With 20 shells and s2max 0.5, an s² of 0.25 falls in shell 11. A reflection at s2max itself
    // would give 21 and is clamped into the last shell; without a positive s2max all go to shell
    // 1.
    const int k = std::clamp(s2max > 0.0f ? static_cast<int>(r.s2 * shells / s2max + 1.0f) : 1, 1, shells);
    const auto ks = static_cast<std::size_t>(k);
    n[ks] += r.weight;
    q[ks] += r.weight * static_cast<double>(r.s2);
    insert_bin(bins[ks], r.e2, r.weight, vs * pseudo_g(r.hkl, ops, cls) / nop);
  }
  for (int k = 1; k <= shells; ++k)
    u[static_cast<std::size_t>(k)] = bin_estimate(bins[static_cast<std::size_t>(k)], true, nullptr);
  // The lowest shells hold few reflections and the strongest low-order effects; they are left out.
  for (std::size_t k = 1; k <= std::min<std::size_t>(2, static_cast<std::size_t>(shells)); ++k)
    n[k] = q[k] = u[k] = 0.0;
  double sw = 0, sx = 0, sxx = 0, sy = 0, sxy = 0;
  // Neighbouring shells are taken in overlapping pairs, which smooths the points. The pair
  // starting at 2 holds only shell 3, since shell 2 was cleared.
  for (int k = 2; k <= shells; ++k) {
    const auto ks = static_cast<std::size_t>(k);
    const double nn = n[ks] + n[ks + 1], uu = u[ks] + u[ks + 1], qq = q[ks] + q[ks + 1];
    // The floor of 1 keeps empty pairs from dividing by zero; their weight of 0 takes them out of
    // the sums as well.
    const double r = 1.0 / std::max(nn, 1.0);
    const double y = uu * r, x = qq * r;
    sw += nn;
    sx += nn * x;
    sxx += nn * x * x;
    sy += nn * y;
    sxy += nn * x * y;
  }
  const double d = sw * sxx - sx * sx;
  // No line can be drawn through fewer than two distinct points, as with one or two shells. The
  // overall fraction x_s is then used at every s².
  if (d == 0.0) {
    a = 0.0;
    b = x_s;
    return;
  }
  a = (sw * sxy - sx * sy) / d;
  b = (sy * sxx - sx * sxy) / d;
  if (b < 0.0) b = 0.0;
  // The fraction outside the repeated part may only grow with s²; a falling line is replaced by
  // the constant x_s.
  if (a < 0.0) {
    a = 0.0;
    b = x_s;
  }
}

// Prints the table in blocks by number of conditions: classes 1 to 64 four to a line, then 65 to
// 71, then 72. n and s are indexed by class number and need last + 1 places.
void list_renormalised(std::ostream& out, const std::vector<PseudoClass>& classes, int last,
                       const std::vector<double>& n, const std::vector<double>& s) {
  auto cls = [&](int c) -> const PseudoClass& { return classes[static_cast<std::size_t>(c)]; };
  auto tail = [&](int c) {
    return iw(static_cast<int>(n[static_cast<std::size_t>(c)]), 6) + fw(s[static_cast<std::size_t>(c)], 6, 3);
  };
  out << "\n\n\n"
      << std::string(30, ' ') << "pseudo-translation statistic after renormalization\n\n " << std::string(5, ' ');
  for (int i = 0; i < 4; ++i) out << "           number <E**2>       ";
  out << '\n';
  for (int c = 1; c <= 64; ++c) {
    out << iw(c, 3) << ") " << condition_cells(cls(c).conditions[0], false) << "n" << tail(c) << "  ";
    if (c % 4 == 0) out << '\n';
  }
  out << "\n " << std::string(43, ' ') << "           number <E**2>                \n";
  for (int c = 65; c <= 71; ++c)
    out << std::string(19, ' ') << iw(c, 3) << ") " << condition_cells(cls(c).conditions[0], false) << "n   &  " << ' '
        << condition_cells(cls(c).conditions[1], false) << "n" << tail(c) << '\n';
  out << "\n " << std::string(51, ' ') << "           number <E**2>                \n"
      << std::string(8, ' ') << iw(72, 3) << ")";
  for (std::size_t i = 0; i < 3; ++i)
    out << (i > 0 ? "   &  " : "") << ' ' << condition_cells(cls(72).conditions[i], false) << "n";
  out << tail(72) << '\n';
  // Class 73 is listed only when the run used it, in a layout that follows its number of
  // conditions.
  if (last < pseudo_extra_class) return;
  const PseudoClass& extra = cls(pseudo_extra_class);
  out << "                    \n";
  const auto& c = extra.conditions;
  if (extra.count <= 1) {
    out << iw(73, 3) << ") " << condition_cells(c[0], true) << tail(73) << std::string(11, ' ') << '\n';
  } else if (extra.count == 2) {
    out << std::string(19, ' ') << iw(73, 3) << ") " << condition_cells(c[0], true) << "n  &  " << ' '
        << condition_cells(c[1], true) << "n" << tail(73) << '\n';
  } else {
    out << std::string(8, ' ') << iw(73, 3) << ")";
    for (std::size_t i = 0; i < 3; ++i) {
      const PseudoCondition& k = c[i];
      out << (i > 0 ? "n  &  " : "") << iw(k.a, 2) << "h+" << coefficient_field(k.b) << "k+" << coefficient_field(k.c)
          << "l=" << iw(k.n, 2);
    }
    out << "n" << tail(73) << '\n';
  }
}

// Divides each E² by what the accepted class's model expects for it and brings the weighted mean back to
// 1; lists the classes' mean E² afterwards.
std::vector<float> renormalise(std::ostream& out, const std::vector<PseudoReflection>& refl, const SymmetryData& sym,
                               const std::vector<PseudoClass>& classes, int last, const PseudoClass& accepted, double a,
                               double b) {
  const std::vector<SymOp>& ops = sym.operators;
  const double nop = static_cast<double>(ops.size()), vs = modulus_product(accepted);
  std::vector<float> z(refl.size());
  double sum = 0.0, weights = 0.0;
  for (std::size_t i = 0; i < refl.size(); ++i) {
    const PseudoReflection& r = refl[i];
    const double gamma = vs * pseudo_g(r.hkl, ops, accepted) / nop;
    // The cap keeps at least 1 % of the power in the repeated part, whatever the line gives at
    // high s².
    const double x = std::min(a * r.s2 + b, 0.99);
    // With gamma 2 and x = 0.3 the expected value is 1.7, with gamma 0 it is 0.3, so strong and
    // weak groups are both brought to about 1.
    const double d = (1.0 - x) * gamma + x;
    // d is 0 only for a class-less reflection where the fitted line reaches 0; it keeps its E².
    z[i] = static_cast<float>(d != 0.0 ? r.e2 / d : r.e2);
    sum += r.weight * static_cast<double>(z[i]);
    weights += r.weight;
  }
  const double f = sum > 0.0 ? weights / sum : 1.0;
  std::vector<double> n(static_cast<std::size_t>(last + 1), 0.0), s(n.size(), 0.0);
  // The sums start again because f can only be applied after the first loop has seen every
  // reflection.
  sum = weights = 0.0;
  for (std::size_t i = 0; i < refl.size(); ++i) {
    const PseudoReflection& r = refl[i];
    z[i] = static_cast<float>(z[i] * f);
    sum += r.weight * static_cast<double>(z[i]);
    weights += r.weight;
    // This runs from class 1 even if slot 73 alone was examined, since the listing shows the whole
    // table. Merged classes are skipped here to save work.
    for (int c = 1; c <= last; ++c) {
      if (pseudo_representative(sym.family, c) != c) continue;
      if (pseudo_g(r.hkl, ops, classes[static_cast<std::size_t>(c)]) >= 1) {
        n[static_cast<std::size_t>(c)] += r.weight;
        s[static_cast<std::size_t>(c)] += r.weight * static_cast<double>(z[i]);
      }
    }
  }
  const double mean = weights > 0.0 ? sum / weights : 1.0;
  for (int c = 1; c <= last; ++c) {
    const auto cs = static_cast<std::size_t>(c);
    if (pseudo_representative(sym.family, c) != c) continue;
    s[cs] /= (n[cs] < tiny ? 1.0 : n[cs]) * mean;
  }
  // Merged classes take over their representative's numbers. This must follow the division above,
  // or they would copy undivided sums.
  for (int c = 1; c <= last; ++c) {
    const auto rep = static_cast<std::size_t>(pseudo_representative(sym.family, c));
    n[static_cast<std::size_t>(c)] = n[rep];
    s[static_cast<std::size_t>(c)] = s[rep];
  }
  list_renormalised(out, classes, last, n, s);
  return z;
}

// The classes a run examines, by number: 2 to 72 the table's and 73 the one the search found (or the
// requested class alone, in slot 73).
struct ClassRange {
  // Starts at 2 because class 1 holds every reflection and leaves nothing outside to compare with.
  int first = 2, last = pseudo_table_classes;
};

// The classes of the request, or those of the table with what the search finds; nullopt when the user
// asked for a condition without giving it (reported, the directive ignored).
std::optional<ClassRange> classes_to_examine(std::ostream& out, const PseudoSetting& setting,
                                             const std::vector<PseudoReflection>& refl, PseudoRequest& request,
                                             std::vector<PseudoClass>& classes) {
  // A mode from 2 to 72 asks for that table class, 74 for the user's own condition in
  // request.table, and any other value, -1 included, for the full examination with a search.
  ClassRange range;
  if (request.mode >= 2 && request.mode <= pseudo_table_classes) {
    range.first = range.last = pseudo_extra_class;
    classes[pseudo_extra_class] = pseudo_class(request.mode);
  } else if (request.mode == 74) {
    range.first = range.last = pseudo_extra_class;
    if (request.count <= 0) {
      out << "\n\n *** warning *** user must specify the condition for reflexions.\n"
             "                 pseudo directive ignored\n\n\n";
      // Leaves the request in the state that stands for no pseudo-translation.
      request.mode = -1;
      return std::nullopt;
    }
    classes[pseudo_extra_class] = PseudoClass::from_integers(request.table, request.count);
  }
  // Only the full examination still has more than one class in its range; a requested class needs
  // no search.
  if (range.first < range.last) {
    const std::array<PseudoCondition, 3> found =
        search_pseudo_conditions(out, refl, setting.symmetry->lattice_index, setting.e_min);
    int k = 0;
    std::array<int, 12> v;
    // Unused places are filled with 1, which reads as h+k+l = 1n, a condition met by every
    // reflection.
    v.fill(1);
    for (const PseudoCondition& c : found)
      if (c.n != 0) {
        const auto at = static_cast<std::size_t>(4 * k++);
        v[at] = c.a;
        v[at + 1] = c.b;
        v[at + 2] = c.c;
        v[at + 3] = c.n;
      }
    if (k > 0) {
      // A condition set that the table already holds number for number is not given slot 73, so it
      // is not ranked twice.
      bool known = false;
      for (int c = 2; c <= pseudo_table_classes && !known; ++c)
        known = classes[static_cast<std::size_t>(c)].integers() == v;
      if (!known) {
        classes[pseudo_extra_class] = PseudoClass::from_integers(v, k);
        range.last = pseudo_extra_class;
      }
    }
  }
  return range;
}

// Each examined class's mean E² inside and outside it, and the fraction of the scattering power its
// distribution gives; classes the family makes equivalent are worked once, at their representative.
std::vector<ClassValues> class_values(const std::vector<PseudoReflection>& refl, const std::vector<SymOp>& ops,
                                      const std::vector<PseudoClass>& classes, const std::vector<int>& rep,
                                      ClassRange range) {
  const double nop = static_cast<double>(std::max<std::size_t>(ops.size(), 1));
  // Indexed directly by class number; classes outside the range or merged into another keep their
  // zeros.
  std::vector<ClassValues> values(75);
  std::vector<double> vs(75, 1.0);
  for (int c = range.first; c <= range.last; ++c)
    vs[static_cast<std::size_t>(c)] = modulus_product(classes[static_cast<std::size_t>(c)]);
  double sum = 0.0, weights = 0.0;
  for (const PseudoReflection& r : refl) {
    sum += r.weight * static_cast<double>(r.e2);
    weights += r.weight;
    for (int c = range.first; c <= range.last; ++c) {
      const auto cs = static_cast<std::size_t>(c);
      if (rep[cs] != c) continue;
      const int g = pseudo_g(r.hkl, ops, classes[cs]);
      ClassValues& cv = values[cs];
      // The class inside or outside is decided by g alone, while the bins keep the finer
      // distinction by how many operators bring the reflection in.
      insert_bin(cv.bins, r.e2, r.weight, vs[cs] * g / nop);
      if (g >= 1) {
        cv.n_in += r.weight;
        cv.s_in += r.weight * static_cast<double>(r.e2);
      } else {
        cv.n_out += r.weight;
        cv.s_out += r.weight * static_cast<double>(r.e2);
      }
    }
  }
  const double mean = weights > 0.0 ? sum / weights : 1.0;
  for (int c = range.first; c <= range.last; ++c) {
    const auto cs = static_cast<std::size_t>(c);
    if (rep[cs] != c) continue;
    ClassValues& cv = values[cs];
    cv.e2_in = cv.s_in / ((cv.n_in < tiny ? 1.0 : cv.n_in) * mean);
    // Happens, for instance, with a condition that the lattice centring already imposes: no
    // reflection lies outside it, so there is nothing to compare.
    if (cv.n_out <= tiny)
      cv.flag = 1;
    else
      cv.e2_out = cv.s_out / cv.n_out;
    double w = 0.0;
    // Only bins with gamma below 1 are used here, unlike in fit_resolution. The estimate is
    // returned undivided, hence the division by w.
    const double u = bin_estimate(cv.bins, false, &w);
    if (std::abs(w) < tiny) {
      cv.flag = 2;
    } else {
      cv.x = u / w;
      cv.p = 1.0 - cv.x;
      if (cv.p < 0.0) cv.flag = 2;
    }
  }
  return values;
}

// A class as the ranking holds it: its figure of merit and (for a usable class) its number.
struct RankedClass {
  // keep is 0 for an unusable or merged class and otherwise the class number, which must travel
  // with the entry because sorting loses its position.
  double key = 0.0, n_in = 0.0, e2_in = 0.0;
  int keep = 0;
};

// The examined classes by decreasing figure of merit (the ratio of mean E² inside and outside).
std::vector<RankedClass> rank_classes(const std::vector<ClassValues>& values, const std::vector<int>& rep,
                                      ClassRange range) {
  std::vector<RankedClass> sorted(74);
  for (int c = range.first; c <= range.last; ++c) {
    const auto cs = static_cast<std::size_t>(c);
    RankedClass& e = sorted[cs - 1];
    const ClassValues& cv = values[cs];
    e.n_in = cv.n_in;
    e.e2_in = cv.e2_in;
    // A usable class must have weak but measurable reflections outside it; the lower limit also
    // keeps the ratio below finite.
    if (rep[cs] == c && cv.e2_out >= 0.001 && cv.e2_out < 1.0 && cv.flag == 0) {
      e.key = cv.e2_in / cv.e2_out;
      e.keep = c;
    }
  }
  // Merged classes get the counts of their representative but no key and no number, so the listing
  // passes over them.
  for (int c = range.first; c <= range.last; ++c) {
    const auto cs = static_cast<std::size_t>(c);
    if (rep[cs] == c) continue;
    const ClassValues& r = values[static_cast<std::size_t>(rep[cs])];
    sorted[cs - 1].n_in = r.n_in;
    sorted[cs - 1].e2_in = r.e2_in;
  }
  sort_decreasing(sorted);
  return sorted;
}

// The best ten classes whose scattering power in the pseudo-translation is above 12 %, listed; the first
// of them is the one selected (0 for none).
struct Selection {
  int selected = 0;
  double p = 0.0;
};

Selection list_probable_classes(std::ostream& out, const std::vector<RankedClass>& sorted,
                                const std::vector<ClassValues>& values, const std::vector<PseudoClass>& classes,
                                ClassRange range) {
  Selection sel;
  // This limits the ranks looked at, not the lines printed: skipped entries among the first ten
  // are not made up for by later ones.
  for (int i = 0; i < std::min(10, range.last - range.first + 1); ++i) {
    const RankedClass& e = sorted[static_cast<std::size_t>(i)];
    if (e.keep == 0) continue;
    const double p = values[static_cast<std::size_t>(e.keep)].p;
    // Truncation makes the limit effectively 13 %: a share of 0.129 becomes 12 and is passed over.
    const int percent = static_cast<int>(100.0 * p);
    if (percent <= 12) continue;
    // The heading is printed with the first class that qualifies, so an empty list leaves no
    // heading behind.
    if (sel.selected == 0) {
      out << std::string(22, ' ') << " class(es) of reflections probably affected by pseudotranslational effects:\n\n"
          << std::string(28, ' ') << "condition   number of   <E**2>  figure         mean fract. scatt. power\n"
          << std::string(39, ' ') << "reflections         of merit   in pseudotranslation (m.f.s.p.)\n\n";
      sel.selected = e.keep;
      sel.p = p;
    }
    out << ' ' << pseudo_condition_text(classes[static_cast<std::size_t>(e.keep)]) << "   "
        << iw(static_cast<int>(e.n_in), 6) << "     " << fw(e.e2_in, 6, 3) << "   " << fw(e.key, 5, 2)
        << std::string(15, ' ') << iw(percent, 5) << " %\n";
  }
  return sel;
}

}  // namespace

// Runs the whole analysis and leaves its result in both the outcome and the request. On return
// request.mode is the selected class, or -1 when there is none or it is to be neglected.
// outcome.renormalised is filled only when a class is accepted for use, and its values are in the
// order of refl.
PseudoOutcome pseudo_translation(std::ostream& out, const PseudoSetting& setting,
                                 const std::vector<PseudoReflection>& refl, PseudoRequest& request) {
  PseudoOutcome outcome;
  const SymmetryData& sym = *setting.symmetry;
  out << "\n\n " << std::string(120, '+') << "\n\n"
      << std::string(38, ' ') << "***   pseudotranslation section   ***\n\n"
      << std::string(10, ' ') << title_line(setting.title) << "\n\n";

  // Classes by number: 0 unused, 1 to 72 the table, 73 the extra slot.
  std::vector<PseudoClass> classes(pseudo_extra_class + 1);
  for (int c = 1; c <= pseudo_table_classes; ++c) classes[static_cast<std::size_t>(c)] = pseudo_class(c);
  // Read now because the calls and assignments below overwrite request.mode. A neglected
  // pseudo-translation is still searched for, listed and fitted; only the renormalisation is left
  // out.
  const bool neglect = request.mode == -1;
  const std::optional<ClassRange> examined = classes_to_examine(out, setting, refl, request, classes);
  if (!examined) return outcome;
  const ClassRange range = *examined;

  const std::vector<SymOp>& ops = sym.operators;
  std::vector<int> rep(75);
  for (int c = 0; c <= 74; ++c)
    rep[static_cast<std::size_t>(c)] = c <= pseudo_extra_class ? pseudo_representative(sym.family, c) : c;
  const std::vector<ClassValues> values = class_values(refl, ops, classes, rep, range);
  const std::vector<RankedClass> sorted = rank_classes(values, rep, range);
  const std::string nothing =
      "\n" + std::string(29, ' ') + "***  no pseudo-translational symmetry has been found   ***\n\n";
  // The ranking puts usable classes first, so an unusable one at the top ends the analysis.
  if (sorted[0].keep == 0) {
    out << nothing;
    request.mode = -1;
    return outcome;
  }
  const Selection sel = list_probable_classes(out, sorted, values, classes, range);
  if (sel.selected == 0) {
    out << nothing;
    request.mode = -1;
    return outcome;
  }
  const int selected = sel.selected;
  const double p_selected = sel.p;
  const PseudoClass& chosen = classes[static_cast<std::size_t>(selected)];
  outcome.selected = selected;
  outcome.scattering_power = p_selected;
  request.mode = selected;
  request.table = chosen.integers();
  // The class's overall fraction is the value fit_resolution falls back on when no rising line can
  // be fitted.
  const double x_s = values[static_cast<std::size_t>(selected)].x;
  double a = 0.0, b = 0.0;
  fit_resolution(refl, ops, chosen, setting.wilson_points, setting.s2max, x_s, a, b);
  outcome.slope = a;
  outcome.intercept = b;
  // a0 and a1 are the shares in pseudo-translation at s² = 0 and at s2max, and t is the drop
  // between them relative to the mean share. With b = 0.2, a = 0.5, s2max = 0.4 and a mean of 0.7
  // they are 0.8 and 0.6, and t is 0.29, enough for the message. The selected share is at least
  // 0.13, so the division is well defined.
  const double a0 = 1.0 - b, a1 = 1.0 - (a * setting.s2max + b), t = (a0 - a1) / p_selected;
  if (t > 0.25) {
    const std::string in(30, ' ');
    out << '\n'
        << in << "remarkable deviations (of displacive type) from\n"
        << in << "ideal pseudotranslational symmetry are present:\n"
        << in << "      at s**2 = 0.0    m.f.s.p. =" << iw(static_cast<int>(100.0 * a0), 4) << " %     \n"
        << in << "      at s**2 = max    m.f.s.p. =" << iw(static_cast<int>(100.0 * a1), 4) << " %     \n"
        << in << "                      <m.f.s.p.>=" << iw(static_cast<int>(100.0 * p_selected), 4) << " %     \n"
        << in << "                          test  =" << fw(t, 9, 3) << '\n';
  }
  if (neglect) {
    request.mode = -1;
    out << '\n'
        << std::string(20, ' ') << "*** pseudotranslational symmetry will be neglected in subsequent steps ***\n\n";
    return outcome;
  }
  out << "\n " << pseudo_condition_text(chosen) << " class has been selected as the most probable one;\n"
      << std::string(38, ' ') << "pseudotranslational symmetry is assumed as prior \n"
      << std::string(38, ' ') << "information in subsequent steps.\n";
  outcome.renormalised = renormalise(out, refl, sym, classes, range.last, chosen, a, b);
  outcome.conditions = chosen.count;
  return outcome;
}

// Stores the line and the twelve condition numbers as record 19: slope in word 5, intercept in
// word 6, the table in words 7 to 18. SFL19 reads the same positions, so the two must be changed
// together.
void FRM19(StructureFile& file, const PseudoList& list) {
  std::vector<Word> words = StructureFile::XCLN(19);
  words.resize(20, 0);
  words[5] = list.slope;
  words[6] = list.intercept;
  for (std::size_t i = 0; i < 12; ++i) words[7 + i] = word_of_int(list.table[i]);
  file.SFRML(19, words);
}

// Leaves list as it was when the file has no record 19 or one too short to reach word 18, so the
// caller's initial values then stand.
void SFL19(StructureFile& file, PseudoList& list) {
  if (!file.SRLIN(19)) return;
  const std::vector<Word> words = file.SLDL(19);
  if (words.size() < 19) return;
  list.slope = words[5];
  list.intercept = words[6];
  for (std::size_t i = 0; i < 12; ++i) list.table[i] = int_of(words[7 + i]);
}

}  // namespace wkob92
