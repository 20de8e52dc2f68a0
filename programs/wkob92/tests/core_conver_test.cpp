// The converge-diverge half of the phase command: its directives, the seminvariant group and origin
// fixing of several space groups against the permissible origin shifts of the International Tables and
// gemmi's centric phase restrictions, a hand-worked convergence and divergence mapping, and the whole
// stage on the published structures after %data, %normal and %invariants.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <numeric>
#include <random>
#include <set>
#include <sstream>

#include "invariants_fixture.hpp"
#include "job_helpers.hpp"
#include "orvex_test/temp_folder.hpp"
#include "wkob92/conver.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/seminv_algebra.hpp"
#include "wkob92/symbols.hpp"

namespace {

using wkob92::Hkl;

// ---------------------------------------------------------------------------------------------------
// Directives.

struct DirectiveCase {
  const char* name;
  std::vector<std::string> lines;
  int strong = 30;  // list 7's count of strong reflections
  int status = 0;
  const char* message = nullptr;  // expected in the listing
  std::function<void(const wkob92::PhaseSettings&)> check;
};

// A data command that leaves only a list 7 with the given count of strong reflections.
wkob92::CommandDriver list7_with(int strong) {
  return [strong](wkob92::Run& run, int& /*status*/) {
    wkob92::ReflectionList list;
    list.header.largest = {5, 5, 5};
    list.header.largest_e_count = strong;
    for (int i = 0; i < 5; ++i) {
      wkob92::Reflection r;
      r.hkl = {i, 1, 1};
      r.key = 3.0f - 0.1f * static_cast<float>(i);
      list.records.push_back(r);
    }
    wkob92::write_reflections(run.structure(), list);
  };
}

TEST(PhaseDirectives, EachDirectiveSetsItsValueAndFaultsEndTheCommand) {
  const DirectiveCase cases[] = {
      {"defaults",
       {},
       30,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         EXPECT_EQ(s.symbols, 5);
         EXPECT_EQ(s.onep, 3);
         EXPECT_FLOAT_EQ(s.stop_limit, 0.95f);
         EXPECT_EQ(s.sets_to_store, 10);
         EXPECT_EQ(s.max_random_trials, 100);
         EXPECT_EQ(s.detailed_trial, -1);
         EXPECT_EQ(s.fixed_hundred, 100);
         EXPECT_EQ(s.psi_zero + s.test + s.equivalence_rejection + s.negative_triplets + s.negative_quartets, 5);
         EXPECT_EQ(s.seed, 67543);
       }},
      {"random without a value",
       {"rand"},
       30,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         EXPECT_TRUE(s.random);
         EXPECT_EQ(s.random_phases, 15);
         EXPECT_EQ(s.onep, 0);
       }},
      {"random above the limit",
       {"random 40", "phas 3 90 0.5"},
       30,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         EXPECT_EQ(s.random_phases, 26);
         EXPECT_TRUE(s.given.empty());
       }},
      {"origin pair out of range",
       {"orig 5 90 600 0"},
       500,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         EXPECT_TRUE(s.origin_given);
         ASSERT_EQ(s.origin.size(), 1u);
         EXPECT_EQ(s.origin[0].code, 5);
         EXPECT_EQ(s.origin[0].phase, 90);
       }},
      {"given phases over two lines",
       {"phas 1 90 0.5", "PHASE 2 180 0.75"},
       30,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         ASSERT_EQ(s.given.size(), 2u);
         EXPECT_EQ(s.given[1].code, 2);
         EXPECT_EQ(s.given[1].phase, 180);
         EXPECT_FLOAT_EQ(s.given[1].weight, 0.75f);
       }},
      {"three-letter words",
       {"sets 3", "last", "all"},
       30,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         EXPECT_EQ(s.detailed_trial, 3);
         EXPECT_TRUE(s.reference_set);
         EXPECT_TRUE(s.print_all);
       }},
      {"one minf value",
       {"minf 0.9"},
       30,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         EXPECT_FLOAT_EQ(s.stop_limit, 0.9f);
         EXPECT_EQ(s.sets_to_store, 10);
       }},
      {"switches and lists",
       {"nops", "nneg", "nngq", "nore", "test", "tria 4 7", "perm 3 8", "onep 2.7", "twop 1.5", "tabl"},
       30,
       0,
       nullptr,
       [](const wkob92::PhaseSettings& s) {
         EXPECT_EQ(s.psi_zero + s.test + s.equivalence_rejection + s.negative_triplets + s.negative_quartets, 0);
         EXPECT_TRUE(s.trials_listed);
         EXPECT_EQ(s.trials, (std::vector<int>{4, 7}));
         EXPECT_EQ(s.permuted, (std::vector<int>{3, 8}));
         EXPECT_EQ(s.onep, 2);
         EXPECT_FLOAT_EQ(s.twop, 1.5f);
         EXPECT_TRUE(s.table);
       }},
      {"symb 13", {"symb 13"}, 30, -1, " error in directive : symb 13", nullptr},
      {"spec 13", {"spec 13"}, 30, -1, " error in directive : spec 13", nullptr},
      {"perm 13 codes", {"perm 1 2 3 4 5 6 7 8 9 10 11 12 13"}, 30, -1, " error in directive : perm", nullptr},
      {"negative onep", {"onep -1"}, 30, -1, " error in directive : onep -1", nullptr},
      {"three minf values", {"minf 0.9 5 1"}, 30, -1, " error in directive : minf", nullptr},
      {"a bad number", {"list 1x"}, 30, -1, " error in directive : list 1x", nullptr},
      {"four origin pairs", {"orig 1 0 2 0 3 0 4 0"}, 30, -1, " error in directive : orig", nullptr},
      {"random with partial",
       {"rand", "part"},
       30,
       -1,
       "  *** error *** RANDOM & PARTIAL directives are not compatible.",
       nullptr},
      {"unknown word", {"xyzw 1"}, 30, -1, " wrong directive on following line:\nxyzw 1", nullptr},
  };
  for (const DirectiveCase& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder tmp;
    std::string commands = "%structure dirtest\n%data\n%phase\n";
    for (const std::string& l : c.lines) commands += l + "\n";
    commands += "%end\n";
    wkob92::PhaseSettings settings;
    int seen = 99;
    const auto [run_status, listing] =
        run_job(commands, tmp,
                {{wkob92::cmd_data, list7_with(c.strong)}, {wkob92::cmd_phase, [&](wkob92::Run& run, int& status) {
                                                              wkob92::DIRPHA(run, settings, status);
                                                              seen = status;
                                                            }}});
    EXPECT_EQ(seen, c.status) << listing;
    if (c.message) {
      EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    }
    if (c.check) c.check(settings);
  }
}

