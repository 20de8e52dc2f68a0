// Import files made up from a published structure (see import_files.hpp for the geometry).
#include "import_files.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "ciftbx/toolbox.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace import_files {
namespace {

// Radians per degree; angles are stated in degrees and multiplied by this before any trigonometric
// call.
constexpr double deg = 3.14159265358979323846 / 180;

using Vec = Vec3;
using xtalmath::el;

// Throws with the file name in front. Line numbers count from 1, so a line of 0 means that none
// applies and is left out of the message.
[[noreturn]] void fail(const std::filesystem::path& file, long line, const std::string& what) {
  std::ostringstream s;
  s << file.string();
  if (line > 0) s << ", line " << line;
  s << ": " << what;
  throw std::runtime_error(s.str());
}

double dot(const Vec& a, const Vec& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec cross(const Vec& a, const Vec& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
Vec scaled(const Vec& a, double f) { return {a[0] * f, a[1] * f, a[2] * f}; }
// Column j (from 0).
Vec column(const Mat3& m, int j) { return {m[3 * j], m[3 * j + 1], m[3 * j + 2]}; }
// Summed from 0 term by term, so that a product of zeros is +0 as the files have always printed it.
Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  // el takes row and column from 1, whereas the vectors here are indexed from 0.
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int k = 1; k <= 3; ++k) el(c, i, j) += el(a, i, k) * el(b, k, j);
  return c;
}
Vec times(const Mat3& m, const Vec& v) {
  Vec w{};
  for (int i = 1; i <= 3; ++i) w[i - 1] = el(m, i, 1) * v[0] + el(m, i, 2) * v[1] + el(m, i, 3) * v[2];
  return w;
}

// Rotation by `angle` radians about the unit axis n (Rodrigues).
Mat3 rotation(const Vec& n, double angle) {
  // A positive angle is right-handed: 90 degrees about z takes x to y. The sign matters in
  // beam_cosines, which turns by a signed difference. n must have length 1, or the result is no
  // longer a pure rotation.
  const double c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  return by_rows(t * n[0] * n[0] + c, t * n[0] * n[1] - s * n[2], t * n[0] * n[2] + s * n[1],  //
                 t * n[0] * n[1] + s * n[2], t * n[1] * n[1] + c, t * n[1] * n[2] - s * n[0],  //
                 t * n[0] * n[2] - s * n[1], t * n[1] * n[2] + s * n[0], t * n[2] * n[2] + c);
}

// For items the structure cannot do without: a missing or non-numeric value ends the reading with
// an exception. The standard uncertainty is handed back only when the caller passes a place for
// it.
double number(ciftbx::Toolbox& cif, const std::filesystem::path& file, const char* name, double* su = nullptr) {
  double value = 0, s = 0;
  if (!cif.NUMD_(name, value, s)) fail(file, 0, std::string("no number for ") + name);
  if (su) *su = s;
  return value;
}

// For optional items: an absent one gives an empty string instead of an error, which read_source
// uses to try a second name for the space group.
std::string text(ciftbx::Toolbox& cif, const char* name) {
  std::string value;
  return cif.CHAR_(name, value) ? value : std::string();
}

double field(const std::string& line, std::size_t from, std::size_t width, const std::filesystem::path& file,
             long number) {
  // A line may end before the field starts. The test avoids the exception substr throws for a
  // start beyond the end, and the field then counts as blank.
  const std::string f = from < line.size() ? line.substr(from, width) : std::string();
  // Blank reads as 0, as in Fortran fixed-format input, so a record without a batch column gets
  // batch 0.
  if (f.find_first_not_of(' ') == std::string::npos) return 0;
  try {
    return std::stod(f);
  } catch (const std::exception&) {
    // Covers text that is not numeric as well as values out of double's range. fail does not
    // return, so no value is needed after it.
    fail(file, number, "'" + f + "' is not a number");
  }
}

// Formats one value in printf style, leaving the stream's own precision and flags alone. The
// format must consume exactly one double, and the result is cut at 63 characters.
void put(std::ostream& out, const char* format, double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  out << buffer;
}

}  // namespace

