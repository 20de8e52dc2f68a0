/*
 * Hands out the reflections of a Denzo text file one at a time and, when the file ends, writes a
 * statistical summary of its frames. DenzoReader::next drives a small state machine: start_frame
 * reads a frame's head, reflection lines are returned one per call, and the end of the list runs
 * end_frame and then read_trailer. Those two add each quantity and its square to sum_ and
 * squares_, in slots numbered by Q, and summary turns the totals into means and spreads through
 * FrameMeans. check_frame_file walks the same layout over lines already in memory, keeps no sums
 * and stops at the first fault.
 */
#include "framesrv/denzo.hpp"

#include <cmath>
#include <map>
#include <span>
#include <utility>

#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/read.hpp"
#include "fortio/whole_number.hpp"

namespace framesrv {
namespace {

// Offsets into sum_ and squares_. A matrix takes nine slots row by row, an axis or the rotations
// three, the cell six, so the last slot used is 36. Element (2,3) of A sits at 0 + 1*3 + 2 = 5 and
// that of U at 14. A new quantity needs a range that overlaps none of these.
enum Q : std::size_t {
  q_a = 0,
  q_u = 9,
  q_pol = 18,
  q_wave = 19,
  q_mos = 20,
  q_dist = 21,
  q_spindle = 22,
  q_vertical = 25,
  q_cell = 28,
  q_rot = 34
};

// The trailer's field layouts, each parsed once.
const fortio::Format& trailer_format(const char* text) {
  // The cache lives as long as the program. Entries of a std::map stay put when others are added,
  // so the returned references remain valid.
  static std::map<std::string, fortio::Format> formats;
  auto it = formats.find(text);
  if (it == formats.end()) it = formats.emplace(text, fortio::Format(text)).first;
  return it->second;
}

// Makes a line exactly 80 characters: short ones are filled with blanks, longer ones are cut. The
// fixed-column tests and substr calls below rely on this length to stay in bounds.
std::string padded(std::string s) {
  s.resize(80, ' ');
  return s;
}

// Parses its format text again at each call, unlike trailer_format.
template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

// The first look at a reflection line: indices, the flag as text and the detector position.
bool read_list_head(const std::string& l, int& h, int& k, int& ll, std::string& flag, float& x, float& y) {
  // Columns 1-12 hold the indices, 13-14 the flag, and 50-63 the two coordinates. The flag is
  // taken as text so that a list's closing line, whose flag need not be a number, can still be
  // recognised by ends_list.
  static const fortio::Format first_read("(3I4,A2,35X,2F7.1)");
  try {
    fortio::read(l, first_read, h, k, ll, flag, x, y);
  } catch (const fortio::Error&) {
    return false;
  }
  return true;
}

// The end of a frame's reflection list: the 999 line, or a flag that is neither " 0" nor " 1".
bool ends_list(int h, const std::string& flag) { return h == 999 || (flag != " 0" && flag != " 1"); }

// An index too wide for its field leaves its sign or digit in column 1, 5 or 9: such lines are passed over.
bool index_too_wide(const std::string& l) { return l[0] != ' ' || l[4] != ' ' || l[8] != ' '; }

// The full read of a line that read_list_head has already accepted. Here the flag is an integer,
// intensity is in columns 15-22, chi squared in 31-37, sigma in 38-43 and the incidence cosine in
// 44-49. After a false return the outputs must not be used.
bool read_list_line(const std::string& l, int& h, int& k, int& ll, int& partial, Measurement& m) {
  static const fortio::Format whole("(3I4,I2,F8.0,8X,F7.2,F6.0,F6.0)");
  try {
    fortio::read(l, whole, h, k, ll, partial, m.intensity, m.chi_squared, m.sigma, m.incidence_cos);
  } catch (const fortio::Error&) {
    return false;
  }
  return true;
}

// Tells an orientation line from other text by its decimal points before reading any number. The
// line must have at least 69 characters, so callers pass it through padded.
bool orientation_line(const std::string& l, std::array<float, 6>& v) {
  // One point per field: the first three fields are 15 columns wide, hence 7, 22, 37, and the last
  // three are 10 wide, hence 49, 59, 69.
  for (int c : {7, 22, 37, 49, 59, 69})
    if (l[static_cast<std::size_t>(c - 1)] != '.') return false;
  static const fortio::Format row("(3F15.0,3F10.0)");
  try {
    fortio::read(l, row, v[0], v[1], v[2], v[3], v[4], v[5]);
  } catch (const fortio::Error&) {
    return false;
  }
  return true;
}

bool contains(std::string_view line, std::string_view text) { return line.find(text) != std::string_view::npos; }

// The means over the frames of what end_frame and read_trailer sum, and their spreads.
struct FrameMeans {
  // Views of the caller's arrays, not copies, so a FrameMeans must not outlive them.
  std::span<const double> sum, squares;
  double n = 0;  // frames ended

