// The geometry of a structure model with standard uncertainties: the working values of a run (cell,
// orthogonalisation, each atom's orthogonal position and variances), the neighbour search over every
// symmetry image by a cell grid, bonds, angles, contacts, torsion angles and least-squares planes.
//
// The model is taken as the loaded model holds it (GX conventions after SHELX2GX or MDLIN: angles as
// cosines with the su of the cosines, U in the order U11 U22 U33 U12 U13 U23). Atoms are numbered from
// 0 here; the listing and the tables give labels only.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "orvex/model/structure_model.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex::geom {

using xtalmath::Mat3;
using xtalmath::Vec3;

// The neighbour list of one atom holds at most this many bonds; more are reported and skipped.
inline constexpr std::size_t MAX_NEIGHBOURS = 15;
// Room for planes and lines of one run.
inline constexpr std::size_t MAX_PLANES = 21;
// Atoms of one plane definition.
inline constexpr std::size_t MAX_PLANE_ATOMS = 20;
// The covalent radii of the element table are single-bond radii; a bond may be this much longer
// than their sum (aromatic, strained and polar bonds are).
inline constexpr double BOND_TOLERANCE = 0.4;

struct Atom {
  std::string label;
  int type = 0;  // 1-based scattering type, 0 none
  Vec3 fractional{}, fractional_su{};
  Vec3 orthogonal{};
  // Orthogonal variances V11 V22 V33 V12 V13 V23 (Å²).
  std::array<double, 6> variances{};
  double covalent_radius = 0, contact_radius = 0;
  std::array<double, 6> u{}, u_su{};  // GX order U11 U22 U33 U12 U13 U23; Uiso in u[0]
  // Whether the s.u. of the position are known (working_values decides): a value worked out from atoms of
  // which one has none has no s.u. either.
  bool su_known = false;
  bool isotropic() const { return u[1] <= 1e-6; }
  double mean_variance() const { return (variances[0] + variances[1] + variances[2]) / 3; }
};

// Where a neighbour lies: atom, operator, lattice point, inversion and whole-cell translation, each
// in a field of its own (no packed code, so no translation or operator number can overflow it).
struct SiteCode {
  int atom = 0;
  int op = 0;       // 0-based operator of the model; 0 the identity
  int lattice = 0;  // 0-based lattice point
  bool inverted = false;
  std::array<int, 3> t{};
  bool identity() const { return op == 0 && lattice == 0 && !inverted && t == std::array<int, 3>{}; }
  friend bool operator==(const SiteCode&, const SiteCode&) = default;
  friend auto operator<=>(const SiteCode&, const SiteCode&) = default;
};

// The working values of one run.
struct Working {
  xtalmath::UnitCell cell;
  std::array<double, 6> cell_su{};  // a b c (Å), alpha beta gamma (degrees)
  bool cartesian = false;           // a = b = c = 1: coordinates taken as Cartesian Å, scaled by 0.1
  Mat3 m{};                         // orthogonalisation, column by column (a along x, b in the xy plane)
  Mat3 m_inverse{};
  double volume = 0, volume_su = 0;
  Vec3 reciprocal{};  // a*, b*, c*
  std::vector<Atom> atoms;
  std::vector<xtalmath::RealSymOp> operators;  // [0] the identity
  std::vector<Vec3> lattice;                   // [0] the origin
  bool centrosymmetric = false;                // the inversion is applied besides the operators
  std::string title;
  bool atoms_su = false;  // some atom has an s.u. of its position (a refined model, not a .res or .ins)
  bool cell_su_given() const;

  // The whole operation of a site code: x -> v (R x + t) + L + T.
  xtalmath::RealSymOp operation(const SiteCode& code) const;
  Vec3 fractional(const SiteCode& code) const;
  Vec3 orthogonal(const Vec3& fractional) const;
  // The orthogonal variances of an atom carried by the rotation of an operation.
  std::array<double, 6> variances(const SiteCode& code) const;
};

// The working values of a model: cell and su (angles back from cosines where the model holds them),
// orthogonalisation, volume with su, reciprocal lengths, and per atom the orthogonal position and the
// orthogonal variances from the fractional ones with the cell cosines as correlation coefficients.
// A riding atom's Uiso in its SHELX code (-0.5 to -5: that many times the Ueq of the last atom before it
// that is not a hydrogen) becomes the value it stands for. A label that several atoms share is
// qualified by the atom's residue where it has one, as a refinement listing does: C1 of residue 2 is
// C1_2 (without the brackets of the bracket form, which the suffix would not fit beside).
// An atom's s.u. are known when it has one, or when it is no hydrogen atom of a model whose other atoms
// have theirs: symmetry fixes its position exactly. A hydrogen atom without them rides on its neighbour,
// and its place is no measured one (a refinement publishes its distances and angles without s.u.).
Working working_values(const StructureModel& model);

// The equivalent isotropic U of an atom (Uiso for an isotropic one), in the working cell.
double equivalent_u(const Working& w, const Atom& a);

// Where the s.u. of a distance comes from.
enum class SuSource {
  none,       // not known: an atom has none, and the cell cannot stand for them; su is 0
  cell_only,  // neither atom has any (a .res or .ins): the cell's s.u. alone, a lower bound
  model,      // both atoms' and the cell's
};

