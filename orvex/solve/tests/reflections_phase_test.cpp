// Phase 2 in the run's state: instructions read by phase 1, then the reflection file reduced into
// the listing, the result file, the word areas and the scratch units.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core_fixture.hpp"
#include "orvex/solve/phases.hpp"
#include "orvex/solve/state.hpp"

namespace orvex::core_test {
namespace {

const std::string p21_cards =
    "TITL test in P2(1)\n"
    "CELL 0.71073 7.716 8.6638 10.8118 90 102.982 90\n"
    "LATT -1\n"
    "SYMM -X, 1/2+Y, -Z\n"
    "SFAC C H O\n"
    "UNIT 24 44 22\n";

class ReductionPhase : public SolverFolder {
 protected:
  // Phase 1 on `ins`, then phase 2 on `hkl` (the reflection file, unless the reflections follow
  // the instructions). False when the run ended with an error.
  bool run(const std::string& ins, const std::string& hkl = {}) {
    write_ins(ins);
    write_text(folder / "test.hkl", hkl);
    prepare_run();
    SolverControl& c = st->ctl;
    st->open_result(folder / (st->text.job_name + ".res"));
    bool ok = true;
    try {
      SX2A(*st);
      if (c.reflection_unit() != c.instruction_unit()) {
        st->close_instructions();
        st->open_reflections(folder / "test.hkl");
      }
      SX2B(*st);
    } catch (const SolverRunEnded&) {
      ok = false;
    }
    st->close_instructions();
    st->close_reflections();
    st->close_listing();
    st->close_result();
    return ok;
  }

  // The words of scratch unit A, block by block, up to the record with packed index 0.
  std::vector<std::array<float, 4>> unique_records() {
    std::vector<std::array<float, 4>> out;
    std::vector<SolverWord> block(4096);
    st->scratch_a.rewind();
    while (st->scratch_a.read(block))
      for (int i = 0; i + 4 <= 4096 - 2 + 1; i += 4) {
        if (block[static_cast<std::size_t>(i)] < 0.5f) return out;
        out.push_back({block[static_cast<std::size_t>(i)], block[static_cast<std::size_t>(i) + 1],
                       block[static_cast<std::size_t>(i) + 2], block[static_cast<std::size_t>(i) + 3]});
      }
    ADD_FAILURE() << "no end record";
    return out;
  }
};

TEST_F(ReductionPhase, ListingWindowAndUniqueRecords) {
  const std::string hkl =
      "   1   2   3  100.00    5.00\n"
      "  -1  -2  -3  140.00    5.00\n"
      "   0   3   0 1000.00   10.00\n"
      "   0   4   0    9.00    5.00\n"
      "   2   0   1  400.00    8.00\n"
      "   0   0   0    0.00    0.00\n";
  ASSERT_TRUE(run(p21_cards + "HKLF 4\n", hkl));
  const auto l = listing();
  EXPECT_TRUE(contains_line(l,
                            "    0.00    3.00    0.00     1000.00     10.00     Observed but "
                            "should be systematically absent"));
  EXPECT_TRUE(contains_line(l, "       5  Reflections read, of which     1  rejected"));
  EXPECT_TRUE(contains_line(l, "   1   2   3      123.33      3.54     20.00"));
  EXPECT_TRUE(contains_line(l, "       3  Unique reflections, of which      2  observed"));
  EXPECT_TRUE(contains_line(l, " NUMBER OF UNIQUE DATA AS A FUNCTION OF RESOLUTION IN ANGSTROMS"));
  EXPECT_TRUE(contains_line(window, " Systematic absence violations:    1    Bad equivalents:    1"));

  // 0 4 0, 2 0 1 (as its representative), 1 2 3, in packed order; 0 4 0 unobserved (2σ ≥ 9).
  const auto r = unique_records();
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0][0], 800.0f);
  EXPECT_LT(r[0][1], 0);
  EXPECT_FLOAT_EQ(r[0][3], 0.5f + 2 * 55);  // ε = 2, 100 σ / mean = 55.6
  EXPECT_EQ(r[2][0], 1 + 400 + 120000.0f);
  EXPECT_FLOAT_EQ(r[2][1], std::sqrt(1184 / 9.6f));
  for (std::size_t i = 1; i < r.size(); ++i) EXPECT_LT(r[i - 1][0], r[i][0]);

  // What phase 3 reads: the largest indices and sin²θ, the memory figures.
  EXPECT_EQ(st->limits.max_index, (std::array<float, 3>{2, 4, 3}));
  EXPECT_GT(st->limits.max_sin2, 0);
  EXPECT_EQ(st->limits.merge_words, 15);  // three accumulators
  EXPECT_GE(st->ctl.words_in_use(), st->ctl.list_pointer(6) + 8);
  // Lattice translations lose their offset (phase 3 puts it back).
  EXPECT_EQ(st->D(st->ctl.list_pointer(1) + 13), 0.0f);
}

