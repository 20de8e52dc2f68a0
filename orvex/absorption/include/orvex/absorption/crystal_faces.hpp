// The crystal's shape as the numerical absorption corrections see it: the bounding faces of faces.def
// (Miller indices and the perpendicular distance of each face plane from a reference point inside the
// crystal) and the convex polyhedron they enclose.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "xtalmath/unit_cell.hpp"

namespace orvex {

// One bounding face. The indices stay as read (a file may give them as reals); the distance is in mm.
struct CrystalFace {
  double h = 0, k = 0, l = 0;
  double distance = 0;
  int marker = 3;  // the drawing's colour choice: 3 is the shaded fill, 1-16 a palette colour
};

inline constexpr std::size_t max_crystal_faces = 200;

// The contents of faces.def that the crystal-faces window uses.
struct FacesDef {
  std::string title;        // columns 5-80 of the TITL card
  xtalmath::UnitCell cell;  // 1, 1, 1, 90, 90, 90 until a CELL card is read
  std::vector<CrystalFace> faces;
  double mu = 0;  // mm-1, from ABSC; 0 when none was read
};

// The outcome of reading faces.def: `ok` with the faces, else the status text of the failure (one
// leading blank, as the window shows it). `missing` tells a file that is not there from the others.
struct FacesRead {
  FacesDef def;
  bool ok = false;
  bool missing = false;
  std::string status;
};

// Reads faces.def: keywords in either case, cards in any order, blank lines and unknown cards skipped,
// at most 200 faces (the 201st FACE card ends the reading). A FACE card with an undecodable value or
// with indices 0 0 0 is left out.
FacesRead read_faces_def(const std::filesystem::path& file);

// The face as a row of the window's face list: h, k, l rounded in 4 columns each, d in F10.3.
std::string face_row(const CrystalFace& face);

// faces.def as the window writes it: TITL with the 80-character title, CELL with the given cell, one FACE
// card per face (its list row) and ABSC with mu.
std::string faces_def_text(std::string_view title, const xtalmath::UnitCell& cell,
                           const std::vector<CrystalFace>& faces, double mu);

// The six faces {100} at 0.2 mm offered when a project has no faces.def.
std::vector<CrystalFace> default_crystal_faces();

// ---- the polyhedron

inline constexpr std::size_t max_crystal_vertices = 100;
inline constexpr std::size_t max_crystal_edges = 200;
inline constexpr std::size_t max_faces_per_vertex = 20;

struct CrystalVertex {
  // n . x = d for each of its faces: the point x1 a + x2 b + x3 c, in mm when a, b, c are in Å.
  xtalmath::Vec3 x{};
  std::vector<int> faces;  // the faces (0-based) whose planes pass through it, ascending
};

struct CrystalEdge {
  int first = 0, second = 0;  // vertex numbers (0-based), the lower first
  double length = 0;          // mm
};

struct CrystalPolyhedron {
  xtalmath::UnitCell cell;
  std::vector<CrystalFace> faces;
  std::vector<xtalmath::Vec3> normals;  // (h, k, l) / |d*(hkl)|: unit length in the metric G*
  std::vector<CrystalVertex> vertices;
  std::vector<CrystalEdge> edges;
  std::vector<std::vector<int>> outlines;  // per face, its vertices in cyclic order

  // Cartesian position (mm) of a vertex in the frame with z along c and y in the b,c plane.
  xtalmath::Vec3 cartesian(int vertex) const;
  // The enclosed volume in mm^3.
  double volume() const;
};

// The outcome of the construction: `ok` with the polyhedron and its listing faces.lst, else the
// status text of the failure (the listing then holds what was written before it).
struct PolyhedronBuild {
  CrystalPolyhedron polyhedron;
  bool ok = false;
  std::string status;
  std::string listing;
  // A face whose vertices could not be joined into an outline: its number (1-based) and vertices
  // (1-based), as reord.err records them. Empty otherwise.
  std::string outline_error;
};

// Every point common to three face planes that lies inside all other faces becomes a vertex (points
// within 1e-5 of a plane lie on it); edges join vertices that share two faces; the faces' outlines are
// ordered around each face; the result must satisfy Euler's relation V + F - E = 2.
PolyhedronBuild build_crystal_polyhedron(const xtalmath::UnitCell& cell, const std::vector<CrystalFace>& faces);

// ---- the view of the crystal-faces window

// The right-handed turn about |axis| by |degrees|; the identity for a null axis or angle.
xtalmath::Mat3 axis_rotation(const xtalmath::Vec3& axis, double degrees);

// How the crystal is seen: the view matrix (screen x to the right, y downwards, z the depth), the zoom
// and the screen scale in pixels per mm, fixed at the first drawing after the faces were read.
struct CrystalView {
  xtalmath::Mat3 matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  double zoom = 0.6;
  double scale = 0;  // 0 until worked out
  // Turn the view about the screen's x (1), y (2) or depth (3) axis.
  void rotate(int axis, double degrees);
};

enum class CrystalImageMode { single, stereo_left, stereo_right };

// One projected image: the vertices' pixels, and per face whether it faces the viewer, its angle to the
// viewing direction (degrees) and its shade of the fill colour.
struct CrystalImage {
  std::vector<std::array<int, 2>> pixels;
  std::vector<char> visible;
  std::vector<double> angle;
  std::vector<std::array<int, 3>> shade;
  int dash = 8;
};

// Projects the polyhedron into a region of width x height pixels; works out view.scale when it is 0.
CrystalImage project_crystal(const CrystalPolyhedron& polyhedron, CrystalView& view, CrystalImageMode mode, int width,
                             int height, const std::array<int, 3>& fill);

// Whether (x, y) lies inside the closed polygon (on a corner counts as inside).
bool inside_outline(double x, double y, const std::vector<std::array<int, 2>>& points);

// The last face visible in |image| whose outline holds the pixel; -1 for none.
int pick_face(const CrystalPolyhedron& polyhedron, const CrystalImage& image, int x, int y);

// The status line of a picked face (0-based number), or "Point not inside crystal" for -1.
std::string picked_face_text(const CrystalPolyhedron& polyhedron, const CrystalImage& image, int face);

}  // namespace orvex