SourceStructure read_source(const std::filesystem::path& cif_file, const std::filesystem::path& hkl,
                            std::size_t max_reflections) {
  SourceStructure s;
  ciftbx::Toolbox cif;
  cif.CIFTBX_INIT();
  // The order matters: the file has to be open before a data block can be selected, and the short
  // circuit skips DATA_ when opening failed.
  if (!cif.OCIF_(cif_file.string()) || !cif.DATA_(" ")) fail(cif_file, cif.ERRREC_(), "cannot read the CIF");
  const char* names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                          "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  std::array<double, 6> cell{};
  for (int i = 0; i < 6; ++i) cell[i] = number(cif, cif_file, names[i], &s.cell_su[i]);
  s.cell = xtalmath::UnitCell(cell);
  s.wavelength = number(cif, cif_file, "_diffrn_radiation_wavelength");
  s.temperature = number(cif, cif_file, "_cell_measurement_temperature");
  s.formula = text(cif, "_chemical_formula_sum");
  s.space_group = text(cif, "_space_group_name_H-M_alt");
  // Older CIFs carry the symbol under this name. If both are absent the symbol stays empty and
  // write_kappaccd_cif omits the item.
  if (s.space_group.empty()) s.space_group = text(cif, "_symmetry_space_group_name_H-M");

  std::ifstream in(hkl);
  if (!in) fail(hkl, 0, "cannot be opened");
  std::string line;
  long n = 0;
  while (std::getline(in, line)) {
    // Counted before any line is skipped, so that error messages give the line number an editor
    // shows.
    ++n;
    // Files with Windows line ends leave a carriage return, which would make an otherwise blank
    // line look filled.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Needed before the fields are read: a blank line would give indices 0 0 0 and be taken for
    // the end record.
    if (line.find_first_not_of(' ') == std::string::npos) continue;
    SourceReflection r;
    r.h = static_cast<int>(field(line, 0, 4, hkl, n));
    r.k = static_cast<int>(field(line, 4, 4, hkl, n));
    r.l = static_cast<int>(field(line, 8, 4, hkl, n));
    // The end record itself is not stored; whatever follows it in the file is ignored. This also
    // keeps 0 0 0, which has no scattering direction, away from beam_cosines.
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    r.intensity = field(line, 12, 8, hkl, n);
    r.sigma = field(line, 20, 8, hkl, n);
    r.batch = static_cast<int>(field(line, 28, 4, hkl, n));
    s.reflections.push_back(r);
    // Tested after storing, so a limit of 1 yields one reflection; a limit of 0 never stops the
    // loop.
    if (max_reflections && s.reflections.size() == max_reflections) break;
  }
  return s;
}

Mat3 b_matrix(const xtalmath::UnitCell& cell) {
  const double ca = cell.cosines()[0];
  const double as = cell.reciprocal_lengths()[0], bs = cell.reciprocal_lengths()[1], cs = cell.reciprocal_lengths()[2];
  const double cbs = cell.reciprocal_cosines()[1], cgs = cell.reciprocal_cosines()[2];
  const double sbs = std::sqrt(1 - cbs * cbs), sgs = std::sqrt(1 - cgs * cgs);
  // The columns are a*, b* and c*. The last element is 1/c because c lies along z and c . c* = 1.
  // For a right-angled cell of 10, 20 and 25 Angstrom the matrix is diagonal with 0.1, 0.05 and
  // 0.04.
  return by_rows(as, bs * cgs, cs * cbs, 0, bs * sgs, -cs * sbs * ca, 0, 0, 1 / cell.c());
}

Mat3 orientation_matrix(const xtalmath::UnitCell& cell, const Orientation& o) {
  const Mat3 b = b_matrix(cell);
  // The rightmost factor acts first, so the crystal is turned about x, then y, then z, each time
  // about the fixed laboratory axes.
  const Mat3 u =
      product(rotation({0, 0, 1}, o.z * deg), product(rotation({0, 1, 0}, o.y * deg), rotation({1, 0, 0}, o.x * deg)));
  return product(u, b);
}

