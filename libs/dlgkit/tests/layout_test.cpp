// Lists, boxes, layout moves, text, embedded regions, icons, fonts and colours.
#include "dlgkit/layout.hpp"
#include "recorded.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace dlgkit;
using namespace dlgkit_test;

namespace {

// Values common to the list rows. The [3] is the size of the vector handed over, not the count n,
// which is bound by reference and shown by name.
const std::string kList = "int 20, int 6, texts items [3], int& n";

// Blanks go in first because the field has a fixed length and no terminator; otherwise the tail of
// a longer earlier text would remain. The copy does not check its length, so s must have at most
// 80 characters.
void set_text(std::array<char, 80>& t, std::string_view s) {
  t.fill(' ');
  std::memcpy(t.data(), s.data(), s.size());
}

// Keeps the trailing blanks, so a comparison covers the padding as well as the word.
std::string text_of(const std::array<char, 80>& t) { return std::string(t.data(), t.size()); }

}  // namespace

// An empty expected list means that the call must append nothing at all. Fresh Vars hold three
// items, n = 3 and three selection entries, which agree with each other; the last three rows upset
// one of these at a time to show that a mismatch places no control.
TEST(DlgkitLayout, Lists) {
  check_golden({
      {"list box",
       [](Vars& v) { OVXLISTBOXW(20, 6, v.items, v.n, v.sel); },
       {"%`bg[window]%*.*ls& | " + kList + ", int& sel"}},
      {"list box, caret after the sizes",
       [](Vars& v) { OVXLISTBOXEXW(20, 6, v.items, v.n, v.sel, cb1); },
       {"%`bg[window]%*.*^ls& | " + kList + ", int& sel, cb1"}},
      {"drop list",
       [](Vars& v) { OVXDROPLISTBOXW(20, 6, v.items, v.n, v.sel); },
       {"%`bg[window]%`*.*ls[no_border]& | " + kList + ", int& sel"}},
      {"combo box is the drop list",
       [](Vars& v) { OVXCOMBOBOXW(20, 6, v.items, v.n, v.sel); },
       {"%`bg[window]%`*.*ls[no_border]& | " + kList + ", int& sel"}},
      {"drop list with callback",
       [](Vars& v) { OVXDROPLISTBOXEXW(20, 6, v.items, v.n, v.sel, cb1); },
       {"%`bg[window]%`*.*^ls[no_border]& | " + kList + ", int& sel, cb1"}},
      {"multiple selection",
       [](Vars& v) { OVXMULTIBOXW(20, 6, v.items, v.n, v.multi); },
       {"%`bg[window]%*.*ms& | " + kList + ", ints multi [3]"}},
      {"multiple selection, caret before the sizes",
       [](Vars& v) { OVXMULTIBOXEXW(20, 6, v.items, v.n, v.multi, cb2); },
       {"%`bg[window]%^*.*ms& | " + kList + ", ints multi [3], cb2"}},
      {"list view",
       [](Vars& v) { OVXLISTVIEWW(20, 6, v.items, v.n, v.multi, v.view); },
       {"%lv& | " + kList + ", ints multi [3], int& view"}},
      {"list view with callback",
       [](Vars& v) { OVXLISTVIEWEXW(20, 6, v.items, v.n, v.multi, v.view, cb1); },
       {"%^lv[single_selection]& | " + kList + ", ints multi [3], int& view, cb1"}},
      {"fewer items than counted",
       [](Vars& v) {
         // Four counted but three items present. Both calls share the row, so a line from either
         // one fails it.
         v.n = 4;
         OVXLISTBOXW(20, 6, v.items, v.n, v.sel);
         OVXMULTIBOXW(20, 6, v.items, v.n, v.multi);
       },
       {}},
      {"negative count",
       [](Vars& v) {
         // The item vector has more entries than a count of -1, so a test for too few items alone
         // would let this through.
         v.n = -1;
         OVXDROPLISTBOXW(20, 6, v.items, v.n, v.sel);
       },
       {}},
      {"fewer selection entries than counted",
       [](Vars& v) {
         // The fourth item brings the items into agreement with n = 4, leaving just the three
         // selection entries short. Without it the row would pass because of the missing item and
         // say nothing about the selection.
         v.items.push_back("four");
         v.n = 4;
         OVXLISTVIEWW(20, 6, v.items, v.n, v.multi, v.view);
       },
       {}},
  });
}

