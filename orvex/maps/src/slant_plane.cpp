/*
 * Fits a plane through atoms and samples a Fourier series on a box of points laid out along that
 * plane's own axes. plane_through finds the centroid and three perpendicular axes, which to_plane
 * and to_fractional use to carry points between fractional coordinates and offsets from the
 * centroid. slant_map_file takes such a plane, settles the point counts with slant_axis_points,
 * sums the series line by line and adds the atoms in plane coordinates. The plane must have been
 * filled successfully before the conversions or the map are used.
 */
#include "orvex/maps/slant_plane.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "xtalmath/matrix.hpp"

namespace orvex::maps {

namespace {

using xtalmath::Axes;

std::array<double, 3> times(const xtalmath::Mat3& m, const std::array<double, 3>& v) {  // column-major m
  std::array<double, 3> r{};
  for (int row = 0; row < 3; ++row) r[row] = m[0 * 3 + row] * v[0] + m[1 * 3 + row] * v[1] + m[2 * 3 + row] * v[2];
  return r;
}

}  // namespace

std::array<double, 3> SlantPlane::to_plane(const Fractional& x, const xtalmath::UnitCell& cell) const {
  const auto cart = times(cell.orthogonalisation(Axes::a_along_x), x);
  std::array<double, 3> d{cart[0] - centroid[0], cart[1] - centroid[1], cart[2] - centroid[2]};
  std::array<double, 3> p{};
  for (int k = 0; k < 3; ++k) p[k] = axes[k][0] * d[0] + axes[k][1] * d[1] + axes[k][2] * d[2];
  return p;
}

// Undoes to_plane. Summing the axes weighted by p is the inverse only because they are
// perpendicular unit vectors, and both directions must use the same a-along-x setting.
Fractional SlantPlane::to_fractional(const std::array<double, 3>& p, const xtalmath::UnitCell& cell) const {
  std::array<double, 3> cart = centroid;
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) cart[i] += axes[k][i] * p[k];
  return times(cell.fractionalisation(Axes::a_along_x), cart);
}

bool plane_through(std::span<const Fractional> atoms, const xtalmath::UnitCell& cell, SlantPlane& plane,
                   std::string& error) {
  if (atoms.size() < 3) {
    error = "A plane needs at least three atoms.";
    return false;
  }
  std::vector<std::array<double, 3>> cart;
  // The centroid is overwritten before the one-line test, so after that failure it is new while
  // the axes are still the old ones.
  plane.centroid = {0, 0, 0};
  for (const Fractional& x : atoms) {
    cart.push_back(times(cell.orthogonalisation(Axes::a_along_x), x));
    for (int i = 0; i < 3; ++i) plane.centroid[i] += cart.back()[i] / static_cast<double>(atoms.size());
  }
  xtalmath::Mat3 scatter{}, vectors{};
  for (const auto& c : cart)
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) scatter(i + 1, j + 1) += (c[i] - plane.centroid[i]) * (c[j] - plane.centroid[j]);
  // The eigenvalues are sums of squared distances, so the 1e-6 below is about 1 in 1000 as a
  // length: atoms strung over 10 Å must stray by something like 0.01 Å sideways. Atoms that all
  // coincide give a total of 0 and fail as well.
  const double total = scatter(1, 1) + scatter(2, 2) + scatter(3, 3);
  xtalmath::EIGENVALS(scatter, vectors, 3);
  // Eigenvalues on the diagonal, largest first; the second must show a spread of its own.
  if (total <= 0 || scatter(2, 2) < 1e-6 * total) {
    error = "The atoms lie on one line and define no plane.";
    return false;
  }
  for (int k = 0; k < 3; ++k)
    for (int i = 0; i < 3; ++i) plane.axes[k][i] = vectors(i + 1, k + 1);
  // An eigenvector's sign is arbitrary, so turning y leaves the plane unchanged. It must happen
  // before the cross product, which settles the direction of the normal from x and y.
  for (double& v : plane.axes[1]) v = -v;
  const auto& u = plane.axes[0];
  const auto& v = plane.axes[1];
  const std::array<double, 3> cross{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  // A negative triple product means a left-handed set; turning the normal makes it right-handed,
  // so the map is not a mirror image.
  if (cross[0] * plane.axes[2][0] + cross[1] * plane.axes[2][1] + cross[2] * plane.axes[2][2] < 0)
    for (double& w : plane.axes[2]) w = -w;
  return true;
}

