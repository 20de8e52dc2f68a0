// Torsion angles along the bonded chains, and the least-squares planes and lines.
#include <algorithm>
#include <cmath>
#include <optional>
#include <set>

#include "geometry_internal.hpp"
#include "orvex/geom/geometry.hpp"
#include "xtalmath/matrix.hpp"

namespace orvex::geom {

namespace {

// Rounded 180/pi, used to multiply into degrees and to divide back into radians.
constexpr double to_degrees = 57.29578;

using xtalmath::RealSymOp;

// The inverse of an operation: rotation R^-1 (exact for the integer rotations of space groups),
// translation -R^-1 t.
RealSymOp invert(const RealSymOp& op) {
  Mat3 ri{};
  double det = 0;
  xtalmath::LIB1_SMI3(op.rot, ri, det);
  RealSymOp out({}, {});
  // Rounding takes the floating-point noise out of the inverse, so that decompose can match it. It
  // holds only for rotations whose inverse has whole elements.
  for (std::size_t k = 0; k < 9; ++k) out.rot[k] = std::round(ri[k]);
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k)
      out.tran[static_cast<std::size_t>(i)] -= out.r(i, k) * op.tran[static_cast<std::size_t>(k)];
  return out;
}

// The site code of an atom moved by a whole operation, when the operation is one of the model's.
std::optional<SiteCode> decompose(const Working& w, int atom, const RealSymOp& op) {
  for (std::size_t s = 0; s < w.operators.size(); ++s)
    for (int v = 0; v < (w.centrosymmetric ? 2 : 1); ++v) {
      // The inversion turns the sign of both rotation and translation of the operator; the lattice
      // vector is added afterwards with its own sign.
      const double sign = v == 1 ? -1.0 : 1.0;
      bool same = true;
      for (int r = 0; r < 3 && same; ++r)
        for (int c = 0; c < 3 && same; ++c) same = std::fabs(sign * w.operators[s].r(r, c) - op.r(r, c)) < 1e-6;
      if (!same) continue;
      for (std::size_t l = 0; l < w.lattice.size(); ++l) {
        SiteCode code{atom, static_cast<int>(s), static_cast<int>(l), v == 1, {}};
        bool whole = true;
        for (std::size_t r = 0; r < 3 && whole; ++r) {
          const double t = op.tran[r] - (sign * w.operators[s].tran[r] + w.lattice[l][r]);
          code.t[r] = static_cast<int>(std::lround(t));
          // What is left after operator and centring must be whole cells. A rest of 1.00003 is
          // taken as 1; a rest of 0.5 fails, and the next centring vector is tried.
          whole = std::fabs(t - code.t[r]) < 1e-4;
        }
        if (whole) return code;
      }
    }
  return std::nullopt;
}

// Applies op after the site's own operation, and gives nothing if the product is not among the
// model's operations.
std::optional<SiteCode> moved(const Working& w, const RealSymOp& op, const SiteCode& code) {
  return decompose(w, code.atom, op.combine(w.operation(code)));
}

// Compares places and not codes, because an atom on a symmetry element is reached by several
// codes.
bool same_position(const Working& w, const SiteCode& p, const SiteCode& q) {
  if (p.atom != q.atom) return false;
  const Vec3 a = w.fractional(p), b = w.fractional(q);
  return std::fabs(a[0] - b[0]) < 1e-5 && std::fabs(a[1] - b[1]) < 1e-5 && std::fabs(a[2] - b[2]) < 1e-5;
}

double angle_cos(const Vec3& u, const Vec3& v) {
  const double n = std::sqrt(dot(u, u) * dot(v, v));
  // The clamp keeps rounding from pushing the cosine past 1. A vector of zero length gives 1,
  // which find_torsions then rejects as a straight angle.
  return n > 0 ? std::clamp(dot(u, v) / n, -1.0, 1.0) : 1.0;
}

}  // namespace

