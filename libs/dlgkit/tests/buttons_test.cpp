// Push buttons, check boxes, radio buttons and gangs.
#include "dlgkit/buttons.hpp"
#include "recorded.hpp"

#include <gtest/gtest.h>

using namespace dlgkit;
using namespace dlgkit_test;

namespace {

// "int& v0, int& v1, ..." for the first n entries of Vars::v.
std::string toggles(int n) {
  // toggles(2) gives "int& v0, int& v1", which is how the expected strings list bound toggle
  // variables; toggles(0) would give an empty string.
  std::string s;
  // The separator is part of the text chosen from the second entry on, so no comma leads or
  // trails.
  for (int k = 0; k < n; ++k) s += (k ? ", int& v" : "int& v") + std::to_string(k);
  return s;
}

}  // namespace

// Each case names a call and the lines it should record: the format, a bar, then the values in
// order. An empty list means the call places nothing. Only 1 makes a button the default in
// OVXBUTTONW, whereas the EX forms refuse the whole call for a flag such as 2 or -1. The values
// run grey variable, callback, help text, although the caret stands before the tilde in the
// format. A blank caption stops the browse button, and a width of 1000 or -5 stops a button.
TEST(DlgkitButtons, PushButtons) {
  // Both browse buttons bind the same file selection and file variable, so that part of the
  // expectation is shared; the caption and callback differ. The [80] is the length of the caller's
  // text variable, which a changed fixture would alter.
  const std::string select = "text 'FILE_OPENR[Select File]', text& file [80]";
  check_golden({
      {"default button", [](Vars&) { OVXBUTTONW("&Apply  ", 10, 1); }, {"%`10bt[&Apply]& |"}},
      {"default 2 is an ordinary button", [](Vars&) { OVXBUTTONW("&Apply", 10, 2); }, {"%10bt[&Apply]& |"}},
      {"help",
       [](Vars&) { OVXBUTTONHW("&Apply", 8, 1, "Applies the changes"); },
       {"%?`8bt[&Apply]@& | text 'Applies the changes'"}},
      {"print",
       [](Vars&) { OVXBUTTONPRINTW("&Print", 8, 0, 2, cb1); },
       {"%^8bt[&Print]& | text 'PRINTER_OPEN1', int 2, cb1"}},
      {"print, default",
       [](Vars&) { OVXBUTTONPRINTW("&Print", 8, 1, 1, cb1); },
       {"%^`8bt[&Print]& | text 'PRINTER_OPEN1', int 1, cb1"}},
      {"ex, all flags",
       [](Vars& v) { OVXBUTTONEXW("&Go", 6, 1, 1, 1, v.grey, cb1); },
       {"%`^~6bt[&Go]& | int& grey, cb1"}},
      {"ex, no flags", [](Vars& v) { OVXBUTTONEXW("&Go", 6, 0, 0, 0, v.grey, cb1); }, {"%6bt[&Go]& |"}},
      {"ex, callback", [](Vars& v) { OVXBUTTONEXW("&Go", 6, 0, 1, 0, v.grey, cb1); }, {"%^6bt[&Go]& | cb1"}},
      {"ex, grey", [](Vars& v) { OVXBUTTONEXW("&Go", 6, 0, 0, 1, v.grey, cb1); }, {"%~6bt[&Go]& | int& grey"}},
      {"ex, flag 2", [](Vars& v) { OVXBUTTONEXW("&Go", 6, 0, 2, 0, v.grey, cb1); }, {}},
      {"ex, flag -1", [](Vars& v) { OVXBUTTONEXW("&Go", 6, 0, -1, 1, v.grey, cb1); }, {}},
      {"ex help",
       [](Vars& v) { OVXBUTTONEXHW("&Go", 6, 0, 1, 1, v.grey, cb1, "Tip"); },
       {"%?^~6bt[&Go]@& | int& grey, cb1, text 'Tip'"}},
      {"ex help, default, grey only",
       [](Vars& v) { OVXBUTTONEXHW("&Go", 6, 1, 0, 1, v.grey, cb1, "Tip"); },
       {"%?`~6bt[&Go]@& | int& grey, text 'Tip'"}},
      {"browse with caption",
       [](Vars& v) { OVXBROWSEFILEBUTTONEXW("&Find...  ", 12, v.file, cb1); },
       {"%^12bt[&Find...]& | " + select + ", cb1"}},
      {"browse with blank caption", [](Vars& v) { OVXBROWSEFILEBUTTONEXW("   ", 12, v.file, cb1); }, {}},
      {"browse", [](Vars& v) { OVXBROWSEFILEBUTTONW(v.file, cb2); }, {"%^10bt[&Browse...]& | " + select + ", cb2"}},
      // 10 + 256 * 20 + 65536 * 30; components are not clamped
      {"colour", [](Vars&) { OVXBUTTONCOLORW(10, 20, 30); }, {"%bc& | int 1971210"}},
      {"colour not clamped", [](Vars&) { OVXBUTTONCOLORW(300, 0, 0); }, {"%bc& | int 300"}},
      {"widest width", [](Vars&) { OVXBUTTONW("&Go", 999, 0); }, {"%999bt[&Go]& |"}},
      {"width of four digits", [](Vars&) { OVXBUTTONW("&Go", 1000, 0); }, {}},
      {"negative width", [](Vars&) { OVXBUTTONHW("&Go", -5, 0, "Tip"); }, {}},
      // 9 fixed characters leave 71 for the caption
      {"caption cut to fit, closing kept",
       [](Vars&) { OVXBUTTONW(std::string(100, 'c'), 10, 1); },
       {"%`10bt[" + std::string(71, 'c') + "]& |"}},
  });
}

