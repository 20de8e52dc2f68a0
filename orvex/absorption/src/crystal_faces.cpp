/*
 * Reads a crystal given as a cell and plane faces, builds the solid they enclose, and projects it
 * for drawing and picking. read_faces_def turns the cards into a cell, faces and a coefficient.
 * build_crystal_polyhedron finds corners and edges, checks that they close, and orders the corners
 * round each face, with each step using what the one before left in the polyhedron. Corners are
 * held along the cell axes, scaled so that multiplying by a, b and c gives mm. project_crystal
 * fills in the view's scale when it is not yet set, and pick_face and picked_face_text need the
 * image it made of the same polyhedron.
 */
#include "orvex/absorption/crystal_faces.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/crystal_cell.hpp"
#include "xtalmath/matrix.hpp"

namespace orvex {

namespace {

namespace fs = std::filesystem;
using xtalmath::Mat3;
using xtalmath::Vec3;

// Columns past this are dropped on reading, and the title is cut or padded to it on writing.
constexpr std::size_t card_width = 80;

// A run of blanks, commas and tabs counts as one separator, so no field is ever empty: "FACE 1,0,
// 0 0.2" gives five fields.
std::vector<std::string> fields_of(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == ',' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != ',' && line[i] != '\t') ++i;
    if (i > start) fields.emplace_back(line.substr(start, i - start));
  }
  return fields;
}

// The whole field must be a finite number, so "0.2mm" is refused. The value is overwritten even on
// refusal, so a caller must not use it then.
bool real_of(const std::string& field, double& value) {
  char* end = nullptr;
  value = std::strtod(field.c_str(), &end);
  return end != field.c_str() && *end == '\0' && std::isfinite(value);
}

bool integer_of(const std::string& field, int& value) {
  char* end = nullptr;
  const long v = std::strtol(field.c_str(), &end, 10);
  // The bounds also catch numbers too long for strtol, which returns its largest or smallest value
  // for them. On refusal the caller's value stays as it was.
  if (end == field.c_str() || *end != '\0' || v < -1000000 || v > 1000000) return false;
  value = static_cast<int>(v);
  return true;
}

std::string trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  return std::string(text.substr(first, text.find_last_not_of(' ') - first + 1));
}

