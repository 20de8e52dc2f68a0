// The invariants command on three published structures: the phase sums of its triplets are worked out
// from the published model's structure factors (gemmi), both from the stored reflections with the
// program's symmetry shift and from the symmetry-equivalent indices themselves, so the shift, the signs and
// the reliability ranking are all checked against the model; plus the directive rules and the selection.
#include <gtest/gtest.h>

#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/small.hpp>

#include <cmath>
#include <complex>
#include <cstdio>
#include <fstream>
#include <set>
#include <map>
#include <memory>
#include <numbers>
#include <sstream>

#include "invariants_fixture.hpp"
#include "wkob92/free_vector_estimates.hpp"
#include "wkob92/triplets.hpp"

namespace {

using invariants_test::Prepared;
using invariants_test::prepared;

// Every positive-estimate triplet is unpacked and rebuilt twice from the model, once through the
// stored shift and once through the rotated indices. The two sums must agree before their cosines
// are used to judge the ranking.
TEST(Invariants, TripletPhaseSumsOfThePublishedModelsFollowTheirReliability) {
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    SCOPED_TRACE(name);
    const Prepared& p = prepared(name);
    ASSERT_EQ(p.status, 0) << p.listing;
    EXPECT_NE(p.listing.find(" KOB92 : Invariants routine"), std::string::npos);
    EXPECT_NE(p.listing.find("number of relationships"), std::string::npos);
    // After the p-10 estimates list 8 holds every triplet by decreasing estimate, the positive ones first.
    ASSERT_GT(p.list8.p[0], 300);
    // p[0] is the length of a leading run inside the list, so the loop below stops there and
    // leaves the remaining triplets out of the cosine statistics.
    EXPECT_LE(p.list8.p[0], p.list8.count);
    EXPECT_EQ(p.list8.p[1], p.header.nrtr);

    const invariants_test::ModelPhases& model = p.model;
    std::vector<std::pair<double, double>> g_cos;  // G, cos of the model's phase sum
    // Starts above any estimate, so the first triplet passes the ordering check.
    double previous_g = 1e9;
    for (int t = 0; t < p.list8.p[0]; ++t) {
      // The list is flat, with three words to a triplet: triplet 2 occupies array[6] to array[8].
      const std::array<std::int32_t, 3> words{static_cast<std::int32_t>(p.list8.array[3 * t]),
                                              static_cast<std::int32_t>(p.list8.array[3 * t + 1]),
                                              static_cast<std::int32_t>(p.list8.array[3 * t + 2])};
      const wkob92::TripletTerms tr = wkob92::unpack_triplet(words);
      // Entries are numbered from 1 into the strong reflections. The strict order r < j < r3 rules
      // out a reflection paired with itself, and the bound by nrtr on the largest keeps all three
      // lookups inside p.strong.
      ASSERT_LT(tr.r, tr.j);
      ASSERT_LT(tr.j, tr.r3);
      ASSERT_LE(tr.r3, p.header.nrtr);
      // The estimate is stored as whole hundredths, so 1234 stands for 12.34. Neighbouring values
      // are either equal or at least 0.01 apart, which is why a slack of 1e-9 is enough in the
      // order check.
      const double g = tr.estimate100 / 100.0;
      ASSERT_LE(g, previous_g + 1e-9);  // decreasing reliability
      previous_g = g;
      // The first reflection is used as it stands; only the second and third are rotated. Operator
      // numbers also count from 1, hence the - 1 on both kinds of index.
      const wkob92::Hkl h1 = p.strong[tr.r - 1];
      const wkob92::Hkl h2 = wkob92::rotate(p.strong[tr.j - 1], p.symmetry.operators[tr.s - 1]);
      const wkob92::Hkl h3 = wkob92::rotate(p.strong[tr.r3 - 1], p.symmetry.operators[tr.s3op - 1]);
      // The three reflections close: h1 + sigma h2 - s3 h3 = 0.
      ASSERT_EQ(h1.h + tr.sigma * h2.h - tr.s3 * h3.h, 0);
      ASSERT_EQ(h1.k + tr.sigma * h2.k - tr.s3 * h3.k, 0);
      ASSERT_EQ(h1.l + tr.sigma * h2.l - tr.s3 * h3.l, 0);
      // The stored sum with its shift equals the sum over the equivalents themselves.
      const double stored = model.phase(h1) + tr.sigma * model.phase(p.strong[tr.j - 1]) -
                            tr.s3 * model.phase(p.strong[tr.r3 - 1]) + 15.0 * tr.delta;
      // Same signs as the stored sum but with the rotated indices and no shift. It can differ from
      // the stored sum by whole turns, so the two are compared through the cosine of their
      // difference.
      const double direct = model.phase(h1) + tr.sigma * model.phase(h2) - tr.s3 * model.phase(h3);
      // A cosine within 1e-6 of 1 allows a difference of about 0.08 degrees. A shift wrong by one
      // unit of delta, 15 degrees, would give about 0.966 and fail.
      ASSERT_NEAR(std::cos((stored - direct) * std::numbers::pi / 180.0), 1.0, 1e-6)
          << stored << ' ' << direct << " delta " << tr.delta;
      g_cos.push_back({g, std::cos(stored * std::numbers::pi / 180.0)});
    }
    // Mean cosine in four bands of decreasing G: the strongest band near 1, falling band by band.
    const std::size_t n = g_cos.size();
    double top100 = 0.0;
    // Reading 100 entries is in range because the list was asserted to hold more than 300 positive
    // triplets, and each of them added one entry.
    for (std::size_t i = 0; i < 100; ++i) top100 += g_cos[i].second;
    EXPECT_GT(top100 / 100.0, 0.6);
    // No mean cosine can reach 2, so the first band has nothing to fall below.
    double last = 2.0;
    for (int band = 0; band < 4; ++band) {
      double sum = 0.0;
      // Multiplying before dividing makes the bands meet without gaps or overlap. With n = 302 the
      // limits are 0, 75, 151, 226 and 302.
      const std::size_t lo = band * n / 4, hi = (band + 1) * n / 4;
      for (std::size_t i = lo; i < hi; ++i) sum += g_cos[i].second;
      const double mean = sum / double(hi - lo);
      // The 0.02 lets a band rise slightly over the one before it, since the means are statistical
      // and need not fall strictly.
      EXPECT_LT(mean, last + 0.02) << "band " << band;
      EXPECT_GT(mean, 0.0) << "band " << band;
      last = mean;
    }
  }
}

