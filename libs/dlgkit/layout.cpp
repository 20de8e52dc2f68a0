/*
 * Places list boxes, frames, spacing, text, icons, fonts and colours by composing a format string
 * with the values it consumes and handing both to append. Functions of one family share a helper,
 * such as single_list, multi_list, text_window or colour, and differ in the format they pass. The
 * values must stand in the order the format consumes them, so a change to one needs the matching
 * change to the other. Sizes and counts are tested before append, so a refused call places nothing
 * and reports nothing.
 */
#include "dlgkit/layout.hpp"

#include "compose.hpp"
#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"

#include <algorithm>

namespace dlgkit {

using gui::Value;
using namespace detail;

namespace {

// The sign is tested before the cast, since a negative n would turn into a huge unsigned number.
// Zero and n equal to the capacity both pass.
bool fits(std::size_t capacity, int n) { return n >= 0 && static_cast<std::size_t>(n) <= capacity; }

// The format has to match cb: a caret form comes with a callback, a plain form with null, because
// the callback adds a value at the end.
void single_list(std::string_view format, int width, int height, std::span<std::string> items, int& n, int& sel,
                 const gui::Callback* cb) {
  // This tests the count as it stands at the call. n is also bound by reference, so the caller
  // must keep it within items afterwards.
  if (!fits(items.size(), n)) return;
  // Width and height come first because they fill the two stars of "%*.*ls".
  std::vector<Value> values{Value::integer(width), Value::integer(height), Value::list(items), Value::ref(n),
                            Value::ref(sel)};
  if (cb) values.push_back(Value::callback(*cb));
  append(format, std::move(values));
}

// Like single_list, but the selection is an array with one entry per item, so both spans must hold
// at least n elements. view is given by the list view forms alone and goes between the selection
// and the callback.
void multi_list(std::string_view format, int width, int height, std::span<std::string> items, int& n,
                std::span<int> sel, int* view, const gui::Callback* cb) {
  if (!fits(items.size(), n) || !fits(sel.size(), n)) return;
  std::vector<Value> values{Value::integer(width), Value::integer(height), Value::list(items), Value::ref(n),
                            Value::list(sel)};
  if (view) values.push_back(Value::ref(*view));
  if (cb) values.push_back(Value::callback(*cb));
  append(format, std::move(values));
}

// Looks for the word anywhere in the style, in two spellings only: "named" and "NAMED" match,
// "Named" does not. The result decides whether a second bracket with the name follows.
bool names_box(std::string_view style) {
  return style.find("named") != std::string_view::npos || style.find("NAMED") != std::string_view::npos;
}

// Leading blanks removed, the end blank-filled, in the caller's variable.
void left_justify(gui::TextRef t) {
  // With "  ab " the three characters from "a" on move to the front and the last two places become
  // blanks, giving "ab   ". An all-blank text moves nothing and is filled with blanks again.
  auto start = std::find_if(t.begin(), t.end(), [](char c) { return c != ' '; });
  auto end = std::copy(start, t.end(), t.begin());
  std::fill(end, t.end(), ' ');
}

// The view shares the caller's storage, so it shows what left_justify has written there when that
// ran first.
std::string_view view_of(gui::TextRef t) { return {t.data(), t.size()}; }

// The size prefix "<width>.<height>" of the text regions, both 1 to 999.
std::optional<std::string> region_size(int width, int height) {
  // Zero and negative sizes are refused here, and digits refuses more than three digits: 40 and 10
  // give "40.10", 1000 and 10 give nothing.
  if (width < 1 || height < 1) return std::nullopt;
  auto w = digits(width, 3);
  auto h = digits(height, 3);
  if (!w || !h) return std::nullopt;
  return *w + "." + *h;
}

// With lead "%`", size 30 by 5 and the name "Log" the format becomes "%`30.5cw[Log]&", and a and b
// follow as plain integers.
void text_window(std::string_view lead, int width, int height, int a, int b, gui::TextRef name) {
  const auto size = region_size(width, height);
  if (!size) return;
  // This writes to the caller's variable, so it comes after the size test: a refused call leaves
  // the name as it was. It must also come before shown is taken from the same storage.
  left_justify(name);
  const std::string head = std::string(lead) + *size + "cw";
  const std::string_view shown = trim(view_of(name));
  std::vector<Value> values{Value::integer(a), Value::integer(b)};
  // A blank name drops the brackets altogether instead of leaving an empty pair.
  if (shown.empty())
    append(head + "&", std::move(values));
  else
    append(fit({fixed(head), fixed("["), text(shown), fixed("]&")}), std::move(values));
}

// The clamping calls work on the caller's variables, which therefore hold the clamped components
// afterwards. The colour itself is passed as one integer worked out now, so later changes to r, g
// or b do not reach it.
void colour(std::string_view format, int& r, int& g, int& b) {
  clamp_component(r);
  clamp_component(g);
  clamp_component(b);
  append(format, {Value::integer(gui::rgb(r, g, b))});
}

}  // namespace

void OVXLISTBOXW(int width, int height, std::span<std::string> items, int& n, int& sel) {
  single_list("%`bg[window]%*.*ls&", width, height, items, n, sel, nullptr);
}
void OVXLISTBOXEXW(int width, int height, std::span<std::string> items, int& n, int& sel, gui::Callback cb) {
  single_list("%`bg[window]%*.*^ls&", width, height, items, n, sel, &cb);
}
// The grave accent before the stars is what sets the drop-down format apart from OVXLISTBOXW.
void OVXDROPLISTBOXW(int width, int height, std::span<std::string> items, int& n, int& sel) {
  single_list("%`bg[window]%`*.*ls[no_border]&", width, height, items, n, sel, nullptr);
}
void OVXCOMBOBOXW(int width, int height, std::span<std::string> items, int& n, int& sel) {
  OVXDROPLISTBOXW(width, height, items, n, sel);
}
void OVXDROPLISTBOXEXW(int width, int height, std::span<std::string> items, int& n, int& sel, gui::Callback cb) {
  single_list("%`bg[window]%`*.*^ls[no_border]&", width, height, items, n, sel, &cb);
}
void OVXMULTIBOXW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel) {
  multi_list("%`bg[window]%*.*ms&", width, height, items, n, sel, nullptr, nullptr);
}
void OVXMULTIBOXEXW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel, gui::Callback cb) {
  multi_list("%`bg[window]%^*.*ms&", width, height, items, n, sel, nullptr, &cb);
}
// "%lv" has no stars, yet width and height are still its first two values.
void OVXLISTVIEWW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel, int& view) {
  multi_list("%lv&", width, height, items, n, sel, &view, nullptr);
}
void OVXLISTVIEWEXW(int width, int height, std::span<std::string> items, int& n, std::span<int> sel, int& view,
                    gui::Callback cb) {
  multi_list("%^lv[single_selection]&", width, height, items, n, sel, &view, &cb);
}