// A neighbour of a central atom.
struct Neighbour {
  SiteCode code;
  Vec3 fractional{};  // position of the image
  Vec3 delta{};       // orthogonal central minus neighbour
  double distance = 0, su = 0;
  SuSource su_source = SuSource::none;
};

// Farther from the origin than this, in cells, a position is no atom's: beyond it the cell numbers of the
// search overflow and the place within the cell is lost to rounding, which would make up bonds.
inline constexpr double FARTHEST_POSITION = 1000.0;

// Whether a fractional position can take part in a distance search: finite and within FARTHEST_POSITION.
bool searchable_position(const Vec3& fractional);

// The distance search: every image of every atom within a radius of a point, through a grid of cells
// over the unit cell that holds the images of the whole cell once. Images and points that are not
// searchable_position() take no part: they are found nowhere and find nothing.
class NeighbourGrid {
 public:
  // Images of all atoms under all operators (only the identity with `asu_only`), all lattice points
  // and the inversion of a centrosymmetric model; images that fall on one another (atoms on special
  // positions) are kept once. `radius` is the largest distance that will be asked for.
  NeighbourGrid(const Working& w, double radius, bool asu_only);
  // Every image within `radius` (at most the grid's) of the position, ordered by atom, operator,
  // lattice point, inversion and translation. The callback gets the code, the image's fractional
  // position and the squared distance.
  void visit(const Vec3& fractional, double radius,
             const std::function<void(const SiteCode&, const Vec3&, double)>& found) const;
  std::size_t image_count() const { return images_.size(); }

 private:
  struct Image {
    SiteCode code;  // translation part: what takes the image into the unit cell
    Vec3 wrapped{};
  };
  const Working& w_;
  double radius_;
  std::array<int, 3> bins_{};
  std::array<double, 3> spacing_{};  // interplanar spacings d_k = 1/a*_k
  std::vector<Image> images_;
  std::vector<std::vector<std::size_t>> cells_;
};

// The search limits of a run: bonds from `bond_lower` to the sum of covalent radii (plus the
// tolerance), contacts beyond that up to the sum of contact radii, or up to `contact_limit` when it is
// not zero.
struct Limits {
  double bond_lower = 0.01;
  double contact_limit = 0;
};

// The distance of a central atom and an image with its s.u. from both atoms' orthogonal variances
// (the image's carried by its operation) and the cell's s.u.; from the cell's alone where neither atom
// has s.u., and none where one of them has none and the other has.
Neighbour make_neighbour(const Working& w, int central, const SiteCode& code, const Vec3& image);

struct BondSearch {
  std::vector<std::vector<Neighbour>> neighbours;  // per atom, in search order
  std::vector<std::string> messages;               // overflows
};
BondSearch find_bonds(const Working& w, bool asu_only, const Limits& limits);

struct Angle {
  int centre = 0;
  Neighbour a, b;
  double value = 0, su = 0;  // degrees; su 0 when it is not known
  bool su_known = false;     // all three atoms have known s.u.
};
// The angles at each atom between every pair of its neighbours (list order), those of 0 degrees left
// out.
std::vector<Angle> find_angles(const Working& w, const BondSearch& bonds);
// The angle at `centre` between two of its neighbours, with its s.u. from the diagonal variances (none
// unless all three atoms have known s.u.: the cell's s.u. do not enter an angle).
Angle bond_angle(const Working& w, int centre, const Neighbour& a, const Neighbour& b);

struct Contact {
  int central = 0;
  Neighbour n;
};
enum class ContactMode { excluding_asu, all };
// Non-bonded contacts: from the bond limit up to the contact limit, each pair once (partner atom not
// below the central one); `excluding_asu` keeps only those that involve a symmetry operation.
std::vector<Contact> find_contacts(const Working& w, ContactMode mode, const Limits& limits);

struct Torsion {
  std::array<SiteCode, 4> sites;  // relative to the second atom at its identity position
  double value = 0, su = 0;       // degrees; su 0 when it is not known (an atom without known s.u.)
};
// Every torsion A-B-C-D along bonded chains (B at its identity position), each once: a torsion found
// again in reverse order, or as a symmetry copy, is not repeated. Collinear bond pairs give none.
std::vector<Torsion> find_torsions(const Working& w, const BondSearch& bonds);

// A least-squares plane (three or more atoms) or line (two).
struct Plane {
  std::vector<int> atoms;
  bool centrosymmetric = false;  // through the origin, with the atoms' inversion images
  bool line = false;
  Vec3 centroid{};
  Vec3 normal{};  // or the line's direction
  double eigenvalue = 0;
  double distance_to_origin = 0;  // c . n
  double line_length = 0;
  Mat3 inertia{};  // tensor of inertia, column by column
  Mat3 axes{};     // eigenvectors in the columns, the normal last
  std::vector<double> weights;
  // Per atom of the model: coordinates on the inertial axes (zi the deviation) and the s.u. of zi.
  std::vector<Vec3> inertial;
  std::vector<double> deviation_su;
  double sum_squares = 0, chi_squared = 0;
  int degrees_of_freedom = 0;
};
// Weights 3/(V11+V22+V33)/100 (1 for atoms without variances).
Plane mean_plane(const Working& w, const std::vector<int>& atoms, bool centrosymmetric);
// Angle between two normals or lines in degrees (0 to 180).
double angle_between(const Plane& p, const Plane& q);

}  // namespace orvex::geom
