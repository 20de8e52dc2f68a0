// What an open window shows in its labels, for tests that read a window's texts as the user sees them.
// Include it after every other header: Qt's keyword macros would clash with names in them.
#pragma once

#include <QApplication>
#include <QLabel>

#include <string>
#include <vector>

namespace orvex_test {

// The texts of the labels of every visible window with that caption, in the order the window holds them.
inline std::vector<std::string> window_texts(const std::string& caption) {
  std::vector<std::string> texts;
  for (QWidget* top : QApplication::topLevelWidgets())
    if (top->isVisible() && top->windowTitle().toStdString() == caption)
      for (QLabel* label : top->findChildren<QLabel*>()) texts.push_back(label->text().toStdString());
  return texts;
}

}  // namespace orvex_test