// Walks over each bond B-C with B at its identity position, takes A from B's neighbours and D from
// C's. Every torsion along a bond between different atoms can turn up from either end, so a set of
// keys keeps one of the two.
std::vector<Torsion> find_torsions(const Working& w, const BondSearch& bonds) {
  std::vector<Torsion> out;
  std::set<std::array<SiteCode, 4>> seen;
  const SiteCode origin{};
  for (std::size_t b = 0; b < bonds.neighbours.size(); ++b) {
    const auto& around_b = bonds.neighbours[b];
    SiteCode site_b = origin;
    site_b.atom = static_cast<int>(b);
    for (const Neighbour& nc : around_b) {
      const RealSymOp to_c = w.operation(nc.code);
      const RealSymOp from_c = invert(to_c);
      for (const Neighbour& na : around_b) {
        if (na.code == nc.code) continue;
        for (const Neighbour& nd0 : bonds.neighbours[static_cast<std::size_t>(nc.code.atom)]) {
          // C's neighbours are stored for C at its identity position; to_c carries them to where C
          // stands in this bond.
          const std::optional<SiteCode> d = moved(w, to_c, nd0.code);
          // Drops the way back to B, and a three-membered ring, where D would be A again.
          if (!d || same_position(w, *d, site_b) || same_position(w, *d, na.code)) continue;
          // The same torsion seen from C, in reverse order, with C at its identity position.
          const std::optional<SiteCode> rd = moved(w, from_c, *d);
          const std::optional<SiteCode> rb = moved(w, from_c, site_b);
          const std::optional<SiteCode> ra = moved(w, from_c, na.code);
          const std::array<SiteCode, 4> forward{na.code, site_b, nc.code, *d};
          std::array<SiteCode, 4> key = forward;
          if (rd && rb && ra) {
            SiteCode site_c = origin;
            site_c.atom = nc.code.atom;
            // The smaller of the two readings, A-B-C-D and D-C-B-A, is the key, so both directions
            // meet in the same entry. Where a site could not be moved back, the forward reading
            // alone serves.
            key = std::min(forward, std::array<SiteCode, 4>{*rd, site_c, *rb, *ra});
          }
          if (!seen.insert(key).second) continue;
          const Vec3 pa = w.orthogonal(w.fractional(na.code));
          const Vec3 pb = w.atoms[b].orthogonal;
          const Vec3 pc = w.orthogonal(w.fractional(nc.code));
          const Vec3 pd = w.orthogonal(w.fractional(*d));
          const Vec3 u = minus(pa, pb), v = minus(pc, pb), x = minus(pd, pc);
          const double c1 = angle_cos(u, v), c2 = angle_cos(minus(pb, pc), x);
          // Within about 0.08 degrees of a straight or zero angle the torsion is undefined, and
          // the sines that the s.u. divides by would be almost zero.
          if (std::fabs(c1) > 0.999999 || std::fabs(c2) > 0.999999) continue;
          Torsion t;
          t.sites = forward;
          // Normals of the planes A-B-C and B-C-D, both turned so that a cis arrangement gives
          // parallel normals and thus 0 degrees.
          const Vec3 e1 = cross(u, v), e2 = cross(minus({0, 0, 0}, v), x);
          const double ct = angle_cos(e1, e2);
          // Positive when D lies clockwise from A, seen from B to C. With v along x, A towards y
          // and D towards z the result is +90. A flat trans chain has a zero product and gives
          // +180.
          const double sign = dot(cross(e1, e2), v) < 0 ? -1.0 : 1.0;
          t.value = sign * std::atan2(std::sqrt(std::max(0.0, 1 - ct * ct)), ct) * to_degrees;
          // s.u. from the isotropic mean variances of the four atoms.
          const double r1 = std::sqrt(dot(u, u)), r2 = std::sqrt(dot(v, v)), r3 = std::sqrt(dot(x, x));
          const double s1 = std::sqrt(1 - c1 * c1), s2 = std::sqrt(1 - c2 * c2);
          // cot1 and cot2 hold squared cotangents: an angle of 120 degrees gives 0.25 / 0.75 =
          // 0.333.
          const double cot1 = s1 * s1 > 1e-35 ? c1 * c1 / (s1 * s1) : 0.0;
          const double cot2 = s2 * s2 > 1e-35 ? c2 * c2 / (s2 * s2) : 0.0;
          const double p1 = (r2 - r1 * c1) / (r1 * s1), p2 = (r2 - r3 * c2) / (r3 * s2);
          const double va = w.atoms[static_cast<std::size_t>(na.code.atom)].mean_variance();
          const double vb = w.atoms[b].mean_variance();
          const double vc = w.atoms[static_cast<std::size_t>(nc.code.atom)].mean_variance();
          const double vd = w.atoms[static_cast<std::size_t>(d->atom)].mean_variance();
          const double cos_t = std::cos(t.value / to_degrees);
          // Variance in radians squared. An end atom adds its variance over its squared distance
          // from the B-C axis: su 0.003 A at 1.5 A and 110 degrees gives 9e-6 / 1.987, about 0.12
          // degrees. The middle atoms' terms also depend on the torsion itself.
          const double s2t =
              va / (s1 * s1 * r1 * r1) + vb / (r2 * r2) * (p1 * p1 - 2 * p1 * std::sqrt(cot2) * cos_t + cot2) +
              vc / (r2 * r2) * (p2 * p2 - 2 * p2 * std::sqrt(cot1) * cos_t + cot1) + vd / (s2 * s2 * r3 * r3);
          const bool known = w.atoms[static_cast<std::size_t>(na.code.atom)].su_known && w.atoms[b].su_known &&
                             w.atoms[static_cast<std::size_t>(nc.code.atom)].su_known &&
                             w.atoms[static_cast<std::size_t>(d->atom)].su_known;
          // One atom without a known s.u. is enough to give 0, which torsion_table prints as a
          // blank.
          t.su = known && s2t >= 1e-35 ? to_degrees * std::sqrt(s2t) : 0.0;
          out.push_back(t);
        }
      }
    }
  }
  return out;
}

