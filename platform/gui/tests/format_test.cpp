// How window formats split into codes, options and literal text.
#include "../format.hpp"

#include <gtest/gtest.h>

namespace {

using gui::detail::parse_format;

// Checks the fields of one code at a time. Each row is a lone code with "&" behind it, so the
// parse must give exactly one piece: the "&" only sets `continues` and leaves no text behind.
TEST(Format, CodesModifiersSizesAndOptions) {
  struct Case {
    const char* format;
    const char* name;
    bool grave, caret, tilde, question, star_w, star_h;
    int width, height;  // -1: none
    std::vector<std::string> options;
    // True when "@" stands after the code or its options, as in "%`ca@&".
    bool at;
  };
  // The rows are filled by position, so a new field in `Case` shifts the values in all of them.
  // Modifiers may stand on either side of the size: "%^?8rf" and "%12^rd" both set `caret`. Only
  // brackets part the options: "scored,named_l" stays one option with its comma, and in
  // "%mn[[[&Sub[Item]]]]" the outermost pair is taken off and the nested ones stay in the text.
  const Case cases[] = {
      {"%`^~10bt[&OK]&", "bt", true, true, true, false, false, false, 10, -1, {"&OK"}, false},
      {"%`bg[window]&", "bg", true, false, false, false, false, false, -1, -1, {"window"}, false},
      {"%`*.*^ls[no_border]&", "ls", true, true, false, false, true, true, -1, -1, {"no_border"}, false},
      {"%^*.*ms&", "ms", false, true, false, false, true, true, -1, -1, {}, false},
      {"%12^rd&", "rd", false, true, false, false, false, false, 12, -1, {}, false},
      {"%^?8rf@&", "rf", false, true, false, true, false, false, 8, -1, {}, true},
      {"%`?rb[Use ASU only]@&", "rb", true, false, false, true, false, false, -1, -1, {"Use ASU only"}, true},
      {"%3.2ob[raised]&", "ob", false, false, false, false, false, false, 3, 2, {"raised"}, false},
      {"%ob[scored,named_l][Cell]&",
       "ob",
       false,
       false,
       false,
       false,
       false,
       false,
       -1,
       -1,
       {"scored,named_l", "Cell"},
       false},
      {"%ft[Reflection files][*.hkl]&",
       "ft",
       false,
       false,
       false,
       false,
       false,
       false,
       -1,
       -1,
       {"Reflection files", "*.hkl"},
       false},
      {"%mn[[[&Sub[Item]]]]&", "mn", false, false, false, false, false, false, -1, -1, {"[[&Sub[Item]]]"}, false},
      {"%16.1?ib[flat][Open][Save]&",
       "ib",
       false,
       false,
       false,
       true,
       false,
       false,
       16,
       1,
       {"flat", "Open", "Save"},
       false},
      {"%`ca@&", "ca", true, false, false, false, false, false, -1, -1, {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    auto p = parse_format(c.format);
    // ASSERT, because `pieces[0]` is read next; a failure here leaves the test, and the rows after
    // it are not run.
    ASSERT_EQ(p.pieces.size(), 1u);
    ASSERT_TRUE(p.pieces[0].is_code);
    const auto& code = p.pieces[0].code;
    EXPECT_EQ(code.name, c.name);
    EXPECT_EQ(code.grave, c.grave);
    EXPECT_EQ(code.caret, c.caret);
    EXPECT_EQ(code.tilde, c.tilde);
    EXPECT_EQ(code.question, c.question);
    EXPECT_EQ(code.star_width, c.star_w);
    EXPECT_EQ(code.star_height, c.star_h);
    // A size given as "*" sets its star flag and leaves the number empty, so "%^*.*ms" expects -1
    // twice, just as a code without a size does.
    EXPECT_EQ(code.width.value_or(-1), c.width);
    EXPECT_EQ(code.height.value_or(-1), c.height);
    EXPECT_EQ(code.options, c.options);
    EXPECT_EQ(code.at, c.at);
    EXPECT_TRUE(p.continues);
  }
}

TEST(Format, ContinuationTrailingBlanksAndLiteralText) {
  // The 80-character buffers of the dialog library end in blanks after the "&".
  auto p = parse_format("%nl&                                    ");
  EXPECT_TRUE(p.continues);
  ASSERT_EQ(p.pieces.size(), 1u);

  // No "&" as the last non-blank: the format completes the window.
  p = parse_format("%ff%nl%rj%`10bt[&OK]  %10bt[&Cancel]          ");
  EXPECT_FALSE(p.continues);
  // Four codes, the two blanks between the buttons and the second button; the blanks at the end
  // add no piece. The "&" inside "[&Cancel]" belongs to the option and does not continue the
  // window.
  ASSERT_EQ(p.pieces.size(), 6u);
  EXPECT_FALSE(p.pieces[4].is_code);
  EXPECT_EQ(p.pieces[4].text, "  ");
  EXPECT_EQ(p.pieces[5].code.option(0), "&Cancel");

  // Codes inside literal text act as codes; "%%" is a percent sign; "% " is plain text.
  p = parse_format("Line one%nlline two%cn%tc[white]100%% sure, 5 % off&");
  // A name ends after its two letters, so "%nlline two" gives the code "nl" and the text "line
  // two". "%%" does not split the text around it.
  ASSERT_EQ(p.pieces.size(), 6u);
  EXPECT_EQ(p.pieces[0].text, "Line one");
  EXPECT_EQ(p.pieces[1].code.name, "nl");
  EXPECT_EQ(p.pieces[2].text, "line two");
  EXPECT_EQ(p.pieces[4].code.option(0), "white");
  EXPECT_EQ(p.pieces[5].text, "100% sure, 5 % off");

  // The standard icons carry their kind after the code; the text follows.
  p = parse_format("%2si!Disk full&");
  ASSERT_EQ(p.pieces.size(), 2u);
  // The "!" goes to the code's `suffix`, so the text piece starts at "Disk".
  EXPECT_EQ(p.pieces[0].code.suffix, '!');
  EXPECT_EQ(p.pieces[0].code.width.value_or(0), 2);
  EXPECT_EQ(p.pieces[1].text, "Disk full");

  // Three blanks before the "&" are a space of their own; one blank alone completes a window.
  p = parse_format("   &");
  ASSERT_EQ(p.pieces.size(), 1u);
  EXPECT_EQ(p.pieces[0].text, "   ");
  p = parse_format(" ");
  EXPECT_FALSE(p.continues);
  EXPECT_TRUE(p.pieces.empty());
}

// A bracket left open costs neither the code nor the continuation: the option runs up to the final
// "&", which still counts as the continuation mark and stays out of the option.
TEST(Format, UnclosedBracketIsReported) {
  auto p = parse_format("%bt[&OK&");
  EXPECT_FALSE(p.problems.empty());
  EXPECT_TRUE(p.continues);
  ASSERT_EQ(p.pieces.size(), 1u);
  EXPECT_EQ(p.pieces[0].code.option(0), "&OK");
}

}  // namespace
