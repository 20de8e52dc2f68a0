// The transmission of a crystal polyhedron integrated analytically (de Meulenaer & Tompa, Acta Cryst. 19
// (1965) 1014-1018). For given beams the crystal falls into convex cells in each of which the incident beam
// enters by one face and the diffracted beam leaves by one face; in such a cell the path length is a linear
// function of the position, and exp(-mu L) integrates over each tetrahedron of the cell in closed form.
// The result is exact to rounding whatever the shape and however strongly the crystal absorbs, where a grid
// of points misses the kinks of the path lengths and the steep fall of the beam near the faces.
#pragma once

#include <vector>

#include "orvex/absorption/crystal_faces.hpp"
#include "xtalmath/unit_cell.hpp"

namespace gaussian {

// A convex polytope: its vertices, and its faces each as the cycle of its vertices (face f is
// loop[start[f]] ... loop[start[f + 1] - 1]).
struct ConvexPolytope {
  std::vector<xtalmath::Vec3> vertices;
  std::vector<int> start{0};
  std::vector<int> loop;
  int faces() const { return static_cast<int>(start.size()) - 1; }
};

// The crystal polyhedron in Cartesian coordinates (the frame of the cell's c_along_z orthogonalisation),
// lengths in the unit of the face distances; its faces in the order of faces.def.
struct CrystalBody {
  xtalmath::Mat3 orthogonalisation{};   // Cartesian (Å) = M x for coordinates along a, b, c
  std::vector<xtalmath::Vec3> normals;  // unit outward normals
  std::vector<double> distances;        // n . r = d on the face
  ConvexPolytope shape;
  std::vector<std::vector<int>> neighbours;  // per face, the faces that share an edge with it
  double volume = 0;
  double diameter = 0;  // the longest distance between two vertices
};

// The body of a polyhedron that build_crystal_polyhedron made (faces, vertices and outlines).
CrystalBody crystal_body(const orvex::CrystalPolyhedron& polyhedron);

struct BodyTransmission {
  double a = 0;                // the transmission factor
  double tbar = 0;             // the absorption-weighted mean path length
  double longest_mu_path = 0;  // mu times the longest path through the crystal for these beams
};

// p: the reversed incident beam, q: the diffracted beam, both Cartesian unit vectors; mu in the reciprocal
// unit of the body's lengths.
BodyTransmission body_transmission(const CrystalBody& body, double mu, const xtalmath::Vec3& p,
                                   const xtalmath::Vec3& q);

}  // namespace gaussian
