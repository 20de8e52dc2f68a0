// Working values, the neighbour grid, bonds, angles and contacts.
#include "orvex/geom/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <string>

#include "geometry_internal.hpp"
#include "orvex/geom/precision.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex::geom {

namespace {

// Turns a structure model into working values in one orthogonal frame, then derives bonds, angles
// and short contacts, with standard uncertainties where they are known. The working values must be
// built first, since the searches read their matrix, reciprocal lengths, variances and symmetry
// lists. The bond and contact searches each build a neighbour grid, receive the atom images near
// an atom, filter them by distance and turn the survivors into neighbour records. Angles come from
// the finished bond lists. A site code (atom, operator, lattice point, inversion, cell shift)
// names an image throughout.
constexpr double to_degrees = 57.29578;
constexpr double to_radians = std::numbers::pi / 180.0;

// Rounds towards minus infinity, where plain integer division rounds towards zero; n must be
// positive. With n = 4, b = -1 gives -1, -4 gives -1 and -5 gives -2, so b - n * result stays
// within 0..n-1.
int floor_div(int b, int n) { return b >= 0 ? b / n : -((-b + n - 1) / n); }

}  // namespace

namespace {

// Types count from 1. A type outside the scattering factor list counts as not hydrogen, so such an
// atom can still serve as the parent of a riding one.
bool is_hydrogen(const StructureModel& model, int type) {
  if (type < 1 || type > model.sfac_count) return false;
  const std::string name = xtalmath::upper(xtalmath::trim(model.sfac_names[static_cast<std::size_t>(type - 1)]));
  return name == "H" || name == "D";
}

// SHELX codes a riding atom's Uiso as -T (0.5 <= T <= 5): T times the Ueq of the last atom before it that
// is not a hydrogen. The tables print the value itself.
void resolve_riding_u(Working& w, const StructureModel& model) {
  // Stays 0 until a non-hydrogen atom has been passed, so a riding atom ahead of any parent ends
  // with U = 0.
  double parent_u = 0;
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    Atom& a = w.atoms[i];
    if (a.isotropic() && a.u[0] <= -0.5 && a.u[0] >= -5.0) {
      // With a parent U of 0.05, a coded -1.2 becomes 0.06.
      a.u[0] = -a.u[0] * parent_u;
      a.u_su[0] = 0;
    }
    // Runs after the replacement above, so a non-hydrogen atom that was itself coded passes on its
    // resolved value. The cell and reciprocal lengths must already be set, because equivalent_u
    // reads them for anisotropic atoms.
    if (!is_hydrogen(model, a.type)) parent_u = equivalent_u(w, a);
  }
}

// "C(12)" -> "C12".
std::string without_brackets(std::string_view label) {
  std::string out;
  for (char c : label)
    if (c != '(' && c != ')' && c != ' ') out.push_back(c);
  return out;
}

// Adds the residue number to labels that occur more than once, ignoring case, brackets and spaces:
// a repeated "C(12)" in residue 2 becomes "C12_2". Atoms in residue 0 keep their label even when
// it is repeated.
void qualify_repeated_labels(Working& w, const StructureModel& model) {
  std::map<std::string, int> uses;
  // The count is complete before a label changes and is not updated afterwards, so the last atom
  // of a repeated set is still seen as repeated.
  for (const Atom& a : w.atoms) ++uses[xtalmath::upper(without_brackets(a.label))];
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    const int residue = model.residue[i];
    Atom& a = w.atoms[i];
    if (residue != 0 && uses[xtalmath::upper(without_brackets(a.label))] > 1)
      a.label = without_brackets(a.label) + "_" + std::to_string(residue);
  }
}

}  // namespace

// One third of the trace of the U tensor after it is carried to an orthogonal frame. Each
// off-diagonal term pairs with the cosine of the angle between its two axes: U12 with gamma, U13
// with beta, U23 with alpha.
double equivalent_u(const Working& w, const Atom& a) {
  if (a.isotropic()) return a.u[0];
  const auto& p = w.cell.parameters();
  const Vec3& cs = w.cell.cosines();
  const Vec3& rs = w.reciprocal;
  const auto& u = a.u;  // U11 U22 U33 U12 U13 U23
  return (u[0] * p[0] * p[0] * rs[0] * rs[0] + u[1] * p[1] * p[1] * rs[1] * rs[1] + u[2] * p[2] * p[2] * rs[2] * rs[2] +
          2 * u[3] * p[0] * p[1] * rs[0] * rs[1] * cs[2] + 2 * u[4] * p[0] * p[2] * rs[0] * rs[2] * cs[1] +
          2 * u[5] * p[1] * p[2] * rs[1] * rs[2] * cs[0]) /
         3;
}