// name is used only when the style contains the word names_box looks for; otherwise it is ignored.
void OVXOPENBOXW(std::string_view style, std::string_view name) {
  if (names_box(style))
    append(fit({fixed("%ob["), text(trim(style)), fixed("]["), text(trim(name)), fixed("]&")}));
  else
    append(fit({fixed("%ob["), text(trim(style)), fixed("]&")}));
}

// 3 columns and 2 rows give "%3.2ob[". Either count above 99 places nothing.
void OVXOPENBOXARRAYW(int cols, int rows, std::string_view style, std::string_view name) {
  const auto c = digits(cols, 2);
  const auto r = digits(rows, 2);
  if (!c || !r) return;
  const std::string head = "%" + *c + "." + *r + "ob[";
  if (names_box(style))
    append(fit({fixed(head), text(trim(style)), fixed("]["), text(trim(name)), fixed("]&")}));
  else
    append(fit({fixed(head), text(trim(style)), fixed("]&")}));
}

// Unlike OVXOPENBOXARRAYW it takes counts of up to ten digits and leaves the brackets out for a
// blank style.
void OVXOPENMULTBOXW(std::string_view style, int cols, int rows) {
  const auto c = digits(cols, 10);
  const auto r = digits(rows, 10);
  if (!c || !r) return;
  const std::string head = "%" + *c + "." + *r + "ob";
  if (is_blank(style))
    append(head + "&");
  else
    append(fit({fixed(head), fixed("["), text(trim(style)), fixed("]&")}));
}

void OVXCLOSEBOXW() { append("%cb&"); }

