// Data-entry and display fields.
#include "dlgkit/fields.hpp"
#include "recorded.hpp"

#include <gtest/gtest.h>

using namespace dlgkit;
using namespace dlgkit_test;

// Each expected line starts with the window background and then the field, with the values after
// the bar: the edited variable, then the grey variable, the callback or the help text. In
// OVXEDITSTRINGEXW the first flag adds the callback and the second the grey variable; the caret
// precedes the tilde, but grey precedes the callback among the values. Help text keeps its
// trailing blanks, as 'Cycles  ' shows, because it is a value and not part of the format. Width
// 999 is accepted, 1000 and -4 place nothing.
TEST(DlgkitFields, EditBoxes) {
  check_golden({
      {"integer", [](Vars& v) { OVXEDITINTEGERW(v.i, 8); }, {"%`bg[window]%8rd& | int& i"}},
      {"integer grey", [](Vars& v) { OVXEDITINTEGERGW(v.i, 8, v.grey); }, {"%`bg[window]%~8rd& | int& i, int& grey"}},
      {"integer help",
       [](Vars& v) { OVXEDITINTEGERHELPW(v.i, 8, "Cycles  "); },
       {"%`bg[window]%?8rd@& | int& i, text 'Cycles  '"}},
      {"real", [](Vars& v) { OVXEDITREALW(v.d, 12); }, {"%`bg[window]%12rf& | real& d"}},
      {"real grey", [](Vars& v) { OVXEDITREALGW(v.d, 12, v.grey); }, {"%`bg[window]%~12rf& | real& d, int& grey"}},
      {"real help", [](Vars& v) { OVXEDITREALHELPW(v.d, 12, "Tip"); }, {"%`bg[window]%?12rf@& | real& d, text 'Tip'"}},
      {"text", [](Vars& v) { OVXEDITSTRINGW(v.text, 40); }, {"%`bg[window]%40rs& | text& text [80]"}},
      {"text help",
       [](Vars& v) { OVXEDITSTRINGHELPW(v.text, 40, "Tip"); },
       {"%`bg[window]%?40rs@& | text& text [80], text 'Tip'"}},
      {"text ex, both flags: grey then cb",
       [](Vars& v) { OVXEDITSTRINGEXW(v.text, 40, 1, 1, v.grey, cb1); },
       {"%`bg[window]%^~40rs& | text& text [80], int& grey, cb1"}},
      {"text ex, no flags",
       [](Vars& v) { OVXEDITSTRINGEXW(v.text, 40, 0, 0, v.grey, cb1); },
       {"%`bg[window]%40rs& | text& text [80]"}},
      {"text ex, callback",
       [](Vars& v) { OVXEDITSTRINGEXW(v.text, 40, 1, 0, v.grey, cb1); },
       {"%`bg[window]%^40rs& | text& text [80], cb1"}},
      {"text ex, grey",
       [](Vars& v) { OVXEDITSTRINGEXW(v.text, 40, 0, 1, v.grey, cb1); },
       {"%`bg[window]%~40rs& | text& text [80], int& grey"}},
      {"text ex, flag 2 is no flag", [](Vars& v) { OVXEDITSTRINGEXW(v.text, 40, 2, 0, v.grey, cb1); }, {}},
      {"widest width", [](Vars& v) { OVXEDITINTEGERW(v.i, 999); }, {"%`bg[window]%999rd& | int& i"}},
      {"width of four digits", [](Vars& v) { OVXEDITINTEGERW(v.i, 1000); }, {}},
      {"negative width", [](Vars& v) { OVXEDITREALW(v.d, -4); }, {}},
  });
}

