// Test support: what a sequence of dlgkit calls appended, one line per format.
#pragma once

#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace dlgkit_test {

// The caller's variables that the tests bind, each known by name in the recorded lines.
struct Vars {
  int i = 7, ctl = 1, result = -1, grey = 1, check = 0, state = 0, n = 3, sel = 1, handle = 0, view = 0, x = 0, y = 0;
  int r = 10, g = 20, b = 30;
  double d = 2.5, frac = 0.5;
  std::array<char, 80> text{}, file{}, current{};
  std::vector<std::string> items{"one", "two", "three"};
  std::string label = "HKL FILE";
  std::array<int, 3> multi{};
  std::array<int, 25> v{};

  Vars() {
    text.fill(' ');
    file.fill(' ');
    current.fill(' ');
  }

  std::map<const void*, std::string> names() const {
    std::map<const void*, std::string> m{{&i, "i"},
                                         {&ctl, "ctl"},
                                         {&result, "result"},
                                         {&grey, "grey"},
                                         {&check, "check"},
                                         {&state, "state"},
                                         {&n, "n"},
                                         {&sel, "sel"},
                                         {&handle, "handle"},
                                         {&view, "view"},
                                         {&x, "x"},
                                         {&y, "y"},
                                         {&d, "d"},
                                         {&frac, "frac"},
                                         {text.data(), "text"},
                                         {file.data(), "file"},
                                         {current.data(), "current"},
                                         {items.data(), "items"},
                                         {multi.data(), "multi"},
                                         {&label, "label"}};
    for (std::size_t k = 0; k < v.size(); ++k) m.emplace(&v[k], "v" + std::to_string(k));
    return m;
  }
};

// Callbacks that say which they are when called: cb1 gives 1, cb2 gives 2.
inline int cb1() { return 1; }
inline int cb2() { return 2; }

// A value as "int 5", "real 0.85", "text 'EXIT'", "int& grey", "text& file [80]", "texts items [3]",
// "cb1" (a callback shown by what it returns).
inline std::string show(const gui::Value& v, const std::map<const void*, std::string>& names) {
  using K = gui::Value::Kind;
  auto name = [&](const void* p) {
    auto it = names.find(p);
    return it == names.end() ? std::string("?") : it->second;
  };
  switch (v.kind()) {
  case K::IntRef: return "int& " + name(v.int_ref());
  case K::RealRef: return "real& " + name(v.real_ref());
  case K::StringRef: return "string& " + name(v.string_ref());
  case K::TextRef: return "text& " + name(v.text_ref().data()) + " [" + std::to_string(v.text_ref().size()) + "]";
  case K::TextList: return "texts " + name(v.text_list().data()) + " [" + std::to_string(v.text_list().size()) + "]";
  case K::IntList: return "ints " + name(v.int_list().data()) + " [" + std::to_string(v.int_list().size()) + "]";
  case K::Callback: return "cb" + std::to_string(v.as_callback()());
  default: return v.describe();
  }
}

// Runs `calls` under a recorder and gives each appended format as "<format> | <value>, <value>".
inline std::vector<std::string> record(const std::function<void()>& calls, const Vars& vars) {
  gui::Recorder rec;
  calls();
  const auto names = vars.names();
  std::vector<std::string> lines;
  for (const auto& f : rec.formats()) {
    std::string line = f.format + " |";
    for (std::size_t k = 0; k < f.values.size(); ++k) line += (k ? ", " : " ") + show(f.values[k], names);
    lines.push_back(line);
  }
  return lines;
}

// One row of a golden table: the calls, and the lines they must append.
struct Golden {
  const char* what;
  std::function<void(Vars&)> calls;
  std::vector<std::string> expected;
};

// The dialog font's line: "MS Sans Serif" at 0.85 when installed, else the default dialog font.
inline std::vector<std::string> dialog_font_lines(bool installed) {
  if (installed) return {"%fn[MS Sans Serif]%ts& | real 0.85"};
  return {"%fd& |"};
}

// The engine's font list read on its own, to know which form the dialog font takes here.
inline bool engine_has_ms_sans_serif() {
  for (int i = 0;; ++i) {
    const std::string name = gui::font_name(i);
    if (name.empty()) return false;
    if (name == "MS Sans Serif") return true;
  }
}

inline void check_golden(const std::vector<Golden>& table) {
  for (const Golden& row : table) {
    Vars vars;
    EXPECT_EQ(record([&] { row.calls(vars); }, vars), row.expected) << row.what;
  }
}

}  // namespace dlgkit_test