// These records hold the signed entries and the shift but no operator numbers, so the test has to
// search the symmetry operators for a pair that closes the triplet.
TEST(Invariants, PsiZeroTripletsJoinOneWeakReflectionWithTwoStrongOnes) {
  for (const char* name : {"sucrose", "p21c"}) {
    SCOPED_TRACE(name);
    const Prepared& p = prepared(name);
    ASSERT_EQ(p.status, 0);
    ASSERT_GT(p.list9.count, 0);
    EXPECT_EQ(p.list9.p[1], static_cast<int>(p.weak.size()));
    // Entries of weak reflections lie above nrtr, so 0 matches none of them and the very first
    // record must carry the start flag.
    int previous = 0;
    std::map<int, int> per_weak;
    for (int t = 0; t < p.list9.count; ++t) {
      std::int32_t w1 = static_cast<std::int32_t>(p.list9.array[3 * t]);
      const auto w2 = wkob92::UNPAK3(static_cast<std::int32_t>(p.list9.array[3 * t + 1]));
      // Adding 2^30 to word 1 marks the first record of a weak reflection. It has to be taken off
      // before unpacking, or it would spill into the packed fields.
      const bool first = w1 >= (1 << 30);
      if (first) w1 -= 1 << 30;
      const auto a = wkob92::UNPAK3(w1);
      // Weak reflections are numbered on from the strong ones: entry nrtr + 1 is p.weak[0].
      const int r = w2.i;
      // The flag must be set exactly where the weak entry changes, neither missing at a change nor
      // repeated within a run.
      ASSERT_EQ(first, r != previous);
      previous = r;
      ++per_weak[r];
      ASSERT_GT(r, p.header.nrtr);
      // The third entry carries a sign as well as a number, and zero could give neither.
      ASSERT_EQ(a.j != 0, true);
      const int j = std::abs(a.i), r3 = std::abs(a.j);
      ASSERT_LT(j, r3);
      ASSERT_LE(r3, p.header.nrtr);
      // The signed strong entry is held in both words, and the two copies must agree.
      ASSERT_EQ(w2.j, a.i);
      // Some pair of operators closes weak + sigma strong(j) - s3 strong(r3) with the stored shift.
      const wkob92::Hkl hw = p.weak[r - p.header.nrtr - 1];
      // The two signs are read in opposite senses. A positive a.i gives sigma = 1, while a
      // positive a.j gives s3 = -1, which the formula subtracts. Both positive therefore means
      // weak + strong(j) + strong(r3).
      const int sigma = a.i < 0 ? -1 : 1, s3 = a.j < 0 ? 1 : -1;
      bool closes = false;
      for (const auto& op2 : p.symmetry.operators)
        for (const auto& op3 : p.symmetry.operators) {
          // The address difference is the operator's index. Only the first `stored` elements of
          // the array take part; the rest are skipped.
          if (&op2 - p.symmetry.operators.data() >= p.symmetry.stored ||
              &op3 - p.symmetry.operators.data() >= p.symmetry.stored)
            continue;
          const wkob92::Hkl h2 = wkob92::rotate(p.strong[j - 1], op2), h3 = wkob92::rotate(p.strong[r3 - 1], op3);
          // Pairs that do not bring the index sum to zero say nothing about the phase and are
          // passed over.
          if (hw.h + sigma * h2.h - s3 * h3.h != 0 || hw.k + sigma * h2.k - s3 * h3.k != 0 ||
              hw.l + sigma * h2.l - s3 * h3.l != 0)
            continue;
          const double stored = p.model.phase(hw) + sigma * p.model.phase(p.strong[j - 1]) -
                                s3 * p.model.phase(p.strong[r3 - 1]) + 15.0 * a.m;
          const double direct = p.model.phase(hw) + sigma * p.model.phase(h2) - s3 * p.model.phase(h3);
          // Several operator pairs may close the same indices with different shifts. One pair that
          // agrees with the stored shift is enough, so the results are joined with "or".
          closes = closes || std::abs(std::cos((stored - direct) * std::numbers::pi / 180.0) - 1.0) < 1e-6;
        }
      ASSERT_TRUE(closes) << "record " << t;
    }
    // However many triplets a weak reflection takes part in, at most 80 may be kept for it.
    for (const auto& [r, count] : per_weak) EXPECT_LE(count, 80) << r;
  }
}

