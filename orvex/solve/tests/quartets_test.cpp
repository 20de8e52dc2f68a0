// Negative quartets: the candidate sweeps and the quartet merge against exhaustive searches, and
// phase 4 on a random-atom structure against a brute-force enumeration of its quartets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <set>
#include <tuple>

#include "normalise_testdata.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/relations.hpp"

namespace orvex::solve {
namespace {

int pack(const std::array<int, 3>& v) { return v[0] + 200 * v[1] + 40000 * v[2]; }

// The candidates against an exhaustive search over the list, for lists of every size and for a weak
// list that holds some reflections twice (with their weakness), which the table leaves to the sweeps.
TEST(QuartetCandidates, MatchExhaustiveSearch) {
  struct Case {
    int entries, weak, twice;  // list entries, weak reflections, of them given twice
  };
  for (const Case& c : {Case{80, 150, 0}, Case{80, 150, 20}, Case{80, 0, 0}, Case{1, 40, 0}, Case{300, 2500, 0}}) {
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> idx(-9, 9), lidx(0, 9), shift(0, 11);
    for (int trial = 0; trial < 10; ++trial) {
      std::set<int> used;
      auto fresh = [&]() {
        while (true) {
          const int p = idx(rng) + 200 * idx(rng) + 40000 * lidx(rng);
          if (p > 0 && used.insert(p).second) return p;
        }
      };
      std::vector<EquivalentItem> list;
      for (int s = 1; s <= c.entries; ++s) list.push_back({fresh(), (s % 3 ? 1 : -1) * s, shift(rng) / 12.0 + 0.004});
      std::sort(list.begin(), list.end(), [](auto& a, auto& b) { return a.packed < b.packed; });
      std::vector<WeakItem> weak;
      std::map<int, float> weak_v;
      for (int i = 0; i < c.weak; ++i) {
        const int p = fresh();
        const float v = 0.01f * static_cast<float>(i % 80);
        weak.push_back({p, v});
        if (i < c.twice) weak.push_back({p, v});
        weak_v[p] = v;
      }
      std::sort(weak.begin(), weak.end(), [](auto& a, auto& b) { return a.packed < b.packed; });
      CandidateIndex index;
      index.assign(std::span<const WeakItem>(weak), std::span<const EquivalentItem>(list));
      EXPECT_EQ(index.weak_places.usable(), c.twice == 0);
      EXPECT_EQ(index.weak_bits.usable(), c.twice == 0);
      // The hash table alone, as for lists whose bits would take too much room.
      CandidateIndex hashed;
      hashed.weak_places.assign(std::span<const WeakItem>(weak));
      std::vector<std::int32_t> mark(list.size(), 0), hashed_mark(list.size(), 0);
      for (const auto& h : list) {
        const int sh = std::abs(h.serial);
        std::vector<QuartetCandidate> got, got_hashed;
        collect_candidates(weak, index, list, h.packed, sh, mark, 1000, got);
        collect_candidates(weak, hashed, list, h.packed, sh, hashed_mark, 1000, got_hashed);
        ASSERT_EQ(got_hashed.size(), got.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got_hashed[i].packed, got[i].packed);
        // Exhaustive: +k when h + k is weak, else -k when h - k is weak (in either sense).
        std::vector<QuartetCandidate> want;
        for (const auto& k : list) {
          if (std::abs(k.serial) >= sh) continue;
          if (auto it = weak_v.find(h.packed + k.packed); it != weak_v.end())
            want.push_back({k.packed, k.serial, k.shift, double(it->second) * it->second});
          else if (auto it2 = weak_v.find(std::abs(h.packed - k.packed)); it2 != weak_v.end())
            want.push_back({-k.packed, -k.serial, std::fmod(1.008 - k.shift, 1.0), double(it2->second) * it2->second});
        }
        std::sort(want.begin(), want.end(), [](auto& a, auto& b) { return a.packed > b.packed; });
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
          EXPECT_EQ(got[i].packed, want[i].packed);
          EXPECT_EQ(got[i].serial, want[i].serial);
          EXPECT_DOUBLE_EQ(got[i].shift, want[i].shift);
          EXPECT_DOUBLE_EQ(got[i].v2, want[i].v2);
        }
      }
    }
  }
}

// Every triple, in the order by c1 and then c2, for lists from empty to larger than a reflection has.
TEST(MatchQuartets, FindsEveryTripleSummingToMinusHInOrder) {
  std::mt19937 rng(5);
  QuartetMatcher matcher;  // its buffers serve lists of every size in turn
  for (const std::size_t size : {0, 1, 2, 3, 60, 60, 700, 20}) {
    std::uniform_int_distribution<int> val(-50 * static_cast<int>(size) - 10, 50 * static_cast<int>(size) + 10);
    for (int trial = 0; trial < 10; ++trial) {
      std::set<int, std::greater<>> values;
      while (values.size() < size) values.insert(val(rng));
      std::vector<QuartetCandidate> c;
      for (int v : values) c.push_back({v, 1, 0, 0});
      const int ph = std::uniform_int_distribution<int>(1, 30 * static_cast<int>(size) + 10)(rng);
      std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> got, want, got_once;
      for (const QuartetMatcher::Triple& t : matcher.match(c, ph)) got.emplace_back(t.i1, t.i2, t.i3);
      match_quartets(c, ph, [&](std::size_t i, std::size_t j, std::size_t k) { got_once.emplace_back(i, j, k); });
      for (std::size_t i = 0; i < c.size(); ++i)
        for (std::size_t j = i + 1; j < c.size(); ++j)
          for (std::size_t k = j + 1; k < c.size(); ++k)
            if (c[i].packed + c[j].packed + c[k].packed == -ph) want.emplace_back(i, j, k);
      EXPECT_EQ(got, want);
      EXPECT_EQ(got_once, want);
      if (size == 700) {
        EXPECT_FALSE(want.empty());
      }
    }
  }
  // Repeated indices go the walk's way, worked by hand: c = 3, 1, 1, -1, -1 with h = 1 (c1 + c2 + c3
  // = -1): (1, 3, 4) and (2, 3, 4).
  std::vector<QuartetCandidate> c;
  for (int v : {3, 1, 1, -1, -1}) c.push_back({v, 1, 0, 0});
  std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> got;
  match_quartets(c, 1, [&](std::size_t i, std::size_t j, std::size_t k) { got.emplace_back(i, j, k); });
  EXPECT_EQ(got, (std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>{{1, 3, 4}, {2, 3, 4}}));
}

TEST(NegativeQuartets, PhaseFourFindsExactlyTheQuartetsWithWeakCrossTerms) {
  testdata::Crystal cr;
  cr.atoms = 30;
  cr.dmin = 0.95;
  const auto refl = testdata::make_reflections(cr);
  SolverState st;
  const orvex_test::TempFolder scratch("orvex-solve");
  const std::filesystem::path& folder = scratch.path();
  std::vector<std::string> window;
  st.host.window = [&](std::string_view l) { window.emplace_back(l); };
  testdata::prepare_state(st, cr, refl, folder);
  SX2C(st);
  SX2D(st);
  const int P = st.ctl.list_pointer(6);
  auto idx = [&](int s) {
    int h, k, l;
    SXH2(st.D(P + 4 + 4 * s), h, k, l);
    return std::array<int, 3>{h, k, l};
  };
  const int n_a = (st.ctl.annealing_set_end() - P - 4) / 4, n_e = (st.ctl.ne_set_end() - P - 4) / 4;

  // Weak reflections from the E file: E exp(sin²θ/λ²) <= 0.8 (0.85 + 0.05 - 0.1 for a
  // non-centrosymmetric structure with kapscal >= 0).
  std::map<int, double> weak;
  const double l2 = cr.lambda * cr.lambda;
  for (const auto& r : testdata::read_e_file(st)) {
    int h, k, l;
    SXH2(r.packed, h, k, l);
    const double s = cr.sin2(h, k, l);
    const float v = static_cast<float>(r.e * std::exp(s / l2));
    if (s >= 0.005 && v <= 0.8f) weak[static_cast<int>(r.packed)] = v;
  }
  // Brute force over the nE set: the candidates of h (serial below h, within the cut list),
  // then every triple of them completing a quartet with q >= 0.4.
  const int cut = 1 + (150 + n_a) / 2;
  long brute = 0;
  std::set<std::array<int, 4>> brute_set;
  for (int sh = 1; sh <= n_e; ++sh) {
    const auto h = idx(sh);
    struct C {
      std::array<int, 3> v;
      int serial;
      double v2;
    };
    std::vector<C> cand;
    for (int sk = 1; sk < sh && sk <= cut; ++sk) {
      const auto k = idx(sk);
      const std::array<int, 3> plus{h[0] + k[0], h[1] + k[1], h[2] + k[2]};
      const std::array<int, 3> minus{h[0] - k[0], h[1] - k[1], h[2] - k[2]};
      if (auto it = weak.find(std::abs(pack(plus))); it != weak.end() && pack(plus) > 0)
        cand.push_back({k, sk, it->second * it->second});
      else if (auto it2 = weak.find(std::abs(pack(minus))); it2 != weak.end())
        cand.push_back({{-k[0], -k[1], -k[2]}, -sk, it2->second * it2->second});
    }
    for (std::size_t a = 0; a < cand.size(); ++a)
      for (std::size_t b = a + 1; b < cand.size(); ++b)
        for (std::size_t c = b + 1; c < cand.size(); ++c) {
          bool zero = true;
          for (int i = 0; i < 3; ++i)
            zero = zero && h[static_cast<std::size_t>(i)] + cand[a].v[static_cast<std::size_t>(i)] +
                                   cand[b].v[static_cast<std::size_t>(i)] + cand[c].v[static_cast<std::size_t>(i)] ==
                               0;
          if (zero && 2.0 - (cand[a].v2 + cand[b].v2 + cand[c].v2) >= 0.4) {
            ++brute;
            std::array<int, 4> key{sh, cand[a].serial, cand[b].serial, cand[c].serial};
            std::sort(key.begin() + 1, key.end());
            brute_set.insert(key);
          }
        }
  }
  ASSERT_GT(brute, 10);

  // The stored records: every one a true quartet of the brute-force set.
  const int T = static_cast<int>(st.relations.quartet_start), last = static_cast<int>(st.relations.quartet_end);
  long kept = 0;
  double weight_sum = 0;
  for (int w = T + 2; w <= last; w += 5) {
    std::array<int, 4> key{};
    std::array<int, 3> sum{};
    for (int m = 0; m < 4; ++m) {
      const float word = st.W(w + 1 + m);
      const int s = static_cast<int>(std::trunc(std::fabs(word)));
      key[static_cast<std::size_t>(m)] = word < 0 ? -s : s;
      const auto v = idx(s);
      for (int i = 0; i < 3; ++i)
        sum[static_cast<std::size_t>(i)] += (word < 0 ? -1 : 1) * v[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(sum, (std::array<int, 3>{0, 0, 0}));
    std::sort(key.begin() + 1, key.end());
    EXPECT_EQ(brute_set.count(key), 1u);
    weight_sum += 100.0 * (std::fabs(st.W(w + 3)) - std::trunc(std::fabs(st.W(w + 3))));
    ++kept;
  }
  EXPECT_EQ(kept, brute);                     // the budget holds them all
  EXPECT_NEAR(weight_sum / kept, 1.0, 1e-3);  // P1: every g the same, normalised to 1

  const std::string want = std::to_string(brute);
  const std::string line = std::string(8 - want.size(), ' ') + want + " Unique negative quartets found," +
                           std::string(6 - want.size(), ' ') + want + " used for phase refinement";
  EXPECT_NE(std::find(window.begin(), window.end(), line), window.end()) << line;

  // Unit C: each quartet once for each of its four members, seen from that member.
  std::vector<float> block(4096);
  st.scratch_c.rewind();
  long entries = 0;
  bool ended = false;
  int last_owner = 0;
  while (!ended && st.scratch_c.read(block)) {
    for (int i = 0; i + 3 < 4096; i += 4) {
      const float o = block[static_cast<std::size_t>(i)];
      if (o == 0.0f) {
        ended = true;
        break;
      }
      const int owner = static_cast<int>(o);
      EXPECT_GE(owner, last_owner);
      last_owner = owner;
      std::array<int, 3> sum = idx(owner);
      for (int m = 1; m < 4; ++m) {
        const float word = block[static_cast<std::size_t>(i + m)];
        const auto v = idx(static_cast<int>(std::trunc(std::fabs(word))));
        for (int c = 0; c < 3; ++c)
          sum[static_cast<std::size_t>(c)] += (word < 0 ? -1 : 1) * v[static_cast<std::size_t>(c)];
      }
      EXPECT_EQ(sum, (std::array<int, 3>{0, 0, 0}));
      ++entries;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(entries, 4 * kept);
  testdata::listing_lines(st, folder);
}

TEST(NegativeQuartets, NoSearchWithFullTangentWeightAndAnnealing) {
  testdata::Crystal cr;
  cr.atoms = 30;
  cr.dmin = 1.1;
  const auto refl = testdata::make_reflections(cr);
  SolverState st;
  const orvex_test::TempFolder scratch("orvex-solve");
  const std::filesystem::path& folder = scratch.path();
  std::vector<std::string> window;
  st.host.window = [&](std::string_view l) { window.emplace_back(l); };
  testdata::prepare_state(st, cr, refl, folder);
  st.patt.wn() = 1.0f;  // TREF wn
  SX2C(st);
  SX2D(st);
  EXPECT_FALSE(std::any_of(window.begin(), window.end(),
                           [](const std::string& l) { return l.find("negative quartets") != std::string::npos; }));
  EXPECT_EQ(static_cast<int>(st.relations.quartet_end), static_cast<int>(st.relations.quartet_start) - 3);  // no record
  std::vector<float> block(4096, 1.0f);
  st.scratch_c.rewind();
  ASSERT_TRUE(st.scratch_c.read(block));
  EXPECT_EQ(block[0], 0.0f);  // only the end mark
  testdata::listing_lines(st, folder);
}

}  // namespace
}  // namespace orvex::solve