// What was read before the failure stays in the result, and the message gets a leading blank.
FacesRead failed(FacesRead read, std::string_view message) {
  read.ok = false;
  read.status = " " + std::string(message);
  return read;
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Matrices here are column-major: m[3] is row 0, column 1. Indexing by rows would silently apply
// the transpose.
Vec3 times(const Mat3& m, const Vec3& v) {
  return {m[0] * v[0] + m[3] * v[1] + m[6] * v[2], m[1] * v[0] + m[4] * v[1] + m[7] * v[2],
          m[2] * v[0] + m[5] * v[1] + m[8] * v[2]};
}

Vec3 cross(const Vec3& a, const Vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The solution of the three plane equations rows . x = d; false for planes that meet in no single point.
bool intersection(const Vec3& n1, const Vec3& n2, const Vec3& n3, const Vec3& d, Vec3& x) {
  // Cramer's rule in vector form: x is the sum of each distance times the cross product of the
  // other two normals, divided by the triple product.
  const Vec3 c23 = cross(n2, n3), c31 = cross(n3, n1), c12 = cross(n1, n2);
  const double det = dot(n1, c23);
  // The triple product vanishes when two planes are parallel, such as (1 0 0) and (-1 0 0), or
  // when all three share a direction. Such a triple gives no corner.
  if (std::abs(det) < 1e-20) return false;
  for (int i = 0; i < 3; ++i) x[i] = (d[0] * c23[i] + d[1] * c31[i] + d[2] * c12[i]) / det;
  return true;
}

double edge_length(const xtalmath::UnitCell& cell, const Vec3& p, const Vec3& q) {
  const Vec3 dx{p[0] - q[0], p[1] - q[1], p[2] - q[2]};
  // The metric tensor gives lengths directly from differences along oblique axes. The lower bound
  // of zero keeps a rounding error from reaching the square root.
  return std::sqrt(std::max(0.0, dot(dx, times(cell.metric(), dx))));
}

long rounded(double v) { return std::lround(v); }

}  // namespace

// Card errors end the reading at once, while an absent file is also flagged as missing so that the
// caller can tell the two apart. Faces with too few or unreadable numbers are skipped rather than
// refused.
FacesRead read_faces_def(const fs::path& file) {
  FacesRead read;
  std::error_code ec;
  if (!fs::exists(file, ec)) {
    read.missing = true;
    return failed(std::move(read), "Error reading file faces.def - Empty file ?");
  }
  std::ifstream in(file);
  if (!in) return failed(std::move(read), "Error reading file faces.def - Empty file ?");
  syskit::skip_byte_order_mark(in);
  bool cell_read = false;
  // The wavelength a CELL card of seven numbers leads with; none on a card of six.
  double cell_wavelength = 0;
  bool cell_has_wavelength = false;
  int lines = 0, line_number = 0, cell_line = 0;
  std::string raw;
  while (std::getline(in, raw)) {
    ++line_number;
    // Lines ended by carriage return and line feed would otherwise keep the return in their last
    // field, and real_of would refuse it.
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    std::string line = raw.substr(0, std::min(raw.size(), card_width));
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    // Counts non-blank cards of any kind, so that an empty file can be told from one that merely
    // lacks a CELL card.
    ++lines;
    // Only the first four columns are raised to capitals, which lets keywords be typed in either
    // case and leaves the title as it was written.
    for (std::size_t i = 0; i < std::min<std::size_t>(4, line.size()); ++i)
      if (line[i] >= 'a' && line[i] <= 'z') line[i] = static_cast<char>(line[i] - 'a' + 'A');
    const std::vector<std::string> fields = fields_of(line);
    if (fields.empty()) continue;  // commas alone
    // Four characters decide, so a card beginning with FACES is read as FACE.
    const std::string keyword = fields.front().substr(0, 4);
    const std::size_t n = fields.size();
    if (keyword.rfind("REM", 0) == 0) continue;
    if (keyword == "TITL") {
      read.def.title = line.size() > 4 ? trimmed(std::string_view(line).substr(4)) : std::string();
    } else if (keyword == "CELL") {
      if (n < 4) return failed(std::move(read), "Insufficient information on CELL card");
      // Numbers the card leaves out keep these values: "CELL 5 6 7" is a cell with three right
      // angles.
      std::array<double, 6> p{1, 1, 1, 90, 90, 90};
      // Seven numbers lead with the wavelength, which nothing here needs but which is held to the bound of
      // every CELL card.
      const std::size_t first = n == 8 ? 2 : 1;
      cell_has_wavelength = n == 8;
      if (cell_has_wavelength && !real_of(fields[1], cell_wavelength))
        return failed(std::move(read), "Format error on CELL instruction");
      for (std::size_t i = first, j = 0; i < n && j < 6; ++i, ++j)
        if (!real_of(fields[i], p[j])) return failed(std::move(read), "Format error on CELL instruction");
      read.def.cell = xtalmath::UnitCell(p);
      cell_read = true;
      // Kept for the fault message after the loop. With several CELL cards the last one read
      // supplies both the cell and this number.
      cell_line = line_number;
    } else if (keyword == "FACE") {
      if (n < 5) continue;
      CrystalFace face;
      if (!real_of(fields[1], face.h) || !real_of(fields[2], face.k) || !real_of(fields[3], face.l) ||
          !real_of(fields[4], face.distance))
        continue;
      // Three zero indices give no plane direction, so the card is passed over.
      if (std::abs(face.h) + std::abs(face.k) + std::abs(face.l) == 0) continue;
      // The indices are written back as whole numbers (faces.def, PLATON's cards, the listing).
      const double indices[3] = {face.h, face.k, face.l};
      for (std::size_t i = 0; i < 3; ++i)
        if (!fortio::whole_number(indices[i]))
          return failed(std::move(read),
                        fortio::whole_number_refusal("FACE index", indices[i], file.filename().string(), line_number,
                                                     fields[i + 1])
                            .what());
      // A face beyond the limit ends the reading without an error, and the cards after it are not
      // looked at.
      if (read.def.faces.size() == max_crystal_faces) break;
      // The marker counts only as the sixth and last field, and an unreadable one becomes 3.
      // Without that field the marker keeps the default it has in CrystalFace.
      if (n == 6 && !integer_of(fields[5], face.marker)) face.marker = 3;
      read.def.faces.push_back(face);
      // The volume and the inside test measure from a reference point within the crystal, which a
      // negative distance would put on the wrong side of the face.
      if (face.distance < 0) return failed(std::move(read), "FACE distance is negative !");
    } else if (keyword == "ABSC") {
      double mu = 0;
      // An unreadable coefficient leaves the earlier value in place instead of failing the file.
      if (n >= 2 && real_of(fields[1], mu)) read.def.mu = mu;
    }
  }
  if (in.bad()) return failed(std::move(read), "Error reading file faces.def - Empty file ?");
  // The broadest cause is tested first, so an empty file is not reported as one without a CELL
  // card.
  if (lines == 0) return failed(std::move(read), "Error reading file faces.def - Empty file ?");
  if (!cell_read) return failed(std::move(read), "No CELL card found");
  if (read.def.faces.empty()) return failed(std::move(read), "No FACE cards found");
  // A crystal in a cell that closes no lattice has no shape: the faces cannot be placed. Said as every
  // reader of a CELL card says it.
  const std::string name = file.filename().string();
  const xtalmath::CardPlace place{"the CELL card", name, cell_line};
  const std::array<double, 6>& p = read.def.cell.parameters();
  // The wavelength joins the check only when the card gave one, since otherwise the variable still
  // holds its starting zero.
  if (std::string fault = cell_has_wavelength ? xtalmath::cell_card_fault(cell_wavelength, p, place)
                                              : xtalmath::cell_card_fault(p, place);
      !fault.empty())
    return failed(std::move(read), fault);
  read.ok = true;
  return read;
}

// Three indices in four columns each and the distance in ten with three decimals, 22 columns in
// all. faces_def_text puts this behind the FACE keyword, so a change here changes the file as
// well.
std::string face_row(const CrystalFace& face) {
  std::string row;
  fortio::Record(row) << fortio::I(4) << rounded(face.h) << rounded(face.k) << rounded(face.l) << fortio::F(10, 3)
                      << face.distance;
  return row;
}

// Writes cards in the layout read_faces_def takes: each keyword fills six columns, and CELL
// carries six numbers without a wavelength. The face markers are not written.
std::string faces_def_text(std::string_view title, const xtalmath::UnitCell& cell,
                           const std::vector<CrystalFace>& faces, double mu) {
  std::string text = "TITL  " + std::string(title.substr(0, std::min(title.size(), card_width)));
  text.resize(6 + card_width, ' ');
  text += "\n";
  std::string line = "CELL  ";
  fortio::Record(line) << fortio::F(9, 3) << cell.a() << cell.b() << cell.c() << fortio::F(9, 2) << cell.alpha()
                       << cell.beta() << cell.gamma();
  text += line + "\n";
  for (const CrystalFace& face : faces) text += "FACE  " + face_row(face) + "\n";
  line = "ABSC  ";
  fortio::Record(line) << fortio::F(9, 3) << mu;
  return text + line + "\n";
}

// Three pairs of opposite faces, each 0.2 mm from the centre, so the pairs stand 0.4 mm apart. In
// a cell with right angles this is a cube.
std::vector<CrystalFace> default_crystal_faces() {
  return {{1, 0, 0, 0.2, 3},  {-1, 0, 0, 0.2, 3}, {0, 1, 0, 0.2, 3},
          {0, -1, 0, 0.2, 3}, {0, 0, 1, 0.2, 3},  {0, 0, -1, 0.2, 3}};
}

// The result is in mm because the corners were solved from distances in mm. The axis convention
// must match the one project_crystal uses for the normals, or faces and corners would turn apart.
// A vertex number out of range throws.
Vec3 CrystalPolyhedron::cartesian(int vertex) const {
  return times(cell.orthogonalisation(xtalmath::Axes::c_along_z), vertices.at(static_cast<std::size_t>(vertex)).x);
}

double CrystalPolyhedron::volume() const {
  // Pyramids from the reference point, which lies inside every face (all distances are 0 or more).
  double v = 0;
  for (std::size_t f = 0; f < outlines.size(); ++f) {
    const std::vector<int>& outline = outlines[f];
    if (outline.size() < 3) continue;
    // Summed round a closed outline, the cross products of neighbouring corners give twice the
    // area as a vector along the normal, wherever the origin lies.
    Vec3 area{};
    for (std::size_t i = 0; i < outline.size(); ++i) {
      const Vec3 c = cross(cartesian(outline[i]), cartesian(outline[(i + 1) % outline.size()]));
      for (int j = 0; j < 3; ++j) area[j] += c[j];
    }
    // A pyramid holds a third of height times area, and the sum is twice the area, hence the 6.
    // For a cube of 0.4 mm each face gives 0.2 * 0.32 / 6 = 0.01067, and six of them make 0.064.
    v += faces[f].distance * std::sqrt(dot(area, area)) / 6.0;
  }
  return v;
}

namespace {

// The unit normals of the faces, in reciprocal-lattice coordinates.
std::vector<Vec3> face_normals(const xtalmath::UnitCell& cell, const std::vector<CrystalFace>& faces) {
  std::vector<Vec3> normals(faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f) {
    const Vec3 hkl{faces[f].h, faces[f].k, faces[f].l};
    const double length = std::sqrt(std::max(0.0, dot(hkl, times(cell.reciprocal_metric(), hkl))));
    // Dividing by the reciprocal length makes normal . x the distance from the reference point.
    // With right angles and a = 10, (1 0 0) has length 0.1 and normal (10, 0, 0), so a distance of
    // 0.2 puts x at 0.02, which is 0.2 mm along a. A zero length gives a zero normal, which
    // intersection then refuses.
    for (int j = 0; j < 3; ++j) normals[f][j] = length > 0 ? hkl[j] / length : 0.0;
  }
  return normals;
}

// The corners of the crystal: every point where three faces meet that lies inside all the others, with
// the faces through it, and the edges to the corners found before that share two of them; each corner
// listed as found. The message of the first limit exceeded, empty when none was.
std::string find_vertices(CrystalPolyhedron& p, std::string& lst) {
  // In the unit of the face distances. It decides both whether a point is outside and which faces
  // pass through it.
  constexpr double tolerance = 1e-5;
  const xtalmath::UnitCell& cell = p.cell;
  const std::vector<CrystalFace>& faces = p.faces;
  const std::size_t face_count = faces.size();
  std::vector<int> through;
  through.reserve(max_faces_per_vertex);
  // Taking i < j < k tries each triple of faces once.
  for (std::size_t i = 0; i < face_count; ++i) {
    for (std::size_t j = i + 1; j < face_count; ++j) {
      for (std::size_t k = j + 1; k < face_count; ++k) {
        Vec3 x{};
        if (!intersection(p.normals[i], p.normals[j], p.normals[k],
                          {faces[i].distance, faces[j].distance, faces[k].distance}, x))
          continue;
        through.clear();
        bool outside = false;
        for (std::size_t m = 0; m < face_count && !outside; ++m) {
          // Positive on the inner side of face m, zero on its plane, negative beyond it.
          const double r = faces[m].distance - dot(p.normals[m], x);
          if (r + tolerance < 0) {
            outside = true;
          } else if (std::abs(r) <= tolerance) {
            if (through.size() == max_faces_per_vertex) {
              std::string message = " ERROR - Vertex common to more than ";
              fortio::Record(message) << fortio::I(3) << static_cast<int>(max_faces_per_vertex);
              return message + " faces";
            }
            // Faces are tested in rising order, so this list is always sorted, and the comparison
            // of corners below depends on that.
            through.push_back(static_cast<int>(m));
          }
        }
        if (outside) continue;
        // The same point met through another triple of its faces.
        bool duplicate = false;
        // Both lists are sorted, so equal lists mean the same set of faces. An apex where four
        // faces meet turns up in four triples but is stored once.
        for (const CrystalVertex& w : p.vertices)
          if (w.faces == through) duplicate = true;
        if (duplicate) continue;
        if (p.vertices.size() == max_crystal_vertices) {
          std::string message = " ERROR - More than ";
          fortio::Record(message) << fortio::I(3) << static_cast<int>(max_crystal_vertices);
          return message + " vertices";
        }
        // The number the new corner is about to get. It is stored only after the edges are made,
        // so it is never compared with itself.
        const int v = static_cast<int>(p.vertices.size());
        for (int w = 0; w < v; ++w) {
          const CrystalVertex& other = p.vertices[static_cast<std::size_t>(w)];
          int shared = 0;
          for (const int f : through) shared += static_cast<int>(std::count(other.faces.begin(), other.faces.end(), f));
          // Two corners with exactly two faces in common are the ends of an edge. In a cube,
          // neighbours share two faces, corners across a face diagonal share one, and opposite
          // corners none.
          if (shared != 2) continue;
          if (p.edges.size() == max_crystal_edges) {
            std::string message = " ERROR - More than ";
            fortio::Record(message) << fortio::I(3) << static_cast<int>(max_crystal_edges);
            return message + " edges";
          }
          // The earlier corner always comes first, and order_outlines looks edges up in that
          // order.
          p.edges.push_back({w, v, edge_length(cell, other.x, x)});
        }
        p.vertices.push_back({x, through});
        std::string line;
        fortio::Record r(line);
        // Multiplying by the axis lengths turns the coordinates into mm along a, b and c. Corners
        // and faces are numbered from one in the listing.
        r << fortio::I(5) << v + 1 << fortio::X(2) << fortio::F(12, 5) << x[0] * cell.a() << x[1] * cell.b()
          << x[2] * cell.c() << fortio::X(5);
        for (std::size_t f = 0; f < through.size(); ++f) {
          if (f > 0 && f % 10 == 0) r << fortio::Slash{};
          r << fortio::X(1) << fortio::I(2) << through[f] + 1;
        }
        lst += line + "\n";
      }
    }
  }
  return {};
}

// Each face's corners in order round its outline. The face number and its corners as the record of the
// failure when a face cannot be walked round, empty when all could.
std::string order_outlines(CrystalPolyhedron& p) {
  const std::size_t face_count = p.faces.size();
  p.outlines.resize(face_count);
  std::vector<char> used(p.edges.size());
  for (std::size_t f = 0; f < face_count; ++f) {
    // The corners on this face, in rising order. A face that touches the crystal nowhere has none
    // and gets an empty outline.
    std::vector<int> members;
    for (std::size_t v = 0; v < p.vertices.size(); ++v) {
      const std::vector<int>& vf = p.vertices[v].faces;
      if (std::find(vf.begin(), vf.end(), static_cast<int>(f)) != vf.end()) members.push_back(static_cast<int>(v));
    }
    // Walk round the face along its edges, starting from its lowest vertex.
    std::fill(used.begin(), used.end(), 0);
    std::vector<int> order;
    if (!members.empty()) order.push_back(members.front());
    for (std::size_t attempt = 1; attempt < members.size(); ++attempt) {
      const int current = order.back();
      bool found = false;
      // Starting at the second member keeps the walk from returning to its first corner too early.
      // The closing edge is therefore not stored, and users of an outline wrap from the last
      // corner to the first.
      for (std::size_t c = 1; c < members.size() && !found; ++c) {
        const int candidate = members[c];
        if (candidate == current) continue;
        const int lo = std::min(current, candidate), hi = std::max(current, candidate);
        for (std::size_t e = 0; e < p.edges.size(); ++e) {
          // A marked edge is not taken again, which stops the walk from stepping back the way it
          // came.
          if (used[e] || p.edges[e].first != lo || p.edges[e].second != hi) continue;
          used[e] = 1;
          order.push_back(candidate);
          found = true;
          break;
        }
      }
    }
    // A walk that ran out of edges leaves corners over. A face with more corners than the limit is
    // refused as well, even if the walk succeeded.
    if (order.size() < members.size() || members.size() > max_faces_per_vertex) {
      std::string record = std::to_string(f + 1) + "\n";
      std::string numbers;
      fortio::Record r(numbers);
      for (std::size_t m = 0; m < members.size(); ++m) {
        if (m > 0 && m % 20 == 0) r << fortio::Slash{};
        r << fortio::I(4) << members[m] + 1;
      }
      return record + numbers + "\n";
    }
    p.outlines[f] = std::move(order);
  }

  return {};
}

// The faces with their ordered corners and the edges with their lengths, as listed after the corners.
std::string outline_listing(const CrystalPolyhedron& p) {
  const std::vector<CrystalFace>& faces = p.faces;
  const std::size_t face_count = faces.size();
  std::string lst;
  lst += "\n\n Face     Indices      Cyclically ordered vertices\n\n";
  for (std::size_t f = 0; f < face_count; ++f) {
    std::string line;
    fortio::Record r(line);
    const std::vector<int>& outline = p.outlines[f];
    r << fortio::I(5) << static_cast<long>(f + 1) << fortio::X(3) << fortio::I(4) << rounded(faces[f].h)
      << rounded(faces[f].k) << rounded(faces[f].l) << fortio::X(3) << fortio::I(3);
    for (std::size_t i = 0; i < outline.size(); ++i) {
      if (i == 10) {
        // The record's pattern again from its start: one number in 5 columns, three in 4, the rest in 3.
        r << fortio::Slash{};
        for (std::size_t j = 10; j < outline.size(); ++j) {
          const std::size_t at = j - 10;
          if (at == 0) r << fortio::I(5);
          if (at == 1) r << fortio::X(3) << fortio::I(4);
          if (at == 4) r << fortio::X(3) << fortio::I(3);
          r << outline[j] + 1;
        }
        break;
      }
      r << outline[i] + 1;
    }
    lst += line + "\n";
  }
  std::string heading;
  fortio::Record(heading) << fortio::I(4) << static_cast<long>(p.edges.size());
  lst += "\n\n" + heading + " edges defined by vertex pairs, with lengths in mm's\n\n";
  std::string line;
  for (std::size_t e = 0; e < p.edges.size(); ++e) {
    fortio::Record(line) << fortio::X(1) << fortio::I(2) << p.edges[e].first + 1 << fortio::Lit{"-"}
                         << p.edges[e].second + 1 << fortio::X(1) << fortio::F(5, 3) << p.edges[e].length;
    // The record grows in the same string until it holds five edges, or until the last edge, and
    // is then flushed.
    if (e % 5 == 4 || e + 1 == p.edges.size()) {
      lst += line + "\n";
      line.clear();
    }
  }
  return lst;
}

}  // namespace

// The normals must exist before the corners are sought, and the corners and edges before the
// outlines are walked. On failure the result keeps the listing and the polyhedron as far as they
// had come.
PolyhedronBuild build_crystal_polyhedron(const xtalmath::UnitCell& cell, const std::vector<CrystalFace>& faces) {
  PolyhedronBuild build;
  CrystalPolyhedron& p = build.polyhedron;
  p.cell = cell;
  p.faces = faces;
  p.normals = face_normals(cell, faces);
  auto fail = [&](std::string message) {
    build.ok = false;
    build.status = std::move(message);
    return build;
  };
  build.listing += "\n Vertex coordinates in mm along a,b, and c       Intersecting planes\n\n";
  if (std::string limit = find_vertices(p, build.listing); !limit.empty()) return fail(std::move(limit));
  // Euler's rule for a closed solid: corners plus faces minus edges is 2, as in 8 + 6 - 12 for a
  // box. All faces given are counted, so a seventh face too far out to cut the box makes it 3 and
  // is refused.
  const long euler =
      static_cast<long>(p.vertices.size()) + static_cast<long>(faces.size()) - static_cast<long>(p.edges.size());
  if (euler != 2) return fail(" ERROR - Faces do not define closed polyhedron");
  if (std::string record = order_outlines(p); !record.empty()) {
    build.outline_error = std::move(record);
    return fail("ERROR in routine REORD");
  }
  build.listing += outline_listing(p);
  build.ok = true;
  return build;
}

// The axis need not have unit length, since t and q carry the division by it. For axis (0, 0, 2)
// and 90 degrees, s2 = 4, t = 1/4 and q = 1/2, so r[1] = 1 and x turns towards y. A vanishing axis
// or angle gives the identity.
xtalmath::Mat3 axis_rotation(const Vec3& axis, double degrees) {
  Mat3 r{1, 0, 0, 0, 1, 0, 0, 0, 1};
  const double x = axis[0], y = axis[1], z = axis[2];
  const double s2 = x * x + y * y + z * z;
  const double theta = degrees * 0.0174533;
  if (s2 < 1e-6 || std::abs(theta) < 1e-6) return r;
  const double c = std::cos(theta), t = (1 - c) / s2, q = std::sin(theta) / std::sqrt(s2);
  // Column-major: r[i + 3 j] is row i, column j.
  r[0] = t * x * x + c;
  r[4] = t * y * y + c;
  r[8] = t * z * z + c;
  r[3] = t * x * y - q * z;
  r[1] = t * x * y + q * z;
  r[6] = t * x * z + q * y;
  r[2] = t * x * z - q * y;
  r[7] = t * y * z - q * x;
  r[5] = t * y * z + q * x;
  return r;
}

namespace {

// Column-major like times(), so times(product(a, b), v) applies b first and then a.
Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) m[i + 3 * j] += a[i + 3 * k] * b[k + 3 * j];
  return m;
}