// Check boxes and radio buttons share "rb"; the grave accent marks the check box. Of the two flags
// in the EX forms the first adds the callback and the second the grey variable, yet the values
// list the button's own variable, then grey, callback and help. Blank captions differ by form:
// OVXCHECKBOXEXW places nothing, while the other forms tried here keep an empty pair of brackets.
// A flag of 3 places nothing, as with the push buttons.
TEST(DlgkitButtons, CheckBoxesAndRadioButtons) {
  check_golden({
      {"check box", [](Vars& v) { OVXCHECKBOXW("&Anisotropic  ", v.i); }, {"%`rb[&Anisotropic]& | int& i"}},
      {"check box, blank caption", [](Vars& v) { OVXCHECKBOXW("   ", v.i); }, {"%`rb[]& | int& i"}},
      {"check box help",
       [](Vars& v) { OVXCHECKBOXHELPW("&Aniso", v.i, "Tip"); },
       {"%`?rb[&Aniso]@& | int& i, text 'Tip'"}},
      {"check box ex",
       [](Vars& v) { OVXCHECKBOXEXW("&Aniso", v.i, 1, 1, v.grey, cb1); },
       {"%`^~rb[&Aniso]& | int& i, int& grey, cb1"}},
      {"check box ex, no flags",
       [](Vars& v) { OVXCHECKBOXEXW("&Aniso", v.i, 0, 0, v.grey, cb1); },
       {"%`rb[&Aniso]& | int& i"}},
      {"check box ex, blank caption", [](Vars& v) { OVXCHECKBOXEXW("  ", v.i, 1, 1, v.grey, cb1); }, {}},
      {"check box help ex",
       [](Vars& v) { OVXCHECKBOXHELPEXW("&Aniso", v.i, 0, 1, v.grey, cb1, "Tip"); },
       {"%`~?rb[&Aniso]@& | int& i, int& grey, text 'Tip'"}},
      {"check box help ex, blank caption",
       [](Vars& v) { OVXCHECKBOXHELPEXW("  ", v.i, 1, 0, v.grey, cb1, "Tip"); },
       {"%`^?rb[]@& | int& i, cb1, text 'Tip'"}},
      {"check box help ex, flag 3", [](Vars& v) { OVXCHECKBOXHELPEXW("&A", v.i, 3, 0, v.grey, cb1, "Tip"); }, {}},
      {"radio button", [](Vars& v) { OVXRADIOBUTTONW("&Patterson ", v.i); }, {"%rb[&Patterson]& | int& i"}},
      {"radio button help",
       [](Vars& v) { OVXRADIOBUTTONHELPW("&Patterson", v.i, "Tip"); },
       {"%?rb[&Patterson]@& | int& i, text 'Tip'"}},
      {"radio button ex",
       [](Vars& v) { OVXRADIOBUTTONEXW("&Direct", v.i, 1, 0, v.grey, cb2); },
       {"%^rb[&Direct]& | int& i, cb2"}},
      {"radio button ex, blank caption",
       [](Vars& v) { OVXRADIOBUTTONEXW("", v.i, 0, 1, v.grey, cb2); },
       {"%~rb[]& | int& i, int& grey"}},
      {"radio button help ex",
       [](Vars& v) { OVXRADIOBUTTONHELPEXW("&Direct", v.i, 1, 1, v.grey, cb1, "Tip"); },
       {"%^~?rb[&Direct]@& | int& i, int& grey, cb1, text 'Tip'"}},
  });
}

