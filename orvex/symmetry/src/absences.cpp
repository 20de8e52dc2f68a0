/*
 * Tallies, reflection by reflection, how far the data break each reflection condition, and turns
 * the tallies into a printed table and into flags where 0 stands for a condition that is not
 * broken. count_absences has to run first, on empty counts: it settles the lattice and whether the
 * data are weak, fills the tallies, and ends by turning sums into means, which condition_holds,
 * condition_row and absence_flags then read. Standard and hexagonal axes have zones and conditions
 * of their own in the same arrays, so the steps of one analysis must be given the same axes code.
 * run_absence_statistics takes a reflection set through the whole sequence.
 */
#include "orvex/symmetry/absences.hpp"

#include "orvex/symmetry/centring.hpp"

#include "fortio/edit.hpp"
#include "fortio/format.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace orvex {

// Texts of the condition table: the label and tail of a row when the condition holds (the symmetry
// element in the right-hand Op. column) and when it is broken (in the left-hand one).
const std::array<AbsenceCondition, absence_condition_slots + 1> ABSENCE_CONDITION_TABLE = {{
    /*  0 */ {},
    /*  1 */ {1, 1, "   h00     h=2n+1       ", "  21..  1", "   h00     h=2n+1 21..  ", "        1"},
    /*  2 */ {2, 2, "   0k0     k=2n+1       ", "  .21.  2", "   0k0     k=2n+1 .21.  ", "        2"},
    /*  3 */ {3, 3, "   00l     l=2n+1       ", "  ..21  3", "   00l     l=2n+1 ..21  ", "        3"},
    /*  4 */ {4, 4, "   0kl     k=2n+1       ", "  b..   4", "   0kl     k=2n+1 b..   ", "        4"},
    /*  5 */ {5, 0, "   0kl     l=2n+1       ", "  c..   5", "   0kl     l=2n+1 c..   ", "        5"},
    /*  6 */ {6, 0, "   0kl   k+l=2n+1       ", "  n..   6", "   0kl   k+l=2n+1 n..   ", "        6"},
    /*  7 */ {7, 5, "   h0l     h=2n+1       ", "  .a.   7", "   h0l     h=2n+1 .a.   ", "        7"},
    /*  8 */ {8, 0, "   h0l     l=2n+1       ", "  .c.   8", "   h0l     l=2n+1 .c.   ", "        8"},
    /*  9 */ {9, 0, "   h0l   h+l=2n+1       ", "  .n.   9", "   h0l   h+l=2n+1 .n.   ", "        9"},
    /* 10 */ {10, 6, "   hk0     h=2n+1       ", "  ..a  10", "   hk0     h=2n+1 ..a   ", "       10"},
    /* 11 */ {11, 0, "   hk0     k=2n+1       ", "  ..b  11", "   hk0     k=2n+1 ..b   ", "       11"},
    /* 12 */ {12, 0, "   hk0   h+k=2n+1       ", "  ..n  12", "   hk0   h+k=2n+1 ..n   ", "       12"},
    /* 13 */ {13, 0, "   hkl   k+l=2n+1       ", "  A    13", "   hkl   k+l=2n+1 A..   ", "       13"},
    /* 14 */ {14, 0, "   hkl   h+l=2n+1       ", "  B    14", "   hkl   h+l=2n+1 .B.   ", "       14"},
    /* 15 */ {15, 0, "   hkl   h+k=2n+1       ", "  C    15", "   hkl   h+k=2n+1 ..C   ", "       15"},
    /* 16 */ {16, 0, "   hkl h+k+l=2n+1       ", "  I    16", "   hkl h+k+l=2n+1  I    ", "       16"},
    /* 17 */ {17, 0, "   hkl not all odd/even ", "  F    17", "   hkl not all odd/even F  ", "       17"},
    /* 18 */ {18, 0, "   h00     h=4n+1       ", "  41.. 18", "   h00     h=4n+1 41..  ", "       18"},
    /* 19 */ {19, 0, "   0k0     k=4n+1       ", "  .41. 19", "   0k0     k=4n+1 .41.  ", "       19"},
    /* 20 */ {20, 0, "   00l     l=4n+1       ", "  ..41 20", "   00l     l=4n+1 ..41  ", "       20"},
    /* 21 */ {21, 0, "   0kl   k+l=4n+1       ", "  d..  21", "   0kl   k+l=4n+1 d..   ", "       21"},
    /* 22 */ {22, 0, "   h0l   h+l=4n+1       ", "  .d.  22", "   h0l   h+l=4n+1 .d.   ", "       22"},
    /* 23 */ {23, 0, "   hk0   h+k=4n+1       ", "  ..d  23", "   hk0   h+k=4n+1 ..d   ", "       23"},
    /* 24 */ {34, 0, "  000l     l=3n+1       ", "  .62. 34", "  000l     l=3n+1 .62.  ", "       34"},
    /* 25 */ {},
    /* 26 */ {},
    /* 27 */ {27, 0, "   hhl     l=2n+1       ", "  ..c  27", "   hhl     l=2n+1 ..c   ", "       27"},
    /* 28 */ {28, 0, "   hhl  2h+l=4n+1       ", "  ..d  28", "   hhl  2h+l=4n+1 ..d   ", "       28"},
    /* 29 */ {29, 0, "   hlh     l=2n+1       ", "  ..c  29", "   hlh     l=2n+1 ..c   ", "       29"},
    /* 30 */ {30, 0, "   hlh  2h+l=4n+1       ", "  ..d  30", "   hlh  2h+l=4n+1 ..d   ", "       30"},
    /* 31 */ {31, 0, "   lhh     l=2n+1       ", "  ..c  31", "   lhh     l=2n+1 ..c   ", "       31"},
    /* 32 */ {32, 0, "   lhh  2h+l=4n+1       ", "  ..d  32", "   lhh  2h+l=4n+1 ..d   ", "       32"},
    /* 33 */ {33, 7, "  000l     l=2n+1       ", "  .63. 33", "  000l     l=2n+1 .63.  ", "       33"},
    /* 34 */ {35, 0, "  000l     l=6n+1       ", "  .61. 35", "  000l     l=6n+1 .61.  ", "       35"},
    /* 35 */ {36, 8, "  hh-2hl   l=2n+1       ", "  ..c  36", "  hh-2hl   l=2n+1 ..c   ", "       36"},
    /* 36 */ {37, 9, "  h-h0l    l=2n+1       ", "  .c.  37", "  h-h0l    l=2n+1 .c.   ", "       37"},
    /* 37 */ {38, 0, "  -h+k+l = 3n+1         ", " Robv  38", "  -h+k+l = 3n+1   Robv  ", "       38"},
    /* 38 */ {39, 0, "   h-k+l = 3n+1         ", " Rrev  39", "   h-k+l = 3n+1   Rrev  ", "       39"},
}};

