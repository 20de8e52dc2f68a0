// From counts to colours: the four colour tables, the grey scales, the linear and logarithmic levels,
// the picture of a frame and its colour bar, and the overlays laid on top.
#pragma once

#include "frameview/state.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace frameview {

struct Rgb {
  int red = 0, green = 0, blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using ColourTable = std::array<Rgb, 256>;
// Colour Table1 to Colour Table4.
const std::array<ColourTable, 4>& colour_tables();

// The screen colour of a level 0..255 in the mode.
Rgb level_colour(int level, ColourMode mode, float intensity);

// A pixel as the picture stores it: 0xffRRGGBB, the layout of a 32-bit RGB surface.
inline std::uint32_t pack(Rgb c) {
  return 0xff000000u | (static_cast<std::uint32_t>(c.red) << 16) | (static_cast<std::uint32_t>(c.green) << 8) |
         static_cast<std::uint32_t>(c.blue);
}

// The level of a value v = count - offset + addend.
int linear_level(float v, int scale_max);
int log_level(float v, int scale_max);

// The addend of the display: the average dark pixel, or the reference dark level without a dark frame.
float display_addend(const Viewer& viewer);

// Colours of every count of a range, so that a frame maps with one look-up a pixel.
class LevelTable {
 public:
  LevelTable(const DisplayLevels& levels, ColourMode mode, float addend);
  std::uint32_t operator()(std::int32_t count) const {
    const std::int64_t i = std::clamp<std::int64_t>(static_cast<std::int64_t>(count) - low_, 0,
                                                    static_cast<std::int64_t>(colours_.size()) - 1);
    return colours_[static_cast<std::size_t>(i)];
  }
  // The colours of `width` counts of each of `height` rows (source row stride `stride`) into the picture
  // (destination row stride `out_stride`, in pixels).
  void map(const std::int32_t* counts, int width, int height, int stride, std::uint32_t* out, int out_stride) const;

 private:
  std::int64_t low_ = 0;
  std::vector<std::uint32_t> colours_;
};

// The frame's picture, image-region pixel (x - 1, y - 1) for frame pixel (x, y); `out` holds
// rows of out_stride pixels.
void map_frame(const Viewer& viewer, std::uint32_t* out, int out_stride);
// The colour bar: `rows` rows of 20 pixels, level 255 at the top.
void map_colour_bar(const Viewer& viewer, std::uint32_t* out, int rows);

// The scale maximum that auto scaling picks for the mode and the frame.
void set_default_levels(Viewer& viewer);

// The overlays as shapes in image-region pixels.
struct Shape {
  enum class Kind { Circle, FilledCircle, Line, Rectangle } kind = Kind::Circle;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;  // centre and radius (x2) for circles
  Rgb colour;
  friend bool operator==(const Shape&, const Shape&) = default;
};
// In drawing order: the sought reflection, the integration rings and boxes, the beam, the bad pixels,
// the overflows. Drawing the search marker clears "Denzo Integration Boxes", as the display does.
std::vector<Shape> overlay_shapes(Viewer& viewer);

// Frame value at a real frame position by bilinear interpolation.
float grid_value(const Viewer& viewer, float x, float y);
// The brightest pixel of the box of half-width `half` around (x, y); x and y are moved there.
int max_pixel(const Viewer& viewer, int& x, int& y, int half);

}  // namespace frameview
