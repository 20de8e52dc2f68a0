/*
 * Reads the cards that describe a crystal, turns its bounding faces into a body that can be
 * integrated over, and gives the transmission factor and mean path for a pair of beam directions.
 * read_faces_cards stops at the first card it refuses. Its cell, faces and settings go to
 * build_grid, which keeps either an analytic body or a set of weighted Gauss points, and
 * transmission then works on that CrystalGrid. A nonzero message in a result means its other
 * figures must not be used. Positions are fractions of the cell axes, while face distances and
 * paths are in cm and mu is per cm.
 */
#include "gaussian/gaussian.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>

#include "fortio/format.hpp"
#include "orvex/absorption/needle.hpp"
#include "syskit/text_file.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace gaussian {
namespace {

using xtalmath::Mat3;
using xtalmath::Vec3;

// A single-precision constant widened to double, so it is not exactly 0.00001. Writing it as a
// double literal would move the borderline decisions that compare against it.
constexpr double tolerance = static_cast<double>(1e-5f);
constexpr double degrees = static_cast<double>(57.29578f);

// A bare sum of products. On skew axes it is a true scalar product only when one side is a face
// normal, a set of indices or a vector already multiplied by a metric; two direct-axis vectors
// need cell.metric() on one of them first.
double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 times(const Mat3& m, const Vec3& v) {
  Vec3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[static_cast<std::size_t>(i)] += xtalmath::el(m, i + 1, j + 1) * v[static_cast<std::size_t>(j)];
  return r;
}

template <class... Ts>
std::string fmt(const char* format, const Ts&... values) {
  return fortio::formatted(fortio::Format(format), values...);
}

// A number field of a faces.def card, read as written; nullopt for a field that is not a number.
std::optional<double> card_number(const std::string& field) {
  // The whole field must be consumed, so "12mm" is rejected although strtod would read 12 from it.
  // The finite test also turns away "inf", "nan" and numbers too large for a double.
  const char* begin = field.c_str();
  char* end = nullptr;
  const double v = std::strtod(begin, &end);
  if (end == begin || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

std::vector<std::string> card_fields(const std::string& card) {
  std::vector<std::string> fields;
  std::string current;
  for (char c : card) {
    // A run of separators counts as one, so "1,,2" gives two fields and a value cannot be left
    // blank. Taking the carriage return as a separator keeps it off the last field of a line with
    // Windows endings.
    if (c == ' ' || c == ',' || c == '\t' || c == '\r') {
      if (!current.empty()) fields.push_back(current.substr(0, 40));
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) fields.push_back(current.substr(0, 40));
  if (fields.size() > 20) fields.resize(20);
  return fields;
}

// The points along one axis for a range.
struct AxisRule {
  std::vector<double> x, w;
};

// A limit of the grid reached while laying it out: the message number ends the construction.
struct GridStop {
  int message;
};

// A coordinate range that starts empty and widens to take in each point found on the crystal.
struct Range {
  // The bounds start crossed, so the first point within them sets both ends. One point gives lower
  // == upper, which is not empty: it yields Gauss points of zero weight.
  double lower = 100000, upper = -100000;
  void widen(double v) {
    lower = std::min(lower, v);
    upper = std::max(upper, v);
  }
  bool empty() const { return lower > upper; }
};

// The fixed grid's Gauss points along one axis over a range.
AxisRule axis_rule(const Range& range, int axis, const AbsorptionSettings& s) {
  const double lower = range.lower, upper = range.upper;
  AxisRule rule;
  const orvex::GaussRule gl = orvex::gauss_legendre_unit(s.fixed[static_cast<std::size_t>(axis)]);
  for (std::size_t i = 0; i < gl.x.size(); ++i) {
    // The unit rule is stretched onto the range: from 2 to 4, a unit point at 0.5 lands on 3 and
    // its weight doubles. The weights thus carry the length of the range, and products over three
    // axes add up to a volume.
    rule.x.push_back(lower + (upper - lower) * gl.x[i]);
    rule.w.push_back((upper - lower) * gl.w[i]);
  }
  return rule;
}

// Points up to the tolerance outside a face still count. lay_out_points tests points that lie on
// the face planes themselves, and rounding would otherwise drop true corners of a section.
bool inside_all(const CrystalGrid& grid, const Vec3& r) {
  for (std::size_t m = 0; m < grid.normals.size(); ++m)
    if (grid.distances[m] - dot(grid.normals[m], r) < -tolerance) return false;
  return true;
}

// exp(-x) is split into two factors, exp(-0.1 k) and exp(-0.0001 m), so x is covered from 0 to
// just under 300 in steps of 0.0001 with 4000 stored values. The arguments are multiplied in
// single precision before widening, which affects the last digits of the entries.
struct ExpTables {
  std::array<double, 3000> coarse{};
  std::array<double, 1000> fine{};
  ExpTables() {
    for (int k = 0; k < 3000; ++k)
      coarse[static_cast<std::size_t>(k)] = std::exp(-static_cast<double>(0.1f * static_cast<float>(k)));
    for (int m = 0; m < 1000; ++m)
      fine[static_cast<std::size_t>(m)] = std::exp(-static_cast<double>(0.0001f * static_cast<float>(m)));
  }
};

const ExpTables& exp_tables() {
  static const ExpTables tables;
  return tables;
}

}  // namespace

// These are the numbers carried by the message members and by GridStop. 0, like a number outside 1
// to 10, gives an empty text.
std::string message_text(int number) {
  switch (number) {
  case 1: return "Problem in input file";
  case 2: return "F+V-E not equal to 2 or NFACES > 100 or%nla vertex is common to more than 10 faces";
  case 3: return "Error stop - extend table of exp(-x)";
  case 4: return "2000 grid points is current maximum - reduce precision";
  case 5: return "Problem in reflection file. No direction cosines ?";
  case 6: return "Problem with crystal - too many edges";
  case 7: return "Problem in LIMITS - reduce required precision";
  case 8: return "Cell and direction cosines SERIOUSLY inconsistent";
  case 9: return "Too many grid points requested";
  case 10: return "Problem in theta checking routine";
  default: return {};
  }
}

namespace {

// A number as a message shows it (1e+30, 10).
std::string shown(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

// The fixed grid of a GRID card with three counts; message 0 when it serves.
struct FixedGrid {
  std::array<int, 3> counts{};
  int message = 0;
  std::string detail;
};

FixedGrid fixed_grid(const std::vector<double>& v) {
  FixedGrid g;
  long product = 1;
  for (std::size_t i = 0; i < 3; ++i) {
    // The count is halved in whole numbers and doubled again below, so an odd count drops to the
    // even one beneath it: 7 gives 3 and then 6. A huge or non-finite value is replaced before
    // lround, whose result would not be defined for it, and is then refused as too many points.
    const long half = std::isfinite(v[i]) && std::fabs(v[i]) < 1e6 ? std::lround(v[i]) / 2 : 1000000;
    if (half < 1) {
      // No point along an axis: the grid would hold nothing to integrate over.
      g.message = 1;
      g.detail = "a fixed grid needs at least 2 points along each axis";
      return g;
    }
    if (half > 8 && half != 12 && half != 16) {
      g.message = 9;
      g.detail = "a fixed grid takes 2 to 16, 24 or 32 points along each axis";
      return g;
    }
    g.counts[i] = static_cast<int>(2 * half);
    product *= 2 * half;
  }
  // Each axis may be acceptable while the product is not: 32 x 32 x 10 is exactly 10240 and
  // passes, 32 x 32 x 12 is 12288 and is refused.
  if (product > 10240) {
    g.message = 9;
    g.detail = "a fixed grid takes at most 10240 points in all";
  }
  return g;
}

}  // namespace

FacesCards read_faces_cards(const std::string& text, std::string_view file) {
  FacesCards out;
  // A byte order mark left in place would stick to the first key, and that card would go
  // unrecognised.
  std::istringstream in{std::string(syskit::without_byte_order_mark(text))};
  std::string line;
  int number = 0;
  // The card's line and the card as written, before what is wrong with it.
  const auto refuse = [&](int message, const std::string& card, const std::string& why) {
    out.message = message;
    out.line = number;
    out.detail = card + ": " + why;
    return out;
  };
  while (std::getline(in, line)) {
    ++number;
    // Only the first 72 columns are read; text beyond them is ignored, even on a card that is
    // otherwise used.
    const std::vector<std::string> fields = card_fields(line.substr(0, 72));
    if (fields.empty()) continue;
    // A first field longer than 8 characters becomes an empty key, which matches no card, so the
    // line passes without a message.
    std::string key = fields[0].size() > 8 ? std::string() : fields[0];
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (key == "TITL" || fields.size() < 2) continue;
    std::string card = fields[0];
    for (std::size_t i = 1; i < fields.size(); ++i) card += ' ' + fields[i];
    // A field of a card the program reads that is not a number would count 0 and give another crystal.
    const bool read = key == "CELL" || key == "FACE" || key == "MUAB" || key == "ABSC" || key == "GRID";
    std::vector<double> v;
    for (std::size_t i = 1; i < fields.size(); ++i) {
      const std::optional<double> n = card_number(fields[i]);
      if (!n && read) return refuse(1, card, "\"" + fields[i] + "\" is not a number");
      // Only cards with unused keys reach this with a field that is not a number, so the 0 put in
      // its place has no effect on the crystal.
      v.push_back(n.value_or(0));
    }
    if (key == "CELL") {
      if (v.size() < 6) return refuse(1, card, "a CELL card gives six numbers, a b c alpha beta gamma");
      // With seven or more numbers the first is taken as the wavelength and the cell starts at the
      // second: for 0.71 10 11 12 90 90 90, o is 1 and a is 10. With six, the cell starts at once.
      const std::size_t o = v.size() >= 7 ? 1 : 0;
      const std::array<double, 6> p{v[o], v[o + 1], v[o + 2], v[o + 3], v[o + 4], v[o + 5]};
      out.cell = xtalmath::UnitCell(p);
      out.has_cell = true;
      // As every reader of a CELL card refuses it, in words that name the file and the line; the wavelength,
      // when the card leads with one, is held to the same bound.
      const xtalmath::CardPlace place{"the CELL card", file, number};
      if (std::string fault = o == 1 ? xtalmath::cell_card_fault(v[0], p, place) : xtalmath::cell_card_fault(p, place);
          !fault.empty()) {
        out.message = 1;
        out.line = number;
        out.detail = std::move(fault);
        // The fault text already names the file and the line, and placed records this, unlike the
        // details made by refuse.
        out.placed = true;
        return out;
      }
    } else if (key == "FACE") {
      // A card of another length, a face at no distance or beyond the 50th is passed over, as ever; a
      // figure no crystal has stops the run rather than give a correction for a crystal that is not there.
      if (v.size() != 4 || !(v[3] > 0)) continue;
      if (v[3] > largest_face_distance)
        return refuse(1, card,
                      "a face " + shown(v[3]) + " mm from the crystal's centre: the distances are in mm, at most " +
                          shown(largest_face_distance));
      if (std::max({std::fabs(v[0]), std::fabs(v[1]), std::fabs(v[2])}) > largest_face_index)
        return refuse(1, card, "faces are indexed with small whole numbers, up to " + shown(largest_face_index));
      if (v[0] == 0 && v[1] == 0 && v[2] == 0) return refuse(1, card, "the indices 0 0 0 name no face");
      // The three lists grow together, so one index finds a face, its line and its card. The card
      // gives mm and the stored distance is in cm, hence the factor 0.1.
      if (out.faces.size() < static_cast<std::size_t>(max_faces)) {
        out.faces.push_back(orvex::CrystalFace{v[0], v[1], v[2], v[3] * 0.1, 3});
        out.face_lines.push_back(number);
        out.face_cards.push_back(card);
      }
    } else if (key == "MUAB" || key == "ABSC") {
      if (v[0] > largest_absorption)
        return refuse(1, card,
                      "no crystal absorbs " + shown(v[0]) + " mm-1: the coefficient is in mm-1, at most " +
                          shown(largest_absorption));
      // From mm-1 to cm-1: a card value of 2.5 gives mu = 25, which is above 10 and sets the
      // precision to 5. Cards act in file order, so a later GRID card with one number replaces
      // that precision. A zero or negative value is caught after the loop.
      out.settings.mu = 10.0 * v[0];
      if (out.settings.mu > 10.0) out.settings.precision = 5.0;
    } else if (key == "GRID") {
      // One number asks for a precision and selects the analytic path, three select a fixed grid,
      // and another count leaves the settings as they were. The last usable GRID card wins, which
      // is why the three-number form clears the remembered precision card.
      if (v.size() == 1) {
        if (!(v[0] > 0))
          return refuse(1, card, "no grid reaches an error of " + shown(v[0]) + " percent; 1 is the usual");
        out.settings.fixed_grid = false;
        out.settings.precision = std::max(v[0], 0.01);
        out.precision_card = card;
        out.precision_line = number;
      } else if (v.size() == 3) {
        const FixedGrid g = fixed_grid(v);
        if (g.message != 0) return refuse(g.message, card, g.detail);
        out.settings.fixed = g.counts;
        out.settings.fixed_grid = true;
        out.precision_card.clear();
        out.precision_line = 0;
      }
    }
  }
  // These checks wait for the end because the cards may come in different orders. They concern no
  // single card, so no line is set; a lack of faces is left to build_grid.
  if (!(out.settings.mu > 0)) {
    out.message = 1;
    out.detail = "no positive absorption coefficient (MUAB or ABSC card)";
  } else if (!out.has_cell) {
    out.message = 1;
    out.detail = "no CELL card";
  }
  return out;
}

namespace {
void lay_out_points(CrystalGrid& grid, const Range& xr, const AbsorptionSettings& settings);

// A face's normal (h, k, l) against another's: the same direction (a positive multiple), to rounding.
bool same_direction(const orvex::CrystalFace& a, const orvex::CrystalFace& b) {
  const Vec3 u{a.h, a.k, a.l}, v{b.h, b.k, b.l};
  const Vec3 cross{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double scale = dot(u, u) * dot(v, v);
  // The second test bounds the squared sine of the angle between the index triples, so 1 0 0 and 2
  // 0 0 agree. The positive dot product keeps 1 0 0 apart from -1 0 0, the opposite face.
  // Comparing indices needs no cell, since parallel triples stay parallel on any axes.
  return dot(u, v) > 0 && dot(cross, cross) <= 1e-12 * scale;
}

// Why the faces make no crystal, with the faces to name (explained in the order of ShapeFault).
void explain_shape(CrystalGrid& grid, const std::vector<orvex::CrystalFace>& faces,
                   const orvex::PolyhedronBuild& built) {
  const auto fault = [&](ShapeFault kind, std::vector<int> at, std::string words = {}) {
    grid.shape_fault = kind;
    grid.faces_at_fault = std::move(at);
    grid.shape_words = std::move(words);
  };
  for (std::size_t j = 0; j < faces.size(); ++j)
    for (std::size_t i = 0; i < j; ++i) {
      if (!same_direction(faces[i], faces[j])) continue;
      // Distances within 1e-7 cm count as equal, and the later card is named first. Otherwise the
      // pair is given as the outer face, which is hidden, followed by the inner one.
      if (std::fabs(faces[i].distance - faces[j].distance) <= 1e-7)
        return fault(ShapeFault::twice, {static_cast<int>(j), static_cast<int>(i)});
      const bool j_outer = faces[j].distance > faces[i].distance;
      return fault(ShapeFault::behind, {static_cast<int>(j_outer ? j : i), static_cast<int>(j_outer ? i : j)});
    }
  const orvex::CrystalPolyhedron& p = built.polyhedron;
  // The search for corners stops at its limits: the corners found are then not all of them.
  const bool limit = !built.ok && (built.status.find("More than") != std::string::npos ||
                                   built.status.find("common to more than") != std::string::npos);
  if (limit || p.vertices.size() > static_cast<std::size_t>(max_vertices))
    return fault(ShapeFault::limits, {},
                 built.status.find("edges") != std::string::npos
                     ? "more than " + std::to_string(orvex::max_crystal_edges) + " edges"
                 : built.status.find("common") != std::string::npos
                     ? "a corner on more than " + std::to_string(orvex::max_faces_per_vertex) + " faces"
                     : "more than " + std::to_string(max_vertices) + " corners");
  for (const orvex::CrystalVertex& v : p.vertices)
    if (v.faces.size() > static_cast<std::size_t>(max_faces_at_vertex))
      return fault(ShapeFault::crowded_corner, v.faces);
  // A face on fewer than three corners bounds nothing, if the others close a crystal without it (the sides of
  // a crystal left open have two corners each, and are not at fault).
  if (!p.vertices.empty())
    for (std::size_t f = 0; f < faces.size(); ++f) {
      const auto on = std::count_if(p.vertices.begin(), p.vertices.end(), [&](const orvex::CrystalVertex& v) {
        return std::find(v.faces.begin(), v.faces.end(), static_cast<int>(f)) != v.faces.end();
      });
      if (on >= 3) continue;
      std::vector<orvex::CrystalFace> others = faces;
      others.erase(others.begin() + static_cast<std::ptrdiff_t>(f));
      // The polyhedron is rebuilt without the suspect face, and that face is blamed only when the
      // rest close by themselves. This costs a full build per suspect, but it is reached only
      // after the crystal has already failed.
      if (!orvex::build_crystal_polyhedron(p.cell, others).ok) continue;
      return fault(on == 0   ? ShapeFault::outside
                   : on == 1 ? ShapeFault::corner_only
                             : ShapeFault::edge_only,
                   {static_cast<int>(f)});
    }
  const long v = static_cast<long>(p.vertices.size()), e = static_cast<long>(p.edges.size()),
             f = static_cast<long>(faces.size());
  // Nothing more specific was found, so the Euler count is shown. A closed cube has 6 + 8 - 12 =
  // 2.
  fault(ShapeFault::not_closed, {},
        std::to_string(f) + " faces, " + std::to_string(v) + " corners, " + std::to_string(e) +
            " edges: F + V - E = " + std::to_string(f + v - e) + ", not 2");
}
}  // namespace

CrystalGrid build_grid(const xtalmath::UnitCell& cell, const std::vector<orvex::CrystalFace>& faces_cm,
                       const AbsorptionSettings& settings) {
  CrystalGrid grid;
  grid.cell = cell;
  grid.mu = settings.mu;
  const orvex::PolyhedronBuild built = orvex::build_crystal_polyhedron(cell, faces_cm);
  const orvex::CrystalPolyhedron& p = built.polyhedron;
  std::string& out = grid.listing;
  out += "\n Vertex coordinates in cm along a,b, and c       intersecting planes\n\n";
  const bool counts_ok = p.vertices.size() <= static_cast<std::size_t>(max_vertices) &&
                         std::all_of(p.vertices.begin(), p.vertices.end(), [](const orvex::CrystalVertex& v) {
                           return v.faces.size() <= static_cast<std::size_t>(max_faces_at_vertex);
                         });
  // Four corners are the fewest a solid can have, as in a tetrahedron, so fewer are refused even
  // if the builder reports success.
  if (!built.ok || !counts_ok || p.vertices.size() < 4) {
    grid.message = 2;
    explain_shape(grid, faces_cm, built);
    return grid;
  }
  if (p.edges.size() > static_cast<std::size_t>(max_edges)) {
    grid.message = 6;
    grid.shape_words = std::to_string(p.edges.size()) + " edges";
    return grid;
  }
  grid.normals = p.normals;
  // Distances are paired with the normals by index, so faces_cm must keep the order in which it
  // was given to the builder.
  for (const orvex::CrystalFace& f : faces_cm) grid.distances.push_back(f.distance);
  Range xr;
  for (std::size_t i = 0; i < p.vertices.size(); ++i) {
    const Vec3& x = p.vertices[i].x;
    out += fmt("(I5,2X,3F12.5)", static_cast<int>(i + 1), x[0] * cell.a(), x[1] * cell.b(), x[2] * cell.c()) + "     ";
    for (int f : p.vertices[i].faces) out += fmt("(1X,I2)", f + 1);
    out += '\n';
    // Only the extent along the first axis comes from the corners. Those along the second and
    // third depend on where the crystal is cut, and lay_out_points finds them for each slice.
    xr.widen(x[0]);
  }
  out += fmt("(/I4,A)", static_cast<int>(p.edges.size()), " Edges defined by vertex pairs. Lengths are in cms") + "\n";
  for (std::size_t i = 0; i < p.edges.size(); ++i) {
    const orvex::CrystalEdge& e = p.edges[i];
    out += fmt("(1X,I2,'-',I2,F5.3)", e.first + 1, e.second + 1, e.length);
    if (i % 7 == 6 || i + 1 == p.edges.size()) out += '\n';
  }

  if (!settings.fixed_grid) {
    grid.analytic = true;
    grid.body = crystal_body(p);
    // Volume as a fraction of the cell, the same measure that the summed point weights give on the
    // fixed grid, so total_weight times the cell volume is the crystal volume in cm3 either way.
    grid.total_weight = grid.body.volume / cell.volume();
    if (!(grid.total_weight > 0)) {
      grid.message = 2;
      grid.shape_fault = ShapeFault::not_closed;
      grid.shape_words = "they hold no volume";
      return grid;
    }
    out += fmt("(/A,F12.6,A)", " The faces enclose a crystal volume of ", grid.body.volume * 1000.0, " mm**3") + "\n\n";
    return grid;
  }
  try {
    lay_out_points(grid, xr, settings);
  } catch (const GridStop& stop) {
    grid.message = stop.message;
    return grid;
  }
  if (grid.points.empty() || !(grid.total_weight > 0)) {
    grid.message = 2;
    grid.shape_fault = ShapeFault::not_closed;
    grid.shape_words = "no point of the fixed grid lies in them";
    return grid;
  }
  out += fmt("(/I6,A,F12.6,A)", static_cast<int>(grid.points.size()), " grid points give a crystal volume of ",
             grid.total_weight * cell.volume() * 1000.0, " mm**3 ") +
         "\n\n";
  return grid;
}

namespace {
// Builds the points by nested slices: a plane at each x, a line at each y in that plane, then
// points along the line. Because the crystal is convex, each slice is one unbroken interval, and
// fitting the Gauss points to it leaves none wasted outside.
void lay_out_points(CrystalGrid& grid, const Range& xr, const AbsorptionSettings& settings) {
  const std::size_t nf = grid.normals.size();
  const AxisRule r1 = axis_rule(xr, 0, settings);
  for (std::size_t i1 = 0; i1 < r1.x.size(); ++i1) {
    const double x = r1.x[i1];
    Range yr;
    for (std::size_t m = 0; m < nf; ++m) {
      for (std::size_t q = m + 1; q < nf; ++q) {
        const Vec3& nm = grid.normals[m];
        const Vec3& nq = grid.normals[q];
        // Two face planes cut at the chosen x leave two equations in y and z, solved here by
        // determinants. With normals (0,1,0) and (0,0,1), distances 1 and 2 and x = 0, det is 1
        // and the crossing is y = 1, z = 2. Near-parallel traces are skipped, as they have no
        // usable crossing.
        const double det = nm[1] * nq[2] - nm[2] * nq[1];
        if (std::fabs(det) < tolerance) continue;
        const double bm = grid.distances[m] - nm[0] * x, bq = grid.distances[q] - nq[0] * x;
        const double y = (nq[2] * bm - nm[2] * bq) / det;
        const double z = (nm[1] * bq - nq[1] * bm) / det;
        // Many crossings lie outside the crystal; those that pass every face are the corners of
        // the cross-section, and their extremes bound y.
        if (inside_all(grid, {x, y, z})) yr.widen(y);
      }
    }
    if (yr.empty()) continue;
    const AxisRule r2 = axis_rule(yr, 1, settings);
    for (std::size_t i2 = 0; i2 < r2.x.size(); ++i2) {
      const double y = r2.x[i2];
      Range zr;
      for (std::size_t m = 0; m < nf; ++m) {
        const Vec3& n = grid.normals[m];
        // A face parallel to the z line is never crossed by it and would cause a division by
        // nearly zero.
        if (std::fabs(n[2]) < tolerance) continue;
        const double z = (grid.distances[m] - n[0] * x - n[1] * y) / n[2];
        if (inside_all(grid, {x, y, z})) zr.widen(z);
      }
      if (zr.empty()) continue;
      const AxisRule r3 = axis_rule(zr, 2, settings);
      for (std::size_t i3 = 0; i3 < r3.x.size(); ++i3) {
        // Tested before each point is added, so the limit is never exceeded. build_grid catches
        // the stop and returns message 4 with the points laid out so far, which do not cover the
        // crystal.
        if (grid.points.size() >= static_cast<std::size_t>(max_grid_points)) throw GridStop{4};
        const double w = r3.w[i3] * r2.w[i2] * r1.w[i1];
        grid.points.push_back({{x, y, r3.x[i3]}, w});
        grid.total_weight += w;
      }
    }
  }
}
}  // namespace

Transmission transmission(const CrystalGrid& grid, const Vec3& incident, const Vec3& diffracted) {
  Transmission t;
  const Vec3& rl = grid.cell.reciprocal_lengths();
  Vec3 p{}, q{};
  for (std::size_t i = 0; i < 3; ++i) {
    // A cosine against a reciprocal axis times that axis's length is the component along the
    // direct axis, so p and q become unit directions in the same fractional frame as the normals
    // and points.
    p[i] = incident[i] * rl[i];
    q[i] = diffracted[i] * rl[i];
  }
  if (grid.analytic) {
    const BodyTransmission b = body_transmission(grid.body, grid.mu, times(grid.body.orthogonalisation, p),
                                                 times(grid.body.orthogonalisation, q));
    // As for the grid: a beam that falls below exp(-300) of its strength on a path through the crystal
    // speaks of a coefficient or distances that no crystal has.
    if (!(b.longest_mu_path < 300.0)) {
      t.message = 3;
      return t;
    }
    // Cosines that give no direction (all 0, or no numbers) meet no face: there is no path to integrate.
    if (!(b.a > 0)) {
      t.message = 5;
      return t;
    }
    t.a = b.a;
    t.tbar = b.tbar;
    return t;
  }
  std::vector<std::pair<std::size_t, double>> in_faces, out_faces;
  for (std::size_t m = 0; m < grid.normals.size(); ++m) {
    const double c = dot(grid.normals[m], p), c2 = dot(grid.normals[m], q);
    // Both directions are followed outwards from the point, so p runs back along the incoming
    // beam. Only faces with a positive product lie ahead of it; leaving out the others also avoids
    // dividing by zero or finding negative paths.
    if (c > 0) in_faces.emplace_back(m, c);
    if (c2 > 0) out_faces.emplace_back(m, c2);
  }
  const ExpTables& e = exp_tables();
  double s1 = 0, s2 = 0;
  for (const GridPoint& pt : grid.points) {
    double tin = 100000, tout = 100000;
    // In a convex crystal the ray leaves through the nearest plane ahead, so the smallest distance
    // is the path to the surface.
    for (const auto& [m, c] : in_faces) tin = std::min(tin, (grid.distances[m] - dot(grid.normals[m], pt.x)) / c);
    for (const auto& [m, c] : out_faces) tout = std::min(tout, (grid.distances[m] - dot(grid.normals[m], pt.x)) / c);
    // Path times mu, counted in steps of 0.1, plus half a fine step so that truncation rounds. For
    // a product of 1.2345, z is 12.3455, k is 12 and m is 345, giving exp(-1.2) times
    // exp(-0.0345).
    const double z = (tin + tout) * grid.mu * 10.0 + static_cast<double>(0.0005f);
    // Must come before the conversion to int, which would otherwise index past the coarse table.
    // Written as a negation it also catches a value that is not a number. One such point ends the
    // whole calculation.
    if (!(z < 3000.0)) {
      t.message = 3;
      return t;
    }
    const int k = static_cast<int>(z);
    const int m = std::clamp(static_cast<int>((z - k) * 1000.0), 0, 999);
    const double w = pt.weight * e.fine[static_cast<std::size_t>(m)] * e.coarse[static_cast<std::size_t>(k)];
    s1 += (tin + tout) * w;
    s2 += w;
  }
  // The mean path is weighted by what each point transmits, so strongly absorbed paths count for
  // little. The transmission is the attenuated weight over the full weight, 1 when nothing is
  // absorbed.
  t.tbar = s2 > 0 ? s1 / s2 : 0;
  t.a = s2 / grid.total_weight;
  return t;
}

ThetaCheck check_theta(const xtalmath::UnitCell& cell, const std::array<int, 3>& hkl, const Vec3& incident,
                       const Vec3& diffracted) {
  ThetaCheck c;
  const Vec3& rl = cell.reciprocal_lengths();
  Vec3 p{}, q{}, h{};
  for (std::size_t i = 0; i < 3; ++i) {
    p[i] = incident[i] * rl[i];
    q[i] = diffracted[i] * rl[i];
    h[i] = hkl[i];
  }
  const double cosine = dot(p, times(cell.metric(), q));
  const double length = std::sqrt(dot(h, times(cell.reciprocal_metric(), h)));
  // The indices 0 0 0 have no length to divide by; the value 2 is no possible sine and so leads to
  // message 10 below.
  const double s = length > 0 ? dot(h, p) / length : 2, s2 = length > 0 ? dot(h, q) / length : 2;
  if (std::fabs(cosine) > 1 || std::fabs(s) > 1 || std::fabs(s2) > 1) {
    c.message = 10;
    return c;
  }
  // Three estimates of theta that should agree: one from the angle between the beams, two from
  // each beam against the reciprocal vector. As the incident direction points back to the source,
  // the beams stand 180 - 2 theta apart: at theta = 15 the cosine is -0.866, and half of
  // acos(0.866) gives 15 again.
  c.theta = {0.5 * std::acos(-cosine) * degrees, std::asin(s) * degrees, std::asin(s2) * degrees};
  const double d[3] = {std::fabs(c.theta[0] - c.theta[1]), std::fabs(c.theta[0] - c.theta[2]),
                       std::fabs(c.theta[1] - c.theta[2])};
  c.deviation = std::max({d[0], d[1], d[2]});
  // Two thresholds in degrees: a spread above 2 only raises the flag, while one above 5 also sets
  // message 8. The angles are filled in either way.
  if (c.deviation > 5) c.message = 8;
  c.flag = c.deviation > 2 ? 1 : 0;
  return c;
}

namespace {
// The unit vector normal to x and y, and its cosines against a, b, c.
Vec3 plane_normal(const xtalmath::UnitCell& cell, const Vec3& x, const Vec3& y, Vec3& cosines) {
  const Vec3 w{x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
  const double n = std::sqrt(dot(w, times(cell.metric(), w)));
  Vec3 u{};
  // Parallel inputs give a zero cross product; the zero vector is returned then instead of a
  // division by zero.
  for (std::size_t i = 0; i < 3; ++i) u[i] = n > 0 ? w[i] / n : 0;
  const Vec3 gu = times(cell.metric(), u);
  // The metric times u gives its scalar product with each cell axis, and dividing by the axis
  // length leaves the cosine.
  for (std::size_t i = 0; i < 3; ++i) cosines[i] = gu[i] / cell.parameters()[i];
  return u;
}
}  // namespace

std::array<Vec3, 2> beam_plane_directions(const xtalmath::UnitCell& cell, const Vec3& incident,
                                          const Vec3& diffracted) {
  const Vec3& rl = cell.reciprocal_lengths();
  Vec3 p{}, q{};
  for (std::size_t i = 0; i < 3; ++i) {
    p[i] = incident[i] * rl[i];
    q[i] = diffracted[i] * rl[i];
  }
  std::array<Vec3, 2> out{};
  const Vec3 t = plane_normal(cell, p, q, out[0]);
  // This call builds on the normal from the first, so when that is zero both returned directions
  // are zero.
  plane_normal(cell, t, p, out[1]);
  return out;
}

}  // namespace gaussian
