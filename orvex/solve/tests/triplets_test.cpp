// Triple phase relations: the sorted-list search against all pairs, the equivalents of a list
// entry worked by hand, and phase 4 on a random-atom structure checked against a brute-force
// count of its triplets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "normalise_testdata.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/relations.hpp"

namespace orvex::solve {
namespace {

// Operator n (from 1) from its rotation by rows and its translation.
void put_operator(SolverState& st, int n, const float (&words)[12]) {
  const OperatorRecord op = st.operator_at(SolverState::operator_word(n));
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) op.rot(r, c) = words[3 * r + c];
    op.translation(r) = words[9 + r];
  }
}

// Entry s (from 1) of the phasing list.
ReflectionRecord entry(SolverState& st, int s) {
  return st.reflection(st.ctl.list_pointer(6) + 4 + ReflectionRecord::WORDS * s);
}

// The relations of the annealing set as phase 4 leaves them in the work area: each owner's triplets
// and the owner's closing record; the list ends with a closing record of owner 0.
struct OwnerTriplets {
  std::vector<TripletRecord> triplets;
  TripletRecord closing;
};
std::vector<OwnerTriplets> annealing_triplets(SolverState& st, int& end) {
  std::vector<OwnerTriplets> out;
  std::vector<TripletRecord> group;
  int w = 1;
  for (;;) {
    const TripletRecord t = st.triplet(w);
    if (!t.closing()) {
      group.push_back(t);
      w += TripletRecord::WORDS;
      continue;
    }
    if (t.owner() == 0.0f) break;
    out.push_back({std::move(group), t});
    group.clear();
    w += TripletRecord::WORDS + 1;  // and the owner's alpha(est)
  }
  end = w;
  return out;
}

std::vector<EquivalentItem> random_list(std::mt19937& rng, int n, bool centro) {
  std::uniform_int_distribution<int> idx(-6, 6), lidx(0, 6), coin(0, 1), shift(0, 11);
  std::set<int> seen;
  std::vector<EquivalentItem> out;
  while (static_cast<int>(out.size()) < n) {
    const int p = idx(rng) + 200 * idx(rng) + 40000 * lidx(rng);
    if (p <= 0 || !seen.insert(p).second) continue;
    const int serial = static_cast<int>(out.size()) + 1;
    const int sigma = !centro && coin(rng) ? -1 : 1;
    out.push_back({p, sigma * serial, shift(rng) / 12.0 + 0.004});
  }
  std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.packed < b.packed; });
  return out;
}

// Every pair of items: sums with k before m, then differences, each in ascending k.
std::vector<RelationPair> brute_force(const std::vector<EquivalentItem>& list, int ph, int sh, bool centro) {
  std::vector<RelationPair> out;
  auto add = [&](const EquivalentItem& k, bool neg, const EquivalentItem& m) {
    int a = neg ? -k.serial : k.serial, b = m.serial;
    const double fk = neg ? std::fmod(1.008 - k.shift, 1.0) : k.shift;
    if (std::abs(a) > std::abs(b)) std::swap(a, b);
    if (centro) a = std::abs(a), b = -std::abs(b);
    if (a == -b || a == sh || b == sh) return;
    out.push_back({a, b, std::fmod(fk + m.shift, 1.0)});
  };
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = i + 1; j < list.size(); ++j)
      if (list[i].packed + list[j].packed == ph) add(list[i], false, list[j]);
  for (std::size_t i = 0; i < list.size(); ++i)
    for (std::size_t j = 0; j < list.size(); ++j)
      if (list[j].packed - list[i].packed == ph) add(list[i], true, list[j]);
  return out;
}