TEST_F(ReductionPhase, ReflectionsAfterTheInstructionsAndMergedDataInTheResultFile) {
  const std::string ins = p21_cards +
                          "LIST 4\nHKLF -4\n"
                          "   1   0   0123456.7   100.0\n"
                          "   0   0   0    0.00    0.00\n";
  ASSERT_TRUE(run(ins));
  const std::string res = read_file(folder / "test.res");
  EXPECT_NE(res.find("HKLF -4 \n   1   0   0  123.46    0.10 \n   0   0   0    0.00    0.00 \n"), std::string::npos)
      << res;
  EXPECT_TRUE(contains_line(listing(), "       1  Reflections read, of which     0  rejected"));
}

TEST_F(ReductionPhase, BadCondensedDataEndTheRun) {
  const std::string good = "1015123400002249\n";
  ASSERT_TRUE(run(p21_cards + "HKLF 1\n", good));
  EXPECT_TRUE(contains_line(listing(), " Checksum O.K."));

  const std::string bad = "1015123400002248\n";
  EXPECT_FALSE(run(p21_cards + "HKLF 1\n", bad));
  EXPECT_TRUE(contains_line(listing(), " ** BAD CONDENSED DATA **"));
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), "BAD CONDENSED DATA");
}

// FMAP 5 with HKLF 3: the reflections as read and transformed, neither reduced nor merged; the
// closing 0 0 0 record is not counted.
TEST_F(ReductionPhase, UnmergedPath) {
  const std::string hkl =
      "  -1   2   3   10.00    1.00\n"
      "   1   2   3   12.00    1.00\n"
      "   x   2   3   12.00    1.00\n"
      " 120   0   0   12.00    1.00\n"
      "   0   0   0    0.00    0.00\n";
  ASSERT_TRUE(run(p21_cards + "FMAP 5\nHKLF 3\n", hkl));
  EXPECT_TRUE(contains_line(listing(), "       4  Reflections read, of which     2  rejected"));
  std::vector<SolverWord> block(4096);
  st->scratch_d.rewind();
  ASSERT_TRUE(st->scratch_d.read(block));
  EXPECT_EQ(block[0], -1 + 400 + 120000.0f);
  EXPECT_EQ(block[1], 10.0f);
  EXPECT_EQ(block[2], 1.0f);
  EXPECT_EQ(block[3], 1 + 400 + 120000.0f);
  EXPECT_EQ(block[6], 0.0f);
  EXPECT_EQ(st->ctl.method_switch(), st->ctl.list_pointer(6) + 4);
}

// PSEE with FMAP 3 and HKLF 7: one value per record; the PATSEE list holds the packed index and
// √|value|, scaled so that the largest is 3.
TEST_F(ReductionPhase, PatseeList) {
  const std::string hkl =
      "   1   0   0   16.00\n"
      "   0   1   0    4.00\n"
      "   0   0   0    0.00\n";
  ASSERT_TRUE(run(p21_cards + "PSEE\nFMAP 3\nHKLF 7\n", hkl));
  EXPECT_TRUE(contains_line(listing(), "       2  Reflections read, of which     0  rejected"));
  const int first = st->ctl.list_pointer(6) + 8;
  EXPECT_EQ(st->ctl.method_switch(), first + 4);
  EXPECT_EQ(st->D(first), 1.0f);
  EXPECT_FLOAT_EQ(st->D(first + 1), 3.0f);
  EXPECT_EQ(st->D(first + 4), 200.0f);
  EXPECT_FLOAT_EQ(st->D(first + 5), 1.5f);
  // PSEE's limit (the sine of half the wavelength by default) squared, within the data.
  EXPECT_FLOAT_EQ(st->patt.psee_sin2_limit(), std::min(0.71073f * 0.71073f / 4, st->limits.max_sin2));
}

