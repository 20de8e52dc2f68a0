// Tests of the xtalmath text helpers.
#include "xtalmath/text.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace xtalmath;

// LENG gives a 1-based position, so leading blanks count: "  A" gives 3, not 1. The result doubles
// as the length without trailing blanks, and 0 stands for both an empty and an all-blank text.
TEST(Leng, PositionOfLastNonBlank) {
  const struct {
    std::string text;
    int expected;
  } cases[] = {{"", 0}, {"    ", 0}, {"AB  ", 2}, {"  A", 3}, {"A B ", 3}, {"X", 1}};
  for (const auto& c : cases) EXPECT_EQ(LENG(c.text), c.expected) << '"' << c.text << '"';
}

TEST(Case, ConvertsOnlyAsciiLetters) {
  // The neighbours of the letter ranges (` { @ [) must stay.
  std::string text = "a-Z_z9`{@[ m";
  // Both calls change the string in place, so LOCASE starts from the upper-case text. The Z that
  // was a capital at the start therefore ends as z, and the pair does not restore the input.
  UPCASE(text);
  EXPECT_EQ(text, "A-Z_Z9`{@[ M");
  LOCASE(text);
  EXPECT_EQ(text, "a-z_z9`{@[ m");
}

// trim, trim_right and trim_left stop at the first character that is not a blank, and a tab counts
// as such: " \t x\r\n" keeps its tab and line end. trim_white takes tabs, CR and LF off both ends
// as well.
TEST(WorkingText, TrimsBlanksOnlyUnlessAskedForWhiteSpace) {
  const struct {
    std::string_view text, both, right, left, white;
  } cases[] = {
      {"", "", "", "", ""},
      {"   ", "", "", "", ""},
      {"  C1 N2  ", "C1 N2", "  C1 N2", "C1 N2  ", "C1 N2"},
      {"\tHKLF 4\r", "\tHKLF 4\r", "\tHKLF 4\r", "\tHKLF 4\r", "HKLF 4"},
      {" \t x\r\n", "\t x\r\n", " \t x\r\n", "\t x\r\n", "x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim(c.text), c.both) << c.text;
    EXPECT_EQ(trim_right(c.text), c.right) << c.text;
    EXPECT_EQ(trim_left(c.text), c.left) << c.text;
    EXPECT_EQ(trim_white(c.text), c.white) << c.text;
    // is_blank is held to the result of trim, not of trim_white: it is true in the rows where
    // taking off plain blanks leaves nothing.
    EXPECT_EQ(is_blank(c.text), c.both.empty()) << c.text;
  }
}

TEST(WorkingText, CaseAndComparisonAreAscii) {
  // Bytes above 127 (a UTF-8 Angstrom sign) and the neighbours of the letter ranges stay as they are.
  EXPECT_EQ(upper("c12h22o11 \xc3\x85 `{@["), "C12H22O11 \xc3\x85 `{@[");
  EXPECT_EQ(lower("SFAC C H \xc3\x85"), "sfac c h \xc3\x85");
  EXPECT_TRUE(iequals("Hklf", "HKLF"));
  // Trailing blanks count here, unlike in a Fortran comparison, which pads the shorter text.
  EXPECT_FALSE(iequals("HKLF", "HKLF "));
  // [ and { differ by the same single bit (0x20) as a capital and its small letter, so folding
  // case by that bit without a range check would make them equal.
  EXPECT_FALSE(iequals("[", "{"));
  EXPECT_TRUE(starts_with_nocase("sucrose.HKL", "SUCROSE"));
  // A text shorter than the prefix is a plain false; the comparison must not run past its end. The
  // suffix check below has the same edge.
  EXPECT_FALSE(starts_with_nocase("suc", "sucrose"));
  EXPECT_TRUE(ends_with_nocase("sucrose.HKL", ".hkl"));
  EXPECT_FALSE(ends_with_nocase("hkl", ".hkl"));
}

TEST(WorkingText, PaddedCutsOrFillsToTheWidth) {
  EXPECT_EQ(padded("C1", 4), "C1  ");
  EXPECT_EQ(padded("C(12)A", 4), "C(12");
  EXPECT_EQ(padded("", 3), "   ");
  EXPECT_EQ(padded("ABC", 0), "");
}

// TRIM shifts the text to the left end and TRIMR to the right end, both in place. Outer blanks
// change sides but none is lost, so "  AB " stays five characters long, and the blank inside " A B
// " is kept.
TEST(Justify, KeepsTheDeclaredLength) {
  const struct {
    std::string text, left, right;
  } cases[] = {
      {"  AB ", "AB   ", "   AB"}, {"AB  ", "AB  ", "  AB"}, {"    ", "    ", "    "}, {"", "", ""},
      {" A B ", "A B  ", "  A B"}, {"XY", "XY", "XY"},
  };
  for (const auto& c : cases) {
    std::string left = c.text;
    TRIM(left);
    EXPECT_EQ(left, c.left) << '"' << c.text << '"';
    std::string right = c.text;
    TRIMR(right);
    EXPECT_EQ(right, c.right) << '"' << c.text << '"';
  }
}

// Without a length the result is as long as the non-blank characters found. With one it is exactly
// that long: ABC is filled with blanks to 6 or cut to AB at 2.
TEST(ContractString, ClosesUpAndFitsTheResultLength) {
  EXPECT_EQ(CONTRACTSTRING("A B  C"), "ABC");
  EXPECT_EQ(CONTRACTSTRING("A B  C", 6), "ABC   ");
  EXPECT_EQ(CONTRACTSTRING("A B  C", 2), "AB");
  EXPECT_EQ(CONTRACTSTRING("   "), "");
  // Only the first 1000 characters count: X is the 1000th, Y the 1001st.
  EXPECT_EQ(CONTRACTSTRING(std::string(999, ' ') + "XY"), "X");
}

TEST(ShortName, TakesWhatFollowsTheLastSeparator) {
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:\\data\\proj\\struct.ins", "struct.ins"},
      {"struct.ins", "struct.ins"},
      {"struct.ins     ", "struct.ins"},
      {"/home/user/proj/x.hkl   ", "x.hkl"},
      {"C:\\data/sub\\f.txt", "f.txt"},
      {"dir\\my file.txt  ", "my file.txt"},
      {"C:\\data\\", ""},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(SHORTNAME(c.path), c.expected) << '"' << c.path << '"';
  // The optional length fixes the size of the result: the five characters of b.ins get five blanks
  // here, and are cut to three below.
  EXPECT_EQ(SHORTNAME("a\\b.ins", 10), "b.ins     ");
  EXPECT_EQ(SHORTNAME("a/b.ins", 3), "b.i");
}

// The whole first field must be an integer: 4X2 fails instead of giving 4, and 2147483648, one
// above INT_MAX, fails instead of wrapping. A failure sets the value to 0 and ierr to 1, so a 0
// means something only together with ierr.
TEST(ReadIBuf, ReadsTheFirstField) {
  // Leading zeros stretch a field without changing its value. With a blank in front, the zeros
  // fill columns 2 to 79 and the 7 lands in column 80; that field has 79 characters and is still
  // accepted.
  const std::string zeros78(78, '0');
  const struct {
    std::string text;
    int value, ierr;
  } cases[] = {
      {"  42  17", 42, 0},
      {"-17", -17, 0},
      {"+5 x", 5, 0},
      {"007", 7, 0},
      {"2147483647", INT_MAX, 0},
      {"-2147483648", INT_MIN, 0},
      {"2147483648", 0, 1},
      {"    ", 0, 1},
      {"", 0, 1},
      {"4X2", 0, 1},
      {"12.0", 0, 1},
      {"-", 0, 1},
      {"+ 5", 0, 1},
      // 79 columns read: 7; 80 non-blank columns leave no blank to end the field.
      {zeros78 + "7", 7, 0},
      {zeros78 + "07", 0, 1},
      // Only the first 80 columns are looked at: the 9 in column 81 is not part of the field.
      {" " + zeros78 + "79", 7, 0},
      // First 80 columns blank: no field there even though the text goes on.
      {std::string(80, ' ') + "5", 0, 1},
  };
  for (const auto& c : cases) {
    // Start values that no case expects, so an output that the call leaves unset shows up as a
    // failure.
    int value = -99;
    int ierr = -99;
    READIBUF(c.text, value, ierr);
    EXPECT_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(ierr, c.ierr) << '"' << c.text << '"';
  }
}

// The exponent may start with E or D in either case, or with just its sign: 1.5+2 is 150. A letter
// without digits after it fails. Underflow and overflow differ: 1e-400 is accepted as 0, while
// 1e400 gives 0 with ierr 1.
TEST(ReadRBuf, ReadsFortranRealFields) {
  const struct {
    std::string text;
    double value;
    int ierr;
  } cases[] = {
      {"12", 12.0, 0},       {"1.5E2 more text", 150.0, 0},
      {"1.5D2", 150.0, 0},   {"1.5e+2", 150.0, 0},
      {"1.5d-2", 0.015, 0},  {"1.5+2", 150.0, 0},
      {"1.5-2", 0.015, 0},   {"-.5", -0.5, 0},
      {"5.", 5.0, 0},        {"  3.25  x", 3.25, 0},
      {"+0.125E1", 1.25, 0}, {"1e-400", 0.0, 0},
      {"1e400", 0.0, 1},     {"1.5E", 0.0, 1},
      {"1.5E+", 0.0, 1},     {"E5", 0.0, 1},
      {".", 0.0, 1},         {"abc", 0.0, 1},
      {"1,5", 0.0, 1},       {"1.5.2", 0.0, 1},
      {"1.5E2x", 0.0, 1},    {"   ", 0.0, 1},
  };
  for (const auto& c : cases) {
    double value = -99.0;
    int ierr = -99;
    READRBUF(c.text, value, ierr);
    EXPECT_DOUBLE_EQ(value, c.value) << '"' << c.text << '"';
    EXPECT_EQ(ierr, c.ierr) << '"' << c.text << '"';
  }
}

TEST(AtomLabelBrackets, PtBrkAndRmBrk) {
  const struct {
    std::string label;
    // The length the label may grow to, which can exceed its present one. C12 at 8 becomes the
    // five characters C(12), without padding.
    std::size_t declared;
    std::string bracketed;
  } cases[] = {
      {"C12", 8, "C(12)"},
      {"C12     ", 8, "C(12)   "},
      {"C12 ", 4, "C(12"},
      {"CL1A", 8, "CL(1A)"},
      {"Cl1a    ", 8, "Cl(1a)  "},
      {"O1W", 8, "O(1W)"},
      {"C12345", 8, "C(12345)"},
      {"C123456", 8, "C(123456"},
      {"C1234567", 8, "C1234567"},
      {"C(12)", 8, "C(12)"},
      {"CL", 8, "CL"},
      {"C", 8, "C"},
      {"        ", 8, "        "},
      {"", 8, ""},
  };
  for (const auto& c : cases) {
    std::string label = c.label;
    // The brackets enclose the part from the first digit on. If room runs out the closing one is
    // dropped: C123456 becomes C(123456, already 8 long. A label that fills the width, has no
    // digit or is bracketed already stays as it is.
    PTBRK(label, c.declared);
    EXPECT_EQ(label, c.bracketed) << '"' << c.label << '"';
  }

  // RMBRK keeps the length of the string: each bracket taken out comes back as a blank at the end,
  // so C(12) becomes C12 and two blanks. A lone opening bracket is removed too.
  const struct {
    std::string label, plain;
  } removals[] = {
      {"C(12)", "C12  "}, {"C(12)   ", "C12     "}, {"CL(1A)", "CL1A  "},
      {"C(12", "C12 "},   {"C12", "C12"},           {"   ", "   "},
  };
  for (const auto& c : removals) {
    std::string label = c.label;
    RMBRK(label);
    EXPECT_EQ(label, c.plain) << '"' << c.label << '"';
  }
}

// The round trip is exact because the label has blanks to spare: the two brackets use up two of
// them and RMBRK gives them back. An unpadded C12 would come back with two blanks added.
TEST(AtomLabelBrackets, RoundTripOfAPaddedLabel) {
  std::string label = "N3B     ";
  PTBRK(label);
  EXPECT_EQ(label, "N(3B)   ");
  RMBRK(label);
  EXPECT_EQ(label, "N3B     ");
}

// Long texts folded at their blanks: no piece over the width unless it holds a word longer than the width (a
// path), which stands whole (with a few short words before it); no blank at a fold; a short text as it is.
TEST(FoldAtBlanks, PiecesOfAtMostTheWidth) {
  // Words are gathered while the piece fits: at width 9 "one two" takes 7, and " three" would make
  // it 13. An empty text still gives one piece, an empty one. Before a long path, "there is no
  // file" takes 16 of 20; "named" would make 22, so it starts the next piece.
  const struct {
    const char* text;
    std::size_t width;
    std::vector<std::string_view> pieces;
  } cases[] = {
      {"short", 10, {"short"}},
      {"", 10, {""}},
      {"one two three four", 9, {"one two", "three", "four"}},
      {"one   two", 4, {"one", "two"}},
      {"abcdefghij xy", 4, {"abcdefghij", "xy"}},
      {"exactly ten", 11, {"exactly ten"}},
      {"in /a/long/folder_name_for_testing_paths/x.hkl, line 3",
       20,
       {"in /a/long/folder_name_for_testing_paths/x.hkl,", "line 3"}},
      {"there is no file named /a/long/folder_name_for_testing_paths/x.hkl",
       20,
       {"there is no file", "named /a/long/folder_name_for_testing_paths/x.hkl"}},
      {"no /a/long/folder_name_for_testing_paths/x.hkl", 20, {"no /a/long/folder_name_for_testing_paths/x.hkl"}},
      {"/only/one/word/longer/than/the/width", 8, {"/only/one/word/longer/than/the/width"}},
  };
  for (const auto& c : cases) EXPECT_EQ(fold_at_blanks(c.text, c.width), c.pieces) << c.text;
}

}  // namespace

