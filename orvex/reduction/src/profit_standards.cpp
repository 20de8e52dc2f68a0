// PROFIT's standards curve: the intensities of the three standard reflections against time, each as a
// cubic spline relative to its first measurement, combined by a reflection's direction into its decay
// coefficient; handed from the profile pass to the intensity pass through "profit4.tmp".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "orvex/reduction/profit.hpp"
#include "profit_fields.hpp"
#include "profit_records.hpp"

namespace orvex::profit {

using xtalmath::el;
using xtalmath::Mat3;

namespace {

// The writer and the reader of the decay file both step by this length, so changing it makes files
// already written unreadable.
constexpr std::size_t record_length = 512;

}  // namespace

// Solves a tridiagonal system for the curvature terms, then turns them into b, c and d, so that
// segment i is y + b dt + c dt^2 + d dt^3 with dt = t - x[i]. x must increase strictly, because
// its differences are divisors, and the three outputs need as many elements as x.
void spline_coefficients(std::span<const double> x, std::span<const double> y, std::span<double> b, std::span<double> c,
                         std::span<double> d) {
  const std::size_t n = x.size();
  // The outputs stay as the caller left them, so a caller that may pass a single point has to fill
  // them first, as standards_curve() does with zeros.
  if (n < 2) return;
  // 1-based as the recurrences are written: X(i) is x[i - 1].
  auto X = [&](std::size_t i) { return x[i - 1]; };
  auto Y = [&](std::size_t i) { return y[i - 1]; };
  auto B = [&](std::size_t i) -> double& { return b[i - 1]; };
  auto C = [&](std::size_t i) -> double& { return c[i - 1]; };
  auto D = [&](std::size_t i) -> double& { return d[i - 1]; };
  if (n == 2) {
    B(1) = (Y(2) - Y(1)) / (X(2) - X(1));
    B(2) = B(1);
    C(1) = C(2) = D(1) = D(2) = 0;
    return;
  }
  const std::size_t m = n - 1;
  D(1) = X(2) - X(1);
  C(2) = (Y(2) - Y(1)) / D(1);
  for (std::size_t i = 2; i <= m; ++i) {
    D(i) = X(i + 1) - X(i);
    B(i) = 2 * (D(i - 1) + D(i));
    C(i + 1) = (Y(i + 1) - Y(i)) / D(i);
    C(i) = C(i + 1) - C(i);
  }
  B(1) = -D(1);
  B(n) = -D(m);
  // With three points these zeros stand and the spline is one parabola: times 0, 1, 2 with values
  // 1, 0.9, 0.7 give b = -0.05, c = -0.05, d = 0 on the first segment.
  C(1) = C(n) = 0;
  // From four points on, each end takes its third derivative from the cubic through the four
  // points nearest to it.
  if (n > 3) {
    C(1) = C(3) / (X(4) - X(2)) - C(2) / (X(3) - X(1));
    C(n) = C(m) / (X(n) - X(n - 2)) - C(n - 2) / (X(m) - X(n - 3));
    C(1) = C(1) * D(1) * D(1) / (X(4) - X(1));
    C(n) = -C(n) * D(m) * D(m) / (X(n) - X(n - 3));
  }
  // Forward elimination; the back substitution below then leaves a sixth of the second derivative
  // in C.
  for (std::size_t i = 2; i <= n; ++i) {
    const double t = D(i - 1) / B(i - 1);
    B(i) -= t * D(i - 1);
    C(i) -= t * C(i - 1);
  }
  C(n) /= B(n);
  for (std::size_t i = m; i >= 1; --i) C(i) = (C(i) - D(i) * C(i + 1)) / B(i);
  // B(n) has to come before the loop, which overwrites D(m) and triples C(m). Inside the loop the
  // order matters too: B(i) reads the step width that D(i) still holds, and C(i) is tripled last.
  B(n) = (Y(n) - Y(m)) / D(m) + D(m) * (C(m) + 2 * C(n));
  for (std::size_t i = 1; i <= m; ++i) {
    B(i) = (Y(i + 1) - Y(i)) / D(i) - D(i) * (C(i + 1) + 2 * C(i));
    D(i) = (C(i + 1) - C(i)) / D(i);
    C(i) = 3 * C(i);
  }
  C(n) = 3 * C(n);
  D(n) = D(m);
}

double StandardsCurve::value(std::size_t s, double t) const {
  // The curve is relative to the first measurement, so 1.0 joins on to it without a jump.
  if (times.empty() || t < times.front()) return 1.0;
  // Finds the last measurement not later than t: with times 0, 10, 20 and t = 10 the search stops
  // at 20, so i = 1 and dt = 0.
  const std::size_t i = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin()) - 1;
  // From the last measurement on, the curve is held at its last value instead of being
  // extrapolated.
  if (i + 1 == times.size()) return relative[s][i];
  const double dt = t - times[i];
  return ((d[s][i] * dt + c[s][i]) * dt + b[s][i]) * dt + relative[s][i];
}

