// The HKLF card of an instruction file and the reflections read through it: the card as the solution reads
// it (continuation lines, comments, the first card before END), the cards it refuses, the model's indices and
// values of a record, and the reflection list of the space-group steps read through the project's card.
#include "orvex/symmetry/hklf_reading.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "orvex/core/file_names.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/symmetry/reflection_list.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

TEST(HklfCard, ReadAsTheSolutionReadsIt) {
  struct Case {
    const char* text;
    long line;
    std::array<double, 9> rows;  // the matrix row by row
    double code, scale;
    const char* card;
  } cases[] = {
      {"TITL x\nCELL 1 2 3 90 90 90\nHKLF 4\nEND\n", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}, 4, 1, "HKLF 4"},
      {"TITL x\nhklf 4 1 0 1 0 1 0 0 0 0 1\nEND\n", 2, {0, 1, 0, 1, 0, 0, 0, 0, 1}, 4, 1, "HKLF 4 1 0 1 0 1 0 0 0 0 1"},
      // A continuation line, a comment, commas and tabs.
      {"TITL x\nHKLF 3 0.5 =\n 0,0,1\t1 0 0 0 1 0 ! l, h, k\nEND\n",
       2,
       {0, 0, 1, 1, 0, 0, 0, 1, 0},
       3,
       0.5,
       "HKLF 3 0.5 = 0,0,1\t1 0 0 0 1 0 ! l, h, k"},
      // A matrix over three lines, the last two beginning with a blank or a tab; a comment after a mark.
      {"TITL x\nHKLF 4 1 0 1 0 = ! k, h, -l\n 1 0 0 =\n\t0 0 -1\nEND\n",
       2,
       {0, 1, 0, 1, 0, 0, 0, 0, -1},
       4,
       1,
       "HKLF 4 1 0 1 0 = ! k, h, -l 1 0 0 = \t0 0 -1"},
      // SFAC and UNIT over three lines before the card; the first continuation line of a card is part of it
      // whatever it holds, a line that begins in column 1 after it is a card of its own.
      {"SFAC C H =\n N O =\n S\nUNIT 24 =\nHKLF 4 1 0 1 0 1 0 0 0 0 1 =\n 22\nHKLF 3\nEND\n",
       7,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       3,
       1,
       "HKLF 3"},
      {"SFAC C H =\n N O =\n S\nUNIT 24 =\n 44 =\nHKLF 4 1 0 1 0 1 0 0 0 0 1\n",
       6,
       {0, 1, 0, 1, 0, 0, 0, 0, 1},
       4,
       1,
       "HKLF 4 1 0 1 0 1 0 0 0 0 1"},
      {"HKLF 4 2 =\n0 1 0 1 0 0 0 0 1 =\nREM 5 5\n",
       1,
       {0, 1, 0, 1, 0, 0, 0, 0, 1},
       4,
       2,
       "HKLF 4 2 = 0 1 0 1 0 0 0 0 1 ="},
      // Halves, and the 13th number (condensed data) taken as the card gives it.
      {"HKLF 4 1 0.5 0 0 0 1 0 0 0 1 0\n", 1, {0.5, 0, 0, 0, 1, 0, 0, 0, 1}, 4, 1, "HKLF 4 1 0.5 0 0 0 1 0 0 0 1 0"},
      // Without a card the plain HKLF 4; a card after END, or a REM that mentions one, is none.
      {"TITL x\nREM HKLF 4 1 0 1 0 1 0 0 0 0 1\nEND\nHKLF 4 1 0 1 0 1 0 0 0 0 1\n",
       0,
       {1, 0, 0, 0, 1, 0, 0, 0, 1},
       4,
       1,
       ""},
      // The first card counts.
      {"HKLF 4 1 -1 0 0 0 -1 0 0 0 1\nHKLF 4\n",
       1,
       {-1, 0, 0, 0, -1, 0, 0, 0, 1},
       4,
       1,
       "HKLF 4 1 -1 0 0 0 -1 0 0 0 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const InstructionHklfReading r = hklf_card_of_text(c.text, "x.ins");
    ASSERT_TRUE(r.ok()) << r.fault;
    EXPECT_EQ(r.card.line, c.line);
    EXPECT_EQ(r.card.card, c.card);
    EXPECT_EQ(r.card.file, "x.ins");
    EXPECT_EQ(r.card.settings.matrix.rows(), c.rows);
    EXPECT_EQ(r.card.settings.code, c.code);
    EXPECT_EQ(r.card.settings.scale, c.scale);
  }
  EXPECT_EQ(hklf_card_of_text("HKLF 4 1 0 1 0 1 0 0 0 0 1\n", "x.ins").card.place(), "the HKLF card of x.ins (line 1)");
}

