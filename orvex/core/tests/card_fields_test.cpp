// Card-field splitting and decoding.
#include "orvex/core/card_fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex_test/message_boxes.hpp"
#include "xtalmath/api.hpp"

namespace orvex {
namespace {

using Boxes = orvex_test::MessageBoxes;

// Columns count from 1, as on a card; a width of 0 is an empty field.
struct Split {
  int n = 0;
  FieldColumns start{}, width{};
};

Split parse_(std::string_view line) {
  Split s;
  PARSE_(line, s.n, s.start, s.width);
  return s;
}

// A comma right after another comma or after a blank leaves an empty field, while blanks after a
// comma are skipped: "1 ,2" has three fields and "1, 2" has two.
TEST(CardFields, SplitsFieldsAtBlanksTabsAndCommas) {
  struct Case {
    std::string line;
    std::vector<std::pair<int, int>> fields;  // start, width
  } cases[] = {
      {"  12.5  7", {{3, 4}, {9, 1}}},
      {"1,,2", {{1, 1}, {3, 0}, {4, 1}}},
      {"1, 2", {{1, 1}, {4, 1}}},
      {"1 ,2", {{1, 1}, {3, 0}, {4, 1}}},
      {"", {}},
      {"   ", {}},
      {"CELL 0.71073 10", {{1, 4}, {6, 7}, {14, 2}}},
      // A tab parts fields as a blank does, alone or among blanks.
      {"CELL\t0.71073\t10", {{1, 4}, {6, 7}, {14, 2}}},
      {"1 \t 2\t,3", {{1, 1}, {5, 1}, {7, 0}, {8, 1}}},
  };
  for (const auto& c : cases) {
    const Split s = parse_(c.line);
    // Must be an ASSERT, since the loop uses s.n to index the expected fields.
    ASSERT_EQ(s.n, static_cast<int>(c.fields.size())) << c.line;
    for (int i = 0; i < s.n; ++i) {
      EXPECT_EQ(s.start[i], c.fields[i].first) << c.line << " field " << i + 1;
      EXPECT_EQ(s.width[i], c.fields[i].second) << c.line << " field " << i + 1;
    }
  }
}

TEST(CardFields, TwentyFieldsAtMostFromEitherSplitter) {
  // The leading blank is needed because PARSE does not read column one, and both splitters get the
  // same line.
  std::string line = " ";
  for (int i = 1; i <= 25; ++i) line += std::to_string(i) + " ";
  EXPECT_EQ(parse_(line).n, 20);
  Split s;
  PARSE(line, s.n, s.start, s.width);
  EXPECT_EQ(s.n, 20);
  // find returns the position, from 0, of the blank before "20". One step reaches the digit and
  // another turns the index into a column, hence 2.
  EXPECT_EQ(s.start[19], line.find(" 20 ") + 2);
}

TEST(CardFields, WideSplitterTakesAsManyFieldsAsItsArraysHold) {
  std::string line = " UNIT";
  for (int i = 1; i <= 31; ++i) line += " 2";
  std::array<int, 64> start{}, width{};
  int n = 0;
  split_card_fields(line, n, start, width);
  // UNIT and 31 numbers make 32 fields, more than the 20 of the other splitters. The last one is
  // the final character, so its column equals the length of the line.
  EXPECT_EQ(n, 32);
  EXPECT_EQ(start[31], static_cast<int>(line.size()));
  EXPECT_EQ(width[31], 1);
}

// A card over as many lines as end in "=": the first continuation line whatever it holds, a further one
// where it begins with a blank or a tab; the card's text without the marks.
TEST(CardFields, ContinuedCardsOfAnyLength) {
  struct Case {
    std::vector<std::string> lines;
    // Indexes into lines, counted from 0, of the card's first and last line.
    std::size_t first, last;
    std::string text;
  };
  // A mark before a joined line becomes one blank: "UNIT 24 =" and " 44" leave three blanks
  // between the numbers. On the last line the mark is dropped with nothing in its place. Text from
  // "!" on after a mark goes too, and an "=" inside such a remark is no mark.
  const Case cases[] = {
      {{"UNIT 24 =", " 44 =", " 22", "HKLF 4"}, 0, 2, "UNIT 24   44   22"},
      {{"SFAC C H =\r", "N O =", " S Cl  \r", "UNIT 1"}, 0, 2, "SFAC C H  N O   S Cl"},
      {{"UNIT 24=", " 44"}, 0, 0, "UNIT 24="},  // the mark is a field of its own
      {{"UNIT 24,=", " 44"}, 0, 1, "UNIT 24,  44"},
      {{"SFAC C =", "H =", "UNIT 1 2"}, 0, 1, "SFAC C  H "},  // a card of its own after the first line
      {{"UNIT 1 2 =", "\t3 =", "\t4"}, 0, 2, "UNIT 1 2  \t3  \t4"},
      {{"TITL x", "UNIT 24 =", " 44 ="}, 1, 2, "UNIT 24   44 "},  // the file ends on a mark
      {{"CELL 1 2 3"}, 0, 0, "CELL 1 2 3"},
      {{"REM a=b", " c"}, 0, 0, "REM a=b"},
      {{"UNIT 24 = ! the rest", " 44 =!", " 22 ! = no mark", " 9"}, 0, 2, "UNIT 24   44   22 ! = no mark"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lines[c.first]);
    const std::size_t last = last_card_line(c.lines, c.first);
    EXPECT_EQ(last, c.last);
    // Joins up to the line just found, so a wrong end shows in both expectations.
    EXPECT_EQ(joined_card(c.lines, c.first, last), c.text);
  }
}

TEST(CardFields, OldSplitterSkipsColumnOneCapsWidthAndLeavesArrays) {
  Split s;
  // -7 cannot be a column or a width, so it shows which elements the splitter wrote.
  s.start.fill(-7);
  s.width.fill(-7);
  // The X in column 1 is skipped. The 50 letters fill columns 2 to 51 and are reported as 40 wide,
  // yet the next field is found at column 53, past the whole word.
  const std::string line = "X" + std::string(50, 'A') + " B";
  PARSE(line, s.n, s.start, s.width);
  ASSERT_EQ(s.n, 2);
  EXPECT_EQ(s.start[0], 2);
  EXPECT_EQ(s.width[0], 40);
  EXPECT_EQ(s.start[1], 53);
  EXPECT_EQ(s.start[2], -7);  // not cleared
  // Column 146 on is not scanned.
  const std::string far = std::string(145, ' ') + "Z";
  PARSE(far, s.n, s.start, s.width);
  EXPECT_EQ(s.n, 0);
  // PARSE_ caps at 99.
  const Split w = parse_(std::string(120, 'Q'));
  EXPECT_EQ(w.width[0], 99);
}

TEST(CardFields, RealFieldsReadAsFortranFw0) {
  struct Case {
    std::string field;
    double value;
  } cases[] = {{"12", 12.0}, {"1.5E2", 150.0}, {"-0.25", -0.25}, {".5", 0.5}, {"+3.", 3.0}};
  for (const auto& c : cases) {
    // Two blanks put the field at column 3, the start passed below. The values of -1 show that
    // both results are really written.
    const std::string line = "  " + c.field;
    double v = -1;
    int ierr = -1;
    FFORMT_(line, 3, static_cast<int>(c.field.size()), v, ierr, 1);
    EXPECT_EQ(ierr, 0) << c.field;
    EXPECT_DOUBLE_EQ(v, c.value) << c.field;
  }
}

// The last argument decides on the box: 1 keeps quiet and 0 shows it. The error is reported and
// the value set to 0 in either case.
TEST(CardFields, BadRealShowsMarkerUnderFieldUnlessQuiet) {
  const std::string line = "CELL 12a ";
  double v = 5;
  int ierr = 0;
  {
    Boxes boxes;
    FFORMT_(line, 6, 3, v, ierr, 1);
    EXPECT_EQ(ierr, 1);
    EXPECT_EQ(v, 0);
    EXPECT_TRUE(boxes.empty());
  }
  Boxes boxes;
  FFORMT_(line, 6, 3, v, ierr, 0);
  EXPECT_EQ(ierr, 1);
  ASSERT_EQ(boxes.size(), 1u);
  // The field starts in column 6, so five blanks come before the marker. The fixed-width font is
  // what makes the two lines agree.
  const std::string expected =
      "Message from floating point decoder FFORMT :%nlIllegal character in field starting at the "
      "_ marker in this line  %nl%fn[Courier New]CELL 12a%nl     _";
  EXPECT_EQ(boxes[0].text, expected);
}

TEST(CardFields, EmptyAndOverlongFields) {
  int iv = 9, ierr = 9;
  // A width of 0 is no error and reads as 0, replacing the old 9.
  IFORMT_("abc", 1, 0, iv, ierr, 0);
  EXPECT_EQ(iv, 0);
  EXPECT_EQ(ierr, 0);

  Boxes boxes;
  std::string t = "old";
  const std::string line(130, 'A');
  // A width of 120 is refused, and the old text is cleared instead of being filled with a part of
  // the field.
  AFORMT_(line, 1, 120, t, ierr, 1);
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(t.empty());
  EXPECT_TRUE(boxes.empty());

  AFORMT_("  Fe1 ", 3, 3, t, ierr, 0);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(t, "Fe1");

  // A decimal point is an error for an integer, even where the value is whole.
  IFORMT_(" 1.0", 2, 3, iv, ierr, 1);
  EXPECT_EQ(ierr, 1);
  IFORMT_(" -42", 2, 3, iv, ierr, 1);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(iv, -42);
}

// Unlike the decoders with an underscore, these leave a number unchanged on failure and also set a
// status: 22 for a real, 23 for an integer and 21 for text.
TEST(CardFields, OldDecodersSetReaderStatusAndKeepValue) {
  int flag = 5, status = 0;
  double v = 7.5;
  Boxes boxes;
  // "1" stands in column 8 and the faulty "0.1x" in columns 11 to 14.
  const std::string card = " C1    1  0.1x";
  FFORMT(card, 11, 4, v, flag, status);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(status, 22);
  EXPECT_EQ(v, 7.5);
  ASSERT_EQ(boxes.size(), 1u);
  // The box shows the card without its first column and counts in that shortened text, so column
  // 11 is named as 10.
  EXPECT_EQ(boxes[0].text,
            "Message from FFORMT:%nlIllegal character in field starting 10 in this line:%nl"
            "C1    1  0.1x");

  int iv = 3;
  IFORMT(card, 11, 4, iv, flag, status);
  EXPECT_EQ(status, 23);
  EXPECT_EQ(iv, 3);

  std::string text = "keep";
  // A width of 0 succeeds and keeps the old text, whereas the 81 below fails and clears it.
  AFORMT(card, 2, 0, text, flag, status);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(text, "keep");
  AFORMT(std::string(100, 'B'), 2, 81, text, flag, status);
  EXPECT_EQ(status, 21);
  EXPECT_TRUE(text.empty());

  FFORMT(card, 8, 1, v, flag, status);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(v, 1.0);

  // A caller that names the file and the line tells the failure itself: the decoders show no box of theirs.
  boxes.clear();
  FFORMT(card, 11, 4, v, flag, status, FieldErrorBox::told_by_caller);
  EXPECT_EQ(status, 22);
  IFORMT(card, 11, 4, iv, flag, status, FieldErrorBox::told_by_caller);
  EXPECT_EQ(status, 23);
  AFORMT(std::string(100, 'B'), 2, 81, text, flag, status, FieldErrorBox::told_by_caller);
  EXPECT_EQ(flag, 1);
  EXPECT_EQ(status, 21);
  EXPECT_TRUE(boxes.empty());
}

// An angle close to 90 or 120 is set to it and its uncertainty to 0. The distance counts and not
// the uncertainty: 120.010 is moved although it is five times 0.002 away, while 89.980, off by
// 0.020, stays.
TEST(CardFields, Cad4CellLineSnapsSpecialAngles) {
  // 3X F9.4 2X F8.4 9X F9.3 2X F8.3
  auto line = [](const char* len, const char* lsu, const char* ang, const char* asu) {
    // The fields are read by column, so the strings passed in must keep their widths of 9, 8, 9
    // and 8 characters.
    return std::string("   ") + len + "  " + lsu + "         " + ang + "  " + asu;
  };
  struct Case {
    std::string line;
    double l, ls, a, as;
  } cases[] = {
      {line("  10.1234", "  0.0012", "   89.999", "   0.002"), 10.1234, 0.0012, 90, 0},
      {line("  10.1234", "  0.0012", "   89.980", "   0.002"), 10.1234, 0.0012, 89.98, 0.002},
      {line("   7.5000", "  0.0010", "  120.010", "   0.002"), 7.5, 0.001, 120, 0},
      {line("   7.5000", "  0.0010", "  101.250", "   0.010"), 7.5, 0.001, 101.25, 0.01},
  };
  for (const auto& c : cases) {
    double l, ls, a, as;
    ASSERT_TRUE(DECODE_LINE(c.line, l, ls, a, as)) << c.line;
    EXPECT_DOUBLE_EQ(l, c.l);
    EXPECT_DOUBLE_EQ(ls, c.ls);
    EXPECT_DOUBLE_EQ(a, c.a) << c.line;
    EXPECT_DOUBLE_EQ(as, c.as) << c.line;
  }
  // Starting from 1 shows that a refused line sets the length to 0 and does not keep the old
  // value.
  double l = 1, ls = 1, a = 1, as = 1;
  EXPECT_FALSE(DECODE_LINE("   not a cell line at all, really", l, ls, a, as));
  EXPECT_EQ(l, 0);
}

// The numbers are those of the SHELX LATT card: 1 for P, 2 for I, 3 for R, 4 for F, and 5, 6 and 7
// for A, B and C. The zero vector is part of the list, so a primitive lattice has one entry.
TEST(CardFields, LatticeNumberOfCentringVectors) {
  using V = xtalmath::Vec3;
  struct Case {
    std::vector<V> v;
    int latt;
  } cases[] = {
      {{{0, 0, 0}}, 1},
      {{{0, 0, 0}, {0, 0.5, 0.5}}, 5},
      {{{0, 0, 0}, {0.5, 0, 0.5}}, 6},
      {{{0, 0, 0}, {0.5, 0.5, 0}}, 7},
      {{{0, 0, 0}, {0.5, 0.5, 0.5}}, 2},
      {{{0, 0, 0}, {2. / 3, 1. / 3, 1. / 3}, {1. / 3, 2. / 3, 2. / 3}}, 3},
      {{{0, 0, 0}, {0, 0.5, 0.5}, {0.5, 0, 0.5}, {0.5, 0.5, 0}}, 4},
  };
  for (const auto& c : cases) EXPECT_EQ(SXLAT(c.v, static_cast<int>(c.v.size())), c.latt);
}

}  // namespace
}  // namespace orvex