// Weights the three standards by how closely the reflection points along each and averages their
// 1/y^2. Weights 0.5, 0.5, 0 with values 0.8, 1, 1 give 1 / sqrt(0.78125 + 0.5) = 0.883. A result
// of 1.0 also stands for "no correction possible".
double StandardsCurve::coefficient(const Mat3& ub, int h, int k, int l, double t) const {
  const double index[3] = {static_cast<double>(h), static_cast<double>(k), static_cast<double>(l)};
  double q2 = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const double v = el(ub, i + 1, 1) * h + el(ub, i + 1, 2) * k + el(ub, i + 1, 3) * l;
    q2 += v * v;
  }
  if (!(q2 > 0)) return 1.0;
  std::array<double, 3> g{};
  double sum = 0;
  for (std::size_t s = 0; s < 3; ++s) {
    const int row = static_cast<int>(s) + 1;
    const double p =
        index[0] * el(directions, row, 1) + index[1] * el(directions, row, 2) + index[2] * el(directions, row, 3);
    // On orthogonal axes this is the squared cosine between reflection and standard. The division
    // by q2 cancels when the weights are normalised, so ub affects the result only through the
    // zero-length test.
    g[s] = p * p / q2;
    sum += g[s];
  }
  if (!(sum > 0)) return 1.0;
  double inverse = 0;
  for (std::size_t s = 0; s < 3; ++s) {
    const double y = value(s, t);
    // A curve that has fallen to zero or below cannot be inverted, so the reflection is left
    // unscaled.
    if (!(y > 0)) return 1.0;
    // The weights are normalised: on an oblique reciprocal basis the squared projections on the three
    // standards do not add up to 1, and an even decay would otherwise scale reflections by their direction.
    inverse += g[s] / sum / (y * y);
  }
  return 1 / std::sqrt(inverse);
}

