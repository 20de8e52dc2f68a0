/*
 * Shows a window with a progress bar, moves the bar as the caller reports a fraction, and takes
 * the window down after filling the bar. The fraction and the open flag sit in one function-local
 * static shared by the three functions, so the addresses bound at opening stay valid for the later
 * calls. Opening has to come first.
 */
#include "orvex/reflections/progress_window.hpp"

#include "dlgkit/fields.hpp"
#include "dlgkit/frame.hpp"
#include "orvex/core/process.hpp"
#include "winkit/events.hpp"
#include "winkit/state.hpp"

namespace orvex {

namespace {

// The window binds these; they outlive it.
struct ProgressWindow {
  double fraction = 0;
  int open = 0;
};

ProgressWindow& progress_window() {
  static ProgressWindow window;
  return window;
}

}  // namespace

void open_import_progress(std::string_view caption, int width) {
  using namespace dlgkit;
  ProgressWindow& w = progress_window();
  w.fraction = 0;
  OVXOPENDIALOGBOXW(caption);
  int r = 0, g = 0, b = 150;
  OVXPROGRESSBARW(width, w.fraction, r, g, b);
  int result = 0;
  w.open = 1;
  OVXCLOSEDIALOGBOXW(2, result, w.open);
}

void set_import_progress(double fraction) {
  ProgressWindow& w = progress_window();
  w.fraction = fraction;
  winkit::WINDOWUPDATEREAL(w.fraction);
  winkit::TEMP_YIELD();
}

void close_import_progress() {
  ProgressWindow& w = progress_window();
  set_import_progress(1.0);
  OVXSLEEP(0.1);
  w.open = 0;
  winkit::WINDOWUPDATEINT(w.open);
}

}  // namespace orvex