// The functions below work on the counts and flags passed to them and do not touch these two
// globals.
AbsenceCounts ABSENCE_COUNTS;
AbsenceFlags ABSENCE_FLAGS{};

namespace {

// sum gathers I/sigma here and becomes a mean only at the end of count_absences. The cut-offs are
// strict and nested: with the defaults 3, 6 and 12, a violator of I/sigma 12 adds to cut1 and cut2
// but not to cut3.
inline void count_violator(int condition, AbsenceCounts& c, const AbsenceOptions& o, float x) {
  const auto n = static_cast<std::size_t>(condition);
  c.odd[n] += 1;
  c.sum[n] += x;
  if (x > o.cutoff1) c.cut1[n] += 1;
  if (x > o.cutoff2) c.cut2[n] += 1;
  if (x > o.cutoff3) c.cut3[n] += 1;
}

// A null `lines` turns the listing off. The caller passes the adjusted intensity and sigma, so the
// listing shows the values the tests used, not the measured ones.
void axial_line(std::vector<std::string>* lines, int h, int k, int l, float i, float s) {
  if (!lines) return;
  static const fortio::Format layout("(1X,3I4,F12.0,F8.0)");
  lines->push_back(fortio::formatted(layout, h, k, l, static_cast<double>(i), static_cast<double>(s)));
}

// The order of the hexagonal rows and the flags they fill (positions 1 to 7).
constexpr std::array<int, 7> hexagonal_storage = {33, 24, 34, 35, 36, 37, 38};

}  // namespace