// Turns the reflection onto the Ewald sphere, then carries both beams back into the crystal's
// frame to compare them with the unturned axes. The indices must not be 0 0 0, and wavelength *
// |UB h| must not exceed 2, since the arcsine for theta has no value beyond that.
BeamCosines beam_cosines(const Mat3& ub, double wavelength, int h, int k, int l) {
  const Vec beam{1, 0, 0};
  const Vec r = times(ub, Vec{double(h), double(k), double(l)});
  const double length = std::sqrt(dot(r, r));
  // The scattering vector must make 90 degrees + theta with the incident beam.
  const double target = 90 * deg + std::asin(wavelength * length / 2);
  // Rounding can push the quotient slightly past 1 for a vector along the beam, where acos would
  // return NaN.
  const double now = std::acos(std::clamp(r[0] / length, -1.0, 1.0));
  Vec axis = cross(r, beam);
  const double axis_length = std::sqrt(dot(axis, axis));
  // When r is parallel to the beam the cross product vanishes and gives no direction. Any axis
  // perpendicular to the beam then serves, and z is one.
  axis = axis_length > 1e-12 ? scaled(axis, 1 / axis_length) : Vec{0, 0, 1};
  // Turning r about r x beam brings it towards the beam; the angle must grow by target - now.
  const Mat3 turn = rotation(axis, now - target);
  // Beams in the crystal's frame at the zero setting: R^T applied to the laboratory directions.
  Mat3 back{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) el(back, i, j) = el(turn, j, i);
  // The inverse of a rotation is its transpose, so this is the beam as seen from the crystal.
  const Vec incident = times(back, beam);
  Vec diffracted = incident;
  // Adding the unturned r is right because both vectors are in the crystal's frame. The sum has
  // length 1 only because the turn met the diffraction condition: with wavelength 1 and |r| 1, r
  // makes 120 degrees with the beam, and 1 + 1 - 2 * 0.5 = 1.
  for (int i = 0; i < 3; ++i) diffracted[i] += wavelength * r[i];
  BeamCosines c;
  for (int j = 0; j < 3; ++j) {
    const Vec axis_j = column(ub, j);
    const double a = std::sqrt(dot(axis_j, axis_j));
    // Dividing by the axis length leaves a pure cosine; the beams already have unit length. The
    // minus sign reverses the incident beam, and the diffracted one keeps its direction.
    c.incident[j] = -dot(incident, axis_j) / a;
    c.diffracted[j] = dot(diffracted, axis_j) / a;
  }
  return c;
}

