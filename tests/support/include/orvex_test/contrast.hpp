// The contrast of colours as a reader sees them on a screen, for tests that read the pixels a window drew:
// WCAG 2's contrast ratio of relative luminances (sRGB), which text should hold at 4.5:1 or more.
#pragma once

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

namespace orvex_test {

struct Rgb {
  int r = 0, g = 0, b = 0;
  friend auto operator<=>(const Rgb&, const Rgb&) = default;
};

inline double relative_luminance(const Rgb& c) {
  const auto linear = [](int v) {
    const double s = v / 255.0;
    return s <= 0.04045 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
}

inline double contrast_ratio(const Rgb& a, const Rgb& b) {
  const double la = relative_luminance(a), lb = relative_luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The ink of a text or symbol among pixels on a background: the colour that stands farthest from the
// background among those that cover at least `least` pixels (the edges of smoothed letters are blends of
// the two). The background itself when nothing else is there.
inline Rgb ink_among(const std::vector<Rgb>& pixels, const Rgb& background, int least = 3) {
  std::map<Rgb, int> counts;
  for (const Rgb& p : pixels) ++counts[p];
  Rgb ink = background;
  double farthest = 1;
  for (const auto& [colour, count] : counts) {
    const double ratio = contrast_ratio(colour, background);
    if (count >= least && ratio > farthest) {
      farthest = ratio;
      ink = colour;
    }
  }
  return ink;
}

}  // namespace orvex_test
