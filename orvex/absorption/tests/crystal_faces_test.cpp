// faces.def read and written as the crystal-faces window does, and the crystal polyhedron checked against
// an independent construction: a large box clipped by each face's half-space in Cartesian space (gemmi's
// cell for the face normals), whose volume and corners the polyhedron must reproduce.
#include "orvex/absorption/crystal_faces.hpp"

#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "orvex_test/temp_folder.hpp"

namespace orvex {
namespace {

// ---- the independent construction

using P3 = gemmi::Vec3;

struct Clipped {
  std::vector<std::vector<P3>> polygons;  // outward, counter-clockwise seen from outside

  double volume() const {
    double v = 0;
    for (const auto& poly : polygons)
      for (std::size_t i = 1; i + 1 < poly.size(); ++i) v += poly[0].dot(poly[i].cross(poly[i + 1]));
    return v / 6;
  }
  std::size_t corners() const {
    std::vector<P3> unique;
    for (const auto& poly : polygons)
      for (const P3& p : poly)
        if (std::none_of(unique.begin(), unique.end(), [&](const P3& q) { return (p - q).length() < 1e-7; }))
          unique.push_back(p);
    return unique.size();
  }
};

// The half-spaces n . p <= d (n of unit length) cut out of a box of 20 mm.
Clipped clip(const std::vector<std::pair<P3, double>>& planes) {
  Clipped c;
  const double s = 10;
  const P3 v[8] = {{-s, -s, -s}, {s, -s, -s}, {s, s, -s}, {-s, s, -s}, {-s, -s, s}, {s, -s, s}, {s, s, s}, {-s, s, s}};
  c.polygons = {{v[0], v[3], v[2], v[1]}, {v[4], v[5], v[6], v[7]}, {v[0], v[1], v[5], v[4]},
                {v[2], v[3], v[7], v[6]}, {v[1], v[2], v[6], v[5]}, {v[0], v[4], v[7], v[3]}};
  for (const auto& [n, d] : planes) {
    std::vector<std::vector<P3>> kept;
    std::vector<P3> cap;
    for (const auto& poly : c.polygons) {
      std::vector<P3> out;
      for (std::size_t i = 0; i < poly.size(); ++i) {
        const P3& a = poly[i];
        const P3& b = poly[(i + 1) % poly.size()];
        const double da = n.dot(a) - d, db = n.dot(b) - d;
        if (da <= 0) out.push_back(a);
        if ((da < 0 && db > 0) || (da > 0 && db < 0)) {
          const P3 x = a + (b - a) * (da / (da - db));
          out.push_back(x);
          cap.push_back(x);
        }
        if (std::abs(da) < 1e-12) cap.push_back(a);
      }
      if (out.size() >= 3) kept.push_back(out);
    }
    if (cap.size() >= 3) {
      P3 centre;
      for (const P3& p : cap) centre += p;
      centre = centre / static_cast<double>(cap.size());
      P3 u = (cap[0] - centre);
      for (const P3& p : cap)
        if ((p - centre).length() > u.length()) u = p - centre;
      u = u.normalized();
      const P3 w = n.cross(u);
      std::sort(cap.begin(), cap.end(), [&](const P3& a, const P3& b) {
        return std::atan2((a - centre).dot(w), (a - centre).dot(u)) <
               std::atan2((b - centre).dot(w), (b - centre).dot(u));
      });
      std::vector<P3> outline;
      for (const P3& p : cap)
        if (outline.empty() || (p - outline.back()).length() > 1e-9) outline.push_back(p);
      if (outline.size() > 1 && (outline.front() - outline.back()).length() < 1e-9) outline.pop_back();
      if (outline.size() >= 3) kept.push_back(outline);
    }
    c.polygons = std::move(kept);
  }
  return c;
}

Clipped independent(const gemmi::UnitCell& cell, const std::vector<CrystalFace>& faces) {
  std::vector<std::pair<P3, double>> planes;
  for (const CrystalFace& f : faces) {
    // The reciprocal vector h a* + k b* + l c* in gemmi's Cartesian frame.
    const P3 r = cell.frac.mat.transpose().multiply(P3(f.h, f.k, f.l));
    planes.emplace_back(r.normalized(), f.distance);
  }
  return clip(planes);
}

std::vector<CrystalFace> with(std::vector<CrystalFace> faces, std::initializer_list<CrystalFace> more) {
  faces.insert(faces.end(), more);
  return faces;
}

// ---- the polyhedron

TEST(CrystalPolyhedron, VolumeAndCornersAgreeWithClippedHalfSpaces) {
  struct Case {
    const char* name;
    xtalmath::UnitCell cell;
    std::vector<CrystalFace> faces;
    std::size_t vertices, edges;
  };
  // The pinacoids of a triclinic crystal (the cell of alert, P-1, 0.36 x 0.25 x 0.19 mm) cut by {011}
  // and {1-10}.
  const std::vector<CrystalFace> triclinic = {{1, 0, 0, 0.18},  {-1, 0, 0, 0.18},  {0, 1, 0, 0.125}, {0, -1, 0, 0.125},
                                              {0, 0, 1, 0.095}, {0, 0, -1, 0.095}, {0, 1, 1, 0.1},   {0, -1, -1, 0.1},
                                              {1, -1, 0, 0.15}, {-1, 1, 0, 0.15}};
  const Case cases[] = {
      {"cube", {10, 10, 10, 90, 90, 90}, default_crystal_faces(), 8, 12},
      {"monoclinic plate",
       {7.716, 8.6638, 10.8118, 90, 102.982, 90},
       {{1, 0, 0, 0.02}, {-1, 0, 0, 0.03}, {0, 1, 0, 0.2}, {0, -1, 0, 0.2}, {0, 0, 1, 0.15}, {0, 0, -1, 0.12}},
       8,
       12},
      {"cube with a corner cut", {10, 10, 10, 90, 90, 90}, with(default_crystal_faces(), {{1, 1, 1, 0.3}}), 10, 15},
      {"triclinic habit", {9.7438, 9.9224, 10.9840, 64.086, 78.354, 63.504}, triclinic, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PolyhedronBuild build = build_crystal_polyhedron(c.cell, c.faces);
    ASSERT_TRUE(build.ok) << build.status;
    const CrystalPolyhedron& p = build.polyhedron;
    const Clipped expected = independent(
        gemmi::UnitCell(c.cell.a(), c.cell.b(), c.cell.c(), c.cell.alpha(), c.cell.beta(), c.cell.gamma()), c.faces);
    EXPECT_EQ(p.vertices.size(), expected.corners());
    EXPECT_NEAR(p.volume(), expected.volume(), 1e-9 * expected.volume());
    if (c.vertices > 0) {
      EXPECT_EQ(p.vertices.size(), c.vertices);
      EXPECT_EQ(p.edges.size(), c.edges);
    }
    // Every outline is closed by edges, and each edge bounds exactly two faces.
    std::vector<int> bounding(p.edges.size());
    for (const std::vector<int>& outline : p.outlines) {
      ASSERT_GE(outline.size(), 3u);
      for (std::size_t i = 0; i < outline.size(); ++i) {
        const int a = std::min(outline[i], outline[(i + 1) % outline.size()]);
        const int b = std::max(outline[i], outline[(i + 1) % outline.size()]);
        const auto e = std::find_if(p.edges.begin(), p.edges.end(),
                                    [&](const CrystalEdge& edge) { return edge.first == a && edge.second == b; });
        ASSERT_NE(e, p.edges.end());
        ++bounding[static_cast<std::size_t>(e - p.edges.begin())];
      }
    }
    EXPECT_TRUE(std::all_of(bounding.begin(), bounding.end(), [](int n) { return n == 2; }));
  }
}

TEST(CrystalPolyhedron, DefaultCrystalListing) {
  const PolyhedronBuild build =
      build_crystal_polyhedron(xtalmath::UnitCell(10, 10, 10, 90, 90, 90), default_crystal_faces());
  ASSERT_TRUE(build.ok);
  for (const CrystalEdge& e : build.polyhedron.edges) EXPECT_NEAR(e.length, 0.4, 1e-12);
  for (const std::vector<int>& outline : build.polyhedron.outlines) EXPECT_EQ(outline.size(), 4u);
  // Faces 1, 3, 5 (x, y, z at +0.2 mm) meet in the first vertex found; face 1 is walked round from
  // vertex 1 along the first unused edge to a later vertex of its list: 1, 2, 4, 3.
  EXPECT_NE(build.listing.find("    1       0.20000     0.20000     0.20000       1  3  5\n"), std::string::npos)
      << build.listing;
  EXPECT_NE(build.listing.find("  12 edges defined by vertex pairs, with lengths in mm's\n"), std::string::npos);
  EXPECT_NE(build.listing.find("\n    1      1   0   0     1  2  4  3\n"), std::string::npos);
}

TEST(CrystalPolyhedron, FacesThatCloseNoCrystalAreRefused) {
  const xtalmath::UnitCell cubic(10, 10, 10, 90, 90, 90);
  struct Case {
    const char* name;
    std::vector<CrystalFace> faces;
    const char* status;
  };
  const Case cases[] = {
      {"a face outside a parallel one", with(default_crystal_faces(), {{1, 0, 0, 0.3}}),
       " ERROR - Faces do not define closed polyhedron"},
      {"a face touching one corner", with(default_crystal_faces(), {{1, 1, 1, 0.2 * std::sqrt(3.0)}}),
       " ERROR - Faces do not define closed polyhedron"},
      {"an open prism",
       {{1, 0, 0, 0.1}, {-1, 0, 0, 0.1}, {0, 1, 0, 0.1}, {0, -1, 0, 0.1}},
       " ERROR - Faces do not define closed polyhedron"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PolyhedronBuild build = build_crystal_polyhedron(cubic, c.faces);
    EXPECT_FALSE(build.ok);
    EXPECT_EQ(build.status, c.status);
  }
  // Faces listed in another order give the same corners.
  std::vector<CrystalFace> turned = with(default_crystal_faces(), {{1, 1, 1, 0.3}});
  std::reverse(turned.begin(), turned.end());
  const PolyhedronBuild build = build_crystal_polyhedron(cubic, turned);
  ASSERT_TRUE(build.ok);
  EXPECT_EQ(build.polyhedron.vertices.size(), 10u);
  EXPECT_EQ(build.polyhedron.outlines.front().size(), 3u);  // the 111 face, now first, is a triangle
}

// ---- the view

TEST(CrystalView, DefaultCrystalSeenSquareOnAndPicked) {
  const PolyhedronBuild build =
      build_crystal_polyhedron(xtalmath::UnitCell(10, 10, 10, 90, 90, 90), default_crystal_faces());
  ASSERT_TRUE(build.ok);
  CrystalView view;
  const CrystalImage image =
      project_crystal(build.polyhedron, view, CrystalImageMode::single, 400, 400, {128, 128, 255});
  // Only 0 0 -1 faces the viewer, square-on: shade (180 - 90) / 210 + 0.375 of the fill colour.
  for (std::size_t f = 0; f < 6; ++f) EXPECT_EQ(image.visible[f] != 0, f == 5) << f;
  EXPECT_EQ(image.shade[5], (std::array<int, 3>{103, 103, 205}));
  // The scale fills the region with the whole crystal; zoom 0.6 leaves 240 pixels of the 400 centred.
  EXPECT_DOUBLE_EQ(view.scale, 400 / 0.4);
  for (const auto& pixel : image.pixels) {
    EXPECT_EQ(std::abs(pixel[0] - 200), 120);
    EXPECT_EQ(std::abs(pixel[1] - 200), 120);
  }
  EXPECT_EQ(pick_face(build.polyhedron, image, 200, 200), 5);
  EXPECT_EQ(pick_face(build.polyhedron, image, 320, 320), 5);  // a corner counts as inside
  EXPECT_EQ(pick_face(build.polyhedron, image, 10, 10), -1);
  EXPECT_EQ(picked_face_text(build.polyhedron, image, 5),
            "FACE  6 : Indices    0   0  -1 : D =   0.200 mm : Plane-normal is    0.00 deg to view direction");
  EXPECT_EQ(picked_face_text(build.polyhedron, image, -1), "Point not inside crystal");

  // A quarter turn about the screen's y axis brings the face 1 0 0 (x points away after the turn) in view.
  view.rotate(2, 90);
  const CrystalImage turned =
      project_crystal(build.polyhedron, view, CrystalImageMode::single, 400, 400, {128, 128, 255});
  EXPECT_TRUE(turned.visible[0] || turned.visible[1]);
  EXPECT_FALSE(turned.visible[5]);
  const xtalmath::Mat3 r = axis_rotation({0, 0, 1}, 90);
  EXPECT_NEAR(r[1], 1.0, 1e-5);  // x turns onto y
  EXPECT_NEAR(r[3], -1.0, 1e-5);
}

// ---- faces.def

TEST(FacesDef, CardsAsTheWindowReadsThem) {
  orvex_test::TempFolder folder;
  struct Case {
    const char* name;
    std::string text;
    const char* status;  // "" when the read succeeds
    std::size_t faces;
  };
  std::string many = "CELL 10 10 10 90 90 90\n";
  for (int i = 0; i < 201; ++i) many += "FACE 1 0 0 0.1\n";
  many += "ABSC 3.5\n";
  const Case cases[] = {
      {"seven-number cell", "TITL  crystal\nCELL 0.71073 10 11 12 90 100 90\nFACE 1 0 0 0.2\n", "", 1},
      // Saved by an editor that puts a UTF-8 byte-order mark before the first card.
      {"byte-order mark",
       "\xEF\xBB\xBF"
       "CELL 10 11 12 90 100 90\nFACE 1 0 0 0.2\n",
       "", 1},
      {"lower-case keywords", "cell 10 11 12\nface 1.0 0 0 0.2 5\nabsc 1.25\n", "", 1},
      {"zero indices left out", "CELL 10 10 10\nFACE 0 0 0 0.2\nFACE 1 0 0 0.2 5 6\n", "", 1},
      {"negative distance", "CELL 10 10 10\nFACE 1 0 0 -0.1\n", " FACE distance is negative !", 1},
      {"short cell", "CELL 10 10\nFACE 1 0 0 0.1\n", " Insufficient information on CELL card", 0},
      {"bad cell", "CELL 10 x 10\n", " Format error on CELL instruction", 0},
      // A cell that no crystal has, in the words every reader of a CELL card uses, with the file and the line.
      {"flat cell", "TITL flat\nCELL 10 10 10 120 120 120\nFACE 1 0 0 0.1\n",
       " the CELL card of faces.def (line 2) gives no cell (cell angles that close no cell: alpha = 120, beta = 120, "
       "gamma = 120)",
       1},
      {"no cell", "FACE 1 0 0 0.1\n", " No CELL card found", 1},
      {"no faces", "CELL 10 10 10\nREM nothing\nFACE 1 0 0\n", " No FACE cards found", 0},
      {"blank lines only", "\n   \n", " Error reading file faces.def - Empty file ?", 0},
      {"line of commas", "CELL 10 10 10\n,,,\nFACE 1 0 0 0.1\n", "", 1},
      {"201 faces", many, "", 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    folder.write("faces.def", c.text);
    const FacesRead read = read_faces_def(folder / "faces.def");
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.ok, std::string(c.status).empty());
    EXPECT_EQ(read.def.faces.size(), c.faces);
    EXPECT_FALSE(read.missing);
  }
  folder.write("faces.def", "TITL  crystal\nCELL 0.71073 10 11 12 90 100 90\nface 1.0 0 0 0.2 5\n");
  FacesRead read = read_faces_def(folder / "faces.def");
  EXPECT_EQ(read.def.title, "crystal");
  EXPECT_EQ(read.def.cell.parameters(), (std::array<double, 6>{10, 11, 12, 90, 100, 90}));
  EXPECT_EQ(read.def.faces[0].marker, 5);
  folder.write("faces.def", many);
  EXPECT_EQ(read_faces_def(folder / "faces.def").def.mu, 0.0);  // the ABSC card after the 201st face is unread
  EXPECT_TRUE(read_faces_def(folder / "absent.def").missing);
}

TEST(FacesDef, WrittenFileReadsBackTheSameFaces) {
  orvex_test::TempFolder folder;
  const std::vector<CrystalFace> faces = {{1, 0, 0, 0.125}, {-1, 1, 2, 0.05}, {0, 0, -1, 1.5}};
  const std::string text =
      faces_def_text("sucrose", xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90, 102.982, 90), faces, 0.0145);
  EXPECT_EQ(text.substr(text.find("\nCELL")),
            "\nCELL      7.716    8.664   10.812    90.00   102.98    90.00\n"
            "FACE     1   0   0     0.125\nFACE    -1   1   2     0.050\nFACE     0   0  -1     1.500\n"
            "ABSC      0.015\n");
  folder.write("faces.def", text);
  const FacesRead read = read_faces_def(folder / "faces.def");
  ASSERT_TRUE(read.ok) << read.status;
  ASSERT_EQ(read.def.faces.size(), faces.size());
  for (std::size_t i = 0; i < faces.size(); ++i) EXPECT_EQ(face_row(read.def.faces[i]), face_row(faces[i]));
  EXPECT_EQ(read.def.title, "sucrose");
}

}  // namespace
}  // namespace orvex
