/*
 * Adds menu items, accelerators and help settings by composing a format and its values for append.
 * An item's level, 1 to 6, is written as that many nested brackets, and menu_level guards it
 * before menu_format builds them. State variables are bound first and the callbacks after them,
 * through item_with_callbacks, which drops the whole item when the kind is neither 1 nor 2.
 */
#include "dlgkit/menus.hpp"

#include "compose.hpp"

#include <filesystem>
#include <string>

namespace dlgkit {

using gui::Value;
using namespace detail;

namespace {

// This has to run before menu_format, which converts the level to an unsigned length; a negative
// level would ask for an enormous string.
bool menu_level(int level) { return level >= 1 && level <= 6; }

// "%mn", the level's brackets around the item text, "&"; `mark` stands right after the opening
// brackets.
std::string menu_format(int level, std::string_view item, std::string_view mark = {}) {
  // Level 2 with the item "Grid" and the mark "#" gives "%mn[[#Grid]]&".
  const std::string open(static_cast<std::size_t>(level), '[');
  const std::string close(static_cast<std::size_t>(level), ']');
  return fit({fixed("%mn"), fixed(open), fixed(mark), text(trim(item)), fixed(close), fixed("&")});
}

// The callbacks of kind 1 (cb1) and kind 2 (cb1 then cb2, chained by "+"); false for other kinds.
bool add_callbacks(int kind, gui::Callback& cb1, gui::Callback& cb2, std::vector<Value>& values) {
  // The callbacks are moved out of the caller's parameters, so they are spent after a true result.
  // For other kinds both callbacks and values stay untouched.
  if (kind == 1) {
    values.push_back(Value::callback(std::move(cb1)));
    return true;
  }
  if (kind == 2) {
    // The "+" must come before both callbacks; kind 2 thus adds three values where kind 1 adds
    // one.
    values.push_back(Value::text("+"));
    values.push_back(Value::callback(std::move(cb1)));
    values.push_back(Value::callback(std::move(cb2)));
    return true;
  }
  return false;
}

void item_with_callbacks(const std::string& format, std::vector<Value> values, int kind, gui::Callback& cb1,
                         gui::Callback& cb2) {
  if (!add_callbacks(kind, cb1, cb2, values)) return;
  append(format, std::move(values));
}

}  // namespace

void OVXADDMENUITEMW(int level, std::string_view text, int kind, gui::Callback cb1, gui::Callback cb2) {
  if (!menu_level(level)) return;
  item_with_callbacks(menu_format(level, text), {}, kind, cb1, cb2);
}

void OVXADDMENUITEMGW(int level, std::string_view text, int& state, int kind, gui::Callback cb1, gui::Callback cb2) {
  if (!menu_level(level)) return;
  // The cut comes before menu_format trims, so leading blanks use up part of the allowed length.
  item_with_callbacks(menu_format(level, first(text, kFormatBuffer)), {Value::ref(state)}, kind, cb1, cb2);
}

void OVXADDCHECKEDMENUITEMW(int level, std::string_view text, int& check, int kind, gui::Callback cb1,
                            gui::Callback cb2) {
  if (!menu_level(level)) return;
  std::string format;
  if (level == 1) {
    // The check mark goes on the innermost item that the text opens with its last bracket; the
    // text keeps its first 80 characters, so the mark pushes the 80th out.
    std::string buffer(kFormatBuffer, ' ');
    // The text is laid into a blank-filled buffer of fixed length, so the arithmetic below holds
    // for short texts too; menu_format trims the padding off again.
    const std::string_view head = first(text, kFormatBuffer);
    buffer.replace(0, head.size(), head);
    const auto bracket = buffer.rfind('[');
    // At level 1 a text without an opening bracket has no place for the mark, and nothing is
    // added.
    if (bracket == std::string::npos) return;
    const std::size_t p = bracket + 1;
    // For "File[Open]" the bracket is at 4 and p is 5: 5 characters, the mark and 74 more make 80
    // again, and the result is "%mn[File[#Open]]&". A bracket in the last place leaves the buffer
    // unchanged.
    if (p < kFormatBuffer) buffer = buffer.substr(0, p) + "#" + buffer.substr(p, kFormatBuffer - 1 - p);
    format = menu_format(1, buffer);
  } else {
    format = menu_format(level, text, "#");
  }
  item_with_callbacks(format, {Value::ref(check)}, kind, cb1, cb2);
}

void OVXADDGREYEDCHECKEDMENUITEMW(int level, std::string_view text, int& grey, int& check, int kind, gui::Callback cb1,
                                  gui::Callback cb2) {
  if (!menu_level(level)) return;
  // The grey state is bound before the check state; swapping them would exchange the roles of two
  // variables of the same type.
  item_with_callbacks(menu_format(level, first(text, kFormatBuffer)), {Value::ref(grey), Value::ref(check)}, kind, cb1,
                      cb2);
}

void OVXADDDYNAMICMENUITEMW(int level, std::string_view text, int& state) {
  if (!menu_level(level)) return;
  append(menu_format(level, text), {Value::ref(state)});
}

void OVXADDHELPMENUITEMW(int level, std::string_view text, std::string_view helpfile) {
  if (!menu_level(level)) return;
  const std::string_view name = trim(helpfile);
  std::error_code ec;
  // The error code overload reports a failed lookup as false instead of throwing. The file is
  // looked for now, when the item is added, and without it the item is left out.
  if (name.empty() || !std::filesystem::is_regular_file(std::filesystem::path(name), ec)) return;
  append(menu_format(level, text), {Value::text("HELP_CONTENTS"), Value::text(helpfile)});
}

void OVXADDMENUITEMEXITW(int level) {
  if (!menu_level(level)) return;
  // The text "EXIT" stands where other items have their callback.
  append(menu_format(level, "E&xit"), {Value::text("EXIT")});
}

void OVXADDMENUITEMHYPERTEXTBACKW(int level) {
  if (!menu_level(level)) return;
  append(menu_format(level, "&Back"), {Value::text("PREVIOUS_TEXT")});
}

void OVXADDMENUITEMFILEOPENW(int level, std::string_view text, std::string_view title, gui::TextRef file,
                             gui::Callback cb) {
  if (!menu_level(level)) return;
  // The parameter named text hides the helper function of that name, hence the detail::
  // qualification.
  const std::string open = fit({fixed("FILE_OPENR["), detail::text(trim(title)), fixed("]")});
  append(menu_format(level, text), {Value::text(open), Value::ref(file), Value::callback(std::move(cb))});
}

void OVXACCELERATORW(std::string_view key, gui::Callback cb) {
  append("%ac@&", {Value::text(key), Value::callback(std::move(cb))});
}

void OVXTOOLBARBOXW(double depth) { append("%bx&", {Value::real(depth)}); }
void OVXTOOLTIPHELPW(int& v) { append("%th[delay]&", {Value::ref(v), Value::integer(100)}); }
// Places the same format and values as OVXTOOLTIPHELPW.
void OVXCONTEXTHELPW(int& v) { append("%th[delay]&", {Value::ref(v), Value::integer(100)}); }

}  // namespace dlgkit
