// The sets of phases in list 16 and the keeping of scored sets: the packed phase word, the list's
// records and header, and which sets a run keeps, replaces or rejects as repeats.
#include <gtest/gtest.h>

#include <sstream>

#include "orvex_test/temp_folder.hpp"
#include "wkob92/fourier.hpp"
#include "wkob92/phaseset.hpp"
#include "wkob92/structure_file.hpp"

namespace {

using namespace wkob92;

struct OpenFile {
  orvex_test::TempFolder tmp{"phaseset"};
  StructureFile file;
  OpenFile() {
    std::string reason, title = "phase sets";
    EXPECT_TRUE(file.open(tmp / "t.dat", reason)) << reason;
    file.set_up(title, true);
  }
};

TEST(PhaseSets, PhaseWordsKeepWeightToAMillionthAndThePhase) {
  struct Case {
    float weight;
    int phase;
    std::int32_t word;  // worked by hand: round(w 1e6) 512 + phase
    float back;
  };
  const Case cases[] = {
      {1.0f, 17, 1000000 * 512 + 17, 1.0f},   {0.0f, 0, 0, 0.0f},
      {3.5f, 360, 1000000 * 512 + 360, 1.0f},  // above 1 stored as 1
      {0.5f, 90, 500000 * 512 + 90, 0.5f},    {0.25f, 359, 250000 * 512 + 359, 0.25f},
  };
  for (const Case& c : cases) {
    const Word w = pack_phase_word(c.weight, c.phase);
    EXPECT_EQ(static_cast<std::int32_t>(w), c.word) << c.weight;
    float weight = -1.0f;
    int phase = -1;
    unpack_phase_word(w, weight, phase);
    EXPECT_FLOAT_EQ(weight, c.back);
    EXPECT_EQ(phase, c.phase);
  }
}

TEST(PhaseSets, ListSixteenKeepsSetsAndItsHeaderCountNeverGrows) {
  OpenFile f;
  PhaseSetList list = PhaseSetList::create(f.file, 4, 3);
  EXPECT_EQ(list.kept(), 4);
  StoredSet s;
  FomRow row;
  row.cfom = 0.75f;
  row.trial = 9;
  s.figures = row.record_words();
  s.weight = {1.0f, 0.5f, 0.0f};
  s.phase = {180, 45, 0};
  list.write_set(3, s);

  PhaseSetList again = PhaseSetList::open(f.file);
  EXPECT_EQ(again.capacity(), 4);
  EXPECT_EQ(again.phases(), 3);
  const StoredSet back = again.read_set(3);
  EXPECT_EQ(back.phase, s.phase);
  EXPECT_EQ(back.weight, s.weight);
  EXPECT_FLOAT_EQ(FomRow::from_record(back.figures).cfom, 0.75f);
  EXPECT_EQ(FomRow::from_record(back.figures).trial, 9);
  EXPECT_EQ(again.read_set(1).phase, (std::vector<int>{0, 0, 0}));  // created zero

  again.write_header({0.9f, 0.8f}, {3, 1}, 2);
  again.write_header({0.7f, 0.6f, 0.5f}, {2, 4, 1}, 3);  // cannot raise the count back
  std::vector<float> ranking;
  std::vector<int> records;
  again.read_header(ranking, records);
  EXPECT_EQ(ranking, (std::vector<float>{0.7f, 0.6f}));
  EXPECT_EQ(records, (std::vector<int>{2, 4}));
}

FomRow row_of(float cfom, int trial, float mabs = 1.0f) {
  FomRow r;
  r.cfom = cfom;
  r.alcomb = cfom;
  r.cphase = 0.0f;
  r.mabs = mabs;
  r.trial = trial;
  return r;
}

TEST(PhaseSets, StoreKeepsTheBestRejectsZeroAndRepeats) {
  OpenFile f;
  PhaseSetList list = PhaseSetList::create(f.file, 2, 4);
  PhaseSetStore store(list, 2, false, false);
  CheckReflections check;
  check.numbers = {1, 3};
  const std::vector<float> w{1.0f, 1.0f, 1.0f, 1.0f};
  store.offer(row_of(0.50f, 1), w, {10, 20, 30, 40}, check, false);
  store.offer(row_of(0.00f, 2), w, {10, 20, 30, 40}, check, false);  // zero: rejected (not the first)
  EXPECT_EQ(store.zero_rejected(), 1);
  // The same figures and phases at the check reflections up to the enantiomorph: a repeat, better, so it
  // takes the place of set 1.
  store.offer(row_of(0.505f, 3), w, {350, 99, 330, 7}, check, false);
  EXPECT_EQ(store.equivalent_rejected(), 1);
  EXPECT_EQ(store.kept(), 1);
  EXPECT_EQ(store.rows()[0].trial, 3);
  // Same figures, a check phase 90 degrees away: a different set.
  store.offer(row_of(0.505f, 4), w, {100, 20, 30, 40}, check, false);
  EXPECT_EQ(store.kept(), 2);
  // Store full: a worse set is rejected, a better one replaces the lowest.
  store.offer(row_of(0.40f, 5), w, {200, 20, 200, 40}, check, false);
  store.offer(row_of(0.90f, 6), w, {300, 20, 100, 40}, check, false);
  EXPECT_EQ(store.rows()[0].trial + store.rows()[1].trial, 6 + 4);
  EXPECT_EQ(PhaseSetList::open(f.file).read_set(store.rows()[0].trial == 6 ? 1 : 2).phase[0], 300);

  std::ostringstream out;
  std::vector<float> cfom;
  std::vector<int> slots;
  RankingSummary summary;
  EXPECT_EQ(rank_phase_sets(out, list, store, 2, 0, 4, summary, false, false, cfom, slots), 0);
  ASSERT_EQ(cfom.size(), 2u);
  EXPECT_FLOAT_EQ(cfom[0], 0.90f);
  EXPECT_NE(out.str().find("  set  (trial)"), std::string::npos);
  EXPECT_NE(out.str().find("    1  (    6)"), std::string::npos) << out.str();
}

TEST(PhaseSets, WithoutCheckReflectionsNothingIsARepeat) {
  OpenFile f;
  PhaseSetList list = PhaseSetList::create(f.file, 3, 2);
  PhaseSetStore store(list, 3, false, false);
  const std::vector<float> w{1.0f, 1.0f};
  store.offer(row_of(0.5f, 1), w, {10, 20}, CheckReflections{}, false);
  store.offer(row_of(0.5f, 2), w, {10, 20}, CheckReflections{}, false);
  EXPECT_EQ(store.equivalent_rejected(), 0);
  EXPECT_EQ(store.kept(), 2);
}

TEST(PhaseSets, AllSetsUndeterminedFailAndRemoveTheList) {
  OpenFile f;
  PhaseSetList list = PhaseSetList::create(f.file, 2, 4);
  PhaseSetStore store(list, 2, false, false);
  FomRow r = row_of(0.0f, 1);
  r.undetermined = 2;  // half of 4
  store.offer(r, {0, 0, 0, 0}, {0, 0, 0, 0}, CheckReflections{}, false);
  std::ostringstream out;
  std::vector<float> cfom;
  std::vector<int> slots;
  EXPECT_EQ(rank_phase_sets(out, list, store, 1, 0, 4, RankingSummary{}, false, false, cfom, slots), -1);
  EXPECT_NE(out.str().find("all sets have undetermined phases. kob stops"), std::string::npos);
  EXPECT_NE(out.str().find("(**)"), std::string::npos);
  EXPECT_FALSE(f.file.SRLIN(16).has_value());
}

TEST(PhaseSets, TheMapCommandsReadTheSetsThePhasingKept) {
  // The index of list 16 holds only its header: a reader that took the header for the whole list saw
  // every set as zero weights and phases, and the E-map came out empty.
  OpenFile f;
  PhaseSetList list = PhaseSetList::create(f.file, 3, 4);
  const auto kept = [&](float cfom, std::vector<float> weight, std::vector<int> phase) {
    StoredSet s;
    FomRow row;
    row.cfom = cfom;
    s.figures = row.record_words();
    s.weight = std::move(weight);
    s.phase = std::move(phase);
    return s;
  };
  list.write_set(1, kept(0.40f, {0.5f, 0.5f, 0.5f, 0.5f}, {10, 20, 30, 40}));
  list.write_set(2, kept(0.96f, {1.0f, 0.25f, 0.75f, 0.0f}, {360, 90, 270, 0}));
  list.write_set(3, kept(0.31f, {0.1f, 0.1f, 0.1f, 0.1f}, {1, 2, 3, 4}));
  list.write_header({0.96f, 0.40f, 0.31f}, {2, 1, 3}, 3);

  std::ostringstream out;
  const auto best = read_phase_set(f.file, 0, out);
  ASSERT_TRUE(best.has_value()) << out.str();
  EXPECT_EQ(best->number, 1);
  EXPECT_FLOAT_EQ(best->cfom(), 0.96f);
  EXPECT_EQ(best->phases, (std::vector<int>{360, 90, 270, 0}));
  EXPECT_EQ(best->weights, (std::vector<float>{1.0f, 0.25f, 0.75f, 0.0f}));
  // Taking the best lowers its ranking, so the next map without a request takes the next set.
  const auto next = read_phase_set(f.file, 0, out);
  ASSERT_TRUE(next.has_value());
  EXPECT_FLOAT_EQ(next->cfom(), 0.40f);
  EXPECT_EQ(next->phases, (std::vector<int>{10, 20, 30, 40}));
  const auto third = read_phase_set(f.file, 3, out);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->phases, (std::vector<int>{1, 2, 3, 4}));
}

}  // namespace
