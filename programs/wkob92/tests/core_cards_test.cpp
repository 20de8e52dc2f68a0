// Token helpers and the free-format card reader, on the lines the directive readers and the
// scattering-factor readers meet.
#include <gtest/gtest.h>

#include "wkob92/cards.hpp"

namespace {

using wkob92::CardBuffer;

// The result is the length of the text once moved left, or -1 for a blank string. The string keeps
// its full size, padded with blanks.
TEST(Tokens, ShiftLeftJustifiesAndMeasures) {
  std::string text = "   AB  ";
  EXPECT_EQ(wkob92::SHIFT(text), 2);
  EXPECT_EQ(text, "AB     ");
  std::string blank(7, ' ');
  EXPECT_EQ(wkob92::SHIFT(blank), -1);
  EXPECT_EQ(blank, std::string(7, ' '));
}

// CUTST removes the word from the line and returns the length of what is left, here 6 for
// "follow", or -1 when nothing is left.
TEST(Tokens, CutstTakesTheFirstWord) {
  std::string line = "reflections follow";
  std::string word;
  EXPECT_EQ(wkob92::CUTST(line, word), 6);
  EXPECT_EQ(word, "reflections");
  EXPECT_EQ(line.substr(0, 6), "follow");
  std::string single = "structure";
  EXPECT_EQ(wkob92::CUTST(single, word), -1);
  EXPECT_EQ(word, "structure");
  // A word holds 40 characters at most. The other 5 of these 45 stay at the front of the line and
  // would be read as the next word.
  std::string longword = std::string(45, 'x') + " y";
  wkob92::CUTST(longword, word);
  EXPECT_EQ(word.size(), 40u);
  EXPECT_EQ(longword.substr(0, 7), "xxxxx y");
}

// Status is 1 when the whole line was read, 0 for an empty line and -1 at a bad word, with the
// values before it kept. Integers are cut towards zero, so -12.7 gives -12.
TEST(Tokens, GetnumReadsNumbersAsTheReadersExpect) {
  struct Case {
    const char* line;
    int count;
    int status;
    std::vector<float> reals;
    std::vector<int> integers;
  };
  const Case cases[] = {
      {"800 600", 2, 1, {800.0f, 600.0f}, {800, 600}},
      {"1.5 -2 3x", 2, -1, {1.5f, -2.0f}, {1, -2}},
      {"", 0, 0, {}, {}},
      {"0.25", 1, 1, {0.25f}, {0}},
      {"-12.7", 1, 1, {-12.7f}, {-12}},
      // A word with two points is no number (a mistyped "7.67 8.60614 4.812").
      {"7.67. 860614 ..812", 0, -1, {}, {}},
      {"7.67 ..812", 1, -1, {7.67f}, {7}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const wkob92::Numbers n = wkob92::GETNUM(c.line);
    EXPECT_EQ(n.count, c.count);
    EXPECT_EQ(n.status, c.status);
    for (std::size_t i = 0; i < c.reals.size(); ++i) {
      EXPECT_NEAR(n.reals[i], c.reals[i], 1e-5);
      EXPECT_EQ(n.integers[i], c.integers[i]);
    }
  }
  // A limit stops after that many values with the status unchanged.
  const wkob92::Numbers two = wkob92::GETNUM("1 2 3 4", 2);
  EXPECT_EQ(two.count, 2);
  EXPECT_EQ(two.status, 2);
}

TEST(Tokens, CaseChangesLettersOnly) {
  std::string t = "Fe2+ abc";
  wkob92::UCASE(t);
  EXPECT_EQ(t, "FE2+ ABC");
  wkob92::LCASE(t);
  EXPECT_EQ(t, "fe2+ abc");
}

TEST(CardReader, IntegersSkipBracketsAndFractions) {
  CardBuffer card;
  card.load("(12)");
  EXPECT_EQ(card.JREDI(), 12);
  card.load("-7.5 9");
  EXPECT_EQ(card.JREDI(), -7);
  // The fraction has been passed over as well, so the next read finds 9 and not the 5 after the
  // point.
  EXPECT_EQ(card.position(), 5);
  EXPECT_EQ(card.JREDI(), 9);
}

TEST(CardReader, RealsReportBadCharacters) {
  struct Case {
    const char* text;
    int status;
    float value;
  };
  const Case cases[] = {
      {"3.14 ", 0, 3.14f}, {"3.1.4", -1, 3.1f}, {"abc", 1, 0.0f}, {"2.5,", -1, 2.5f}, {"-.5", 0, -0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    CardBuffer card;
    card.load(c.text, static_cast<int>(std::string_view(c.text).size()));
    // Starting from 99 shows that KINPT sets the value even when it finds no number: "abc" must
    // give 0.
    float v = 99.0f;
    EXPECT_EQ(card.KINPT(v), c.status);
    EXPECT_NEAR(v, c.value, 1e-5);
  }
}

TEST(CardReader, WordsAndValuesOfAScatteringCard) {
  CardBuffer card;
  card.load("Fe, 26 1.5 2.25");
  std::string word;
  ASSERT_TRUE(card.JRCA(word));
  EXPECT_EQ(word, "Fe");
  ASSERT_TRUE(card.JRCA(word));
  EXPECT_EQ(word, "26");
  float v[2];
  EXPECT_EQ(card.JREDF(v), 0);
  EXPECT_FLOAT_EQ(v[0], 1.5f);
  EXPECT_FLOAT_EQ(v[1], 2.25f);
  // The card is used up by now, so asking for even one more value returns 1.
  EXPECT_EQ(card.JREDF(std::span<float>(v, 1)), 1);
}

}  // namespace