void OVXNEWLINEW() { append("%nl&"); }
// Counts above 9 are cut to a single digit: 12 gives "%9nl&". Zero and negative counts place
// nothing.
void OVXNEWLINESW(int n) {
  if (n <= 0) return;
  append("%" + std::to_string(std::min(n, 9)) + "nl&");
}
void OVXFORMFEEDW() { append("%ff&"); }
void OVXTABW() { append("%ta&"); }
void OVXCENTERW() { append("%cn&"); }
void OVXRIGHTJUSTIFYW() { append("%rj&"); }
void OVXSPACEW() { append("   &"); }
void OVXSETPOSITIONW(int x, int y) { append("%sp&", {Value::integer(x), Value::integer(y)}); }
void OVXGETPOSITIONW(int& x, int& y) { append("%gp&", {Value::ref(x), Value::ref(y)}); }
// The blank before "&" is the sole difference from OVXMOVEVERTICALW, so it must stay.
void OVXMOVECONTROLW(double dy) { append("%dy &", {Value::real(dy)}); }
void OVXMOVEVERTICALW(double dy) { append("%dy&", {Value::real(dy)}); }
void OVXADDPIVOTW() { append("%pv&"); }
void OVXINITIALFOCUSW() { append("%if&"); }

// Blanks inside literal text are shown, so a cut at 999 is not trimmed again.
void OVXTEXTW(std::string_view text) { append(std::string(first(trim(text), 999)) + "&"); }

void OVXTEXT1W(std::string_view text) {
  // Widths in tenths of a character keep the rounding exact (0.7 and 1.2 have no binary form).
  int capitals = 0, others = 0;
  // The conditional picks which counter to raise. Blanks inside the text, digits and lower-case
  // letters all count as others.
  for (char c : trim(text)) (c >= 'A' && c <= 'Z' ? capitals : others) += 1;
  const long tenths = 7L * others + 12L * capitals;
  // Adding 5 before dividing rounds halves up. "Load File" has 2 capitals and 7 others: 49 + 24 =
  // 73 tenths, and 78 / 10 gives width 7.
  const long width = (tenths + 5) / 10;
  if (width > 999) return;
  OVXWRITESTRINGW(text, static_cast<int>(width), 0);
}

// The text travels as a value for the "@", not inside the format, so it is neither trimmed nor cut
// here.
void OVXEQUATIONFORMATW(std::string_view text, int i1, int i2) {
  append("%`eq@&", {Value::text(text), Value::integer(i1), Value::integer(i2)});
}

void OVXHELPTEXTW(int n) {
  const auto d = digits(n, 10);
  if (!d) return;
  append("%" + *d + "he&");
}

// As in text_window, the caller's topic is shifted to the left, and only once the size has been
// accepted.
void OVXHYPERTEXTWINDOWW(int width, int height, gui::TextRef topic) {
  const auto size = region_size(width, height);
  if (!size) return;
  left_justify(topic);
  append(fit({fixed("%pv%bg[grey]%" + *size + "ht["), text(trim(view_of(topic))), fixed("]&")}));
}

void OVXINSERTCLEARWINW(int width, int height, int a, int b, gui::TextRef name) {
  text_window("%`", width, height, a, b, name);
}
void OVXINSERTIOWINDOWW(int width, int height, int a, int b, gui::TextRef name) {
  text_window("%`bg[window]%`", width, height, a, b, name);
}

void OVXSTANDARDICONW(int kind) {
  switch (kind) {
  case 1: append("%2si!&"); break;
  case 2: append("%2si?&"); break;
  case 3: append("%2si*&"); break;
  case 4: append("%2si#&"); break;
  default: break;
  }
}

// Only the answer 1 counts as the font being present.
void OVXDEFAULTFONTW() { append_dialog_font(OVXFONTPRESENT("MS Sans Serif") == 1); }
void OVXDEFAULTFACEW() {
  OVXDEFAULTFONTW();
  append("%bg[btnface]%tc[btntext]&");
}
void OVXFONTNAMEW(std::string_view name) {
  if (is_blank(name)) return;
  append(fit({fixed("%fn["), text(trim(name)), fixed("]&")}));
}
void OVXSTANDARDFONTW() { append("%sf&"); }
void OVXTEXTSIZEW(double size) { append("%ts&", {Value::real(size)}); }
// Any nonzero value switches the style on; the grave form switches it off.
void OVXBOLDFONTW(int on) { append(on != 0 ? "%bf&" : "%`bf&"); }
void OVXITALICFONTW(int on) { append(on != 0 ? "%it&" : "%`it&"); }

void OVXBACKGROUNDCOLORW(int& r, int& g, int& b) { colour("%bg&", r, g, b); }
void OVXBACKGROUNDCONTROLCOLORW(int& r, int& g, int& b) { colour("%`bg&", r, g, b); }
void OVXTEXTCOLORW(int& r, int& g, int& b) { colour("%tc&", r, g, b); }
void OVXTEXTCOLORDEFAULTW() { append("%tc[btntext]&"); }

}  // namespace dlgkit
