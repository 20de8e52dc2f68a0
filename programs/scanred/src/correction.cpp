// Background fit, Lorentz-polarisation correction and integration of one step-scan profile.
#include <algorithm>
#include <cmath>
#include <optional>

#include "fortio/whole_number.hpp"
#include "scanred/scanred.hpp"

namespace scanred {
namespace {

constexpr float pi = 3.1415927f;
constexpr float rad = pi / 180.0f;
constexpr int npts = 96;

// Both arguments are held to -1..1 before atan2, so a sine or cosine that rounding pushed just
// past 1 does no harm. The pair must be of sine and cosine size, since clamping larger values
// would change their ratio and so the angle. The result is in radians.
float arctan(float s, float c) { return std::atan2(std::clamp(s, -1.0f, 1.0f), std::clamp(c, -1.0f, 1.0f)); }

// The bounds are scan-point numbers, both inclusive, and are cut to 1..96. A range that comes out
// empty reaches fitline with no points and gives the zero line.
Line fit_range(const std::vector<float>& x, const std::vector<float>& y, int from, int to) {
  std::vector<float> xs, ys;
  for (int j = std::max(from, 1); j <= std::min(to, npts); ++j) xs.push_back(x[j]), ys.push_back(y[j]);
  return fitline(xs, ys);
}

float at(const Line& l, float x) { return l.a + l.b * x; }

// The working state of one reflection; indices are scan-point numbers 1..96 (0 and 97 unused).
struct Scan {
  // Held by reference, so the Control has to outlive the Scan.
  const Control& c;
  Profile p;
  // Only the centroid search and the alpha-1 shift look at these. The background fits of scanred1
  // and scanred2 and the integration take the unsmoothed p.y and p.vy.
  std::vector<float> ys, vys;  // smoothed copies
  // j1..j2 is the usable part of the scan, p1..p2 the peak within it. p1 and p2 come from nindex
  // and may be 0 or 97 when the peak runs off the scan, which is why xat and vxat clamp their
  // index.
  int j1 = 1, j2 = npts, p1 = 1, p2 = npts;
  // Bragg angle for the mean wavelength, in degrees; a profile x is an offset in degrees that is
  // added to it.
  float theta_bar = 0;
  float net = 0, sig = 0;

  float xat(int j) const { return p.x[std::clamp(j, 1, npts)]; }
  float vxat(int j) const { return p.vx[std::clamp(j, 1, npts)]; }

  // Integration over the peak with a background given per point.
  template <class Background>
  void integrate(Background background, bool clip_low_negative) {
    double total = 0, var = 0;
    // The end points j1 and j2 are left out even if the peak covers them, so that both neighbours
    // used for dx lie inside the scan limits.
    for (int j = std::max(j1 + 1, p1); j <= std::min(j2 - 1, p2); ++j) {
      const float x = p.x[j];
      const Line& bl = background(x);
      float r = p.y[j] - bl.b * x - bl.a;
      // With the stepped background, a point on the low-angle side that lies below the line counts
      // as zero instead of taking intensity away from the peak.
      if (clip_low_negative && r < 0 && x < 0) r = 0;
      // Variance of the point plus that of the line a + b*x, with the covariance of a and b
      // entering as 2*x*cab.
      const float vr = p.vy[j] + bl.va + x * x * bl.vb + 2 * x * bl.cab;
      const float th = (x + theta_bar) * rad, vth = rad * rad * p.vx[j];
      float l = 0, vl = 0, pp = 0, vp = 0;
      lorentz(th, vth, l, vl);
      polarisation(c, th, vth, pp, vp);
      const float r0 = r;
      if (r == 0) r = std::sqrt(std::fabs(vr)) / 2;
      const float y = r0 / (l * pp);
      const float vy = (r / (l * pp)) * (r / (l * pp)) *
                       (vr / (r * r) + vl / (l * l) + vp / (pp * pp) + std::sqrt(vp * vl) / (l * pp));
      // Half the distance between the two neighbours is the width this point stands for, so the
      // sum is an area over the angle and not a plain sum of rates.
      const float dx = (xat(j + 1) - xat(j - 1)) / 2, vdx = (vxat(j - 1) + vxat(j + 1)) / 4;
      total += dx * y;
      var += dx * dx * vy + y * y * vdx;
    }
    net = static_cast<float>(total);
    sig = static_cast<float>(std::sqrt(std::max(var, 0.0)));
  }