// Reads the selected profiles back from scratch, integrates the standards in groups of three, and
// fits one spline per standard. On false the curve may be partly filled and must not be used.
bool standards_curve(const ProfitState& state, SelectionFile& scratch, StandardsCurve& curve, ProfitListing& out) {
  out.both(1, timed("- Generation of parameters for anisotropic scale"));
  curve = StandardsCurve{};
  if (!state.has_orientation) {
    out.both(0, "  ** No orientation matrix: no anisotropic scale");
    return false;
  }
  const Mat3& m = state.use_refined ? state.refined : state.orientation;
  std::array<double, 3> axis2{};
  for (std::size_t j = 0; j < 3; ++j)
    axis2[j] =
        el(m, 1, j + 1) * el(m, 1, j + 1) + el(m, 2, j + 1) * el(m, 2, j + 1) + el(m, 3, j + 1) * el(m, 3, j + 1);
  std::vector<std::array<double, 3>> intensity;
  ProfitReflection r;
  long count = 0;
  for (long n = 1; n <= state.selected; ++n) {
    scratch.read(n, r);
    // A positive speed marks a record as a standard. Its place in the group comes from counting
    // alone, so the three must recur in the same order: the eighth standard (count 7) is group 2,
    // position 1.
    if (!(r.speed > 0)) continue;
    const std::size_t group = static_cast<std::size_t>(count / 3), position = static_cast<std::size_t>(count % 3);
    ++count;
    // count has already passed the limit here, which is why the test for an unfinished group below
    // also compares count / 3 with max_groups.
    if (group >= StandardsCurve::max_groups) break;
    const int shift = state.use_refined ? r.number : 0;
    std::array<double, 3> v{};
    for (std::size_t i = 0; i < 3; ++i) v[i] = el(m, i + 1, 1) * r.h + el(m, i + 1, 2) * r.k + el(m, i + 1, 3) * r.l;
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length > 0)) {
      out.both(0, formatted("  ** Standard %d %d %d has no direction: no anisotropic scale", r.h, r.k, r.l));
      return false;
    }
    if (group == 0) {
      const int index[3] = {r.h, r.k, r.l};
      // Each index is multiplied by its squared reciprocal axis length, so that coefficient() gets
      // the projection on this standard from a plain product with h, k, l.
      for (std::size_t j = 0; j < 3; ++j)
        el(curve.directions, static_cast<int>(position) + 1, static_cast<int>(j) + 1) = index[j] * axis2[j] / length;
      curve.standards[position] = {r.h, r.k, r.l};
    }
    const PeakWidening widen = peak_widening(doublet_dispersion(state), r.two_theta, r.scan_width);
    int left = state.peak_first, right = state.peak_last;
    if (state.anisotropic_borders) tensor_borders(state, m, r.h, r.k, r.l, left, right);
    // The limits leave at least one step in the peak and in each background, so none of the
    // divisors below can be zero.
    const int lo = std::clamp(left - widen.left - shift, 1, profile_steps - 2);
    const int hi = std::clamp(right + widen.right - shift, lo + 2, profile_steps);
    double peak = 0, before = 0, after = 0;
    for (int i = 1; i <= profile_steps; ++i)
      (i <= lo ? before : i >= hi ? after : peak) += r.counts[static_cast<std::size_t>(i - 1)];
    // The background under the peak is read at its middle, on a straight line through the middles
    // of the two background stretches; the weights (hi - 1) / total and (profile_steps - lo) /
    // total add up to 1.
    const double n_p = hi - lo - 1, total = profile_steps + n_p;
    const double b1 = before / lo, b2 = after / (profile_steps - hi + 1);
    const double net = (peak - n_p * (hi - 1) / total * b2 - n_p * (profile_steps - lo) / total * b1) * r.speed;
    // The first standard opens the group and gives it its time; the other two fill in their
    // places.
    if (position == 0) {
      intensity.push_back({net, 0, 0});
      curve.times.push_back(std::abs(r.time));
    } else {
      intensity.back()[position] = net;
    }
  }
  // A last group not measured in full would read as a standard fallen to nothing.
  if (count % 3 != 0 && count / 3 < static_cast<long>(StandardsCurve::max_groups)) {
    intensity.pop_back();
    curve.times.pop_back();
  }
  if (intensity.empty()) {
    out.both(0, "  ** No group of three standards among the profiles: no anisotropic scale");
    return false;
  }
  for (std::size_t s = 0; s < 3; ++s)
    if (!(intensity[0][s] > 0)) {
      out.both(0, formatted("  ** Standard %d %d %d without intensity in the first group: no anisotropic scale",
                            curve.standards[s][0], curve.standards[s][1], curve.standards[s][2]));
      return false;
    }
  // The spline needs increasing times; a group measured at the time of the one before adds nothing.
  std::vector<std::array<double, 3>> kept;
  std::vector<double> times;
  for (std::size_t g = 0; g < intensity.size(); ++g) {
    // Times 0, 5, 5, 3, 8 leave 0, 5, 8. The first group is kept in any case, so kept[0] holds the
    // divisors checked above.
    if (!times.empty() && !(curve.times[g] > times.back())) continue;
    times.push_back(curve.times[g]);
    kept.push_back(intensity[g]);
  }
  curve.times = std::move(times);
  const std::size_t n = kept.size();
  for (std::size_t s = 0; s < 3; ++s) {
    // With a single group the zeros remain and the curve is flat.
    curve.relative[s].resize(n), curve.b[s].assign(n, 0), curve.c[s].assign(n, 0), curve.d[s].assign(n, 0);
    for (std::size_t g = 0; g < n; ++g) curve.relative[s][g] = kept[g][s] / kept[0][s];
    spline_coefficients(curve.times, curve.relative[s], curve.b[s], curve.c[s], curve.d[s]);
    curve.b[s][n - 1] = curve.c[s][n - 1] = curve.d[s][n - 1] = 0;
  }
  return true;
}

