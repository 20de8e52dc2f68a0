// Where a contoured map section goes on a screen region or a printed page: the plotted size of the
// section from the map header, the oblique frame at the angle between the displayed axes, plot points
// (Å along the two axes) to pixels and back, and the frame stepping of the display.
#pragma once

#include <array>
#include <string>

#include "orvex/maps/map_file.hpp"

namespace orvex::maps {

// What the display takes from the header of a map file.
struct ContourGeometry {
  std::array<double, 2> map_extent{};  // (nx - 1) step x, (ny - 1) step y in map units (tick values)
  double extent_x = 0, extent_y = 0;   // the plotted size: Å (a three-dimensional map's cell fractions
                                       // times the edges of the displayed axes)
  double section_angle = 90;           // degrees between the displayed axes
};
ContourGeometry contour_geometry(const MapFile& map);

// The frame of a section drawn in a width x height area. The first axis runs to the right, the
// second downwards; the second axis leans at the section angle, so the map is a parallelogram. The
// drawing fills 90 % of the area in the limiting direction.
class ContourLayout {
 public:
  ContourLayout(int width, int height, bool printer, double extent_x, double extent_y, double section_angle);

  std::array<int, 2> pixel(double x, double y) const;      // plot point (Å) to pixel
  std::array<double, 2> plot_point(int px, int py) const;  // and back
  // The corners of the map: (0, 0), (X, 0), (0, Y), (X, Y).
  std::array<std::array<int, 2>, 4> corners() const;
  double text_scale() const { return scale_; }  // width / 700
  double extent_x() const { return x_; }
  double extent_y() const { return y_; }
  double sin_angle() const { return sin_; }

 private:
  int width_, height_;
  double x_, y_, cos_ = 0, sin_ = 1, scale_ = 1;
  double span_ = 1, depth_ = 1, offset_ = 0;
  int drawn_width_ = 1, drawn_height_ = 1, margin_x_ = 0, margin_y_ = 0;
};

// A window of the grid in 1-based indices, i along the first axis, j along the second.
struct GridWindow {
  int i1 = 1, i2 = 1, j1 = 1, j2 = 1;
  bool operator==(const GridWindow&) const = default;
};

// The grid points under a rectangle selected with the mouse (pixels of the layout drawn over the
// whole grid of nx x ny points): each corner taken to the nearest grid point, clamped to the grid and
// put in order.
GridWindow zoom_window(const ContourLayout& layout, int nx, int ny, int x1, int y1, int x2, int y2);

// The current and next frames of the display: frame 1 to nz, `step` +1 or -1.
struct FrameCursor {
  int current = 1, next = 2, step = 1, count = 1;
  static FrameCursor start(int nz) { return {1, nz > 1 ? 2 : 1, 1, nz}; }
  int clamp(int frame) const { return frame < 1 ? 1 : frame > count ? count : frame; }
  // One frame on in the direction of `step` (the frame buttons and the overlays).
  void advance() {
    current = clamp(current + step);
    next = clamp(current + step);
  }
  // Straight to a frame (the "Set Frame Number" dialog).
  void go_to(int frame) {
    current = clamp(frame);
    next = clamp(current + step);
  }
};

// The section height text of the display ("Map_Z  " or "Map_Z1 " and the like, F8.3 and the unit):
// the heights of frames `first` and `last`, in Å for a slant plane, and for a three-dimensional map in
// Å when every edge of the project's cell is above 1 Å, else in cell fractions without a unit.
std::string section_height_text(const MapFile& map, std::string_view name, int frame,
                                const std::array<double, 3>& project_cell_edges);

}  // namespace orvex::maps