// Tests one value outside the main loop. It divides by sigma as given, without the floor of 1 that
// count_absences applies, so sigma must not be zero. Negative values work, because only a
// remainder of zero passes: -3 % 2 is -1, a violator.
void test_condition(int value, int modulus, int condition, AbsenceCounts& counts, const AbsenceOptions& options,
                    float intensity, float sigma) {
  if (value % modulus == 0) return;
  count_violator(condition, counts, options, intensity / sigma);
}

// Adds to what `c` already holds and divides the sums at the end, so `c` must come in empty; a
// second pass over the same counts would mix means with sums. Two passes are needed, since the
// lattice and the weak-data rule must be known before the first violator is counted.
void count_absences(const ReflectionSpan& r, const AbsenceOptions& o, int axes_code, AbsenceCounts& c,
                    std::vector<std::string>* axial_lines) {
  const bool hexagonal = hexagonal_analysis(axes_code);
  const std::size_t n = r.size();
  // Sigma is raised to at least 1 and an intensity of zero or less becomes an eighth of sigma, so
  // no ratio is negative: I = -5 with sigma 0.4 gives 0.125. The main loop repeats these
  // adjustments and the two must stay alike, or the mean and the violators would be on different
  // scales.
  const auto ratio = [&](std::size_t j) {
    const float s = r.sigma[j] < 1.0f ? 1.0f : r.sigma[j];
    return (r.intensity[j] <= 0.0f ? 0.125f * s : r.intensity[j]) / s;
  };
  // The strength of the data over the reflections the lattice allows, and with it the rule they are judged by.
  c.lattice = count_lattice_exceptions(r).suggested;
  double sum_allowed = 0;
  long allowed = 0;
  for (std::size_t j = 0; j < n; ++j)
    if (!(r.h[j] == 0 && r.k[j] == 0 && r.l[j] == 0) && !lattice_forbids(c.lattice, r.h[j], r.k[j], r.l[j])) {
      sum_allowed += ratio(j);
      ++allowed;
    }
  // With no allowed reflection the mean is 0 rather than a division by zero.
  c.mean_isigma = allowed > 0 ? static_cast<float>(sum_allowed / static_cast<double>(allowed)) : 0.0f;
  // A small set is never called weak, however low its mean; n here is the whole list, including
  // entries with indices 0 0 0.
  c.weak = n >= static_cast<std::size_t>(weak_data_reflections) && c.mean_isigma < weak_data_mean;
  for (std::size_t j = 0; j < n; ++j) {
    const int h = r.h[j], k = r.k[j], l = r.l[j];
    const float s = r.sigma[j] < 1.0f ? 1.0f : r.sigma[j];
    const float i = r.intensity[j] <= 0.0f ? 0.125f * s : r.intensity[j];
    if (h == 0 && k == 0 && l == 0) continue;
    const bool counted = !(c.weak && lattice_forbids(c.lattice, h, k, l));
    // For weak data this leaves out reflections that the lattice forbids, which would otherwise
    // show up as violators or dilute the mean of a glide or screw condition. The zone counts are
    // raised outside it and still include them.
    auto test = [&](int value, int modulus, int condition) {
      if (counted && value % modulus != 0) count_violator(condition, c, o, i / s);
    };

    if (!hexagonal) {
      // The blocks are not exclusive: an h00 reflection is also tested as h0l and hk0 further
      // down. Within a block the tests are separate too, so h = 2 passes condition 1 (h = 2n) and
      // violates condition 18 (h = 4n).
      if (k == 0 && l == 0) {
        axial_line(axial_lines, h, k, l, i, s);
        c.zone[1] += 1;
        test(h, 2, 1);
        test(h, 4, 18);
        // A marker, not a count: condition 24 is tested only on hexagonal axes, so odd[24] stays 0
        // here and absence_flags hands this 24 on as the flag.
        c.cut3[24] = 24;
      }
      if (h == 0 && l == 0) {
        axial_line(axial_lines, h, k, l, i, s);
        c.zone[2] += 1;
        test(k, 2, 2);
        test(k, 4, 19);
        // Conditions 25 and 26 have blank table rows and are not printed; their results leave only
        // through the flags.
        test(k, 3, 25);
      }
      if (h == 0 && k == 0) {
        axial_line(axial_lines, h, k, l, i, s);
        c.zone[3] += 1;
        test(l, 2, 3);
        test(l, 4, 20);
        test(l, 3, 26);
        // A 00l reflection ends here, so the zonal, diagonal and centring tests below do not see
        // it, whereas h00 and 0k0 reflections run on into them.
        continue;
      }
      if (h == 0) {
        c.zone[4] += 1;
        test(k, 2, 4);
        test(l, 2, 5);
        test(k + l, 2, 6);
        test(k + l, 4, 21);
      }
      if (k == 0) {
        c.zone[5] += 1;
        test(h, 2, 7);
        test(l, 2, 8);
        test(h + l, 2, 9);
        test(h + l, 4, 22);
      }
      if (l == 0) {
        c.zone[6] += 1;
        test(h, 2, 10);
        test(k, 2, 11);
        test(h + k, 2, 12);
        test(h + k, 4, 23);
      }
      if (k == h) {
        test(l, 2, 27);
        test(2 * h + l, 4, 28);
      }
      // The table calls the unequal index l, in hlh here and in lhh below, so the value tested is
      // k in this block and h in the next.
      if (l == h) {
        test(k, 2, 29);
        test(2 * h + k, 4, 30);
      }
      if (l == k) {
        test(h, 2, 31);
        test(2 * k + h, 4, 32);
      }
      test(k + l, 2, 13);
      test(h + l, 2, 14);
      test(h + k, 2, 15);
      test(h + k + l, 2, 16);
      const bool ph = h % 2 != 0, pk = k % 2 != 0, pl = l % 2 != 0;
      if (!((ph && pk && pl) || (!ph && !pk && !pl))) count_violator(17, c, o, i / s);
    } else {
      // The three terms add up to zero and stand with 3l as a four-index symbol, reduced by 3
      // where all three terms allow it. 1 1 1 gives (1 1 -2 3) and falls in zone 8; 1 -1 1 gives
      // (3 -3 0 3), reduced to (1 -1 0 1), in zone 9.
      const int i1 = 2 * h - k, i2 = 2 * k - h, i3 = -h - k;
      const int q = (i1 % 3 == 0 && i2 % 3 == 0 && i3 % 3 == 0) ? 3 : 1;
      const int j1 = i1 / q, j2 = i2 / q, j3 = i3 / q;
      // Tripling keeps the parity, so the tests by 2 come out as they would for l. The tests by 3
      // and 6 are made only for 000l, where all three terms are 0, q is 3 and lp is l itself.
      const int lp = q == 3 ? l : 3 * l;
      if (j1 == 0 && j2 == 0 && j3 == 0) {
        if (axial_lines) {
          static const fortio::Format layout("(3I4,3X,'(',4I4,')',2F8.0)");
          axial_lines->push_back(
              fortio::formatted(layout, h, k, l, j1, j2, j3, lp, static_cast<double>(i), static_cast<double>(s)));
        }
        c.zone[7] += 1;
        test(lp, 2, 33);
        test(lp, 3, 24);
        test(lp, 6, 34);
      }
      // A 000l reflection meets this condition and the next one as well, so it counts in zones 7,
      // 8 and 9.
      if (j2 == j1 && j3 == -2 * j1) {
        c.zone[8] += 1;
        test(lp, 2, 35);
      }
      if (j2 == -j1 && j3 == 0) {
        c.zone[9] += 1;
        test(lp, 2, 36);
      }
      // The two rhombohedral settings are tested on the original indices, not the reduced ones,
      // and on every reflection rather than in a zone.
      test(-h + k + l, 3, 37);
      test(h - k + l, 3, 38);
    }
  }
  // From here on sum holds the mean I/sigma of the violators, and stays 0 for a condition without
  // any.
  for (int cond = 1; cond <= absence_condition_slots; ++cond) {
    const auto m = static_cast<std::size_t>(cond);
    if (c.odd[m] != 0) c.sum[m] /= static_cast<float>(c.odd[m]);
  }
}

