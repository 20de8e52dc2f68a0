// Text output windows by handle.
#include "winkit/text_windows.hpp"

#include "surface.hpp"

#include "gui/app.hpp"
#include "gui/output_window.hpp"

namespace winkit {

// The returned handle is what the other calls here take to find the window again.
int CREATECLEARWINWINDOW(std::string_view title, int x, int y, int width, int height) {
  gui::ensure_application();
  gui::OutputWindowSpec spec;
  spec.caption = std::string(detail::trimmed(title));
  spec.x = x;
  spec.y = y;
  // A zero or negative width or height keeps the spec's own default, each independently of the
  // other.
  if (width > 0) spec.width = width;
  if (height > 0) spec.height = height;
  // Starting limit only; SETMAXIMUMLINES can change it for this window later.
  spec.max_lines = 1000;
  return gui::create_output_window(spec);
}

void SETDEFAULTWINDOW(int handle) { gui::set_default_output_window(handle); }

void SETMAXIMUMLINES(int handle, int n) {
  // A handle that finds no window is silently ignored, with n unused.
  if (gui::OutputWindow* w = gui::find_output_window(handle)) w->set_maximum_lines(n);
}

void UPDATETEXTWINDOW(int handle) {
  if (gui::OutputWindow* w = gui::find_output_window(handle)) w->refresh();
}

void DELETEWINDOW(int handle) { gui::delete_output_window(handle); }

}  // namespace winkit
