/*
 * Turns a 50 x 50 height grid into the line segments of a relief drawing with hidden lines
 * removed. The surface is projected along the view vector and scaled to the canvas, then drawn as
 * two families of grid lines, starting at the corner nearest the eye. For each canvas column two
 * horizons hold the lowest and highest point drawn so far, and only what lies outside them is
 * visible. This works only from front to back, because a line can be hidden only by lines drawn
 * before it.
 */
#include "frameview/relief.hpp"

#include <algorithm>
#include <cmath>

namespace frameview {

namespace {

constexpr int kN = 50;
constexpr int kColumns = 1026;  // canvas columns 1..1025, and 0 for what falls left of them

struct Point {
  float x, y;
};

// Keeps a reference to the grid, which must therefore outlive the object. The clamp must not be
// negative, since std::clamp needs its lower bound at or below the upper one.
class Surface {
 public:
  Surface(const Grid3D& z, const std::array<float, 3>& v, float clamp, float factor)
      : z_(z), vx_(v[0]), vy_(v[1]), vz_(v[2]), clamp_(clamp), factor_(factor) {
    p_ = std::sqrt(vx_ * vx_ + vy_ * vy_);
    if (p_ < 1e-6f) p_ = 1e-6f;  // looking straight down: any horizontal direction will do
    q_ = std::sqrt(vx_ * vx_ + vy_ * vy_ + vz_ * vz_);
  }

  std::vector<CanvasSegment> draw() {
    // The division is between integers, so both half widths are 25, not 25.5, and the base runs
    // from -25 to 25.
    const float m = (kN + 1) / 2, k = (kN + 1) / 2;
    // Height range over a 20 x 20 lattice, widened by 3 percent.
    float lo = 1e20f, hi = -1e20f;
    for (int i = 0; i < 20; ++i)
      for (int j = 0; j < 20; ++j) {
        const float h = height(-m + 2 * m * static_cast<float>(i) / 19, -k + 2 * k * static_cast<float>(j) / 19);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
      }
    lo -= 0.03f * std::fabs(lo);
    hi += 0.03f * std::fabs(hi);
    hc_ = across(0, 0);
    vc_ = up(0, 0, (lo + hi) / 2);
    float dh = 1e-6f, dv = 1e-6f;
    for (float x : {-m, m})
      for (float y : {-k, k})
        for (float h : {lo, hi}) {
          dh = std::max(dh, std::fabs(across(x, y) - hc_));
          dv = std::max(dv, std::fabs(up(x, y, h) - vc_));
        }
    // The larger of the two scales would push a corner off the canvas. With the centre at (513,
    // 391), the eight corners of the surrounding box stay within 2 to 1024 across and 2 to 780 up.
    s_ = std::min(511 / dh, 389 / dv);
    // The corner nearest the eye first.
    float cx = -m, cy = -k, best = -1e30f;
    for (float x : {-m, m})
      for (float y : {-k, k})
        if (const float d = (x * vx_ + y * vy_) / q_; d > best) {
          best = d;
          cx = x;
          cy = y;
        }
    const float sx = cx < 0 ? 1.0f : -1.0f, sy = cy < 0 ? 1.0f : -1.0f;
    const float stepx = 2 * m / kN * sx, stepy = 2 * k / kN * sy;
    // Pass 0 draws lines of constant x, pass 1 lines of constant y. The horizons start afresh for
    // each, so one family never hides the other. Lower above upper (780 over -1) marks a column
    // that nothing has reached yet.
    for (int pass = 0; pass < 2; ++pass) {
      lower_.fill(780);
      upper_.fill(-1);
      Point prev_a{}, prev_b{};
      for (int i = 0; i <= kN; ++i) {
        std::vector<Point> line;
        line.reserve(kN + 3);
        for (int j = 0; j <= kN; ++j) {
          const float x = pass == 0 ? cx + static_cast<float>(i) * stepx : cx + static_cast<float>(j) * stepx;
          const float y = pass == 0 ? cy + static_cast<float>(j) * stepy : cy + static_cast<float>(i) * stepy;
          line.push_back(canvas(x, y));
        }
        const Point a = line.front(), b = line.back();
        if (i == 0) {
          prev_a = a;
          prev_b = b;
        }
        const bool reversed = i % 2 == 1;
        if (reversed) std::reverse(line.begin(), line.end());
        // The previous line's ends are added at both sides, so the joining pieces draw the edges
        // of the surface. They must follow the same reversal as the line, or they would cross the
        // picture. The first line joins to its own ends.
        line.insert(line.begin(), reversed ? prev_b : prev_a);
        line.push_back(reversed ? prev_a : prev_b);
        // The whole line is tested before any of it enters the horizons; otherwise its first
        // segments could hide its later ones.
        for (std::size_t n = 1; n < line.size(); ++n) segment(line[n - 1], line[n]);
        for (std::size_t n = 1; n < line.size(); ++n) raise(line[n - 1], line[n]);
        prev_a = a;
        prev_b = b;
      }
    }
    // A member is not moved implicitly on return. The segments leave the object here, so draw
    // serves one call.
    return std::move(out_);
  }