// The stored list is the search's store re-estimated, record for record; with the p-3 estimates kept it is
// the search's store itself.
TEST(Invariants, ListEightReadsBackAsTheSearchStoredIt) {
  const Prepared& p = prepared("sucrose");
  ASSERT_EQ(p.status, 0);
  // The search is repeated here in memory, in the order INPT9, STRIP9, p10_estimates, because
  // INPT9 fills the strong list that STRIP9 works from. The result is then compared with what the
  // command wrote to the file.
  wkob92::InvariantSelection sel = invariants_test::selection(p);
  std::ostringstream quiet;
  ASSERT_TRUE(wkob92::INPT9(sel, wkob92::SelectionMode::weak, quiet));
  bool header = false;
  const wkob92::TripletResult r = wkob92::STRIP9(sel, wkob92::TripletKind::sigma2, quiet, header);
  const wkob92::P10Estimates est = wkob92::p10_estimates(sel, r.store);
  ASSERT_EQ(static_cast<int>(est.triplets.size()), p.list8.count);
  // The count of positive estimates must equal p[0], the length of the leading run in the stored
  // list.
  EXPECT_EQ(est.positive, p.list8.p[0]);
  for (std::size_t t = 0; t < est.triplets.size(); ++t)
    for (std::size_t w = 0; w < 3; ++w)
      ASSERT_EQ(static_cast<wkob92::Word>(est.triplets[t].words[w]), p.list8.array[3 * t + w]) << t;

  orvex_test::TempFolder tmp;
  // A second job with the cochran directive keeps the p-3 estimates. Its list can then be compared
  // with r.store directly, without p10_estimates in between.
  const auto [status, listing] =
      invariants_test::run("sucrose", tmp, "%invariants\ncochran\n" + invariants_test::directives + "\n");
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find(" triplets have been estimated using p-3 formula"), std::string::npos);
  wkob92::StructureFile file;
  open_existing(file, tmp / "sucrose.bin");
  const wkob92::RelationshipList list8 = wkob92::SFLXX(file, 8);
  EXPECT_FALSE(file.SRLIN(10).has_value());
  EXPECT_FALSE(file.SRLIN(11).has_value());
  ASSERT_EQ(static_cast<int>(r.store.size()), list8.count);
  // With p-3 estimates the leading positive run covers the whole list.
  EXPECT_EQ(list8.p[0], list8.count);
  // The p-3 estimates pass the re-estimation unchanged, but for the truncation of the estimate field.
  for (std::size_t t = 0; t < r.store.size(); ++t) {
    // Words 0 and 2 must match bit for bit. Only word 1 carries the estimate field, so it is
    // rebuilt separately below.
    EXPECT_EQ(static_cast<wkob92::Word>(r.store[t].words[0]), list8.array[3 * t]) << t;
    EXPECT_EQ(static_cast<wkob92::Word>(r.store[t].words[2]), list8.array[3 * t + 2]) << t;
    wkob92::TripletTerms expected = wkob92::unpack_triplet(r.store[t].words);
    // This repeats the conversion in single precision and cuts instead of rounding, so a product
    // landing just under a whole number drops by one. Using double or rounding here could give a
    // different word.
    expected.estimate100 = static_cast<int>(100.0f * (static_cast<float>(expected.g100) / 100.0f));
    ASSERT_EQ(static_cast<wkob92::Word>(wkob92::pack_triplet(expected)[1]), list8.array[3 * t + 1]) << t;
  }
}

