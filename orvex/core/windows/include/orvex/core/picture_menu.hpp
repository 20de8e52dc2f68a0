// The picture items that every plot window's menu holds: reverse video, the picture saved as a BMP
// file, copied to the clipboard and printed. Their texts and shortcut labels are spelled here once.
#pragma once

#include "gui/value.hpp"

#include <functional>
#include <string>

namespace orvex {

struct PictureMenu {
  // The level of the items. At level 1 the save item opens the menu `menu`; at level 2 the items go on
  // the menu being built, after a separator.
  int level = 2;
  std::string menu{};

  gui::Callback reverse_video{};  // first, without a separator; no item when empty
  std::string reverse_video_text = "&Reverse video";
  gui::Callback save{};
  std::string save_text = "&Save as BMP File";
  std::function<void()> after_save{};  // the window's own items between saving and copying
  bool separator_before_copy = false;
  gui::Callback copy{};
  gui::Callback print{};  // no item when empty
  std::string print_text = "&Print Screen";
  // Each text followed by the character 20 and its key (Ctrl+V, Alt+F1, Alt+F2, Alt+F3). The keys
  // themselves are the window's accelerators, set where the window sets its others.
  bool shortcut_labels = true;
};

void add_picture_menu(const PictureMenu& menu);

}  // namespace orvex