// The shifts' remainder modulo one and the E of a list word are the library's remainders to the bit: at
// the sums of shifts the search makes, on both sides of every whole number and multiple of ten, at zero
// of either sign, and outside the range the exact arithmetic covers.
TEST(RelationArithmetic, RemaindersAreTheLibrarysToTheBit) {
  const auto same = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
  int wrong = 0;
  std::mt19937 rng(31);
  std::uniform_real_distribution<double> shift(0.0, 1.0);
  std::uniform_real_distribution<float> word(0.0f, 40.0f);
  for (int i = 0; i < 200000; ++i) {
    const double a = shift(rng), b = shift(rng), c = shift(rng);
    for (const double x : {a + b, a + b + c, 1.008 - a, 1.024 - a, 900.004 - 57.0 * a, 999.75 + 31.0 * a})
      wrong += !same(cycle_fraction(x), std::fmod(x, 1.0));
    const double w = word(rng);
    wrong += !same(e_part(w), std::fmod(w, 10.0));
  }
  for (int n = 0; n <= 1000; ++n) {
    for (const double at : {static_cast<double>(n), 10.0 * n, static_cast<double>(static_cast<float>(10.0 * n))}) {
      for (const double x : {at, std::nextafter(at, -1e9), std::nextafter(at, 1e9),
                             static_cast<double>(std::nextafter(static_cast<float>(at), -1e9f)),
                             static_cast<double>(std::nextafter(static_cast<float>(at), 1e9f))}) {
        wrong += !same(cycle_fraction(x), std::fmod(x, 1.0));
        wrong += !same(e_part(x), std::fmod(x, 10.0));
      }
    }
  }
  for (const double x : {0.0, -0.0, -0.25, -1.5, -10.0, 3e9, 1e300, 5e-324})
    wrong += !same(cycle_fraction(x), std::fmod(x, 1.0)) + !same(e_part(x), std::fmod(x, 10.0));
  EXPECT_EQ(wrong, 0);
  EXPECT_TRUE(std::isnan(cycle_fraction(NAN)));
  EXPECT_TRUE(std::isnan(e_part(INFINITY)));
  EXPECT_EQ(negated_shift(0.25), std::fmod(1.008 - 0.25, 1.0));
}

// Every relation, in order, found by the list's bits, looked up in its hash table and swept without
// either, for lists of every size: none, one item, and more than a reflection has.
TEST(FindRelations, MatchesAllPairs) {
  std::mt19937 rng(7);
  RelationIndex none;  // never given a list: the search sweeps
  ASSERT_FALSE(none.places.usable());
  ASSERT_FALSE(none.bits.usable());
  for (bool centro : {false, true}) {
    for (const int size : {0, 1, 120, 120, 500}) {
      for (int trial = 0; trial < (size > 200 ? 2 : 10); ++trial) {
        const auto list = random_list(rng, size, centro);
        RelationIndex index;
        index.assign(std::span<const EquivalentItem>(list));
        ASSERT_TRUE(index.places.usable());
        ASSERT_TRUE(index.bits.usable());
        RelationIndex hashed;  // the hash table alone, as for a list whose bits would take too much room
        hashed.places.assign(std::span<const EquivalentItem>(list));
        hashed.bits.assign(std::span<const EquivalentItem>(list), 0);
        ASSERT_FALSE(hashed.bits.usable());
        // The list's own reflections, and others: inside the list's box, beyond it, and beyond twice it
        // (where the bits leave the search to the table).
        std::vector<std::pair<int, int>> queries;  // packed index, serial
        for (const auto& h : list) queries.emplace_back(h.packed, std::abs(h.serial));
        std::uniform_int_distribution<int> far(-15, 15), far_l(0, 15);
        while (queries.size() < list.size() + 40) {
          const int p = far(rng) + 200 * far(rng) + 40000 * far_l(rng);
          if (p > 0) queries.emplace_back(p, size + 1);
        }
        long relations = 0;
        for (const auto& [packed_h, sh] : queries) {
          const auto want = brute_force(list, packed_h, sh, centro);
          for (const RelationIndex* ix : {&index, &hashed, &none}) {
            std::vector<RelationPair> got;
            find_relations(list, *ix, packed_h, sh, centro, got);
            ASSERT_EQ(got.size(), want.size()) << "h " << packed_h;
            for (std::size_t i = 0; i < got.size(); ++i) {
              EXPECT_EQ(got[i].a, want[i].a);
              EXPECT_EQ(got[i].b, want[i].b);
              EXPECT_DOUBLE_EQ(got[i].shift, want[i].shift);
              if (centro) {
                EXPECT_GT(got[i].a, 0);
                EXPECT_LT(got[i].b, 0);
              }
            }
          }
          relations += static_cast<long>(want.size());
        }
        if (size >= 120) {
          EXPECT_GT(relations, 0);
        }
      }
    }
  }
}