TEST(PhaseDirectives, AGivenSeedIsKeptInTheReflectionList) {
  orvex_test::TempFolder tmp;
  const auto [status, listing] =
      run_job("%structure seeded\n%data\n%phase\nseed 4711\n%end\n", tmp,
              {{wkob92::cmd_data, list7_with(30)}, {wkob92::cmd_phase, [](wkob92::Run& run, int& st) {
                                                      wkob92::PhaseSettings s;
                                                      wkob92::DIRPHA(run, s, st);
                                                    }}});
  ASSERT_EQ(status, 0) << listing;
  wkob92::StructureFile file;
  open_existing(file, tmp / "seeded.bin");
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  EXPECT_EQ(list.header.seed, 4711);
  EXPECT_EQ(list.records.size(), 5u);
  EXPECT_FLOAT_EQ(list.records[2].key, 2.8f);
}

// ---------------------------------------------------------------------------------------------------
// Independent checks: the permissible origin shifts of a group (International Tables, the Hauptman-Karle
// seminvariant tables) and gemmi's phase restrictions.

struct OriginShifts {
  std::vector<std::array<double, 3>> discrete;  // shifts that move the origin to another permissible one
  std::array<bool, 3> continuous{};             // polar axes: any shift along them
};

OriginShifts shifts_of(const std::string& gemmi_name) {
  const std::vector<std::array<double, 3>> halves = [] {
    std::vector<std::array<double, 3>> v;
    for (int i = 0; i < 8; ++i) v.push_back({0.5 * (i & 1), 0.5 * ((i >> 1) & 1), 0.5 * ((i >> 2) & 1)});
    return v;
  }();
  if (gemmi_name == "P 1") return {{{0, 0, 0}}, {true, true, true}};
  if (gemmi_name == "P 1 21 1") return {{{0, 0, 0}, {0.5, 0, 0}, {0, 0, 0.5}, {0.5, 0, 0.5}}, {false, true, false}};
  if (gemmi_name == "P 41") return {{{0, 0, 0}, {0.5, 0.5, 0}}, {false, false, true}};
  return {halves, {false, false, false}};  // P -1, P 21/c, P 21 21 21
}