// Two families with different limits. The forms taking a braced list accept 2 to 9 variables here
// and refuse 1 and 10. The CONTROL forms take an array, accept 12, bind only the first 20 when
// asked for 25, and refuse 1. In both families a count larger than the number of variables
// supplied places nothing, so no variable beyond the end is bound.
TEST(DlgkitButtons, Gangs) {
  check_golden({
      {"gang of 3",
       [](Vars& v) {
         // The variables are bound in the order of the list, which is why toggles(3) can spell out
         // the expected values.
         OVXGANGW(3, {v.v[0], v.v[1], v.v[2]});
       },
       {"%3ga& | " + toggles(3)}},
      {"grave gang of 2",
       [](Vars& v) {
         // The EX form differs from OVXGANGW in the recorded format by its grave accent alone; the
         // values are the same.
         OVXGANGEXW(2, {v.v[0], v.v[1]});
       },
       {"%`2ga& | " + toggles(2)}},
      {"gang of 9",
       [](Vars& v) {
         // Nine is the largest count taken from a list, still a single digit in the format.
         OVXGANGW(9, {v.v[0], v.v[1], v.v[2], v.v[3], v.v[4], v.v[5], v.v[6], v.v[7], v.v[8]});
       },
       {"%9ga& | " + toggles(9)}},
      {"gang of 1", [](Vars& v) { OVXGANGW(1, {v.v[0]}); }, {}},
      {"gang of 10",
       [](Vars& v) {
         // All ten variables are supplied, so it is the count itself that is refused here, not a
         // short list.
         OVXGANGEXW(10, {v.v[0], v.v[1], v.v[2], v.v[3], v.v[4], v.v[5], v.v[6], v.v[7], v.v[8], v.v[9]});
       },
       {}},
      {"gang counting more variables than given",
       [](Vars& v) {
         // The count is within the limits but the list has two entries, so this case tests the
         // comparison of the two.
         OVXGANGW(3, {v.v[0], v.v[1]});
       },
       {}},
      {"gang over 12", [](Vars& v) { OVXGANGCONTROLW(12, v.v); }, {"%12ga& | " + toggles(12)}},
      {"gang over 25 binds the first 20", [](Vars& v) { OVXGANGCONTROLW(25, v.v); }, {"%20ga& | " + toggles(20)}},
      {"grave gang over 9", [](Vars& v) { OVXGANGCONTROLEXW(9, v.v); }, {"%`9ga& | " + toggles(9)}},
      {"gang over 1", [](Vars& v) { OVXGANGCONTROLW(1, v.v); }, {}},
      {"gang over an array shorter than counted", [](Vars& v) { OVXGANGCONTROLEXW(5, std::span(v.v).first(3)); }, {}},
  });
}