TEST(Invariants, PsiEReflectionsFollowTheStrongOnes) {
  const Prepared& p = prepared("sucrose");
  ASSERT_TRUE(p.list24.has_value());
  ASSERT_GT(p.list24->count, 0);
  for (int t = 0; t < p.list24->count; ++t) {
    const wkob92::TripletTerms tr = wkob92::unpack_triplet({static_cast<std::int32_t>(p.list24->array[3 * t]),
                                                            static_cast<std::int32_t>(p.list24->array[3 * t + 1]),
                                                            static_cast<std::int32_t>(p.list24->array[3 * t + 2])});
    // Here r is the psi-e reflection, so it must lie above nrtr and within the p[1] entries that
    // follow, while r3 stays among the strong ones.
    ASSERT_GT(tr.r, p.header.nrtr);
    ASSERT_LE(tr.r, p.header.nrtr + p.list24->p[1]);
    ASSERT_LE(tr.r3, p.header.nrtr);
    // g100 is in hundredths, so 50 is 0.5.
    EXPECT_GE(tr.g100, 50);  // g(min) is never below 0.5
    // The psi-e reflection is the record that follows the strong ones in list 7.
    const wkob92::Hkl h1 = p.records[static_cast<std::size_t>(tr.r - 1)];
    const wkob92::Hkl h2 = wkob92::rotate(p.strong[tr.j - 1], p.symmetry.operators[tr.s - 1]);
    const wkob92::Hkl h3 = wkob92::rotate(p.strong[tr.r3 - 1], p.symmetry.operators[tr.s3op - 1]);
    ASSERT_EQ(h1.h + tr.sigma * h2.h - tr.s3 * h3.h, 0);
    ASSERT_EQ(h1.k + tr.sigma * h2.k - tr.s3 * h3.k, 0);
    ASSERT_EQ(h1.l + tr.sigma * h2.l - tr.s3 * h3.l, 0);
  }
}

