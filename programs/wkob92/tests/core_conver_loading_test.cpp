// Loading the phase relationships into the relationship table: limits, signs and phase classes of each
// kind of list, and the probabilities of the one-phase seminvariants, on small lists written here.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "job_helpers.hpp"
#include "orvex_test/temp_folder.hpp"
#include "wkob92/conver.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/job.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/symbols.hpp"

namespace {

using wkob92::Word;

Word w(int i, int j, int m) { return static_cast<Word>(wkob92::pack_relation({i, j, m})); }

// Eight reflections 100 010 001 110 101 011 111 211 and one list of each kind among them.
wkob92::CommandDriver small_lists(const char* symbol) {
  return [symbol](wkob92::Run& run, int& /*status*/) {
    wkob92::StructureFile& file = run.structure();
    std::vector<Word> list2 = wkob92::YFRM02(*wkob92::INSYM(symbol, std::nullopt));
    file.SFRML(2, list2);
    wkob92::ReflectionList list7;
    list7.header.largest = {2, 1, 1};
    list7.header.largest_e_count = 8;
    const wkob92::Hkl hkls[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}, {2, 1, 1}};
    float e = 3.0f;
    for (const auto& h : hkls) {
      wkob92::Reflection r;
      r.hkl = h;
      r.key = e;
      r.phase_word = 32 + 1;
      e -= 0.2f;
      list7.records.push_back(r);
    }
    wkob92::write_reflections(file, list7);
    // Positive triplets; word 12 of the header gives the two-phase threshold in thousandths.
    wkob92::RelationshipList l8{5, {5, 8, 0, 1500}, {}};
    for (auto [a, b, c] :
         {std::array{1, 2, -4}, std::array{1, 3, -5}, std::array{2, 3, -6}, std::array{4, 3, -7}, std::array{1, 7, -8}})
      for (Word x : {w(a, b, 0), w(c, 150, 0), Word{0}}) l8.array.push_back(x);
    wkob92::FRMXX(file, 8, l8);
    wkob92::RelationshipList l10{2, {2, 8, 0, 0}, {w(2, 5, 0), w(-7, 59, 3), 0, w(1, 6, 0), w(-7, 60, 3), 0}};
    wkob92::FRMXX(file, 10, l10);
    wkob92::RelationshipList l20{1, {1, 8, 0, 0}, {w(1, 2, -1), w(3, -7, -1), w(0, 40, 2), 0, 0, 0, 0}};
    wkob92::FRMXX(file, 20, l20);
    wkob92::RelationshipList l26{2, {2, 3, 0, 0}, {w(1, 100, 0), w(-2, 100, 0)}};
    wkob92::FRMXX(file, 26, l26);
    wkob92::RelationshipList l27{1, {1, 1, 0, 0}, {w(3, 6, -1), w(700, 750, 4), 0}};
    wkob92::FRMXX(file, 27, l27);
  };
}

struct Loaded {
  int status = 0;
  std::string listing;
  wkob92::PhaseJob job;
};

void load(const char* symbol, const std::string& directives, Loaded& out) {
  orvex_test::TempFolder tmp;
  std::tie(out.status, out.listing) =
      run_job("%structure small\n%data\n%phase\n" + directives + "%end\n", tmp,
              {{wkob92::cmd_data, small_lists(symbol)},
               {wkob92::cmd_phase, [&](wkob92::Run& run, int& st) { wkob92::CONVER(run, out.job, st); }}});
}

std::vector<wkob92::Relation> relations(const wkob92::RelationTable& table) {
  std::vector<wkob92::Relation> all;
  for (int pos = 0; pos < table.words_used();) {
    all.push_back(wkob92::DEPACC(table, 0, pos));
    pos += all.back().words;
  }
  return all;
}

struct Expected {
  std::array<int, 4> k;
  float alpha;
  int phase;
};

