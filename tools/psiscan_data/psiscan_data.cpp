/*
 * Computes how much a rectangular plate absorbs each pair of beams, multiplies that into
 * intensities taken from a structure's reflection file, and returns the file texts together with
 * the transmissions used. The psi-scan path goes from the cell to an orientation matrix, then
 * through beams() for the directions and plate_transmission() for the factor, once per scan point
 * and once per reflection. The CAD4 path hands the same integral to the data generator as a
 * callback and calls it again to record the known values. Angles are in degrees throughout, and
 * nothing is written to disk here.
 */
#include "psiscan_data.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>
#include <numbers>
#include <stdexcept>
#include <string>

#include "cad4_data.hpp"
#include "orvex/absorption/needle.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "xtalmath/unit_cell.hpp"

namespace psiscan_data {

namespace {

// Degrees per radian: multiply to get degrees, divide to get radians for the trigonometric
// functions.
constexpr double degrees = 180.0 / std::numbers::pi;

// Distance from p along d to the surface of the box of half-extents a (p inside).
double exit_distance(const std::array<double, 3>& a, const xtalmath::Vec3& p, const xtalmath::Vec3& d) {
  // For each axis, finds where the ray meets the face it is heading for; the nearest such face is
  // the exit. An axis the ray runs parallel to is skipped, as it would divide by almost zero. From
  // the centre of half-extents 0.025, 0.20, 0.15 along (0.6, 0.8, 0), the candidates are 0.0417
  // and 0.25, so the result is 0.0417. It is a length in mm only if d is a unit vector.
  double t = 1e300;
  for (int i = 0; i < 3; ++i) {
    if (std::abs(d[i]) < 1e-14) continue;
    t = std::min(t, ((d[i] > 0 ? a[i] : -a[i]) - p[i]) / d[i]);
  }
  // Rounding can put a point on a face slightly outside it; the path is then zero, not negative.
  return std::max(0.0, t);
}

xtalmath::Vec3 rotate_z(const xtalmath::Vec3& v, double angle) {
  const double c = std::cos(angle / degrees), s = std::sin(angle / degrees);
  return {c * v[0] - s * v[1], s * v[0] + c * v[1], v[2]};
}
xtalmath::Vec3 rotate_x(const xtalmath::Vec3& v, double angle) {
  const double c = std::cos(angle / degrees), s = std::sin(angle / degrees);
  return {v[0], c * v[1] - s * v[2], s * v[1] + c * v[2]};
}

xtalmath::Vec3 scattering_vector(const xtalmath::Mat3& ub, int h, int k, int l) {
  xtalmath::Vec3 x{};
  for (int i = 0; i < 3; ++i)
    x[i] = xtalmath::el(ub, i + 1, 1) * h + xtalmath::el(ub, i + 1, 2) * k + xtalmath::el(ub, i + 1, 3) * l;
  return x;
}

}  // namespace

double plate_transmission(const Plate& plate, const xtalmath::Vec3& incident, const xtalmath::Vec3& diffracted) {
  // The rule on 0..1 mapped onto -1..1 (the weights' scale cancels).
  const orvex::GaussRule rule = orvex::gauss_legendre_unit(plate.points);
  std::vector<double> x(rule.x.size()), w(rule.w);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 2 * rule.x[i] - 1;
  // The way in is measured backwards, from the scattering point against the incident beam to the
  // face where it entered.
  const xtalmath::Vec3 back{-incident[0], -incident[1], -incident[2]};
  double sum = 0, weight = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = 0; j < x.size(); ++j)
      for (std::size_t k = 0; k < x.size(); ++k) {
        const xtalmath::Vec3 p{x[i] * plate.half[0], x[j] * plate.half[1], x[k] * plate.half[2]};
        const double path = exit_distance(plate.half, p, back) + exit_distance(plate.half, p, diffracted);
        const double wt = w[i] * w[j] * w[k];
        // Both legs of the path attenuate the beam. With both beams along +x through the default
        // plate, every point has a path of 0.05 mm, so mu = 1 gives exp(-0.05) = 0.951. The work
        // grows as the cube of plate.points: 10 means 1000 points per call.
        sum += wt * std::exp(-plate.mu * path);
        weight += wt;
      }
  return sum / weight;
}

