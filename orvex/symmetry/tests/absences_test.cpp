// The systematic-absence statistics: which zones and conditions a reflection takes part in, the cut-off
// counts, the rows of the condition table and the absence flags.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "orvex/symmetry/absences.hpp"

namespace orvex {
namespace {

AbsenceOptions options() {
  AbsenceOptions o;  // cut-offs 3, 6, 12; 2.0 on the mean
  return o;
}

std::set<int> broken_by(const AbsenceCounts& c) {
  std::set<int> s;
  for (int i = 1; i <= absence_condition_slots; ++i)
    if (c.odd[static_cast<std::size_t>(i)] != 0) s.insert(i);
  return s;
}

std::set<int> zones_of(const AbsenceCounts& c) {
  std::set<int> s;
  for (int z = 1; z <= 9; ++z)
    if (c.zone[static_cast<std::size_t>(z)] != 0) s.insert(z);
  return s;
}

TEST(AbsenceStatistics, ZonesAndConditionsOfSingleReflections) {
  struct Case {
    int h, k, l;
    int axes;
    std::set<int> zones;
    std::set<int> violated;
  };
  const Case cases[] = {
      // h00 with h = 2: only the modulus-4 conditions of its zones; l = k, so 31 and 32 too.
      {2, 0, 0, 0, {1, 5, 6}, {18, 22, 23, 32}},
      // 00l takes part in its own zone only.
      {0, 0, 3, 0, {3}, {3, 20}},
      // A general reflection: the centrings and the F condition.
      {1, 2, 3, 0, {}, {13, 15, 17}},
      // hhl: l odd and 2h + l = 3.
      {1, 1, 1, 0, {}, {16, 27, 28, 29, 30, 31, 32}},
      // Hexagonal axes: 1 1 2 has q = 1, l' = 6: zone hh-2hl, condition 35 kept; 37: -1+1+2 = 2, 38: 2.
      {1, 1, 2, 2, {8}, {37, 38}},
      // 0 0 2: l' = 2 in 000l (breaks l = 3n and 6n), and in zones 8 and 9.
      {0, 0, 2, 3, {7, 8, 9}, {24, 34, 37, 38}},
  };
  for (const Case& c : cases) {
    ReflectionColumns data;
    data.add(c.h, c.k, c.l, 20.0f, 1.0f);
    AbsenceCounts counts;
    count_absences(data.span(), options(), c.axes, counts, nullptr);
    EXPECT_EQ(zones_of(counts), c.zones) << c.h << c.k << c.l;
    EXPECT_EQ(broken_by(counts), c.violated) << c.h << c.k << c.l;
  }
}

TEST(AbsenceStatistics, CutOffsAreStrict) {
  ReflectionColumns data;
  data.add(1, 0, 0, 12.0f, 1.0f);  // exactly cut-off 3
  data.add(3, 0, 0, 6.5f, 1.0f);
  data.add(5, 0, 0, 0.01f, 0.4f);  // a negative intensity as stored: sigma counts as 1.0
  AbsenceCounts c;
  count_absences(data.span(), options(), 0, c, nullptr);
  EXPECT_EQ(c.odd[1], 3);
  EXPECT_EQ(c.cut1[1], 2);
  EXPECT_EQ(c.cut2[1], 2);
  EXPECT_EQ(c.cut3[1], 0);
  EXPECT_FLOAT_EQ(c.sum[1], (12.0f + 6.5f + 0.01f) / 3.0f);
  EXPECT_TRUE(condition_holds(c, options(), 1));
}

TEST(AbsenceStatistics, AStrongViolatorAmongWeakOnesStillHolds) {
  // 0kl with l odd: one at I/sigma 50 and 99 at 0.01, mean (50 + 0.99) / 100 below the cut-off 2.0.
  ReflectionColumns data;
  data.add(0, 2, 1, 50.0f, 1.0f);
  for (int l = 3; l < 200; l += 2) data.add(0, 2, l, 0.01f, 1.0f);
  AbsenceCounts c;
  count_absences(data.span(), options(), 0, c, nullptr);
  EXPECT_EQ(c.odd[5], 100);
  EXPECT_EQ(c.cut3[5], 1);
  EXPECT_TRUE(condition_holds(c, options(), 5));
  EXPECT_EQ(condition_row(c, options(), 5),
            "   0kl     l=2n+1              100          1      1      1      0.5  c..   5");
  AbsenceFlags f{};
  absence_flags(c, options(), 0, f);
  EXPECT_EQ(f[5], 0);
  EXPECT_EQ(f[3], 1);  // the 00l condition it contains says nothing of its own
}

TEST(AbsenceStatistics, RowsInBothForms) {
  AbsenceCounts c;
  c.zone[1] = 16;
  c.odd[1] = 8;
  c.sum[1] = 0.3f;
  c.odd[17] = 2366;
  c.cut1[17] = 707;
  c.cut2[17] = 698;
  c.cut3[17] = 684;
  c.sum[17] = 13.4f;
  c.odd[4] = 142;
  c.cut1[4] = 70;
  c.cut2[4] = 68;
  c.cut3[4] = 68;
  c.sum[4] = 22.0f;
  c.zone[4] = 262;
  EXPECT_EQ(condition_row(c, options(), 1),
            "   h00     h=2n+1          16    8          0      0      0      0.3  21..  1");
  EXPECT_EQ(condition_row(c, options(), 4),
            "   0kl     k=2n+1 b..     262  142         70     68     68     22.0        4");
  EXPECT_EQ(condition_row(c, options(), 17),
            "   hkl not all odd/even F     2366        707    698    684     13.4       17");
}

TEST(AbsenceStatistics, WhichRowsAreListed) {
  const AbsenceCounts c;
  const auto listed = [&](int axes, int high) {
    std::vector<std::string> numbers;
    const auto lines = condition_table(c, options(), axes, high);
    for (std::size_t i = 2; i < lines.size(); ++i) numbers.push_back(lines[i].substr(lines[i].size() - 2));
    return numbers;
  };
  std::vector<std::string> standard;
  for (int n = 1; n <= 23; ++n) standard.push_back(n < 10 ? " " + std::to_string(n) : std::to_string(n));
  EXPECT_EQ(listed(0, 0), standard);
  auto tetragonal = standard;
  tetragonal.insert(tetragonal.end(), {"27", "28"});
  EXPECT_EQ(listed(0, 1), tetragonal);
  EXPECT_EQ(listed(1, 0), tetragonal);  // trigonal on rhombohedral axes
  auto cubic = tetragonal;
  cubic.insert(cubic.end(), {"29", "30", "31", "32"});
  EXPECT_EQ(listed(0, 2), cubic);
  EXPECT_EQ(listed(2, 0), (std::vector<std::string>{"33", "34", "35", "36", "37", "38", "39"}));
  EXPECT_EQ(condition_table(c, options(), 0, 0)[1],
            "   Group   Cond.  Op.     All  Odd       Cut1   Cut2   Cut3   <I/sI>   Op.  No. ");
}

TEST(AbsenceStatistics, NothingReadGivesWarningsAndFlagsThatHold) {
  AbsenceCounts c;
  count_absences(ReflectionColumns{}.span(), options(), 0, c, nullptr);
  EXPECT_EQ(absence_warnings(c, 0),
            (std::vector<std::string>{"   WARNING !!! no h00 reflections", "   WARNING !!! no 0k0 reflections",
                                      "   WARNING !!! no 00l reflections", "   WARNING !!! no 0kl reflections",
                                      "   WARNING !!! no h0l reflections", "   WARNING !!! no hk0 reflections"}));
  EXPECT_TRUE(absence_warnings(c, 2).empty());
  AbsenceFlags f{};
  absence_flags(c, options(), 0, f);
  for (int i = 1; i <= absence_condition_slots; ++i) EXPECT_EQ(f[static_cast<std::size_t>(i)], i <= 3 ? 1 : 0) << i;
  // Every row in its holding form: the symmetry element in the tail.
  const auto rows = condition_table(c, options(), 0, 2);
  for (std::size_t i = 2; i < rows.size(); ++i) EXPECT_NE(rows[i].substr(rows[i].size() - 7, 5), "     ") << rows[i];
}

TEST(AbsenceStatistics, FlagsAndWhatZonalConditionsImply) {
  // A-centred data: every reflection with k + l odd is weak. Condition 13 holds, and with it the axial
  // conditions 2 and 3 mean nothing of their own (set to 1), whatever 0k0 and 00l show.
  ReflectionColumns data;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        data.add(h, k, l, (k + l) % 2 == 0 ? 500.0f : 0.2f, 1.0f);
      }
  AbsenceOptions o = options();
  AbsenceCounts c;
  count_absences(data.span(), o, 0, c, nullptr);
  AbsenceFlags f{};
  absence_flags(c, o, 0, f);
  EXPECT_EQ(f[13], 0);
  EXPECT_EQ(f[6], 0);  // 0kl: k + l odd
  EXPECT_EQ(f[2], 1);
  EXPECT_EQ(f[3], 1);
  EXPECT_NE(f[1], 0);    // h00 is not touched by A-centring
  EXPECT_EQ(f[24], 24);  // h00 reflections were met
  EXPECT_NE(f[15], 0);