TEST(BuildEquivalents, WorkedByHand) {
  struct Case {
    bool centro;
    float op2[12];
    int h, k, l;
    std::vector<EquivalentItem> want;
  } cases[] = {
      // P21/c, 1 2 3: itself, and -1 2 -3 (negated, same phase) shifted by -(k + l)/2.
      {true, {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0.5f}, 1, 2, 3, {{119601, 1, 0.504}, {120401, 1, 0.004}}},
      // P21, 1 2 3: -1 2 -3 is taken as its opposite with the phase negated.
      {false, {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0}, 1, 2, 3, {{119601, -1, 0.004}, {120401, 1, 0.004}}},
      // P21, 0 3 0 on the axis: one equivalent.
      {false, {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0.5f, 0}, 0, 3, 0, {{600, 1, 0.004}}},
  };
  for (const Case& c : cases) {
    SolverState st;
    st.cellsym.noncentrosymmetric = c.centro ? 0.0f : 1.0f;
    put_operator(st, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
    put_operator(st, 2, c.op2);
    st.ctl.list_pointer(1) = SolverState::operator_word(2);
    st.ctl.list_pointer(6) = 200;
    entry(st, 1).index() = static_cast<float>(c.h + 200 * c.k + 40000 * c.l);
    std::vector<EquivalentItem> got;
    build_equivalents(st, 1, got);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].packed, c.want[i].packed);
      EXPECT_EQ(got[i].serial, c.want[i].serial);
      EXPECT_NEAR(got[i].shift, c.want[i].shift, 1e-9);
    }
  }
}

// Phases 3 and 4 on a random-atom structure in P1.
struct PhaseFour {
  testdata::Crystal cr;
  std::vector<testdata::Reflection> refl;
  SolverState st;
  orvex_test::TempFolder scratch;
  std::filesystem::path folder = scratch.path();
  std::vector<std::string> window;

  explicit PhaseFour(const std::string& name, float more = 1.1f, unsigned threads = 0)
      : scratch("orvex-solve-" + name) {
    cr.atoms = 30;
    cr.dmin = 0.95;
    refl = testdata::make_reflections(cr);
    st.host.threads = threads;
    st.host.window = [this](std::string_view l) { window.emplace_back(l); };
    testdata::prepare_state(st, cr, refl, folder);
    st.fmap.more_level = more;
    SX2C(st);
    SX2D(st);
  }
  int P() { return st.ctl.list_pointer(6); }
  std::array<int, 3> idx(int s) {
    int h, k, l;
    SXH2(entry(st, s).index(), h, k, l);
    return {h, k, l};
  }
};

long parse_count(const std::vector<std::string>& lines, std::string_view tail, int width, int& first) {
  for (const std::string& l : lines) {
    if (l.ends_with(tail)) {
      const auto at = l.size() - tail.size();
      first = std::stoi(l.substr(0, 8));
      return std::lround(std::stod(l.substr(at - width, width)));
    }
  }
  ADD_FAILURE() << "no line with " << tail;
  return -1;
}