Mat3 transposed(const Mat3& a) {
  Mat3 m{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m[i + 3 * j] = a[j + 3 * i];
  return m;
}

int nint(double v) { return static_cast<int>(std::lround(v)); }

}  // namespace

void CrystalView::rotate(int axis, double degrees) {
  Vec3 along{};
  along[static_cast<std::size_t>(std::clamp(axis, 1, 3) - 1)] = 1;
  // The new turn is multiplied on the left, so it is about the axes of the screen and not those of
  // the already turned crystal. An axis outside 1 to 3 is brought to the nearest of them.
  matrix = product(axis_rotation(along, degrees), matrix);
}

// Turns the corners, drops z for the pixel positions and uses the turned normals for visibility
// and shading. A polyhedron without corners gives an empty image.
CrystalImage project_crystal(const CrystalPolyhedron& p, CrystalView& view, CrystalImageMode mode, int width,
                             int height, const std::array<int, 3>& fill) {
  CrystalImage image;
  const std::size_t n = p.vertices.size();
  if (n == 0) return image;
  // Where the picture is centred across the width: at 800 pixels, 400 for a single view and 200 or
  // 600 for the halves of a stereo pair.
  const double fraction = mode == CrystalImageMode::single ? 0.5 : mode == CrystalImageMode::stereo_left ? 0.25 : 0.75;
  const double s = mode == CrystalImageMode::single ? view.zoom : 0.3;
  // The halves of a stereo pair are turned 2.8 degrees either way about the vertical axis, 5.6
  // degrees apart. They use a fixed size instead of the zoom.
  const double turn = mode == CrystalImageMode::single ? 0 : mode == CrystalImageMode::stereo_left ? -2.8 : 2.8;
  image.dash = mode == CrystalImageMode::single ? 8 : 4;
  const int cx = nint(width * fraction), cy = nint(height / 2.0);
  const Mat3 m = product(axis_rotation({0, 1, 0}, turn), view.matrix);
  std::vector<Vec3> rotated(n);
  Vec3 lo{1e300, 1e300, 1e300}, hi{-1e300, -1e300, -1e300};
  for (std::size_t v = 0; v < n; ++v) {
    rotated[v] = times(m, p.cartesian(static_cast<int>(v)));
    for (int j = 0; j < 3; ++j) {
      lo[j] = std::min(lo[j], rotated[v][j]);
      hi[j] = std::max(hi[j], rotated[v][j]);
    }
  }
  Vec3 mean{};
  for (Vec3& r : rotated)
    for (int j = 0; j < 3; ++j) {
      // The shift comes first, so that the mean is taken of the same shifted coordinates that the
      // pixels are made from.
      r[j] -= lo[j];
      mean[j] += r[j] / static_cast<double>(n);
    }
  for (double& x : mean) x *= s;
  // Fitted once and then kept in the view, so the crystal does not change size while it is turned.
  // A window of 400 by 300 and an extent of 0.4 mm give 300 / 0.4 = 750 pixels per mm.
  if (view.scale <= 0) {
    const double range = std::max(hi[0] - lo[0], hi[1] - lo[1]);
    view.scale = range > 0 ? std::min(width, height) / range : 1.0;
  }
  const double k = view.scale;
  // Moves the mean of the corners to the centre of the picture.
  const int ox = cx - nint(mean[0] * k), oy = cy - nint(mean[1] * k);
  image.pixels.resize(n);
  for (std::size_t v = 0; v < n; ++v)
    image.pixels[v] = {nint(rotated[v][0] * s * k) + ox, nint(rotated[v][1] * s * k) + oy};

  // Normals turn with the reciprocal axes: the transpose of the inverse orthogonalisation.
  const Mat3 normal_frame = product(m, transposed(p.cell.fractionalisation(xtalmath::Axes::c_along_z)));
  const std::size_t faces = p.faces.size();
  image.visible.resize(faces);
  image.angle.resize(faces);
  image.shade.resize(faces);
  for (std::size_t f = 0; f < faces; ++f) {
    const Vec3 u = times(normal_frame, p.normals[f]);
    const double length = std::sqrt(dot(u, u));
    const double c = length > 0 ? std::clamp(u[2] / length, -1.0, 1.0) : 1.0;
    // The viewer looks along positive z, so a face shows when its outward normal points towards
    // negative z.
    image.visible[f] = c < 0;
    image.angle[f] = std::acos(c) / 0.0174533;
    if (image.angle[f] >= 90) {
      // Brightness rises from 0.375 for a face seen edge-on to about 0.804 for one seen head-on: a
      // fill value of 200 becomes 75 and 161.
      const double shade = (image.angle[f] - 90) / 210 + 0.375;
      image.shade[f] = {nint(fill[0] * shade), nint(fill[1] * shade), nint(fill[2] * shade)};
    } else {
      image.shade[f] = {0, 0, 0};
    }
  }
  return image;
}