// Whether fixing the phases of these reflections leaves no permissible origin shift but the null one.
bool fixes_origin_by_shifts(const std::string& gemmi_name, const std::vector<Hkl>& set) {
  const OriginShifts o = shifts_of(gemmi_name);
  const int polar = static_cast<int>(std::count(o.continuous.begin(), o.continuous.end(), true));
  if (polar == 3) {
    if (set.size() != 3) return false;
    const auto& a = set[0];
    const auto& b = set[1];
    const auto& c = set[2];
    const int det = a.h * (b.k * c.l - b.l * c.k) - a.k * (b.h * c.l - b.l * c.h) + a.l * (b.h * c.k - b.k * c.h);
    return std::abs(det) == 1;
  }
  // Along a polar axis only shifts t with every h.t a multiple of 1/2 can matter: t = j / (2 g).
  std::vector<std::array<double, 3>> candidates = o.discrete;
  for (std::size_t axis = 0; axis < 3; ++axis) {
    if (!o.continuous[axis]) continue;
    int g = 0;
    for (const Hkl& h : set) g = std::gcd(g, std::abs(axis == 0 ? h.h : axis == 1 ? h.k : h.l));
    if (g == 0) return false;
    std::vector<std::array<double, 3>> more;
    for (const auto& d : candidates)
      for (int j = 0; j < 2 * g; ++j) {
        auto s = d;
        s[axis] = static_cast<double>(j) / (2.0 * g);
        more.push_back(s);
      }
    candidates = more;
  }
  for (const auto& s : candidates) {
    if (s[0] == 0.0 && s[1] == 0.0 && s[2] == 0.0) continue;
    bool kept = true;
    for (const Hkl& h : set) {
      const double x = h.h * s[0] + h.k * s[1] + h.l * s[2];
      kept = kept && std::fabs(x - std::round(x)) < 1e-9;
    }
    if (kept) return false;
  }
  return true;
}

// 15 (R - 1) degrees modulo 180 against 180 h.t of the operator gemmi finds sending h to -h; 1 for acentric.
void expect_restriction_like_gemmi(const gemmi::GroupOps& gops, const Hkl& h, int restriction) {
  const gemmi::Op::Miller m{h.h, h.k, h.l};
  if (!gops.is_reflection_centric(m)) {
    EXPECT_EQ(restriction, 1) << h.h << ' ' << h.k << ' ' << h.l;
    return;
  }
  for (const gemmi::Op& op : gops.sym_ops)
    if (op.apply_to_hkl(m) == gemmi::Op::Miller{-h.h, -h.k, -h.l}) {
      const int shift24 = h.h * op.tran[0] + h.k * op.tran[1] + h.l * op.tran[2];  // h.t in 24ths
      const int expected = ((shift24 * 180 / 24) % 180 + 180) % 180;
      ASSERT_GT(restriction, 1) << h.h << ' ' << h.k << ' ' << h.l;
      EXPECT_EQ((15 * (restriction - 1)) % 180, expected) << h.h << ' ' << h.k << ' ' << h.l;
      return;
    }
}

struct GroupCase {
  const char* symbol;
  const char* gemmi_name;
  int norig, maxacen;
  std::array<int, 3> moduli;
  int centre;
};

