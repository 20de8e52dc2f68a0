#include "orvex/maps/contour_layout.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fortio/edit.hpp"

namespace orvex::maps {

namespace {

int near(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

ContourGeometry contour_geometry(const MapFile& map) {
  ContourGeometry g;
  g.map_extent = {(map.nx - 1) * static_cast<double>(map.step[0]), (map.ny - 1) * static_cast<double>(map.step[1])};
  g.extent_x = g.map_extent[0];
  g.extent_y = g.map_extent[1];
  if (map.kind == MapKind::three_dimensional) {
    const auto axes = file_cell_axes(map.section_axis);
    g.extent_x *= map.cell[axes[0]];
    g.extent_y *= map.cell[axes[1]];
    // alpha lies between b and c, beta between a and c, gamma between a and b: the angle opposite
    // the section axis.
    g.section_angle = map.cell[3 + axes[2]];
  }
  return g;
}

ContourLayout::ContourLayout(int width, int height, bool printer, double extent_x, double extent_y,
                             double section_angle)
    : width_(width), height_(height), x_(extent_x), y_(extent_y) {
  const double angle = section_angle * std::numbers::pi / 180;
  cos_ = std::cos(angle);
  sin_ = std::sin(angle);
  if (std::abs(sin_) < 1e-6) sin_ = 1e-6;
  scale_ = width / 700.0;
  const int usable_w = near(0.9 * width), usable_h = near(0.9 * height);
  // The parallelogram spans the first edge plus the lean of the second, to whichever side it leans,
  // so acute and obtuse sections are framed alike.
  span_ = std::max(x_ + y_ * std::abs(cos_), 1e-9);
  offset_ = std::max(0.0, -y_ * cos_);
  depth_ = std::max(y_ * sin_, 1e-9);
  const double r = span_ / depth_;
  if (r <= 1) {
    drawn_height_ = usable_h;
    drawn_width_ = static_cast<int>(usable_h * r);
    if (drawn_width_ > usable_w) {
      // A near-square map in an area taller than wide is held by the width as well.
      drawn_width_ = usable_w;
      drawn_height_ = near(usable_w / r);
    }
  } else {
    drawn_width_ = usable_w;
    drawn_height_ = near(usable_w / r);
    if (drawn_height_ > usable_h) {
      drawn_height_ = usable_h;
      drawn_width_ = near(usable_h * r);
    }
  }
  if (!printer) {
    margin_x_ = near(10 * scale_ * scale_ * sin_ * sin_) + (width - drawn_width_) / 2;
    margin_y_ = near(20 * scale_) + (height - drawn_height_) / 2;
    // The tick values stand up to 65 s left of the map and the title strip and the values of the first
    // axis above it: where the centred drawing leaves less room, it moves over and shrinks to fit.
    const int left = near(70 * scale_), top = near(42 * scale_), edge = near(10 * scale_);
    if (margin_x_ < left || margin_y_ < top) {
      margin_x_ = std::max(margin_x_, left);
      margin_y_ = std::max(margin_y_, top);
      const double fit = std::min({1.0, static_cast<double>(width - margin_x_ - edge) / drawn_width_,
                                   static_cast<double>(height - margin_y_ - edge) / drawn_height_});
      drawn_width_ = std::max(1, static_cast<int>(drawn_width_ * fit));
      drawn_height_ = std::max(1, static_cast<int>(drawn_height_ * fit));
    }
  } else {
    // The page has no title strip: the drawing is centred.
    const auto c = corners();
    margin_x_ = near(width / 2.0) - near((c[0][0] + c[3][0]) / 2.0);
    margin_y_ = near(height / 2.0) - near((c[0][1] + c[3][1]) / 2.0);
  }
}

std::array<int, 2> ContourLayout::pixel(double x, double y) const {
  const double u = x + y * cos_, v = y * sin_;
  return {near(drawn_width_ * (offset_ + u) / span_) + margin_x_, near(drawn_height_ * v / depth_) + margin_y_};
}

std::array<double, 2> ContourLayout::plot_point(int px, int py) const {
  const double v = static_cast<double>(py - margin_y_) * depth_ / drawn_height_;
  const double u = static_cast<double>(px - margin_x_) * span_ / drawn_width_ - offset_;
  const double y = v / sin_;
  return {u - y * cos_, y};
}

std::array<std::array<int, 2>, 4> ContourLayout::corners() const {
  return {pixel(0, 0), pixel(x_, 0), pixel(0, y_), pixel(x_, y_)};
}

GridWindow zoom_window(const ContourLayout& layout, int nx, int ny, int x1, int y1, int x2, int y2) {
  auto index = [](double at, double extent, int n) {
    const int i = extent > 0 ? near(at / extent * (n - 1)) + 1 : 1;
    return std::clamp(i, 1, std::max(n, 1));
  };
  const auto a = layout.plot_point(x1, y1), b = layout.plot_point(x2, y2);
  GridWindow w;
  w.i1 = index(a[0], layout.extent_x(), nx);
  w.i2 = index(b[0], layout.extent_x(), nx);
  w.j1 = index(a[1], layout.extent_y(), ny);
  w.j2 = index(b[1], layout.extent_y(), ny);
  if (w.i1 > w.i2) std::swap(w.i1, w.i2);
  if (w.j1 > w.j2) std::swap(w.j1, w.j2);
  return w;
}

std::string section_height_text(const MapFile& map, std::string_view name, int frame,
                                const std::array<double, 3>& project_cell_edges) {
  double z = frame * static_cast<double>(map.step[2]) + map.origin[2];
  std::string unit = "  ";
  if (map.kind == MapKind::slant_plane) {
    unit = " Å";
  } else if (std::all_of(project_cell_edges.begin(), project_cell_edges.end(), [](double e) { return e > 1.0; })) {
    z *= project_cell_edges[static_cast<std::size_t>(file_cell_axes(map.section_axis)[2])];
    unit = " Å";
  }
  std::string text(name);
  fortio::append(text, fortio::F(8, 3), z);
  return text + unit;
}

}  // namespace orvex::maps
