// Denzo integration logs made up for the tests: box sizes, the frames processed together, and for each
// frame its line and its averaged profile blocks (a round spot of known radius in the mask).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace profview_test {

struct SectorBlock {
  int row = 1, column = 1, contributors = 10;
};

inline std::string pad(std::string s, std::size_t n) {
  s.resize(std::max(n, s.size()), ' ');
  return s;
}

// A block of hbox x vbox values: a peak of 99 at the middle, the mask marking a disc of radius 5.
inline std::string block_text(const SectorBlock& b, int hbox, int vbox) {
  std::string t = pad(" Averaged spot profile in sector", 32) +
                  pad(" " + std::to_string(b.row) + " " + std::to_string(b.column), 22) +
                  std::to_string(b.contributors) + "\n" + pad("", 31) + " 1.50 2.50\n";
  const int width = hbox <= 26 ? 3 : 2;
  const int m = hbox / 2, c = vbox / 2;
  for (int j = 1; j <= vbox; ++j) {
    std::string values = " ", mask = " ";
    for (int i = 1; i <= hbox; ++i) {
      const double r2 = (i - m) * (i - m) + (j - c) * (j - c);
      char f[8];
      std::snprintf(f, sizeof f, "%*d", width, static_cast<int>(std::lround(99 * std::exp(-r2 / 8))));
      values += f;
      mask += r2 <= 25 ? '-' : '.';
    }
    t += values + "\n" + mask + "\n";
  }
  return t;
}

// frames: the frames' file names in log order, each with its blocks.
inline std::string log_text(double hbox_mm, double vbox_mm, int together,
                            const std::vector<std::pair<std::string, std::vector<SectorBlock>>>& frames) {
  char b[80];
  std::string t = "Denzo log made up for tests\n";
  std::snprintf(b, sizeof b, "Horizontal box size %.1f\n", hbox_mm);
  t += b;
  std::snprintf(b, sizeof b, "Vertical box size %.1f\n", vbox_mm);
  t += b;
  for (int i = 0; i < together; ++i) t += "Raw data file frame " + std::to_string(i + 1) + "\n";
  const int hbox = static_cast<int>(std::lround(hbox_mm / 0.1)), vbox = static_cast<int>(std::lround(vbox_mm / 0.1));
  for (const auto& [name, blocks] : frames) {
    t += "  1200 pixels needed for the profiles\n";
    t += "Integrating " + name + "\n";
    for (const SectorBlock& s : blocks) t += block_text(s, hbox, vbox);
  }
  return t;
}

}  // namespace profview_test