// Reflections of one hemisphere (h >= 0) that the group does not extinguish, strongest first by nothing
// in particular: a fixed shuffle, so that origin sets come from all over the list.
wkob92::PhasingState phasing_set_of(const gemmi::GroupOps& gops, int limit) {
  wkob92::PhasingState st;
  std::vector<Hkl> hkls;
  for (int h = 0; h <= limit; ++h)
    for (int k = -limit; k <= limit; ++k)
      for (int l = -limit; l <= limit; ++l) {
        if (h == 0 && (k < 0 || (k == 0 && l <= 0))) continue;
        if (gops.is_systematically_absent({h, k, l})) continue;
        hkls.push_back({h, k, l});
      }
  std::shuffle(hkls.begin(), hkls.end(), std::mt19937(11));
  st.resize(static_cast<int>(hkls.size()));
  st.packing = wkob92::IndexPacking::from_largest({limit, limit, limit});
  for (std::size_t i = 0; i < hkls.size(); ++i) st.reflections[i].packed_index = st.packing.pack(hkls[i]);
  return st;
}

TEST(SeminvariantGroup, GroupsMeetTheirPermissibleOriginsAndGemmiRestrictions) {
  const GroupCase cases[] = {
      {"p 1", "P 1", 3, 3, {0, 0, 0}, 0},
      {"p -1", "P -1", 3, 0, {2, 2, 2}, 1},
      {"p 21", "P 1 21 1", 3, 1, {2, 0, 2}, 0},
      {"p 21/c", "P 1 21/c 1", 3, 0, {2, 2, 2}, 1},
      {"p 21 21 21", "P 21 21 21", 3, 0, {2, 2, 2}, 0},
      {"p 41", "P 41", 2, 1, {2, 2, 0}, -1},
  };
  for (const GroupCase& c : cases) {
    SCOPED_TRACE(c.symbol);
    const auto symmetry = wkob92::INSYM(c.symbol, std::nullopt);
    ASSERT_TRUE(symmetry);
    const gemmi::GroupOps gops = gemmi::find_spacegroup_by_name(c.gemmi_name)->operations();
    wkob92::PhasingState st = phasing_set_of(gops, 4);
    wkob92::SeminvariantGroup group;
    wkob92::GROUP(*symmetry, st, group);
    EXPECT_EQ(group.NORIG, c.norig);
    EXPECT_EQ(group.MAXACEN, c.maxacen);
    EXPECT_EQ(group.modulus, c.moduli);
    EXPECT_EQ(group.centre, c.centre);
    for (int code = 1; code <= st.NR; ++code) {
      const Hkl h = wkob92::UNPACC(st.packing, st.at(code).packed_index);
      expect_restriction_like_gemmi(gops, h, st.at(code).restriction);
      // A reflection whose vector is null is a structure seminvariant, and only those are.
      EXPECT_EQ(group.null_vector(code), wkob92::MODULO(*symmetry, {h.h, h.k, h.l}) == 0)
          << h.h << ' ' << h.k << ' ' << h.l;
    }
    // The set the search picks fixes the origin; so does every set the rules accept, and in the groups
    // of discrete shifts every set that fixes the origin is accepted.
    std::array<int, 3> origin{};
    ASSERT_TRUE(wkob92::ORIGIN(st, group, true, origin));
    std::vector<Hkl> picked;
    int acentric = 0;
    for (int i = 0; i < group.NORIG; ++i) {
      const int code = origin[static_cast<std::size_t>(i)];
      picked.push_back(wkob92::UNPACC(st.packing, st.at(code).packed_index));
      acentric += st.at(code).restriction == 1 ? 1 : 0;
    }
    EXPECT_TRUE(fixes_origin_by_shifts(c.gemmi_name, picked));
    EXPECT_LE(acentric, group.MAXACEN);
    const bool discrete = std::string(c.gemmi_name) != "P 1" && std::string(c.gemmi_name) != "P 1 21 1" &&
                          std::string(c.gemmi_name) != "P 41";
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> any(1, st.NR);
    for (int trial = 0; trial < 400; ++trial) {
      std::vector<int> codes;
      std::vector<Hkl> hkls;
      for (int i = 0; i < group.NORIG; ++i) {
        codes.push_back(any(rng));
        hkls.push_back(wkob92::UNPACC(st.packing, st.at(codes.back()).packed_index));
      }
      const bool rules = wkob92::fixes_origin(group, codes);
      const bool shifts = fixes_origin_by_shifts(c.gemmi_name, hkls);
      if (rules) {
        EXPECT_TRUE(shifts) << "rules accept a set that does not fix the origin, trial " << trial;
      }
      if (discrete) {
        EXPECT_EQ(rules, shifts) << trial;
      }
    }
  }
}