// Combines the parts of a site code into one operator. Inversion acts on the rotation and
// translation of the symmetry operator; the lattice point and cell shift are added afterwards and
// keep their sign.
xtalmath::RealSymOp Working::operation(const SiteCode& code) const {
  const xtalmath::RealSymOp& s = operators[static_cast<std::size_t>(code.op)];
  const Vec3& l = lattice[static_cast<std::size_t>(code.lattice)];
  const double v = code.inverted ? -1.0 : 1.0;
  xtalmath::RealSymOp out;
  for (std::size_t k = 0; k < 9; ++k) out.rot[k] = v * s.rot[k];
  for (std::size_t r = 0; r < 3; ++r) out.tran[r] = v * s.tran[r] + l[r] + code.t[r];
  return out;
}

Vec3 Working::fractional(const SiteCode& code) const {
  return operation(code).apply(atoms[static_cast<std::size_t>(code.atom)].fractional);
}

bool Working::cell_su_given() const {
  return std::any_of(cell_su.begin(), cell_su.end(), [](double s) { return s > 0; });
}

Vec3 Working::orthogonal(const Vec3& f) const {
  Vec3 out{};
  GEOM_MV(m, f, out);
  return out;
}

std::array<double, 6> Working::variances(const SiteCode& code) const {
  const auto& v = atoms[static_cast<std::size_t>(code.atom)].variances;
  // Translations do not affect variances and an inversion cancels in C V C^T, so only the operator
  // index matters. Index 0 is taken as the identity.
  if (code.op == 0) return v;
  // The rotation in the orthogonal frame, C = M R M^-1; C V C^T.
  const Mat3& r = operators[static_cast<std::size_t>(code.op)].rot;
  Mat3 mr{}, c{};
  xtalmath::LIB1_MM(m, r, mr);
  xtalmath::LIB1_MM(mr, m_inverse, c);
  return rotate_variances(v, c);
}

