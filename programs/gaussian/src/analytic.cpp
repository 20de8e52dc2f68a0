// The cells of one pair of beams are cut from the polyhedron plane by plane. The incident beam enters a
// point's path by face m when the point lies in the prism that face m's outline sweeps back along the
// beam; the sides of that prism that cut the crystal are the planes through m's edges with the other
// faces the beam enters by, where the path lengths to the two faces are equal. The same holds for the
// diffracted beam and the faces it leaves by.
//
// In a cell, -mu L is a linear function z of the position, and over a tetrahedron of volume V with the
// values z0 ... z3 at its corners the integral of exp(z) is 6 V e[z0, z1, z2, z3], the third divided
// difference of exp (the Hermite-Genocchi formula); that of z exp(z) is 6 V times the divided difference
// of (z - 3) exp(z), which gives the mean path. Divided differences of points closer than half a unit
// are summed from their series, where the quotients would lose their digits.
#include "gaussian/analytic.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace gaussian {
namespace {

using xtalmath::Vec3;

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

Vec3 minus(const Vec3& a, const Vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }

enum class Cut { all, part, none };

// A number that grows with the angle of (x, y) from the x axis, as atan2 does, at a fraction of its cost.
double pseudo_angle(double x, double y) {
  const double r = std::fabs(x) + std::fabs(y);
  if (!(r > 0)) return 0;
  const double p = y / r;  // -1 ... 1 over each half
  return x >= 0 ? p : (y >= 0 ? 2 - p : -2 - p);
}

// Cuts a convex polytope down to the half-space a . r <= b (a of unit length); points within `tolerance`
// of the plane lie on it. Its working arrays are kept from call to call.
class Cutter {
 public:
  // all: the polytope lies in the half-space (`out` is not touched); none: nothing of it with a volume
  // does; part: `out` holds what lies in it.
  Cut cut(const ConvexPolytope& in, const Vec3& a, double b, double tolerance, ConvexPolytope& out);

 private:
  int crossing(const ConvexPolytope& in, int i, int j, ConvexPolytope& out);