// Restricted phases whose sum cannot reach a multiple of 180 degrees: in P21 (shifts 0 or 180 degrees) with the
// strong phases said to be 90 or 270 degrees for even entries and 0 or 180 for odd ones, a triplet with an odd
// number of the first kind cannot close.
TEST(Invariants, SymmetryInconsistentTripletsAreListedAndDropped) {
  const Prepared& p = prepared("sucrose");
  wkob92::InvariantSelection sel = invariants_test::selection(p);
  std::ostringstream out;
  ASSERT_TRUE(wkob92::INPT9(sel, wkob92::SelectionMode::weak, out));
  // i counts from 0 and entries from 1, so the parity is taken of i + 1. The codes have to be
  // overwritten after INPT9 has filled the list and before STRIP9 reads them.
  for (std::size_t i = 0; i < sel.strong.size(); ++i) sel.strong[i].code = (i + 1) % 2 == 0 ? 7 : 13;
  bool header = false;
  const wkob92::TripletResult r = wkob92::STRIP9(sel, wkob92::TripletKind::sigma2, out, header);
  EXPECT_TRUE(header);
  const std::string listing = out.str();
  EXPECT_NE(
      listing.find("  the following triplets are symmetry inconsistent: they have been excluded from the procedure"),
      std::string::npos);
  EXPECT_NE(listing.find("  90,270 "), std::string::npos);
  EXPECT_NE(listing.find(" ..... and so on"), std::string::npos);
  // An empty store would let the loop below pass without checking anything.
  ASSERT_GT(r.store.size(), 0u);
  for (const auto& st : r.store) {
    const wkob92::TripletTerms t = wkob92::unpack_triplet(st.words);
    // Two phases of the 90 or 270 kind add up to a multiple of 180, one or three do not. Entries
    // 2, 4, 5 give 1 + 1 + 0 = 2 and may stay; 2, 3, 5 give 1 and must have been dropped.
    const auto odd90 = [](int entry) { return entry % 2 == 0 ? 1 : 0; };
    EXPECT_EQ((odd90(t.r) + odd90(t.j) + odd90(t.r3)) % 2, 0) << t.r << ' ' << t.j << ' ' << t.r3;
  }
}