// Builds everything the searches need, in a fixed order: cell and matrix, volume and reciprocal
// lengths, atoms, then the passes that compare atoms with one another, and last the symmetry
// lists.
Working working_values(const StructureModel& model) {
  Working w;
  w.title = model.title;
  std::array<double, 6> p = model.cell.parameters();
  w.cell_su = model.cell_su;
  for (std::size_t k = 3; k < 6; ++k) {
    // The model may hold the su of the cosines; the working values keep that of the angles.
    if (model.gx_cosines) {
      const double s = std::sin(p[k] * to_radians);
      // From d(cos x) = -sin x dx, the su of the angle is that of the cosine over the sine: 0.0001
      // at 90 degrees gives about 0.0057 degrees. A vanishing sine would divide by zero, so the su
      // becomes 0.
      w.cell_su[k] = std::fabs(s) > 1e-12 ? model.cell_su[k] * to_degrees / s : 0.0;
    }
  }
  // A cell of exactly 1 x 1 x 1 marks Cartesian input. The axes become 10 and the coordinates
  // shrink tenfold, so lengths survive: x = 2.5 is stored as 0.25 and gives 2.5 again along a.
  const double scale = (p[0] == 1.0 && p[1] == 1.0 && p[2] == 1.0) ? 0.1 : 1.0;
  if (scale != 1.0) {
    w.cartesian = true;
    p[0] = p[1] = p[2] = 10.0;
  }
  w.cell = xtalmath::UnitCell(p);
  const Vec3& cs = w.cell.cosines();
  const Vec3& sn = w.cell.sines();
  const double a = p[0], b = p[1], c = p[2];
  // The y component of a unit vector along c, once a lies on x and b in the xy plane. It is 0 when
  // gamma has no usable sine.
  const double q = std::fabs(sn[2]) > 1e-12 ? (cs[0] - cs[1] * cs[2]) / sn[2] : 0.0;
  // Three entries for each cell axis in turn. The last is what remains of c along z; the max keeps
  // rounding, or angles that cannot form a cell, from giving the root of a negative number.
  w.m = {a, 0, 0, b * cs[2], b * sn[2], 0, c * cs[1], c * q, c * std::sqrt(std::max(0.0, sn[1] * sn[1] - q * q))};
  double det = 0;
  xtalmath::LIB1_SMI3(w.m, w.m_inverse, det);

  const double root = 1 - cs[0] * cs[0] - cs[1] * cs[1] - cs[2] * cs[2] + 2 * cs[0] * cs[1] * cs[2];
  w.volume = a * b * c * std::sqrt(std::max(0.0, root));
  // A flat or impossible cell has volume 0; skipping this block avoids the division, and
  // NeighbourGrid then falls back to a spacing of 1.
  if (w.volume > 0) {
    // Lengths and angles that the symmetry ties move together (a = b of a tetragonal cell).
    double v = 0;
    xtalmath::CELL_VESD(p, w.cell_su, cell_ties_of(model), v, w.volume_su);
    w.reciprocal = {b * c * sn[0] / w.volume, a * c * sn[1] / w.volume, a * b * sn[2] / w.volume};
  }

  w.atoms.resize(static_cast<std::size_t>(model.atom_count));
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    Atom& at = w.atoms[i];
    at.label = model.labels[i];
    at.type = model.atom_type[i];
    for (std::size_t k = 0; k < 3; ++k) {
      at.fractional[k] = model.xyz[i][k] * scale;
      at.fractional_su[k] = model.xyz_su[i][k] * scale;
    }
    at.u = model.u[i];
    at.u_su = model.u_su[i];
    if (at.type >= 1 && at.type <= model.sfac_count) {
      at.covalent_radius = model.sfac(at.type)[sfac::COVALENT_RADIUS];
      at.contact_radius = model.sfac(at.type)[sfac::VDW_RADIUS];
    }
    // Needs w.m and the scaled fractional coordinates, so the cell has to be finished before this
    // loop.
    at.orthogonal = w.orthogonal(at.fractional);
    // Fractional variances with the cell cosines as correlation coefficients, carried to the
    // orthogonal frame: M V M^T.
    const Vec3& s = at.fractional_su;
    const Mat3 v{s[0] * s[0],          -s[0] * s[1] * cs[2], -s[0] * s[2] * cs[1], -s[0] * s[1] * cs[2], s[1] * s[1],
                 -s[1] * s[2] * cs[0], -s[0] * s[2] * cs[1], -s[1] * s[2] * cs[0], s[2] * s[2]};
    at.variances = GEOM_TRANM(v, w.m);
  }

  resolve_riding_u(w, model);
  qualify_repeated_labels(w, model);
  const auto has_su = [](const Atom& a) {
    return a.fractional_su[0] > 0 || a.fractional_su[1] > 0 || a.fractional_su[2] > 0;
  };
  w.atoms_su = std::any_of(w.atoms.begin(), w.atoms.end(), has_su);
  // A non-hydrogen atom with zero su still counts as known once some atom in the model has one, as
  // with an atom fixed on a special position. A hydrogen without an su of its own stays unknown.
  for (Atom& a : w.atoms) a.su_known = has_su(a) || (w.atoms_su && !is_hydrogen(model, a.type));

  // At least one operator is kept even if the count is 0, because index 0 serves as the identity
  // elsewhere.
  const int ops = std::clamp(model.operator_count, 1, MAX_OPERATORS);
  w.operators.assign(model.operators.begin(), model.operators.begin() + ops);
  const int lattice = std::clamp(model.lattice_point_count, 1, MAX_LATTICE_POINTS);
  w.lattice.clear();
  for (int l = 0; l < lattice; ++l) w.lattice.push_back(model.lattice_translations[static_cast<std::size_t>(l)]);
  w.centrosymmetric = model.acentric == 0;
  return w;
}

// Also rejects NaN and infinity. The grid converts coordinates to int, which is undefined for
// values that do not fit, so both the constructor and visit test positions here first.
bool searchable_position(const Vec3& fractional) {
  return std::all_of(fractional.begin(), fractional.end(),
                     [](double x) { return std::isfinite(x) && std::fabs(x) <= FARTHEST_POSITION; });
}