// A blank line among the records, of blanks, a tab or nothing, is passed over and the records after it
// read, by the reduction and by the unmerged path alike: the counts of the file without it, and a note
// in the listing naming the line, as a refinement program may take it for the end of the data.
TEST_F(ReductionPhase, BlankLinesAmongTheRecordsArePassedOverAndNamed) {
  const std::string records[] = {
      "   1   2   3  100.00    5.00\n", "  -1  -2  -3  140.00    5.00\n", "   0   3   0 1000.00   10.00\n",
      "   0   4   0    9.00    5.00\n", "   2   0   1  400.00    8.00\n",
  };
  const std::string end = "   0   0   0    0.00    0.00\n";
  const std::string clean = records[0] + records[1] + records[2] + records[3] + records[4] + end;
  // The listing's counts: of the reading, of the merge, the largest indices.
  const auto counts = [this] {
    std::vector<std::string> kept;
    for (const std::string& line : listing())
      if (line.find("Reflections read") != std::string::npos || line.find("Unique reflections") != std::string::npos ||
          line.find("Maximum h, k, l") != std::string::npos)
        kept.push_back(line);
    return kept;
  };
  for (const char* cards : {"HKLF 4\n", "FMAP 5\nHKLF 3\n"}) {
    SCOPED_TRACE(cards);
    ASSERT_TRUE(run(p21_cards + cards, clean));
    const std::vector<std::string> expected = counts();
    ASSERT_TRUE(contains_line(expected, "       5  Reflections read, of which     1  rejected") ||
                contains_line(expected, "       5  Reflections read, of which     0  rejected"));
    for (const char* blank : {"\n", "\t\n", "   \r\n"}) {
      SCOPED_TRACE(testing::PrintToString(blank));
      ASSERT_TRUE(run(p21_cards + cards, records[0] + records[1] + blank + records[2] + records[3] + records[4] + end));
      EXPECT_EQ(counts(), expected);
      EXPECT_TRUE(contains_line(listing(),
                                " test.hkl line 3 is blank: it was passed over and the reflections after it read (a "
                                "refinement program may take a blank line for the end of the data)"));
    }
  }
}

// A reflection file of another layout (the UNIMERGE export, or text where the records should be) ends the
// run with the reader's words before anything is computed from it: the project's result file stays as it
// was, on the reduction's path as on the unmerged one.
TEST_F(ReductionPhase, AFileOfAnotherLayoutEndsTheRunAndKeepsTheResult) {
  const std::string unimerge =
      "    1    2    3    100.00      5.00    1 -0.50000  0.50000  0.70711  0.50000 -0.50000  0.70711\n"
      "   -1   -2   -3    140.00      5.00    1 -0.50000  0.50000  0.70711  0.50000 -0.50000  0.70711\n";
  // Text before the records: a file that opens with twenty lines that are none is of another layout.
  std::string text;
  for (int i = 0; i < 20; ++i) text += "measured again after the crystal moved\n";
  text += "   1   2   3  100.00    5.00\n   2   0   1  400.00    8.00\n   0   0   0    0.00    0.00\n";
  struct Case {
    const std::string& hkl;
    const char* why;
  };
  const Case cases[] = {
      {unimerge,
       "test.hkl line 1 is a UNIMERGE record (3I5,2F10.0,I5), not a SHELX HKLF 4 record (3I4,2F8.0,I4): the file is "
       "of another layout and was not read; the result file was not changed"},
      {text,
       "lines 1 to 20 of test.hkl are not SHELX HKLF 4 records (3I4,2F8.0,I4): the file is of another layout and was "
       "not read; the result file was not changed"},
  };
  for (const Case& c : cases) {
    for (const char* cards : {"HKLF 4\n", "FMAP 5\nHKLF 3\n"}) {
      SCOPED_TRACE(cards);
      write_text(folder / "test.res", "TITL the old result\nEND\n");
      boxes.clear();
      EXPECT_FALSE(run(p21_cards + cards, c.hkl));
      EXPECT_TRUE(contains_line(listing(), std::string(" ** ") + c.why + " **"));
      ASSERT_FALSE(boxes.empty());
      EXPECT_EQ(boxes.back(), c.why);
      EXPECT_EQ(read_file(folder / "test.res"), "TITL the old result\nEND\n");
    }
  }
}

// The PATSEE list lives in SOLVER_DATA; data that would run past its end stop the run with a
// message instead of overwriting memory.
TEST_F(ReductionPhase, PatseeListOverflow) {
  std::string hkl;
  char line[40];
  for (int h = 1; h <= 40; ++h)
    for (int k = 0; k <= 40; ++k)
      for (int l = 0; l <= 40; ++l) {
        std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f\n", h, k, l, 10.0);
        hkl += line;
      }
  const std::string big_cell =
      "TITL big\nCELL 0.71073 100 100 100 90 90 90\nLATT -1\n"
      "SFAC C\nUNIT 1000\n";
  EXPECT_FALSE(run(big_cell + "PSEE\nFMAP 3\nHKLF 7\n", hkl));
  EXPECT_TRUE(contains_line(listing(), " ** TOO MANY REFLECTIONS FOR PSEE **"));
}

}  // namespace
}  // namespace orvex::core_test
