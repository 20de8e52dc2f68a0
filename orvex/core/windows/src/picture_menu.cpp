#include "orvex/core/picture_menu.hpp"

#include "dlgkit/menus.hpp"

namespace orvex {

void add_picture_menu(const PictureMenu& m) {
  // At level 1 the first item opens the menu and the others follow on it at level 2.
  bool first = true;
  const auto add = [&m, &first](bool separator, const std::string& text, const char* key, const gui::Callback& cb) {
    const std::string item = m.shortcut_labels ? text + '\x14' + key : text;
    if (m.level == 1 && first)
      dlgkit::OVXADDMENUITEMW(1, m.menu + "[" + item + "]", 1, cb, {});
    else
      dlgkit::OVXADDMENUITEMW(m.level == 1 ? 2 : m.level, (separator ? "|," : "") + item, 1, cb, {});
    first = false;
  };
  if (m.reverse_video) add(false, m.reverse_video_text, "Ctrl+V", m.reverse_video);
  add(true, m.save_text, "Alt+F1", m.save);
  if (m.after_save) m.after_save();
  add(m.separator_before_copy, "&Copy to Clipboard", "Alt+F2", m.copy);
  if (m.print) add(false, m.print_text, "Alt+F3", m.print);
}

}  // namespace orvex