  // Divides by the number of frames, which takes for granted that each frame added one value to
  // the slot. No frames gives 0 instead of a division by zero.
  double mean(std::size_t q) const { return n > 0 ? sum[q] / n : 0.0; }
  // With one frame there is no spread to speak of.
  double spread(std::size_t q) const {
    if (n < 2) return 0.0;
    // The mean square less the squared mean, scaled by n/(n-1) to give the sample deviation.
    // Values 1 and 3 have sum 4 and squares 10: 10/2 - 2*2 = 1, times sqrt(2/1), gives 1.414. The
    // abs keeps a difference that rounding has pushed just below zero from turning the root into a
    // NaN.
    const double mu = sum[q] / n;
    return std::sqrt(std::abs(squares[q] / n - mu * mu)) * std::sqrt(n / (n - 1));
  }
};

// Each added line ends in a newline, including the last, which matters when the block is later
// passed to both.
void add(std::string& s, const std::string& text) { s += text + "\n"; }

void add_matrix(std::string& s, const Mat3f& m) {
  for (int i = 1; i <= 3; ++i)
    add(s, fmt("(1X,3F12.6)", static_cast<double>(el(m, i, 1)), static_cast<double>(el(m, i, 2)),
               static_cast<double>(el(m, i, 3))));
}

// In double precision over the single-precision products of the cofactors.
double determinant(const Mat3f& m) {
  return static_cast<double>(el(m, 1, 1)) * (el(m, 2, 2) * el(m, 3, 3) - el(m, 2, 3) * el(m, 3, 2)) -
         static_cast<double>(el(m, 1, 2)) * (el(m, 2, 1) * el(m, 3, 3) - el(m, 2, 3) * el(m, 3, 1)) +
         static_cast<double>(el(m, 1, 3)) * (el(m, 2, 1) * el(m, 3, 2) - el(m, 2, 2) * el(m, 3, 1));
}

// The heading of the summary and the number of frames it is taken over.
void list_frame_count(std::string& s, int frames) {
  add(s, " ");
  add(s, " Means and root-mean-square deviations from the means");
  add(s, " " + std::string(52, '='));
  add(s, " for the data collection variables");
  add(s, " " + std::string(33, '='));
  add(s, " ");
  add(s, fmt("(1X,'n = ',I6,' frames')", frames));
}

// Polarization, wavelength, mosaicity and distance, then the spindle and vertical axes.
void list_collection_means(std::string& s, const FrameMeans& f) {
  // Writes a heading, an underline of the given length, the mean and then the spread, both in the
  // same format.
  const auto pair = [&](const char* heading, int rule, std::size_t q, const char* format) {
    add(s, " ");
    add(s, std::string(" ") + heading);
    add(s, " " + std::string(static_cast<std::size_t>(rule), '-'));
    add(s, fmt(format, f.mean(q)));
    add(s, fmt(format, f.spread(q)));
  };
  pair("polarization ratio and rmsd, r = [I(sigma) - I(pi)]/[I(sigma) + I(pi)]", 69, q_pol, "(1X,F7.4)");
  pair("wavelength and rmsd", 19, q_wave, "(1X,F8.5)");
  pair("mosaicity and rmsd", 18, q_mos, "(1X,F7.4)");
  pair("crystal-to-detector distance and rmsd", 37, q_dist, "(1X,F9.3)");
  // A mean beyond an int's whole numbers (a damaged file) is shown as none.
  const auto nearest = [](double v) { return fortio::whole_number(v).value_or(0); };
  // Takes three consecutive slots from q on. The mean indices are rounded to whole numbers, while
  // their spreads keep the fractions and so show when the axis was not the same in all frames.
  const auto axis = [&](const char* text, std::size_t q, int rule) {
    add(s, " ");
    add(s, std::string(" ") + text +
               fmt("(3I2,' ] rmsds = ',3F9.4)", nearest(f.mean(q)), nearest(f.mean(q + 1)), nearest(f.mean(q + 2)),
                   f.spread(q), f.spread(q + 1), f.spread(q + 2)));
    add(s, " " + std::string(static_cast<std::size_t>(rule), '-'));
  };
  axis("spindle axis:  [hkl] = [", q_spindle, 12);
  axis("vertical axis: [hkl] = [", q_vertical, 13);
}

// The crystal rotations; true when one of them spreads by more than a degree over the frames.
bool list_crystal_rotations(std::string& s, const FrameMeans& f) {
  add(s, " ");
  add(s, " crystal rotations and rmsds");
  add(s, " " + std::string(27, '-'));
  add(s, "     phi-x    phi-y    phi-z");
  add(s, fmt("(1X,3F9.3)", f.mean(q_rot), f.mean(q_rot + 1), f.mean(q_rot + 2)));
  add(s, fmt("(1X,3F9.3)", f.spread(q_rot), f.spread(q_rot + 1), f.spread(q_rot + 2)));
  // A spread of exactly 1.0 does not count. With a single frame the spreads are 0, so the result
  // is false.
  bool scatter = false;
  for (std::size_t i = 0; i < 3; ++i)
    if (f.spread(q_rot + i) > 1.0) scatter = true;
  return scatter;
}

// The averaged lattice parameters with their spreads; the mean cell in single precision.
UnitCell list_averaged_cell(std::string& s, const FrameMeans& f) {
  add(s, " ");
  add(s, " averaged lattice parameters and rmsds");
  add(s, " " + std::string(37, '-'));
  add(s, "         a        b        c    alpha     beta    gamma");
  std::array<float, 6> cell{};
  // The narrowed copy is what the metric and matrices are computed from; the lines printed below
  // use the double means.
  for (std::size_t i = 0; i < 6; ++i) cell[i] = static_cast<float>(f.mean(q_cell + i));
  add(s, fmt("(1X,6F9.3)", f.mean(q_cell), f.mean(q_cell + 1), f.mean(q_cell + 2), f.mean(q_cell + 3),
             f.mean(q_cell + 4), f.mean(q_cell + 5)));
  add(s, fmt("(1X,6F9.3)", f.spread(q_cell), f.spread(q_cell + 1), f.spread(q_cell + 2), f.spread(q_cell + 3),
             f.spread(q_cell + 4), f.spread(q_cell + 5)));
  return cell_of(cell);
}

void list_metric(std::string& s, const Metric& met) {
  add(s, " ");
  add(s, fmt("(1X,'  Vcell = ',F12.2)", static_cast<double>(met.volume)));
  add(s, fmt("(1X,'1/Vcell = ',F12.6)", 1.0 / met.volume));
  add(s, " ");
  add(s, " inverse metric matrix");
  add(s, " " + std::string(21, '-'));
  add_matrix(s, met.g_star);
}

// The two reciprocal-space orthogonalisation matrices of the mean cell, alpha and B, with their formulas.
void list_orthogonalisation(std::string& out, const UnitCell& cell, const Metric& met) {
  constexpr float to_rad = 3.1415927F / 180.0F;
  const auto [a, b, c, alpha, beta, gamma] = single_precision(cell);
  const float al = alpha * to_rad, be = beta * to_rad, ga = gamma * to_rad;
  // The angle omega of the formula printed below. With all cell angles at 90 degrees the cosines
  // vanish and omega is 90 degrees too, so the tangent terms drop out and the matrix reduces to
  // 1/a, 1/b, 1/c on its diagonal. Alpha and gamma must not be 0 or 180 degrees, since their sines
  // are divisors.
  const float om = std::acos((std::cos(be) - std::cos(al) * std::cos(ga)) / (std::sin(al) * std::sin(ga)));
  add(out, " ");
  add(out, " After Busing & Levy (1967), Acta Cryst. 22, 457: reciprocal space orthogonalization matrix alpha");
  add(out, " " + std::string(71, '-'));
  for (const char* t : {"x-axis parallel to b cross c,", "y-axis parallel to b, and", "z-axis parallel to x cross y."})
    add(out, std::string(" ") + t);
  add(out, " ");
  add(out, " omega = acos{[cos(beta) - cos(alpha)*cos(gamma)]/[sin(alpha)*sin(gamma)]}");
  add(out, " ");
  for (const char* t : {"alpha(1,1) =  1/[a*sin(gamma)*sin(omega)]", "alpha(1,2) =  0", "alpha(1,3) =  0",
                        "alpha(2,1) =  1/[b*tan(alpha)*tan(omega)] - 1/[b*tan(gamma)*sin(omega)]", "alpha(2,2) =  1/b",
                        "alpha(2,3) = -1/[b*tan(alpha)]", "alpha(3,1) = -1/[c*sin(alpha)*tan(omega)]",
                        "alpha(3,2) =  0", "alpha(3,3) =  1/[c*sin(alpha)]"})
    add(out, std::string(" ") + t);
  add(out, " ");
  // Starts as zeros, so the elements (1,2), (1,3) and (3,2), which the formulas give as 0, are not
  // assigned.
  Mat3f alpha_m{};
  el(alpha_m, 1, 1) = 1 / (a * std::sin(ga) * std::sin(om));
  el(alpha_m, 2, 1) = 1 / (b * std::tan(al) * std::tan(om)) - 1 / (b * std::tan(ga) * std::sin(om));
  el(alpha_m, 2, 2) = 1 / b;
  el(alpha_m, 2, 3) = -1 / (b * std::tan(al));
  el(alpha_m, 3, 1) = -1 / (c * std::sin(al) * std::tan(om));
  el(alpha_m, 3, 3) = 1 / (c * std::sin(al));
  add_matrix(out, alpha_m);
  add(out, " ");
  add(out, " After Busing & Levy (1967), Acta Cryst. 22, 457: reciprocal space orthogonalization matrix B");
  add(out, " " + std::string(62, '-'));
  for (const char* t : {"x-axis parallel to a_star,", "y-axis in the plane of a_star and b_star, and",
                        "z-axis perpendicular to that plane."})
    add(out, std::string(" ") + t);
  add(out, " ");
  add(out, "     [ a_star b_star*cos(gamma_star)  c_star*cos(beta_star)            ]");
  add(out, " B = [ 0      b_star*sin(gamma_star) -c_star*sin(beta_star)*cos(alpha) ]");
  add(out, "     [ 0      0                       1/c                              ]");
  add(out, " ");
  const auto [as, bs, cs] = met.reciprocal_lengths;
  // The reciprocal angles are in degrees and ordered alpha, beta, gamma, so index 1 is beta_star
  // and index 2 is gamma_star.
  const float beta_star = met.reciprocal_angles[1], gamma_star = met.reciprocal_angles[2];
  const float cbs = std::cos(beta_star * to_rad), cgs = std::cos(gamma_star * to_rad);
  // Only the upper triangle is filled; the zeros below it are part of the definition.
  Mat3f bm{};
  el(bm, 1, 1) = as;
  el(bm, 1, 2) = bs * cgs;
  el(bm, 1, 3) = cs * cbs;
  el(bm, 2, 2) = bs * std::sin(gamma_star * to_rad);
  // Uses the direct-cell alpha, already in radians, and not alpha_star, as in the printed formula.
  el(bm, 2, 3) = -cs * std::sin(beta_star * to_rad) * std::cos(al);
  el(bm, 3, 3) = 1 / c;
  add_matrix(out, bm);
}

// Denzo's A and de-rotated U matrices averaged over the frames, each with its spreads.
struct AveragedMatrices {
  Mat3f a{}, u{}, a_spread{}, u_spread{};
};

AveragedMatrices averaged_matrices(const FrameMeans& f) {
  AveragedMatrices m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      // Row-by-row order, the same as in end_frame. If one of them changes, the other must follow
      // or the matrices come out transposed.
      const std::size_t q = static_cast<std::size_t>(i * 3 + j);
      el(m.a, i + 1, j + 1) = static_cast<float>(f.mean(q_a + q));
      el(m.a_spread, i + 1, j + 1) = static_cast<float>(f.spread(q_a + q));
      el(m.u, i + 1, j + 1) = static_cast<float>(f.mean(q_u + q));
      el(m.u_spread, i + 1, j + 1) = static_cast<float>(f.spread(q_u + q));
    }
  return m;
}

// The averaged A and U with their determinants and the products that show how orthogonal they are.
void list_averaged_matrices(std::string& out, const AveragedMatrices& m) {
  // Puts each row of the matrix beside the same row of its spreads.
  const auto with_spreads = [&](const Mat3f& v, const Mat3f& sp) {
    for (int i = 1; i <= 3; ++i)
      add(out, fmt("(1X,3F12.6,5X,3F9.6)", static_cast<double>(el(v, i, 1)), static_cast<double>(el(v, i, 2)),
                   static_cast<double>(el(v, i, 3)), static_cast<double>(el(sp, i, 1)),
                   static_cast<double>(el(sp, i, 2)), static_cast<double>(el(sp, i, 3))));
  };
  add(out, " ");
  add(out, " averaged Denzo A-matrix                 rmsds");
  add(out, " -----------------------                 -----");
  with_spreads(m.a, m.a_spread);
  add(out, " ");
  add(out, fmt("(1X,'det(A) = ',F12.4)", determinant(m.a)));
  add(out, " ");
  add(out, " (A-transpose)*A");
  add(out, " " + std::string(15, '-'));
  add_matrix(out, multiply(transposed(m.a), m.a));
  add(out, " ");
  add(out, " averaged Denzo (Phi-inverse)*U matrix   rmsds");
  add(out, " -------------------------------------   -----");
  with_spreads(m.u, m.u_spread);
  add(out, " ");
  add(out, fmt("(1X,'det(U) = ',F12.4)", determinant(m.u)));
  add(out, " ");
  add(out, " (U-transpose)*U");
  add(out, " " + std::string(15, '-'));
  add_matrix(out, multiply(transposed(m.u), m.u));
  // These sums are the diagonals of (U-transpose)*U and U*(U-transpose). For a pure rotation each
  // is 1; averaging rotations that differ pulls them below 1, so they show how well the frames
  // agree.
  std::array<double, 3> column_sum{}, row_sum{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const float down = el(m.u, j + 1, i + 1), across = el(m.u, i + 1, j + 1);
      column_sum[static_cast<std::size_t>(i)] += static_cast<double>(down) * down;
      row_sum[static_cast<std::size_t>(i)] += static_cast<double>(across) * across;
    }
  add(out, " ");
  add(out, fmt("(1X,'column sum[u(i,j)**2] = ',3F12.4)", column_sum[0], column_sum[1], column_sum[2]));
  add(out, fmt("(1X,'row    sum[u(i,j)**2] = ',3F12.4)", row_sum[0], row_sum[1], row_sum[2]));
  add(out, " ");
  add(out, " (U-transpose)*A = (U-transpose)*U*A0 = A0");
  add(out, " " + std::string(41, '-'));
  add_matrix(out, multiply(transposed(m.u), m.a));
}

// UB in the XYZ axes of the averaged A, with its three sign flips; returns the CAD4 matrix UH.
Mat3f list_orientation_matrices(std::string& out, const Mat3f& mean_a) {
  // The rows of A in the order z, x, y.
  Mat3f ub{};
  // A cyclic change of rows, which leaves the determinant as it was: det(UB) equals det(A) apart
  // from rounding.
  for (int j = 1; j <= 3; ++j) {
    el(ub, 1, j) = el(mean_a, 3, j);
    el(ub, 2, j) = el(mean_a, 1, j);
    el(ub, 3, j) = el(mean_a, 2, j);
  }
  add(out, " ");
  add(out, " After Busing & Levy (1967): orientation matrix UB referred to the XYZ axes");
  add(out, " " + std::string(63, '-'));
  add(out, " [x]   [ub(1,1) ub(1,2) ub(1,3)] [h]");
  add(out, " [y] = [ub(2,1) ub(2,2) ub(2,3)] [k]");
  add(out, " [z]   [ub(3,1) ub(3,2) ub(3,3)] [l]");
  add(out, " ");
  add_matrix(out, ub);
  add(out, " ");
  add(out, fmt("(1X,'det(UB) = ',F12.4)", determinant(ub)));
  // Works on a copy, so ub stays unflipped for the next call. Each sign set used here has two
  // minus signs, a half turn about one axis, and so keeps the determinant.
  const auto signed_rows = [&](float s1, float s2, float s3) {
    Mat3f m = ub;
    for (int j = 1; j <= 3; ++j) el(m, 1, j) *= s1, el(m, 2, j) *= s2, el(m, 3, j) *= s3;
    return m;
  };
  const std::pair<const char*, std::array<float, 3>> flips[] = {
      {"+X,-Y,-Z", {1, -1, -1}}, {"-X,+Y,-Z", {-1, 1, -1}}, {"-X,-Y,+Z", {-1, -1, 1}}};
  for (const auto& [name, sg] : flips) {
    add(out, " ");
    add(out, std::string(" ") + name);
    add(out, " ");
    add_matrix(out, signed_rows(sg[0], sg[1], sg[2]));
  }
  // The -X,+Y,-Z variant, transposed so that its rows belong to h, k, l and its columns to the
  // axes.
  const Mat3f uh = transposed(signed_rows(-1, 1, -1));
  add(out, " ");
  add(out, " After the CAD4 convention: orientation matrix UH");
  add(out, " " + std::string(30, '-'));
  add_matrix(out, uh);
  return uh;
}

// Setting angles of the principal zone axes, then of the low-index axis nearest to chi = 90 degrees.
void list_setting_angles(std::string& out, const Mat3f& uh, const Mat3f& g_star, float lambda) {
  add(out, " ");
  add(out, " After Busing & Levy (1967): setting angles for principal zone axes");
  add(out, " ");
  add(out, "  [ h   k   l ]         omega     chi     phi");
  add(out, "    -   -   -           -----     ---     ---");
  const auto angles_line = [&](int h, int k, int l) {
    const SettingAngles sa = setting_angles(h, k, l, uh, g_star, lambda);
    add(out, fmt("(3I4,8X,3F8.2)", h, k, l, static_cast<double>(sa.omega), static_cast<double>(sa.chi),
                 static_cast<double>(sa.phi)));
  };
  // One of each opposite pair among the directions with indices -1, 0 and 1: three cell edges, six
  // face diagonals and four body diagonals.
  const int axes[13][3] = {{1, 0, 0}, {0, 1, 0},  {0, 0, 1}, {1, 1, 0},  {-1, 1, 0}, {1, 0, 1},  {-1, 0, 1},
                           {0, 1, 1}, {0, -1, 1}, {1, 1, 1}, {-1, 1, 1}, {1, -1, 1}, {-1, -1, 1}};
  for (const auto& ax : axes) angles_line(ax[0], ax[1], ax[2]);
  // The search keeps the smallest distance from 90. The strict comparison lets the first of equal
  // candidates win, and 1 0 0 stands if nothing is nearer than 90.
  float best = 90;
  std::array<int, 3> best_axis{1, 0, 0};
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = 0; l <= 3; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        // The sign of chi is ignored: chi = -80 gives a distance of 10, the same as chi = 80.
        const float d = 90 - std::abs(setting_angles(h, k, l, uh, g_star, lambda).chi);
        if (d < best) best = d, best_axis = {h, k, l};
      }
  add(out, " ");
  angles_line(best_axis[0], best_axis[1], best_axis[2]);
}

}  // namespace