// Sorts the distinct images of the atoms, moved into one unit cell, into bins. With asu_only just
// the first operator is used, without inversion, but lattice points and the whole-cell shifts
// added by visit still apply. A radius that is negative or not finite becomes 0, and visit then
// reports nothing.
NeighbourGrid::NeighbourGrid(const Working& w, double radius, bool asu_only)
    : w_(w), radius_(std::isfinite(radius) ? std::max(radius, 0.0) : 0.0) {
  for (std::size_t k = 0; k < 3; ++k) {
    // The reciprocal length inverted is the distance between opposite faces of the cell, which in
    // an oblique cell is shorter than the axis.
    spacing_[k] = w.reciprocal[k] > 0 && std::isfinite(w.reciprocal[k]) ? 1.0 / w.reciprocal[k] : 1.0;
    // Each grid cell is at least the radius thick, so a search looks at the cells next to its own.
    const double n = radius_ > 0 ? std::floor(spacing_[k] / radius_) : 1.0;
    // A spacing of 10 with radius 3 gives 3 bins, each 3.33 thick. The cap of 48 per axis bounds
    // the memory when the radius is small; a cell thinner than the radius gets one bin.
    bins_[k] = n >= 1.0 ? static_cast<int>(std::min(n, 48.0)) : 1;
  }
  cells_.resize(static_cast<std::size_t>(bins_[0] * bins_[1] * bins_[2]));
  const std::size_t op_count = asu_only ? 1 : w.operators.size();
  const bool invert = w.centrosymmetric && !asu_only;
  std::vector<std::vector<std::size_t>> by_atom(w.atoms.size());
  // Operator 0, no inversion and lattice point 0 come first for each atom, so when images coincide
  // the one with the simplest code is kept.
  for (std::size_t j = 0; j < w.atoms.size(); ++j)
    for (std::size_t s = 0; s < op_count; ++s)
      for (int v = 0; v < (invert ? 2 : 1); ++v)
        for (std::size_t l = 0; l < w.lattice.size(); ++l) {
          Image image;
          image.code = SiteCode{static_cast<int>(j), static_cast<int>(s), static_cast<int>(l), v == 1, {}};
          const Vec3 x = w.fractional(image.code);
          if (!searchable_position(x)) continue;
          std::array<int, 3> cell{};
          for (std::size_t k = 0; k < 3; ++k) {
            const double base = std::floor(x[k]);
            cell[k] = static_cast<int>(base);
            image.wrapped[k] = x[k] - base;
            if (image.wrapped[k] >= 1.0) image.wrapped[k] = 0.0;
          }
          // An atom on a special position has images that coincide; one of them is enough.
          const bool seen = std::any_of(by_atom[j].begin(), by_atom[j].end(), [&](std::size_t other) {
            for (std::size_t k = 0; k < 3; ++k) {
              const double d = image.wrapped[k] - images_[other].wrapped[k];
              // Rounding compares positions modulo whole cells, so 0.999999 and 0 count as the
              // same place. Only images of the same atom are compared; different atoms sharing a
              // site both stay.
              if (std::fabs(d - std::round(d)) > 1e-5) return false;
            }
            return true;
          });
          if (seen) continue;
          // The wrapped image is the image moved by -cell; the search adds its own shift to that.
          image.code.t = {-cell[0], -cell[1], -cell[2]};
          by_atom[j].push_back(images_.size());
          std::size_t index = 0;
          for (std::size_t k = 0; k < 3; ++k) {
            // The min guards against a product that rounds up to the bin count. Visit must combine
            // the three bin numbers in the same order as the next line does.
            const int b = std::min(bins_[k] - 1, static_cast<int>(image.wrapped[k] * bins_[k]));
            index = index * static_cast<std::size_t>(bins_[k]) + static_cast<std::size_t>(b);
          }
          cells_[index].push_back(images_.size());
          images_.push_back(image);
        }
}