// Writes the items in a fixed order, with the reflection loop last. The same UB serves the matrix
// items, the resolution limits and the cosines, so they agree with each other.
void write_kappaccd_cif(const SourceStructure& s, const KappaccdOptions& o, std::ostream& out) {
  const Mat3 ub = orientation_matrix(s.cell, o.orientation);
  // Collect's spelling of the radiation, of the structure's own wavelength.
  const std::string_view anode = xtalmath::anode_of_wavelength(s.wavelength);
  out << "data_" << o.block << "\n"
      << "_diffrn_radiation_type            "
      << (anode.empty() ? std::string("synchrotron") : "'" + std::string(anode) + " K-alpha'") << "\n"
      << "_diffrn_radiation_monochromator   graphite\n";
  put(out, "_diffrn_radiation_wavelength      %.5f\n", s.wavelength);
  out << "_diffrn_detector_area_resol_mean  9\n"
      << "_diffrn_measurement_device        '95mm CCD camera on \\k-goniostat'\n"
      << "_diffrn_measurement_device_type   'KappaCCD (with Oxford Cryostream)'\n"
      << "_diffrn_source_voltage            55\n"
      << "_diffrn_source_current            25\n"
      << "_diffrn_orient_matrix_type        'Nonius KappaCCD: reciprocal axes in rows'\n";
  // Collect lists the matrix with the reciprocal axes in its rows.
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      out << "_diffrn_orient_matrix_UB_" << i + 1 << j + 1;
      // Row and column are swapped against the stored matrix: UB_12 in the file is the y component
      // of a*, which is row 2, column 1 here.
      put(out, "        %.8f\n", el(ub, j + 1, i + 1));
    }
  out << "_computing_data_collection        'Collect (Nonius BV, 1997-2000)'\n"
      << "_computing_cell_refinement        'HKL Scalepack (Otwinowski & Minor 1997)'\n"
      << "_computing_data_reduction         'Denzo and Scalepack (Otwinowski & Minor 1997)'\n";
  const char* cell_names[6] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                               "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  for (int i = 0; i < 6; ++i) {
    out << cell_names[i];
    put(out, "  %.4f", s.cell.parameters()[i]);
    // s.u. in the last digits written: 4 decimals.
    if (s.cell_su[i] > 0) out << '(' << std::lround(s.cell_su[i] * 1e4) << ')';
    out << "\n";
  }
  int limits[6] = {0, 0, 0, 0, 0, 0};
  // Starting values beyond any real spacing, so that the first reflection replaces both.
  double dmin = 1e9, dmax = 0;
  for (const auto& r : s.reflections) {
    const int idx[3] = {r.h, r.k, r.l};
    for (int j = 0; j < 3; ++j) {
      limits[2 * j] = std::min(limits[2 * j], idx[j]);
      limits[2 * j + 1] = std::max(limits[2 * j + 1], idx[j]);
    }
    const Vec v = times(ub, Vec{double(r.h), double(r.k), double(r.l)});
    // The spacing is the inverse length of the scattering vector: 1.25 per Angstrom gives 0.8
    // Angstrom. The crystal's rotation does not change that length.
    const double d = 1 / std::sqrt(dot(v, v));
    dmin = std::min(dmin, d);
    dmax = std::max(dmax, d);
  }
  out << "_cell_measurement_reflns_used     " << s.reflections.size() << "\n"
      << "_cell_measurement_theta_min       2.9\n"
      << "_cell_measurement_theta_max       27.5\n";
  put(out, "_cell_measurement_temperature     %.0f(2)\n", s.temperature);
  const char* limit_names[6] = {"h_min", "h_max", "k_min", "k_max", "l_min", "l_max"};
  for (int i = 0; i < 6; ++i) out << "_reflns_limit_" << limit_names[i] << "   " << limits[i] << "\n";
  put(out, "_reflns_d_resolution_high         %.4f\n", dmin);
  put(out, "_reflns_d_resolution_low          %.4f\n", dmax);
  out << "_chemical_formula_sum             '" << s.formula << "'\n";
  if (!s.space_group.empty()) out << "_symmetry_space_group_name_H-M    '" << s.space_group << "'\n";
  out << "loop_\n_exptl_crystal_face_index_h\n_exptl_crystal_face_index_k\n_exptl_crystal_face_index_l\n"
         "_exptl_crystal_face_perp_dist\n";
  // Each axis gives a pair of opposite faces, and the distance is measured from the centre: a size
  // of 0.30 mm puts (1 0 0) and (-1 0 0) at 0.1500 each.
  for (int axis = 0; axis < 3; ++axis)
    for (int sign : {1, -1}) {
      int index[3] = {0, 0, 0};
      index[axis] = sign;
      out << index[0] << ' ' << index[1] << ' ' << index[2];
      put(out, " %.4f\n", o.crystal.size[axis] / 2);
    }
  out << "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_meas\n_refln_F_squared_sigma\n"
         "_refln_scale_group_code\n";
  // Only the names depend on the layout, not the values below them. In the older form the second
  // column is named incident cos_bstar but holds the diffracted cosine with a*, so a reader has to
  // go by position there.
  if (o.cosines == CosineLayout::by_name)
    out << "_refln_nonius_incident_cos_astar\n_refln_nonius_diffracted_cos_astar\n"
           "_refln_nonius_incident_cos_bstar\n_refln_nonius_diffracted_cos_bstar\n"
           "_refln_nonius_incident_cos_cstar\n_refln_nonius_diffracted_cos_cstar\n";
  else
    out << "_refln_nonius_incident_cos_astar\n_refln_nonius_incident_cos_bstar\n"
           "_refln_nonius_incident_cos_cstar\n_refln_nonius_diffracted_cos_astar\n"
           "_refln_nonius_diffracted_cos_bstar\n_refln_nonius_diffracted_cos_cstar\n";
  char line[256];
  for (const auto& r : s.reflections) {
    const BeamCosines c = beam_cosines(ub, s.wavelength, r.h, r.k, r.l);
    // Both layouts carry the interleaved order in the file: by name it is the order of the names.
    std::snprintf(line, sizeof line, "%d %d %d %.2f %.2f %d %.6f %.6f %.6f %.6f %.6f %.6f\n", r.h, r.k, r.l,
                  r.intensity, r.sigma, r.batch, c.incident[0], c.diffracted[0], c.incident[1], c.diffracted[1],
                  c.incident[2], c.diffracted[2]);
    out << line;
  }
}

