// Negative quartets on the published structures: their phase sums from the published model (gemmi) lie
// mostly near 180 degrees, and their symmetry shifts agree with the sums over the equivalents themselves.
// The marking of absent and special reflections is checked on groups whose absences are textbook facts.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include "invariants_fixture.hpp"
#include "wkob92/quartets.hpp"
#include "wkob92/symbols.hpp"
#include "wkob92/triplets.hpp"

namespace {

using invariants_test::Prepared;
using invariants_test::prepared;

wkob92::QuartetRecord record(const wkob92::RelationshipList& list, int t) {
  // Three words at a stride of seven.
  return wkob92::unpack_quartet({static_cast<std::int32_t>(list.array[7 * t]),
                                 static_cast<std::int32_t>(list.array[7 * t + 1]),
                                 static_cast<std::int32_t>(list.array[7 * t + 2])});
}

// The model's phase sum of a stored quartet, and whether some choice of equivalents closes it with the same
// sum over the equivalents' own phases.
struct QuartetCheck {
  double sum = 0.0;
  bool closes = false;
};
QuartetCheck check(const Prepared& p, const wkob92::QuartetRecord& q) {
  QuartetCheck c;
  std::array<wkob92::Hkl, 4> h{};
  std::array<int, 4> sign{};
  for (std::size_t m = 0; m < 4; ++m) {
    sign[m] = q.entries[m] < 0 ? -1 : 1;
    h[m] = p.strong[static_cast<std::size_t>(std::abs(q.entries[m]) - 1)];
    c.sum += sign[m] * p.model.phase(h[m]);
  }
  c.sum += 15.0 * q.delta;
  const int n = p.symmetry.stored;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b)
      for (int d = 0; d < n; ++d)
        for (int e = 0; e < n; ++e) {
          const std::array<int, 4> ops{a, b, d, e};
          std::array<wkob92::Hkl, 4> w{};
          int hh = 0, kk = 0, ll = 0;
          for (std::size_t m = 0; m < 4; ++m) {
            w[m] = wkob92::rotate(h[m], p.symmetry.operators[static_cast<std::size_t>(ops[m])]);
            hh += sign[m] * w[m].h;
            kk += sign[m] * w[m].k;
            ll += sign[m] * w[m].l;
          }
          if (hh != 0 || kk != 0 || ll != 0) continue;
          double direct = 0.0;
          for (std::size_t m = 0; m < 4; ++m) direct += sign[m] * p.model.phase(w[m]);
          c.closes = c.closes || std::abs(std::cos((direct - c.sum) * std::numbers::pi / 180.0) - 1.0) < 1e-6;
        }
  return c;
}

TEST(Quartets, NegativeQuartetsOfThePublishedModelsSumToNear180Degrees) {
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    SCOPED_TRACE(name);
    const Prepared& p = prepared(name);
    ASSERT_EQ(p.status, 0) << p.listing;
    EXPECT_NE(p.listing.find("Negative quartets relationships estimated using"), std::string::npos);
    ASSERT_TRUE(p.list20.has_value());
    const wkob92::RelationshipList& list = *p.list20;
    ASSERT_GT(list.count, 20);
    EXPECT_LE(list.count, 750);
    double sum = 0.0;
    int negative = 0, previous = 1 << 30;
    for (int t = 0; t < list.count; ++t) {
      const wkob92::QuartetRecord q = record(list, t);
      EXPECT_LE(q.b100, previous);
      previous = q.b100;
      for (int e : q.entries) {
        ASSERT_NE(e, 0);
        ASSERT_LE(std::abs(e), p.header.nrtr);
      }
      const QuartetCheck c = check(p, q);
      ASSERT_TRUE(c.closes) << "quartet " << t;
      const double cs = std::cos(c.sum * std::numbers::pi / 180.0);
      sum += cs;
      negative += cs < 0.0 ? 1 : 0;
    }
    EXPECT_LT(sum / list.count, -0.2);
    EXPECT_GT(negative, 0.6 * list.count);
    EXPECT_EQ(p.list21.has_value(), std::string(name) == "sucrose");
  }
}