 private:
  // The height of the grid cell under a base position, without interpolation. x = -25 gives index
  // 0, which is raised to 1, and x = 25 gives 50. The limit applies before the factor.
  float height(float x, float y) const {
    const int m = (kN + 1) / 2, k = (kN + 1) / 2;
    int ix = static_cast<int>(static_cast<float>(m) + x), iy = static_cast<int>(static_cast<float>(k) + y);
    ix = std::clamp(ix, 1, kN);
    iy = std::clamp(iy, 1, kN);
    const float z = z_[static_cast<std::size_t>((ix - 1) + kN * (iy - 1))];
    return std::clamp(z, -clamp_, clamp_) * factor_;
  }
  float across(float x, float y) const { return (x * vy_ - y * vx_) / p_; }
  float up(float x, float y, float z) const { return (-(x * vx_ + y * vy_) * vz_ / p_ + z * p_) / q_; }
  Point canvas(float x, float y) const {
    return {(across(x, y) - hc_) * s_ + 513, (up(x, y, height(x, y)) - vc_) * s_ + 391};
  }
  static int column(float x) { return std::clamp(static_cast<int>(x), 0, kColumns - 1); }
  // 1 means below the lower horizon, 2 above the upper one, and 0 hidden, which includes lying
  // exactly on a horizon. In an unset column a height under 780 gives 1.
  int classify(Point p) const {
    const int c = column(p.x), y = static_cast<int>(p.y);
    if (y < lower_[static_cast<std::size_t>(c)]) return 1;
    if (y > upper_[static_cast<std::size_t>(c)]) return 2;
    return 0;
  }
  bool unset(Point p) const {
    const auto c = static_cast<std::size_t>(column(p.x));
    return lower_[c] > upper_[c];
  }
  // Where the segment meets the horizon (upper for class 2, lower for class 1) between its end columns;
  // false when the two run parallel.
  bool crossing(Point a, Point b, int cls, Point& at) const {
    const auto& bound = cls == 2 ? upper_ : lower_;
    const float ha = static_cast<float>(bound[static_cast<std::size_t>(column(a.x))]);
    const float hb = static_cast<float>(bound[static_cast<std::size_t>(column(b.x))]);
    const float d = (b.y - a.y) - (hb - ha);
    if (std::fabs(d) < 1e-6f) return false;
    // The horizon counts as straight between the two end columns. With it at 100 on both sides and
    // a segment rising from 90 to 110, d is 20 and t is 0.5.
    const float t = std::clamp((ha - a.y) / d, 0.0f, 1.0f);
    at = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
    return true;
  }
  void emit(Point a, Point b) { out_.push_back({a.x, a.y, b.x, b.y}); }
  void segment(Point a, Point b) {
    int ca = classify(a), cb = classify(b);
    if (ca == 0 && cb == 0) return;
    if (ca != 0 && cb != 0 && ca != cb) {
      // The class in an unset column says nothing about visibility, so that end takes the class of
      // the other and the segment is drawn whole.
      if (unset(a))
        ca = cb;
      else if (unset(b))
        cb = ca;
    }
    if (ca == cb) {
      emit(a, b);
      return;
    }
    Point at{};
    if (ca == 0 || cb == 0) {
      const int cls = ca == 0 ? cb : ca;
      if (!crossing(a, b, cls, at))
        emit(a, b);
      else if (ca == 0)
        emit(at, b);
      else
        emit(a, at);
      return;
    }
    // One end above the upper horizon, the other below the lower: each part against its own horizon.
    if (crossing(a, b, ca, at)) emit(a, at);
    if (crossing(a, b, cb, at)) emit(at, b);
  }
  // Widens both horizons along a segment, from its left column up to but not including its right
  // one. Within a single column only the end point counts.
  void raise(Point a, Point b) {
    const int c1 = column(a.x), c2 = column(b.x);
    auto put = [&](int c, float y) {
      const int h = static_cast<int>(y + 0.5f);
      auto& lo = lower_[static_cast<std::size_t>(c)];
      auto& up = upper_[static_cast<std::size_t>(c)];
      lo = std::min(lo, h);
      up = std::max(up, h);
    };
    if (c1 == c2) {
      put(c2, b.y);
      return;
    }
    const int from = std::min(c1, c2), to = std::max(c1, c2);
    for (int c = from; c < to; ++c) {
      // Columns are truncated positions, so the first may lie left of the segment's start: for a
      // start at 10.7, column 10 gives a negative t. The clamp below keeps the height between
      // those of the two ends.
      const float t = (static_cast<float>(c) - a.x) / (b.x - a.x);
      put(c, a.y + std::clamp(t, 0.0f, 1.0f) * (b.y - a.y));
    }
  }

  const Grid3D& z_;
  float vx_, vy_, vz_, clamp_, factor_;
  float p_ = 1, q_ = 1, hc_ = 0, vc_ = 0, s_ = 1;
  std::array<int, kColumns> lower_{}, upper_{};
  std::vector<CanvasSegment> out_;
};

}  // namespace

std::vector<CanvasSegment> relief_lines(const Grid3D& grid, const std::array<float, 3>& view, float clamp,
                                        float height_factor) {
  return Surface(grid, view, clamp, height_factor).draw();
}

}  // namespace frameview