// Reports the images within the radius of x, including one at x itself, so callers have to filter
// out the atom they search from. A radius beyond the one the grid was built with is cut to that.
void NeighbourGrid::visit(const Vec3& x, double radius,
                          const std::function<void(const SiteCode&, const Vec3&, double)>& found) const {
  radius = std::min(radius, radius_);
  // Written as a negated comparison so that a NaN radius also returns.
  if (!(radius > 0) || !searchable_position(x)) return;
  std::array<int, 3> first{}, span{};
  for (std::size_t k = 0; k < 3; ++k) {
    // x is not wrapped, so this bin number may lie outside the cell; floor_div below splits it
    // into a cell shift and a bin.
    first[k] = static_cast<int>(std::floor(x[k] * bins_[k]));
    // Bins covered by the radius, rounded up. It exceeds 1 if the cell is thinner than the radius:
    // one bin, spacing 10 and radius 25 give 3.
    span[k] = static_cast<int>(std::ceil(radius * bins_[k] / spacing_[k]));
  }
  // Holds a match until the search is complete, so that matches can be sorted before they are
  // reported.
  struct Hit {
    SiteCode code;
    Vec3 position;
    double d2;
  };
  std::vector<Hit> hits;
  const double r2 = radius * radius;
  for (int o0 = -span[0]; o0 <= span[0]; ++o0)
    for (int o1 = -span[1]; o1 <= span[1]; ++o1)
      for (int o2 = -span[2]; o2 <= span[2]; ++o2) {
        const std::array<int, 3> b{first[0] + o0, first[1] + o1, first[2] + o2};
        std::array<int, 3> shift{};
        std::size_t index = 0;
        for (std::size_t k = 0; k < 3; ++k) {
          // With 4 bins, b = -1 becomes shift -1 and bin 3, the last bin of the cell before.
          shift[k] = floor_div(b[k], bins_[k]);
          index = index * static_cast<std::size_t>(bins_[k]) + static_cast<std::size_t>(b[k] - shift[k] * bins_[k]);
        }
        for (std::size_t i : cells_[index]) {
          const Image& image = images_[i];
          Vec3 pos{}, diff{};
          for (std::size_t k = 0; k < 3; ++k) {
            pos[k] = image.wrapped[k] + shift[k];
            diff[k] = x[k] - pos[k];
          }
          const Vec3 d = w_.orthogonal(diff);
          const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
          if (d2 > r2) continue;
          Hit hit{image.code, pos, d2};
          // The stored code already holds the shift into the cell. An image at 1.2 is kept as 0.2
          // with t = -1; found at shift 1 it has t = 0 and position 1.2 again.
          for (std::size_t k = 0; k < 3; ++k) hit.code.t[k] += shift[k];
          hits.push_back(hit);
        }
      }
  // Ordering by site code makes the result independent of the bin layout, which changes with the
  // radius. It also decides which neighbours find_bonds keep when a list is full.
  std::sort(hits.begin(), hits.end(), [](const Hit& p, const Hit& q) { return p.code < q.code; });
  for (const Hit& h : hits) found(h.code, h.position, h.d2);
}

