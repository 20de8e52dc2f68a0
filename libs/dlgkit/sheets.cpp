/*
 * Composes the formats for property sheets, drawing regions, bitmaps, icons, cursors, the timer
 * and the beep, and passes them to append with their values. sheet serves the four property sheet
 * calls. The drawing calls build their format with region and their values with region_values, and
 * the forms with callbacks finish through region_ex. Variables bound by reference, such as handles
 * and the cursor switch, belong to the caller and must stay alive as long as the window uses them.
 */
#include "dlgkit/sheets.hpp"

#include "compose.hpp"

#include <array>
#include <string>
#include <utility>

namespace dlgkit {

using gui::Value;
using namespace detail;

namespace {

// Resource names are stored with at most this many characters.
constexpr std::size_t kResourceName = 76;

// The name is compared exactly, case included; the id is the number handed over as a value.
struct Cursor {
  std::string_view name;
  int id;
};
// The Windows standard cursor numbers, which the engine maps to its own cursors.
constexpr std::array<Cursor, 11> kCursors{{
    {"CURSOR_ARROW", 32512},
    {"CURSOR_IBEAM", 32513},
    {"CURSOR_WAIT", 32514},
    {"CURSOR_CROSS", 32515},
    {"CURSOR_UPARROW", 32516},
    {"CURSOR_SIZE", 32640},
    {"CURSOR_ICON", 32641},
    {"CURSOR_SIZENWSE", 32642},
    {"CURSOR_SIZENESW", 32643},
    {"CURSOR_SIZEWE", 32644},
    {"CURSOR_SIZENS", 32645},
}};

// n is the page count written into the format, while bound is how many elements of h are bound;
// the EX1 and EX2 forms pass n + 1. With n = 3 the EX2 form gives "%^`3ps&" with h[0] to h[3] and
// then the callback.
void sheet(std::string_view lead, int n, std::span<int> h, std::size_t bound, const gui::Callback* cb) {
  // The callers cast n to unsigned before this test, so a negative n arrives with a meaningless
  // bound. Testing n first returns before that bound is used, and testing the size keeps
  // h.first(bound) within the span.
  if (n < 2 || n > 9 || h.size() < bound) return;
  std::vector<Value> values;
  // The loop variable is a reference so that the caller's own elements are bound, not a local
  // copy.
  for (int& x : h.first(bound)) values.push_back(Value::ref(x));
  if (cb) values.push_back(Value::callback(*cb));
  append(std::string(lead) + std::to_string(n) + "ps&", std::move(values));
}

// head must already hold the opening bracket and the fixed options with their trailing comma,
// because only the closing is added here.
std::string region(std::string_view head, std::string_view options) {
  return fit({fixed(head), text(trim(options)), fixed("]&")});
}

// Width and height, then the surface and the handle where the form has them.
std::vector<Value> region_values(int width, int height, const int* surface, int* handle) {
  std::vector<Value> values{Value::integer(width), Value::integer(height)};
  // A null pointer means the form has no such value. The surface is passed as a number, the handle
  // as a reference that can be filled in.
  if (surface) values.push_back(Value::integer(*surface));
  if (handle) values.push_back(Value::ref(*handle));
  return values;
}

// The callbacks of the EX forms: kind 1 cb1, kind 2 "+" cb1 cb2; any other kind places nothing.
void region_ex(const std::string& format, std::vector<Value> values, int kind, gui::Callback& cb1, gui::Callback& cb2) {
  // The format comes in complete, so this adds just the callback values. They go after the size,
  // surface and handle.
  if (kind == 1) {
    values.push_back(Value::callback(std::move(cb1)));
  } else if (kind == 2) {
    values.push_back(Value::text("+"));
    values.push_back(Value::callback(std::move(cb1)));
    values.push_back(Value::callback(std::move(cb2)));
  } else {
    // Returning here skips append, so no region appears without its callbacks.
    return;
  }
  append(format, std::move(values));
}

// A resource name in brackets: its first 76 characters, trimmed; the closing always follows.
std::string resource(std::string_view head, std::string_view name) {
  // The cut comes before the trim, so leading blanks count: two blanks and 80 letters leave 74
  // letters.
  return std::string(head) + std::string(trim(first(name, kResourceName))) + "]&";
}

}  // namespace

void OVXCREATEPROPSHEETW(int& handle) { append("%sh&", {Value::ref(handle)}); }

void OVXLOADPROPERTYSHEETSW(int n, std::span<int> h) { sheet("%", n, h, static_cast<std::size_t>(n), nullptr); }
void OVXLOADPROPERTYSHEETSEXW(int n, std::span<int> h, gui::Callback cb) {
  sheet("%^", n, h, static_cast<std::size_t>(n), &cb);
}
// The cast comes before the addition, so the sum is done in unsigned arithmetic and cannot
// overflow an int.
void OVXLOADPROPERTYSHEETSEX1W(int n, std::span<int> h) { sheet("%`", n, h, static_cast<std::size_t>(n) + 1, nullptr); }
void OVXLOADPROPERTYSHEETSEX2W(int n, std::span<int> h, gui::Callback cb) {
  sheet("%^`", n, h, static_cast<std::size_t>(n) + 1, &cb);
}

// In this and the following forms a grave accent in the format goes with a handle among the
// values, and a caret with callbacks.
void OVXOPENGRAPHICSWINDOWW(int width, int height, std::string_view options, int& handle) {
  append(region("%`gr[rgb_colours,", options), region_values(width, height, nullptr, &handle));
}
void OVXOPENGRAPHICSWINDOWEXW(int width, int height, std::string_view options, int& handle, int kind, gui::Callback cb1,
                              gui::Callback cb2) {
  region_ex(region("%`^gr[rgb_colours,", options), region_values(width, height, nullptr, &handle), kind, cb1, cb2);
}
// This form has no handle, so its format has no grave accent either; the two must change together.
void OVXOPENGRAPHICSWINDOWEX1W(int width, int height, std::string_view options, int kind, gui::Callback cb1,
                               gui::Callback cb2) {
  region_ex(region("%^gr[rgb_colours,", options), region_values(width, height, nullptr, nullptr), kind, cb1, cb2);
}
// surface is the last parameter but comes before the handle in the values, as region_values orders
// them.
void OVXOPENUSGRAPHICSWINDOWW(int width, int height, std::string_view options, int& handle, int surface) {
  append(region("%`gr[rgb_colours,user_surface,", options), region_values(width, height, &surface, &handle));
}
void OVXOPENUSGRAPHICSWINDOWEXW(int width, int height, std::string_view options, int& handle, int kind,
                                gui::Callback cb1, gui::Callback cb2, int surface) {
  region_ex(region("%`^gr[rgb_colours,user_surface,", options), region_values(width, height, &surface, &handle), kind,
            cb1, cb2);
}
void OVXOPENGL_GRAPHICSWINDOWW(int width, int height, std::string_view options, int& handle) {
  append(region("%`og[static,", options), region_values(width, height, nullptr, &handle));
}
void OVXOPENGL_GRAPHICSWINDOWEXW(int width, int height, std::string_view options, int& handle, int kind,
                                 gui::Callback cb1, gui::Callback cb2) {
  region_ex(region("%`^og[static,", options), region_values(width, height, nullptr, &handle), kind, cb1, cb2);
}

void OVXLOADBITMAPW(std::string_view name) { append(resource("%bm[", name)); }
void OVXLOADBITMAPEXW(std::string_view name, gui::Callback cb) {
  append(resource("%^bm[", name), {Value::callback(std::move(cb))});
}
// The fixed parts "%^?bm[", "][" and "]&" take 10 of the 5000 characters, leaving 4990 for name
// and help. The 76-character cut of resource does not apply here.
void OVXLOADBITMAPEX1W(std::string_view name, std::string_view help, gui::Callback cb) {
  append(fit({fixed("%^?bm["), text(trim(name)), fixed("]["), text(trim(help)), fixed("]&")}, 5000),
         {Value::callback(std::move(cb))});
}
void OVXLOADICONW(std::string_view name) { append(resource("%ic[", name)); }
void OVXMINIMIZEICONW(std::string_view name) { append(resource("%mi[", name)); }

// A plain search through the table; a blank or unknown name matches no entry, so the loop ends
// without placing anything.
void OVXSETCURSORW(std::string_view name) {
  const std::string_view wanted = trim(name);
  for (const Cursor& c : kCursors) {
    if (c.name == wanted) {
      append("%`cu&", {Value::integer(c.id)});
      return;
    }
  }
}

void OVXSWITCHABLECURSORW(int& which) {
  // The numbers are those of CURSOR_ARROW and CURSOR_CROSS in kCursors. The 2 in the format
  // matches the two cursors given before the switch variable.
  append("%`2cu&", {Value::integer(32512), Value::integer(32515), Value::ref(which)});
}

void OVXTIMERFUNCTION(double seconds, gui::Callback cb) {
  append("%dl&", {Value::real(seconds), Value::callback(std::move(cb))});
}

void OVXSOUNDW() { append("%sc&", {Value::text("BEEP[EXCLAMATION]")}); }

}  // namespace dlgkit
