// The absence classes of hkl: the conditions of the published groups found in their reflections, and the
// verdicts and flags of hand-made sets.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "hkl/analysis.hpp"
#include "orvex_test/test_data.hpp"

namespace hkl {
namespace {

Reflections published(const char* name) {
  const auto ins = read_instructions(orvex_test::structure_file(name, "res"));
  return read_reflections(orvex_test::structure_file(name, "hkl"), *ins).reflections;
}

std::set<int> flags_of(const AbsenceAnalysis& a) {
  std::set<int> set;
  for (int k = 1; k <= absence_conditions; ++k)
    if (a.flags[static_cast<std::size_t>(k)] != 0) set.insert(k);
  return set;
}

// The reflection conditions of the published groups (International Tables): P21/c 0k0 k = 2n and h0l
// l = 2n (so 00l l = 2n); P21 0k0 k = 2n; P-1 none. Conditions of the higher classes (hhl, h-hl, hh0, hhh) do not
// concern monoclinic and triclinic cells and are not compared.
TEST(Absences, ConditionsOfThePublishedGroups) {
  struct Case {
    const char* name;
    std::set<int> flags;
  } cases[] = {{"p21c", {11, 15, 24}}, {"sucrose", {11}}, {"alert", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const AbsenceAnalysis a = analyse_absences(published(c.name), Tolerances{});
    std::set<int> found;
    for (int k : flags_of(a))
      if (k <= 30) found.insert(k);
    // Axial rows with few reflections may look absent under stronger conditions (h 0 0 with h /= 4n ...):
    // only the parity conditions and the centrings are compared.
    std::set<int> compared;
    for (int k : found)
      if (k <= 7 || k == 11 || k == 15 || (k >= 19 && k <= 21) || (k >= 23 && k <= 25) || (k >= 27 && k <= 29))
        compared.insert(k);
    EXPECT_EQ(compared, c.flags);
  }
}

Reflections made(std::initializer_list<std::array<float, 5>> rows) {
  Reflections r;
  for (const auto& x : rows) {
    r.h.push_back(int(x[0]));
    r.k.push_back(int(x[1]));
    r.l.push_back(int(x[2]));
    r.intensity.push_back(x[3]);
    r.sigma.push_back(x[4]);
    r.stol.push_back(0.1f);
  }
  return r;
}

TEST(Absences, VerdictsFlagsAndRows) {
  // Reference 10 (mean of all): the h00 odd row of 2.5 and 1.0; no 0k0 reflection at all.
  const Reflections r =
      made({{2, 0, 0, 15.5f, 1}, {1, 0, 0, 2.5f, 1}, {1, 1, 1, 22.2f, 1}, {-3, 0, 0, 1.0f, 1}, {2, 1, 1, 8.8f, 1}});
  const AbsenceAnalysis a = analyse_absences(r, Tolerances{});
  EXPECT_NEAR(a.reference, 10.0, 1e-6);
  const AbsenceClass& h00 = a.classes[1];
  EXPECT_EQ(h00.name, "<h 0 0>");
  // h odd: 1 0 0 and -3 0 0, mean 1.75 <= T2: absent.
  EXPECT_EQ(h00.rows[2].count, 2);
  EXPECT_EQ(h00.rows[2].verdict, "   <<   absence");
  EXPECT_EQ(h00.rows[1].verdict, "");
  // -3 0 0 is a multiple of 3, not of 4 or 6.
  EXPECT_EQ(h00.rows[3].count, 1);
  EXPECT_EQ(h00.rows[6].count, 3);
  EXPECT_EQ(h00.rows[8].count, 3);
  EXPECT_EQ(a.flags[7], 1);
  const AbsenceClass& k00 = a.classes[2];
  EXPECT_EQ(k00.rows[2].verdict, "   <<   absence ??");
  EXPECT_EQ(a.flags[11], 1);

  // A weak but present row: mean 2.5 against 10 is a weakness; against 20 (R(e) 0.125) an absence.
  for (auto [strong, verdict] : {std::pair{17.5f, "   <<   systematic weakness ?"}, {37.5f, "   <<   absence"}}) {
    const AbsenceAnalysis b = analyse_absences(made({{1, 0, 0, 2.5f, 1}, {2, 0, 0, strong, 1}}), Tolerances{});
    EXPECT_EQ(b.classes[1].rows[2].verdict, verdict) << strong;
  }
  // Complement 30 against absent row 2.9 (reference 10): the ratio sets the flag though neither mean does.
  const AbsenceAnalysis e = analyse_absences(made({{1, 0, 0, 2.9f, 1}, {2, 0, 0, 30.0f, 1}, {1, 1, 1, -2.9f, 1}}),
                                             Tolerances{.weak = 3, .absent = 2, .relative = 0.1f, .rmerge = 0.12f});
  EXPECT_NEAR(e.reference, 10.0, 1e-4);
  EXPECT_EQ(e.flags[7], 1);  // 30 / 2.9 >= 10
  const AbsenceAnalysis f = analyse_absences(made({{1, 0, 0, 3.1f, 1}, {2, 0, 0, 30.0f, 1}, {1, 1, 1, -3.1f, 1}}),
                                             Tolerances{.weak = 3, .absent = 2, .relative = 0.1f, .rmerge = 0.12f});
  EXPECT_EQ(f.flags[7], 0);  // 30 / 3.1 < 10, 0.31 > 0.1, 3.1 > 2

  const auto lines = absence_lines(e);
  EXPECT_EQ(lines[2], " Examination of systematic weaknesses and enhancements :");
  EXPECT_EQ(lines[4], " Reflection class  <h k l>");
  EXPECT_EQ(lines[6], "     No conditions      10.00      1.00           3");
}

}  // namespace
}  // namespace hkl