// Fills in the vector from the image to the central atom, its length and, where the inputs allow,
// the su. The image must be the fractional position that belongs to the code, as visit supplies
// it.
Neighbour make_neighbour(const Working& w, int central, const SiteCode& code, const Vec3& image) {
  Neighbour n;
  n.code = code;
  n.fractional = image;
  const Atom& a = w.atoms[static_cast<std::size_t>(central)];
  Vec3 df{};
  for (std::size_t k = 0; k < 3; ++k) df[k] = a.fractional[k] - image[k];
  n.delta = w.orthogonal(df);
  const Vec3& d = n.delta;
  const double d2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  n.distance = std::sqrt(d2);
  // Below a distance of 0.01 the direction is meaningless and the divisions that follow would blow
  // up, so no su is worked out.
  if (d2 <= 0.0001) return n;
  const Atom& b = w.atoms[static_cast<std::size_t>(code.atom)];
  // Both atoms must agree: two known positions use the model, two unknown ones fall back on the
  // cell alone, and a mixed pair gets no su because it would look more precise than it is.
  if (a.su_known && b.su_known)
    n.su_source = SuSource::model;
  else if (!a.su_known && !b.su_known && w.cell_su_given())
    n.su_source = SuSource::cell_only;
  else
    return n;
  const auto vi = a.variances;
  const auto vj = w.variances(code);
  double s2 = 0;
  // Projects the summed variances of both atoms on the bond direction. With 0.0001 along each axis
  // for both atoms and no covariance, s2 is 0.0002, an su of about 0.014.
  for (std::size_t k = 0; k < 3; ++k) s2 += (vi[k] + vj[k]) * d[k] * d[k];
  s2 += 2 * ((vi[3] + vj[3]) * d[0] * d[1] + (vi[4] + vj[4]) * d[0] * d[2] + (vi[5] + vj[5]) * d[1] * d[2]);
  s2 /= d2;
  // The cell's own uncertainty, through the derivatives of the distance by a, b, c, alpha, beta, gamma.
  const auto& p = w.cell.parameters();
  const Vec3& cs = w.cell.cosines();
  const Vec3& sn = w.cell.sines();
  const double dist = n.distance;
  const std::array<double, 6> derivative{
      (p[0] * df[0] * df[0] + p[1] * cs[2] * df[0] * df[1] + p[2] * cs[1] * df[0] * df[2]) / dist,
      (p[1] * df[1] * df[1] + p[0] * cs[2] * df[0] * df[1] + p[2] * cs[0] * df[1] * df[2]) / dist,
      (p[2] * df[2] * df[2] + p[0] * cs[1] * df[0] * df[2] + p[1] * cs[0] * df[1] * df[2]) / dist,
      -p[1] * p[2] * sn[0] * df[1] * df[2] / dist,
      -p[0] * p[2] * sn[1] * df[0] * df[2] / dist,
      -p[0] * p[1] * sn[2] * df[0] * df[1] / dist};
  for (std::size_t k = 0; k < 6; ++k) {
    // The angle derivatives are per radian while the su is kept in degrees.
    const double su = k < 3 ? w.cell_su[k] : w.cell_su[k] * to_radians;
    s2 += derivative[k] * derivative[k] * su * su;
  }
  n.su = std::sqrt(std::max(0.0, s2));
  return n;
}

namespace {

// The pointer to member lets one loop serve both covalent and contact radii; without atoms the
// result is 0.
double largest(const Working& w, double Atom::*radius) {
  double r = 0;
  for (const Atom& a : w.atoms) r = std::max(r, a.*radius);
  return r;
}

double bond_limit(const Atom& a, const Atom& b) { return a.covalent_radius + b.covalent_radius + BOND_TOLERANCE; }

}  // namespace

// Lists the bonded neighbours of each atom. A bond between two listed atoms is found from both
// ends, which find_angles relies on to see the full surroundings of a centre.
BondSearch find_bonds(const Working& w, bool asu_only, const Limits& limits) {
  BondSearch out;
  out.neighbours.resize(w.atoms.size());
  const double widest = largest(w, &Atom::covalent_radius);
  // Twice the largest radius covers the widest possible pair, so the narrower search radius used
  // per atom is never cut by the grid.
  const NeighbourGrid grid(w, 2 * widest + BOND_TOLERANCE, asu_only);
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    const Atom& a = w.atoms[i];
    auto& list = out.neighbours[i];
    bool overflow = false;
    grid.visit(a.fractional, a.covalent_radius + widest + BOND_TOLERANCE,
               [&](const SiteCode& code, const Vec3& image, double d2) {
                 // Skips the atom itself but keeps its symmetry images, which can be real bonds
                 // across a symmetry element.
                 if (overflow || (code.atom == static_cast<int>(i) && code.identity())) return;
                 const double d = std::sqrt(d2);
                 if (d > bond_limit(a, w.atoms[static_cast<std::size_t>(code.atom)]) || d < limits.bond_lower) return;
                 // The neighbours kept are the first in site code order, not the nearest. The flag
                 // limits the message to one per atom.
                 if (list.size() == MAX_NEIGHBOURS) {
                   overflow = true;
                   out.messages.push_back(" Table overflow. some bonds have been skipped");
                   return;
                 }
                 list.push_back(make_neighbour(w, static_cast<int>(i), code, image));
               });
  }
  return out;
}

// Takes each pair of neighbours once, so 4 neighbours give up to 6 angles. The bond lists must
// come from the same working values, since the list index is the centre atom.
std::vector<Angle> find_angles(const Working& w, const BondSearch& bonds) {
  std::vector<Angle> out;
  for (std::size_t i = 0; i < bonds.neighbours.size(); ++i) {
    const auto& list = bonds.neighbours[i];
    for (std::size_t p = 0; p < list.size(); ++p)
      for (std::size_t q = p + 1; q < list.size(); ++q) {
        Angle angle = bond_angle(w, static_cast<int>(i), list[p], list[q]);
        // Drops pairs in the same direction, and those for which bond_angle returned 0 because a
        // distance was 0.
        if (angle.value > 0.0001) out.push_back(angle);
      }
  }
  return out;
}