// The marking of one group on a small index box, with the given weak and listed reflections.
struct Marked {
  wkob92::InvariantSelection sel;
  std::unique_ptr<wkob92::CrossTable> table;
  wkob92::CrossCell cell(int h, int k, int l) const { return table->at({h, k, l}); }
};
Marked mark(const char* symbol, const std::vector<std::pair<wkob92::Hkl, float>>& weak,
            const std::vector<std::pair<wkob92::Hkl, float>>& listed) {
  Marked m;
  const auto group = wkob92::INSYM(symbol, std::nullopt);
  EXPECT_TRUE(group.has_value()) << symbol;
  m.sel.symmetry = *group;
  m.sel.nsym = group->stored;
  m.sel.centric = group->centre == 1;
  m.sel.largest = {4, 6, 8};
  for (const auto& [h, e] : weak) {
    wkob92::Reflection r;
    r.hkl = h;
    r.key = e;
    m.sel.weak.push_back({h, static_cast<int>(100.0f * e + 0.5f), 0, 1});
    m.sel.records.push_back(r);
  }
  for (const auto& [h, e] : listed) {
    wkob92::Reflection r;
    r.hkl = h;
    r.key = e;
    m.sel.records.push_back(r);
  }
  std::ostringstream out;
  m.table = std::make_unique<wkob92::CrossTable>(wkob92::RECIP(m.sel, out));
  return m;
}

TEST(Quartets, ScrewAxesAndGlidePlanesMarkTheirAbsentAndSpecialReflections) {
  using wkob92::CrossKind;
  // P21: 0k0 absent for odd k; even k special; the weak 0 2 0 is flagged, the listed 0 4 0 with E above 3
  // stays ordinary, 0 6 0 with E 1.0 becomes special; a general reflection is left alone.
  const Marked p21 = mark("p 21", {{{0, 2, 0}, 0.1f}}, {{{0, 4, 0}, 3.5f}, {{0, 6, 0}, 1.0f}, {{1, 2, 3}, 2.0f}});
  for (int k = 1; k <= 6; ++k) {
    SCOPED_TRACE(k);
    const wkob92::CrossCell c = p21.cell(0, k, 0);
    if (k % 2 == 1) {
      EXPECT_EQ(c.kind, CrossKind::absent);
    } else if (k == 2) {
      EXPECT_EQ(c.kind, CrossKind::weak);
      EXPECT_TRUE(c.special);
    } else if (k == 4) {
      EXPECT_EQ(c.kind, CrossKind::listed);
      EXPECT_FALSE(c.special);
    } else {
      EXPECT_EQ(c.kind, CrossKind::listed);
      EXPECT_TRUE(c.special);
    }
  }
  EXPECT_EQ(p21.cell(1, 2, 3).kind, CrossKind::listed);
  EXPECT_FALSE(p21.cell(1, 2, 3).special);
  EXPECT_EQ(p21.cell(1, 0, 0).kind, CrossKind::none);

  // P21/c: h0l absent for odd l, special for even l; 0k0 absent for odd k.
  const Marked p21c = mark("p 21/c", {}, {});
  for (int h = 0; h <= 4; ++h)
    for (int l = -8; l <= 8; ++l) {
      if (h == 0 && l == 0) continue;
      EXPECT_EQ(p21c.cell(h, 0, l).kind, l % 2 != 0 ? CrossKind::absent : CrossKind::missing_special) << h << ' ' << l;
    }
  EXPECT_EQ(p21c.cell(0, 3, 0).kind, CrossKind::absent);
  EXPECT_EQ(p21c.cell(0, 4, 0).kind, CrossKind::missing_special);
  EXPECT_EQ(p21c.cell(1, 1, 1).kind, CrossKind::none);

  // P41: 00l absent unless l = 4n.
  const Marked p41 = mark("p 41", {}, {});
  for (int l = 1; l <= 8; ++l)
    EXPECT_EQ(p41.cell(0, 0, l).kind, l % 4 == 0 ? CrossKind::missing_special : CrossKind::absent) << l;

  // P1 and P-1 have nothing to mark.
  for (const char* symbol : {"p 1", "p -1"}) {
    const Marked none = mark(symbol, {}, {});
    for (const auto& c : none.table->cells) EXPECT_EQ(c.kind, CrossKind::none) << symbol;
  }
}

TEST(Quartets, ListRecordsKeepTheSignedTermsTheirReliabilityAndShift) {
  wkob92::StoredQuartet q;
  q.terms = {wkob92::QuartetTerm{12, 2, 1}, wkob92::QuartetTerm{700, 1, -1}, wkob92::QuartetTerm{3, 2, -1},
             wkob92::QuartetTerm{45, 1, 1}};
  q.b100 = 2047;
  q.delta = 18;
  const wkob92::RelationshipList list = wkob92::quartet_list({q});
  ASSERT_EQ(list.count, 1);
  const wkob92::QuartetRecord r = record(list, 0);
  EXPECT_EQ(r.entries, (std::array<int, 4>{12, -700, -3, 45}));
  EXPECT_EQ(r.b100, 2047);
  EXPECT_EQ(r.delta, 18);
  EXPECT_EQ(static_cast<std::int32_t>(list.array[0]), ((12 + 2048) * 4096 + (-700 + 2048)) * 32);
}

}  // namespace