TEST(Invariants, DirectivesAndTheirLimits) {
  // The fields after message are the settings expected when the directives are accepted. For
  // refused input they are only fillers and are never compared.
  struct Case {
    const char* lines;
    bool ok;
    const char* message;
    int max_sigma2, nrtr, nrps;
    float emin, gmin;
    bool quartets, psi_zero, sigma2, psi_e;
  };
  // Out-of-range values are pulled to a limit without a message: nrtr 900 becomes 700, nrps 400
  // becomes 300, gmin 0.1 becomes 0.2001. An unknown directive is reported and the lines after it
  // still count, whereas a missing, surplus or non-numeric value makes the call fail.
  const Case cases[] = {
      {"", true, "", 8000, 0, 0, 1.2f, 0.6f, true, true, true, true},
      {"big", true, "", 20000, 0, 0, 1.2f, 0.6f, true, true, true, true},
      {"bigger 500", true, "", 500, 0, 0, 1.2f, 0.6f, true, true, true, true},
      {"emin 0.5\nnrtr 900\nnrps 400\ngmin 0.1", true, "", 8000, 700, 300, 1.2f, 0.2001f, true, true, true, true},
      {"npsi", true, "", 8000, 0, 0, 1.2f, 0.6f, false, false, true, true},
      {"nsig\nnops\nNQUArtets", true, "", 8000, 0, 0, 1.2f, 0.6f, false, true, false, false},
      {"fred 3\nemin 1.5", true, " wrong directive on following line:\nfred 3", 8000, 0, 0, 1.5f, 0.6f, true, true,
       true, true},
      {"emin", false, " error in directive : emin", 0, 0, 0, 0, 0, false, false, false, false},
      {"nrtr 3 4", false, " error in directive : nrtr 3 4", 0, 0, 0, 0, 0, false, false, false, false},
      {"emax x", false, " error in directive : emax x", 0, 0, 0, 0, 0, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines);
    std::vector<std::string> lines;
    std::istringstream in(c.lines);
    // An empty string yields no lines at all, so the first case checks the plain defaults.
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    wkob92::InvariantSettings s;
    std::ostringstream out;
    ASSERT_EQ(wkob92::DIRINV(lines, s, out), c.ok);
    // The whole output is compared, so an accepted case with no message must print nothing.
    EXPECT_EQ(out.str(), std::string(c.message) + (*c.message ? "\n" : ""));
    if (!c.ok) continue;
    EXPECT_EQ(s.max_sigma2, c.max_sigma2);
    EXPECT_EQ(s.nrtr, c.nrtr);
    EXPECT_EQ(s.nrps, c.nrps);
    EXPECT_FLOAT_EQ(s.emin, c.emin);
    EXPECT_FLOAT_EQ(s.gmin, c.gmin);
    EXPECT_EQ(s.quartets, c.quartets);
    EXPECT_EQ(s.psi_zero, c.psi_zero);
    EXPECT_EQ(s.sigma2, c.sigma2);
    EXPECT_EQ(s.psi_e, c.psi_e);
  }
}

// Made-up list: E falling from 3.0 by 0.1 over 30 records, then 20 weak ones from 0.59 down to 0.02.
TEST(Invariants, SelectionShrinksToWhatReachesEminAndDropsWeakOnesAboveEmax) {
  // The keys fall to 0.1 and then jump up to 0.59, so the list is not sorted as a whole. The weak
  // group is recognised by its place at the end, not by its values.
  wkob92::InvariantSelection sel;
  for (int i = 0; i < 30; ++i) {
    wkob92::Reflection r;
    r.hkl = {i + 1, 0, 0};
    r.key = 3.0f - 0.1f * static_cast<float>(i);
    sel.records.push_back(r);
  }
  for (int i = 0; i < 20; ++i) {
    wkob92::Reflection r;
    r.hkl = {0, i + 1, 0};
    r.key = 0.59f - 0.03f * static_cast<float>(i);
    sel.records.push_back(r);
  }
  // Up to 25 records are offered as strong, which would reach down to 0.6. The default emin of 1.2
  // is what cuts the selection shorter.
  sel.nref = 25;
  sel.nzro = 20;
  sel.settings.numk = 5;
  std::ostringstream out;
  ASSERT_TRUE(wkob92::INPT9(sel, wkob92::SelectionMode::weak, out));
  // E >= 1.2 holds for 3.0 .. 1.2: 19 records (float steps land 1.2 just above or below: count by hand).
  int reaching = 0;
  float last = 0.0f;
  for (const auto& r : sel.records)
    if (r.key >= 1.2f && reaching < 25) {
      ++reaching;
      last = r.key;
    }
  EXPECT_EQ(sel.settings.nrtr, reaching);
  // emin is moved to the E of the last record kept instead of staying at the limit asked for.
  EXPECT_FLOAT_EQ(sel.settings.emin, last);
  EXPECT_EQ(static_cast<int>(sel.strong.size()), reaching);
  // Weak: of the last 20 records those with E <= 0.4, in increasing E.
  int weak = 0;
  // The same float expression as in the records is used, so borderline values fall the same way.
  // 0.59 - 0.18 = 0.41 is still too large and 0.38 is the first to pass, leaving 13 records.
  for (int i = 0; i < 20; ++i) weak += 0.59f - 0.03f * static_cast<float>(i) <= 0.4f ? 1 : 0;
  ASSERT_EQ(static_cast<int>(sel.weak.size()), weak);
  EXPECT_EQ(sel.settings.nrps, weak);
  for (std::size_t i = 1; i < sel.weak.size(); ++i) EXPECT_GE(sel.weak[i].e100, sel.weak[i - 1].e100);
  // The weak list runs against the record order: the last record, with E 0.02, comes first.
  EXPECT_EQ(sel.weak.front().hkl, (wkob92::Hkl{0, 20, 0}));
  // Psi-e: half the strong count, the records right after the strong ones.
  ASSERT_TRUE(wkob92::INPT9(sel, wkob92::SelectionMode::psi_e, out));
  EXPECT_EQ(sel.psi_e_count, reaching / 2);
  EXPECT_EQ(sel.weak.front().hkl, sel.records[static_cast<std::size_t>(reaching)].hkl);
}