TEST(PhaseRelations, AnnealingTripletsAreTrueAndComplete) {
  PhaseFour run("tpr");
  auto& st = run.st;
  const int P = run.P();
  const int n_annealing = (st.ctl.annealing_set_end() - P - 4) / 4;
  const int n_e = (st.ctl.ne_set_end() - P - 4) / 4;
  EXPECT_EQ(st.ctl.list_pointer(4), P + 4);  // no fixed phases
  EXPECT_EQ(n_annealing, 60);                // PHAN ns
  EXPECT_EQ(n_e, 150);                       // TREF nE

  // Every stored relation holds for the indices (P1: no symmetry, no shifts).
  long stored_below = 0;
  int end = 0;
  const std::vector<OwnerTriplets> groups = annealing_triplets(st, end);
  ASSERT_EQ(static_cast<int>(groups.size()), n_annealing);
  for (int owner = 1; owner <= n_annealing; ++owner) {
    const OwnerTriplets& g = groups[static_cast<std::size_t>(owner) - 1];
    EXPECT_EQ(static_cast<int>(g.closing.owner()), owner);
    EXPECT_GT(g.closing.alpha(), 0.0f);  // α(est) of the owner over the annealing set
    const auto h = run.idx(owner);
    for (const TripletRecord& t : g.triplets) {
      const int a = static_cast<int>(std::trunc(t.first())), b = static_cast<int>(std::trunc(t.second()));
      EXPECT_LE(std::abs(a), std::abs(b));
      EXPECT_LT(std::fabs(t.second()) - std::abs(b), 0.05f);                // shift 0 (with its bias)
      EXPECT_NEAR(10.0 * (std::fabs(t.first()) - std::abs(a)), 1.0, 1e-3);  // one form: g = 1
      const auto k = run.idx(std::abs(a)), m = run.idx(std::abs(b));
      for (int i = 0; i < 3; ++i)
        EXPECT_EQ(h[static_cast<std::size_t>(i)], (a < 0 ? -1 : 1) * k[static_cast<std::size_t>(i)] +
                                                      (b < 0 ? -1 : 1) * m[static_cast<std::size_t>(i)]);
      stored_below += std::abs(b) < owner;
    }
  }
  EXPECT_EQ(static_cast<int>(st.relations.quartet_start), end);  // T: the closing (0, 0)

  // Brute force over all pairs of the annealing set.
  long brute = 0;
  for (int s = 1; s <= n_annealing; ++s) {
    const auto h = run.idx(s);
    for (int i = 1; i < s; ++i)
      for (int j = i + 1; j < s; ++j) {
        const auto k = run.idx(i), m = run.idx(j);
        bool sum = true, d1 = true, d2 = true;
        for (int c = 0; c < 3; ++c) {
          const auto cc = static_cast<std::size_t>(c);
          sum = sum && h[cc] == k[cc] + m[cc];
          d1 = d1 && h[cc] == m[cc] - k[cc];
          d2 = d2 && h[cc] == k[cc] - m[cc];
        }
        brute += sum + d1 + d2;
      }
  }
  EXPECT_GT(brute, 50);
  EXPECT_EQ(stored_below, brute);

  const auto lines = testdata::listing_lines(st, run.folder);
  int set = 0;
  EXPECT_EQ(parse_count(lines, " unique TPR for phase annealing", 8, set), brute);
  EXPECT_EQ(set, n_annealing);
  int ne_set = 0;
  parse_count(lines, " unique TPR", 9, ne_set);
  EXPECT_EQ(ne_set, n_e);
  EXPECT_TRUE(std::any_of(run.window.begin(), run.window.end(),
                          [](const std::string& l) { return l.ends_with(" unique TPR for R(alpha)"); }));
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.starts_with(" Highest memory used to derive phase relations =") && l.size() == 48 + 8 + 2 + 8;
  }));
}