// Takes one flag, not a set of them; a value that is none of the four gives an empty text.
const char* trailer_item_name(unsigned item) {
  switch (item) {
  case trailer_oscillation: return "oscillation range";
  case trailer_collection: return "goniostat data collection";
  case trailer_goniostat: return "goniostat omega";
  case trailer_detector: return "cassette rotx ... 2 theta";
  default: return "";
  }
}

// Checks the head and reflection list of the first frame in strict order, then scans all remaining
// lines for the trailer items. The first fault ends the check, and fault_line counts from 1 while
// the vector counts from 0.
FrameFileCheck check_frame_file(const std::vector<std::string>& lines) {
  FrameFileCheck c;
  c.lines = static_cast<int>(lines.size());
  // Returns a copy of the result so far, so trailer items found before a fault are still reported.
  const auto fault = [&](int line, std::string why) {
    c.fault_line = line;
    c.fault = std::move(why);
    return c;
  };
  const auto at = [](int line) { return " at line " + std::to_string(line); };
  bool blank = true;
  // A file without lines also leaves blank true and is reported as empty, so lines[0] exists from
  // here on.
  for (const std::string& l : lines) blank = blank && l.find_first_not_of(' ') == std::string::npos;
  if (blank) return fault(1, "is empty");
  for (int i = 1; i <= 3; ++i) {
    if (static_cast<int>(lines.size()) <= i)
      return fault(c.lines, "ends early" + at(c.lines) + ": no orientation line");
    std::array<float, 6> row{};
    if (!orientation_line(padded(lines[static_cast<std::size_t>(i)]), row))
      return fault(i + 1, "cannot be read" + at(i + 1) + ": not an orientation line of a Denzo file");
  }
  if (lines.size() < 5) return fault(c.lines, "ends early" + at(c.lines) + ": no spindle line");
  {
    // The last field lies in columns 79-88, beyond the 80 that padded keeps. The line is therefore
    // cut at 120 below instead of being padded.
    static const fortio::Format spindle("(4F12.5,30X,F10.4)");
    float start = 0, end = 0, unused = 0, lambda = 0, tolerance = 0;
    try {
      const std::string& l = lines[4];
      fortio::read(l.substr(0, std::min<std::size_t>(l.size(), 120)), spindle, start, end, unused, lambda, tolerance);
    } catch (const fortio::Error&) {
      return fault(5, "cannot be read" + at(5) + ": not the spindle line of a Denzo file");
    }
  }
  std::size_t n = 5;
  for (;; ++n) {
    // Tested before lines[n] is touched, which also covers a file that stops right after the
    // spindle line.
    if (n == lines.size()) return fault(c.lines, "ends early" + at(c.lines) + ": its reflection list does not end");
    const std::string l = padded(lines[n]);
    int h = 0, k = 0, ll = 0, partial = 0;
    std::string flag;
    float x = 0, y = 0;
    const int number = static_cast<int>(n) + 1;
    if (!read_list_head(l, h, k, ll, flag, x, y)) return fault(number, "cannot be read" + at(number));
    if (ends_list(h, flag)) break;
    Measurement m;
    // Lines with too wide an index are not faults, because next passes them over as well. The two
    // must agree on which lines are skipped.
    if (!index_too_wide(l) && !read_list_line(l, h, k, ll, partial, m))
      return fault(number, "cannot be read" + at(number));
  }
  static const fortio::Format goniostat_line("(15X,F9.3,6X,F9.3,4X,F9.3)");
  for (++n; n < lines.size(); ++n) {
    const std::string& line = lines[n];
    const int number = static_cast<int>(n) + 1;
    // Tested apart from the chain below and only at the start of a line, as read_trailer does with
    // its keywords.
    if (line.compare(0, 9, "oscillati") == 0) c.trailer |= trailer_oscillation;
    if (contains(line, "goniostat data collection")) {
      c.trailer |= trailer_collection;
    } else if (contains(line, "goniostat omega")) {
      float omega = 0, kappa = 0, phi = 0;
      try {
        fortio::read(line.substr(0, std::min<std::size_t>(line.size(), 80)), goniostat_line, omega, kappa, phi);
      } catch (const fortio::Error&) {
        return fault(number, "cannot be read" + at(number) + ": the goniostat angles");
      }
      c.trailer |= trailer_goniostat;
    } else if (contains(line, "cassette rotx") && contains(line, "2 theta")) {
      float v = 0;
      bool read = false;
      try {
        // A read error and a line without a value both leave read false, so one return below
        // handles the two cases.
        read = fortio::read_list(std::string_view(line).substr(line.find("2 theta") + 7), v) > 0;
      } catch (const fortio::Error&) {}
      if (!read) return fault(number, "cannot be read" + at(number) + ": the detector angle");
      c.trailer |= trailer_detector;
    }
  }
  return c;
}