  std::vector<double> side_;
  std::vector<signed char> where_;  // -1 within, 0 on the plane, 1 beyond
  std::vector<int> kept_;
  struct Crossing {
    int low, high, vertex;
  };
  std::vector<Crossing> crossings_;
  std::vector<int> face_, rim_;
  std::vector<std::pair<double, int>> around_;
};

int Cutter::crossing(const ConvexPolytope& in, int i, int j, ConvexPolytope& out) {
  const int low = std::min(i, j), high = std::max(i, j);
  for (const Crossing& c : crossings_)
    if (c.low == low && c.high == high) return c.vertex;
  const auto l = static_cast<std::size_t>(low), h = static_cast<std::size_t>(high);
  const double t = side_[l] / (side_[l] - side_[h]);
  const Vec3& u = in.vertices[l];
  const Vec3& v = in.vertices[h];
  const int vertex = static_cast<int>(out.vertices.size());
  out.vertices.push_back({u[0] + t * (v[0] - u[0]), u[1] + t * (v[1] - u[1]), u[2] + t * (v[2] - u[2])});
  crossings_.push_back({low, high, vertex});
  rim_.push_back(vertex);
  return vertex;
}

Cut Cutter::cut(const ConvexPolytope& in, const Vec3& a, double b, double tolerance, ConvexPolytope& out) {
  const std::size_t n = in.vertices.size();
  side_.resize(n);
  where_.resize(n);
  bool beyond = false, within = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double s = dot(a, in.vertices[i]) - b;
    side_[i] = s;
    where_[i] = s > tolerance ? 1 : s < -tolerance ? -1 : 0;
    beyond = beyond || where_[i] > 0;
    within = within || where_[i] < 0;
  }
  if (!beyond) return Cut::all;
  if (!within) return Cut::none;
  out.vertices.clear();
  out.start.assign(1, 0);
  out.loop.clear();
  kept_.assign(n, -1);
  crossings_.clear();
  rim_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    if (where_[i] > 0) continue;
    kept_[i] = static_cast<int>(out.vertices.size());
    out.vertices.push_back(in.vertices[i]);
    if (where_[i] == 0) rim_.push_back(kept_[i]);
  }
  for (int f = 0; f < in.faces(); ++f) {
    const auto first = static_cast<std::size_t>(in.start[static_cast<std::size_t>(f)]);
    const auto end = static_cast<std::size_t>(in.start[static_cast<std::size_t>(f) + 1]);
    bool out_side = false, in_side = false;
    for (std::size_t e = first; e < end; ++e) {
      const signed char w = where_[static_cast<std::size_t>(in.loop[e])];
      out_side = out_side || w > 0;
      in_side = in_side || w < 0;
    }
    if (!in_side) continue;  // beyond the plane, or on it at most along an edge
    if (!out_side) {
      for (std::size_t e = first; e < end; ++e) out.loop.push_back(kept_[static_cast<std::size_t>(in.loop[e])]);
      out.start.push_back(static_cast<int>(out.loop.size()));
      continue;
    }
    face_.clear();
    int i = in.loop[end - 1];
    for (std::size_t e = first; e < end; ++e) {
      const int j = in.loop[e];
      const signed char wi = where_[static_cast<std::size_t>(i)], wj = where_[static_cast<std::size_t>(j)];
      if (wi * wj < 0) face_.push_back(crossing(in, i, j, out));
      if (wj <= 0) face_.push_back(kept_[static_cast<std::size_t>(j)]);
      i = j;
    }
    if (face_.size() < 3) continue;
    out.loop.insert(out.loop.end(), face_.begin(), face_.end());
    out.start.push_back(static_cast<int>(out.loop.size()));
  }
  if (rim_.size() >= 3) {
    // The new face: its corners in order of their angle about their centre, in the cutting plane.
    Vec3 centre{};
    for (int v : rim_)
      for (std::size_t k = 0; k < 3; ++k) centre[k] += out.vertices[static_cast<std::size_t>(v)][k];
    for (double& c : centre) c /= static_cast<double>(rim_.size());
    const Vec3 u0 = std::fabs(a[0]) < 0.9 ? cross(a, {1, 0, 0}) : cross(a, {0, 1, 0});
    const Vec3 w = cross(a, u0);
    around_.clear();
    for (int v : rim_) {
      const Vec3 d = minus(out.vertices[static_cast<std::size_t>(v)], centre);
      around_.emplace_back(pseudo_angle(dot(d, u0), dot(d, w)), v);
    }
    std::sort(around_.begin(), around_.end());
    for (const auto& [angle, v] : around_) out.loop.push_back(v);
    out.start.push_back(static_cast<int>(out.loop.size()));
  }
  return Cut::part;
}

struct Corner {
  double z, e;  // -mu L, and exp(z - shift)
};

// Points less than close_spread apart: their divided differences come from the series below, where the
// quotients of differences would lose their digits.
constexpr double close_spread = 0.5;

// e[z1, z2, z3] and e[z0, z1, z2, z3] (ascending z, z3 - z0 below close_spread), times exp(-shift): with
// y = z - c about the middle c, e[z_i ... z_j] = exp(c) sum_k h_k(y_i ... y_j) / (k + j - i)!, h_k the
// complete homogeneous symmetric polynomials. Each |y| is below a quarter, and the sums stop where a
// term no longer counts.
std::pair<double, double> close_differences(const std::array<Corner, 4>& c, double shift) {
  const double middle = 0.5 * (c[0].z + c[3].z);
  const double y[4] = {c[0].z - middle, c[1].z - middle, c[2].z - middle, c[3].z - middle};
  // h_k of (y1, y2, y3) and of all four, term by term: h_k(y0 ... ) = h_k(y1 ...) + y0 h_(k-1)(y0 ...).
  double h1 = 1, h2 = 1, h3 = 1, h0 = 1;  // degree k - 1 of (y1), (y1, y2), (y1, y2, y3), (y0 ... y3)
  double upper = 0.5, all = 1.0 / 6.0;    // the k = 0 terms: 1/2! and 1/3!
  double upper_factorial = 2, all_factorial = 6;
  for (int k = 1; k < 24; ++k) {
    h1 *= y[1];
    h2 = h1 + y[2] * h2;
    h3 = h2 + y[3] * h3;
    h0 = h3 + y[0] * h0;
    upper_factorial *= k + 2;
    all_factorial *= k + 3;
    const double a = h3 / upper_factorial, b = h0 / all_factorial;
    upper += a;
    all += b;
    if (std::fabs(a) <= 1e-17 * upper && std::fabs(b) <= 1e-17 * all) break;
  }
  const double scale = std::exp(middle - shift);
  return {scale * all, scale * upper};
}