TEST(PhaseRelations, RAlphaFileHoldsEveryReflectionInTurn) {
  PhaseFour run("ralpha");
  auto& st = run.st;
  const int P = run.P();
  const int last = (static_cast<int>(st.relations.triplet_end) - P - 4) / 4;
  std::vector<float> block(4096);
  st.scratch_a.rewind();
  int owner = 1;
  bool ended = false;
  while (!ended && st.scratch_a.read(block)) {
    for (int i = 0; i < 4096 && !ended; i += 2) {
      const float a = block[static_cast<std::size_t>(i)], b = block[static_cast<std::size_t>(i) + 1];
      if (a != 0.0f) continue;
      if (b == 0.0f) {
        ended = true;
        break;
      }
      ASSERT_EQ(static_cast<int>(b), owner);
      ++owner;
    }
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(owner - 1, last);
  EXPECT_GT(last, (st.ctl.ne_set_end() - P - 4) / 4);  // more than the nE set
  // Every entry up to the last R(alpha) one carries its α(est) as its key.
  for (int s = 1; s <= last; ++s) EXPECT_GT(st.reflection(P + 4 + 4 * s).weight(), 0.0f);
}

TEST(PhaseRelations, ListsTheAnnealingRelationsWithMoreThree) {
  PhaseFour run("more3", 3.1f);
  const auto lines = testdata::listing_lines(run.st, run.folder);
  const auto head = std::find(lines.begin(), lines.end(), " TPR FOR PHASE ANNEALING");
  ASSERT_NE(head, lines.end());
  EXPECT_EQ(*(head + 2), " Phase shift (degrees), +/-Code(2), +/-Code(3), where  Phi(1) = Shift +/-Phi(2) +/-Phi(3)");
  const auto code = std::find_if(lines.begin(), lines.end(),
                                 [](const std::string& l) { return l.starts_with(" Code(1) =    1     h ="); });
  ASSERT_NE(code, lines.end());
  // " Code(1) =" I5, 5 blanks, h k l (I3 with their labels), E (F7.3), α (F8.1).
  EXPECT_EQ(code->size(), 10u + 5 + 8 + 3 + 5 + 3 + 5 + 3 + 7 + 7 + 16 + 8);
  // Nine relations to a line, 14 columns each.
  const auto first_rel = code + 2;
  EXPECT_EQ(first_rel->size() % 14, 0u);
  EXPECT_LE(first_rel->size(), 9u * 14);
}

}  // namespace
}  // namespace orvex::solve