TEST(RelationshipLoading, EachListEntersWithItsLimitsSignsAndClasses) {
  // In P1 nothing is doubled; in P-1 triplet and quartet alphas are.
  struct Group {
    const char* symbol;
    float factor;
  };
  for (const Group g : {Group{"p 1", 1.0f}, Group{"p -1", 2.0f}}) {
    SCOPED_TRACE(g.symbol);
    Loaded l;
    load(g.symbol, "", l);
    EXPECT_FLOAT_EQ(l.job.settings.twop, 1.5f);  // from the triplet list's header
    const std::vector<Expected> expected = {
        {{3, 6, 0, 0}, 6.0f, 4},  // two-phase seminvariant 750 enters as 600, unchanged by the group
        {{1, 2, -4, 0}, 1.5f * g.factor, 0},
        {{1, 3, -5, 0}, 1.5f * g.factor, 0},
        {{2, 3, -6, 0}, 1.5f * g.factor, 0},
        {{4, 3, -7, 0}, 1.5f * g.factor, 0},
        {{1, 7, -8, 0}, 1.5f * g.factor, 0},
        {{1, 6, -7, 0}, -0.6f * g.factor, 15},  // negative triplet 60: sign and class + 12; 59 is left out
        {{1, 2, 3, -7}, -0.4f * g.factor, 14},  // negative quartet 40
    };
    const std::vector<wkob92::Relation> got = relations(l.job.table);
    ASSERT_EQ(got.size(), expected.size()) << l.listing;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].k, expected[i].k) << i;
      EXPECT_NEAR(got[i].alpha, expected[i].alpha, 1e-4) << i;
      EXPECT_EQ(got[i].phase, expected[i].phase) << i;
    }
    EXPECT_EQ(l.job.relationships, 8);
    EXPECT_NE(l.listing.find("two-phase structure seminvariants"), std::string::npos);
  }
}

TEST(RelationshipLoading, OnePhaseSeminvariantsCarryTheirProbabilityIntoThePhaseCodes) {
  Loaded l;
  load("p -1", "nneg\nnngq\n", l);
  ASSERT_EQ(l.status, 0) << l.listing;
  EXPECT_EQ(l.job.converge.n1, 2);
  // Code 1, g = 1: p = (1 + tanh 1) / 2 = 0.8808; code -2, x = 2g = 2: p = 2 x 2.4807 / (2 x 2.8636 + 1.3943).
  const double p1 = (1.0 + std::tanh(1.0)) / 2.0;
  const double p2 = 2.0 * 2.4807 / (2.0 * 2.8636 + 1.3943);
  EXPECT_NEAR(p2, 0.697, 5e-4);
  const auto& st = l.job.state;
  EXPECT_EQ(st.order_at(1), 1);
  EXPECT_EQ(st.order_at(2), 2);
  EXPECT_EQ(st.at(1).phase_code, 360 * 1000 + static_cast<int>(p1 * 100 + 0.5));
  EXPECT_EQ(st.at(2).phase_code, 360 * 1000 + static_cast<int>(p2 * 100 + 0.5));
  EXPECT_NEAR(st.at(1).weight, -p1, 1e-3);  // fixed phases carry a negative weight
  EXPECT_NE(l.listing.find("one-phase s.s. phases used"), std::string::npos);
  // Without the negative lists only the two-phase seminvariant and the five triplets are loaded.
  EXPECT_EQ(l.job.relationships, 6);
}

TEST(RelationshipLoading, NoTripletsEndTheCommand) {
  orvex_test::TempFolder tmp;
  wkob92::PhaseJob job;
  const auto [status, listing] =
      run_job("%structure none\n%data\n%phase\n%end\n", tmp,
              {{wkob92::cmd_data,
                [](wkob92::Run& run, int&) {
                  std::vector<Word> list2 = wkob92::YFRM02(*wkob92::INSYM("p 1", std::nullopt));
                  run.structure().SFRML(2, list2);
                  wkob92::ReflectionList list7;
                  list7.header.largest_e_count = 1;
                  list7.records.push_back({});
                  wkob92::write_reflections(run.structure(), list7);
                }},
               {wkob92::cmd_phase, [&](wkob92::Run& run, int& st) { wkob92::CONVER(run, job, st); }}});
  EXPECT_EQ(status, -1);
  EXPECT_NE(listing.find(" ****  error : no triplets calculated    ****"), std::string::npos) << listing;
  EXPECT_NE(listing.find(" ****  try with more active reflections ****"), std::string::npos);
}

}  // namespace