// e[z_i, z_i+1] and e[z_i, z_i+1, z_i+2] of points closer than close_spread, times exp(-shift).
double close_pair(const Corner& a, const Corner& b, double shift) {
  const double d = b.z - a.z;
  // (exp(b) - exp(a)) / d = exp(a) expm1(d) / d
  return d > 0 ? a.e * std::expm1(d) / d : std::exp(a.z - shift);
}

double close_triple(const Corner* c, double shift) {
  const double middle = 0.5 * (c[0].z + c[2].z);
  const double y0 = c[0].z - middle, y1 = c[1].z - middle, y2 = c[2].z - middle;
  double h1 = 1, h2 = 1, h0 = 1, sum = 0.5, factorial = 2;
  for (int k = 1; k < 24; ++k) {
    h1 *= y1;
    h2 = h1 + y2 * h2;
    h0 = h2 + y0 * h0;
    factorial *= k + 2;
    const double term = h0 / factorial;
    sum += term;
    if (std::fabs(term) <= 1e-17 * sum) break;
  }
  return std::exp(middle - shift) * sum;
}

// The divided differences of exp over the four corners of a tetrahedron (ascending z): e[z0 ... z3] and
// e[z1 ... z3], times exp(-shift). Where the corners spread further, the differences of lower order give
// those of higher, each quotient over a gap of close_spread or more.
std::pair<double, double> differences(const std::array<Corner, 4>& c, double shift) {
  if (c[3].z - c[0].z < close_spread) return close_differences(c, shift);
  const auto first = [&](std::size_t i) {
    const double gap = c[i + 1].z - c[i].z;
    return gap < close_spread ? close_pair(c[i], c[i + 1], shift) : (c[i + 1].e - c[i].e) / gap;
  };
  const double f0 = first(0), f1 = first(1), f2 = first(2);
  const auto second = [&](std::size_t i, double fa, double fb) {
    const double gap = c[i + 2].z - c[i].z;
    return gap < close_spread ? close_triple(&c[i], shift) : (fb - fa) / gap;
  };
  const double s0 = second(0, f0, f1), s1 = second(1, f1, f2);
  return {(s1 - s0) / (c[3].z - c[0].z), s1};
}

// The integrals over a cell of exp(z) and of z exp(z), times exp(-shift), from the values at its
// vertices: the tetrahedra from its first vertex to the triangles of its other faces.
void integrate_cell(const ConvexPolytope& cell, const std::vector<Corner>& corners, double shift, double& s,
                    double& t) {
  const Vec3& apex = cell.vertices[0];
  for (int f = 0; f < cell.faces(); ++f) {
    const auto first = static_cast<std::size_t>(cell.start[static_cast<std::size_t>(f)]);
    const auto end = static_cast<std::size_t>(cell.start[static_cast<std::size_t>(f) + 1]);
    bool at_apex = false;
    for (std::size_t i = first; i < end; ++i) at_apex = at_apex || cell.loop[i] == 0;
    if (at_apex) continue;
    const auto v0 = static_cast<std::size_t>(cell.loop[first]);
    const Vec3 r0 = minus(cell.vertices[v0], apex);
    for (std::size_t i = first + 1; i + 1 < end; ++i) {
      const auto v1 = static_cast<std::size_t>(cell.loop[i]), v2 = static_cast<std::size_t>(cell.loop[i + 1]);
      const double six_v = std::fabs(dot(r0, cross(minus(cell.vertices[v1], apex), minus(cell.vertices[v2], apex))));
      std::array<Corner, 4> c{corners[0], corners[v0], corners[v1], corners[v2]};
      std::sort(c.begin(), c.end(), [](const Corner& x, const Corner& y) { return x.z < y.z; });
      const auto [all, upper] = differences(c, shift);
      s += six_v * all;
      t += six_v * ((c[0].z - 3) * all + upper);
    }
  }
}