// Nothing is read here; the first call of next rewinds the file and clears the sums.
DenzoReader::DenzoReader(ScratchFile& scratch, std::string& listing, std::string& remarks, LineSink window)
    : scratch_(scratch), listing_(listing), remarks_(remarks), window_(std::move(window)) {}

// Adds the final newline itself, so the text should come without one. A trailing newline would
// show as an extra empty line in both places.
void DenzoReader::both(const std::string& text) {
  listing_ += text;
  listing_ += '\n';
  // A block of several lines goes to the window line by line.
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    window_(std::string_view(text).substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
}

// Reads on until a title is followed by three good orientation lines and a spindle line. False
// means the file ran out first.
bool DenzoReader::start_frame() {
  // Frame start: the title, three orientation lines and the spindle line.
  while (true) {
    // Cleared for each attempt, so the counts printed by read_trailer belong to one frame.
    full_ = partial_count_ = 0;
    if (!scratch_.read_line(line_)) return false;
    const std::string title = padded(line_);
    // Only a change of title is announced; frames sharing a title add nothing to the listing.
    if (title != title_) {
      title_ = title;
      both(" \n New frame title:\n " + title_);
    }
    bool orientation = true;
    for (int i = 0; i < 3 && orientation; ++i) {
      if (!scratch_.read_line(line_)) return false;
      std::array<float, 6> row{};
      orientation = orientation_line(padded(line_), row);
      if (!orientation) break;
      for (int j = 1; j <= 3; ++j) {
        // The first three numbers of a row belong to A and the last three to U. A failed attempt
        // may leave some rows filled, but a later success overwrites all three.
        el(a_, i + 1, j) = row[static_cast<std::size_t>(j - 1)];
        el(u_, i + 1, j) = row[static_cast<std::size_t>(j + 2)];
      }
    }
    // The line that failed is already consumed. The next one is tried as a title, and so the
    // reader finds its way back to the start of a later frame.
    if (!orientation) continue;
    if (!scratch_.read_line(line_)) return false;  // the spindle line
    return true;
  }
}

// Closes a frame whose list ended properly, adding its A and rotated U to the sums. It must run
// once per frame, since frames_ended_ is the divisor of all the means.
void DenzoReader::end_frame() {
  ++frames_ended_;
  // The middle of phi1_ and phi2_, turned from degrees to radians: 10 and 11 give 10.5 degrees, or
  // 0.1833. The matrix r then turns U about the third axis by that angle.
  const float m = (phi1_ + phi2_) * 0.5F * 0.017453292F;
  const Mat3f r{std::cos(m), -std::sin(m), 0, std::sin(m), std::cos(m), 0, 0, 0, 1};
  // Overwrites u_ in place, so a second call without a fresh start_frame would rotate it twice.
  u_ = multiply(r, u_);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const std::size_t n = static_cast<std::size_t>(i * 3 + j);
      const float a = el(a_, i + 1, j + 1), u = el(u_, i + 1, j + 1);
      sum_[q_a + n] += a;
      squares_[q_a + n] += static_cast<double>(a) * a;
      sum_[q_u + n] += u;
      squares_[q_u + n] += static_cast<double>(u) * u;
    }
}