namespace orvex::solve {
namespace {

// Two forms of one relation through a twofold axis: 0 4 0 = 1 1 1 + -1 3 -1 = -1 1 -1 + 1 3 1.
TEST(PhaseRelations, TwoFormsOfOneRelationWeighSqrtTwo) {
  SolverState st;
  st.cellsym.wavelength = 0.71073f;
  const double q = 0.71073 * 0.71073 / 400.0;  // a = b = c = 10 Å
  st.cellsym.sin2_terms[0] = st.cellsym.sin2_terms[1] = st.cellsym.sin2_terms[2] = static_cast<float>(q);
  st.patt.kapscal() = 0.9f;
  st.cellsym.noncentrosymmetric = 1.0f;  // P2: -x, y, -z
  st.esel.texp_na = -9e9f;
  st.tref.np = 256.01f;
  st.tref.ne = 3.0f;
  st.patt.wn() = -0.5f;
  st.cellsym.kappa0 = 0.3f;
  st.fmap.fmap_code = 8.0f;
  st.fmap.more_level = 1.1f;
  st.tref.phan_boltz = 0.3f;
  st.tref.phan_ns = 3.1f;
  st.tref.phan_mtpr = 40.1f;
  put_operator(st, 1, {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  put_operator(st, 2, {-1, 0, 0, 0, 1, 0, 0, 0, -1, 0, 0, 0});
  st.ctl.list_pointer(1) = SolverState::operator_word(2);
  const int P = 200;
  st.ctl.list_pointer(6) = P;
  struct Entry {
    int h, k, l;
    float e;
  } entries[] = {{0, 4, 0, 3.0f}, {1, 1, 1, 2.5f}, {1, 3, 1, 2.0f}};
  for (int s = 1; s <= 3; ++s) {
    const Entry& x = entries[s - 1];
    const ReflectionRecord r = entry(st, s);
    r.index() = static_cast<float>(x.h + 200 * x.k + 40000 * x.l);
    r.e_code() = x.e;
    r.phase() = -1.0f;
    r.epsilon() = x.e;
  }
  st.ctl.reflection_end() = P + 16;
  st.ctl.fixed_end() = P + 4;
  st.ctl.scratch_unit_a() = 4;
  st.ctl.scratch_unit_b() = 8;
  st.ctl.scratch_unit_c() = 9;
  st.ctl.scratch_unit_d() = 32;
  st.ctl.listing_unit() = 10;
  SX2D(st);

  // The group of 0 4 0 holds one relation, with weight √2 (10 × the fraction of its first word).
  bool seen = false;
  int end = 0;
  for (const OwnerTriplets& group : annealing_triplets(st, end)) {
    if (entry(st, static_cast<int>(group.closing.owner())).index() == 800.0f) {
      seen = true;
      ASSERT_EQ(group.triplets.size(), 1u);
      const float first = group.triplets[0].first();
      const double g = 10.0 * (std::fabs(first) - std::trunc(std::fabs(first)));
      EXPECT_NEAR(g, std::sqrt(2.0), 1e-3);
      // One relation: α(est) = sqrt(0.0001 + κ²), κ = |kapscal| κ0 E(h) E(k) E(m) g.
      const double kappa = 0.9 * 0.3 * 3.0 * 2.5 * 2.0 * std::sqrt(2.0);
      EXPECT_NEAR(group.closing.alpha(), std::sqrt(0.0001 + kappa * kappa), 1e-3);
    } else {
      for (const TripletRecord& t : group.triplets)
        EXPECT_NEAR(10.0 * (std::fabs(t.first()) - std::trunc(std::fabs(t.first()))), 1.0, 1e-3);
    }
  }
  EXPECT_TRUE(seen);
}

// The relations are found by threads in parts and handed over in order: every thread count leaves
// the words of both areas, the R(alpha) and quartet files, the window and the listing (its CPU times
// apart) as one thread does. Seventeen threads take the 60 annealing entries one to a part; three
// threads split the R(alpha) list and the quartet search into several rounds.
TEST(PhaseRelations, AnyNumberOfThreadsGivesTheOneThreadResult) {
  struct Result {
    std::vector<float> data, work, unit_a, unit_c;
    std::vector<std::string> window, listing;
    bool operator==(const Result&) const = default;
  };
  const auto run_on = [](unsigned threads) {
    PhaseFour run("threads" + std::to_string(threads), 3.1f, threads);
    Result r;
    r.data.assign(run.st.data.all().begin(), run.st.data.all().end());
    r.work.assign(run.st.work.all().begin(), run.st.work.all().end());
    std::vector<float> block(4096);
    for (auto [file, words] : {std::pair{&run.st.scratch_a, &r.unit_a}, std::pair{&run.st.scratch_c, &r.unit_c}}) {
      file->rewind();
      while (file->read(block)) words->insert(words->end(), block.begin(), block.end());
    }
    r.window = run.window;
    for (const std::string& l : testdata::listing_lines(run.st, run.folder))
      if (l.find("seconds CPU") == std::string::npos) r.listing.push_back(l);
    return r;
  };
  const Result one = run_on(1);
  ASSERT_GT(one.unit_a.size(), 4096u);  // more than one record
  ASSERT_FALSE(one.unit_c.empty());
  for (const unsigned threads : {2u, 3u, 17u}) {
    const Result many = run_on(threads);
    EXPECT_TRUE(many.data == one.data) << threads << " threads";
    EXPECT_TRUE(many.work == one.work) << threads << " threads";
    EXPECT_TRUE(many.unit_a == one.unit_a) << threads << " threads";
    EXPECT_TRUE(many.unit_c == one.unit_c) << threads << " threads";
    EXPECT_EQ(many.window, one.window) << threads << " threads";
    EXPECT_EQ(many.listing, one.listing) << threads << " threads";
  }
}

}  // namespace
}  // namespace orvex::solve
