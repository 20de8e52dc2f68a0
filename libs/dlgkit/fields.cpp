/*
 * Each public call turns its arguments into a format string and the list of values that string
 * takes, then passes both to append for the window being built. Most edit boxes are composed by
 * edit_box or stepped_box; read-only and static fields, sliders and the progress bar by simple;
 * list boxes, options and filters append directly. Values must be listed in the order in which the
 * codes use them, so a change to a format needs the matching change to its list. The width and
 * count checks run before the append they guard.
 */
#include "dlgkit/fields.hpp"

#include "compose.hpp"

#include <algorithm>
#include <utility>

namespace dlgkit {

using gui::Value;
using namespace detail;

namespace {

// Takes no values and has no closing "&", so it can stand before a box's own codes without
// shifting the value list.
constexpr std::string_view kWindowColour = "%`bg[window]";

// An edit box: the window colour, "%", the codes before the width, the width, the field code.
void edit_box(std::string_view before, int width, std::string_view after, std::vector<Value> values) {
  // Tested first so that a rejected width appends nothing. With before "?", width 12 and after
  // "rd@&" the result is "%`bg[window]%?12rd@&".
  const auto w = digits(width, 3);
  if (!w) return;
  append(std::string(kWindowColour) + "%" + std::string(before) + *w + std::string(after), std::move(values));
}

// The two overloads let stepped_box build integer or real values from its type T with the same
// code.
Value number(int v) { return Value::integer(v); }
Value number(double v) { return Value::real(v); }

// An edit box with spin step and limits: step code, limit code or both before the box, and the
// step and limits before the field's own values.
template <class T>
void stepped_box(std::string_view step_code, std::string_view limit_code, std::string_view before, int width,
                 std::string_view after, T step, T lo, T hi, std::vector<Value> field_values) {
  const auto w = digits(width, 3);
  if (!w) return;
  std::string format;
  std::vector<Value> values;
  // Limits 0 and 0 mean no limits, so only the step goes in. A range of 0 to 10 fails this test
  // and is kept.
  if (lo == T(0) && hi == T(0)) {
    format = step_code;
    values.push_back(number(step));
  } else if (step == T(0)) {
    format = limit_code;
    values.push_back(number(lo));
    values.push_back(number(hi));
  } else {
    // Step 1, limits 0 and 10 and width 5 on an integer box give "%dd%il%`bg[window]%5rd&" with
    // the values 1, 0, 10 and then the variable.
    format = std::string(step_code) + std::string(limit_code);
    values.push_back(number(step));
    values.push_back(number(lo));
    values.push_back(number(hi));
  }
  format += kWindowColour;
  format += "%";
  format += before;
  format += *w;
  format += after;
  // The field code stands last in the format, so its values must follow the step and limits.
  for (Value& v : field_values) values.push_back(std::move(v));
  append(format, std::move(values));
}

// Unlike edit_box this adds neither colour nor "%", so `before` must bring the "%" itself: "%`", 8
// and "rd&" give "%`8rd&".
void simple(std::string_view before, int width, std::string_view after, std::vector<Value> values) {
  const auto w = digits(width, 3);
  if (!w) return;
  append(std::string(before) + *w + std::string(after), std::move(values));
}

// An n equal to the list's size still fits, and 0 is accepted. The test covers n at the call only;
// it is then bound by reference, so the caller must keep it within the list while the window is
// open.
bool list_fits(std::span<std::string> lines, int n) { return n >= 0 && static_cast<std::size_t>(n) <= lines.size(); }

}  // namespace

void OVXEDITINTEGERW(int& var, int width) { edit_box("", width, "rd&", {Value::ref(var)}); }
void OVXEDITINTEGERGW(int& var, int width, int& grey) {
  edit_box("~", width, "rd&", {Value::ref(var), Value::ref(grey)});
}
void OVXEDITINTEGERHELPW(int& var, int width, std::string_view help) {
  edit_box("?", width, "rd@&", {Value::ref(var), Value::text(help)});
}
void OVXEDITREALW(double& var, int width) { edit_box("", width, "rf&", {Value::ref(var)}); }
void OVXEDITREALGW(double& var, int width, int& grey) {
  edit_box("~", width, "rf&", {Value::ref(var), Value::ref(grey)});
}
void OVXEDITREALHELPW(double& var, int width, std::string_view help) {
  edit_box("?", width, "rf@&", {Value::ref(var), Value::text(help)});
}
void OVXEDITSTRINGW(gui::TextRef var, int width) { edit_box("", width, "rs&", {Value::ref(var)}); }
void OVXEDITSTRINGHELPW(gui::TextRef var, int width, std::string_view help) {
  edit_box("?", width, "rs@&", {Value::ref(var), Value::text(help)});
}
void OVXEDITSTRINGEXW(gui::TextRef var, int width, int hascb, int hasgrey, int& grey, gui::Callback cb) {
  std::vector<Value> values{Value::ref(var)};
  // The flag values are added behind the bound variable, and refused flags end the call before
  // anything is appended. The list must be complete here because it is moved into edit_box next.
  if (!add_flag_values(hascb, hasgrey, grey, cb, values)) return;
  edit_box(flag_codes(hascb, hasgrey), width, "rs&", std::move(values));
}

void OVXEDITINTEGEREXW(int& var, int width, int step, int lo, int hi) {
  stepped_box("%dd", "%il", "", width, "rd&", step, lo, hi, {Value::ref(var)});
}
void OVXEDITINTEGERFW(int& var, int width, int step, int lo, int hi, gui::Callback cb) {
  stepped_box("%dd", "%il", "", width, "^rd&", step, lo, hi, {Value::ref(var), Value::callback(std::move(cb))});
}
void OVXEDITREALEXW(double& var, int width, double step, double a, double b) {
  // Sorting lets the caller give the limits either way round: a 5 and b -5 become -5 and 5, the
  // lower one first as the limit code is given it elsewhere.
  stepped_box("%df", "%fl", "", width, "rf&", step, std::min(a, b), std::max(a, b), {Value::ref(var)});
}
void OVXEDITREALHELPEXW(double& var, int width, double step, double a, double b, std::string_view help) {
  stepped_box("%df", "%fl", "?", width, "rf@&", step, std::min(a, b), std::max(a, b),
              {Value::ref(var), Value::text(help)});
}
void OVXEDITREALFW(double& var, int width, double step, double lo, double hi, gui::Callback cb) {
  stepped_box("%df", "%fl", "^", width, "rf&", step, lo, hi, {Value::ref(var), Value::callback(std::move(cb))});
}
void OVXEDITREALHELPFW(double& var, int width, double step, double lo, double hi, gui::Callback cb,
                       std::string_view help) {
  // The callback precedes the help text, the same order as "^" and "?" in the prefix.
  stepped_box("%df", "%fl", "^?", width, "rf@&", step, lo, hi,
              {Value::ref(var), Value::callback(std::move(cb)), Value::text(help)});
}

void OVXREADONLYINTEGERW(int& var, int width) { simple("%`", width, "rd&", {Value::ref(var)}); }
void OVXREADONLYREALW(double& var, int width) { simple("%`", width, "rf&", {Value::ref(var)}); }
void OVXREADONLYSTRINGW(gui::TextRef var, int width) { simple("%`", width, "rs&", {Value::ref(var)}); }

void OVXDISPLAYINTEGERW(int& var, int width) {
  // Tested here as well as in simple, because a width rejected only there would leave the option
  // appended without its field.
  if (!digits(width, 3)) return;
  append("%co[no_data_border]&");
  simple("%", width, "rd&", {Value::ref(var)});
}
void OVXDISPLAYREALW(double& var, int width) {
  if (!digits(width, 3)) return;
  append("%co[no_data_border]&");
  simple("%", width, "rf&", {Value::ref(var)});
}

void OVXWRITEINTEGERW(int value, int width) { simple("%", width, "wd&", {Value::integer(value)}); }
void OVXWRITEREALW(float value, int width) { simple("%", width, "wf&", {Value::real(static_cast<double>(value))}); }
void OVXWRITEDREALW(double value, int width) { simple("%", width, "wf&", {Value::real(value)}); }
// Overload resolution picks this for a modifiable std::string, which is then bound. A literal, a
// const string or a temporary goes to the string_view overload.
void OVXWRITESTRINGW(std::string& text, int width, int grey) {
  simple(grey == 0 ? "%" : "%`", width, "st&", {Value::ref(text)});
}
void OVXWRITESTRINGW(std::string_view text, int width, int grey) {
  simple(grey == 0 ? "%" : "%`", width, "st&", {Value::text(text)});
}

void OVXSLIDERCONTROLW(int width, double& var, double a, double b) {
  simple("%", width, "sl&", {Value::ref(var), Value::real(std::min(a, b)), Value::real(std::max(a, b))});
}
void OVXSLIDERCONTROLEXW(int width, double& var, double a, double b, gui::Callback cb) {
  // The callback comes after the variable and both limits, although its "^" stands before the
  // width.
  simple("%^", width, "sl&",
         {Value::ref(var), Value::real(std::min(a, b)), Value::real(std::max(a, b)), Value::callback(std::move(cb))});
}

void OVXPROGRESSBARW(int width, double& fraction, int& r, int& g, int& b) {
  // The clamping writes to the caller's variables (300 becomes 255, -5 becomes 0) and happens
  // before simple tests the width, so they change even when no bar is placed. The colour is
  // computed once at the call, while `fraction` stays bound.
  clamp_component(r);
  clamp_component(g);
  clamp_component(b);
  simple("%", width, "br[left_right,percentage]&", {Value::ref(fraction), Value::integer(gui::rgb(r, g, b))});
}

void OVXEDITLISTBOXW(int width, int height, std::span<std::string> lines, int& n, gui::TextRef current) {
  if (!list_fits(lines, n)) return;
  // The two stars take width and height from the value list, so these must come first.
  append("%`bg[window]%*.*el&",
         {Value::integer(width), Value::integer(height), Value::list(lines), Value::ref(n), Value::ref(current)});
}
void OVXEDITLISTBOXEXW(int width, int height, std::span<std::string> lines, int& n, gui::TextRef current,
                       gui::Callback cb) {
  if (!list_fits(lines, n)) return;
  append("%`bg[window]%^*.*el[extended]&", {Value::integer(width), Value::integer(height), Value::list(lines),
                                            Value::ref(n), Value::ref(current), Value::callback(std::move(cb))});
}

// The fixed parts use 6 of the 80 characters, leaving 74 for the options.
void OVXMODIFYEDITBOXW(std::string_view options) { append(fit({fixed("%co["), text(trim(options)), fixed("]&")})); }

void OVXFILTERW(std::string_view name, std::string_view pattern, int flag) {
  // With a nonzero flag the fixed parts take 8 characters, so name and pattern share 72; the grave
  // costs one more.
  append(fit({fixed(flag == 0 ? "%`ft[" : "%ft["), text(trim(name)), fixed("]["), text(trim(pattern)), fixed("]&")}));
}

}  // namespace dlgkit