TEST(HklfCard, ACardThatCannotServeIsRefusedWithItsFileAndLine) {
  struct Case {
    const char* text;
    const char* fault;
  } cases[] = {
      {"TITL\nHKLF 4 1 1 0 0\n",
       "x.ins, line 2, \"HKLF 4 1 1 0 0\": the HKLF card gives 5 numbers, which are neither n and s alone nor the nine "
       "numbers of an index matrix after them"},
      {"TITL\nHKLF 4 1 1 0 0 0 1 0 0 0 0\n",
       "x.ins, line 2, \"HKLF 4 1 1 0 0 0 1 0 0 0 0\": the index matrix of the HKLF card is singular (its determinant "
       "is below 0.01)"},
      {"TITL\nHKLF 4 1 1 0 0 0 nan 0 0 0 1\n",
       "x.ins, line 2, \"HKLF 4 1 1 0 0 0 nan 0 0 0 1\": the HKLF card cannot be read as the code and index matrix of "
       "the data (nan is not a number)"},
      {"TITL\nHKLF 4 1 1e 0 0 0 1 0 0 0 1\n",
       "x.ins, line 2, \"HKLF 4 1 1e 0 0 0 1 0 0 0 1\": the HKLF card cannot be read as the code and index matrix of "
       "the data (1e is not a number)"},
      {"TITL\nHKLF 4 0 1 0 0 0 1 0 0 0 1\n",
       "x.ins, line 2, \"HKLF 4 0 1 0 0 0 1 0 0 0 1\": the scale s of the HKLF card is not above 0"},
      // "=" glued to the last number is no continuation mark (as every reader of cards takes it): the field is
      // no number.
      {"TITL\nHKLF 4 1=\n 0 1 0 1 0 0 0 0 1\n",
       "x.ins, line 2, \"HKLF 4 1=\": the HKLF card cannot be read as the code and index matrix of the data (1= is not "
       "a "
       "number)"},
      {"TITL\nHKLF 4 1 1 0 0 0 1 0 0 0 1 0 7 7 7\n",
       "x.ins, line 2, \"HKLF 4 1 1 0 0 0 1 0 0 0 1 0 7 7 7\": the HKLF card gives 15 numbers, more than the 14 it "
       "holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(hklf_card_of_text(c.text, "x.ins").fault, c.fault);
  }
}

// The model's indices of a record, worked out by hand for each matrix; a record that a matrix of halves takes
// between lattice points gives none.
TEST(HklfCard, TheModelsIndicesAndValuesOfARecord) {
  const auto settings = [](const char* card) { return hklf_card_of_text(card, "x.ins").card.settings; };
  struct Case {
    const char* card;
    std::array<int, 3> record;
    bool whole;
    std::array<int, 3> model;
  } cases[] = {
      {"HKLF 4", {3, -2, 7}, true, {3, -2, 7}},
      {"HKLF 4 1 0 1 0 1 0 0 0 0 1", {3, -2, 7}, true, {-2, 3, 7}},
      {"HKLF 4 1 -1 0 0 0 0 1 0 1 0", {3, -2, 7}, true, {-3, 7, -2}},
      {"HKLF 4 1 0.5 0 0 0 1 0 0 0 1", {6, -2, 7}, true, {3, -2, 7}},
      {"HKLF 4 1 0.5 0 0 0 1 0 0 0 1", {5, -2, 7}, false, {}},
      // C to P: h' = (h + k) / 2, k' = (k - h) / 2, l' = l; h + k odd is no reflection of the primitive cell.
      {"HKLF 4 1 0.5 0.5 0 -0.5 0.5 0 0 0 1", {3, 1, 2}, true, {2, -1, 2}},
      {"HKLF 4 1 0.5 0.5 0 -0.5 0.5 0 0 0 1", {3, 2, 2}, false, {}},
      // Thirds, as the primitive cell of an R lattice gives them, within the solution's 0.01; the card goes on
      // on a second line, as one of 80 columns must.
      {"HKLF 4 1 0.666667 0.333333 0.333333 =\n -0.333333 0.333333 0.333333 -0.333333 -0.666667 0.333333",
       {1, 0, 1},
       true,
       {1, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const HklfRecords records(settings(c.card));
    std::array<int, 3> model{};
    EXPECT_EQ(records.indices(c.record[0], c.record[1], c.record[2], model), c.whole);
    if (c.whole) {
      EXPECT_EQ(model, c.model);
    }
  }
  // The values stay on the file's scale, whatever the card's s; amplitudes (HKLF 3) are squared,
  // sigma(F^2) = 2 F sigma(F).
  double i = 0, s = 0;
  for (const char* card : {"HKLF 4 2", "HKLF 4 0.0001", "HKLF 4 1000"}) {
    HklfRecords(settings(card)).values(10, 1, i, s);
    EXPECT_DOUBLE_EQ(i, 10) << card;
    EXPECT_DOUBLE_EQ(s, 1) << card;
  }
  for (const char* card : {"HKLF 3 1", "HKLF 3 0.01"}) {
    HklfRecords(settings(card)).values(10, 0.5, i, s);
    EXPECT_DOUBLE_EQ(i, 100) << card;
    EXPECT_DOUBLE_EQ(s, 10) << card;
  }
  HklfRecords(settings("HKLF 3 1")).values(-2, 0.5, i, s);
  EXPECT_DOUBLE_EQ(i, -4);
}

// Records between lattice points at I about 0 are the empty places of a supercell; as strong as the rest, they
// are reflections the matrix misplaces.
TEST(HklfCard, RecordsBetweenLatticePointsAreLeftOutOrTheMatrixRefused) {
  InstructionHklf card;
  card.file = "x.ins";
  card.line = 12;
  OffLattice empty;
  for (int n = 0; n < 100; ++n) empty.add(false, 200, 10);
  for (int n = 0; n < 40; ++n) empty.add(true, 0.5, 1);
  EXPECT_FALSE(empty.misfit());
  EXPECT_EQ(off_lattice_words(empty, card, "x.hkl"),
            "40 records of x.hkl (mean I/sigma(I) 0.5) fall between the reciprocal lattice points of the model (no "
            "whole indices there) through the index matrix of the HKLF card of x.ins (line 12) and are left out, as "
            "the structure solution leaves them out");
  OffLattice strong;
  for (int n = 0; n < 100; ++n) strong.add(false, 200, 10);
  for (int n = 0; n < 1000; ++n) strong.add(true, 150, 10);
  EXPECT_TRUE(strong.misfit());
  EXPECT_EQ(off_lattice_words(strong, card, "x.hkl"),
            "The index matrix of the HKLF card of x.ins (line 12) takes 1000 records of x.hkl between the reciprocal "
            "lattice points of the model (no whole indices there), and they are measured intensity as strong as "
            "the rest (mean I/sigma(I) 15.0 against 20.0): the matrix does not fit these data. Mend the card, or "
            "take it out where the file's indices are already the model's");
  EXPECT_EQ(off_lattice_words(OffLattice{}, card, "x.hkl"), "");
}

class HklfList : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_names_ = FILE_NAME_TABLE;
    clear_reflection_list();
    reset_hkl_notices();
    FILE_NAME_TABLE[file_slot::ins] = (folder_ / "x.ins").string();
    FILE_NAME_TABLE[file_slot::current_reflection_file] = (folder_ / "x.hkl").string();
  }
  void TearDown() override {
    FILE_NAME_TABLE = saved_names_;
    clear_reflection_list();
  }
  void write(const std::string& name, const std::string& text) { std::ofstream(folder_ / name) << text; }
  static std::string record(int h, int k, int l, double i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%4d%4d%4d%8.2f%8.2f\n", h, k, l, i, 1.0);
    return buf;
  }
  const orvex_test::TempFolder scratch_{"orvex-hklf"};
  const fs::path folder_ = scratch_.path();
  orvex_test::MessageBoxes boxes_;

 private:
  FileNameTable saved_names_;
};

// The list of the space-group steps holds the model's indices through the project's card, and is read anew when
// the card changes.
TEST_F(HklfList, TheReflectionListIsReadThroughTheProjectsCard) {
  write("x.hkl", record(1, 2, 3, 100) + record(4, 0, 1, 50) + record(3, 0, 1, 0.2) + record(0, 0, 0, 0));
  write("x.ins", "TITL x\nCELL 1 10 11 12 90 90 90\nHKLF 4 1 0.5 0 0 0 1 0 0 0 1\nEND\n");
  // 1 2 3 is as strong as the rest and between lattice points: the matrix does not fit.
  EXPECT_EQ(load_current_reflection_list(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("the matrix does not fit these data"), std::string::npos) << boxes_[0].text;

  boxes_.clear();
  write("x.hkl", record(2, 2, 3, 100) + record(4, 0, 1, 50) + record(3, 0, 1, 0.2) + record(0, 0, 0, 0));
  EXPECT_EQ(load_current_reflection_list(), 2);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(REFLECTION_LIST.h[0], 1);
  EXPECT_EQ(REFLECTION_LIST.h[1], 2);
  EXPECT_TRUE(reflection_list_is_current());

  write("x.ins", "TITL x\nCELL 1 10 11 12 90 90 90\nHKLF 4 1 0 1 0 1 0 0 0 0 1\nEND\n");
  EXPECT_FALSE(reflection_list_is_current());
  EXPECT_EQ(load_current_reflection_list(), 3);
  EXPECT_EQ((std::array<int, 3>{REFLECTION_LIST.h[0], REFLECTION_LIST.k[0], REFLECTION_LIST.l[0]}),
            (std::array<int, 3>{2, 2, 3}));
  EXPECT_EQ((std::array<int, 3>{REFLECTION_LIST.h[2], REFLECTION_LIST.k[2], REFLECTION_LIST.l[2]}),
            (std::array<int, 3>{0, 3, 1}));

  write("x.ins", "TITL x\nCELL 1 10 11 12 90 90 90\nHKLF 4 1 0 1\nEND\n");
  EXPECT_EQ(load_current_reflection_list(), 0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("x.ins, line 3, \"HKLF 4 1 0 1\": the HKLF card gives 4 numbers"), std::string::npos)
      << boxes_[0].text;

  // Without an instruction file the records stand as they are.
  fs::remove(folder_ / "x.ins");
  EXPECT_EQ(load_current_reflection_list(), 3);
  EXPECT_EQ(REFLECTION_LIST.h[0], 2);
}

}  // namespace
}  // namespace orvex