// Reads keyword lines until "endfile", then advances the frame number and sends next back to
// start_frame. If the file runs out first, ended_ is set, though the frame still counts because
// end_frame has already run.
void DenzoReader::read_trailer() {
  // Hides the free function add within this method: this one sums a value and its square, and does
  // not write text.
  const auto add = [&](std::size_t q, float v) {
    sum_[q] += v;
    squares_[q] += static_cast<double>(v) * v;
  };
  while (scratch_.read_line(line_)) {
    const std::string l = padded(line_);
    // The two blanks are part of the match, so a longer word beginning with "endfile" is not taken
    // for the end. Padding supplies them when the line stops after the word.
    if (l.compare(0, 9, "endfile  ") == 0) {
      ++frame_;
      state_ = State::frame_start;
      return;
    }
    const std::string key = l.substr(0, 9);
    try {
      if (key == "monochrom") {
        float v = 0;
        fortio::read(l, trailer_format("(13X,F8.0)"), v);
        add(q_pol, v);
      } else if (key == "oscillati") {
        fortio::read(l, trailer_format("(17X,F8.0,4X,F8.0)"), phi1_, phi2_);
        // The frame's row in the table headed by next. It is written here because the limits
        // become known only now, while the reflection counts are still those of this frame. A
        // trailer without this keyword gives no row.
        both(fmt("(1X,I6,4F8.2,2I8)", frame_, static_cast<double>(phi1_), static_cast<double>(phi2_),
                 static_cast<double>(std::abs(phi1_ - phi2_)), static_cast<double>((phi1_ + phi2_) * 0.5F), full_,
                 partial_count_));
      } else if (key == "wavelengt") {
        float v = 0;
        fortio::read(l, trailer_format("(10X,F8.0)"), v);
        add(q_wave, v);
      } else if (key == "mosaicity") {
        float v = 0;
        fortio::read(l, trailer_format("(9X,F8.0)"), v);
        add(q_mos, v);
      } else if (key == "spindle a") {
        std::array<float, 6> v{};
        fortio::read(l, trailer_format("(12X,3F4.0,14X,3F4.0)"), v[0], v[1], v[2], v[3], v[4], v[5]);
        // One line carries both axes: the first three numbers are the spindle axis, the last three
        // the vertical one.
        for (std::size_t i = 0; i < 3; ++i) add(q_spindle + i, v[i]), add(q_vertical + i, v[i + 3]);
      } else if (key == "unit cell") {
        std::array<float, 6> v{};
        fortio::read(l, trailer_format("(9X,6F9.0)"), v[0], v[1], v[2], v[3], v[4], v[5]);
        for (std::size_t i = 0; i < 6; ++i) add(q_cell + i, v[i]);
      } else if (key == "crystal r") {
        std::array<float, 3> v{};
        fortio::read(l, trailer_format("(12X,F9.0,5X,F9.0,5X,F9.0)"), v[0], v[1], v[2]);
        for (std::size_t i = 0; i < 3; ++i) add(q_rot + i, v[i]);
      } else if (key == "distance ") {
        float v = 0;
        fortio::read(l, trailer_format("(8X,F8.0)"), v);
        add(q_dist, v);
      }
    } catch (const fortio::Error&) {
      // An unreadable keyword line is passed over.
    }
  }
  ended_ = true;
}