TEST(Invariants, TripletWordsKeepTheirFieldsAndTheStrongestGIsHeldAt2047) {
  wkob92::TripletTerms t;
  t.r = 700;
  t.j = 650;
  t.sigma = -1;
  t.r3 = 699;
  t.s3 = -1;
  t.s = 24;
  t.s3op = 23;
  t.delta = 23;
  // G is capped before scaling: 25 becomes 20.47 and then 2047, the largest number that eleven
  // bits can hold.
  t.g100 = static_cast<int>(std::lround(100.0f * std::min(25.0f, 20.47f)));
  t.estimate100 = 1234;
  t.phi = 359;
  EXPECT_EQ(t.g100, 2047);
  const wkob92::TripletTerms back = wkob92::unpack_triplet(wkob92::pack_triplet(t));
  EXPECT_EQ(back.r, 700);
  EXPECT_EQ(back.j, 650);
  EXPECT_EQ(back.sigma, -1);
  EXPECT_EQ(back.r3, 699);
  EXPECT_EQ(back.s3, -1);
  EXPECT_EQ(back.s, 24);
  EXPECT_EQ(back.s3op, 23);
  EXPECT_EQ(back.delta, 23);
  EXPECT_EQ(back.g100, 2047);
  EXPECT_EQ(back.estimate100, 1234);
  EXPECT_EQ(back.phi, 359);
  // Word 1 as the phasing reads it: pack(r, sigma j, phi div 15).
  EXPECT_EQ(wkob92::pack_triplet(t)[0], ((700 + 2048) * 4096 + (-650 + 2048)) * 32 + 23 + 1);

  std::vector<wkob92::StoredTriplet> store;
  // The value 3.0 appears twice on purpose of the check: equal G may stand side by side, and their
  // mutual order is not tested.
  for (float g : {0.5f, 3.0f, 1.0f, 3.0f, 0.1f, 2.0f, 7.5f}) store.push_back({g, {}});
  wkob92::SORTGN(store);
  for (std::size_t i = 1; i < store.size(); ++i) EXPECT_GE(store[i - 1].g, store[i].g);
}