bool beams(const xtalmath::Mat3& ub, double wavelength, int h, int k, int l, double psi, xtalmath::Vec3& incident,
           xtalmath::Vec3& diffracted) {
  double theta = 0, omega = 0, phi = 0, chi = 0;
  int error = 0;
  orvex::ANGLE1(h, k, l, ub, wavelength, psi, theta, omega, phi, chi, error);
  // On false, incident and diffracted are left as the caller passed them.
  if (error != 0) return false;
  // The setting must bring the scattering vector onto the laboratory +y axis: a check of the frames.
  const xtalmath::Vec3 g = scattering_vector(ub, h, k, l);
  const double length = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  const xtalmath::Vec3 lab = rotate_z(rotate_x(rotate_z(g, -phi), -chi), -(omega - theta));
  // Compares the cosine of the angle to +y with 1; 1e-9 corresponds to about 0.003 degrees. A
  // failure means the matrix and the angle conventions disagree, not that the input is bad, hence
  // logic_error.
  if (std::abs(lab[1] / length - 1) > 1e-9)
    throw std::logic_error("setting angles do not put " + std::to_string(h) + " " + std::to_string(k) + " " +
                           std::to_string(l) + " in the diffracting position");
  const double c = std::cos(theta / degrees), s = std::sin(theta / degrees);
  // Undoes the rotation tested above: the same three turns in reverse order with opposite signs.
  // The order matters, since these rotations do not commute. The beams passed through it differ by
  // (0, 2s, 0), which is the scattering direction.
  auto to_crystal = [&](const xtalmath::Vec3& v) { return rotate_z(rotate_x(rotate_z(v, omega - theta), chi), phi); };
  incident = to_crystal({c, -s, 0});
  diffracted = to_crystal({c, s, 0});
  return true;
}