void write_unimerge(const SourceStructure& s, const Orientation& orientation, std::ostream& out) {
  const Mat3 ub = orientation_matrix(s.cell, orientation);
  char line[128];
  for (const auto& r : s.reflections) {
    const BeamCosines c = beam_cosines(ub, s.wavelength, r.h, r.k, r.l);
    // With two decimals 1234567.89 fills all ten columns and would touch its neighbour; one
    // decimal leaves a blank. Intensity and sigma change format together, even if only one of them
    // is large.
    const bool wide = r.intensity > 1e6 || r.sigma > 1e6;
    std::snprintf(line, sizeof line, wide ? "%5d%5d%5d%10.1f%10.1f%5d" : "%5d%5d%5d%10.2f%10.2f%5d", r.h, r.k, r.l,
                  r.intensity, r.sigma, std::max(r.batch, 1));
    out << line;
    // All three incident cosines come first, then the three diffracted ones, unlike the
    // interleaved order of the CIF loop.
    for (double v : {c.incident[0], c.incident[1], c.incident[2], c.diffracted[0], c.diffracted[1], c.diffracted[2]}) {
      std::snprintf(line, sizeof line, "%9.5f", v);
      out << line;
    }
    out << "\n";
  }
}

void write_scalepack(const SourceStructure& s, const Orientation& orientation, bool merged, std::ostream& out) {
  const Mat3 ub = orientation_matrix(s.cell, orientation);
  char line[160];
  out << "    1\n -987\n";
  std::snprintf(line, sizeof line, "%10.3f%10.3f%10.3f%10.3f%10.3f%10.3f p21\n", s.cell.a(), s.cell.b(), s.cell.c(),
                s.cell.alpha(), s.cell.beta(), s.cell.gamma());
  out << line;
  for (const auto& r : s.reflections) {
    // A merged record has no beam directions, so the geometry is not computed at all for it.
    if (merged) {
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.3f%8.3f\n", r.h, r.k, r.l, r.intensity, r.sigma);
      out << line;
      continue;
    }
    const BeamCosines c = beam_cosines(ub, s.wavelength, r.h, r.k, r.l);
    // The same indices fill both triples. The batch is written as it was read, without the minimum
    // of 1 that write_unimerge applies.
    std::snprintf(line, sizeof line, "%4d%4d%4d%4d%4d%4d%6d%2d%2d%3d%8.1f%8.1f\n", r.h, r.k, r.l, r.h, r.k, r.l,
                  r.batch, 0, 1, 0, r.intensity, r.sigma);
    out << line;
    // The second line belongs to the reflection just written, so the two must stay adjacent.
    // Cosines are grouped by beam, as in write_unimerge.
    std::snprintf(line, sizeof line, "%9.5f%9.5f%9.5f%9.5f%9.5f%9.5f%8.2f\n", c.incident[0], c.incident[1],
                  c.incident[2], c.diffracted[0], c.diffracted[1], c.diffracted[2], 0.0);
    out << line;
  }
}

}  // namespace import_files