// For normal data a condition is broken only if some violator exceeds cutoff3 and the violators'
// mean reaches the cut-off; one strong outlier among many weak violators is not enough.
bool condition_holds(const AbsenceCounts& c, const AbsenceOptions& o, int cond) {
  const auto m = static_cast<std::size_t>(cond);
  if (!c.weak) return !(c.cut3[m] > 0 && c.sum[m] >= o.mean_isigma_cutoff);
  const float excess = c.sum[m] - noise_mean;
  // Both limits must be met: the first keeps a tiny excess over many violators from counting, the
  // second a chance excess over few. An excess of 0.5 over 16 violators gives 0.5 x 4 = 2, to be
  // compared with four times noise_scatter.
  return !(c.odd[m] > 0 && excess >= 0.3f && excess * std::sqrt(static_cast<float>(c.odd[m])) >= 4.0f * noise_scatter);
}

// Empty unless the data are weak, so it can be called for any analysis. The limits are spelled out
// in the text, apart from the constants that the tests use, and the two have to be changed
// together.
std::vector<std::string> weak_data_note(const AbsenceCounts& c) {
  if (!c.weak) return {};
  std::string lattice(LATTICE_TYPE_NAMES[static_cast<std::size_t>(c.lattice)]);
  lattice.erase(lattice.find_last_not_of(' ') + 1);
  std::vector<std::string> lines{fortio::formatted(
      fortio::Format("(\"   Weak data (<I/sI> =\",F5.2,\" below 4): a condition is broken when the <I/sI> of its \","
                     "\"violators\",/,\"   lies 0.3 and four standard errors above 0.4, what noise alone shows.\")"),
      static_cast<double>(c.mean_isigma))};
  if (c.lattice != 0) lines.push_back("   The reflections that the lattice " + lattice + " forbids take no part.");
  return lines;
}