  // On hexagonal axes positions 1 to 7 hold the 000l, hh-2hl, h-h0l and rhombohedral outcomes.
  AbsenceCounts hc;
  ReflectionColumns obverse;  // only -h+k+l = 3n present
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -6; l <= 6; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        obverse.add(h, k, l, (-h + k + l) % 3 == 0 ? 500.0f : 0.2f, 1.0f);
      }
  count_absences(obverse.span(), o, 2, hc, nullptr);
  AbsenceFlags hf{};
  absence_flags(hc, o, 2, hf);
  EXPECT_EQ(hf[2], 0);  // 000l: l = 3n
  EXPECT_EQ(hf[6], 0);  // obverse
  EXPECT_NE(hf[7], 0);  // not reverse
  EXPECT_NE(hf[1], 0);
  for (int i = 8; i <= absence_condition_slots; ++i) EXPECT_EQ(hf[static_cast<std::size_t>(i)], 0);
}

TEST(AbsenceStatistics, TheStepWritesAxialLinesToTheListingOnly) {
  ReflectionColumns data;
  data.add(2, 0, 0, 40.0f, 2.0f);
  data.add(0, 0, 4, 0.5f, 0.5f);
  std::vector<std::string> window, file;
  AssignListing out{[&](std::string_view l) { window.emplace_back(l); },
                    [&](std::string_view l) { file.emplace_back(l); }};
  AbsenceCounts c;
  AbsenceFlags f{};
  run_absence_statistics(data.span(), options(), 0, 0, c, f, out);
  ASSERT_GE(file.size(), 2u);
  EXPECT_EQ(file[0], "    2   0   0         40.      2.");
  EXPECT_EQ(file[1], "    0   0   4          0.      1.");  // sigma below 1 counts as 1
  EXPECT_EQ(window.size() + 2, file.size());
}

}  // namespace
}  // namespace orvex