TEST(SeminvariantGroup, JfacFindsTheSmallestCommonDivisor) {
  EXPECT_EQ(wkob92::JFAC(4, 6, 8), 2);
  EXPECT_EQ(wkob92::JFAC(9, 0, 6), 3);
  EXPECT_EQ(wkob92::JFAC(3, 5, 0), 1);
  EXPECT_EQ(wkob92::JFAC(1, 2, 2), 1);
  EXPECT_EQ(wkob92::JFAC(0, 0, 0), 1);
  EXPECT_EQ(wkob92::JFAC(-4, 8, 0), 2);
}

// ---------------------------------------------------------------------------------------------------
// A P-1 phasing set handed to the mapping as the loading stage would leave it: indices, alphas, triplets
// (members and alpha code), the origin set the search finds, and the symbols asked for. Runs the mapping.
struct MappingCase {
  std::vector<Hkl> hkls;
  std::vector<float> alphas;
  std::vector<std::array<int, 4>> triplets;
  int symbols = 0;
};

struct Mapped {
  wkob92::PhaseJob job;
  std::ostringstream listing;
  int status = 0;
};

void map_by_hand(const MappingCase& c, Mapped& m) {
  std::istringstream in;
  orvex_test::TempFolder tmp;
  wkob92::Run run(in, m.listing, tmp.path());
  wkob92::PhaseJob& job = m.job;
  job.symmetry = *wkob92::INSYM("p -1", std::nullopt);
  const int n = static_cast<int>(c.hkls.size());
  wkob92::PhasingState& st = job.state;
  st.resize(n);
  st.packing = wkob92::IndexPacking::from_largest({1, 1, 1});
  for (int i = 0; i < n; ++i) {
    st.reflections[static_cast<std::size_t>(i)].packed_index = st.packing.pack(c.hkls[static_cast<std::size_t>(i)]);
    st.reflections[static_cast<std::size_t>(i)].e_hundredths = 300 - 10 * i;
  }
  for (const auto& t : c.triplets) job.table.add_triplet(t[0], t[1], t[2], t[3], 0);
  job.table.build_index(n);
  wkob92::GROUP(job.symmetry, st, job.group);
  for (int i = 0; i < n; ++i) st.reflections[static_cast<std::size_t>(i)].alpha = c.alphas[static_cast<std::size_t>(i)];
  job.converge.remaining = n;
  job.converge.symbols = c.symbols;
  ASSERT_TRUE(wkob92::ORIGIN(st, job.group, true, job.converge.origin));
  ASSERT_EQ(job.converge.origin, (std::array<int, 3>{1, 2, 3}));
  job.inter.listing = &m.listing;
  wkob92::CON2(run, job, m.status);
}