void write_decay_file(const std::filesystem::path& path, const StandardsCurve& curve) {
  const std::size_t n = curve.times.size();
  // Two header records, then three per measurement, one for each standard; unused bytes are zero.
  std::vector<unsigned char> bytes((3 * n + 2) * record_length, 0);
  auto record = [&](std::size_t number) { return bytes.data() + (number - 1) * record_length; };
  const auto& e = curve.directions;
  const double first[5] = {el(e, 1, 1), el(e, 1, 2), el(e, 1, 3), el(e, 2, 1), el(e, 2, 2)};
  // The last item is the number of segments, one less than the measurements; an empty curve would
  // store -1, which the reader refuses.
  const double second[5] = {el(e, 2, 3), el(e, 3, 1), el(e, 3, 2), el(e, 3, 3), static_cast<double>(n) - 1};
  for (std::size_t i = 0; i < 5; ++i) put_real(record(1) + 4 * i, first[i]), put_real(record(2) + 4 * i, second[i]);
  for (std::size_t s = 0; s < 3; ++s)
    for (std::size_t i = 0; i < n; ++i) {
      const double items[5] = {curve.times[i], curve.relative[s][i], curve.b[s][i], curve.c[s][i], curve.d[s][i]};
      // Measurement 0 takes records 3 to 5, and the last one ends at record 3n + 2.
      unsigned char* at = record(3 * (i + 1) + s);
      for (std::size_t k = 0; k < 5; ++k) put_real(at + 4 * k, items[k]);
    }
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw std::runtime_error(" ** Cannot open file: " + path.filename().string());
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a full disk shows in the test that follows.
  file.close();
  if (!file) throw std::runtime_error(" ** Error writing file: " + path.filename().string());
}

StandardsCurve read_decay_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error(" ** Cannot open file: " + path.filename().string());
  const std::string name = path.filename().string();
  std::vector<unsigned char> record(record_length);
  auto next = [&] {
    file.read(reinterpret_cast<char*>(record.data()), record_length);
    if (!file) throw std::runtime_error(" ** Error reading file: " + name);
  };
  StandardsCurve curve;
  next();
  auto& e = curve.directions;
  el(e, 1, 1) = get_real(&record[0]), el(e, 1, 2) = get_real(&record[4]), el(e, 1, 3) = get_real(&record[8]);
  el(e, 2, 1) = get_real(&record[12]), el(e, 2, 2) = get_real(&record[16]);
  next();
  el(e, 2, 3) = get_real(&record[0]), el(e, 3, 1) = get_real(&record[4]), el(e, 3, 2) = get_real(&record[8]);
  el(e, 3, 3) = get_real(&record[12]);
  const double segments = get_real(&record[16]);
  // Written as a negation so that a NaN fails too; the upper limit keeps a damaged count from
  // asking for a huge allocation.
  if (!(segments >= 0 && segments < static_cast<double>(StandardsCurve::max_groups)))
    throw std::runtime_error(" ** Error reading file: " + name);
  const std::size_t n = static_cast<std::size_t>(segments) + 1;
  curve.times.resize(n);
  for (std::size_t s = 0; s < 3; ++s)
    curve.relative[s].resize(n), curve.b[s].resize(n), curve.c[s].resize(n), curve.d[s].resize(n);
  // The reading is sequential, so the loops must nest as the records were numbered: standards
  // within measurements.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t s = 0; s < 3; ++s) {
      next();
      curve.times[i] = get_real(&record[0]);
      curve.relative[s][i] = get_real(&record[4]);
      curve.b[s][i] = get_real(&record[8]), curve.c[s][i] = get_real(&record[12]),
      curve.d[s][i] = get_real(&record[16]);
    }
  return curve;
}

}  // namespace orvex::profit