Angle bond_angle(const Working& w, int centre, const Neighbour& na, const Neighbour& nb) {
  Angle angle{centre, na, nb, 0, 0, false};
  const double da = na.distance, db = nb.distance;
  if (da <= 0 || db <= 0) return angle;
  double c = 0;
  for (std::size_t k = 0; k < 3; ++k) c += na.delta[k] / da * (nb.delta[k] / db);
  // Rounding can push the cosine of a straight angle just past 1 in size, and acos would then
  // return NaN.
  c = std::clamp(c, -1.0, 1.0);
  angle.value = std::acos(c) * to_degrees;
  // The squared sine. The limit of 0.00001 applied to it below excludes angles within about 0.18
  // degrees of 0 or 180.
  const double s2 = 1 - c * c;
  const auto known = [&](const SiteCode& code) { return w.atoms[static_cast<std::size_t>(code.atom)].su_known; };
  // At 0 or 180 degrees the expression below has no value: that s.u. is not known either.
  angle.su_known =
      s2 >= 0.00001 && w.atoms[static_cast<std::size_t>(centre)].su_known && known(na.code) && known(nb.code);
  if (!angle.su_known) return angle;
  const auto vi = w.atoms[static_cast<std::size_t>(centre)].variances;
  const auto va = w.variances(na.code);
  const auto vb = w.variances(nb.code);
  double sum = 0;
  for (std::size_t k = 0; k < 3; ++k) {
    // Divided by da * db, gb is the change of the cosine as neighbour a moves and ga as neighbour
    // b moves, hence va goes with gb and vb with ga. The centre shifts both vectors and takes the
    // sum.
    const double ga = na.delta[k] - nb.delta[k] * (da / db) * c;
    const double gb = nb.delta[k] - na.delta[k] * (db / da) * c;
    sum += vi[k] * (ga + gb) * (ga + gb) + va[k] * gb * gb + vb[k] * ga * ga;
  }
  // The division by s2 turns the variance of the cosine into that of the angle. At 90 degrees with
  // both distances 1.5 and variances of 0.000001, sum is 0.000009 and the su about 0.076 degrees.
  angle.su = 57.295769 * std::sqrt(std::max(0.0, sum / (da * da * db * db * s2)));
  return angle;
}

// Lists pairs that are farther apart than a bond but within reach. A positive contact_limit
// replaces the sum of the contact radii, both for the grid and for the test on each pair.
std::vector<Contact> find_contacts(const Working& w, ContactMode mode, const Limits& limits) {
  std::vector<Contact> out;
  const double widest = limits.contact_limit > 0 ? limits.contact_limit : 2 * largest(w, &Atom::contact_radius);
  const NeighbourGrid grid(w, widest, false);
  for (std::size_t i = 0; i < w.atoms.size(); ++i) {
    const Atom& a = w.atoms[i];
    grid.visit(a.fractional, widest, [&](const SiteCode& code, const Vec3& image, double d2) {
      // A pair of different atoms is reported once, from the lower index. Images of the atom
      // itself are kept, apart from the atom in its own place.
      if (code.atom < static_cast<int>(i) || (code.atom == static_cast<int>(i) && code.identity())) return;
      const Atom& b = w.atoms[static_cast<std::size_t>(code.atom)];
      const double reach = limits.contact_limit > 0 ? limits.contact_limit : a.contact_radius + b.contact_radius;
      const double d = std::sqrt(d2);
      // A distance that find_bonds would accept as bonded is no contact, so both must share
      // bond_limit.
      if (d <= bond_limit(a, b) || d > reach) return;
      // In this mode a contact between two atoms exactly as listed is left out, while one that
      // needs an operator, inversion, lattice point or cell shift stays.
      if (mode == ContactMode::excluding_asu && code.op == 0 && code.lattice == 0 && !code.inverted &&
          code.t == std::array<int, 3>{})
        return;
      out.push_back({static_cast<int>(i), make_neighbour(w, static_cast<int>(i), code, image)});
    });
  }
  return out;
}

}  // namespace orvex::geom