// ---------------------------------------------------------------------------------------------------
// A convergence and divergence mapping worked by hand in P-1.
//
// Reflections 1 (100), 2 (010), 3 (001), 4 (110), 5 (101), 6 (111), all restricted to 0 or 180; the
// triplets (4, 3, -6) alpha 1, (1, 2, -4) alpha 2 and (1, 3, -5) alpha 3. Starting alphas 10, 3, 5.5,
// 2, 4.4, 1.5. The origin set is (1, 2, 3). The mapping then goes:
//   6 (1.5) is eliminated first: value 1.5 x 10 / 1 = 15; it takes about 0.28 from 4 and 3.
//   4 (about 1.72) next: value about 8.6; it takes about 1.06 from 1 and 2.
//   2 (about 1.94) is an origin reflection and 1, 3, 5 cannot replace it: it is held (count 3).
//   5 (4.4) next: value 4.4 x 10 / 4 = 11; it takes about 2 from 1 and 3.
//   3 and then 1 are held: 2 and one other cannot fix the origin.
// Two symbols: the smallest values, 4 then 5. Order list: 2 3 1 | 4 5 | 6; the divergence then gives 6
// the alpha of (4, 3, -6) with both partners weighted t(100) = 1: t(1) = I1(1)/I0(1).
TEST(ConvergenceMapping, HandWorkedSmallCase) {
  Mapped m;
  map_by_hand({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {1, 1, 1}},
               {10.0f, 3.0f, 5.5f, 2.0f, 4.4f, 1.5f},
               {{4, 3, -6, 100}, {1, 2, -4, 200}, {1, 3, -5, 300}},
               2},
              m);
  ASSERT_EQ(m.status, 0) << m.listing.str();
  const wkob92::PhasingState& st = m.job.state;
  EXPECT_EQ(st.order, (std::vector<int>{2, 3, 1, 4, 5, 6}));
  EXPECT_EQ(st.starting_set, 5);
  for (int c : {1, 2, 3}) EXPECT_EQ(st.at(c).phase_code, 360 * 1000 + 200) << c;
  for (int c : {4, 5}) EXPECT_EQ(st.at(c).phase_code, wkob92::phase_code_symbol) << c;
  EXPECT_EQ(st.at(6).phase_code, wkob92::phase_code_outside);
  EXPECT_NEAR(st.at(6).alpha, std::cyl_bessel_i(1.0, 1.0) / std::cyl_bessel_i(0.0, 1.0), 0.01);
  EXPECT_EQ(st.at(6).weight, 0.0f);
  EXPECT_FLOAT_EQ(st.at(6).phase, 0.0f);
  const std::string text = m.listing.str();
  EXPECT_NE(text.find("origin fixing reflexion(s)"), std::string::npos) << text;
  EXPECT_NE(text.find("selected symbols"), std::string::npos);
  EXPECT_NE(text.find("   0,180 "), std::string::npos);
}

// Ties: of 4 (110) and 5 (101), both alpha 3, the lower code goes first in the convergence; with origin
// 1 2 3 held and no symbols, the divergence gives both the same alpha through (1, 2, -4) and (1, 3, -5)
// and places the higher code first.
TEST(ConvergenceMapping, TiesGoByCode) {
  Mapped m;
  map_by_hand({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}},
               {30.0f, 20.0f, 25.0f, 3.0f, 3.0f},
               {{1, 2, -4, 200}, {1, 3, -5, 200}},
               0},
              m);
  ASSERT_EQ(m.status, 0) << m.listing.str();
  const wkob92::PhasingState& st = m.job.state;
  EXPECT_EQ(st.elimination_code[0], 4);
  EXPECT_EQ(st.elimination_code[1], 5);
  EXPECT_EQ(st.starting_set, 3);
  EXPECT_EQ(st.order, (std::vector<int>{2, 3, 1, 5, 4}));
  EXPECT_FLOAT_EQ(st.at(4).alpha, st.at(5).alpha);
}

// ---------------------------------------------------------------------------------------------------
// The whole converge-diverge stage on the published structures.

struct Published {
  const char* name;
  const char* gemmi_name;
};

