// The LePage program: keyword language, lattice-symmetry search and crystal-system classification.
#include "orvex/symmetry/lepage.hpp"

#include "orvex/symmetry/assign_cell.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "fortio/whole_number.hpp"
#include "orvex/core/card_fields.hpp"
#include "orvex/core/paths.hpp"
#include "syskit/atomic_file.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

using fortio::F;
using fortio::I;
using fortio::lit;
using fortio::Record;
using fortio::X;
using xtalmath::el;
using xtalmath::Mat3;
using xtalmath::Vec3;

namespace {

constexpr std::string_view unknown_keyword = "   >> UNKNOWN KEYWORD (AND/OR WRONG INPUT DATA); IGNORED";
// The search needs a positive-definite metric; without one the reduction would never end.
constexpr std::string_view no_real_volume =
    " ERROR..... THE CELL HAS NO REAL VOLUME (METRIC NOT POSITIVE DEFINITE); NO CALCULATION";

std::string sp(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
std::string dashes(char c, int n) { return " " + std::string(static_cast<std::size_t>(n), c); }

// A printed matrix element: no "-0.00" for an element that is zero.
double shown(double x) { return x + 0.0; }

Mat3 identity() {
  Mat3 m{};
  el(m, 1, 1) = el(m, 2, 2) = el(m, 3, 3) = 1;
  return m;
}

double dot(const Vec3& a, const Vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vec3 cartesian(const Mat3& b, const Vec3& u) {
  Vec3 x;
  LEPAGE_SMATVEC(b, u, x);
  return x;
}

Vec3 row_of(const Mat3& m, int i) { return {el(m, i, 1), el(m, i, 2), el(m, i, 3)}; }
void set_row(Mat3& m, int i, const Vec3& v) {
  for (int j = 1; j <= 3; ++j) el(m, i, j) = v[static_cast<std::size_t>(j - 1)];
}
Vec3 to_vec(const LepageRow& r) { return {double(r[0]), double(r[1]), double(r[2])}; }

double angle_of(double c) {
  if (c > 1) c = 1;
  if (c < -1) c = -1;
  return std::acos(c) / lepage_degree;
}

// Output through the program's io: the screen copy obeys the no-screen flag where the listing blocks
// are concerned, the keyword replies always reach the screen.
struct Out {
  LepageState& s;
  LepageIo& io;

  void screen(std::string_view line) const {
    if (io.screen) io.screen(line);
  }
  void listing(std::string_view line) const {
    if (io.listing) *io.listing << line << '\n';
  }
  // A line of a listing block: the screen unless no-screen is set, and the listing.
  void block(std::string_view line) const {
    if (s.no_screen == 0) screen(line);
    listing(line);
  }
};

// One number of a keyword line (a missing field reads as 0): false when the field does not read.
bool read_number(const std::string& line, const FieldColumns& start, const FieldColumns& width, int field,
                 double& value) {
  if (field < 1 || field > MAX_CARD_FIELDS) {
    value = 0;
    return true;
  }
  int ierr = 0;
  FFORMT_(line, start[static_cast<std::size_t>(field - 1)], width[static_cast<std::size_t>(field - 1)], value, ierr, 1);
  return ierr == 0;
}

std::string read_text(const std::string& line, const FieldColumns& start, const FieldColumns& width, int field) {
  std::string text;
  int ierr = 0;
  AFORMT_(line, start[static_cast<std::size_t>(field - 1)], width[static_cast<std::size_t>(field - 1)], text, ierr, 1);
  return ierr == 0 ? text : std::string();
}

char last_upper(const std::string& text) {
  if (text.empty()) return ' ';
  return xtalmath::to_upper(text.back());
}

double volume_with_box(std::span<const double> cell, LepageIo& io) {
  bool imaginary = false;
  const double v = LEPAGE_VOL(cell, imaginary);
  if (imaginary && io.message_box) io.message_box("Imaginary cell volume !!");
  return v;
}

// Positive definite by its leading minors.
bool positive_definite(const Mat3& g) {
  const double m1 = el(g, 1, 1);
  const double m2 = el(g, 1, 1) * el(g, 2, 2) - el(g, 1, 2) * el(g, 2, 1);
  const double m3 = xtalmath::DET(g);
  return m1 > 0 && m2 > 0 && m3 > 0;
}

// A cell line of the search: label (13 characters), 3X, letter, 1X, 3F8.3, 3F8.2, F9.2.
std::string search_cell_line(std::string_view label, char letter, std::span<const double> cell, double volume) {
  std::string out;
  Record r(out);
  r << lit(label) << X(3) << lit(std::string_view(&letter, 1)) << X(1) << F(8, 3) << cell[0] << cell[1] << cell[2]
    << F(8, 2) << cell[3] << cell[4] << cell[5] << F(9, 2) << volume;
  return out;
}

// A cell line of the classification table: label, letters, 3(1X,F7.3), 3(2X,F6.2), 1X, F9.2.
std::string table_cell_line(std::string_view label, std::string_view letters, std::span<const double> cell,
                            double volume) {
  std::string out;
  Record r(out);
  r << lit(label) << lit(letters);
  for (int k = 0; k < 3; ++k) r << X(1) << F(7, 3) << cell[static_cast<std::size_t>(k)];
  for (int k = 3; k < 6; ++k) r << X(2) << F(6, 2) << cell[static_cast<std::size_t>(k)];
  r << X(1) << F(9, 2) << volume;
  return out;
}

void matrix_row(Record& r, const Mat3& m, int i, const fortio::Edit& edit) {
  r << edit;
  for (int j = 1; j <= 3; ++j) r << shown(el(m, i, j));
}

// The cell header and the "   Input cell" line of LIS and TRAN.
void list_input_cell(const Out& out) {
  const LepageState& s = out.s;
  out.screen("");
  out.screen("");
  out.screen(sp(14) + "Latt" + sp(4) + "A" + sp(7) + "B" + sp(7) + "C" + sp(7) + "Alpha" + sp(3) + "Beta" + sp(4) +
             "Gamma" + sp(4) + "Vol");
  out.screen(dashes('-', 75));
  std::string line;
  Record r(line);
  const auto& c = s.input_cell.parameters();
  r << lit("   Input cell") << X(4) << lit("P") << X(1) << F(8, 3) << c[0] << c[1] << c[2] << F(8, 2) << c[3] << c[4]
    << c[5] << F(9, 2) << s.input_volume;
  out.screen(line);
}

// ---------------------------------------------------------------------------------------------------
// The axis list.

// Lengths and deviations that differ only by rounding (a cubic cell's rows of equal length, the zero
// deviations of exact axes) count as equal, so that such entries keep their order.
bool shorter(double next, double current) { return next < current - 1e-6 * std::fabs(current); }
bool smaller_delta(double next, double current) { return next < current - 1e-5; }

enum class AxisColumn { length, delta };

// Bubble passes that exchange an entry with the next when the next is strictly smaller: stable.
void LEPAGE_08(LepageState& s, AxisColumn column, int n) {
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int i = 0; i + 1 < n; ++i) {
      const LepageAxis& current = s.axes[static_cast<std::size_t>(i)];
      const LepageAxis& next = s.axes[static_cast<std::size_t>(i + 1)];
      const bool smaller = column == AxisColumn::length ? shorter(next.length, current.length)
                                                        : smaller_delta(next.delta, current.delta);
      if (smaller) {
        std::swap(s.axes[static_cast<std::size_t>(i)], s.axes[static_cast<std::size_t>(i + 1)]);
        exchanged = true;
      }
    }
  }
}

// The axis table, screen copy first.
void LEPAGE_06(const Out& out, int n) {
  const LepageState& s = out.s;
  std::vector<std::string> lines;
  lines.emplace_back("");
  lines.emplace_back(sp(29) + "Rows" + sp(16) + "Products");
  lines.emplace_back(" Nr" + sp(5) + "D" + sp(7) + "N" + sp(5) + "Direct" + sp(6) + "Reciprocal" + sp(4) +
                     "Dot  Delta" + sp(6) + "Angle between two direct axes ");
  lines.emplace_back(std::string(93, ' '));
  for (int i = 0; i < n; ++i) {
    const LepageAxis& a = s.axes[static_cast<std::size_t>(i)];
    std::string line;
    Record r(line);
    r << X(1) << I(2) << (i + 1) << X(2) << F(7, 3) << a.length << X(3) << I(2) << a.perpendicular << X(1) << I(4)
      << a.direct[0] << a.direct[1] << a.direct[2] << X(2) << a.reciprocal[0] << a.reciprocal[1] << a.reciprocal[2]
      << X(4) << I(2) << a.product << X(4) << F(5, 3) << a.delta << X(3);
    for (int j = 0; j < n && j < 9; ++j)
      r << X(1) << F(6, 1) << s.axis_angle[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
    lines.push_back(line);
  }
  if (s.no_screen == 0)
    for (const std::string& l : lines) out.screen(l);
  for (const std::string& l : lines) out.listing(l);
}

// The angle between every pair of sorted rows, with the reduced metric, to the listing.
void LEPAGE_ANGLES(const Out& out) {
  const LepageState& s = out.s;
  out.listing("");
  out.listing(" Inter-vector angles (deg) for reduced cell");
  out.listing("");
  for (int i = 0; i < lepage_row_count - 1; ++i) {
    const int p = s.order[static_cast<std::size_t>(i)];
    const LepageRow& ui = LEPAGE_ROW_TABLE[static_cast<std::size_t>(p)];
    for (int j = i + 1; j < lepage_row_count; ++j) {
      const int q = s.order[static_cast<std::size_t>(j)];
      const LepageRow& uj = LEPAGE_ROW_TABLE[static_cast<std::size_t>(q)];
      const double gij = xtalmath::LIB1_VMV(to_vec(ui), s.g, to_vec(uj));
      const double len = s.row_length[static_cast<std::size_t>(p)] * s.row_length[static_cast<std::size_t>(q)];
      const double angle = angle_of(len > 0 ? gij / len : 0.0);
      std::string line;
      Record r(line);
      r << I(4) << (i + 1) << (j + 1) << X(4) << I(3) << ui[0] << ui[1] << ui[2] << X(4) << uj[0] << uj[1] << uj[2]
        << X(3) << F(7, 2) << angle;
      out.listing(line);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Classification.

void LEPAGE_VERIFY(const Out& out, std::array<double, 7>& conv, char system, char centring, const Mat3& m,
                   int& result) {
  LepageState& s = out.s;
  LepageIo& io = out.io;
  result = 2;
  double sum = 0;
  for (int k = 0; k < 6; ++k)
    sum += std::fabs(s.input_cell.parameters()[static_cast<std::size_t>(k)] - conv[static_cast<std::size_t>(k)]);
  const std::string none =
      io.automatic ? " --->>> No alternative metrical symmetry found" : " No alternative metrical symmetry found";
  if (sum <= 0.001) {
    out.screen("");
    out.screen(none);
    out.screen("");
    s.results.back().same_as_input = true;
    return;
  }
  // In the automatic run a cell that differs only by its basis is no news: offering it would stop the
  // run to rewrite the reflections for nothing. The program run by hand still reports it, as a setting the
  // user may want. A cell of another volume is another matter: the cell in use is then a centred
  // supercell of the lattice, or a primitive cell of a centred one (a rhombohedral lattice on its
  // rhombohedral axes), in which the space-group step would find no group that fits.
  if (io.automatic &&
      !lepage_offers_cell(s.input_cell, s.input_lattice, s.search_input_volume, system, centring, conv[6])) {
    out.screen("");
    out.screen(none);
    out.screen("   (the conventional cell above is the lattice of the cell in use on other axes)");
    out.screen("");
    s.results.back().same_lattice = true;
    return;
  }
  if (!io.automatic || !io.transform) {
    out.screen("");
    out.screen(" Potential alternative metrical symmetry found");
    out.screen("");
    return;
  }
  result = io.transform(conv, system, centring, m);
  if (io.clear_stop_request) io.clear_stop_request();
}

void not_fitting(const Out& out, int n, int n0, const std::string& name) {
  if (n > 0) LEPAGE_06(out, n);
  std::string text;
  if (n0 == n)
    text = "           -  not even pseudo " + name;
  else if (n0 - 1 == n)
    text = "  After deleting the largest delta:  -  not even pseudo " + name;
  else
    text = "  After deleting the two largest deltas:  -  not even pseudo " + name;
  out.block("");
  out.block(text);
  out.block("");
}

// The crystal system that n twofold axes point to, and whether the axes fit it.
struct SystemTrial {
  std::string name;
  char letter = 'a';
  bool fits = false;
};

// b along the axis (for two axes the one with the larger deviation); a and c the two shortest rows
// perpendicular to it.
bool monoclinic_axes(const LepageState& s, int n, Mat3& conv) {
  const LepageAxis& b_axis = s.axes[static_cast<std::size_t>(n - 1)];
  const double t = std::cos((90 - s.crit) * lepage_degree);
  double la = 999.0, lc = 0;
  Vec3 first{}, second{};
  for (int r = 0; r < lepage_row_count; ++r) {
    const Vec3& x = s.row_vector[static_cast<std::size_t>(r)];
    const double len = s.row_length[static_cast<std::size_t>(r)];
    if (len <= 0 || std::fabs(dot(b_axis.unit, x)) / len > t) continue;
    if (len < la) {
      second = first;
      lc = la;
      first = to_vec(LEPAGE_ROW_TABLE[static_cast<std::size_t>(r)]);
      la = len;
    } else if (len <= lc) {
      second = to_vec(LEPAGE_ROW_TABLE[static_cast<std::size_t>(r)]);
      lc = len;
    }
  }
  set_row(conv, 1, first);
  set_row(conv, 2, to_vec(b_axis.direct));
  set_row(conv, 3, second);
  if (dot(cartesian(s.b, row_of(conv, 3)), cartesian(s.b, row_of(conv, 1))) >= 0)
    set_row(conv, 3, {-el(conv, 3, 1), -el(conv, 3, 2), -el(conv, 3, 3)});
  if (xtalmath::DET(conv) <= 0) set_row(conv, 2, {-el(conv, 2, 1), -el(conv, 2, 2), -el(conv, 2, 3)});
  return true;
}

// The obverse hexagonal cell of three axes at 120 degrees.
bool rhombohedral_axes(const LepageState& s, Mat3& conv) {
  const LepageAxis& a0 = s.axes[0];
  const LepageAxis& a2 = s.axes[2];
  Vec3 r1 = to_vec(a0.direct), r2 = to_vec(a2.direct);
  Vec3 u1 = a0.unit, u2 = a2.unit;
  if (dot(u1, u2) >= 0) {
    r2 = {-r2[0], -r2[1], -r2[2]};
    u2 = {-u2[0], -u2[1], -u2[2]};
  }
  // c of the hexagonal cell: the normal of the two axes, taken back to lattice coordinates and
  // scaled to the volume ratio 3.
  const Vec3 w{u1[1] * u2[2] - u1[2] * u2[1], u1[2] * u2[0] - u1[0] * u2[2], u1[0] * u2[1] - u1[1] * u2[0]};
  Mat3 b_inverse;
  double b_det = 0;
  LEPAGE_SMINV(s.b, b_inverse, b_det);
  set_row(conv, 1, r1);
  set_row(conv, 2, r2);
  set_row(conv, 3, cartesian(b_inverse, w));
  const double d = xtalmath::DET(conv);
  if (d == 0 || b_det == 0) return false;
  for (int j = 1; j <= 3; ++j) el(conv, 3, j) = std::round(3 * el(conv, 3, j) / d);
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (LEPAGE_07(3, {2, 1, 1}, conv) == 0) return true;
    for (int j = 1; j <= 3; ++j) {
      el(conv, 1, j) = -el(conv, 1, j);
      el(conv, 2, j) = -el(conv, 2, j);
    }
  }
  return false;
}

// Orthorhombic (three axes), tetragonal (five) and hexagonal (seven): the principal axis, which is
// perpendicular to all the others, along c, and two axes across it at the system's angle.
bool principal_axes(const LepageState& s, int n, double reference, Mat3& conv) {
  auto axis = [&](int i) -> const LepageAxis& { return s.axes[static_cast<std::size_t>(i)]; };
  bool principal_found = false;
  for (int i = 0; i < n; ++i) principal_found = principal_found || axis(i).perpendicular == n - 1;
  if (!principal_found) return false;
  Vec3 unit[3]{};
  int others = 0;
  for (int i = 0; i < n; ++i) {
    const LepageAxis& a = axis(i);
    if (a.perpendicular < 2) {
      return false;
    } else if (n == 3) {
      set_row(conv, i + 1, to_vec(a.direct));
      unit[i] = a.unit;
    } else if (a.perpendicular == n - 1) {
      set_row(conv, 3, to_vec(a.direct));
      unit[2] = a.unit;
    } else if (others < 2) {
      set_row(conv, others + 1, to_vec(a.direct));
      unit[others] = a.unit;
      ++others;
    }
  }
  if (n != 3 && others < 2) return false;  // no two axes across the principal one
  double c = dot(unit[0], unit[1]);
  if (c >= 0) {
    set_row(conv, 2, {-el(conv, 2, 1), -el(conv, 2, 2), -el(conv, 2, 3)});
    c = -c;
  }
  return c >= std::cos((reference + s.crit) * lepage_degree) && c <= std::cos((reference - s.crit) * lepage_degree);
}

// Cubic: the three fourfold axes (each perpendicular to four others) among nine.
bool cubic_axes(const LepageState& s, int n, Mat3& conv) {
  int found = 0;
  for (int i = 0; i < n && i < 9; ++i) {
    const LepageAxis& a = s.axes[static_cast<std::size_t>(i)];
    if (a.perpendicular == 4) {
      if (found < 3) set_row(conv, found + 1, to_vec(a.direct));
      ++found;
    }
  }
  return n == 9 && found == 3;
}

// The crystal system of n axes with the angles between amin and amax, its conventional axes in conv.
SystemTrial conventional_axes(const LepageState& s, int n, double amax, double amin, Mat3& conv) {
  const double crit = s.crit;
  if (n == 0) {
    conv = identity();
    return {"triclinic   ", 'a', true};
  }
  if (n <= 2) return {"monoclinic  ", 'm', monoclinic_axes(s, n, conv)};
  if (n == 3 && amax <= 120 + crit && amin >= 120 - crit) return {"rhomb.(obv.)", 'h', rhombohedral_axes(s, conv)};
  if (n == 3) return {"orthorhombic", 'o', principal_axes(s, n, 90, conv)};
  if (n == 5) return {"tetragonal  ", 't', principal_axes(s, n, 90, conv)};
  if (n == 7) return {"hexagonal   ", 'h', principal_axes(s, n, 120, conv)};
  return {"cubic       ", 'c', cubic_axes(s, n, conv)};
}

// The result: handedness, the centring of the volume ratio, the conventional setting of C-centred
// cells. False when the ratio names no centring.
bool settle_centring(LepageState& s, int n, char letter, Mat3& conv) {
  {
    const double d = xtalmath::DET(conv);
    if (d < 0) set_row(conv, 3, {-el(conv, 3, 1), -el(conv, 3, 2), -el(conv, 3, 3)});
    s.idet = static_cast<int>(std::round(std::fabs(d)));
  }
  bool centring_known = true;
  switch (s.idet) {
  case 1: s.centring = 'P'; break;
  case 3: s.centring = 'R'; break;
  case 4: s.centring = 'F'; break;
  case 2: {
    constexpr std::array<std::pair<char, Vec3>, 4> tests{
        {{'A', {0, 1, 1}}, {'B', {1, 0, 1}}, {'C', {1, 1, 0}}, {'I', {1, 1, 1}}}};
    centring_known = false;
    for (const auto& [c, v] : tests) {
      if (LEPAGE_07(2, v, conv) == 0) {
        s.centring = c;
        centring_known = true;
        break;
      }
    }
    break;
  }
  default: centring_known = false;  // a volume ratio of 0 or above 4
  }
  if (!centring_known) return false;
  if (n < 3 && s.centring == 'A') {
    const Vec3 r1 = row_of(conv, 1), r2 = row_of(conv, 2), r3 = row_of(conv, 3);
    set_row(conv, 1, r3);
    set_row(conv, 2, {-r2[0], -r2[1], -r2[2]});
    set_row(conv, 3, r1);
    s.centring = 'C';
  } else if (n == 3 && letter == 'o' && (s.centring == 'A' || s.centring == 'B')) {
    const Vec3 r1 = row_of(conv, 1), r2 = row_of(conv, 2), r3 = row_of(conv, 3);
    if (s.centring == 'A') {
      set_row(conv, 1, r2);
      set_row(conv, 2, r3);
      set_row(conv, 3, r1);
    } else {
      set_row(conv, 1, {-r1[0], -r1[1], -r1[2]});
      set_row(conv, 2, r3);
      set_row(conv, 3, r2);
    }
    s.centring = 'C';
  }
  return true;
}

// The transformation block: the matrix from the input cell to the conventional one, its inverse for
// coordinates, and the figure of merit.
void list_transformation(const Out& out, const Mat3& transform, std::string_view quality, std::string_view name,
                         double dmax) {
  Mat3 inverse;
  double det = 0;
  LEPAGE_SMINV(transform, inverse, det);
  out.block("");
  out.block("");
  out.block(" === Transformation matrix: input (A,B,C) to conventional cell (A', B', C') === ");
  out.block(dashes('=', 78));
  static constexpr std::string_view left[3] = {"  (A')   (", "  (B') = (", "  (C')   ("};
  static constexpr std::string_view mid[3] = {") (A)   (X')   (", ") (B).  (Y') = (", ") (C)   (Z')   ("};
  static constexpr std::string_view right[3] = {") (X)   ", ") (Y).  ", ") (Z)   FOM: "};
  for (int i = 1; i <= 3; ++i) {
    std::string line;
    Record r(line);
    r << lit(left[i - 1]);
    matrix_row(r, transform, i, F(5, 2));
    r << lit(mid[i - 1]) << F(5, 2);
    for (int k = 1; k <= 3; ++k) r << shown(el(inverse, k, i));
    r << lit(right[i - 1]);
    if (i == 1)
      r << lit(quality);
    else if (i == 2)
      r << lit(name);
    else
      r << F(5, 3) << dmax;
    out.block(line);
  }
  out.block("");
}

// The input, reduced and conventional cells side by side.
void list_cell_table(const Out& out, char letter) {
  const LepageState& s = out.s;
  out.block("");
  out.block(" Cell" + sp(5) + "Latt" + sp(4) + "a" + sp(7) + "b" + sp(7) + "c" + sp(5) + "Alpha" + sp(3) + "Beta" +
            sp(4) + "Gamma" + sp(5) + "Vol");
  out.block(dashes('-', 75));
  out.block(table_cell_line(" Input      ", std::string(1, s.input_lattice), s.input_cell.parameters(),
                            s.search_input_volume));
  out.block(table_cell_line(" Reduced    ", "P", s.reduced_cell, s.reduced_cell[6]));
  out.block(table_cell_line(" Convent   ", std::string{letter, s.centring}, s.cell, s.cell[6]));
  out.block(dashes('-', 75));
}

// Which matrix of the current set gave the result, when a set of several is searched.
void list_set_matrix(const Out& out) {
  const LepageState& s = out.s;
  std::string line;
  Record r(line);
  r << X(2) << lit(s.set_label) << lit(" Transf:") << I(3) << (s.current_matrix - s.set_offset) << lit("  (");
  const Mat3& m = s.matrices[static_cast<std::size_t>(s.current_matrix)];
  for (int i = 1; i <= 3; ++i) {
    matrix_row(r, m, i, F(5, 1));
    if (i < 3) r << lit("/");
  }
  r << lit(") ") << lit(s.set_det_label) << lit(" = ") << I(2) << s.det_class;
  out.block(line);
}

void LEPAGE_03(const Out& out, int n, int n0, double amax, double amin, double& dmax, int& stop) {
  LepageState& s = out.s;
  stop = 0;
  s.centring = 'P';
  dmax = 0;
  for (int i = 0; i < n; ++i) dmax = std::max(dmax, s.axes[static_cast<std::size_t>(i)].delta);

  Mat3& conv = s.matrices[1];
  const SystemTrial trial = conventional_axes(s, n, amax, amin, conv);
  const std::string& name = trial.name;
  const char letter = trial.letter;

  LepageResult result;
  result.axes = n;
  result.system = name;
  result.system_letter = letter;
  result.dmax = dmax;

  if (!trial.fits) {
    result.fits = false;
    s.results.push_back(result);
    not_fitting(out, n, n0, name);
    return;
  }
  if (!settle_centring(s, n, letter, conv)) {
    out.listing("");
    out.listing("");
    out.listing(" There is something wrong in the type analysis");
    result.fits = false;
    s.results.push_back(result);
    stop = 1;
    return;
  }
  if (n > 0) LEPAGE_06(out, n);

  LEPAGE_04(1, s.matrices, s.transform);
  const bool metrical = !(dmax > s.metr);
  list_transformation(out, s.transform, metrical ? "metrically" : "pseudo    ", name, dmax);

  Mat3 g = s.g0;
  LEPAGE_TRMETR(g, s.transform);
  s.g = g;
  LEPAGE_NEWCON(g, s.cell);
  s.cell[6] = volume_with_box(s.cell, out.io);
  list_cell_table(out, letter);

  result.fits = true;
  result.metrical = metrical;
  result.centring = s.centring;
  for (int k = 0; k < 7; ++k) result.cell[static_cast<std::size_t>(k)] = s.cell[static_cast<std::size_t>(k)];
  result.matrix = s.transform;
  s.results.push_back(result);

  std::array<double, 7> conventional = result.cell;
  int verdict = 2;
  LEPAGE_VERIFY(out, conventional, letter, s.centring, s.transform, verdict);
  s.results.back().verdict = verdict;
  stop = verdict;
  if (stop == 2) {
    stop = 0;
    if (s.set_size > 1) list_set_matrix(out);
  }
}

}  // namespace

namespace {

// The crystal systems in order of their symmetry, as metric Laue codes (assign_cell.hpp): -1, 2/m, mmm,
// 4/mmm, -3m (rhombohedral), 6/mmm and m-3m.
int system_rank(int metric_code) {
  switch (metric_code) {
  case 2: return 2;
  case 3: return 3;
  case 5: return 4;
  case 7: return 5;
  case 12: return 6;
  case 14: return 7;
  default: return 1;
  }
}

// The centring that tells lattices of one system apart: every triclinic cell is primitive, the settings of
// a base-centred monoclinic or orthorhombic lattice (A, B, C, and I for monoclinic) are one lattice, as are
// C and P, F and I of a tetragonal one.
char centring_type(int metric_code, char centring) {
  switch (metric_code) {
  case 1: return 'P';
  case 2: return centring == 'P' ? 'P' : 'S';
  case 3: return centring == 'A' || centring == 'B' || centring == 'C' ? 'S' : centring;
  case 5: return centring == 'C' ? 'P' : centring == 'F' ? 'I' : centring;
  case 7: return 'R';
  default: return centring;
  }
}

}  // namespace

bool lepage_new_symmetry(const xtalmath::UnitCell& input_cell, char input_lattice, char system, char centring) {
  if (input_lattice == 'X') return true;
  int input_code = metric_laue_code(input_cell);
  // An R lattice on hexagonal axes is rhombohedral, whatever its hexagonal metric.
  if (input_code == 12 && input_lattice == 'R') input_code = 7;
  int found_code = 1;
  switch (system) {
  case 'm': found_code = 2; break;
  case 'o': found_code = 3; break;
  case 't': found_code = 5; break;
  case 'h': found_code = centring == 'R' ? 7 : 12; break;
  case 'c': found_code = 14; break;
  default: break;
  }
  const int input_rank = system_rank(input_code), found_rank = system_rank(found_code);
  if (found_rank != input_rank) return found_rank > input_rank;
  return centring_type(found_code, centring) != centring_type(input_code, input_lattice);
}

bool lepage_offers_cell(const xtalmath::UnitCell& input_cell, char input_lattice, double input_volume, char system,
                        char centring, double conventional_volume) {
  if (input_volume > 0 && conventional_volume > 0 && std::fabs(conventional_volume / input_volume - 1) > 0.01)
    return true;
  return lepage_new_symmetry(input_cell, input_lattice, system, centring);
}

int LEPAGE_07(int m, const Vec3& v, const Mat3& matrix) {
  int rem = 0;
  for (int k = 1; k <= 3; ++k) {
    const double c = v[0] * el(matrix, 1, k) + v[1] * el(matrix, 2, k) + v[2] * el(matrix, 3, k);
    rem += static_cast<int>(std::llround(std::fabs(c)) % m);
  }
  return rem;
}

void LEPAGE_05(LepageState& s, int n, double& amin, double& amax) {
  amin = 180;
  amax = 0;
  for (int i = 0; i < n; ++i) {
    LepageAxis& a = s.axes[static_cast<std::size_t>(i)];
    a.perpendicular = 0;
    for (int j = 0; j < n; ++j) {
      double& angle = s.axis_angle[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)];
      angle = 0;
      if (j == i) continue;
      const double c = dot(a.unit, s.axes[static_cast<std::size_t>(j)].unit);
      if (std::fabs(c) < 0.00001) {
        angle = 90;
      } else if (c >= 1) {
        angle = 0;
      } else {
        angle = angle_of(c);
        if (angle < 90) angle = 180 - angle;
      }
      amax = std::max(amax, angle);
      amin = std::min(amin, angle);
      if (s.crit + angle > 90 && angle - s.crit < 90) ++a.perpendicular;
    }
  }
}

void LEPAGE_10(LepageState& s) { s = LepageState{}; }

void LEPAGE_09(LepageState& s) {
  LEPAGE_10(s);
  s.input_lattice = ' ';
  s.primitive_label = ' ';
  s.centring = ' ';
  s.set_label = "     ";
  s.set_det_label = "     ";
  fill_lepage_matrix_table(s.matrices);
}

namespace {

// A search refused for want of a real volume.
void refuse_search(const Out& out) {
  out.screen("");
  out.screen(no_real_volume);
  out.listing(no_real_volume);
  out.s.refused = true;
}

// Input, primitive and reduced cell of the search, listed as they come; false (and refused) when one of
// them has no real volume or the reduction fails.
bool reduce_search_cell(const Out& out, int reduce, int lattice_index) {
  LepageState& s = out.s;
  for (int k = 1; k <= 8; ++k) s.matrices[static_cast<std::size_t>(k)] = s.saved_working[static_cast<std::size_t>(k)];

  if (lattice_index != 8) {
    xtalmath::LIB1_MM(s.matrices[static_cast<std::size_t>(s.current_matrix)],
                      s.matrices[static_cast<std::size_t>(8 + lattice_index)], s.transform);
  } else {
    s.transform = s.special;
  }

  LEPAGE_METRIC(s.cell, s.g);
  s.g0 = s.g;
  s.cell[6] = volume_with_box(s.cell, out.io);
  s.search_input_volume = s.cell[6];

  out.block("");
  out.block("");
  out.block(sp(4) + "Cell" + sp(6) + "Latt" + sp(4) + "a" + sp(7) + "b" + sp(7) + "c" + sp(6) + "Alpha" + sp(3) +
            "Beta" + sp(4) + "Gamma" + sp(4) + "Vol");
  out.block(dashes('-', 75));
  out.block(search_cell_line("   Input     ", s.input_lattice, s.cell, s.cell[6]));

  // A cell without a real volume, or a singular special matrix, has no lattice to search.
  if (!positive_definite(s.g0)) {
    refuse_search(out);
    return false;
  }

  LEPAGE_TRMETR(s.g, s.transform);
  LEPAGE_NEWCON(s.g, s.cell);
  s.cell[6] = volume_with_box(s.cell, out.io);
  out.block(search_cell_line("   Primitive ", s.primitive_label, s.cell, s.cell[6]));
  if (!positive_definite(s.g) || !LEPAGE_REDUC(reduce, s.g, s.matrices, s.transform)) {
    refuse_search(out);
    return false;
  }
  s.niggli = s.g;
  LEPAGE_NEWCON(s.g, s.cell);
  s.cell[6] = volume_with_box(s.cell, out.io);
  for (int k = 0; k < 7; ++k) s.reduced_cell[static_cast<std::size_t>(k)] = s.cell[static_cast<std::size_t>(k)];
  out.block(search_cell_line("   Reduced   ", s.primitive_label, s.cell, s.cell[6]));
  return true;
}

// The matrix from the input to the reduced cell beside the Niggli matrix.
void list_reduction(const Out& out) {
  const LepageState& s = out.s;
  out.block("");
  out.block("");
  out.block("");
  out.block("   Transformation matrix:  input to reduced cell" + sp(9) + "Niggli matrix");
  out.block(dashes('=', 75));
  std::string l1, l2, l3;
  Record r1(l1), r2(l2), r3(l3);
  r1 << lit("  (A')   (");
  matrix_row(r1, s.transform, 1, F(5, 2));
  r1 << lit(") (A)") << X(20) << lit("(A.A,B.B,C.C/B.C,A.C,A.B)");
  r2 << lit("  (B') = (");
  matrix_row(r2, s.transform, 2, F(5, 2));
  r2 << lit(") (B).") << X(17) << F(9, 3) << shown(el(s.g, 1, 1)) << shown(el(s.g, 2, 2)) << shown(el(s.g, 3, 3));
  r3 << lit("  (C')   (");
  matrix_row(r3, s.transform, 3, F(5, 2));
  r3 << lit(") (C)") << X(18) << F(9, 3) << shown(el(s.g, 2, 3)) << shown(el(s.g, 1, 3)) << shown(el(s.g, 1, 2));
  out.block(l1);
  out.block(l2);
  out.block(l3);
  out.block("");
}

// A row in Cartesian form, with what the axis test needs of it.
struct RowTerms {
  Vec3 x;
  Vec3 squares;
  Vec3 products;  // x1 x2, x1 x3, x2 x3
};
using RowTermTable = std::array<RowTerms, lepage_row_count>;

// The rows of the reduced cell in Cartesian form, their lengths, and their order by length.
RowTermTable cartesian_rows(LepageState& s) {
  s.saved_transform = s.transform;
  LEPAGE_ORTHOG(s.cell, s.b);
  {
    Mat3 bt;
    double det = 0;
    LEPAGE_STRP(s.b, bt);
    LEPAGE_SMINV(bt, s.d, det);
  }
  RowTermTable terms;
  for (int k = 0; k < lepage_row_count; ++k) {
    const Vec3 x = cartesian(s.b, to_vec(LEPAGE_ROW_TABLE[static_cast<std::size_t>(k)]));
    RowTerms& t = terms[static_cast<std::size_t>(k)];
    t.x = x;
    t.squares = {x[0] * x[0], x[1] * x[1], x[2] * x[2]};
    t.products = {x[0] * x[1], x[0] * x[2], x[1] * x[2]};
    s.row_vector[static_cast<std::size_t>(k)] = x;
    s.row_length[static_cast<std::size_t>(k)] = std::sqrt(std::fabs(t.squares[0] + t.squares[1] + t.squares[2]));
    s.order[static_cast<std::size_t>(k)] = k;
  }
  bool exchanged = true;
  while (exchanged) {
    exchanged = false;
    for (int k = 0; k + 1 < lepage_row_count; ++k) {
      int& p = s.order[static_cast<std::size_t>(k)];
      int& q = s.order[static_cast<std::size_t>(k + 1)];
      if (shorter(s.row_length[static_cast<std::size_t>(q)], s.row_length[static_cast<std::size_t>(p)])) {
        std::swap(p, q);
        exchanged = true;
      }
    }
  }
  return terms;
}

// The sorted row lengths in three columns, then the angles between the rows (listing only).
void list_sorted_lengths(const Out& out) {
  const LepageState& s = out.s;
  auto sorted_entry = [&](Record& r, int j, int lead) {
    const int p = s.order[static_cast<std::size_t>(j)];
    const LepageRow& u = LEPAGE_ROW_TABLE[static_cast<std::size_t>(p)];
    r << X(lead) << I(2) << (j + 1) << X(2) << I(3) << u[0] << u[1] << u[2] << X(2) << F(7, 3)
      << s.row_length[static_cast<std::size_t>(p)] << X(3);
  };
  out.listing("");
  out.listing("   Sorted axial lengths of the reduced cell");
  out.listing("   " + std::string(40, '-'));
  out.listing("");
  for (int j = 0; j < 12; ++j) {
    std::string line;
    Record r(line);
    sorted_entry(r, j, 2);
    sorted_entry(r, j + 12, 2);
    sorted_entry(r, j + 24, 2);
    out.listing(line);
  }
  {
    std::string line;
    Record r(line);
    sorted_entry(r, 36, 56);  // under the third column
    out.listing(line);
  }
  LEPAGE_ANGLES(out);
}

// The axis search: a direct row u within CRIT of the normal of a plane h with index product 1 or 2.
void find_twofold_axes(LepageState& s, const RowTermTable& terms) {
  s.axis_count = 0;
  s.dmax = 0;
  for (int hk = 0; hk < lepage_row_count; ++hk) {
    const LepageRow& h = LEPAGE_ROW_TABLE[static_cast<std::size_t>(hk)];
    const Vec3 y = cartesian(s.d, to_vec(h));
    const double t1 = y[1] * y[1] + y[2] * y[2], t2 = y[0] * y[0] + y[2] * y[2], t3 = y[0] * y[0] + y[1] * y[1];
    const double t4 = -2 * y[0] * y[1], t5 = -2 * y[0] * y[2], t6 = -2 * y[1] * y[2];
    for (int uk = 0; uk < lepage_row_count; ++uk) {
      const LepageRow& u = LEPAGE_ROW_TABLE[static_cast<std::size_t>(uk)];
      const int product = std::abs(u[0] * h[0]) + std::abs(u[1] * h[1]) + std::abs(u[2] * h[2]);
      if (product != 1 && product != 2) continue;
      const RowTerms& x = terms[static_cast<std::size_t>(uk)];
      double cross = x.squares[0] * t1 + x.squares[1] * t2 + x.squares[2] * t3 + x.products[0] * t4 +
                     x.products[1] * t5 + x.products[2] * t6;
      if (product == 2) cross /= 4.0;
      const double delta = std::atan(std::sqrt(std::fabs(cross))) / lepage_degree;
      if (delta > s.crit) continue;
      if (s.axis_count == lepage_max_axes) {
        LEPAGE_08(s, AxisColumn::length, s.axis_count);
        LEPAGE_08(s, AxisColumn::delta, s.axis_count);
        s.axis_count = 8;
      }
      LepageAxis& a = s.axes[static_cast<std::size_t>(s.axis_count)];
      ++s.axis_count;
      a = LepageAxis{};
      a.direct = u;
      a.reciprocal = h;
      a.delta = delta;
      const double len = s.row_length[static_cast<std::size_t>(uk)];
      a.length = len;
      a.product = product;
      a.unit = len > 0 ? Vec3{x.x[0] / len, x.x[1] / len, x.x[2] / len} : Vec3{};
      s.dmax = std::max(s.dmax, delta);
    }
  }
  if (s.axis_count > 9) {
    LEPAGE_08(s, AxisColumn::delta, s.axis_count);
    s.axis_count = 9;
  }
  s.n0 = s.axis_count;
}

void list_axis_count(const Out& out) {
  const LepageState& s = out.s;
  std::string line;
  Record r(line);
  r << X(1) << lit(" Number of possible 2-fold axes found = ") << I(2) << s.n0 << lit(".  Max. delta = ") << F(5, 3)
    << s.dmax;
  out.screen(line);
  out.screen("");
  if (s.more_flag != 0) {
    out.listing(line);
    out.listing("");
  }
}

// Classification, dropping the axis of largest deviation while the result is only pseudo-symmetric.
int classify_axes(const Out& out) {
  LepageState& s = out.s;
  int stop = 0;
  int removal = 0;
  int count = s.n0;
  for (;;) {
    const int k = s.current_matrix;
    s.det_class = k <= s.set_offset + 1 ? 1 : k <= s.set_offset + 8 ? 2 : k <= s.set_offset + 21 ? 3 : 4;
    LEPAGE_08(s, AxisColumn::delta, count);
    s.transform = s.saved_transform;
    count -= removal;
    if (count < 0) count = 0;
    if (count >= 3) {
      while (count % 2 == 0) --count;
      LEPAGE_08(s, AxisColumn::length, count);
    }
    if (count >= 1) LEPAGE_05(s, count, s.amin, s.amax);
    LEPAGE_03(out, count, s.n0, s.amax, s.amin, s.dmax, stop);
    removal = 1;
    if (!(stop == 0 && count > 0 && s.dmax > s.metr)) return stop;
  }
}

}  // namespace

void LEPAGE_01(LepageState& s, LepageIo& io, int reduce, int lattice_index, int& stop) {
  const Out out{s, io};
  stop = 0;
  if (!reduce_search_cell(out, reduce, lattice_index)) {
    stop = 1;
    return;
  }
  list_reduction(out);
  const RowTermTable terms = cartesian_rows(s);
  if (io.listing) list_sorted_lengths(out);
  find_twofold_axes(s, terms);
  list_axis_count(out);
  stop = classify_axes(out);
}

void LEPAGE_02(LepageIo& io, const LepageState& s, std::string_view version) {
  auto put = [&](std::string_view line) {
    if (io.screen) io.screen(line);
  };
  put("    " + s.title);
  put(" " + std::string(71, '*'));
  put(" *       M E T R I C A L   S Y M M E T R Y   D E T E R M I T I O N     *");
  {
    std::string spaced = " *";
    for (int k = 0; k < 33; ++k) spaced += " =";
    put(spaced + "   *");
  }
  put(" * ***** NOTICE *****  EXPERIMENTAL VERSION, MAY CONTAIN ERRORS ****** *");
  put(" " + std::string(71, '*'));
  put(sp(50) + "VERSION:" + std::string(version));
  put(sp(15) + "***** L E P A G E *****");
  put(sp(21) + "= = = = = =");
  put("");
  put("   KEYWORDS:");
  static constexpr std::string_view keywords[] = {
      "-  MANUAL    -   THIS MANUAL",
      "-  HELP      -   DESCRIPTION OF LEPAGE",
      "-  TITL      -   TITLE TEXT ",
      "-  CRIT      -   CRITICAL ANGLE",
      "-  METR      -   ANGLE OF CLASSIFICATION METRICAL",
      "-  SUB       -   SEARCH IN SUB-LATTICES",
      "-  SUPER     -   SEARCH IN SUPER-LATTICES",
      "-  CELL/DATA -   CELL PARAMETERS: A, B, C, ALF, BET AND GAM",
      "-  LATT      -   LATTICE TYPE: P/I/R/F/A/B/C/X ",
      "-  TEST      -   NUMBER OF TEST CELL FROM LEPAGE_LIS",
      "-  TRMX      -   TRANSFORMATION MATRIX: T11, T12, T13, T21.....T23, T33",
      "-  TRAN      -   TRANSF. OF INPUT CELL: T11, T12, T13, T21.....T23, T33",
      "-  NOSCREEN  -   NO OUTPUT ON THE SCREEN:   TOGGLE (OR WITH ON/OFF)",
      "-  PRINT     -   A HARD COPY OUTPUT:        TOGGLE (OR WITH ON/OFF)",
      "-  MORE      -   MORE OUTPUT ON THE SCREEN: TOGGLE (OR WITH ON/OFF)",
      "-  LIST      -   LIST FLAGS AND (INPUT)-CELL",
      "-  CALC      -   START OF CALCULATION",
      "-  QUIT/END  -   FINSH OF THE JOB",
      "-  STOP      -   BREAK EXECUTION PREMATURELY",
  };
  for (std::string_view k : keywords) {
    put("       " + std::string(k));
    if (k.starts_with("-  CELL/DATA")) put(sp(24) + " (LATTYPE OR LATNR.)");
  }
  put("");
  put("");
}

namespace {

bool stop_requested(const LepageIo& io) { return io.stop_requested && io.stop_requested(); }

// CALC: one search, or one for each matrix of the chosen set.
void calculate(LepageState& s, LepageIo& io) {
  const Out out{s, io};
  if (s.criteria_changed != 0) {
    out.listing("");
    out.listing("");
    out.listing("          THE CRITICAL VALUES USED ARE:");
    out.listing("      " + std::string(39, '='));
    std::string l1, l2;
    Record r1(l1), r2(l2);
    r1 << X(8) << lit("BETWEEN THE AXES  =>  ") << F(6, 3) << s.crit << lit(" DEGREE");
    r2 << X(8) << lit("PSEUDO/METRICAL   =>  ") << F(6, 3) << s.metr << lit(" DEGREE");
    out.listing(l1);
    out.listing(l2);
    out.listing("      " + std::string(39, '='));
    out.listing("");
  }
  if (s.cell_given == 0) {
    out.screen("");
    out.screen(" ERROR..... NOT YET GIVEN THE CELL CONSTANTS");
  }
  for (int k = 0; k < 6; ++k)
    s.cell[static_cast<std::size_t>(k)] = s.input_cell.parameters()[static_cast<std::size_t>(k)];
  s.cell[6] = s.input_volume;
  s.input_lattice = lepage_lattice_letters[static_cast<std::size_t>(s.lattice_index - 1)];

  int stop = 0;
  LEPAGE_01(s, io, 1, s.lattice_index, stop);
  if (stop != 0) return;
  for (++s.current_matrix; s.current_matrix <= s.last_matrix; ++s.current_matrix) {
    for (int k = 0; k < 6; ++k)
      s.cell[static_cast<std::size_t>(k)] = s.input_cell.parameters()[static_cast<std::size_t>(k)];
    if (stop_requested(io)) return;
    out.screen("");
    const std::optional<std::string> answer =
        io.keyboard ? io.keyboard("  .....CONTINUE (Y/N)? [Y] : ") : std::optional<std::string>();
    if (stop_requested(io)) return;
    char c = 'Y';
    if (answer) {
      const std::string_view typed = xtalmath::trim_left(*answer);
      c = typed.empty() ? ' ' : xtalmath::to_upper(typed.front());
    }
    if (c != 'Y' && c != ' ') return;
    LEPAGE_01(s, io, 1, s.lattice_index, stop);
    if (stop != 0) return;
  }
}

void choose_set(LepageState& s, bool super, int idet) {
  s.idet = idet;
  int size = 1;
  switch (idet) {
  case 4: size = 56; break;
  case 3: size = 21; break;
  case 2: size = 8; break;
  case 1: size = 1; break;
  default: s.idet = 1; size = 1;
  }
  s.set_size = size;
  s.last_matrix = s.set_offset + size;
  s.current_matrix = s.set_offset + 1;
  s.super_flag = super ? 1 : 0;
  s.sub_flag = super ? 0 : 1;
}

void transformation_block(const Out& out, const Mat3& m, const Mat3& inverse, double det, bool to_listing) {
  std::vector<std::string> lines;
  lines.emplace_back("");
  lines.emplace_back("");
  lines.emplace_back("   THE NEW TRANSFORMATION MATRIX , THE INVERSE AND THE DETERMINANT ARE RESP.:");
  lines.emplace_back("");
  static constexpr std::string_view left[3] = {"(A')   (", "(B') = (", "(C')   ("};
  static constexpr std::string_view mid[3] = {") (A)", ") (B),", ") (C)"};
  static constexpr std::string_view inv_left[3] = {"(A)   (", "(B) = (", "(C)   ("};
  static constexpr std::string_view inv_right[3] = {") (A')", ") (B'),", ") (C')"};
  for (int i = 1; i <= 3; ++i) {
    std::string line;
    Record r(line);
    r << X(3) << lit(left[i - 1]);
    matrix_row(r, m, i, F(5, 2));
    r << lit(mid[i - 1]) << X(i == 2 ? 3 : 4) << lit(inv_left[i - 1]);
    matrix_row(r, inverse, i, F(5, 2));
    r << lit(inv_right[i - 1]);
    if (i == 2) r << X(3) << lit("DET. =") << F(6, 2) << shown(det);
    lines.push_back(line);
  }
  for (const std::string& l : lines) out.screen(l);
  if (to_listing)
    for (const std::string& l : lines) out.listing(l);
}

// The state a keyword run starts from.
void set_keyword_defaults(LepageState& s) {
  s.input_cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  s.input_volume = 1000;
  s.title.clear();
  s.lattice_index = 1;
  s.input_lattice = 'P';
  s.primitive_label = 'P';
  s.crit = 2.5;
  s.metr = 0.1;
  s.special = Mat3{};
  s.set_offset = 15;
  s.current_matrix = 16;
  s.last_matrix = 16;
  s.set_size = 1;
  s.idet = 1;
  s.set_label = "SUPER";
  s.set_det_label = "  DET";
  s.print_flag = s.sub_flag = s.super_flag = s.more_flag = s.cell_given = s.no_screen = 0;
  s.criteria_changed = 1;
  for (int k = 1; k <= 8; ++k) s.saved_working[static_cast<std::size_t>(k)] = s.matrices[static_cast<std::size_t>(k)];
}

// The next keyword line: from the file while it lasts, then from the keyboard. Nothing when the run
// ends (the end of keyboard input ends the program as END does, and so does a stop request). `line` is
// its number in the file, 0 for a typed line.
std::optional<std::string> next_keyword_line(bool& from_file, fortio::LineSource* keyword_file, LepageIo& io,
                                             long& line) {
  line = 0;
  if (from_file) {
    std::string_view v;
    if (keyword_file->next(v)) {
      line = keyword_file->line_number();
      return std::string(v);
    }
    from_file = false;
    if (stop_requested(io)) return std::nullopt;
  }
  std::optional<std::string> typed = io.keyboard ? io.keyboard(" >>") : std::nullopt;
  if (!typed || stop_requested(io)) return std::nullopt;
  return typed;
}

// A keyword line cut into its fields.
struct KeywordLine {
  std::string line;
  int n = 0;  // number of fields
  FieldColumns start{}, width{};
  std::string keyword;  // the last four letters of field 1, upper case, blank-padded

  bool number(int field, double& value) const { return read_number(line, start, width, field, value); }
  std::string text(int field) const { return read_text(line, start, width, field); }
};

KeywordLine parse_keyword_line(std::string line) {
  KeywordLine k;
  if (line.size() > 80) line.resize(80);
  k.line = std::move(line);
  PARSE_(k.line, k.n, k.start, k.width);
  if (k.n == 0) return k;
  k.keyword = k.text(1);
  if (k.keyword.size() > 4) k.keyword = k.keyword.substr(k.keyword.size() - 4);
  k.keyword.resize(4, ' ');
  xtalmath::UPCASE(k.keyword);
  return k;
}

// CELL/DATA: a, b, c, alpha, beta, gamma (b and c default to the length before, angles to 90). A cell
// outside the limits is refused before it replaces the one held: a cell given earlier would otherwise be
// reduced as this one (an edge of 1e29 A kept the reduction going for minutes).
void keyword_cell(const Out& out, const KeywordLine& k) {
  LepageState& s = out.s;
  if (k.n < 6) {
    out.screen(unknown_keyword);
    return;
  }
  s.lattice_index = 1;
  std::array<double, 6> c = s.input_cell.parameters();
  const auto refuse = [&] {
    out.screen(" INPUT CELLPARAMETERS OUTSIDE THE LIMITS:");
    out.screen("  ... 0 -- 150 ANGSTR. AND 0 -- 180 DEGREES ...");
  };
  const auto too_large = [&] {
    for (int i = 0; i < 6; ++i)
      if (!(c[static_cast<std::size_t>(i)] <= (i < 3 ? 150.0 : 180.0))) return true;
    return false;
  };
  for (int i = 0; i < 6; ++i) {
    double v = 0;
    if (!k.number(i + 2, v)) {
      // The numbers before the bad one are taken.
      if (too_large())
        refuse();
      else
        s.input_cell = xtalmath::UnitCell(c);
      return;
    }
    c[static_cast<std::size_t>(i)] = v;
  }
  if (c[1] <= 0) c[1] = c[0];
  if (c[2] <= 0) c[2] = c[1];
  for (int i = 3; i < 6; ++i)
    if (c[static_cast<std::size_t>(i)] <= 0) c[static_cast<std::size_t>(i)] = 90;
  bool inside = !too_large();
  for (int i = 0; i < 3; ++i) inside = inside && c[static_cast<std::size_t>(i)] >= 0.01;
  if (!inside) {
    refuse();
    return;
  }
  s.input_cell = xtalmath::UnitCell(c);
  s.input_volume = volume_with_box(c, out.io);
  s.cell_given = 1;
}

// LATT: the lattice letter of the input cell.
void keyword_lattice(const Out& out, const KeywordLine& k) {
  LepageState& s = out.s;
  if (k.n < 2) {
    // Lattice and matrix stay as they were: a CALC then still works on the cell it has.
    out.screen("   ---  SOMETHING WRONG WITH LATTICE TYPE  ---");
    return;
  }
  const char c = last_upper(k.text(2));
  int index = 1;
  for (int i = 0; i < 8; ++i)
    if (lepage_lattice_letters[static_cast<std::size_t>(i)] == c) index = i + 1;
  s.lattice_index = index;
  s.input_lattice = lepage_lattice_letters[static_cast<std::size_t>(index - 1)];
  if (c == 'X') {
    out.screen("   =>  =>  =>  YOU SHOULD GIVE A SPECIAL MATRIX [X] TO BE APPLIED TO THE");
    out.screen("  INPUT CELL BEFORE CELL  REDUCTION PROCES!!!");
    out.screen("   =>  =>  =>  INSTR.: <TRMX>");
  }
}

// TRAN (transform the input cell now) and TRMX (the special matrix of lattice X): nine elements by rows.
void keyword_transformation(const Out& out, const KeywordLine& k, bool trmx) {
  LepageState& s = out.s;
  if (trmx) s.lattice_index = 8;
  if (k.n != 10) {
    out.screen(unknown_keyword);
    return;
  }
  for (int i = 0; i < 9; ++i) {
    double v = 0;
    if (!k.number(i + 2, v)) return;
    el(s.special, i / 3 + 1, i % 3 + 1) = v;
  }
  Mat3 inverse;
  double det = 0;
  LEPAGE_SMINV(s.special, inverse, det);
  transformation_block(out, s.special, inverse, det, det > 0);
  if (!(det > 0)) {
    if (det < 0)
      out.screen("  THE TRANSFORMATION CAUSED A CHANGE OF HANDEDNESS OF THE COORDINATE SYSTEM!!");
    else
      out.screen("  THE NEW AXES ARE COPLANAR!!");
    out.screen("  ------  TRY ANOTHER TRANSFORMATION MATRIX  ------");
    return;
  }
  if (!trmx && s.lattice_index != 8) {
    Mat3 g;
    LEPAGE_METRIC(s.input_cell.parameters(), g);
    LEPAGE_TRMETR(g, s.special);
    std::array<double, 6> c{};
    LEPAGE_NEWCON(g, c);
    s.input_cell = xtalmath::UnitCell(c);
    list_input_cell(out);
  }
}

// LIST: the flags, the criteria and the input cell.
void list_flags(const Out& out) {
  const LepageState& s = out.s;
  out.screen("");
  out.screen("");
  out.screen("  ....FLAGS:  - SUB - SUPER - IDET - NOSCREEN - PRINT - MORE -  CRIT -  METR -  ");
  std::string l;
  Record r(l);
  r << X(16) << I(2) << s.sub_flag << X(5) << s.super_flag << X(6) << s.idet << X(6) << s.no_screen << X(8)
    << s.print_flag << X(6) << s.more_flag << X(5) << F(4, 1) << s.crit << X(4) << F(4, 3) << s.metr;
  out.screen(l);
  list_input_cell(out);
}

}  // namespace

void run_lepage_keywords(LepageState& s, fortio::LineSource* keyword_file, LepageIo& io) {
  const Out out{s, io};
  set_keyword_defaults(s);
  bool from_file = keyword_file != nullptr;
  for (;;) {
    if (stop_requested(io)) return;
    long line = 0;
    std::optional<std::string> next = next_keyword_line(from_file, keyword_file, io, line);
    if (!next) return;
    const KeywordLine k = parse_keyword_line(std::move(*next));
    if (k.n == 0) continue;
    const std::string& keyword = k.keyword;
    const std::string_view kw3 = std::string_view(keyword).substr(0, 3);

    if (keyword == "MANU" || keyword == "HELP") {
      LEPAGE_02(io, s, " 20/10/89 ");
    } else if (keyword == "TITL") {
      s.title = k.line.size() > 5 ? k.line.substr(5, 75) : std::string();
      s.title.erase(s.title.find_last_not_of(' ') + 1);
    } else if (keyword == "CRIT") {
      double v = 0;
      if (!k.number(2, v)) continue;
      s.crit = (v <= 0 || v > 5.0) ? 1.0 : v;
      s.criteria_changed = 1;
    } else if (keyword == "METR") {
      double v = 0;
      if (!k.number(2, v)) continue;
      s.metr = (v <= 0 || v > 1.0) ? 0.1 : v;
      s.criteria_changed = 1;
    } else if (kw3 == "SUB" || keyword == "SUPE") {
      const bool super = keyword == "SUPE";
      s.set_label = super ? "SUPER" : "SUB  ";
      s.set_det_label = super ? "  DET" : "1/DET";
      s.set_offset = super ? 15 : 71;
      double v = 0;
      if (!k.number(2, v)) continue;
      // The set's determinant: a number beyond the whole numbers is refused, as a field that does not read is.
      const std::optional<int> det = fortio::whole_number(v);
      if (!det) {
        const std::string file =
            line > 0 ? std::filesystem::path(keyword_file->name()).filename().string() : std::string();
        out.screen(" " + std::string(fortio::whole_number_refusal(k.text(1), v, file, line, k.text(2)).what()));
        continue;
      }
      choose_set(s, super, *det);
    } else if (keyword == "CELL" || keyword == "DATA") {
      keyword_cell(out, k);
    } else if (keyword == "LATT") {
      keyword_lattice(out, k);
    } else if (keyword == "TRAN" || keyword == "TRMX") {
      keyword_transformation(out, k, keyword == "TRMX");
    } else if (keyword == "NOSC" || keyword == "PRIN" || keyword == "MORE") {
      int& flag = keyword == "NOSC" ? s.no_screen : keyword == "PRIN" ? s.print_flag : s.more_flag;
      if (k.n >= 2) {
        const char c = last_upper(k.text(2));
        if (c == 'N')
          flag = 1;
        else if (c == 'F')
          flag = 0;
      }
    } else if (keyword == "TEST") {
      // Accepted for old keyword files; it selects nothing here.
    } else if (keyword == "CALC") {
      calculate(s, io);
      return;
    } else if (kw3 == "LIS") {
      list_flags(out);
    } else if (kw3 == "END" || keyword == "QUIT" || keyword == "STOP") {
      return;
    } else if (!from_file) {
      out.screen(unknown_keyword);
    }
  }
}

void LEPAGE_00(LepageState& s, LepageIo& io) {
  LepageIo job_io = io;
  std::unique_ptr<syskit::AtomicWriter> listing;
  try {
    listing = std::make_unique<syskit::AtomicWriter>(FULLPATH("lepage.lst"));
    job_io.listing = listing.get();
  } catch (const std::exception& e) {
    if (io.message_box) io.message_box(e.what());
    job_io.listing = nullptr;
  }
  std::unique_ptr<fortio::LineReader> keywords;
  try {
    keywords = std::make_unique<fortio::LineReader>(FULLPATH("lepage.ins"));
  } catch (const std::exception&) {
    keywords.reset();  // typed at the prompt instead
  }
  run_lepage_keywords(s, keywords.get(), job_io);
  if (listing) {
    try {
      listing->commit();
    } catch (const std::exception& e) {
      if (io.message_box) io.message_box(e.what());
    }
  }
}

}  // namespace orvex