// A plane a . r = b (a of unit length); the cell keeps the side a . r <= b.
struct Plane {
  Vec3 a;
  double b;
};

// The planes that bound each face's cell along one beam, whose cosines with the face normals are c: for
// face f and each neighbour j that the beam meets too, where the paths to f and to j are equal,
// (n_j/c_j - n_f/c_f) . r <= d_j/c_j - d_f/c_f. Face f's planes are planes[start[f]] ... planes[start[f + 1] - 1].
void face_cell_planes(const CrystalBody& body, const std::vector<double>& c, double grazing, std::vector<int>& start,
                      std::vector<Plane>& planes) {
  start.assign(1, 0);
  planes.clear();
  for (std::size_t f = 0; f < body.normals.size(); ++f) {
    if (c[f] > grazing) {
      const Vec3& nf = body.normals[f];
      for (int neighbour : body.neighbours[f]) {
        const auto j = static_cast<std::size_t>(neighbour);
        if (!(c[j] > grazing)) continue;
        const Vec3& nj = body.normals[j];
        Plane plane{{nj[0] / c[j] - nf[0] / c[f], nj[1] / c[j] - nf[1] / c[f], nj[2] / c[j] - nf[2] / c[f]},
                    body.distances[j] / c[j] - body.distances[f] / c[f]};
        const double length = std::sqrt(dot(plane.a, plane.a));
        if (!(length > 0)) continue;
        for (double& x : plane.a) x /= length;
        plane.b /= length;
        planes.push_back(plane);
      }
    }
    start.push_back(static_cast<int>(planes.size()));
  }
}

struct Workspace {
  std::vector<double> in, out;  // cosines of the face normals with the two beams
  std::vector<int> in_start, out_start;
  std::vector<Plane> in_planes, out_planes;
  ConvexPolytope entry[2], cell[2];
  std::vector<Corner> corners;
  Cutter cutter;
};

Workspace& workspace() {
  thread_local Workspace w;
  return w;
}

// What of `from` lies on the kept side of planes[first] ... planes[last - 1]: `from` itself, one of the
// two buffers, or nullptr when nothing with a volume does.
const ConvexPolytope* cut_by(const ConvexPolytope& from, const std::vector<Plane>& planes, int first, int last,
                             double tolerance, Cutter& cutter, ConvexPolytope (&buffers)[2]) {
  const ConvexPolytope* current = &from;
  for (int i = first; i < last; ++i) {
    const Plane& plane = planes[static_cast<std::size_t>(i)];
    ConvexPolytope* target = current == &buffers[0] ? &buffers[1] : &buffers[0];
    const Cut result = cutter.cut(*current, plane.a, plane.b, tolerance, *target);
    if (result == Cut::none) return nullptr;
    if (result == Cut::part) current = target;
  }
  return current;
}

}  // namespace