// A message begins with its capital where it opens with a word of small letters; a name keeps its spelling.
TEST(SentenceStart, ACapitalForAWordButNotForAName) {
  // The first word gets its capital if it consists of small letters and a blank follows. A dot,
  // colon, hyphen or digit in it marks a name, and a lone word such as "none" stays unchanged, as
  // does a text that opens with a blank.
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"the wavelength 11 A on the CELL card of a.ins (line 1) is beyond 10 A",
       "The wavelength 11 A on the CELL card of a.ins (line 1) is beyond 10 A"},
      {"lines 1 to 20 of sucrose.hkl are not SHELX HKLF 4 records",
       "Lines 1 to 20 of sucrose.hkl are not SHELX HKLF 4 records"},
      {"a cell edge of 0 or less: a = 0", "A cell edge of 0 or less: a = 0"},
      {"sucrose.ins cannot be read (Permission denied)", "sucrose.ins cannot be read (Permission denied)"},
      {"hkl: no reflection file named", "hkl: no reflection file named"},
      {"e-stats.ins is missing", "e-stats.ins is missing"},
      {"abc001.hks is empty", "abc001.hks is empty"},
      {"Already a capital", "Already a capital"},
      {"none", "none"},
      {" a leading blank", " a leading blank"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(xtalmath::sentence_start(c.text), c.shown) << c.text;
}

// Decimals as printf gives them, and every digit of a number too long for a line's buffer (a damaged file's
// 1e300 once came out cut).
TEST(Fixed, EveryDigitOfTheNumber) {
  EXPECT_EQ(xtalmath::fixed(0.0641875, 5), "0.06419");
  EXPECT_EQ(xtalmath::fixed(-0.5, 3), "-0.500");
  EXPECT_EQ(xtalmath::fixed(1e20, 1), "100000000000000000000.0");
  const std::string huge = xtalmath::fixed(1e300, 2);
  // 1e300 has 301 digits before the point; the point and two decimals add 3.
  EXPECT_EQ(huge.size(), 301u + 3u);
  // Just the leading digits are compared, because the double nearest to 1e300 is not an exact
  // power of ten and its later digits are not all zeros.
  EXPECT_EQ(huge.substr(0, 4), "1000");
  EXPECT_EQ(huge.substr(huge.size() - 3), ".00");
}
