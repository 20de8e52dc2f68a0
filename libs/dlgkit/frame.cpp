/*
 * Most calls here append one format that concerns the window as a whole, ending in "&" so that
 * more can follow. OVXCLOSEDIALOGBOXW instead calls gui::winio with a format that has no closing
 * "&", which completes the window and yields its result. The remaining helpers query the engine
 * for fonts, the command line or a folder and add nothing to the window.
 */
#include "dlgkit/frame.hpp"

#include "compose.hpp"
#include "gui/winio.hpp"

#include <algorithm>
#include <string>

namespace dlgkit {

using gui::Value;
using namespace detail;

namespace {

// Copies `from` into the caller's fixed-length buffer, blank-padded and cut at its length.
void copy_padded(std::string_view from, gui::TextRef to) {
  // Five characters into a buffer of eight are followed by three blanks; twelve are cut to eight
  // and the fill has nothing to do.
  const std::size_t n = std::min(from.size(), to.size());
  std::copy_n(from.begin(), n, to.begin());
  std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.end(), ' ');
}

}  // namespace

void OVXOPENDIALOGBOXW(std::string_view caption) {
  append("%sy[3d_thin,thin_border]&");
  append_dialog_font(OVXFONTPRESENT("MS Sans Serif") == 1);
  append("%bg[btnface]%tc[btntext]&");
  // The second trim is needed because the cut can fall just after a blank inside a long caption.
  const std::string_view shown = trim(first(trim(caption), kFormatBuffer));
  if (!shown.empty()) append("%`ca@&", {Value::text(shown)});
}

void OVXCLOSEDIALOGBOXW(int mode, int& result, int& ctl) {
  switch (mode) {
  // The buttons count after those already placed: with none before them OK gives 1 and Cancel 2,
  // with one before them 2 and 3.
  case 1: result = gui::winio("%ff%nl%rj%`10bt[&OK]  %10bt[&Cancel]"); break;
  // Only this mode binds `ctl`, which must stay alive after the call returns.
  case 2: result = gui::winio("%lw", {Value::ref(ctl)}); break;
  default: result = gui::winio(" "); break;
  }
}

void OVXDEFINECLASSNAMEW(std::string_view name) { append("%nc@&", {Value::text(name)}); }
void OVXDEFINEMESSAGECALLBACKW(gui::Callback cb) { append("%rm&", {Value::callback(std::move(cb))}); }
void OVXSTARTINGCALLBACKW(gui::Callback cb) { append("%sc&", {Value::callback(std::move(cb))}); }
void OVXCLOSECONTROLW(gui::Callback cb) { append("%cc&", {Value::callback(std::move(cb))}); }
void OVXWINDOWCAPTIONW(std::string_view caption) { append("%`ca@&", {Value::text(trim(caption))}); }
void OVXWINDOWCAPTIONLONGW(std::string_view caption) { append("%ca@&", {Value::text(caption)}); }
void OVXWINDOWHANDLEW(int& handle) { append("%hw&", {Value::ref(handle)}); }

void OVXWINDOWPROPERTIESW(std::string_view options) {
  // Blank options use the bare code, so empty brackets are not written.
  if (is_blank(options))
    append("%ww&");
  else
    append(fit({fixed("%ww["), text(trim(options)), fixed("]&")}));
}

void OVXWINDOWSTYLEW(std::string_view style) { append(fit({fixed("%sy["), text(trim(style)), fixed("]&")})); }
void OVXWINDOWSIZEW(int width, int height) { append("%sz&", {Value::integer(width), Value::integer(height)}); }
void OVXLASTCONTROLHANDLEW(int& handle) { append("%lc&", {Value::ref(handle)}); }
void OVXNOSCREENSAVERW() { append("%ns&"); }

int OVXFONTPRESENT(std::string_view name) {
  return font_listed(name, [](int i) { return gui::font_name(i); }) ? 1 : 0;
}

int OVXREFRESH() { return 1; }

void OVXGETCOMMANDLINE(gui::TextRef buffer) { copy_padded(gui::command_line(), buffer); }

void OVXBROWSEFORFOLDER(std::string_view title, gui::TextRef folder) {
  // A cancelled dialog returns an empty text, so the folder's former contents are overwritten with
  // blanks.
  copy_padded(gui::browse_for_folder(trim(title)), folder);
}

}  // namespace dlgkit