  void scanred1() {
    std::vector<float> xs, yv;
    // Each side supplies at least two points, even when the peak reaches the scan limit. With j1 =
    // 1 and p1 = 0 the low side is points 1 and 2. The fit thus has four points or more and stays
    // clear of fitline's short-input cases.
    for (int j = j1; j <= std::max(j1 + 1, p1 - 1); ++j)
      xs.push_back(xat(j)), yv.push_back(p.y[std::clamp(j, 1, npts)]);
    for (int j = std::min(j2 - 1, p2 + 1); j <= j2; ++j)
      xs.push_back(xat(j)), yv.push_back(p.y[std::clamp(j, 1, npts)]);
    const Line bl = fitline(xs, yv);
    integrate([&bl](float) -> const Line& { return bl; }, false);
  }

  // Background with a step at the beta-filter absorption edge; falls back to the two-sided line when
  // the three pieces do not describe an edge or the result is not significant.
  void scanred2(float xfe, float h) {
    // The low limit is moved up to the high side of the edge, but kept below the peak, so the
    // straight line is fitted without the points before the step. This changes j1 for good, and
    // scanred1 then overwrites net and sig.
    const auto fallback = [&] {
      j1 = std::max(j1, std::min(nindex(p.x, xfe + h), p1 - 1));
      scanred1();
    };
    const int e1n = nindex(p.x, xfe - h), e2n = nindex(p.x, xfe + h);
    // The whole edge zone lies at or before the first usable point, so there is no step to model.
    if (e2n <= j1) return fallback();
    const int k1 = std::max(j1, std::min(e1n, p1 - 1));
    const Line line1 = fit_range(p.x, p.y, j1, k1);
    const int k2 = std::max(k1, std::min(e2n, p1 - 1));
    Line line2 = fit_range(p.x, p.y, k1, k2);
    // Written as a negated test so that a NaN coefficient also goes to the fallback. The piece
    // across the edge has to rise, and the piece above the peak, tested further down, has to fall
    // or stay level.
    if (!(line2.a >= 0 && line2.b >= 0)) return fallback();
    const int k3 = std::min(j2, std::max(p2 + 1, k2));
    const Line line3 = fit_range(p.x, p.y, k3, j2);
    if (!(line3.a >= 0 && line3.b <= 0)) return fallback();
    const int e1 = std::max(j1, e1n), e2 = std::min(j2, e2n);
    float e1x = xat(e1), e2x = xat(e2);
    float y1 = at(line1, e1x), va = line1.va + e1x * e1x * line1.vb + e1x * line1.cab;
    const float y2 = at(line3, e2x), vb = line3.va + e2x * e2x * line3.vb + e2x * line3.cab;
    // Crossing the edge must raise the background; without a rise a stepped model has no meaning
    // here.
    if (y2 <= y1) return fallback();
    // The peak begins inside the edge zone, so the joining line starts at the last point before
    // the peak, with its height taken from the fit across the edge.
    if (e1 < p1 && p1 < e2) {
      e1x = xat(p1 - 1);
      y1 = at(line2, e1x);
      va = line2.va + e1x * e1x * line2.vb + e1x * line2.cab;
    }
    const float span = e2x - e1x;
    if (span == 0) return fallback();
    // The fitted middle piece is replaced by the line through (e1x, y1) and (e2x, y2). From (-1,
    // 10) to (1, 30) this gives b = 10 and a = 20. With end variances of 4 each, vb = 8/4 = 2, va
    // = 8/4 = 2 and cab = 0, which returns 4 at either end.
    line2.b = (y2 - y1) / span;
    line2.a = y1 - line2.b * e1x;
    line2.vb = (va + vb) / (span * span);
    line2.va = (e2x * e2x * va + e1x * e1x * vb) / (span * span);
    line2.cab = -(va * e2x + vb * e1x) / (span * span);
    // The lambda returns a reference to one of three local lines, so the explicit return type
    // matters: without it each point would get a copy.
    integrate([&](float x) -> const Line& { return x < e1x ? line1 : x <= e2x ? line2 : line3; }, true);
    if (c.cutoff * sig <= net) return;
    fallback();
  }
};

// Intensity-weighted centroid on the smoothed profile; false when no significant peak stands out.
bool centroid(const Scan& s, float& xc, float& sxc) {
  // The outputs xc and sxc are written only on success; on false the caller's values stand and it
  // must find a centre in another way.
  const int n = s.j2 - s.j1 + 1;
  if (n < 3) return false;
  std::vector<float> y(s.ys.begin() + s.j1, s.ys.begin() + s.j2 + 1), v(s.vys.begin() + s.j1, s.vys.begin() + s.j2 + 1);
  const int k1 = findl(y, v, s.c.window, s.c.cutoff);
  // The high-angle flank is found by running the same rising-edge search on the reversed profile,
  // so k2 counts from the j2 end.
  std::reverse(y.begin(), y.end());
  std::reverse(v.begin(), v.end());
  const int k2 = findl(y, v, s.c.window, s.c.cutoff);
  if (k1 == 0 || k2 == 0) return false;
  // findl counts from 1, so pl is the point just after the one it found. With j1 = 1, j2 = 96 and
  // k1 = k2 = 30, the flanks are at points 30 and 67 and the peak is taken as 31..66.
  const int pl = s.j1 + k1, ph = s.j2 - k2;
  if (pl >= ph) return false;
  // The window's points: a window beyond the whole numbers of an int takes a background from none.
  const std::optional<int> window_points = fortio::whole_number(static_cast<float>(n) * s.c.window);
  if (!window_points) return false;
  const int m = *window_points;
  std::vector<float> bx, by;
  // The background comes from up to m points on each side of the peak. These may lie outside
  // j1..j2 but not outside the scan, and fewer than three in all give no centroid.
  for (int j = std::max(1, pl - m); j <= std::min(npts, ph + m); ++j)
    if (j < pl || j > ph) bx.push_back(s.p.x[j]), by.push_back(s.ys[j]);
  if (bx.size() < 3) return false;
  const Line bl = fitline(bx, by);
  double s0 = 0, s1 = 0, sv = 0, svx = 0, svxx = 0;
  for (int j = pl; j <= ph; ++j) {
    const float x = s.p.x[j];
    const float r = s.ys[j] - bl.b * x - bl.a;
    const float vr = s.vys[j] + bl.va + x * x * bl.vb + 2 * x * bl.cab;
    const float dx = (s.xat(j + 1) - s.xat(j - 1)) / 2, vdx = (s.vxat(j - 1) + s.vxat(j + 1)) / 4;
    const float w = dx * r, vw = dx * dx * vr + r * r * vdx;
    s0 += w, s1 += w * x, sv += vw, svx += vw * x, svxx += vw * x * x;
  }
  // The net sum must reach cutoff standard deviations. The negated form also turns down a NaN, and
  // the second test keeps the divisions by s0 from a zero.
  if (!(s.c.cutoff * std::sqrt(sv) <= s0) || s0 == 0) return false;
  xc = static_cast<float>(s1 / s0);
  // The root holds the sum of vw * (x - xc)^2, expanded so that the three running sums suffice
  // without a second pass. fabs guards against rounding to just below zero.
  sxc = static_cast<float>(std::sqrt(std::fabs(xc * xc * sv - 2 * xc * svx + svxx)) / s0);
  return true;
}

void half_width(const Control& c, float fraction, const HalfWidth& hw, const Scan& s, float chi, float phi,
                float tan_theta, float& w, float& sw) {
  // A non-zero fraction overrides the model: the width is that share of the usable scan and
  // carries no uncertainty. A fraction of 0.1 on a span of 0.95 degrees gives 0.095.
  if (fraction != 0) {
    w = fraction * (s.xat(s.j2) - s.xat(s.j1));
    sw = 0;
    return;
  }
  chi *= rad, phi *= rad;
  // A unit vector built from chi and phi. The tensor contracted with it on both sides gives the
  // squared width q for this crystal setting, so the width may differ with direction.
  const std::array<float, 3> z{std::sin(phi) * std::sin(chi), std::cos(phi) * std::sin(chi), std::cos(chi)};
  float q = 0, vq = 0;
  for (int j = 0; j < 3; ++j)
    for (int k = 0; k < 3; ++k) {
      q += el(hw.q, j + 1, k + 1) * z[j] * z[k];
      const float e = el(hw.sig_q, j + 1, k + 1) * z[j] * z[k];
      vq += e * e;
    }
  const float t = hw.t, st = hw.sig_t;
  switch (hw.model) {
  case 1:
    w = std::sqrt(q) + t * tan_theta;
    sw = std::sqrt(vq / ((2 * q) * (2 * q)) + (tan_theta * st) * (tan_theta * st));
    break;
  case 2: {
    w = std::sqrt(q + (t * tan_theta) * (t * tan_theta));
    const float e = 2 * t * tan_theta * tan_theta * st;
    sw = std::sqrt(e * e + vq) / (2 * w);
    break;
  }
  default: {  // 3: Gaussian for parallel monochromator geometry
    const float b = tan_theta / c.tan_theta_m;
    w = std::sqrt(std::fabs(q - 2 * c.f * t * b + t * b * b));
    sw = std::sqrt((b * b * st) * (b * b * st) + (2 * c.f * b * st) * (2 * c.f * b * st) + vq / ((2 * q) * (2 * q)));
    break;
  }
  }
  // A non-finite value would pass through the std::min cap in process_reflection, as comparisons
  // with NaN are false, so it is set to zero here.
  if (!std::isfinite(sw)) sw = 0;
}

}  // namespace

// Reciprocal axis lengths come from the face areas over the cell volume, and the off-diagonal
// terms are products such as a* b* cos(gamma*). The cell must have a volume above zero, because v
// is a divisor; read_instructions checks the cell before calling this.
Mat3f metric(const xtalmath::UnitCell& cell) {
  const float a = static_cast<float>(cell.a()), b = static_cast<float>(cell.b()), c = static_cast<float>(cell.c());
  const float alpha = static_cast<float>(cell.alpha()), beta = static_cast<float>(cell.beta()),
              gamma = static_cast<float>(cell.gamma());
  const float ca = std::cos(alpha * rad), cb = std::cos(beta * rad), cg = std::cos(gamma * rad);
  const float sa = std::sin(alpha * rad), sb = std::sin(beta * rad), sg = std::sin(gamma * rad);
  const float v = a * b * c * std::sqrt(1 + 2 * ca * cb * cg - ca * ca - cb * cb - cg * cg);
  const float as = b * c * sa / v, bs = a * c * sb / v, cs = a * b * sg / v;
  Mat3f g{};
  el(g, 1, 1) = as * as, el(g, 2, 2) = bs * bs, el(g, 3, 3) = cs * cs;
  el(g, 1, 2) = el(g, 2, 1) = as * bs * (ca * cb - cg) / (sa * sb);
  el(g, 1, 3) = el(g, 3, 1) = as * cs * (ca * cg - cb) / (sa * sg);
  el(g, 2, 3) = el(g, 3, 2) = bs * cs * (cb * cg - ca) / (sb * sg);
  return g;
}

// Half the length of the reciprocal vector, that is sin(theta)/lambda. For a cubic cell of edge 10
// and reflection 2 0 0 the sum is 4 * 0.01 = 0.04, and the result is 0.1.
float sinthl(int h, int k, int l, const Mat3f& g) {
  const std::array<float, 3> v{static_cast<float>(h), static_cast<float>(k), static_cast<float>(l)};
  float s = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += v[i] * el(g, i + 1, j + 1) * v[j];
  return 0.5f * std::sqrt(std::max(s, 0.0f));
}

// fmod leaves a value between -360 and 360, so one turn either way is enough: 270 becomes -90 and
// -200 becomes 160. Both -180 and 180 can come out.
float a180(float angle) {
  angle = std::fmod(angle, 360.0f);
  if (angle < -180) angle += 360;
  if (angle > 180) angle -= 360;
  return angle;
}

std::array<float, 4> geom(int iaxes, const std::array<float, 4>& a) {
  std::array<float, 4> r{a[0], a[1], a[2], a[3]};
  switch (iaxes) {
  case 2: r = {a[0], -a[1], -a[2], -a[3]}; break;
  case 3: r = {a[0], -(a[1] - a[0] / 2), a[3], a[2]}; break;
  case 4: {
    // Kappa geometry, where a[0] is theta and is doubled on return. As sal^2 + cal^2 = 1, the
    // arguments of each arctan are a true sine and cosine pair. At kappa 0 both chi and d vanish,
    // leaving omega = -(a[2] - a[0]) and phi = -a[1].
    const float sal = 0.766044f, cal = 0.642788f, k = a[3] * rad;
    float chi = 2 * arctan(sal * std::sin(k / 2), std::sqrt(cal * cal + sal * sal * std::cos(k / 2) * std::cos(k / 2)));
    const float d = arctan(cal * std::sin(k / 2) / std::cos(chi / 2), std::cos(k / 2) / std::cos(chi / 2)) / rad;
    chi /= rad;
    r = {2 * a[0], -(a[2] + d - a[0]), -chi, -(a[1] + d)};
    break;
  }
  default: break;
  }
  for (float& v : r) v = a180(v);
  return r;
}

// Nearest point to v in a vector with one unused slot at each end. Values off the scan give 0 or n
// + 1 rather than the end point, so callers can tell a position is outside but must clamp before
// indexing. A value halfway between two points goes to the upper one.
int nindex(const std::vector<float>& x, float v) {
  const int n = static_cast<int>(x.size()) - 2;
  if (v < x[1]) return 0;
  if (v > x[n]) return n + 1;
  for (int k = 2; k <= n; ++k)
    if (v <= x[k]) return v - x[k - 1] < x[k] - v ? k - 1 : k;
  return n;
}

// Each pass fits a five-point smoothing polynomial, with one-sided weights for the two points at
// either end. Each weight set sums to 35, so a constant profile is unchanged. Vectors of five
// points or fewer are left as they are.
void smooth(int passes, std::vector<float>& v) {
  const int n = static_cast<int>(v.size());
  if (passes <= 0 || n <= 5) return;
  for (int p = 0; p < passes; ++p) {
    // The pass reads from a copy, as v[k] would otherwise be formed from neighbours that are
    // already smoothed.
    const std::vector<float> y = v;
    for (int k = 2; k < n - 2; ++k)
      v[k] = (-3 * y[k - 2] + 12 * y[k - 1] + 17 * y[k] + 12 * y[k + 1] - 3 * y[k + 2]) / 35;
    v[0] = (31 * y[0] + 9 * y[1] - 3 * y[2] - 5 * y[3] + 3 * y[4]) / 35;
    v[1] = (9 * y[0] + 13 * y[1] + 12 * y[2] + 6 * y[3] - 5 * y[4]) / 35;
    v[n - 1] = (31 * y[n - 1] + 9 * y[n - 2] - 3 * y[n - 3] - 5 * y[n - 4] + 3 * y[n - 5]) / 35;
    v[n - 2] = (9 * y[n - 1] + 13 * y[n - 2] + 12 * y[n - 3] + 6 * y[n - 4] - 5 * y[n - 5]) / 35;
    // The negative weights can undershoot beside a sharp peak; rates and variances must not go
    // below zero.
    for (float& e : v) e = std::max(e, 0.0f);
  }
}

Line fitline(const std::vector<float>& x, const std::vector<float>& y) {
  const std::size_t n = x.size();
  Line l;
  if (n == 0) return l;
  // A single value serves as its own variance, as for a count.
  if (n == 1) return {y[0], 0, y[0], 0, 0};
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  for (std::size_t i = 0; i < n; ++i) sx += x[i], sy += y[i], sxx += x[i] * x[i], sxy += x[i] * y[i];
  const double dn = static_cast<double>(n), d = dn * sxx - sx * sx;
  // Two points leave no degree of freedom for the scatter (n - 2 is a divisor below), and equal x
  // values give no slope. Both cases return the mean as a level line: 10 and 14 give 12 with
  // variance 6.
  if (n == 2 || d == 0) {
    const float mean = static_cast<float>(sy / dn);
    return {mean, 0, mean / 2, 0, 0};
  }
  const double a = (sxx * sy - sxy * sx) / d, b = (dn * sxy - sy * sx) / d;
  double ss = 0;
  for (std::size_t i = 0; i < n; ++i) ss += (y[i] - a - b * x[i]) * (y[i] - a - b * x[i]);
  const double s2 = ss / (dn - 2);
  return {static_cast<float>(a), static_cast<float>(b), static_cast<float>(sxx / d * s2),
          static_cast<float>(dn / d * s2), static_cast<float>(-sx / d * s2)};
}

// Returns the first 1-based point where the sum of the m + 1 values starting there exceeds the sum
// of the m + 1 values ending there by more than cutoff standard deviations, or 0 if there is none.
// With 96 points and a window of 0.0625, m is 6 and points 7 to 90 are tried.
int findl(const std::vector<float>& y, const std::vector<float>& v, float window, float cutoff) {
  const int n = static_cast<int>(y.size());
  const std::optional<int> window_points = fortio::whole_number(static_cast<float>(n) * window);
  if (!window_points || *window_points < 0) return 0;
  const int m = *window_points;
  for (int i = m + 1; i <= n - m; ++i) {
    float sl = 0, sh = 0, vl = 0, vh = 0;
    for (int j = i - m; j <= i; ++j) sl += y[j - 1], vl += v[j - 1];
    for (int j = i; j <= i + m; ++j) sh += y[j - 1], vh += v[j - 1];
    if (sh - sl > cutoff * std::sqrt(vl + vh)) return i;
  }
  return 0;
}

// Takes theta in radians and its variance. At 15 degrees sin(2 theta) is 0.5, so l is 2; the
// variance follows from the derivative, 2 cos(2 theta) / sin^2(2 theta), squared. The factor grows
// without limit as theta nears zero.
void lorentz(float theta, float vtheta, float& l, float& vl) {
  const float s = std::sin(2 * theta), c = std::cos(2 * theta);
  l = 1 / s;
  const float e = 2 * c / (s * s);
  vl = e * e * vtheta;
}

void polarisation(const Control& c, float theta, float vtheta, float& p, float& vp) {
  if (c.irad == 1) {
    p = 1, vp = 0;
    return;
  }
  const float cc = std::cos(2 * theta), s = std::sin(2 * theta);
  // With a monochromator angle of zero, derive_constants makes k, a1 and a2 all 1, and this
  // becomes the familiar (1 + cos^2(2 theta)) / 2.
  const float pk = (c.a2 * cc * cc + c.a1) / (c.k + 1);
  const float ek = 4 * s * cc * c.a2 / (c.k + 1), vpk = ek * ek * vtheta;
  const float f = c.frac_dyn;
  if (f == 0) {
    p = pk, vp = vpk;
    return;
  }
  const float pd = (c.b2 * cc * cc + c.b1) / (c.d + 1);
  const float ed = 4 * s * cc * c.b2 / (c.d + 1), vpd = ed * ed * vtheta;
  // frac_dyn weights the term linear in |cos| of the monochromator angle (pd) against the squared
  // one (pk).
  p = f * pd + (1 - f) * pk;
  vp = (pk * pk + pd * pd) * c.sig_frac * c.sig_frac + (1 - f) * (1 - f) * vpk + f * f * vpd;
}

Profile xydata(const Control& c, float scan_width, float scan_speed, const std::array<std::int32_t, 96>& counts) {
  Profile p;
  // Two slots more than the points, so that indices 1..96 match the scan-point numbers and 0 and
  // 97 stay unused.
  p.x.assign(npts + 2, 0), p.y.assign(npts + 2, 0), p.vx.assign(npts + 2, 0), p.vy.assign(npts + 2, 0);
  // The offsets are centred between points 48 and 49. A width of 0.96 gives steps of 0.01 running
  // from -0.475 at point 1 to 0.475 at point 96. The sign of the width plays no part here; it
  // marks the attenuator further down.
  const float n = npts, step = std::fabs(scan_width) / n, mid = (n + 1) / 2;
  const float st2 = c.sig_theta * c.sig_theta;
  const float speed = scan_speed / 60, dt = step / speed;
  const float vdt = 2 * (2 * st2 / (speed * speed) + c.sig_time_s * c.sig_time_s) / (n * n);
  for (int i = 1; i <= npts; ++i) {
    const float off = static_cast<float>(i) - mid;
    p.x[i] = off * step;
    p.vx[i] = 2 * st2 * off * off / (n * n);
    // The half count keeps the rate above zero for an empty channel, which the variance needs
    // since it divides by r to the fourth power.
    const float cnt = static_cast<float>(counts[static_cast<std::size_t>(i - 1)]) + 0.5f;
    const float r = cnt / dt, vr = (r * r * vdt + cnt) / (dt * dt);
    // Dead-time correction: a rate of 100000 per second with tau of 2 microseconds becomes 100000
    // / 0.8 = 125000. It holds only while r * tau_s stays below 1.
    float rd = r / (1 - r * c.tau_s);
    float vrd = rd * rd * rd * rd * (vr / (r * r * r * r) + c.sig_tau_s * c.sig_tau_s);
    // A negative scan width marks a profile measured with the attenuator in, so rate and variance
    // are scaled back up by its factor.
    if (scan_width < 0) {
      vrd = c.att * c.att * vrd + rd * rd * c.sig_att * c.sig_att;
      rd = c.att * rd;
    }
    p.y[i] = rd, p.vy[i] = vrd;
  }
  return p;
}

Result process_reflection(const Control& c, const ProfileRecord& rec) {
  Scan s{c, xydata(c, rec.scan_width, rec.scan_speed, rec.counts), {}, {}};
  Result out;
  out.serial = rec.serial, out.h = rec.h, out.k = rec.k, out.l = rec.l;
  const float sl = sinthl(rec.h, rec.k, rec.l, c.gstar);
  out.s = sl;
  // The clamp keeps asin defined when sl * lambda exceeds 1; such a wavelength is given 90
  // degrees.
  const auto theta_of = [sl](float lambda) { return std::asin(std::clamp(sl * lambda, -1.0f, 1.0f)) / rad; };
  s.theta_bar = theta_of(c.alpha_bar);
  const float th_edge = theta_of(c.filt_edge), th_a1 = theta_of(c.alpha1), th_a2 = theta_of(c.alpha2);
  const float tan_theta = std::tan(s.theta_bar * rad);
  const auto angles = geom(c.iaxes, rec.angles);
  const float twotheta = angles[0], omega = angles[1], chi = angles[2], phi = angles[3];

  const float r0 = s.p.x[npts] - s.p.x[1];
  // Scan limits outside the scan would point at no point at all; they are held to the scan.
  s.j1 = std::clamp(nindex(s.p.x, s.p.x[1] + c.i1 * r0), 1, npts);
  s.j2 = std::clamp(nindex(s.p.x, s.p.x[1] + c.i2 * r0), 1, npts);
  // Limits too close to hold a point between them, such as i1 = i2 = 0, mean the whole scan.
  if (s.j2 <= s.j1 + 1) s.j1 = 1, s.j2 = npts;

  s.ys = s.p.y, s.vys = s.p.vy;
  if (c.nsmooth > 0) {
    // The unused slots 0 and 97 are cut off before smoothing, as their zeros would pull down the
    // ends of the profile.
    std::vector<float> a(s.ys.begin() + 1, s.ys.end() - 1), b(s.vys.begin() + 1, s.vys.end() - 1);
    smooth(c.nsmooth, a);
    smooth(c.nsmooth, b);
    std::copy(a.begin(), a.end(), s.ys.begin() + 1);
    std::copy(b.begin(), b.end(), s.vys.begin() + 1);
  }

  float xc = 90, sxc = 0;
  const bool significant = centroid(s, xc, sxc);
  const float span = s.xat(s.j2) - s.xat(s.j1);
  const float mean_step = span / static_cast<float>(s.j2 - s.j1 + 1);
  if (!significant) {
    out.no_centroid = 1;
    // Without a centroid the peak is placed at a fixed fraction of the usable scan; an x0 of zero
    // asks for the place predicted from the matrix u instead.
    if (c.x0 != 0) {
      xc = s.xat(s.j1) + c.x0 * span;
      sxc = mean_step;
    } else {
      std::array<float, 3> g{}, vg{};
      const std::array<float, 3> hv{static_cast<float>(rec.h), static_cast<float>(rec.k), static_cast<float>(rec.l)};
      for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) {
          g[i] += el(c.u, k + 1, i + 1) * hv[k];
          const float e = el(c.sig_u, k + 1, i + 1) * hv[k];
          vg[i] += e * e;
        }
      const float d = 2 * sl;
      for (int i = 0; i < 3; ++i) {
        // Dividing by the length of the reciprocal vector, 2 sin(theta)/lambda, brings g to unit
        // length when u produces vectors on that scale.
        g[i] /= d, vg[i] /= d * d;
        if (twotheta < 0) g[i] = -g[i];
      }
      const float cp = std::cos(phi * rad), sp = std::sin(phi * rad), cch = std::cos(chi * rad),
                  sch = std::sin(chi * rad);
      // The vector is turned by phi and then by chi. The omega that brings it to the diffracting
      // position is the arctangent of the two components, and its difference from the measured
      // omega moves the peak away from the middle of the scan.
      const float y1 = g[0] * cp - g[1] * sp;
      const float y2 = (g[1] * cp + g[0] * sp) * cch - g[2] * sch;
      const float w = arctan(y1, y2);
      float delta = a180(w / rad - omega);
      if (twotheta < 0) delta = -delta;
      xc = (s.xat(s.j1) + s.xat(s.j2)) / 2 - delta;
      const float vy1 = cp * cp * vg[0] + sp * sp * vg[1];
      const float vy2 = (sp * sp * vg[0] + cp * cp * vg[1]) * cch * cch + sch * sch * vg[2];
      const float cw2y = std::cos(w) * std::cos(w) / y2;
      sxc = (180 / pi) * std::sqrt((vy1 + std::tan(w) * std::tan(w) * vy2) * cw2y * cw2y);
      if (!std::isfinite(sxc)) sxc = mean_step;
    }
  }
  // xc is where the mean wavelength falls, so the other positions follow from differences in
  // theta. With theta_bar 10.00, th_a1 9.98 and xc 0.02, alpha-1 lies at 0.00.
  float xfe = th_edge - s.theta_bar + xc, xa1 = th_a1 - s.theta_bar + xc, xa2 = th_a2 - s.theta_bar + xc;
  // When alpha-1 and the mean are more than a step apart, the highest three-point sum between them
  // is taken as the true alpha-1 place. The positions are moved together, and only towards higher
  // angle, so their spacing is kept.
  if (significant && mean_step < xc - xa1) {
    const int lo = std::max(s.j1 + 1, nindex(s.p.x, xa1)), hi = std::min(s.j2 - 1, nindex(s.p.x, xc));
    if (hi - lo > 2) {
      float best = 0;
      int at_best = 0;
      for (int j = lo; j <= hi; ++j) {
        const float sum = s.ys[j - 1] + s.ys[j] + s.ys[j + 1];
        if (sum > best) best = sum, at_best = j;
      }
      if (at_best > 0 && s.p.x[at_best] > xa1) {
        const float shift = s.p.x[at_best] - xa1;
        xfe += shift, xa1 += shift, xc += shift, xa2 += shift;
      }
    }
  }
  float w1 = 0, sw1 = 0, w2 = 0, sw2 = 0;
  half_width(c, c.l1, c.w1, s, chi, phi, tan_theta, w1, sw1);
  half_width(c, c.l2, c.w2, s, chi, phi, tan_theta, w2, sw2);
  // Each uncertainty may widen the peak by one mean step at most, so a poorly known value can't
  // use up the background.
  sxc = std::min(sxc, mean_step), sw1 = std::min(sw1, mean_step), sw2 = std::min(sw2, mean_step);
  s.p1 = nindex(s.p.x, xa1 - sw1 - w1 - sxc);
  s.p2 = nindex(s.p.x, xa2 + w2 + sw2 + sxc);

  if (c.filt_edge == 0 || !significant) {
    s.scanred1();
  } else {
    const float h = 0.5f * (w1 + w2);
    const int e2 = nindex(s.p.x, xfe + h);
    // The edge zone ends before the last background point below the peak, so starting the scan
    // after it leaves a plain straight background. Otherwise the step has to be modelled.
    if (s.p1 - 1 > e2) {
      s.j1 = std::max(s.j1, e2);
      s.scanred1();
    } else {
      s.scanred2(xfe, h);
    }
  }
  out.y = s.net, out.sig = s.sig;
  out.x0 = nindex(s.p.x, xc);
  out.xe = c.filt_edge == 0 ? 0 : nindex(s.p.x, xfe);
  out.l1 = s.p1, out.l2 = s.p2;
  // Clamped through xat, so the width is measured within the scan even if p1 is 0 or p2 is 97.
  out.w = s.xat(s.p2) - s.xat(s.p1);
  return out;
}

}  // namespace scanred