TEST(ConvergeDiverge, PublishedStructuresGetAnOriginFixingStartingSet) {
  for (const Published p :
       {Published{"sucrose", "P 1 21 1"}, Published{"alert", "P -1"}, Published{"p21c", "P 1 21/c 1"}}) {
    SCOPED_TRACE(p.name);
    const invariants_test::Prepared& prepared = invariants_test::prepared(p.name);
    ASSERT_EQ(prepared.status, 0) << prepared.listing;
    orvex_test::TempFolder tmp;
    for (const auto& entry : std::filesystem::directory_iterator(prepared.tmp.path()))
      if (entry.is_regular_file()) std::filesystem::copy_file(entry.path(), tmp / entry.path().filename().string());
    wkob92::PhaseJob job;
    const auto [status, listing] =
        run_job("%structure " + std::string(p.name) + "\n%phase\nlist 10\n%end\n", tmp,
                {{wkob92::cmd_phase, [&](wkob92::Run& run, int& st) { wkob92::CONVER(run, job, st); }}});
    ASSERT_EQ(status, 0) << listing;
    const wkob92::PhasingState& st = job.state;
    const wkob92::SeminvariantGroup& group = job.group;
    EXPECT_EQ(st.NR, prepared.list8.p[1]);
    EXPECT_GT(job.table.relationships(), 0);
    // The index holds every member of every relationship; at most 200 negative quartets are taken.
    int members = 0, quartets = 0;
    for (int pos = 0; pos < job.table.words_used();) {
      const wkob92::Relation r = wkob92::DEPACC(job.table, 0, pos);
      members += static_cast<int>(std::count_if(r.k.begin(), r.k.end(), [](int k) { return k != 0; }));
      quartets += r.words == 3 ? 1 : 0;
      pos += r.words;
    }
    EXPECT_EQ(job.table.index_entries(), members);
    EXPECT_LE(quartets, 200);

    // The origin reflections stand after the fixed phases, are no structure seminvariants and fix the origin.
    ASSERT_EQ(group.NORIG, 3);
    std::vector<Hkl> origin;
    for (int pos = job.converge.nfix + 1; pos <= job.converge.nfix + group.NORIG; ++pos) {
      const int code = st.order_at(pos);
      ASSERT_GE(code, 1);
      const Hkl h = wkob92::UNPACC(st.packing, st.at(code).packed_index);
      EXPECT_EQ(h, prepared.records[static_cast<std::size_t>(code - 1)]);
      EXPECT_EQ(wkob92::MODULO(prepared.symmetry, {h.h, h.k, h.l}), 1);
      EXPECT_EQ(st.at(code).phase_code % 1000, 200);
      origin.push_back(h);
    }
    EXPECT_TRUE(fixes_origin_by_shifts(p.gemmi_name, origin));

    // Restrictions as gemmi has them, for every phasing reflection.
    const gemmi::GroupOps gops = gemmi::find_spacegroup_by_name(p.gemmi_name)->operations();
    for (int code = 1; code <= st.NR; ++code)
      expect_restriction_like_gemmi(gops, wkob92::UNPACC(st.packing, st.at(code).packed_index),
                                    wkob92::base_restriction(st.at(code).restriction));

    // Starting set: the origin, the symbols asked for, in the non-centrosymmetric group the enantiomorph;
    // then every phasing reflection once.
    EXPECT_EQ(st.starting_set, job.converge.nfix + group.NORIG + job.converge.symbols);
    EXPECT_EQ(job.converge.symbols, 5);
    std::vector<int> sorted(st.order.begin(), st.order.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<int> all(static_cast<std::size_t>(st.NR));
    std::iota(all.begin(), all.end(), 1);
    EXPECT_EQ(sorted, all);
    int symbols = 0;
    for (int pos = 1; pos <= st.starting_set; ++pos)
      symbols += st.at(st.order_at(pos)).phase_code == wkob92::phase_code_symbol ? 1 : 0;
    const bool acentric_group = job.symmetry.centre != 1;
    EXPECT_EQ(symbols, 5);
    if (acentric_group) {
      ASSERT_NE(group.enantiomorph[0], 0);
      EXPECT_NE(listing.find("enantiomorph fixing reflexion"), std::string::npos);
      EXPECT_NE(st.at(std::abs(group.enantiomorph[0])).phase_code, wkob92::phase_code_outside);
    }
    EXPECT_NE(listing.find("origin fixing reflexion(s)"), std::string::npos);
    EXPECT_NE(listing.find("selected symbols"), std::string::npos);
    EXPECT_NE(listing.find("divergence mapping"), std::string::npos);
    for (int pos = st.starting_set + (acentric_group ? 2 : 1); pos <= st.NR; ++pos)
      EXPECT_EQ(st.at(st.order_at(pos)).phase_code, wkob92::phase_code_outside) << pos;
  }
}

}  // namespace