// The title is written only if the style holds "named" or "NAMED", anywhere in it:
// "scored,named_l" keeps the title, while "Named" and "raised" lose it. Styles and titles are
// trimmed, and a blank style leaves out its brackets. A grid dimension may have two digits, so 99
// is placed and 100 places nothing; the multiple box accepts 123.
TEST(DlgkitLayout, Boxes) {
  check_golden({
      {"named style places the title",
       [](Vars&) { OVXOPENBOXW("scored,named_l", "Cell  "); },
       {"%ob[scored,named_l][Cell]& |"}},
      {"capital NAMED too", [](Vars&) { OVXOPENBOXW("NAMED_C ", "Cell"); }, {"%ob[NAMED_C][Cell]& |"}},
      {"other style: no title", [](Vars&) { OVXOPENBOXW("raised", "Cell"); }, {"%ob[raised]& |"}},
      {"Named is neither spelling", [](Vars&) { OVXOPENBOXW("Named", "Cell"); }, {"%ob[Named]& |"}},
      {"grid", [](Vars&) { OVXOPENBOXARRAYW(3, 2, "named", "Grid"); }, {"%3.2ob[named][Grid]& |"}},
      {"grid of 99 rows", [](Vars&) { OVXOPENBOXARRAYW(12, 99, "raised", "Grid"); }, {"%12.99ob[raised]& |"}},
      {"grid of 100 columns", [](Vars&) { OVXOPENBOXARRAYW(100, 2, "raised", "Grid"); }, {}},
      {"multiple box, blank style", [](Vars&) { OVXOPENMULTBOXW("   ", 4, 5); }, {"%4.5ob& |"}},
      {"multiple box, no two-digit limit", [](Vars&) { OVXOPENMULTBOXW("raised", 123, 4); }, {"%123.4ob[raised]& |"}},
      {"close box", [](Vars&) { OVXCLOSEBOXW(); }, {"%cb& |"}},
  });
}

// The line count is a single digit in the format: 12 is lowered to 9, while 0 and -3 append
// nothing. The two vertical moves differ in nothing but the blank before "&", which also takes up
// room in the window, so the rows must keep it exactly.
TEST(DlgkitLayout, Moves) {
  check_golden({
      {"new line", [](Vars&) { OVXNEWLINEW(); }, {"%nl& |"}},
      {"two new lines", [](Vars&) { OVXNEWLINESW(2); }, {"%2nl& |"}},
      {"no new lines for 0", [](Vars&) { OVXNEWLINESW(0); }, {}},
      {"no new lines for -3", [](Vars&) { OVXNEWLINESW(-3); }, {}},
      {"12 new lines written as 9", [](Vars&) { OVXNEWLINESW(12); }, {"%9nl& |"}},
      {"form feed", [](Vars&) { OVXFORMFEEDW(); }, {"%ff& |"}},
      {"tab", [](Vars&) { OVXTABW(); }, {"%ta& |"}},
      {"centre", [](Vars&) { OVXCENTERW(); }, {"%cn& |"}},
      {"right-justify", [](Vars&) { OVXRIGHTJUSTIFYW(); }, {"%rj& |"}},
      {"space: three blanks", [](Vars&) { OVXSPACEW(); }, {"   & |"}},
      {"set position", [](Vars&) { OVXSETPOSITIONW(10, 20); }, {"%sp& | int 10, int 20"}},
      {"get position", [](Vars& v) { OVXGETPOSITIONW(v.x, v.y); }, {"%gp& | int& x, int& y"}},
      {"move control, blank before &", [](Vars&) { OVXMOVECONTROLW(1.5); }, {"%dy & | real 1.5"}},
      {"move vertical", [](Vars&) { OVXMOVEVERTICALW(-0.5); }, {"%dy& | real -0.5"}},
      {"pivot", [](Vars&) { OVXADDPIVOTW(); }, {"%pv& |"}},
      {"initial focus", [](Vars&) { OVXINITIALFOCUSW(); }, {"%if& |"}},
  });
}

