// Model > REDUCE: lattice vectors, the reduced cell and reduce.lst.
#include "orvex/symmetry/redux.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <fstream>
#include <numbers>
#include <sstream>

#include "fortio/record.hpp"
#include "fortio/zero.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/api.hpp"

namespace orvex {

namespace {

using fortio::F;
using fortio::I;
using fortio::lit;
using fortio::Record;
using fortio::signless_zero;
using xtalmath::el;
using xtalmath::Mat3;

// Reduces a unit cell: it collects the lattice vectors up to a maximum length, takes the shortest
// three that form a basis, and reports them in reduce.lst and the job window. run_redux_job gets
// the cell and length through the panel and calls reduce_cell, which collects, sorts, chooses,
// fixes signs and tests, in that order. These steps work on integer index triples in the starting
// cell and on its metric tensor, so no Cartesian coordinates are needed. The listing grows along
// the way, so what was written before a failure can still be saved.
constexpr double DEGREES = 180.0 / std::numbers::pi;

// Prints one cell with its reciprocal and both metric tensors; it serves the starting and the
// reduced cell alike. The number given to signless_zero equals the decimals of the field it goes
// into, so change both together.
void cell_block(std::string& out, const xtalmath::UnitCell& c) {
  Record r(out);
  const xtalmath::Vec3& rl = c.reciprocal_lengths();
  const xtalmath::Vec3& rc = c.reciprocal_cosines();
  const xtalmath::Vec3& cs = c.cosines();
  r.new_record();
  r << lit(" Real CELL");
  r.new_record();
  r << lit(" Edges    ") << F(10, 4) << c.a() << c.b() << c.c();
  r.new_record();
  r << lit(" Cosines  ") << F(10, 5) << signless_zero(cs[0], 5) << signless_zero(cs[1], 5) << signless_zero(cs[2], 5);
  r.new_record();
  r << lit(" Angles   ") << F(10, 2) << std::acos(cs[0]) * DEGREES << std::acos(cs[1]) * DEGREES
    << std::acos(cs[2]) * DEGREES;
  r.new_record();
  r << lit(" Volume   ") << F(15, 2) << c.volume();
  r.new_record();
  r.new_record();
  r << lit(" Reciprocal CELL");
  r.new_record();
  r << lit(" Edges    ") << F(10, 7) << rl[0] << rl[1] << rl[2];
  r.new_record();
  r << lit(" Cosines  ") << F(10, 5) << signless_zero(rc[0], 5) << signless_zero(rc[1], 5) << signless_zero(rc[2], 5);
  r.new_record();
  // Rounding can carry a computed cosine just past 1 or -1, where acos would give NaN.
  r << lit(" Angles   ") << F(10, 2) << std::acos(std::clamp(rc[0], -1.0, 1.0)) * DEGREES
    << std::acos(std::clamp(rc[1], -1.0, 1.0)) * DEGREES << std::acos(std::clamp(rc[2], -1.0, 1.0)) * DEGREES;
  r.new_record();
  r << lit(" Volume   ") << F(15, 7) << c.inverse_volume();
  r.new_record();
  r.new_record();
  r << lit(" Real and reciprocal metric tensors");
  r.new_record();
  r.new_record();
  const Mat3& g = c.metric();
  const Mat3& gs = c.reciprocal_metric();
  for (int i = 1; i <= 3; ++i) {
    r << F(10, 3) << signless_zero(el(g, i, 1), 3) << signless_zero(el(g, i, 2), 3) << signless_zero(el(g, i, 3), 3)
      << fortio::X(5) << F(10, 6) << signless_zero(el(gs, i, 1), 6) << signless_zero(el(gs, i, 2), 6)
      << signless_zero(el(gs, i, 3), 6);
    r.new_record();
  }
}

// Length from the metric: the root of the sum of v[i]*v[j]*g(i,j). With a = b = 5 and gamma 120,
// g(1,2) is -12.5, so 1 1 0 gives 25 + 25 - 25 = 25 and length 5. A sum that rounding pushes below
// 0 counts as 0.
double length_of(const std::array<int, 3>& v, const Mat3& g) {
  double s = 0;
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      s += v[static_cast<std::size_t>(i - 1)] * v[static_cast<std::size_t>(j - 1)] * el(g, i, j);
  return std::sqrt(std::max(s, 0.0));
}

// Volume of the cell spanned by the three rows, in units of the starting cell; its sign tells the
// handedness. 1 means that the rows generate the same lattice as the starting axes.
long determinant(const std::array<std::array<int, 3>, 3>& j) {
  const auto& a = j[0];
  const auto& b = j[1];
  const auto& c = j[2];
  return static_cast<long>(a[0]) * (b[1] * c[2] - b[2] * c[1]) - static_cast<long>(a[1]) * (b[0] * c[2] - b[2] * c[0]) +
         static_cast<long>(a[2]) * (b[0] * c[1] - b[1] * c[0]);
}

// True when all three components of the cross product vanish, as for 1 0 1 and 2 0 2. The test is
// exact because the indices are integers.
bool parallel(const std::array<int, 3>& u, const std::array<int, 3>& v) {
  return u[0] * v[1] - u[1] * v[0] == 0 && u[0] * v[2] - u[2] * v[0] == 0 && u[1] * v[2] - u[2] * v[1] == 0;
}

// Metric of the new axes, J*G*J transposed: term (a,b) is the dot product of rows a and b of j, so
// the diagonal holds the squared lengths of the new edges.
Mat3 product_metric(const std::array<std::array<int, 3>, 3>& j, const Mat3& g) {
  Mat3 out{};
  for (int a = 1; a <= 3; ++a)
    for (int b = 1; b <= 3; ++b) {
      double s = 0;
      for (int k = 1; k <= 3; ++k)
        for (int l = 1; l <= 3; ++l)
          s += j[static_cast<std::size_t>(a - 1)][static_cast<std::size_t>(k - 1)] * el(g, k, l) *
               j[static_cast<std::size_t>(b - 1)][static_cast<std::size_t>(l - 1)];
      el(out, a, b) = s;
    }
  return out;
}

// Right angles give off-diagonal terms of rounding size, whose sign would choose the signs of the axes:
// they count as 0.
Mat3 without_rounding(Mat3 g) {
  // The limit is relative to the largest squared edge: with a longest edge of 10, terms up to 1e-8
  // become 0.
  const double scale = std::max({el(g, 1, 1), el(g, 2, 2), el(g, 3, 3)});
  for (double& x : g)
    if (std::abs(x) <= 1e-10 * scale) x = 0;
  return g;
}

}  // namespace

double default_max_vector_length(const std::array<double, 6>& cell) {
  // The longest edge loses its decimals before the increment is added, so 10.73 counts as 10.
  return std::trunc(std::max({cell[0], cell[1], cell[2]})) + REDUX_LENGTH_INCREMENT;
}

// Takes the last three values as degrees when above 1 and as cosines otherwise: 90 becomes a
// cosine of about 0, while 0.5 stays as it is. Without a valid cell the result is empty and error
// says why.
std::optional<xtalmath::UnitCell> redux_starting_cell(const std::array<double, 6>& values, std::string& error) {
  std::array<double, 6> v = values;
  for (std::size_t k = 3; k < 6; ++k)
    if (v[k] > 1.0) v[k] = std::cos(v[k] / DEGREES);
  xtalmath::UnitCell cell = xtalmath::UnitCell::from_cosines(v[0], v[1], v[2], v[3], v[4], v[5]);
  // A first edge of at most 1 marks the six values as a reciprocal cell, which is inverted here:
  // edges of 0.1 with right angles become 10. Only the first edge is looked at, and the result is
  // checked again below.
  if (cell.is_valid() && v[0] <= 1.0) {
    const xtalmath::Vec3& rl = cell.reciprocal_lengths();
    const xtalmath::Vec3& rc = cell.reciprocal_cosines();
    cell = xtalmath::UnitCell::from_cosines(rl[0], rl[1], rl[2], rc[0], rc[1], rc[2]);
  }
  if (!cell.is_valid()) {
    error = std::string("The cell cannot be reduced: ") + cell.fault() + ".";
    return std::nullopt;
  }
  return cell;
}

namespace {

using Basis = decltype(ReduxResult::j);  // rows: lattice vectors in the starting cell

struct VectorSearch {
  std::vector<LatticeVector> vectors;  // in the order found
  bool too_many = false;               // stopped at MAX_LATTICE_VECTORS
};

// Every lattice vector up to `length`, one of each pair +-v, layer by layer: layers of constant l, each
// a disc of the ab plane that holds the vectors of that layer.
VectorSearch lattice_vectors(const xtalmath::UnitCell& start, double length) {
  VectorSearch found;
  const Mat3& g = start.metric();
  const double cstar = start.reciprocal_lengths()[2];
  // 1/cstar is the height of one layer above the ab plane, so w is how far c leans sideways per
  // layer. With c = 10, alpha and gamma 90 and beta 120, the height is 8.66 and w is 5. abs keeps
  // the root real when c stands upright and rounding makes the difference slightly negative.
  const double w = std::sqrt(std::abs(start.c() * start.c() - 1.0 / (cstar * cstar)));
  const double sin_gamma = start.sines()[2];
  // The 2.0 leaves a spare layer at the top: cstar 0.1 and length 15 give 3.5, so l runs over 0, 1
  // and 2, and layer 2 at height 20 drops out at the r2 test.
  const long layers = static_cast<long>(cstar * length + 2.0);
  for (long l = 0; l < layers; ++l) {
    const double d = static_cast<double>(l) / cstar;
    const double r2 = length * length - d * d;
    if (r2 <= 0) continue;
    const double radius = std::sqrt(r2) / sin_gamma + static_cast<double>(l) * w;
    const long nh = static_cast<long>(radius / start.a() + 2.0);
    const long nk = static_cast<long>(radius / start.b() + 2.0);
    for (long h = -nh; h <= nh; ++h)
      for (long k = -nk; k <= nk; ++k) {
        // Keeps the half of the lattice whose last nonzero test in the order l, h, k is positive:
        // 0 1 0 stays and 0 -1 0 goes, while -1 2 1 stays because l is positive. The null vector
        // goes too, which later divisions by a length and the parallel test rely on.
        if (!(l > 0 || (l == 0 && h > 0) || (l == 0 && h == 0 && k > 0))) continue;
        const std::array<int, 3> v{static_cast<int>(h), static_cast<int>(k), static_cast<int>(l)};
        const double len = length_of(v, g);
        // The ranges of h and k form a box with corners that are too long; the length from the
        // metric decides.
        if (len > length) continue;
        // Tested before adding, so exactly MAX_LATTICE_VECTORS vectors are still accepted and only
        // one more stops the search.
        if (static_cast<int>(found.vectors.size()) == MAX_LATTICE_VECTORS) {
          found.too_many = true;
          return found;
        }
        found.vectors.push_back({v, len});
      }
  }
  return found;
}

// Shortest first, by selection sort: its order among equal lengths is the one the listing has always had.
void sort_by_length(std::vector<LatticeVector>& vectors) {
  for (std::size_t i = 0; i < vectors.size(); ++i) {
    std::size_t shortest = i;
    // The strict comparison takes the first of equal lengths, but the swap may reorder the others:
    // 5(first), 5(second), 3 becomes 3, 5(second), 5(first). shortest_basis takes vectors in this
    // order, so another sort could change the axes chosen as well as the listing.
    for (std::size_t k = i + 1; k < vectors.size(); ++k)
      if (vectors[k].length < vectors[shortest].length) shortest = k;
    std::swap(vectors[i], vectors[shortest]);
  }
}

// The shortest vector, the shortest one not parallel to it, and the shortest one that completes a basis
// of the lattice (determinant 1): only three independent vectors make a reduced cell.
std::optional<Basis> shortest_basis(const std::vector<LatticeVector>& vectors) {
  // Starting at 1 also covers a list of none or one vector: the size test fails before vectors[0]
  // is read, and the result is empty.
  std::size_t second = 1;
  while (second < vectors.size() && parallel(vectors[0].hkl, vectors[second].hkl)) ++second;
  if (second >= vectors.size()) return std::nullopt;
  Basis j{};
  j[0] = vectors[0].hkl;
  j[1] = vectors[second].hkl;
  for (std::size_t t = 1; t < vectors.size(); ++t) {
    // Vectors before second need no test of their own: they are parallel to the first, so their
    // determinant is 0.
    if (t == second) continue;
    j[2] = vectors[t].hkl;
    long det = determinant(j);
    if (det < 0) {
      // The search kept one of each pair +-v, so the opposite vector belongs to the lattice as
      // well. Taking it makes the axes right-handed.
      for (int& x : j[2]) x = -x;
      det = -det;
    }
    // 0 means three vectors in one plane, and 2 or more a cell that skips lattice points: 1 0 0, 0
    // 1 0 and 1 1 2 give 2. Such a third vector is passed over and the next longer one tried.
    if (det == 1) return j;
  }
  return std::nullopt;
}

// The sign pattern that makes the three off-diagonal terms all 0 or negative, else all positive.
Basis with_reduced_signs(const Basis& j, const Mat3& g) {
  // Each pattern reverses two axes or none, so the determinant stays 1. Reversing two axes changes
  // the sign of two off-diagonal terms: with terms 12, 13, 23 of signs +, -, +, the pattern -1 1
  // -1 turns 12 and 23 and makes all three negative.
  static constexpr std::array<std::array<int, 3>, 4> signs{{{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}};
  // All patterns are tried for the non-positive form before any for the positive one, so a cell
  // with a right angle ends in the first form.
  for (int pass = 0; pass < 2; ++pass)
    for (const auto& s : signs) {
      Basis trial = j;
      for (std::size_t r = 0; r < 3; ++r)
        for (int& x : trial[r]) x *= s[r];
      const Mat3 gn = without_rounding(product_metric(trial, g));
      const bool all_non_positive = el(gn, 1, 2) <= 0 && el(gn, 1, 3) <= 0 && el(gn, 2, 3) <= 0;
      const bool all_positive = el(gn, 1, 2) > 0 && el(gn, 1, 3) > 0 && el(gn, 2, 3) > 0;
      if ((pass == 0 && all_non_positive) || (pass == 1 && all_positive)) return trial;
    }
  return j;
}

// Each off-diagonal term at most half of either diagonal term it joins.
bool satisfies_reduction(const Mat3& gn) {
  auto within_half = [&](int a, int b) {
    // The 1e-9 lets the limiting case pass despite rounding: a = b = 5 with gamma 120 has a term
    // of 12.5 against a limit of 12.5.
    return std::abs(el(gn, a, b)) <= 0.5 * el(gn, a, a) + 1e-9 && std::abs(el(gn, a, b)) <= 0.5 * el(gn, b, b) + 1e-9;
  };
  return within_half(1, 3) && within_half(2, 1) && within_half(3, 2);
}

void list_reduced_cell(std::string& out, const ReduxResult& result) {
  out += "\n Reduced CELL **************************************\n";
  cell_block(out, result.reduced_cell);
  Record r(out);
  r.new_record();
  r << lit(" A(reduced)=J*A where J is");
  r.new_record();
  for (const auto& row : result.j) {
    r << F(6, 0) << static_cast<double>(row[0]) << static_cast<double>(row[1]) << static_cast<double>(row[2]);
    r.new_record();
  }
  r.new_record();
  if (result.delaunay) out += " Reduced CELL is Delaunay cell\n\n";
}

// The vectors with their lengths and, for at most MAX_ANGLE_TABLE_VECTORS of them, the angle of every pair.
void list_vectors(std::string& out, const std::vector<LatticeVector>& vectors, const Mat3& g) {
  {
    Record r(out);
    r << lit(" Lattice vectors");
    r.new_record();
    r << lit("  no   h   k   l       length");
    r.new_record();
    for (std::size_t i = 0; i < vectors.size(); ++i) {
      r << I(4) << static_cast<int>(i + 1) << vectors[i].hkl[0] << vectors[i].hkl[1] << vectors[i].hkl[2] << F(13, 3)
        << vectors[i].length;
      r.new_record();
    }
    r.new_record();
    // run_redux_job looks for these words to know where the angle table begins, so both places
    // must change together. The heading is written even when the table is left out below.
    r << lit(" Angles between vectors");
    r.new_record();
  }
  // The table has one row per pair, n(n-1)/2 of them, so 100 vectors would already need 4950 rows.
  if (static_cast<int>(vectors.size()) > MAX_ANGLE_TABLE_VECTORS) return;
  Record r(out);
  for (std::size_t a = 0; a < vectors.size(); ++a)
    for (std::size_t b = a + 1; b < vectors.size(); ++b) {
      const auto& u = vectors[a].hkl;
      const auto& v = vectors[b].hkl;
      double dot = 0;
      for (int i = 1; i <= 3; ++i)
        for (int k = 1; k <= 3; ++k)
          dot += u[static_cast<std::size_t>(i - 1)] * el(g, i, k) * v[static_cast<std::size_t>(k - 1)];
      const double c = dot / (vectors[a].length * vectors[b].length);
      // Parallel vectors can give a cosine slightly past 1 or -1 by rounding; they get 0 or 180
      // directly instead of NaN.
      const double angle = c >= 1.0 ? 0.0 : c <= -1.0 ? 180.0 : std::acos(c) * DEGREES;
      r << I(4) << static_cast<int>(a + 1) << static_cast<int>(b + 1) << fortio::X(4) << I(3) << u[0] << u[1] << u[2]
        << fortio::X(4) << v[0] << v[1] << v[2] << fortio::X(3) << F(7, 2) << angle;
      r.new_record();
    }
}

}  // namespace

// An error is set for an unusable cell or too many vectors. Finding no reduced cell is no error:
// reduced stays false and the listing says so, so callers must test reduced before they use
// reduced_cell or j.
ReduxResult reduce_cell(const std::array<double, 6>& values, double max_length) {
  ReduxResult result;
  std::string& out = result.listing;
  const std::optional<xtalmath::UnitCell> start = redux_starting_cell(values, result.error);
  if (!start) return result;
  // A maximum length of zero asks for the default, which is worked out from the values as entered.
  const double length = std::abs(max_length) <= 1e-35 ? default_max_vector_length(values) : max_length;

  out += " Starting CELL **************************************\n";
  cell_block(out, *start);
  const Mat3& g = start->metric();

  VectorSearch search = lattice_vectors(*start, length);
  result.vectors = std::move(search.vectors);
  // The vectors found so far are already in the result, unsorted, and the listing ends after the
  // starting cell.
  if (search.too_many) {
    result.error = "Too many vectors !   Reduce max. vector length.";
    return result;
  }
  sort_by_length(result.vectors);

  if (const std::optional<Basis> basis = shortest_basis(result.vectors)) {
    result.j = with_reduced_signs(*basis, g);
    const Mat3 gn = without_rounding(product_metric(result.j, g));
    if (satisfies_reduction(gn)) {
      result.reduced = true;
      result.reduced_cell = xtalmath::UnitCell::from_metric(gn);
      // with_reduced_signs leaves the terms all non-positive or all positive, so one term at or
      // below 0 is enough to tell the first form.
      result.delaunay = el(gn, 1, 2) <= 0 || el(gn, 1, 3) <= 0 || el(gn, 2, 3) <= 0;
      list_reduced_cell(out, result);
    }
  }
  if (!result.reduced)
    out +=
        "\n ******* No reduced CELL: the vectors up to the maximum length hold no three independent ones"
        " that satisfy the reduction conditions\n\n";
  list_vectors(out, result.vectors, g);
  return result;
}

xtalmath::UnitCell redux_default_cell() {
  auto sum = [] {
    return std::abs(STRUCTURE_MODEL.a()) + std::abs(STRUCTURE_MODEL.b()) + std::abs(STRUCTURE_MODEL.c());
  };
  // Edges that add up to 3 or less, as 1 1 1 does, count as no cell read. The sum is taken afresh
  // after SXMDLIN because that call may fill the model; the experiment cell is the next choice,
  // and the model's cell is returned as it stands when that fails too.
  if (sum() <= 3.0) {
    int mode = 1;
    SXMDLIN(mode);
  }
  if (sum() <= 3.0 && READXPRFILE() == 1) {
    const ExperimentCell& e = EXPERIMENT_CELL;
    return xtalmath::UnitCell(e.lengths[0], e.lengths[1], e.lengths[2], e.angles[0], e.angles[1], e.angles[2]);
  }
  return STRUCTURE_MODEL.cell;
}

// Every way out after OVXSTARTJOB passes through OVXENDJOB, with 1 for a cancelled panel or an
// error and 0 otherwise, also when no reduced cell was found.
void run_redux_job(const ReduxPanel& ask) {
  OVXSTARTJOB("REDUCE", 0);
  OVXZEROCOMMON();
  ReduxRequest request;
  request.cell = redux_default_cell().parameters();
  request.max_length = default_max_vector_length(request.cell);
  if (!ask || !ask(request)) {
    OVXENDJOB(1);
    return;
  }
  OVXCREATEIOWINDOW("REDUCE - Output Window");
  const ReduxResult result = reduce_cell(request.cell, request.max_length);
  // Saved before the error is looked at, so the starting cell is on disk even after too many
  // vectors. An unusable cell gives an empty listing and leaves an earlier reduce.lst alone.
  if (!result.listing.empty()) {
    try {
      syskit::write_file_atomic(FULLPATH("reduce.lst"), result.listing);
    } catch (const std::exception& e) {
      OVXINFOMESSAGE(std::string("reduce.lst cannot be written: ") + e.what());
    }
  }
  if (!result.error.empty()) {
    OVXINFOMESSAGE(result.error);
    OVXENDJOB(1);
    return;
  }
  if (static_cast<int>(result.vectors.size()) > MAX_ANGLE_TABLE_VECTORS)
    OVXINFOMESSAGE("Angles between vectors not written to file - too many !");
  std::istringstream in(result.listing);
  for (std::string line; std::getline(in, line);) {
    // The angle table is the last part of the listing, so stopping at its heading loses nothing
    // else.
    if (!request.print_angles && line.find("Angles between vectors") != std::string::npos) break;
    write_to_job_window(line);
  }
  if (!request.print_angles) {
    write_to_job_window("");
    write_to_job_window(" For angles between vectors see reduce.lst.");
  }
  OVXENDJOB(0);
}

}  // namespace orvex