// Counts the points from one end of the range to the other, both included, and widens the caller's
// step by 1% at a time until they fit the limit. A range of 30 at step 0.1 would take 301 points;
// with a limit of 200 the step ends near 0.1504. The extra 0.001 keeps the last point when the
// division falls just short of a whole number. The limit must be at least 1, since the count never
// drops below that.
int slant_axis_points(double range, double& step, int limit) {
  if (!(step > 0) || !std::isfinite(range) || !std::isfinite(step)) return 0;
  range = std::abs(range);
  // Counted in double: a range of many thousand steps must not overflow an int before the limit acts.
  auto count = [&] { return std::floor(range / step + 1.001); };
  while (count() > limit) step *= 1.01;
  return static_cast<int>(count());
}

MapFile slant_map_file(const FourierSeries& series, const SlantPlane& plane, const SlantBox& box,
                       const xtalmath::UnitCell& cell, const std::vector<MapFileAtom>& atoms, std::string& error,
                       const std::function<bool(int section, int count)>& section_done) {
  MapFile file;
  std::array<double, 3> lo{}, step = box.step;
  std::array<int, 3> n{};
  for (int k = 0; k < 3; ++k) {
    lo[k] = std::min(box.minimum[k], box.maximum[k]);
    // Only x and y are held to 200 points, and step[k] may come back larger than the box asked
    // for; everything below uses this widened step.
    n[k] = slant_axis_points(box.maximum[k] - box.minimum[k], step[k], k < 2 ? 200 : std::numeric_limits<int>::max());
    if (n[k] < 1) {
      error = "The grid step must be above 0.";
      return file;
    }
  }
  file.nx = n[0];
  file.ny = n[1];
  file.nz = n[2];
  for (int k = 0; k < 3; ++k) {
    file.step[k] = static_cast<float>(step[k]);
    file.origin[k] = static_cast<float>(lo[k]);
  }
  const auto& p = cell.parameters();
  for (int i = 0; i < 6; ++i) file.cell[i] = static_cast<float>(p[i]);
  file.section_axis = 3;
  file.kind = MapKind::slant_plane;

  // Within a section the file runs over y for each x: the rows of the sum are the y lines.
  std::vector<double> raw(static_cast<std::size_t>(n[0]) * n[1] * n[2], 0.0);
  std::vector<double> line(static_cast<std::size_t>(n[1]));
  for (int k = 0; k < n[2]; ++k) {
    for (int i = 0; i < n[0]; ++i) {
      const double x = lo[0] + i * step[0], z = lo[2] + k * step[2];
      const Fractional start = plane.to_fractional({x, lo[1], z}, cell);
      // The conversion is linear, so one difference between neighbouring points serves the whole y
      // line.
      const Fractional next = plane.to_fractional({x, lo[1] + step[1], z}, cell);
      const Fractional delta{next[0] - start[0], next[1] - start[1], next[2] - start[2]};
      // add_row adds to what the line already holds, so it must start from zero.
      std::fill(line.begin(), line.end(), 0.0);
      series.add_row(start, delta, line);
      std::copy(line.begin(), line.end(), raw.begin() + (static_cast<std::ptrdiff_t>(k) * n[0] + i) * n[1]);
    }
    // Stopping gives back an empty file with error left as it was, which tells it from a failure.
    if (section_done && !section_done(k + 1, n[2])) return MapFile{};
  }
  const double top_raw = *std::max_element(raw.begin(), raw.end());
  const double bottom_raw = *std::min_element(raw.begin(), raw.end());
  // Values are rounded to 1/999 of the highest one, or of the deepest trough's size if nothing is
  // positive. With a top of 5.0 the unit is about 0.005005, and 1.234 is stored as 247 units,
  // about 1.2362. A map of zeros takes a unit of 1 to avoid dividing by 0.
  const double top = top_raw > 0 ? top_raw : std::max(std::abs(bottom_raw), top_raw);
  const double unit = top > 0 ? top / 999 : 1.0;
  file.values.reserve(raw.size());
  for (double v : raw) file.values.push_back(static_cast<float>(std::round(v / unit) * unit));
  file.minimum = *std::min_element(file.values.begin(), file.values.end());
  file.maximum = *std::max_element(file.values.begin(), file.values.end());

  // Atoms are placed from the middle of the grid, while origin is its low corner. The middle is
  // taken from the last point, not box.maximum: 0 to 1 at step 0.3 ends at 0.9, so the centre is
  // 0.45.
  const std::array<double, 3> centre{lo[0] + (n[0] - 1) * step[0] / 2, lo[1] + (n[1] - 1) * step[1] / 2,
                                     lo[2] + (n[2] - 1) * step[2] / 2};
  for (const MapFileAtom& atom : atoms) {
    const auto q = plane.to_plane({atom.xyz[0], atom.xyz[1], atom.xyz[2]}, cell);
    file.atoms.push_back({atom.label,
                          {static_cast<float>(q[0] - centre[0]), static_cast<float>(q[1] - centre[1]),
                           static_cast<float>(q[2] - centre[2])}});
  }
  return file;
}

}  // namespace orvex::maps
