// The dialogs of the driver's tests: a plain one of a caption, and the OK and Cancel buttons that close it.
#pragma once

#include "gui/value.hpp"
#include "gui/winio.hpp"

#include <string>

namespace gui_test {

inline const char* ok_cancel = "%ff%nl%rj%`10bt[&OK]  %10bt[&Cancel]";

inline void open_dialog(const std::string& caption) {
  gui::winio("%sy[3d_thin,thin_border]&");
  gui::winio("%fd&");
  gui::winio("%`ca@&", {gui::Value::text(caption)});
}

}  // namespace gui_test
