#include "wkob92/moldisp_view.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "xtalmath/api.hpp"
#include "xtalmath/matrix.hpp"

namespace wkob92::moldisp {

namespace {
constexpr float kPi = 3.1415927f;
constexpr float kRotationStep = 5.0f;  // degrees per press of a rotation button

int nearest(float v) { return static_cast<int>(std::lround(v)); }

void widen(Box& box, float x, float y, float r) {
  box.xmin = std::min(box.xmin, x - r);
  box.xmax = std::max(box.xmax, x + r);
  box.ymin = std::min(box.ymin, y - r);
  box.ymax = std::max(box.ymax, y + r);
}

// Ascending depth, so the drawing order ends with the nearest point.
void sort_depth(DisplayModel& model) {
  auto& d = model.display;
  d.depth_order.resize(d.points.size());
  std::iota(d.depth_order.begin(), d.depth_order.end(), 0);
  std::stable_sort(d.depth_order.begin(), d.depth_order.end(),
                   [&](int a, int b) { return d.points[a].xyz[2] < d.points[b].xyz[2]; });
}
}  // namespace

void AUTOV(const Mat3f& m, std::array<float, 3>& values, std::array<Vec3f, 3>& vectors) {
  xtalmath::Mat3 a{}, v{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) xtalmath::el(a, i, j) = 0.5 * (static_cast<double>(el(m, i, j)) + el(m, j, i));
  xtalmath::EIGENVALS(a, v, 3);
  for (int i = 1; i <= 3; ++i) {
    values[i - 1] = static_cast<float>(xtalmath::el(a, i, i));
    for (int k = 1; k <= 3; ++k) vectors[i - 1][k - 1] = static_cast<float>(xtalmath::el(v, k, i));
  }
  // Equal values keep their order, so a zero matrix gives the coordinate axes in turn.
  for (int i = 0; i < 2; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (values[j] < values[i]) {
        std::swap(values[i], values[j]);
        std::swap(vectors[i], vectors[j]);
      }
}

int LSPLANE(DisplayModel& model, DisplayView& view) {
  auto& d = model.display;
  Vec3f centroid{};
  int used = 0;
  for (int i = 0; i < d.na; ++i)
    if (d.points[i].visible()) {
      for (int k = 0; k < 3; ++k) centroid[k] += d.points[i].xyz[k];
      ++used;
    }
  if (used == 0) return 0;
  for (float& c : centroid) c /= static_cast<float>(used);
  for (Point& p : d.points)
    for (int k = 0; k < 3; ++k) p.xyz[k] -= centroid[k];
  Mat3f scatter{};
  for (int i = 0; i < d.na; ++i)
    if (d.points[i].visible())
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) el(scatter, r + 1, c + 1) += d.points[i].xyz[r] * d.points[i].xyz[c];
  AUTOV(scatter, view.eigenvalues, view.eigenvectors);
  return used;
}

void first_view_rotation(DisplayView& view) {
  const auto [p, q, r] = view.eigenvectors[0];
  view.pending.kind = RotationKind::about_axis;
  view.pending.axis = 1;
  if (std::fabs(p) < 1e-5f && std::fabs(q) < 1e-5f) {
    view.pending.angle = 0.0f;
    view.axes[0] = {0.0f, 0.0f, 1.0f};
    return;
  }
  const float s = std::min(std::sqrt(p * p + q * q) / std::sqrt(p * p + q * q + r * r), 1.0f);
  float angle = std::asin(s) * 180.0f / kPi;
  if (r < 0.0f) angle = -angle;
  view.pending.angle = angle;
  view.axes[0] = {q, -p, 0.0f};
}

Mat3f rotation_matrix(const PendingRotation& rot, const std::array<Vec3f, 10>& axes) {
  const float theta = rot.angle * kPi / 180.0f;
  const float c = std::cos(theta), s = std::sin(theta);
  switch (rot.kind) {
  case RotationKind::about_x: return {1, 0, 0, 0, c, s, 0, -s, c};
  case RotationKind::about_y: return {c, 0, -s, 0, 1, 0, s, 0, c};
  case RotationKind::about_z: return {c, s, 0, -s, c, 0, 0, 0, 1};
  case RotationKind::about_axis: {
    Vec3f u = axes.at(static_cast<std::size_t>(std::clamp(rot.axis, 1, 10) - 1));
    const float len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (len <= 0.0f) return Mat3f::identity();
    for (float& x : u) x /= len;
    Mat3f r{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) el(r, i + 1, j + 1) = u[i] * u[j] * (1.0f - c) + (i == j ? c : 0.0f);
    el(r, 2, 1) += u[2] * s;
    el(r, 1, 2) -= u[2] * s;
    el(r, 3, 1) -= u[1] * s;
    el(r, 1, 3) += u[1] * s;
    el(r, 3, 2) += u[0] * s;
    el(r, 2, 3) -= u[0] * s;
    return r;
  }
  case RotationKind::none: break;
  }
  return Mat3f::identity();
}

void COMBROT(Mat3f& m, const DisplayView& view) {
  if (view.pending.kind == RotationKind::none) return;
  m = m * rotation_matrix(view.pending, view.axes);
}

void ROTATOMS(DisplayModel& model, DisplayView& view, const Mat3f& m, bool store) {
  auto& d = model.display;
  for (int i = 0; i < static_cast<int>(d.points.size()); ++i) {
    Point& p = d.points[i];
    if (p.radius < -10.0f) continue;
    const Vec3f turned = m * p.xyz;
    if (store) p.xyz = turned;
    if (p.radius >= 0.0f && (i < d.na || model.edges == 1)) widen(view.box, turned[0], turned[1], p.radius);
  }
  if (store) sort_depth(model);
}

void SETSCALE(DisplayView& view, int mode) {
  if (mode != 3) {
    Box& b = view.box;
    if (mode != 2) {
      const float w = b.xmax - b.xmin, h = b.ymax - b.ymin;
      b.xmin -= w / 10.0f;
      b.xmax += w / 10.0f;
      b.ymin -= h / 10.0f;
      b.ymax += h / 10.0f;
    }
    const float a = view.aspect();
    const float w = b.xmax - b.xmin, h = b.ymax - b.ymin;
    if (h * a < w) {
      const float grow = (w / a - h) / 2.0f;
      b.ymin -= grow;
      b.ymax += grow;
    } else {
      const float grow = (h * a - w) / 2.0f;
      b.xmin -= grow;
      b.xmax += grow;
    }
    if (mode == 4) return;
    view.window = b;
  }
  WINDOW(view, view.window.xmin, view.window.ymin, view.window.xmax, view.window.ymax);
  view.world_per_pixel_x = (view.window.xmax - view.window.xmin) / static_cast<float>(view.width);
  view.world_per_pixel_y = (view.window.ymax - view.window.ymin) / static_cast<float>(view.height);
}

void WINDOW(DisplayView& view, float x1, float y1, float x2, float y2) {
  if (std::fabs(x2 - x1) < 1.0f) {
    x1 -= 0.5f;
    x2 += 0.5f;
  }
  if (std::fabs(y2 - y1) < 1.0f) {
    y1 -= 0.5f;
    y2 += 0.5f;
  }
  Projection& p = view.projection;
  p.sx = (static_cast<float>(view.width) - 80.0f) / (x2 - x1);
  p.sy = (static_cast<float>(view.height) - 20.0f) / (y2 - y1);
  p.ox = 80.0f / p.sx - x1;
  p.oy = -20.0f / p.sy - y1;
}

std::array<int, 2> to_pixel(const DisplayView& view, float x, float y) {
  const Projection& p = view.projection;
  return {nearest((x + p.ox) * p.sx), view.height - 20 - nearest((y + p.oy) * p.sy)};
}

void ANGTOPIX(DisplayModel& model, DisplayView& view) {
  auto& d = model.display;
  double sum = 0.0;
  int counted = 0;
  for (int i = 0; i < static_cast<int>(d.points.size()); ++i) {
    Point& p = d.points[i];
    const auto [x, y] = to_pixel(view, p.xyz[0], p.xyz[1]);
    p.px = x;
    p.py = y;
    const float r = p.radius * view.projection.sy;
    p.pr = nearest(r);
    if (i < d.na && static_cast<int>(p.pr) >= 1) {
      sum += r;
      ++counted;
    }
  }
  if (counted > 0) view.mean_pixel_radius = static_cast<float>(sum / counted);
}

void FINDOR(DisplayModel& model, DisplayView& view) {
  Mat3f m = Mat3f::identity();
  COMBROT(m, view);
  view.box = Box{};
  ROTATOMS(model, view, m, true);
  SETSCALE(view, 4);
  float best = std::fabs(view.box.xmax - view.box.xmin);
  Mat3f best_turn = Mat3f::identity();
  for (int trial = 1; trial <= 18; ++trial) {
    const Mat3f turn = rotation_matrix({10.0f * static_cast<float>(trial), RotationKind::about_z, 1}, view.axes);
    view.box = Box{};
    ROTATOMS(model, view, turn, false);
    SETSCALE(view, 4);
    const float width = std::fabs(view.box.xmax - view.box.xmin);
    if (width < best) {
      best = width;
      best_turn = turn;
    }
  }
  view.box = Box{};
  ROTATOMS(model, view, best_turn, true);
  view.pending.angle = 0.0f;
}

void TRASLATE(DisplayView& view, int choice) {
  Box& w = view.window;
  const float dx = (w.xmax - w.xmin) / 10.0f, dy = (w.ymax - w.ymin) / 10.0f;
  switch (choice) {
  case 13:
    w.xmin += dx;
    w.xmax += dx;
    break;
  case 14:
    w.xmin -= dx;
    w.xmax -= dx;
    break;
  case 15:
    w.ymin += dy;
    w.ymax += dy;
    break;
  case 16:
    w.ymin -= dy;
    w.ymax -= dy;
    break;
  case 17:
    w.xmin -= dx;
    w.xmax += dx;
    w.ymin -= dy;
    w.ymax += dy;
    break;
  case 18:
    w.xmin += dx;
    w.xmax -= dx;
    w.ymin += dy;
    w.ymax -= dy;
    break;
  default: return;
  }
  SETSCALE(view, 3);
}

void PLANEFOUND(DisplayModel& model, DisplayView& view, const Vec3f& v) {
  const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (len <= 0.0f) return;
  const float s = std::sqrt(v[0] * v[0] + v[1] * v[1]) / len;
  float angle = s >= 0.999f ? 90.0f : std::atan(s / std::sqrt(1.0f - s * s)) * 180.0f / kPi;
  if (v[2] < 0.0f) angle = -angle;
  view.axes[0] = {v[1], -v[0], 0.0f};
  if (std::fabs(v[0]) < 1e-5f && std::fabs(v[1]) < 1e-5f) view.axes[0][2] = 1.0f;
  view.pending = {angle, RotationKind::about_axis, 1};
  FINDOR(model, view);
}

void CHEPIANO(DisplayModel& model, DisplayView& view, int k) {
  Vec3f v{};
  if (k >= 1 && k <= 3) {
    if (LSPLANE(model, view) == 0) return;
    v = view.eigenvectors[k - 1];
  } else if (k >= 4 && k <= 6) {
    const auto& d = model.display;
    if (d.ne < 8) return;
    const Vec3f& tip = d.points[d.na + k - 4].xyz;
    const Vec3f& origin = d.points[d.na + 3].xyz;
    v = {tip[0] - origin[0], tip[1] - origin[1], tip[2] - origin[2]};
  } else {
    return;
  }
  PLANEFOUND(model, view, v);
}

void rotate_by_button(DisplayModel& model, DisplayView& view, int choice) {
  if (choice < 7 || choice > 12) return;
  const int row = (choice - 7) / 2;  // 0 x, 1 y, 2 z
  view.pending = {choice % 2 == 1 ? -kRotationStep : kRotationStep, static_cast<RotationKind>(row + 1), 1};
  Mat3f m = Mat3f::identity();
  COMBROT(m, view);
  view.box = Box{};
  ROTATOMS(model, view, m, true);
  view.pending.angle = 0.0f;
  SETSCALE(view, model.scale);
  ANGTOPIX(model, view);
}

void orient(DisplayModel& model, DisplayView& view) {
  if (LSPLANE(model, view) > 0) first_view_rotation(view);
  view.box = Box{};
  FINDOR(model, view);
  SETSCALE(view, model.scale);
  ANGTOPIX(model, view);
}

}  // namespace wkob92::moldisp