PsiScanData make_psi_scan_data(const std::filesystem::path& cif, const std::filesystem::path& hkl,
                               const Options& options) {
  const import_files::SourceStructure source = import_files::read_source(cif, hkl, 0);
  PsiScanData data;
  data.cell = source.cell;
  data.wavelength = source.wavelength > 0 ? source.wavelength : 0.71073;
  // B from the cell with c* along z, turned about z: the reflections 0 0 l lie along the phi axis.
  const xtalmath::Mat3& f = source.cell.fractionalisation(xtalmath::Axes::a_along_x);
  const double c = std::cos(options.rotation / degrees), s = std::sin(options.rotation / degrees);
  // Row j of the fractionalisation matrix is the j-th reciprocal axis, stored here as column j of
  // UB. The turn about z shifts phi only; chi and the vector lengths do not change.
  for (int j = 1; j <= 3; ++j) {
    const double bx = xtalmath::el(f, j, 1), by = xtalmath::el(f, j, 2), bz = xtalmath::el(f, j, 3);
    xtalmath::el(data.ub, 1, j) = c * bx - s * by;
    xtalmath::el(data.ub, 2, j) = s * bx + c * by;
    xtalmath::el(data.ub, 3, j) = bz;
  }

  // The psi scans: the strongest reflections near chi = 90 at low angle.
  std::map<std::array<int, 3>, double> strongest;
  for (const auto& r : source.reflections) {
    const xtalmath::Vec3 g = scattering_vector(data.ub, r.h, r.k, r.l);
    const double chi = std::atan2(g[2], std::hypot(g[0], g[1])) * degrees;
    // Bragg's law with |g| = 1/d. At 0.71073 the default band of 0.08 to 0.2 keeps |g| between
    // about 0.225 and 0.563. Chi is signed, so reflections on the negative z side fail the min_chi
    // test.
    const double sin_theta = data.wavelength * std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]) / 2;
    if (chi < options.min_chi || sin_theta < options.min_sin_theta || sin_theta > options.max_sin_theta) continue;
    // Repeated measurements of one index collapse to the largest, so a reflection cannot take up
    // two scans.
    double& best = strongest[{r.h, r.k, r.l}];
    best = std::max(best, r.intensity);
  }
  std::vector<std::pair<double, std::array<int, 3>>> ranked;
  for (const auto& [index, intensity] : strongest) ranked.emplace_back(intensity, index);
  std::sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  // Guards the indexing of ranked below; a set count under 1 ends in the same error.
  if (options.sets < 1 || static_cast<int>(ranked.size()) < options.sets) {
    std::ostringstream why;
    why << "too few reflections near chi = 90 degrees for " << options.sets << " psi scans: " << ranked.size()
        << " lie at chi >= " << options.min_chi << " with sin(theta) " << options.min_sin_theta << " to "
        << options.max_sin_theta << " (--sets, --min-chi)";
    throw std::runtime_error(why.str());
  }

  std::string& psi = data.psi_file;
  for (int i = 1; i <= 3; ++i) {
    char row[80];
    std::snprintf(row, sizeof row, " %12.8f %12.8f %12.8f", xtalmath::el(data.ub, i, 1), xtalmath::el(data.ub, i, 2),
                  xtalmath::el(data.ub, i, 3));
    psi += row;
  }
  psi += "\n";
  // Sine of the kappa axis tilt, about 0.7658. For chi = 90, sin(45)/0.7658 = 0.9233, which gives
  // kappa of about 134.8 degrees.
  const double sin_tilt = std::sin(std::acos(0.6430656));
  for (int set = 0; set < options.sets; ++set) {
    const auto [intensity, index] = ranked[static_cast<std::size_t>(set)];
    // Scales each scan to 50000 before absorption, so a transmission of 0.95 prints as 47500.00.
    // The upper limit, 50000.00, exactly fills the eight-character field.
    const double scale = 50000.0 / intensity;
    data.scans.push_back(index);
    data.scan_transmission.emplace_back();
    // Both ends are included, so a step of 10 gives 37 points, the last repeating the first
    // setting. The step must be positive and divide 360 to land on the end, as the command line
    // requires.
    for (int psi_angle = 0; psi_angle <= 360; psi_angle += options.step) {
      xtalmath::Vec3 in{}, out{};
      if (!beams(data.ub, data.wavelength, index[0], index[1], index[2], psi_angle, in, out))
        throw std::runtime_error("psi-scan reflection outside the limiting sphere");
      const double t = plate_transmission(options.plate, in, out);
      data.scan_transmission.back().push_back(t);
      double theta = 0, omega = 0, phi = 0, chi = 0;
      int error = 0;
      orvex::ANGLE1(index[0], index[1], index[2], data.ub, data.wavelength, psi_angle, theta, omega, phi, chi, error);
      // The kappa setting of the same Eulerian phi and chi (kappa axis tilted by acos 0.6430656).
      const double kappa = 2 * std::asin(std::sin(chi / 2 / degrees) / sin_tilt) * degrees;
      // Turning kappa also swings the crystal about phi, and this takes that part out: about 57.1
      // degrees at chi = 90. Negative results are moved up by one turn.
      double phi_kappa = phi - std::atan(0.6430656 * std::tan(kappa / 2 / degrees)) * degrees;
      if (phi_kappa < 0) phi_kappa += 360;
      char line[80];
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.3f%8.3f%8.3f\n", index[0], index[1], index[2],
                    intensity * scale * t, static_cast<double>(psi_angle), phi_kappa, kappa);
      psi += line;
    }
  }
  psi += "   0   0   0\n";

  // The reflections with the plate's transmission in their bisecting settings.
  std::size_t count = 0;
  for (const auto& r : source.reflections) {
    // The limit counts reflections read, including any the record formatter then refuses.
    if (options.max_reflections > 0 && count++ == options.max_reflections) break;
    xtalmath::Vec3 in{}, out{};
    double t = 1;
    // A reflection beyond the limiting sphere has no setting, so it keeps t = 1 and is written
    // unabsorbed.
    if (beams(data.ub, data.wavelength, r.h, r.k, r.l, 0.0, in, out)) t = plate_transmission(options.plate, in, out);
    std::string record;
    // Intensity and sigma get the same factor, which preserves their ratio. A record that cannot
    // be written is skipped before the push below, keeping known in step with the lines of
    // hkl_file.
    if (orvex::format_shelx_record(record, r.h, r.k, r.l, static_cast<float>(r.intensity * t),
                                   static_cast<float>(r.sigma * t), r.batch) != orvex::RecordStatus::written)
      continue;
    data.hkl_file += record + "\n";
    data.known.push_back({r.h, r.k, r.l, t});
  }
  data.hkl_file += "   0   0   0    0.00    0.00   0\n";
  return data;
}