// Returns true with m filled for each accepted reflection. The call that reaches the end writes
// the summary and returns false, and later calls return false at once, so the summary appears
// once. Skipped lines may have written to m, so its contents count only after true.
bool DenzoReader::next(Measurement& m) {
  if (ended_) return false;
  if (state_ == State::first) {
    sum_.fill(0);
    squares_.fill(0);
    frames_ended_ = 0;
    phi1_ = phi2_ = 0;
    scratch_.rewind();
    // The first line is read ahead for the heading, and the rewind below lets start_frame read it
    // again. As title_ is already set, it is not announced a second time as new.
    title_ = scratch_.read_line(line_) ? padded(line_) : padded("");
    const std::string text = " First frame title:\n " + title_ +
                             "\n \n Frame oscillation limits and reflection populations:\n \n"
                             " iframe    phi1    phi2 abs(1-2) avg(phi) nfull   npart\n"
                             " ------    ----    ---- -------- -------- -----   -----";
    both(text);
    scratch_.rewind();
    state_ = State::frame_start;
  }
  while (!ended_) {
    if (state_ == State::frame_start) {
      if (!start_frame()) {
        ended_ = true;
        break;
      }
      state_ = State::reflections;
    }
    if (!scratch_.read_line(line_)) {
      ended_ = true;
      break;
    }
    const std::string l = padded(line_);
    int h = 0, k = 0, ll = 0;
    std::string flag;
    float x = 0, y = 0;
    if (!read_list_head(l, h, k, ll, flag, x, y)) {
      // An unreadable line abandons the frame: end_frame is not run, so it stays out of the means,
      // and the frame number does not advance. start_frame then searches from the following line.
      state_ = State::frame_start;
      continue;
    }
    if (ends_list(h, flag)) {
      end_frame();
      read_trailer();
      continue;
    }
    // Negative coordinates are moved to the edge, whereas those beyond 575 or 621 are only
    // reported to the window and used as they are.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
    if (x > 575) window_(fmt("(1X,'XP1 > 575',F6.1)", static_cast<double>(x))), window_(l);
    if (y > 621) window_(fmt("(1X,'YP1 > 621',F6.1)", static_cast<double>(y))), window_(l);
    // Has to come before the full read, where run-together indices could yield wrong numbers or a
    // failure that would abandon the frame.
    if (index_too_wide(l)) continue;
    const std::string_view i1 = std::string_view(l).substr(14, 8), i2 = std::string_view(l).substr(22, 8),
                           s = std::string_view(l).substr(37, 6);
    // None of intensity, columns 23-30 and sigma has a decimal point, and sigma has no minus sign.
    // The line is only counted and noted here, before the read below, so that the remark is kept
    // even if that read fails.
    if (i1.find('.') == std::string_view::npos && i2.find('.') == std::string_view::npos &&
        s.find('.') == std::string_view::npos && s.find('-') == std::string_view::npos) {
      ++overflows_;
      remarks_ += "OVERFLOW " + l.substr(0, 70) + "\n";
    }
    int partial = 0;
    if (!read_list_line(l, h, k, ll, partial, m)) {
      state_ = State::frame_start;
      continue;
    }
    // Zero is refused along with negative values. Such a line is noted but enters neither the full
    // nor the partial count.
    if (m.sigma <= 0) {
      ++negative_sigmas_;
      remarks_ += "NEGSIGMA " + l.substr(0, 70) + "\n";
      continue;
    }
    if (partial == 0)
      ++full_;
    else
      ++partial_count_;
    m.h = h;
    m.k = k;
    m.l = ll;
    m.partial = partial;
    m.frame = frame_;
    // Scales both coordinates to a range of 0 to 511, taking p from y and q from x in reverse.
    // With x = 115 and y = 62.1, p is 51.1 and q is 511 - 102.2 = 408.8. An x above 575 gives a
    // negative q.
    m.p = y * 511.0F / 621.0F;
    m.q = 511.0F - x * 511.0F / 575.0F;
    return true;
  }
  summary();
  return false;
}