// Hexagonal analysis fills zones 7 to 9 only, so without the early return all six warnings would
// appear.
std::vector<std::string> absence_warnings(const AbsenceCounts& c, int axes_code) {
  std::vector<std::string> lines;
  if (hexagonal_analysis(axes_code)) return lines;
  for (int z = 1; z <= 6; ++z)
    if (c.zone[static_cast<std::size_t>(z)] == 0)
      lines.push_back("   WARNING !!! no " + std::string(absence_zone_names[static_cast<std::size_t>(z)]) +
                      " reflections");
  return lines;
}

std::string condition_row(const AbsenceCounts& c, const AbsenceOptions& o, int storage) {
  const auto m = static_cast<std::size_t>(storage);
  const AbsenceCondition& t = ABSENCE_CONDITION_TABLE[m];
  const bool holds = condition_holds(c, o, storage);
  std::string row(holds ? t.label_holds : t.label_broken);
  // Label and zone count together take 29 characters, which keeps the number columns aligned.
  // Labels are 24 wide except the broken form of row 17, at 27, which gets 2 blanks; one longer
  // than 29 would make the unsigned subtraction wrap.
  if (row.size() > 24)
    row.append(29 - row.size(), ' ');
  else if (t.all_zone != 0)
    fortio::append(row, fortio::I(5), c.zone[static_cast<std::size_t>(t.all_zone)]);
  else
    row.append(5, ' ');
  fortio::append(row, fortio::I(5), c.odd[m]);
  row.append(4, ' ');
  fortio::append(row, fortio::I(7), c.cut1[m]);
  fortio::append(row, fortio::I(7), c.cut2[m]);
  fortio::append(row, fortio::I(7), c.cut3[m]);
  fortio::append(row, fortio::F(9, 1), static_cast<double>(c.sum[m]));
  row += holds ? t.tail_holds : t.tail_broken;
  return row;
}

