/*
 * Builds a display model from the records of a structure file, paints it as sticks or balls from
 * back to front, and turns menu answers into changes of view or model. GYRAVI is the entry: it
 * runs build and then menu_loop, and repeats both when the loop hands back code 2. In the loop
 * each answer leads to a Next value saying how much to redo: refit rotates and then fits, fit and
 * draw repaint, ask only waits for another answer. The painters use pixel positions that ANGTOPIX
 * sets in draw, so they must run after it. Edges, symmetry and scale are mirrored between model_
 * and xwin(), and a change has to keep the two in step.
 */
#include "moldisp.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "graphics.hpp"
#include "menus.hpp"
#include "status_window.hpp"
#include "wkob92/crystal.hpp"
#include "wkob92/lists.hpp"
#include "wkob92/moldisp_edit.hpp"
#include "wkob92/moldisp_geometry.hpp"
#include "wkob92/moldisp_symmetry.hpp"

namespace wkob92 {

using namespace moldisp;

namespace {

// Colour index of the line that DISLEGN puts round a bond after filling its body with colour 0.
constexpr int kBondOutline = 2;
constexpr float kStickHalfWidth = 0.08f;  // Å

// The label font: for each character of the set its strokes as x1 y1 x2 y2 digits, y counted from -2
// (so "0246" runs from (0, 0) to (4, 4)).
constexpr std::string_view kCharacters = " ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz/'-+.:?0123456789";
// Entry i holds the strokes of character i of kCharacters, so the two must keep the same order and
// length (70); the blank comes first and has no strokes. Strokes are separated by exactly one
// space because LABELM moves on 5 characters at a time.
constexpr std::array<std::string_view, 70> kGlyphs{
    "",
    // A-Z
    "0646 0444 0602 4642", "0602 0636 0444 0242 3634 4442", "0646 0602 0242", "0602 0636 3645 4543 4332 3202",
    "0602 0646 0434 0242", "0602 0646 0434", "0646 0602 0242 4244 4424", "0602 4642 0444", "2622 1636 1232",
    "4642 4202 0203", "0602 0446 0442", "0602 0242", "0206 0624 2446 4642", "0206 0642 4246", "0646 4642 4202 0206",
    "0206 0646 4644 4404", "0602 0646 4644 0222 2244 2442", "0206 0646 4644 4404 0442", "4606 0604 0444 4442 4202",
    "0646 2622", "0602 0242 4246", "0622 2246", "0612 1224 2432 3246", "0642 0246", "0624 4624 2422", "0646 4602 0242",
    // a-z
    "0525 2522 2202 0204 0424", "0602 0222 2225 2505", "2505 0502 0222", "2622 2202 0205 0525",
    "0424 2425 2505 0502 0222", "1216 1626 0525", "2505 0502 0222 2520 2000", "0602 0525 2522", "1512 1616",
    "1510 1000 1616", "0602 0325 0322", "2622 1232 1626", "0205 0525 1512 2522", "0205 0525 2522",
    "0525 2522 2202 0205", "0500 0525 2522 2202", "2520 2505 0502 0222", "0502 0425", "2505 0504 0423 2322 2202",
    "1612 1222 0525", "0502 0222 2522", "0512 1225", "0502 0222 2225 1214", "0522 0225", "0512 2500", "0525 2502 0222",
    // / ' - + . : ?
    "0246", "2625", "0444", "0444 2523", "0202", "0202 0404", "0646 4644 4424 2423 2222",
    // 0-9
    "0646 4642 4202 0206 0246", "2622 1232 1526", "0646 4644 4404 0402 0242", "0646 4642 4202 1444", "0604 0444 3632",
    "4606 0604 0444 4442 4202", "4606 0602 0242 4244 4404", "0646 4622", "0646 4642 4202 0206 0444",
    "0444 0406 0646 4642 4202"};

// Labels starting with Q mark the entries that small_ball and BALLS paint with a hole of colour 0;
// an empty label does not count as one.
bool is_peak(const Point& p) { return !p.label.empty() && p.label[0] == 'Q'; }

// Passes the corners to GRAPHS through a local Points, leaving the shared points() with its clicks
// alone. Corners past the 100th are dropped without notice; the longest list built below is the
// 40-point rim in DISEPALLE.
void polygon(const std::vector<std::array<int, 2>>& corners, int operation, int colour) {
  Points p;
  int count = std::min<int>(static_cast<int>(corners.size()), 100);
  for (int k = 0; k < count; ++k) {
    p.x[static_cast<std::size_t>(k)] = corners[static_cast<std::size_t>(k)][0];
    p.y[static_cast<std::size_t>(k)] = corners[static_cast<std::size_t>(k)][1];
  }
  SETCOLR(colour);
  GRAPHS(p, count, operation, "", colour);
}

void disc(int x, int y, int r, int colour) { CERCHIO(x, y, r, colour, 1, colour); }
void circle(int x, int y, int r, int colour) { CERCHIO(x, y, r, colour, 0, colour); }

// The point of the ellipsoid x' A x = 1 in the direction of v, with the unit direction.
Vec3f on_ellipsoid(const Vec3f& v, const Mat3f& a) {
  float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Keeps the division finite for a null vector, which then comes back as a null vector.
  if (d < 0.0001f) d = 0.0001f;
  const Vec3f u{v[0] / d, v[1] / d, v[2] / d};
  const Vec3f au = a * u;
  float e = u[0] * au[0] + u[1] * au[1] + u[2] * au[2];
  if (e < 0.0001f) e = 0.0001f;
  // For a unit u, the point s * u meets the equation when s = 1 / sqrt(u' A u). A sphere of radius
  // 10 has 0.01 on the diagonal of A, so e = 0.01 and s = 10. The floor on e also keeps s at 100
  // or less.
  const float s = std::sqrt(1.0f / e);
  return {s * u[0], s * u[1], s * u[2]};
}

Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Nine points along the half of the terminator that faces the viewer, relative to the centre.
std::array<Vec3f, 9> ELLPRINC(const Vec3f& light, const Vec3f& normal, const Mat3f& a) {
  std::array<Vec3f, 9> t{};
  // p1 is perpendicular to both the normal and the light, and p2 to the light and to the surface
  // normal at p1. With p1, p2 and -p1 fixed as points 0, 4 and 8, the curve runs from one end to
  // the other through p2, which is turned towards positive z, the viewer's side.
  const Vec3f p1 = on_ellipsoid(cross(normal, light), a);
  Vec3f p2 = on_ellipsoid(cross(light, a * p1), a);
  if (p2[2] <= 0.0f) p2 = {-p2[0], -p2[1], -p2[2]};
  t[0] = p1;
  t[4] = p2;
  t[8] = {-p1[0], -p1[1], -p1[2]};
  // Fills the gaps by halving: step 4 sets points 2 and 6, then step 2 sets 1, 3, 5 and 7 from
  // their neighbours. The larger step must come first, since the smaller one reads its results.
  // The sum of two points gives the direction between them, and on_ellipsoid brings it back to the
  // surface.
  for (int step : {4, 2})
    for (int k = 1; k + step <= 9; k += step) {
      const Vec3f& u = t[static_cast<std::size_t>(k - 1)];
      const Vec3f& v = t[static_cast<std::size_t>(k + step - 1)];
      t[static_cast<std::size_t>(k + step / 2 - 1)] = on_ellipsoid({u[0] + v[0], u[1] + v[1], u[2] + v[2]}, a);
    }
  return t;
}

// The format must take exactly one double; text beyond 31 characters is cut off.
std::string fixed(const char* format, double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

}  // namespace

// Draws at most five characters as line strokes, starting at x with y as the baseline; w and h are
// the pixels per unit of the stroke digits.
void LABELM(std::string_view text, int x, int y, float w, float h, int colour) {
  const int n = std::min(LUNG(text), 5);
  float at = static_cast<float>(x);
  for (int i = 0; i < n; ++i) {
    const char c = text[static_cast<std::size_t>(i)];
    // A blank is passed over without moving on, so "C 1" is drawn as "C1". A character outside the
    // set draws nothing either, but does take up its room.
    if (c == ' ') continue;
    const std::size_t glyph = kCharacters.find(c);
    const std::string_view strokes = glyph == std::string_view::npos ? std::string_view() : kGlyphs[glyph];
    for (std::size_t s = 0; s + 4 <= strokes.size(); s += 5) {
      const auto coordinate = [&](std::size_t k) { return static_cast<float>(strokes[s + k] - '0'); };
      // Taking 2 off the y digits puts the baseline at 0, and the result is subtracted from y
      // because pixel rows grow downwards. With w = 1, h = 1.5 and a start at (100, 200), stroke
      // "0646" runs from (100, 194) to (104, 194).
      const float xa = coordinate(0), ya = coordinate(1) - 2.0f, xb = coordinate(2), yb = coordinate(3) - 2.0f;
      LINEA(static_cast<int>(at + xa * w), static_cast<int>(static_cast<float>(y) - ya * h),
            static_cast<int>(at + xb * w), static_cast<int>(static_cast<float>(y) - yb * h), colour);
    }
    // Glyphs are 4 units wide and set 7 apart. The fraction is dropped after each letter so that
    // the next starts on a whole pixel: at w = 0.75 the step is 5, not 5.25.
    at = std::trunc(at + 7.0f * w);
  }
}

// Records 1, 3 and 15 are required, and without them the function returns false before model_ is
// touched. Record 2 is optional; when it is absent the symmetry data are left empty.
bool MolecularDisplay::build() {
  StructureFile& file = file_;
  if (!file.SRLIN(1) || !file.SRLIN(3) || !file.SRLIN(15)) return false;
  model_ = build_model(YFL01(file.SLDL(1)), YFL03(file.SLDL(3)), SFL15(file), 0);
  symmetry_ = file.SRLIN(2) ? YFL02(file.SLDL(2)) : SymmetryData{};
  const std::string legend = legend_text(model_.species, model_.hydrogen_shift);
  int count = static_cast<int>(model_.species.size()) - model_.hydrogen_shift;
  GRAPHS(points(), count, 16, legend, 0);
  return true;
}

// Mode 3 opens the interactive display in style 2; any other mode is limited to 1..6, taken as the
// style and drawn once, without a menu. The caption is put back on every way out, also when build
// fails.
void MolecularDisplay::GYRAVI(int mode) {
  const std::string caption = window_caption();
  set_window_caption("GYRAVIS Graphics Window");
  interactive_ = mode == 3;
  style_ = mode == 3 ? 2 : std::clamp(mode, 1, 6);
  saved_style_ = style_;
  int code = 0;
  do {
    if (!build()) break;
    DEFSWI();
    model_.edges = xwin().edges;
    model_.symmetry = xwin().symmetry;
    model_.scale = xwin().scale;
    // A fresh view on each pass drops the rotations and shifts made before a rebuild; the size has
    // to be filled in again before anything is scaled.
    view_ = DisplayView{};
    view_.width = xwin().width;
    view_.height = xwin().height;
    if (code == 2) style_ = saved_style_;
    if (LSPLANE(model_, view_) > 0) first_view_rotation(view_);
    FINDOR(model_, view_);
    NEWPAGE();
    menu_loop(code);
  } while (code == 2);
  set_window_caption(caption);
}

// The window size is read again on each call, so a resized window is picked up here. SETSCALE must
// come before ANGTOPIX, which turns the scaled view into the pixel positions the painters read.
// Styles 1 and 2 are sticks, 3 to 6 balls.
void MolecularDisplay::draw(int scale_mode) {
  view_.width = xwin().width;
  view_.height = xwin().height;
  model_.edges = xwin().edges;
  SETSCALE(view_, scale_mode);
  ANGTOPIX(model_, view_);
  if (style_ <= 2)
    STICKSORD();
  else
    BALLS();
  // BALLS takes a positive drawn_radius to mean that an atom has been reached in the current
  // picture, so the values must be back at zero before the next one.
  for (Point& p : model_.display.points) p.drawn_radius = 0.0f;
  UPDATEGRAPHICS();
}

// Copies the clicks from the shared buffer up to the first negative x and closes the list with
// (-1, -1), so the result is never empty and always ends with that mark.
std::vector<Click> MolecularDisplay::clicks() const {
  std::vector<Click> out;
  const Points& p = points();
  for (std::size_t k = 0; k < p.x.size() && p.x[k] >= 0; ++k) out.push_back({p.x[k], p.y[k]});
  out.push_back({-1, -1});
  return out;
}

// An empty message leaves the earlier one standing. Without now, printing is left to menu_loop,
// which looks at message_pending before it asks for the next key.
void MolecularDisplay::show(const std::string& message, bool now) {
  if (message.empty()) return;
  set_message(message);
  if (now) PRINTMESS();
}

// The radius is 4 pixels at any scale. The hole of a Q entry goes on last, as the filled disc
// would cover it.
void MolecularDisplay::small_ball(int a) {
  const Point& p = model_.display.points[static_cast<std::size_t>(a)];
  circle(p.px, p.py, 4, 0);
  disc(p.px, p.py, 4, p.colour);
  METTIPIXEL(p.px + 1, p.py - 2, 15);
  if (is_peak(p)) disc(p.px, p.py, 2, 0);
}

// Paints from small z to large, so nearer parts cover farther ones. A bond is drawn when its
// nearer atom is visited, by which time everything deeper is already on the page. Entries with
// equal z keep their index order.
void MolecularDisplay::STICKSORD() {
  auto& d = model_.display;
  auto& pts = d.points;
  d.depth_order.resize(pts.size());
  std::iota(d.depth_order.begin(), d.depth_order.end(), 0);
  std::stable_sort(d.depth_order.begin(), d.depth_order.end(), [&](int a, int b) {
    return pts[static_cast<std::size_t>(a)].xyz[2] < pts[static_cast<std::size_t>(b)].xyz[2];
  });
  NEWPAGE();
  const auto& bonds = model_.bonds.working;
  for (const int f : d.depth_order) {
    const Point& pf = pts[static_cast<std::size_t>(f)];
    // Indices from d.na on are not atoms but points shown only while edges is 1; they never get a
    // ball.
    if (!pf.visible() || (f >= d.na && model_.edges != 1)) continue;
    bool bonded = false;
    for (const Bond& b : bonds) {
      if (b.a != f && b.b != f) continue;
      const int other = b.a == f ? b.b : b.a;
      const Point& pi = pts[static_cast<std::size_t>(b.a)];
      const Point& pj = pts[static_cast<std::size_t>(b.b)];
      // A bond to a nearer atom waits for that atom's turn; at equal depth it is drawn at both. A
      // bond with either end not visible is left out.
      if (pts[static_cast<std::size_t>(other)].xyz[2] > pf.xyz[2] || !pi.visible() || !pj.visible()) continue;
      bonded = true;
      const int s = pi.px < pj.px ? 1 : -1;
      // Lines of colour 0, one and two pixels above and below the bond, cut a gap into whatever it
      // crosses farther back.
      for (int offset : {-1, 1, -2, 2}) LINEA(pi.px + s, pi.py + offset, pj.px - s, pj.py + offset, 0);
      const int mx = (pi.px + pj.px) / 2, my = (pi.py + pj.py) / 2;
      LINEA(pi.px, pi.py, mx, my, pi.colour + 8);
      LINEA(mx, my, pj.px, pj.py, pj.colour + 8);
      // The balls are painted after the line so that they cover its ends.
      if (style_ == 2 && b.a < d.na) {
        small_ball(b.a);
        if (b.b < d.na) small_ball(b.b);
      }
    }
    // Reached by atoms with no bond to an equally deep or deeper one. An atom bonded only to
    // nearer ones is painted here and, in style 2, once more over the bond that follows.
    if (!bonded) {
      if (style_ == 1)
        METTIPIXEL(pf.px, pf.py, pf.colour + 8);
      else if (f < d.na)
        small_ball(f);
    }
  }
}

// Paints a bond as a four-cornered strip from the near end (x1, y1) to the far end (x2, y2), in
// model units. w is 1 for a bond lying in the picture plane and falls towards 0 as it points at
// the viewer, which gives wf a range of 0.2 to 1.
void MolecularDisplay::DISLEGN(float x1, float y1, float x2, float y2, float w) {
  const float wf = 0.8f * w + 0.2f;
  const float t = kStickHalfWidth;
  std::array<std::array<float, 2>, 4> c{};
  // Vertical and level bonds are handled apart because the general case divides by x2 - x1 and by
  // the slope m.
  if (std::fabs(x1 - x2) < 1e-5f) {
    c = {{{x1 - t, y1}, {x1 + t, y1}, {x2 + t, y2}, {x2 - t, y2}}};
  } else {
    const float m = (y2 - y1) / (x2 - x1);
    if (std::fabs(m) <= 1e-5f) {
      c = {{{x1, y1 - wf * t}, {x1, y1 + wf * t}, {x2, y2 + wf * t}, {x2, y2 - wf * t}}};
    } else {
      // (a, -a / m) is perpendicular to the bond and t long: for m = 1 it is about (0.057,
      // -0.057). The far end uses wf times that, so w = 0.5 gives a half width of 0.6 * 0.08 =
      // 0.048 there.
      const float a = t * m / std::sqrt(m * m + 1.0f), b = wf * a;
      c = {{{x1 + a, y1 - a / m}, {x1 - a, y1 + a / m}, {x2 - b, y2 + b / m}, {x2 + b, y2 - b / m}}};
    }
  }
  std::vector<std::array<int, 2>> corners;
  for (const auto& k : c) corners.push_back(to_pixel(view_, k[0], k[1]));
  polygon(corners, 14, 0);
  // The first corner is repeated so that the outline ends where it began; it is drawn after the
  // fill, which would otherwise cover it.
  corners.push_back(corners.front());
  polygon(corners, 13, kBondOutline);
}

// Paints one ball. On entry a colour below 1 asks for the plain form, without highlight; on return
// colour holds the one last used, which BALLS needs for the inner ring of a Q entry in style 5.
void MolecularDisplay::DISEPALLE(int a, int x, int y, int r, int& colour) {
  const Point& p = model_.display.points[static_cast<std::size_t>(a)];
  const bool flag = colour < 1;
  colour = p.colour;
  // A disc two pixels larger than the ball wipes out what lies behind and leaves a margin round
  // it. In the plain form of styles 4 and 6 this is the whole ball.
  disc(x, y, r + 2, 0);
  if (flag && (style_ == 4 || style_ == 6)) return;
  const int highlight = std::max(1, nearest(0.2 * r));
  const bool printer = xwin().printer != 0;
  const int hx = nearest(x + 0.5 * r), hy = nearest(y - 0.5 * r);
  if (style_ == 6) {
    std::vector<std::array<int, 2>> rim;
    // Forty points 9 degrees apart make the full circle, starting at the upper left (-225 degrees)
    // and passing the left side and the bottom. The start matters: the shadow below relies on it.
    // For the printer x offsets are doubled.
    for (int k = 1; k <= 40; ++k) {
      const double theta = (-225.0 + (k - 1) * 9.0) * 3.1415927 / 180.0;
      const double dx = (printer ? 2.0 : 1.0) * r * std::cos(theta);
      rim.push_back({nearest(x + dx), nearest(y - r * std::sin(theta))});
    }
    polygon(rim, 14, colour + 8);
    const float rr = static_cast<float>(r);
    const float q = 1.0f / (rr * rr);
    const Mat3f quadric{q, 0, 0, 0, q, 0, 0, 0, q};
    const auto t = ELLPRINC({1.0f, -1.0f, 0.7f}, {0.0f, 0.0f, q}, quadric);
    // The first 20 rim points run from the upper left round the bottom to -54 degrees. The nine
    // terminator points take over at -45 degrees, the lower right, and lead back across the ball,
    // so the shadow lies opposite the highlight at the upper right.
    std::vector<std::array<int, 2>> shadow(rim.begin(), rim.begin() + 20);
    for (int k = 0; k < 9; ++k) {
      const float dx = (printer ? 2.0f : 1.0f) * t[static_cast<std::size_t>(k)][0];
      shadow.push_back({static_cast<int>(static_cast<float>(x) + dx),
                        static_cast<int>(static_cast<float>(y) + t[static_cast<std::size_t>(k)][1])});
    }
    // The last terminator point is the rim's starting point but is rounded differently; taking the
    // rim's own value closes the shape exactly.
    shadow.back() = rim.front();
    polygon(shadow, 13, colour);
    polygon(shadow, 14, colour);
    disc(hx, hy, highlight, printer ? 0 : 15);
    return;
  }
  if (style_ != 4) colour += 8;
  circle(x, y, r, colour);
  // Style 4 is filled before the highlight goes on, while style 5 stays an open ring with a
  // highlight.
  if (!flag && (style_ == 4 || style_ == 5)) {
    if (style_ != 5) disc(x, y, r, colour);
    disc(hx, hy, highlight, printer ? 0 : 15);
  }
  if (style_ == 3) {
    const float m = view_.mean_pixel_radius;
    const auto [w, h] = m < 10   ? std::pair{0.75f, 1.0f}
                        : m < 15 ? std::pair{1.0f, 1.5f}
                        : m < 22 ? std::pair{1.5f, 2.0f}
                        : m < 30 ? std::pair{2.0f, 2.8f}
                                 : std::pair{3.0f, 4.0f};
    const int n = std::min(LUNG(p.label), 5);
    // Centres the label on the ball, counting 6w for each letter. Capitals are 4h high, so a
    // baseline 2h below the centre balances them: with h = 1.5 they reach from 3 pixels above it
    // to 3 below.
    if (n > 0)
      LABELM(p.label, static_cast<int>(static_cast<float>(x) - static_cast<float>(n) * w * 6.0f / 2.0f),
             static_cast<int>(static_cast<float>(y) + 2.0f * h), w, h, 7);
  }
}

// Paints back to front like STICKSORD, but compares z cut to whole units, so atoms within the same
// unit keep their index order. Each bond is painted just before the ball of whichever of its two
// atoms comes second, and that ball then covers the bond's end.
void MolecularDisplay::BALLS() {
  auto& d = model_.display;
  auto& pts = d.points;
  d.depth_order.resize(pts.size());
  std::iota(d.depth_order.begin(), d.depth_order.end(), 0);
  std::stable_sort(d.depth_order.begin(), d.depth_order.end(), [&](int a, int b) {
    return std::trunc(pts[static_cast<std::size_t>(a)].xyz[2]) < std::trunc(pts[static_cast<std::size_t>(b)].xyz[2]);
  });
  NEWPAGE();
  // Model units per pixel, used below to take two pixels off the near atom's radius.
  const float px = (view_.window.xmax - view_.window.xmin) / static_cast<float>(view_.width);
  const auto& bonds = model_.bonds.working;
  std::vector<char> marked(bonds.size(), 0);
  for (const int a : d.depth_order) {
    Point& pa = pts[static_cast<std::size_t>(a)];
    if (!pa.visible()) continue;
    pa.drawn_radius = pa.radius;
    int colour = pa.colour;
    for (std::size_t k = 0; k < bonds.size(); ++k) {
      const Bond& b = bonds[k];
      if (marked[k] || (b.a != a && b.b != a) || (b.a >= d.na && model_.edges != 1)) continue;
      const Point& pi = pts[static_cast<std::size_t>(b.a)];
      const Point& pj = pts[static_cast<std::size_t>(b.b)];
      // Both radii are positive only once the second atom has been reached; until then the bond
      // stays unmarked and is tried again. An atom that is not visible never gets a radius, so its
      // bonds are never drawn.
      if (pi.drawn_radius <= 0.0f || pj.drawn_radius <= 0.0f) continue;
      const bool i_far = pi.xyz[2] <= pj.xyz[2];
      const int f = i_far ? b.a : b.b, n = i_far ? b.b : b.a;
      const Point& pf = pts[static_cast<std::size_t>(f)];
      const Point& pn = pts[static_cast<std::size_t>(n)];
      const float dx = pf.xyz[0] - pn.xyz[0], dy = pf.xyz[1] - pn.xyz[1], dz = pf.xyz[2] - pn.xyz[2];
      const float q = dx * dx + dy * dy;
      // A bond pointing almost straight at the viewer has no usable direction in the picture and
      // is not drawn.
      if (q >= 0.001f) {
        const float l = std::sqrt(q + dz * dz), lxy = std::sqrt(q);
        const float rf = pf.drawn_radius, rn = pn.drawn_radius - (n < d.na ? 2.0f * px : 0.0f);
        // The near end starts at the ball's outline, a distance rn in the picture, hence the
        // division by lxy. The far end sits on the surface of the far ball, hence the division by
        // l: with lxy = 3, l = 5 and rf = 1 it appears 0.6 from the far centre.
        const float x1 = pn.xyz[0] + dx * rn / lxy, y1 = pn.xyz[1] + dy * rn / lxy;
        const float x2 = pf.xyz[0] - dx * rf / l, y2 = pf.xyz[1] - dy * rf / l;
        const float s = std::hypot(x1 - x2, y1 - y2);
        // The strip is dropped when what remains between the balls is shorter than either drawn
        // radius.
        if (pn.drawn_radius <= s && pf.drawn_radius <= s) {
          const float w = (l - std::fabs(pf.xyz[2] - pn.xyz[2])) / l;
          if (a >= d.na) {
            const auto p1 = to_pixel(view_, x1, y1), p2 = to_pixel(view_, x2, y2);
            LINEA(p1[0], p1[1], p2[0], p2[1], 7);
          } else {
            DISLEGN(x1, y1, x2, y2, w);
          }
        }
      }
      marked[k] = 1;
    }
    if (a < d.na) {
      DISEPALLE(a, pa.px, pa.py, pa.pr, colour);
      if (is_peak(pa) && style_ != 3) {
        // Size of the hole in a Q entry: 0.6 of the radius less 2, at least 1. A radius of 20
        // gives 10, and one of 3 gives 1. Style 3 has no hole because the label stands there.
        int r = static_cast<int>(0.6 * pa.pr - 2.0);
        r = std::max(std::min(r, pa.pr - 2), 1);
        disc(pa.px, pa.py, r, 0);
        if (style_ == 5) circle(pa.px, pa.py, r, colour);
      }
    }
  }
}

// Shows one neighbour at a time until the answer is 0; any other answer is the step to take,
// wrapping at both ends (with three entries, 4 becomes 1 and 0 becomes 3). The list must not be
// empty, since its first entry is read before a key is asked for.
void MolecularDisplay::DISPDIST(const std::vector<Neighbour>& neighbours, int centre) {
  const int n = static_cast<int>(neighbours.size());
  int i = 1;
  for (;;) {
    show(neighbour_line(model_, centre, neighbours[static_cast<std::size_t>(i - 1)], i, n), true);
    xwin().menu_redraw = 1;
    xwin().preset = 0;
    xwin().preset_sub = 0;
    const int answer = GETKEY(11);
    if (answer == 0) return;
    i += answer;
    if (i > n) i = 1;
    if (i < 1) i = n;
  }
}

namespace {
// The heading of the heights table: "Atom", "Height" and "B" over the three fields of a line.
void table_header() {
  SETCOLR(10);
  Points p;
  p.x[0] = 10;
  p.y[0] = 50;
  std::string header(65, ' ');
  header.replace(0, 4, "Atom");
  header.replace(24, 6, "Height");
  header.replace(48, 1, "B");
  int count = 65;
  GRAPHS(p, count, 9, header, 10);
}
// The atoms of the heights table and bar chart: the independent ones not deleted, hidden ones included.
std::vector<int> info_entries(const DisplayModel& model) {
  std::vector<int> entries;
  // The same index is used for display.points and atoms.atoms, so the entries can be looked up in
  // both.
  for (int k = 0; k < model.display.independent; ++k)
    if (model.display.points[static_cast<std::size_t>(k)].radius > -10.0f) entries.push_back(k);
  return entries;
}
}  // namespace

// Shows the table page by page and sets result to 0 to leave or 2 to go on to the bar chart. With
// no entries it prints the heading and returns 2 without asking.
void MolecularDisplay::NUMTABLE(int& result) {
  const auto& d = model_.display;
  const std::vector<int> entries = info_entries(model_);
  const int n = static_cast<int>(entries.size());
  NEWPAGE();
  if (n == 0) {
    table_header();
    result = 2;
    return;
  }
  int first = 1, first_page = 0;
  for (;;) {
    table_header();
    int y = 80, shown = first - 1;
    std::string line(68, ' ');
    int fields = 0;
    SETCOLR(7);
    // Rows of three start at y = 80 and are 25 apart. A window 480 high has room for rows up to y
    // = 430, which is 15 rows or 45 entries.
    while (shown < n && y <= xwin().height - 35) {
      const int k = entries[static_cast<std::size_t>(shown)];
      const Atom& atom = model_.atoms.atoms[static_cast<std::size_t>(k)];
      std::string label = d.points[static_cast<std::size_t>(k)].label.substr(0, 5);
      label.resize(5, ' ');
      const std::string field = label + fixed("%7.0f", atom.occupancy) + fixed("%7.3f", atom.b);
      // Fields of 5 + 7 + 7 = 19 characters start at 1, 25 and 49, so the third ends exactly at
      // the line's 68.
      line.replace(static_cast<std::size_t>(1 + 24 * fields), field.size(), field);
      ++fields;
      ++shown;
      if (fields == 3 || shown == n) {
        Points q;
        q.x[0] = 10;
        q.y[0] = y;
        int c = 68;
        GRAPHS(q, c, 9, line, 7);
        line.assign(68, ' ');
        fields = 0;
        y += 25;
      }
    }
    // The number of entries on the first page serves as the step for paging back, and tells
    // whether everything fits on one page.
    if (first_page == 0) first_page = shown - first + 1;
    xwin().menu_redraw = 1;
    xwin().preset = 0;
    xwin().preset_sub = 0;
    const int answer = GETKEY(first_page >= n ? 13 : 12);
    if (answer == 0) {
      result = 0;
      return;
    }
    if (answer == 2) {
      result = 2;
      return;
    }
    int next = first;
    if (answer == 1) {
      next = shown + 1;
      // Rounds up to the first column of a row (1, 4, 7 and so on). With 50 entries and 45 on a
      // page, the page from 46 leads to 52, past the end, and stepping back 45 shows entries 7 to
      // 50.
      next = ((next - 1 + 2) / 3) * 3 + 1;
      if (next > n) next = std::max(1, next - first_page);
    } else {
      next = std::max(1, first - first_page);
    }
    first = next;
    NEWPAGE();
  }
}

// Draws the bars again after each answer until it is 0 or 2, which is passed back in result.
void MolecularDisplay::HISTOGR(int& result) {
  const auto& d = model_.display;
  const std::vector<int> entries = info_entries(model_);
  const int n = static_cast<int>(entries.size());
  for (;;) {
    NEWPAGE();
    const int W = xwin().width, H = xwin().height;
    if (n > 0) {
      float m = -999.0f;
      for (int k : entries) m = std::max(m, model_.atoms.atoms[static_cast<std::size_t>(k)].occupancy);
      // A largest value of about zero is replaced by 1 to keep the division by m finite.
      if (std::fabs(m) <= 0.0001f) m = 1.0f;
      const int x0 = 85;
      int top = 30, base = H - 30;
      int pitch = (W - 80) / n;
      int first_row = n;
      // Bars less than 10 pixels apart are split over two rows. With a width of 640, 40 entries
      // get a pitch of 14 in one row, while 100 would get 5 and are drawn as 50 and 50 at a pitch
      // of 11.
      if (pitch < 10) {
        first_row = n / 2;
        pitch = (W - 80) / std::max(n / 2, 1);
        base = ((H - 20) - 60) / 2;
      }
      int width = static_cast<int>(0.75 * pitch);
      if (width == pitch) --width;
      const auto grid = [&] {
        LINEA(80, base, W, base, 7);
        for (int q = 1; q <= 3; ++q) {
          const int y = base + (top - base) * q / 4;
          for (int x = 80; x < W; x += 5) LINEA(x, y, std::min(x + 2, W), y, 7);
        }
      };
      grid();
      int x = x0;
      for (int e = 0; e < n; ++e) {
        if (e == first_row) {
          // The second row begins at the old baseline plus the margin; top must be moved first,
          // because the new base is counted from it.
          top = top + base;
          base = top + base;
          grid();
          x = x0;
        }
        const Point& p = d.points[static_cast<std::size_t>(entries[static_cast<std::size_t>(e)])];
        const float height =
            model_.atoms.atoms[static_cast<std::size_t>(entries[static_cast<std::size_t>(e)])].occupancy;
        // top - base is negative, so h is too and the bars grow upwards: from 450 with top at 30,
        // half the largest value gives h = -210. A bar that rounds to nothing gets 3 percent of
        // the height to stay visible.
        int h = nearest((top - base) * std::fabs(height / m));
        if (h == 0) h = nearest(0.03 * (top - base));
        const std::vector<std::array<int, 2>> bar{
            {x, base}, {x + width, base}, {x + width, base + h}, {x, base + h}, {x, base}};
        polygon(bar, 13, p.colour);
        polygon(bar, 14, p.colour);
        x += pitch;
      }
    }
    xwin().menu_redraw = 1;
    xwin().preset = 0;
    xwin().preset_sub = 0;
    const int answer = GETKEY(13);
    if (answer == 0 || answer == 2) {
      result = answer;
      return;
    }
  }
}

MolecularDisplay::Next MolecularDisplay::view_choice(int choice) {
  // Scale 1 means that the picture is fitted anew after a change; otherwise it is only repainted.
  const Next refit_or_draw = model_.scale == 1 ? Next::refit : Next::draw;
  switch (choice) {
  case 1:
  case 2:
  case 3:
  case 4:
  case 5:
  case 6: style_ = saved_style_ = choice; return refit_or_draw;
  case 7:
  case 8:
  case 9:
  case 10:
  case 11:
  case 12:
    // Odd choices turn by -5, even ones by +5, and each pair shares an axis: choice 10 gives +5
    // and kind (10 - 7) / 2 + 1 = 2. The turn is only noted here; the refit in menu_loop carries
    // it out.
    view_.pending = {choice % 2 == 1 ? -5.0f : 5.0f, static_cast<RotationKind>((choice - 7) / 2 + 1), 1};
    return Next::refit;
  case 13:
  case 14:
  case 15:
  case 16:
  case 17:
  case 18:
    TRASLATE(view_, choice);
    view_.pending.kind = RotationKind::about_x;
    return Next::draw;
  case 19:
    xwin().edges = 1 - xwin().edges;
    model_.edges = xwin().edges;
    return Next::refit;
  case 20:
    if (xwin().symmetry == 0) {
      xwin().symmetry = 1;
      GENERA(model_, view_, symmetry_);
    } else {
      xwin().symmetry = 0;
      SOLOIND(model_, view_);
    }
    model_.symmetry = xwin().symmetry;
    return Next::fit;
  // Switches the scale between 1 and 3. Going back to 1 fits the picture at once, while going to 3
  // leaves the page as it is.
  case 21: {
    Next next = Next::ask;
    if (model_.scale == 3) {
      model_.scale = 1;
      next = Next::refit;
    } else {
      model_.scale = 3;
    }
    xwin().scale = model_.scale;
    return next;
  }
  default:  // 32-34, 37-39: the planes
    // Choices 32 to 34 become planes 1 to 3, and 37 to 39 become 4 to 6.
    CHEPIANO(model_, view_, choice <= 34 ? choice - 31 : choice - 33);
    return Next::fit;
  }
}

MolecularDisplay::Next MolecularDisplay::edit_choice(int choice, const std::vector<moldisp::Click>& at) {
  const Next refit_or_draw = model_.scale == 1 ? Next::refit : Next::draw;
  if (choice == 25) {
    const Points& p = points();
    // RELAB's arguments come straight from the shared buffer: a position in slot 0 and the y value
    // alone from slot 1.
    const EditResult r = RELAB(model_, {p.x[0], p.y[0]}, p.y[1]);
    if (r.message.size() > 21) listing_ << r.message << '\n';
    show(r.message, false);
    return Next::draw;
  }
  const EditResult r = choice == 22 ? DELAT(model_, at) : DELHIDE(model_, choice, at);
  for (const auto& line : r.listing) listing_ << line << '\n';
  show(r.message, false);
  return refit_or_draw;
}

MolecularDisplay::Next MolecularDisplay::tool_choice(int choice, const std::vector<moldisp::Click>& at) {
  switch (choice) {
  case 131: {
    const DistanceResult r = DISTANCE(model_, at);
    xwin().menu_redraw = 0;
    if (r.centre >= 0)
      DISPDIST(r.neighbours, r.centre);
    else
      show(r.tool.message, r.tool.show_now);
    // Must follow DISPDIST, which sets both presets to 0.
    xwin().preset = r.tool.preset_choice;
    xwin().preset_sub = r.tool.preset_sub;
    return Next::ask;
  }
  case 231:
  case 331: {
    const ToolResult r = choice == 231 ? CALCANGLE(model_, at) : TORSANGLE(model_, at);
    show(r.message, false);
    xwin().menu_redraw = 1;
    xwin().preset = r.preset_choice;
    xwin().preset_sub = r.preset_sub;
    return Next::ask;
  }
  case 631:
  case 731: {
    const ToolResult r = ADDDELBONDS(model_, choice, at);
    show(r.message, false);
    xwin().menu_redraw = 1;
    xwin().preset = r.preset_choice;
    xwin().preset_sub = r.preset_sub;
    return Next::draw;
  }
  default: {  // 831: the table of distances, and its bar chart
    int r = 0;
    // Table and chart take turns: a 2 from either one leads to the other, and a 0 leaves. Both
    // clear the page, so the molecule has to be drawn again afterwards.
    for (;;) {
      NUMTABLE(r);
      if (r == 0) break;
      HISTOGR(r);
      if (r != 2) break;
    }
    xwin().menu_redraw = 1;
    return Next::draw;
  }
  }
}

// Repeats redraw, ask and act until an answer ends it. code is 0 on the first run and 2 after a
// rebuild; on return 2 asks GYRAVI to build the model again, and 0 ends the display.
void MolecularDisplay::menu_loop(int& code) {
  if (code == 0) ZFLUSH();
  Next next = Next::fit;
  int choice = 0;
  int saved_scale = 1;
  auto write = [&](int stage) {
    // Generated symmetry atoms are removed first, so that only the independent ones are written
    // back to the file.
    if (model_.display.na != model_.display.independent) SOLOIND(model_, view_);
    MODCOM(model_, stage);
    write_back(file_, model_);
  };
  for (;;) {
    if (next == Next::refit) {
      Mat3f m = Mat3f::identity();
      COMBROT(m, view_);
      // The box is emptied before the atoms are turned, since the old limits belong to the
      // previous orientation. The refit then carries on as a fit.
      view_.box = Box{};
      ROTATOMS(model_, view_, m, true);
      next = Next::fit;
    }
    if (next == Next::fit || next == Next::draw) {
      draw(next == Next::fit ? model_.scale : 3);
      // Without this the next refit would apply the same turn a second time.
      view_.pending.angle = 0.0f;
      // Choice -30 sets scale 2 for one picture only; the earlier scale comes back once that
      // picture has been drawn.
      if (choice == -30) {
        model_.scale = saved_scale;
        xwin().scale = saved_scale;
      }
      // A picture without a menu ends here with code unchanged, so GYRAVI does not repeat.
      if (!interactive_) return;
    }
    if (xwin().message_pending == 1) PRINTMESS();
    choice = GETKEY(0);
    // Answers that no case below handles redo nothing and simply lead to the next question.
    next = Next::ask;
    const std::vector<Click> at = clicks();
    switch (choice) {
    case 0:
      write(0);
      code = 0;
      xwin().menu_redraw = 1;
      return;
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 32:
    case 33:
    case 34:
    case 37:
    case 38:
    case 39: next = view_choice(choice); break;
    case 22:
    case -23:
    case 23:
    case 223:
    case 123:
    case 25: next = edit_choice(choice, at); break;
    // The edits are written first, because regroup works on the stored atoms and GYRAVI then
    // rebuilds the model from the file. When no regroup function is set, the rebuild alone takes
    // place.
    case 26: {
      write(0);
      AtomSet& set = model_.atoms;
      if (regroup) {
        int mode = 5;
        regroup(set, mode);
        FRM15(file_, set);
      }
      xwin().symmetry = 0;
      xwin().edges = 0;
      xwin().scale = 1;
      code = 2;
      return;
    }
    case 27:
    case 28:
      // Choices 27 and 28 pass stages 1 and 2 to MODCOM, where quitting with 0 passes stage 0.
      write(choice - 26);
      code = 0;
      xwin().menu_redraw = 1;
      return;
    case 29: next = Next::draw; break;
    case 30: next = Next::fit; break;
    case -30:
      view_.pending.kind = RotationKind::about_x;
      saved_scale = model_.scale;
      model_.scale = 2;
      next = Next::refit;
      break;
    case 131:
    case 231:
    case 331:
    case 631:
    case 731:
    case 831: next = tool_choice(choice, at); break;
    default: break;
    }
  }
}

}  // namespace wkob92