// Writes the means to the listing and the window, then the matrices and setting angles to the
// listing alone.
void DenzoReader::summary() {
  const FrameMeans f{sum_, squares_, static_cast<double>(frames_ended_)};
  std::string s;
  list_frame_count(s, frames_ended_);
  // Without frames the mean cell would be all zeros and its reciprocal quantities meaningless, so
  // only the heading with its count is written.
  if (frames_ended_ == 0) {
    // Drops the last newline, because both adds one of its own.
    s.pop_back();
    both(s);
    return;
  }
  list_collection_means(s, f);
  // The flag is only raised here, not cleared.
  if (list_crystal_rotations(s, f)) orientation_scatter_ = true;
  const UnitCell cell = list_averaged_cell(s, f);
  const Metric met = metric(cell);
  list_metric(s, met);
  s.pop_back();
  both(s);

  // The rest goes to the listing only.
  list_orthogonalisation(listing_, cell, met);
  const AveragedMatrices m = averaged_matrices(f);
  list_averaged_matrices(listing_, m);
  // The order matters: UH comes from the averaged A, and the setting angles need it together with
  // the metric of the mean cell and the mean wavelength.
  const Mat3f uh = list_orientation_matrices(listing_, m.a);
  list_setting_angles(listing_, uh, met.g_star, static_cast<float>(f.mean(q_wave)));
}

}  // namespace framesrv
