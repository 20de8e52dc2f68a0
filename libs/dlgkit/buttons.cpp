/*
 * Each public function turns its arguments into one window format and the values its codes use up,
 * then appends both to the window being built. Captioned formats go through fit, which may shorten
 * the caption but keeps the codes around it, while formats without a caller's caption go straight
 * to append. Values are matched to codes by position, so their order in each list matters. Nothing
 * is returned: a width, flag or gang count that the format cannot carry makes the call add no
 * control.
 */
#include "dlgkit/buttons.hpp"

#include "compose.hpp"

#include <algorithm>
#include <string>

namespace dlgkit {

using gui::Value;
using namespace detail;

namespace {

constexpr std::string_view kSelectFile = "FILE_OPENR[Select File]";

// base, "`" for the default button, the EX codes, the width, "bt[", the caption, the closing.
void push_button(std::string_view base, int deflt, std::string_view codes, int width, std::string_view caption,
                 std::string_view closing, std::vector<Value> values) {
  // Widths 0 to 999 can be written; for -1 or 1000 no button is added at all.
  const auto w = digits(width, 3);
  if (!w) return;
  // With deflt 1 and width 12 the head becomes "%`12bt["; any deflt other than 1 leaves out the
  // "`".
  const std::string head = std::string(base) + (deflt == 1 ? "`" : "") + std::string(codes) + *w + "bt[";
  // Trailing blanks of the caption go, leading ones stay. With the head "%12bt[" and the closing
  // "]&", 72 of the 80 characters are left for it.
  append(fit({fixed(head), text(trim(caption)), fixed(closing)}), std::move(values));
}

void toggle(std::string_view head, std::string_view caption, std::string_view closing, std::vector<Value> values) {
  append(fit({fixed(head), text(trim(caption)), fixed(closing)}), std::move(values));
}

// The EX and HELP-EX check boxes and radio buttons: `lead`, the flag codes, then `code`.
void toggle_ex(std::string_view lead, std::string_view code, std::string_view caption, std::string_view closing,
               int& var, int hascb, int hasgrey, int& grey, const gui::Callback& cb, const std::string_view* help) {
  // The state variable comes first, then the grey variable and the callback where their flags ask
  // for them, and the help text last.
  std::vector<Value> values{Value::ref(var)};
  if (!add_flag_values(hascb, hasgrey, grey, cb, values)) return;
  if (help) values.push_back(Value::text(*help));
  // A check box with help and both flags set starts "%`^~?rb[".
  toggle(std::string(lead) + flag_codes(hascb, hasgrey) + std::string(code), caption, closing, std::move(values));
}

void gang(std::string_view lead, int count, std::vector<Value> values) {
  append(std::string(lead) + std::to_string(count) + "ga&", std::move(values));
}

// Takes 2 to 9 separate variables and adds nothing for another count or a list shorter than n.
// Extra entries are ignored: n = 3 with five variables gives "3ga" and the first three references.
void gang_of(std::string_view lead, int n, Toggles vars) {
  if (n < 2 || n > 9 || vars.size() < static_cast<std::size_t>(n)) return;
  std::vector<Value> values;
  for (int& v : std::span(vars.begin(), static_cast<std::size_t>(n))) values.push_back(Value::ref(v));
  gang(lead, n, std::move(values));
}

void gang_over(std::string_view lead, int n, std::span<int> v) {
  if (n < 2) return;
  // Larger counts are cut to 20 before the size test, so n = 25 with a span of 20 gives a gang of
  // 20.
  const int m = std::min(n, 20);
  // first() needs at least m elements, so a shorter span has to be turned away before it.
  if (v.size() < static_cast<std::size_t>(m)) return;
  std::vector<Value> values;
  for (int& x : v.first(static_cast<std::size_t>(m))) values.push_back(Value::ref(x));
  gang(lead, m, std::move(values));
}

}  // namespace

void OVXBUTTONW(std::string_view caption, int width, int deflt) {
  push_button("%", deflt, "", width, caption, "]&", {});
}

void OVXBUTTONHW(std::string_view caption, int width, int deflt, std::string_view help) {
  push_button("%?", deflt, "", width, caption, "]@&", {Value::text(help)});
}

void OVXBUTTONPRINTW(std::string_view caption, int width, int deflt, int n, gui::Callback cb) {
  // The "^" here comes with three values: the name of the printer function, the number n and the
  // caller's callback.
  push_button("%^", deflt, "", width, caption, "]&",
              {Value::text("PRINTER_OPEN1"), Value::integer(n), Value::callback(std::move(cb))});
}

void OVXBUTTONEXW(std::string_view caption, int width, int deflt, int hascb, int hasgrey, int& grey, gui::Callback cb) {
  std::vector<Value> values;
  // The flags are tested before anything is appended, so a flag such as 2 leaves the window as it
  // was.
  if (!add_flag_values(hascb, hasgrey, grey, cb, values)) return;
  push_button("%", deflt, flag_codes(hascb, hasgrey), width, caption, "]&", std::move(values));
}

void OVXBUTTONEXHW(std::string_view caption, int width, int deflt, int hascb, int hasgrey, int& grey, gui::Callback cb,
                   std::string_view help) {
  std::vector<Value> values;
  if (!add_flag_values(hascb, hasgrey, grey, cb, values)) return;
  // The help text has to follow the grey variable and the callback, which are already in the list.
  values.push_back(Value::text(help));
  push_button("%?", deflt, flag_codes(hascb, hasgrey), width, caption, "]@&", std::move(values));
}

void OVXBROWSEFILEBUTTONEXW(std::string_view caption, int width, gui::TextRef file, gui::Callback cb) {
  // A blank caption means no button here, whereas OVXBUTTONW still adds one with an empty caption.
  if (is_blank(caption)) return;
  push_button("%^", 0, "", width, caption, "]&",
              {Value::text(kSelectFile), Value::ref(file), Value::callback(std::move(cb))});
}

void OVXBROWSEFILEBUTTONW(gui::TextRef file, gui::Callback cb) {
  append("%^10bt[&Browse...]&", {Value::text(kSelectFile), Value::ref(file), Value::callback(std::move(cb))});
}

void OVXBUTTONCOLORW(int r, int g, int b) { append("%bc&", {Value::integer(gui::rgb(r, g, b))}); }

// The "`" after the percent sign is all that sets a check box's format apart from a radio
// button's.
void OVXCHECKBOXW(std::string_view caption, int& var) { toggle("%`rb[", caption, "]&", {Value::ref(var)}); }

void OVXCHECKBOXHELPW(std::string_view caption, int& var, std::string_view help) {
  toggle("%`?rb[", caption, "]@&", {Value::ref(var), Value::text(help)});
}

void OVXCHECKBOXEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey, gui::Callback cb) {
  if (is_blank(caption)) return;
  toggle_ex("%`", "rb[", caption, "]&", var, hascb, hasgrey, grey, cb, nullptr);
}

void OVXCHECKBOXHELPEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey, gui::Callback cb,
                        std::string_view help) {
  // The pointer refers to this call's own parameter and is read before toggle_ex returns; a null
  // pointer means no help value.
  toggle_ex("%`", "?rb[", caption, "]@&", var, hascb, hasgrey, grey, cb, &help);
}

void OVXRADIOBUTTONW(std::string_view caption, int& var) { toggle("%rb[", caption, "]&", {Value::ref(var)}); }

void OVXRADIOBUTTONHELPW(std::string_view caption, int& var, std::string_view help) {
  toggle("%?rb[", caption, "]@&", {Value::ref(var), Value::text(help)});
}

void OVXRADIOBUTTONEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey, gui::Callback cb) {
  toggle_ex("%", "rb[", caption, "]&", var, hascb, hasgrey, grey, cb, nullptr);
}

void OVXRADIOBUTTONHELPEXW(std::string_view caption, int& var, int hascb, int hasgrey, int& grey, gui::Callback cb,
                           std::string_view help) {
  toggle_ex("%", "?rb[", caption, "]@&", var, hascb, hasgrey, grey, cb, &help);
}

void OVXGANGW(int n, Toggles vars) { gang_of("%", n, vars); }
void OVXGANGEXW(int n, Toggles vars) { gang_of("%`", n, vars); }
void OVXGANGCONTROLW(int n, std::span<int> v) { gang_over("%", n, v); }
void OVXGANGCONTROLEXW(int n, std::span<int> v) { gang_over("%`", n, v); }

}  // namespace dlgkit