bool inside_outline(double x, double y, const std::vector<std::array<int, 2>>& points) {
  if (points.size() < 3) return false;
  // Adds up the angles that the sides subtend at the point. Inside a convex outline they make 360
  // degrees, as in four times 90 at the centre of a square, and outside they make less.
  double sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const std::array<int, 2>& a = points[i];
    const std::array<int, 2>& b = points[(i + 1) % points.size()];
    const double x1 = a[0] - x, y1 = a[1] - y, x2 = b[0] - x, y2 = b[1] - y;
    const double l1 = std::hypot(x1, y1), l2 = std::hypot(x2, y2);
    // A point on a corner counts as inside, and the test also keeps the division below from
    // meeting a zero length.
    if (l1 < 0.001 || l2 < 0.001) return true;
    sum += std::acos(std::clamp((x1 * x2 + y1 * y2) / (l1 * l2), -1.0, 1.0)) * 180 / 3.14159274;
  }
  return std::abs(sum - 360) < 0.001;
}

// Returns the face counted from zero, or -1 when no visible face holds the point. Visible faces of
// a convex solid meet only along their edges, where the later face wins.
int pick_face(const CrystalPolyhedron& p, const CrystalImage& image, int x, int y) {
  int found = -1;
  std::vector<std::array<int, 2>> outline;
  for (std::size_t f = 0; f < p.outlines.size() && f < image.visible.size(); ++f) {
    if (!image.visible[f]) continue;
    outline.clear();
    for (const int v : p.outlines[f]) outline.push_back(image.pixels[static_cast<std::size_t>(v)]);
    if (inside_outline(x, y, outline)) found = static_cast<int>(f);
  }
  return found;
}

// The stored angle is near 180 degrees for a face turned to the viewer, so its difference from 180
// is printed and a head-on face reads 0. The number shown counts from one.
std::string picked_face_text(const CrystalPolyhedron& p, const CrystalImage& image, int face) {
  if (face < 0 || static_cast<std::size_t>(face) >= p.faces.size()) return "Point not inside crystal";
  const CrystalFace& f = p.faces[static_cast<std::size_t>(face)];
  std::string text;
  fortio::Record(text) << fortio::Lit{"FACE "} << fortio::I(2) << face + 1 << fortio::Lit{" : Indices "} << fortio::I(4)
                       << rounded(f.h) << rounded(f.k) << rounded(f.l) << fortio::Lit{" : D = "} << fortio::F(7, 3)
                       << f.distance << fortio::Lit{" mm : Plane-normal is "} << fortio::F(7, 2)
                       << 180 - image.angle[static_cast<std::size_t>(face)] << fortio::Lit{" deg to view direction"};
  return text;
}

}  // namespace orvex