std::vector<std::string> condition_table(const AbsenceCounts& c, const AbsenceOptions& o, int axes_code,
                                         int high_symmetry_code) {
  std::vector<std::string> lines{"",
                                 "   Group   Cond.  Op.     All  Odd       Cut1   Cut2   Cut3   <I/sI>   Op.  No. "};
  if (hexagonal_analysis(axes_code)) {
    // Storage order 33, 24, 34 to 38 prints as numbers 33 to 39 in sequence, because position 24
    // carries the number 34 and the later ones are shifted by one.
    for (int s : hexagonal_storage) lines.push_back(condition_row(c, o, s));
    return lines;
  }
  for (int s = 1; s <= 23; ++s) lines.push_back(condition_row(c, o, s));
  // The codes choose only which diagonal rows are printed; on standard axes all of them are
  // counted and flagged regardless.
  if (high_symmetry_code == 1 || high_symmetry_code == 2 || axes_code == 1)
    for (int s : {27, 28}) lines.push_back(condition_row(c, o, s));
  if (high_symmetry_code == 2)
    for (int s : {29, 30, 31, 32}) lines.push_back(condition_row(c, o, s));
  return lines;
}

// Flag positions depend on the axes: on hexagonal axes f[1] to f[7] follow hexagonal_storage, so
// f[1] is condition 33, while otherwise the position is the condition number.
void absence_flags(const AbsenceCounts& c, const AbsenceOptions& o, int axes_code, AbsenceFlags& f) {
  auto flag_of = [&](int cond) {
    const auto m = static_cast<std::size_t>(cond);
    // Position 24 of the standard analysis tells only that h00 reflections were met.
    if (c.odd[m] == 0) return c.cut3[m];
    if (!c.weak) return c.sum[m] < o.mean_isigma_cutoff ? 0 : c.cut3[m];
    // Weak data can break a condition with no violator above cutoff1, so the flag is raised to at
    // least 1 to keep it distinct from 0.
    return condition_holds(c, o, cond) ? 0 : std::max(c.cut1[m], 1);
  };
  f.fill(0);
  if (hexagonal_analysis(axes_code)) {
    for (std::size_t p = 0; p < hexagonal_storage.size(); ++p) f[p + 1] = flag_of(hexagonal_storage[p]);
    return;
  }
  for (int cond = 1; cond <= absence_condition_slots; ++cond) f[static_cast<std::size_t>(cond)] = flag_of(cond);
  // An axial condition contained in a zonal or centring condition that holds says nothing of its own.
  struct Implication {
    int condition;
    std::initializer_list<int> axial;
  };
  static const Implication implications[] = {
      {4, {2}},  {5, {3}},     {6, {2, 3}},  {7, {1}},     {8, {3}},     {9, {1, 3}},     {10, {1}},
      {11, {2}}, {12, {1, 2}}, {13, {2, 3}}, {14, {1, 3}}, {15, {1, 2}}, {16, {1, 2, 3}}, {17, {1, 2, 3}},
  };
  // If h+k = 2n holds (15), h00 with h = 2n follows from it, so flags 1 and 2 are set to 1 and the
  // screw axes are not taken as separate evidence. A condition without violators, even one whose
  // zone is empty, also has flag 0 and acts in the same way. Only positions 4 to 17 are read and 1
  // to 3 written, so the order of the entries does not matter.
  for (const auto& imp : implications)
    if (f[static_cast<std::size_t>(imp.condition)] == 0)
      for (int a : imp.axial) f[static_cast<std::size_t>(a)] = 1;
}

void run_absence_statistics(const ReflectionSpan& reflections, const AbsenceOptions& options, int axes_code,
                            int high_symmetry_code, AbsenceCounts& counts, AbsenceFlags& flags,
                            const AssignListing& out) {
  // The axial lines are collected during the count and written afterwards, so they stand together
  // ahead of the warnings and the table.
  std::vector<std::string> axial;
  count_absences(reflections, options, axes_code, counts, &axial);
  for (const std::string& line : axial) out.file(line);
  for (const std::string& line : absence_warnings(counts, axes_code)) out.both(line);
  for (const std::string& line : condition_table(counts, options, axes_code, high_symmetry_code)) out.both(line);
  for (const std::string& line : weak_data_note(counts)) out.both(line);
  absence_flags(counts, options, axes_code, flags);
}

}  // namespace orvex
