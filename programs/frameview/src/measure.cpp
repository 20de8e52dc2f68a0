/*
 * Takes readings from a frame for a region given by two corners: samples along a line, box sums
 * and a 50 x 50 height grid; it also picks an unused file name. Region positions count from 0, so
 * each reading adds 1 to reach the frame's columns and rows, which count from 1. The line and the
 * grid go through grid_value and may fall between pixels, while the box sums visit whole pixels.
 */
#include "frameview/measure.hpp"

#include "frameview/display.hpp"

#include <algorithm>
#include <cmath>

namespace frameview {

LineProfile line_profile(const Viewer& v, int xa, int ya, int xb, int yb) {
  if (xb < xa) {
    std::swap(xa, xb);
    std::swap(ya, yb);
  }
  LineProfile p;
  // At least 0.01 per sample keeps the columns rising even on a vertical line, where the 100
  // samples then span 0.99 column. From 10 to 109 the step is 1 and the columns run from 11 to
  // 110.
  const float cstep = std::max(0.01f, static_cast<float>(xb - xa) / 99.0f);
  const float rstep = static_cast<float>(yb - ya) / 99.0f;
  p.column_min = p.value_min = 1.0e10f;
  p.column_max = p.value_max = -1.0e10f;
  for (int i = 0; i < 100; ++i) {
    const float x = static_cast<float>(xa + 1) + static_cast<float>(i) * cstep;
    const float y = static_cast<float>(ya + 1) + static_cast<float>(i) * rstep;
    const float g = grid_value(v, x, y);
    p.column[static_cast<std::size_t>(i)] = x;
    p.value[static_cast<std::size_t>(i)] = g;
    p.column_min = std::min(p.column_min, x);
    p.column_max = std::max(p.column_max, x);
    p.value_min = std::min(p.value_min, g);
    p.value_max = std::max(p.value_max, g);
  }
  if (p.column_max - p.column_min <= 0.001f) p.column_max += 0.1f;
  return p;
}

BoxStatistics box_statistics(const Viewer& v, int x1, int y1, int x2, int y2) {
  BoxStatistics s;
  // The corners may come in any order and lie off the frame: x from 3 to -5 gives columns 1 to 4.
  // A box wholly outside leaves the range empty.
  const int c0 = std::max(1, std::min(x1, x2) + 1), c1 = std::min(v.size.columns, std::max(x1, x2) + 1);
  const int r0 = std::max(1, std::min(y1, y2) + 1), r1 = std::min(v.size.rows, std::max(y1, y2) + 1);
  s.maximum = -2147483647 - 1;
  s.minimum = 2147483647;
  for (int j = r0; j <= r1; ++j)
    for (int i = c0; i <= c1; ++i) {
      const int p = v.image(i, j);
      s.sum += p;
      s.maximum = std::max(s.maximum, p);
      s.minimum = std::min(s.minimum, p);
      ++s.pixels;
    }
  // With no pixel visited the extremes still hold their start values, so they become 0.
  if (s.pixels == 0) s.maximum = s.minimum = 0;
  return s;
}

Grid3D fill_grid(const Viewer& v, int x1, int y1, int x2, int y2) {
  Grid3D z{};
  const float dx = static_cast<float>(x2 - x1) / 49.0f, dy = static_cast<float>(y2 - y1) / 49.0f;
  float zmax = 0;
  for (int i = 1; i <= 50; ++i)
    for (int j = 1; j <= 50; ++j) {
      // Region positions are one less than frame positions.
      const float g = grid_value(v, static_cast<float>(x1 + 1) + static_cast<float>(i - 1) * dx,
                                 static_cast<float>(y1 + 1) + static_cast<float>(j - 1) * dy);
      // Rows are stored in reverse: j = 1 fills the last 50 entries, from index 2450, and j = 50
      // the first.
      z[static_cast<std::size_t>((i - 1) + 50 * (50 - j))] = g;
      zmax = std::max(zmax, g);
    }
  // A box without any count above zero stays flat.
  for (float& h : z) h = zmax > 0 ? std::max(0.0f, h * 70.0f / zmax) : 0.0f;
  return z;
}

// Fills the name up to eight characters with a number: "s01" leaves five digits, so s0100001 to
// s0199999 are tried in turn. A base of eight or more characters is cut to eight and returned
// without looking in the folder. The result is empty when all numbers are taken.
std::string numbered_file_name(const std::filesystem::path& folder, const std::string& base,
                               const std::string& extension) {
  std::string b = base.substr(0, base.find_last_not_of(' ') + 1);
  const int n = 8 - static_cast<int>(b.size());
  if (n < 1) return b.substr(0, 8) + "." + extension;
  int limit = 1;
  for (int i = 0; i < n; ++i) limit *= 10;
  for (int i = 1; i < limit; ++i) {
    std::string num = std::to_string(i);
    num.insert(0, static_cast<std::size_t>(n) - num.size(), '0');
    const std::string name = b + num + "." + extension;
    if (!std::filesystem::exists(folder / name)) return name;
  }
  return {};
}

}  // namespace frameview