// Reflections that carry the published model's phases: every stored triplet's reference phase is the model's
// phase sum, and the statistics against the known phases are listed.
TEST(Invariants, KnownPhasesGiveEachTripletTheModelsPhaseSum) {
  const Prepared& published = prepared("sucrose");
  orvex_test::TempFolder tmp;
  const auto hkl = tmp / "phased.hkl";
  {
    // The inner block closes both streams, so the file is complete on disk before the job reads
    // it.
    std::ifstream in(orvex_test::structure_file("sucrose", "hkl"));
    std::ofstream out(hkl);
    std::set<std::array<int, 3>> written;
    std::string line;
    while (std::getline(in, line)) {
      // The indices fill the first 12 columns. Cutting there keeps a following number from running
      // into l.
      std::istringstream s(line.substr(0, 12));
      int h = 0, k = 0, l = 0;
      s >> h >> k >> l;
      if (h == 0 && k == 0 && l == 0) break;
      // Only the first record of each index triple is written; repeats would carry the same
      // calculated values.
      if (!written.insert({h, k, l}).second) continue;
      const std::complex<double> f = published.model.structure_factor({h, k, l});
      char record[64];
      // The field widths must agree with the format given in the job, (3i4,2f8.2,f8.1). The
      // amplitude comes from the model, the next column is a constant 1.00, and the phase is in
      // degrees from -180 to 180.
      std::snprintf(record, sizeof record, "%4d%4d%4d%8.2f%8.2f%8.1f\n", h, k, l, std::abs(f), 1.0,
                    std::arg(f) * 180.0 / std::numbers::pi);
      out << record;
    }
    // The copy loop stops at the 0 0 0 record without writing it, so the end mark is added here.
    out << "   0   0   0    0.00    0.00     0.0\n";
  }
  const auto cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  std::ostringstream job;
  job << "%structure phased\n%data\ncell";
  for (double v : cell.parameters()) job << ' ' << v;
  job << "\nspacegroup p 21\ncontent c 24 h 44 o 22\nreflections " << hkl.string()
      << "\nformat (3i4,2f8.2,f8.1)\nknown\n%normal\n%invariants\n"
      << invariants_test::directives << "\n%end\n";
  // The job runs data, normal and invariants in that order; the invariants command refuses
  // reflections that have not been normalised.
  const auto [status, listing] = run_job(job.str(), tmp,
                                         {{wkob92::cmd_data, wkob92::DATAKOB},
                                          {wkob92::cmd_normal, wkob92::NORMAL},
                                          {wkob92::cmd_invariants, wkob92::INVAR}});
  ASSERT_EQ(status, 0) << listing;
  EXPECT_NE(listing.find("serial number of the first wrong triplet ="), std::string::npos);
  EXPECT_NE(listing.find("and percentage(%) of correct relationship"), std::string::npos);
  wkob92::StructureFile file;
  open_existing(file, tmp / "phased.bin");
  const wkob92::ReflectionList list = wkob92::read_reflections(file);
  const wkob92::RelationshipList list8 = wkob92::SFLXX(file, 8);
  ASSERT_GT(list8.count, 100);
  for (int t = 0; t < list8.count; ++t) {
    const wkob92::TripletTerms tr = wkob92::unpack_triplet({static_cast<std::int32_t>(list8.array[3 * t]),
                                                            static_cast<std::int32_t>(list8.array[3 * t + 1]),
                                                            static_cast<std::int32_t>(list8.array[3 * t + 2])});
    // Here all three entries are looked up in the record list read back from the file, counting
    // from 1.
    const auto hkl_of = [&](int entry) { return list.records[static_cast<std::size_t>(entry - 1)].hkl; };
    const double model = published.model.phase(hkl_of(tr.r)) + tr.sigma * published.model.phase(hkl_of(tr.j)) -
                         tr.s3 * published.model.phase(hkl_of(tr.r3)) + 15.0 * tr.delta;
    // Three phases cut to whole degrees as the reflections are read.
    ASSERT_GT(std::cos((model - tr.phi) * std::numbers::pi / 180.0), std::cos(3.5 * std::numbers::pi / 180.0))
        << "triplet " << t << " model " << model << " stored " << tr.phi;
  }
}

TEST(Invariants, UnnormalisedReflectionsStopTheCommand) {
  orvex_test::TempFolder tmp;
  // The %normal step is left out, so the command must end with a non-zero status and its own
  // message rather than work on unscaled data.
  const auto [status, listing] = invariants_test::run("sucrose", tmp, "%invariants\n", /*normalise=*/false);
  EXPECT_NE(status, 0);
  EXPECT_NE(listing.find("*** error ***  reflections are not normalized"), std::string::npos);
}

}  // namespace