// The step and the limits are formats of their own in front of the field, so their values come
// before the variable. Limits of 0 and 0 mean no limits and a step of 0 means no step, but with
// all three at 0 the step format is still placed, with the value 0. The real EX forms sort their
// limits, so 10 and 1 are recorded as 1 and 10; the F forms keep the order given. The caret also
// stands differently: "%5^rd" for the integer F form, "%^10rf" for the real one.
TEST(DlgkitFields, StepAndLimitForms) {
  check_golden({
      {"integer, step and limits",
       [](Vars& v) { OVXEDITINTEGEREXW(v.i, 5, 1, 0, 10); },
       {"%dd%il%`bg[window]%5rd& | int 1, int 0, int 10, int& i"}},
      {"integer, no limits",
       [](Vars& v) { OVXEDITINTEGEREXW(v.i, 5, 2, 0, 0); },
       {"%dd%`bg[window]%5rd& | int 2, int& i"}},
      {"integer, no step",
       [](Vars& v) { OVXEDITINTEGEREXW(v.i, 5, 0, -3, 3); },
       {"%il%`bg[window]%5rd& | int -3, int 3, int& i"}},
      {"limits 0 and 0 with step 0 are form 1",
       [](Vars& v) { OVXEDITINTEGEREXW(v.i, 5, 0, 0, 0); },
       {"%dd%`bg[window]%5rd& | int 0, int& i"}},
      {"integer F: caret after the width, limits unsorted",
       [](Vars& v) { OVXEDITINTEGERFW(v.i, 5, 1, 10, 0, cb1); },
       {"%dd%il%`bg[window]%5^rd& | int 1, int 10, int 0, int& i, cb1"}},
      {"real EX sorts a = 10, b = 1",
       [](Vars& v) { OVXEDITREALEXW(v.d, 10, 0.5, 10, 1); },
       {"%df%fl%`bg[window]%10rf& | real 0.5, real 1, real 10, real& d"}},
      {"real EX, limits 0 and 0 with step 0",
       [](Vars& v) { OVXEDITREALEXW(v.d, 10, 0, 0, 0); },
       {"%df%`bg[window]%10rf& | real 0, real& d"}},
      {"real help EX sorts, no step",
       [](Vars& v) { OVXEDITREALHELPEXW(v.d, 10, 0, 10, 1, "Tip"); },
       {"%fl%`bg[window]%?10rf@& | real 1, real 10, real& d, text 'Tip'"}},
      {"real F keeps 10 and 1",
       [](Vars& v) { OVXEDITREALFW(v.d, 10, 0.5, 10, 1, cb1); },
       {"%df%fl%`bg[window]%^10rf& | real 0.5, real 10, real 1, real& d, cb1"}},
      {"real help F, step only",
       [](Vars& v) { OVXEDITREALHELPFW(v.d, 10, 0.25, 0, 0, cb2, "Tip"); },
       {"%df%`bg[window]%^?10rf@& | real 0.25, real& d, cb2, text 'Tip'"}},
      {"real help F, no step",
       [](Vars& v) { OVXEDITREALHELPFW(v.d, 10, 0, -1, 1, cb2, "Tip"); },
       {"%fl%`bg[window]%^?10rf@& | real -1, real 1, real& d, cb2, text 'Tip'"}},
  });
}

// The display forms place two formats, the border option and then the field. A width of 1000 must
// therefore be refused before the first one, or a border option would be left without its field.
// The static forms record plain values, while the read-only and display forms bind the variable.
// 0.25 is exact in binary, so widening it from single to double precision gives the same printed
// number. OVXWRITESTRINGW binds a string variable by reference but passes literal text as a value,
// trailing blanks included.
TEST(DlgkitFields, ReadOnlyDisplayAndStaticFields) {
  check_golden({
      {"read-only integer", [](Vars& v) { OVXREADONLYINTEGERW(v.i, 6); }, {"%`6rd& | int& i"}},
      {"read-only real", [](Vars& v) { OVXREADONLYREALW(v.d, 6); }, {"%`6rf& | real& d"}},
      {"read-only text", [](Vars& v) { OVXREADONLYSTRINGW(v.text, 30); }, {"%`30rs& | text& text [80]"}},
      {"display integer", [](Vars& v) { OVXDISPLAYINTEGERW(v.i, 6); }, {"%co[no_data_border]& |", "%6rd& | int& i"}},
      {"display real", [](Vars& v) { OVXDISPLAYREALW(v.d, 999); }, {"%co[no_data_border]& |", "%999rf& | real& d"}},
      {"display width 1000: neither format", [](Vars& v) { OVXDISPLAYINTEGERW(v.i, 1000); }, {}},
      {"display real width 1000", [](Vars& v) { OVXDISPLAYREALW(v.d, 1000); }, {}},
      {"static integer", [](Vars&) { OVXWRITEINTEGERW(42, 4); }, {"%4wd& | int 42"}},
      {"static single real widened", [](Vars&) { OVXWRITEREALW(0.25f, 6); }, {"%6wf& | real 0.25"}},
      {"static real", [](Vars&) { OVXWRITEDREALW(1.5, 6); }, {"%6wf& | real 1.5"}},
      {"static text, grey 0", [](Vars&) { OVXWRITESTRINGW("Label  ", 9, 0); }, {"%9st& | text 'Label  '"}},
      {"static text, grey 2: grave form", [](Vars&) { OVXWRITESTRINGW("Label  ", 9, 2); }, {"%`9st& | text 'Label  '"}},
      {"static text bound to a variable", [](Vars& v) { OVXWRITESTRINGW(v.label, 8, 0); }, {"%8st& | string& label"}},
  });
}