CrystalBody crystal_body(const orvex::CrystalPolyhedron& p) {
  CrystalBody body;
  body.orthogonalisation = p.cell.orthogonalisation(xtalmath::Axes::c_along_z);
  // A normal given against the reciprocal axes has the Cartesian components F^T n (F the fractionalisation).
  const xtalmath::Mat3& f = p.cell.fractionalisation(xtalmath::Axes::c_along_z);
  for (std::size_t i = 0; i < p.normals.size(); ++i) {
    const Vec3& n = p.normals[i];
    Vec3 c{};
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k)
        c[static_cast<std::size_t>(j - 1)] += xtalmath::el(f, k, j) * n[static_cast<std::size_t>(k - 1)];
    const double length = std::sqrt(dot(c, c));
    for (double& x : c) x /= length;
    body.normals.push_back(c);
    body.distances.push_back(p.faces[i].distance);
  }
  for (std::size_t v = 0; v < p.vertices.size(); ++v) body.shape.vertices.push_back(p.cartesian(static_cast<int>(v)));
  body.neighbours.resize(p.outlines.size());
  for (std::size_t face = 0; face < p.outlines.size(); ++face) {
    const std::vector<int>& outline = p.outlines[face];
    body.shape.loop.insert(body.shape.loop.end(), outline.begin(), outline.end());
    body.shape.start.push_back(static_cast<int>(body.shape.loop.size()));
    std::vector<int>& near = body.neighbours[face];
    for (std::size_t e = 0; e < outline.size(); ++e) {
      const std::vector<int>& u = p.vertices[static_cast<std::size_t>(outline[e])].faces;
      const std::vector<int>& w = p.vertices[static_cast<std::size_t>(outline[(e + 1) % outline.size()])].faces;
      for (int g : u)
        if (g != static_cast<int>(face) && std::find(w.begin(), w.end(), g) != w.end() &&
            std::find(near.begin(), near.end(), g) == near.end())
          near.push_back(g);
    }
  }
  for (std::size_t i = 0; i < body.shape.vertices.size(); ++i)
    for (std::size_t j = 0; j < i; ++j) {
      const Vec3 d = minus(body.shape.vertices[i], body.shape.vertices[j]);
      body.diameter = std::max(body.diameter, std::sqrt(dot(d, d)));
    }
  if (!body.shape.vertices.empty()) {
    // exp(0) over the crystal: its volume.
    double volume = 0, unused = 0;
    const std::vector<Corner> flat(body.shape.vertices.size(), Corner{0, 1});
    integrate_cell(body.shape, flat, 0, volume, unused);
    body.volume = volume;
  }
  return body;
}

BodyTransmission body_transmission(const CrystalBody& body, double mu, const Vec3& p, const Vec3& q) {
  Workspace& w = workspace();
  const std::size_t faces = body.normals.size();
  w.in.resize(faces);
  w.out.resize(faces);
  for (std::size_t m = 0; m < faces; ++m) {
    w.in[m] = dot(body.normals[m], p);
    w.out[m] = dot(body.normals[m], q);
  }
  // A face that a beam grazes bounds cells too thin to count; tolerances scale with the crystal.
  constexpr double grazing = 1e-9;
  const double tolerance = 1e-9 * body.diameter;
  BodyTransmission result;
  double s = 0, t = 0;
  face_cell_planes(body, w.in, grazing, w.in_start, w.in_planes);
  face_cell_planes(body, w.out, grazing, w.out_start, w.out_planes);
  for (std::size_t m = 0; m < faces; ++m) {
    if (!(w.in[m] > grazing)) continue;
    const ConvexPolytope* entry =
        cut_by(body.shape, w.in_planes, w.in_start[m], w.in_start[m + 1], tolerance, w.cutter, w.entry);
    if (entry == nullptr) continue;
    for (std::size_t k = 0; k < faces; ++k) {
      if (!(w.out[k] > grazing)) continue;
      const ConvexPolytope* cell =
          cut_by(*entry, w.out_planes, w.out_start[k], w.out_start[k + 1], tolerance, w.cutter, w.cell);
      if (cell == nullptr) continue;
      const Vec3& nm = body.normals[m];
      const Vec3& nk = body.normals[k];
      const double dm = body.distances[m], dk = body.distances[k], cm = w.in[m], ck = w.out[k];
      w.corners.resize(cell->vertices.size());
      double highest = -1e300;
      for (std::size_t v = 0; v < cell->vertices.size(); ++v) {
        const Vec3& r = cell->vertices[v];
        const double path = std::max(0.0, (dm - dot(nm, r)) / cm) + std::max(0.0, (dk - dot(nk, r)) / ck);
        w.corners[v].z = -mu * path;
        highest = std::max(highest, w.corners[v].z);
        result.longest_mu_path = std::max(result.longest_mu_path, mu * path);
      }
      for (Corner& c : w.corners) c.e = std::exp(c.z - highest);
      double cell_s = 0, cell_t = 0;
      integrate_cell(*cell, w.corners, highest, cell_s, cell_t);
      const double scale = std::exp(highest);
      s += scale * cell_s;
      t += scale * cell_t;
    }
  }
  // s is the integral of exp(-mu L) over the crystal, t that of -mu L exp(-mu L).
  result.a = body.volume > 0 ? s / body.volume : 0;
  result.tbar = s > 0 && mu > 0 ? -t / (mu * s) : 0;
  return result;
}

}  // namespace gaussian