Plane mean_plane(const Working& w, const std::vector<int>& atoms, bool centrosymmetric) {
  Plane p;
  p.atoms = atoms;
  p.centrosymmetric = centrosymmetric;
  // Weights cover all atoms of the model and are indexed by model number, not by place in the
  // plane's list.
  p.weights.assign(w.atoms.size(), 1.0);
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    const auto& v = w.atoms[i].variances;
    const double sum = v[0] + v[1] + v[2];
    // The inverse of the mean variance, divided by 100: variances of 0.01 give weight 1, those of
    // 0.0001 give 100. Atoms without variances keep 1.
    if (sum >= 1e-30) p.weights[i] = 3.0 / sum / 100.0;
  }
  // Two atoms define a line: normal then holds its direction, so angle_between works for lines
  // too. The function returns before any deviations are set.
  if (atoms.size() == 2) {
    p.line = true;
    const Vec3 d = minus(w.atoms[static_cast<std::size_t>(atoms[0])].orthogonal,
                         w.atoms[static_cast<std::size_t>(atoms[1])].orthogonal);
    p.line_length = std::sqrt(dot(d, d));
    if (p.line_length > 0) p.normal = {d[0] / p.line_length, d[1] / p.line_length, d[2] / p.line_length};
    return p;
  }
  double total = 0;
  // A centrosymmetric group keeps its centre at the origin, so no centroid is summed.
  if (!centrosymmetric) {
    for (int i : atoms) {
      const double wt = p.weights[static_cast<std::size_t>(i)];
      total += wt;
      for (std::size_t k = 0; k < 3; ++k) p.centroid[k] += wt * w.atoms[static_cast<std::size_t>(i)].orthogonal[k];
    }
    // With no atoms or vanishing weights this avoids a division by zero.
    if (total < 1e-30) total = 1;
    for (double& c : p.centroid) c /= total;
  }
  std::array<double, 6> packed{};
  Mat3 t{};
  for (int pass = 0; pass < (centrosymmetric ? 2 : 1); ++pass)
    for (int i : atoms) {
      const double wt = p.weights[static_cast<std::size_t>(i)];
      Vec3 d = minus(w.atoms[static_cast<std::size_t>(i)].orthogonal, p.centroid);
      // The second pass adds the inverted atoms. Their products equal those of the first, so the
      // moments double and the axes stay the same.
      if (pass == 1) d = {-d[0], -d[1], -d[2]};
      for (int k = 1; k <= 3; ++k)
        for (int l = 1; l <= 3; ++l)
          xtalmath::el(t, k, l) += wt * d[static_cast<std::size_t>(k - 1)] * d[static_cast<std::size_t>(l - 1)];
    }
  p.inertia = t;
  // The packing works on a copy; p.inertia keeps the full matrix.
  Mat3 work = t;
  xtalmath::ARRAY1(2, 3, 3, packed, work);
  Mat3 r{};
  xtalmath::EIGEN(packed, r, 3, 0);
  Mat3 values{};
  xtalmath::ARRAY1(1, 3, 3, packed, values);
  // Eigenvectors have no fixed sign. Turning the third one where needed makes the axes
  // right-handed.
  if (xtalmath::DET(r) < 0)
    for (int k = 1; k <= 3; ++k) xtalmath::el(r, k, 3) = -xtalmath::el(r, k, 3);
  p.axes = r;
  p.eigenvalue = xtalmath::el(values, 3, 3);
  // The third axis serves as the normal, which relies on EIGEN putting the smallest eigenvalue
  // last.
  p.normal = {xtalmath::el(r, 1, 3), xtalmath::el(r, 2, 3), xtalmath::el(r, 3, 3)};
  p.distance_to_origin = dot(p.centroid, p.normal);
  p.inertial.resize(w.atoms.size());
  p.deviation_su.resize(w.atoms.size());
  // Runs over every atom of the model, so atoms outside the plane get their distance from it as
  // well, in inertial[i][2].
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    const Vec3 d = minus(w.atoms[i].orthogonal, p.centroid);
    for (int k = 1; k <= 3; ++k)
      p.inertial[i][static_cast<std::size_t>(k - 1)] =
          xtalmath::el(r, 1, k) * d[0] + xtalmath::el(r, 2, k) * d[1] + xtalmath::el(r, 3, k) * d[2];
    const auto& v = w.atoms[i].variances;
    // Propagates only the three diagonal variances along the normal.
    p.deviation_su[i] = std::sqrt(p.normal[0] * p.normal[0] * v[0] + p.normal[1] * p.normal[1] * v[1] +
                                  p.normal[2] * p.normal[2] * v[2]);
  }
  for (int i : atoms) {
    const auto k = static_cast<std::size_t>(i);
    const double z = p.inertial[k][2];
    p.sum_squares += z * z;
    // Atoms without an s.u. are left out of chi squared, as the division would fail.
    if (p.deviation_su[k] > 0) p.chi_squared += (z / p.deviation_su[k]) * (z / p.deviation_su[k]);
  }
  const int n = static_cast<int>(atoms.size());
  // A plane takes three parameters. Six atoms leave 3 degrees of freedom, or 9 when the inversion
  // doubles them.
  p.degrees_of_freedom = centrosymmetric ? 2 * n - 3 : n - 3;
  return p;
}

double angle_between(const Plane& p, const Plane& q) {
  // The angle runs from 0 to 180 and depends on the signs of the normals, so nearly parallel
  // planes can give a value near 180.
  return std::acos(std::clamp(dot(p.normal, q.normal), -1.0, 1.0)) * to_degrees;
}

std::array<double, 6> GEOM_TRANM(const Mat3& v, const Mat3& m) {
  Mat3 mv{}, mt{}, r{};
  xtalmath::LIB1_MM(m, v, mv);
  xtalmath::LIB1_MT(m, mt);
  xtalmath::LIB1_MM(mv, mt, r);
  using xtalmath::el;
  // The result is symmetric, so the upper triangle is enough.
  return {el(r, 1, 1), el(r, 2, 2), el(r, 3, 3), el(r, 1, 2), el(r, 1, 3), el(r, 2, 3)};
}

std::array<double, 6> rotate_variances(const std::array<double, 6>& p, const Mat3& c) {
  // Unpacks the order 11 22 33 12 13 23; by symmetry, rows and columns read the same.
  const Mat3 v{p[0], p[3], p[4], p[3], p[1], p[5], p[4], p[5], p[2]};
  return GEOM_TRANM(v, c);
}

}  // namespace orvex::geom