// The slider binds its variable before the limits, the reverse of the step and limit forms above,
// and sorts them: 5 and -5 become -5 and 5. The progress bar binds the fraction by reference, but
// its colour is one number fixed at the call. The edit list with a callback gains the [extended]
// option as well as the caret, so the two formats differ in more than the callback.
TEST(DlgkitFields, SlidersBarsAndEditLists) {
  check_golden({
      {"slider sorts its limits",
       [](Vars& v) { OVXSLIDERCONTROLW(20, v.d, 5, -5); },
       {"%20sl& | real& d, real -5, real 5"}},
      {"slider with callback",
       [](Vars& v) { OVXSLIDERCONTROLEXW(20, v.d, -5, 5, cb1); },
       {"%^20sl& | real& d, real -5, real 5, cb1"}},
      // 10 + 256 * 20 + 65536 * 30
      {"progress bar",
       [](Vars& v) { OVXPROGRESSBARW(30, v.frac, v.r, v.g, v.b); },
       {"%30br[left_right,percentage]& | real& frac, int 1971210"}},
      {"edit list",
       [](Vars& v) { OVXEDITLISTBOXW(20, 5, v.items, v.n, v.current); },
       {"%`bg[window]%*.*el& | int 20, int 5, texts items [3], int& n, text& current [80]"}},
      {"edit list with callback",
       [](Vars& v) { OVXEDITLISTBOXEXW(20, 5, v.items, v.n, v.current, cb1); },
       {"%`bg[window]%^*.*el[extended]& | int 20, int 5, texts items [3], int& n, text& current [80], cb1"}},
      {"edit list counting more lines than it has",
       [](Vars& v) {
         // The fixture holds three items, as "texts items [3]" above shows, so a count of 4 is one
         // too many and the call must place nothing.
         v.n = 4;
         OVXEDITLISTBOXW(20, 5, v.items, v.n, v.current);
       },
       {}},
  });
}

// Uses record directly rather than check_golden because the variables have to be examined after
// the call.
TEST(DlgkitFields, ProgressBarClampsTheCallersColour) {
  Vars v;
  // One component below the range, one above and one inside it, so both bounds and the unchanged
  // case are covered.
  v.r = -5, v.g = 300, v.b = 128;
  // 0 + 256 * 255 + 65536 * 128
  EXPECT_EQ(record([&] { OVXPROGRESSBARW(30, v.frac, v.r, v.g, v.b); }, v),
            std::vector<std::string>{"%30br[left_right,percentage]& | real& frac, int 8453888"});
  // The caller's own variables must hold the clamped components, not just the recorded colour.
  // These checks have to follow the call above, which does the clamping.
  EXPECT_EQ(v.r, 0);
  EXPECT_EQ(v.g, 255);
  EXPECT_EQ(v.b, 128);
}

// Trailing blanks are trimmed from the options and from both filter texts. Flag 0 gives the grave
// form of the filter, and 3 gives the plain one. In the last case "%`ft[", "][" and "]&" take 9
// characters and "*.ins" takes 5, so 80 - 14 = 66 remain for the description; the pattern and the
// closing bracket survive the cut.
TEST(DlgkitFields, Modifiers) {
  check_golden({
      {"edit box options", [](Vars&) { OVXMODIFYEDITBOXW("no_data_border   "); }, {"%co[no_data_border]& |"}},
      {"filter, flag 0",
       [](Vars&) { OVXFILTERW("Instruction files  ", "*.ins  ", 0); },
       {"%`ft[Instruction files][*.ins]& |"}},
      {"filter, other flag",
       [](Vars&) { OVXFILTERW("Instruction files", "*.ins", 3); },
       {"%ft[Instruction files][*.ins]& |"}},
      // 14 fixed characters leave 66 for the two texts; the longer one gives way.
      {"filter too long for its buffer",
       [](Vars&) { OVXFILTERW(std::string(100, 'N'), "*.ins", 0); },
       {"%`ft[" + std::string(66, 'N') + "][*.ins]& |"}},
  });
}