CamelData make_camel_data(const std::filesystem::path& cif, const std::filesystem::path& hkl,
                          const CamelOptions& options) {
  // The incident beam travels along -x of the laboratory, the diffracted beam along (-cos 2theta, sin 2theta, 0);
  // the plate sits in the phi-axis frame, reached by the transpose of the setting.
  const Plate plate = options.plate;
  // The plate is captured by value, so the callback stored in the CAD4 options does not depend on
  // a local variable.
  auto transmission = [plate](const xtalmath::Mat3& r, double theta) {
    const double c = std::cos(2 * theta / degrees), s = std::sin(2 * theta / degrees);
    xtalmath::Vec3 incident{}, diffracted{};
    for (int j = 1; j <= 3; ++j) {
      // Row 1 of r is the laboratory x axis seen from the crystal and row 2 the y axis, so
      // combining rows applies the transpose without forming it.
      incident[j - 1] = -xtalmath::el(r, 1, j);
      diffracted[j - 1] = -c * xtalmath::el(r, 1, j) + s * xtalmath::el(r, 2, j);
    }
    return plate_transmission(plate, incident, diffracted);
  };
  cad4_data::Options cad4;
  cad4.noise = false;
  cad4.decay_per_group = 0;
  cad4.shadowed = 0;
  cad4.renninger = false;
  // Both files are generated with these same options, so the main data and the parents are
  // absorbed by one plate.
  cad4.transmission = transmission;

  CamelData data;
  const cad4_data::Source main_source = cad4_data::merged_source(cif, hkl, 30, options.main_reflections);
  const cad4_data::Cad4File main = cad4_data::make_cad4_file(main_source, cad4);
  data.main_dat = main.text;
  for (const cad4_data::Measurement& m : main.measurements) {
    // Standards are left out of main_known and of the transmission range alike.
    if (m.role == cad4_data::Role::standard) continue;
    const double t = transmission(cad4_data::setting(main.ub, main_source.wavelength, m.h, m.k, m.l, m.psi), m.theta);
    data.main_known.push_back({m.h, m.k, m.l, m.intensity, t});
    // The limits start reversed, at 1 and 0, so the first measurement sets both; with no
    // measurements they stay that way.
    data.transmission_min = std::min(data.transmission_min, t);
    data.transmission_max = std::max(data.transmission_max, t);
  }

  // The parents: the strongest reflections between 6 and 18 degrees theta, each with its Laue 2/m
  // equivalents h k l, -h k -l, -h -k -l, h -k l.
  cad4_data::Source psi_source = cad4_data::merged_source(cif, hkl, 18);
  std::vector<cad4_data::SourceReflection> strong;
  // Zero indices are excluded because equivalents could then coincide: with k = 0, h k l and h -k
  // l are the same reflection, and the group of four would hold duplicates.
  for (const cad4_data::SourceReflection& r : psi_source.reflections)
    if (r.theta >= 6 && r.h != 0 && r.l != 0 && r.k != 0) strong.push_back(r);
  std::sort(strong.begin(), strong.end(), [](const auto& a, const auto& b) { return a.f2 > b.f2; });
  std::vector<cad4_data::SourceReflection> equivalents;
  for (const cad4_data::SourceReflection& r : strong) {
    // Groups are added whole, so the default 30 parents stop at 120 entries, or earlier if strong
    // runs out.
    if (equivalents.size() >= 4 * static_cast<std::size_t>(options.parents)) break;
    bool seen = false;
    // With equal absolute indices, the sign of h * l decides 2/m equivalence: 2 3 4 and -2 -3 -4
    // both give 8 and match, while -2 3 4 gives -8 and starts a group of its own.
    for (const cad4_data::SourceReflection& e : equivalents)
      seen = seen || (std::abs(e.h) == std::abs(r.h) && std::abs(e.k) == std::abs(r.k) &&
                      std::abs(e.l) == std::abs(r.l) && e.h * e.l == r.h * r.l);
    if (seen) continue;
    for (const int sh : {1, -1})
      for (const int sk : {1, -1}) {
        // Copying r gives all four the same f2, so their true intensities agree. h and l change
        // sign together, k independently.
        cad4_data::SourceReflection e = r;
        e.h = sh * r.h, e.k = sk * r.k, e.l = sh * r.l;
        equivalents.push_back(e);
      }
  }
  // Only the reflection list is replaced; the rest of the source stays as merged_source filled it.
  psi_source.reflections = equivalents;
  data.psi_dat = cad4_data::make_cad4_file(psi_source, cad4).text;
  return data;
}

}  // namespace psiscan_data