// Plain text becomes the format itself, so codes such as %nl in it stay active. Trailing blanks
// are trimmed before the cut at 999, not after: 998 x's and " yz" make 1001 characters, and the
// blank left in position 999 survives. The dialog caption works the other way round, cut first and
// trimmed second. The one-line form passes its text as a value and puts an estimated width,
// rounded to a whole number, in the format.
TEST(DlgkitLayout, Text) {
  check_golden({
      {"literal text with codes",
       [](Vars&) { OVXTEXTW("Refinement converged%nl   "); },
       {"Refinement converged%nl& |"}},
      {"1200 characters: the first 999",
       [](Vars&) { OVXTEXTW(std::string(1200, 'x')); },
       {std::string(999, 'x') + "& |"}},
      {"a blank at the cut is literal text",
       [](Vars&) { OVXTEXTW(std::string(998, 'x') + " yz"); },
       {std::string(998, 'x') + " & |"}},
      {"blank text", [](Vars&) { OVXTEXTW("    "); }, {"& |"}},
      // 1.2 + 0.7 + 0.7 = 2.6
      {"one capital, two others", [](Vars&) { OVXTEXT1W("Abc"); }, {"%3st& | text 'Abc'"}},
      // 5 x 0.7 = 3.5, a half rounded away from zero; trailing blanks are not counted
      {"five small letters", [](Vars&) { OVXTEXT1W("abcde   "); }, {"%4st& | text 'abcde   '"}},
      // 4 x 1.2 + 2 x 0.7 = 6.2 (the inner blank counts as another character)
      {"capitals and a blank", [](Vars&) { OVXTEXT1W("CELL a"); }, {"%6st& | text 'CELL a'"}},
      {"equation", [](Vars&) { OVXEQUATIONFORMATW("x^2 ", 3, 4); }, {"%`eq@& | text 'x^2 ', int 3, int 4"}},
      {"help code of ten digits", [](Vars&) { OVXHELPTEXTW(1234567890); }, {"%1234567890he& |"}},
      {"negative help code", [](Vars&) { OVXHELPTEXTW(-1); }, {}},
  });
}

// Names come from the caller's 80-character fields, which a new Vars fills with blanks; rows
// without set_text therefore test the blank name, which drops the brackets. The size limits are
// met from both sides: 999 by 1 is placed, a height of 0 or a width of 1000 is not.
TEST(DlgkitLayout, EmbeddedRegions) {
  check_golden({
      {"hypertext",
       [](Vars& v) {
         // The two leading blanks must be gone in the format, since the name is left-justified
         // before it is written.
         set_text(v.text, "  intro");
         OVXHYPERTEXTWINDOWW(60, 20, v.text);
       },
       {"%pv%bg[grey]%60.20ht[intro]& |"}},
      {"hypertext of height 0", [](Vars& v) { OVXHYPERTEXTWINDOWW(60, 0, v.text); }, {}},
      {"text window, blank name",
       [](Vars& v) { OVXINSERTCLEARWINW(40, 10, 1, 2, v.text); },
       {"%`40.10cw& | int 1, int 2"}},
      {"text window, named",
       [](Vars& v) {
         set_text(v.text, "   log");
         OVXINSERTCLEARWINW(40, 10, 1, 2, v.text);
       },
       {"%`40.10cw[log]& | int 1, int 2"}},
      {"text window of width 1000", [](Vars& v) { OVXINSERTCLEARWINW(1000, 10, 1, 2, v.text); }, {}},
      {"io window, blank name",
       [](Vars& v) { OVXINSERTIOWINDOWW(999, 1, 3, 4, v.text); },
       {"%`bg[window]%`999.1cw& | int 3, int 4"}},
      {"io window, named",
       [](Vars& v) {
         set_text(v.text, "out");
         OVXINSERTIOWINDOWW(40, 10, 3, 4, v.text);
       },
       {"%`bg[window]%`40.10cw[out]& | int 3, int 4"}},
  });
}

// Left-justifying changes the caller's own field, not a copy, so a refused call must leave that
// field alone. The recorded lines are ignored here; the field afterwards is what counts.
TEST(DlgkitLayout, RegionsLeftJustifyTheCallersTextOnlyWhenPlaced) {
  Vars v;
  set_text(v.text, "  intro");
  // A height of 0 is refused, so the two leading blanks stay: 7 characters and 73 blanks make up
  // the 80.
  record([&] { OVXHYPERTEXTWINDOWW(60, 0, v.text); }, v);
  EXPECT_EQ(text_of(v.text), "  intro" + std::string(73, ' '));
  // Now the region is placed and the same field is shifted in place, the two freed positions
  // becoming trailing blanks: 5 + 75 = 80.
  record([&] { OVXHYPERTEXTWINDOWW(60, 20, v.text); }, v);
  EXPECT_EQ(text_of(v.text), "intro" + std::string(75, ' '));
  // A second field shows the same side effect for the io window.
  set_text(v.file, "   log");
  record([&] { OVXINSERTIOWINDOWW(40, 10, 0, 0, v.file); }, v);
  EXPECT_EQ(text_of(v.file), "log" + std::string(77, ' '));
}

