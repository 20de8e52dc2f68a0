// PROFIT's orientation matrix: taken from the setting angles of three reflections, and refined from the
// real 2-theta positions of the selected profiles.
#include <cmath>
#include <cstdio>

#include "orvex/reduction/profit.hpp"
#include "orvex/reduction/xcad4.hpp"
#include "profit_fields.hpp"
#include "xtalmath/api.hpp"

namespace orvex::profit {

using xtalmath::el;
using xtalmath::Mat3;

namespace {

using Vec = xtalmath::Vec3;
using IVec = std::array<long, 3>;

IVec cross(const IVec& a, const IVec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
long dot(const IVec& a, const IVec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The diffraction vector of a setting: omega_offset is omega less theta, angles in degrees.
Vec diffraction_vector(double two_theta, double omega_offset, double phi, double chi, double wavelength) {
  const double theta = two_theta / 2 / degrees_per_radian;
  const double w = omega_offset / degrees_per_radian, p = phi / degrees_per_radian, c = chi / degrees_per_radian;
  const double d = 2 * std::sin(theta) / wavelength;
  return {d * (std::sin(w) * std::cos(p) - std::cos(w) * std::cos(c) * std::sin(p)),
          d * (std::cos(w) * std::cos(c) * std::cos(p) + std::sin(w) * std::sin(p)), d * std::cos(w) * std::sin(c)};
}

double folded(double two_theta) {
  return 2 * std::asin(std::abs(std::sin(two_theta / 2 / degrees_per_radian))) * degrees_per_radian;
}

std::string cell_line(const char* label, const xtalmath::UnitCell& c) {
  std::string line = formatted(" %-13s", label);
  line += formatted("%9.4f%9.4f%9.4f%9.3f%9.3f%9.3f", c.a(), c.b(), c.c(), c.alpha(), c.beta(), c.gamma());
  return line;
}

}  // namespace

bool matrix_from_reflections(ProfitData& data, double wavelength_a1, Mat3& ub) {
  data.rewind();
  std::array<IVec, 3> h{};
  std::array<Vec, 3> x{};
  int taken = 0;
  ProfitReflection r;
  ReflectionFlag flag;
  for (ReadStatus status; taken < 3 && (status = data.next(r, flag)) != ReadStatus::end;) {
    if (status != ReadStatus::read) continue;
    const IVec index{r.h, r.k, r.l};
    if (taken == 1 && cross(h[0], index) == IVec{0, 0, 0}) continue;
    if (taken == 2 && dot(cross(h[0], h[1]), index) == 0) continue;
    if (taken == 0 && index == IVec{0, 0, 0}) continue;
    h[static_cast<std::size_t>(taken)] = index;
    x[static_cast<std::size_t>(taken)] =
        diffraction_vector(r.two_theta, r.omega - r.two_theta / 2, r.phi, r.chi, wavelength_a1);
    ++taken;
  }
  if (taken < 3) return false;
  const IVec c23 = cross(h[1], h[2]), c31 = cross(h[2], h[0]), c12 = cross(h[0], h[1]);
  const double det = static_cast<double>(dot(c12, h[2]));
  for (std::size_t row = 0; row < 3; ++row)
    for (std::size_t col = 0; col < 3; ++col)
      el(ub, row + 1, col + 1) = (x[0][row] * c23[col] + x[1][row] * c31[col] + x[2][row] * c12[col]) / det;
  return true;
}

MatrixCorrection correct_matrix(ProfitState& state, SelectionFile& scratch, ProfitListing& out) {
  MatrixCorrection result;
  const ProfitOptions& o = state.options;
  if (!o.profile_analysis || !o.refine_cell) return result;
  constexpr int n = profile_steps;
  out.both(1, timed("- Starting matrix correction on real 2*Theta position"));
  const double s_min = std::sin(10 / degrees_per_radian) / state.wavelength_a1;
  const double s_max = std::sin(45 / degrees_per_radian) / state.wavelength_a1;
  // Normal equations [A | B] of x = UB h over all reflections.
  double a[3][6] = {};
  ProfitReflection r;
  for (long rec = 1; rec <= scratch.size(); ++rec) {
    scratch.read(rec, r);
    const double t = folded(r.two_theta);
    const double s = std::sin(t / 2 / degrees_per_radian) / state.wavelength_a1;
    if (s < s_min) continue;
    const int k = s <= s_max ? n : n / 2;
    double mean = 0;
    for (int i = 0; i < k; ++i) mean += r.counts[static_cast<std::size_t>(i)];
    mean /= k;
    double moment = 0, weight = 0;
    for (int i = 1; i <= k; ++i) {
      const double excess = r.counts[static_cast<std::size_t>(i - 1)] - mean;
      if (excess < 0) continue;
      moment += i * excess;
      weight += excess;
    }
    // A profile with nothing above its mean has no centroid.
    if (!(weight > 0)) continue;
    const double p = moment / weight;
    const double observed = p * std::abs(r.scan_width) / n - o.left_scan_range + r.two_theta;
    // The centroid of the whole scan is that of both lines, 2 : 1, at the Bragg angle of their weighted mean;
    // the first half of a scan at high angle holds K-alpha1 alone.
    const double lambda = k == n ? state.wavelength : state.wavelength_a1;
    const double d = 2 * std::sin(observed / 2 / degrees_per_radian) / lambda;
    // An omega/2theta scan turns crystal and counter together, so the peak lies along the set direction:
    // omega stays as far from the bisecting position as it was set, whatever the peak's 2-theta. The
    // scattering vector turns in the laboratory by half the change of 2-theta and the crystal turns with it,
    // so the scan runs radially in reciprocal space; tilting the vector by half the offset of the observed
    // Bragg angle would put each reflection off its own line, by more the further its peak lies from the
    // set 2-theta, and bend the refined cell.
    const double w = (r.omega - r.two_theta / 2) / degrees_per_radian;
    const double ph = r.phi / degrees_per_radian, ch = r.chi / degrees_per_radian;
    const Vec x = {d * (std::sin(w) * std::cos(ph) - std::cos(w) * std::cos(ch) * std::sin(ph)),
                   d * (std::cos(w) * std::cos(ch) * std::cos(ph) + std::sin(w) * std::sin(ph)),
                   d * std::cos(w) * std::sin(ch)};
    const double hv[3] = {static_cast<double>(r.h), static_cast<double>(r.k), static_cast<double>(r.l)};
    for (int row = 0; row < 3; ++row)
      for (int col = 0; col < 3; ++col) {
        a[row][col] += hv[row] * hv[col];
        a[row][3 + col] += hv[row] * x[static_cast<std::size_t>(col)];
      }
    ++result.reflections;
  }
  out.both(1, formatted("     %6ld reflections selected for matrix correction", result.reflections));
  // Scaled Gauss-Jordan elimination; a zero pivot (no reflections, or coplanar indices) refuses the
  // correction.
  double scale[3];
  for (int i = 0; i < 3; ++i) {
    scale[i] = a[i][i] > 0 ? std::sqrt(a[i][i]) : 1.0;
    for (int c = 0; c < 6; ++c) a[i][c] /= scale[i];
  }
  for (int i = 0; i < 3; ++i)
    for (int row = 0; row < 3; ++row) a[row][i] /= scale[i];
  bool solvable = true;
  for (int i = 0; i < 3 && solvable; ++i) {
    const double pivot = a[i][i];
    if (std::abs(pivot) < 1e-12) {
      solvable = false;
      break;
    }
    for (int c = 0; c < 6; ++c) a[i][c] /= pivot;
    for (int j = 0; j < 3; ++j) {
      if (j == i) continue;
      const double f = a[j][i];
      for (int c = 0; c < 6; ++c) a[j][c] -= f * a[i][c];
    }
  }
  if (solvable) {
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t c = 0; c < 3; ++c) el(result.refined, c + 1, i + 1) = a[i][3 + c] / scale[i];
    double change = 0, size = 0;
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t j = 0; j < 3; ++j) {
        const double old_value = el(state.orientation, i + 1, j + 1);
        change += (old_value - el(result.refined, i + 1, j + 1)) * (old_value - el(result.refined, i + 1, j + 1));
        size += old_value * old_value;
      }
    result.shift = std::tan(state.max_two_theta / 2 / degrees_per_radian) * std::sqrt(change / size) * 57.29578 * 2;
    solvable = size > 0;
  }
  if (!solvable || result.shift <= 3 * state.max_two_theta_width / n) {
    state.options.refine_cell = false;
    out.both(1, "**** Not possible to do matrix correction ****");
    out.both(0, "**** Old   orientation  matrix   retained ****");
    return result;
  }
  out.both(1, "      Old orientation matrix:                 New orientation matrix:");
  for (std::size_t i = 0; i < 3; ++i) {
    const Mat3& o = state.orientation;
    const Mat3& n = result.refined;
    const int r = static_cast<int>(i) + 1;
    out.both(i == 0 ? 1 : 0, formatted("%12.7f%12.7f%12.7f    %12.7f%12.7f%12.7f", el(o, r, 1), el(o, r, 2),
                                       el(o, r, 3), el(n, r, 1), el(n, r, 2), el(n, r, 3)));
  }
  out.both(1, cell_line("    Old cell:", xtalmath::cell_from_ub(state.orientation)));
  out.both(0, cell_line("    New cell:", xtalmath::cell_from_ub(result.refined)));
  out.both(1, "       *** New orientation matrix selected ***");
  result.accepted = true;
  state.refined = result.refined;
  state.use_refined = true;
  out.both(1, timed("- Starting peak profiles correction with new orientation matrix"));
  for (long rec = 1; rec <= scratch.size(); ++rec) {
    scratch.read(rec, r);
    double v[3] = {};
    for (std::size_t i = 0; i < 3; ++i)
      v[i] = el(state.refined, i + 1, 1) * r.h + el(state.refined, i + 1, 2) * r.k + el(state.refined, i + 1, 3) * r.l;
    const double sin_theta =
        std::min(1.0, std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * state.wavelength_a1 / 2);
    const double theta = std::atan(sin_theta / std::sqrt(1 - sin_theta * sin_theta)) * degrees_per_radian;
    const double delta = folded(r.two_theta) - 2 * theta;
    const double steps = n * delta / r.scan_width;
    r.number = static_cast<int>(steps < 0 ? steps - 0.5 : steps + 0.5);
    scratch.rewrite(rec, r);
  }
  return result;
}

}  // namespace orvex::profit