TEST(DlgkitLayout, IconsFontsAndColours) {
  const auto font = dialog_font_lines(engine_has_ms_sans_serif());
  // The default face is the font line followed by the colour line, the same pair that opening a
  // dialog box appends after its style. A change to either has to be made in both tests.
  auto face = font;
  face.push_back("%bg[btnface]%tc[btntext]& |");
  // 10 + 256 * 20 + 65536 * 30
  check_golden({
      {"exclamation", [](Vars&) { OVXSTANDARDICONW(1); }, {"%2si!& |"}},
      {"question", [](Vars&) { OVXSTANDARDICONW(2); }, {"%2si?& |"}},
      {"information", [](Vars&) { OVXSTANDARDICONW(3); }, {"%2si*& |"}},
      {"stop", [](Vars&) { OVXSTANDARDICONW(4); }, {"%2si#& |"}},
      {"other icon kinds",
       [](Vars&) {
         // The nearest values on either side of the kinds 1 to 4; neither may append an icon.
         OVXSTANDARDICONW(0);
         OVXSTANDARDICONW(5);
       },
       {}},
      {"default font", [](Vars&) { OVXDEFAULTFONTW(); }, font},
      {"default face", [](Vars&) { OVXDEFAULTFACEW(); }, face},
      {"font name", [](Vars&) { OVXFONTNAMEW("Courier New   "); }, {"%fn[Courier New]& |"}},
      {"blank font name", [](Vars&) { OVXFONTNAMEW("   "); }, {}},
      {"standard font", [](Vars&) { OVXSTANDARDFONTW(); }, {"%sf& |"}},
      {"text size", [](Vars&) { OVXTEXTSIZEW(1.25); }, {"%ts& | real 1.25"}},
      {"bold on", [](Vars&) { OVXBOLDFONTW(-1); }, {"%bf& |"}},
      {"bold off", [](Vars&) { OVXBOLDFONTW(0); }, {"%`bf& |"}},
      {"italic on", [](Vars&) { OVXITALICFONTW(2); }, {"%it& |"}},
      {"italic off", [](Vars&) { OVXITALICFONTW(0); }, {"%`it& |"}},
      {"background", [](Vars& v) { OVXBACKGROUNDCOLORW(v.r, v.g, v.b); }, {"%bg& | int 1971210"}},
      {"control background", [](Vars& v) { OVXBACKGROUNDCONTROLCOLORW(v.r, v.g, v.b); }, {"%`bg& | int 1971210"}},
      {"text colour", [](Vars& v) { OVXTEXTCOLORW(v.r, v.g, v.b); }, {"%tc& | int 1971210"}},
      {"text colour default", [](Vars&) { OVXTEXTCOLORDEFAULTW(); }, {"%tc[btntext]& |"}},
  });
}

// Components outside 0 to 255 are clamped, and the clamped numbers are also written back to the
// caller. The test therefore checks two results of one call: the value in the recorded line and
// the three variables afterwards.
TEST(DlgkitLayout, ColoursClampTheCallersComponents) {
  struct Case {
    int r, g, b;
    int cr, cg, cb;
    int value;  // the colour value of the clamped triple, r + 256 g + 65536 b
  };
  // The second triple runs over at both ends: -1 becomes 0, 300 becomes 255 and 5 stays, giving
  // 256 * 255 + 65536 * 5 = 65280 + 327680. White already lies on the limit and must come through
  // unchanged.
  for (const Case& c : {Case{256, 0, 0, 255, 0, 0, 255}, Case{-1, 300, 5, 0, 255, 5, 65280 + 327680},
                        Case{255, 255, 255, 255, 255, 255, 16777215}}) {
    // The three functions can share a loop because they have the same signature; one with
    // different parameters would not compile in this list.
    for (auto* call : {&OVXBACKGROUNDCOLORW, &OVXBACKGROUNDCONTROLCOLORW, &OVXTEXTCOLORW}) {
      // Created anew for each function, since the call overwrites the components. With a shared
      // Vars the second function would receive values already clamped, and its own clamping would
      // go untested.
      Vars v;
      v.r = c.r, v.g = c.g, v.b = c.b;
      const auto lines = record([&] { call(v.r, v.g, v.b); }, v);
      // Has to be an ASSERT: if nothing was recorded, the test must stop before lines[0] is read.
      ASSERT_EQ(lines.size(), 1u);
      // Only the end is compared, because the formats ahead of the bar differ between the three
      // functions.
      EXPECT_TRUE(lines[0].ends_with("| int " + std::to_string(c.value))) << lines[0];
      EXPECT_EQ(v.r, c.cr);
      EXPECT_EQ(v.g, c.cg);
      EXPECT_EQ(v.b, c.cb);
    }
  }
}
