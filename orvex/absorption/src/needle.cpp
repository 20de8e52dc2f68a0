/*
 * Corrects reflection intensities for absorption in a cylindrical crystal, and in its capillary if
 * there is one. ABSCYL_MAIN checks the files, the matrix and the grid, builds one Gaussian grid
 * for the whole run, and then streams the records through it. For each reflection the setting
 * angles come from the orientation matrix, the two beam paths are integrated over the grid, and
 * intensity and sigma are multiplied by the same factor. Output goes through an atomic writer that
 * is committed only at the end, so the early returns leave without committing. The result carries
 * the status, the count and the extreme corrections.
 */
#include "orvex/absorption/needle.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <numbers>
#include <optional>

#include "fortio/record.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/unit_cell.hpp"

namespace orvex {

using fortio::F;
using fortio::I;

// The ranges are tested before oddness, so 25 goes to 24 and not to 16. A smaller odd number goes
// straight to 16: 5 becomes 16, not 4 or 6. ABSCYL_MAIN does not call this; it rounds down to even
// and then tests legal_order.
int needle_panel_order(int n) {
  if (n < 2) return 2;
  if (n >= 19 && n <= 23) return 16;
  if (n >= 25 && n <= 31) return 24;
  if (n > 32) return 32;
  if (n % 2 != 0) return 16;
  return n;
}

// Solves |(x, y) + t (dx, dy)| = r for the forward root t, which is not negative for a point
// inside the circle. With the in-plane part of a unit vector, t is the full path in space: from
// the centre with dx 0.6, dy 0 and r 0.3 it is 0.5, not 0.3. The direction must not be parallel to
// the needle axis, or q is 0.
double ABSCYL_PATH(double dx, double dy, double x, double y, double r) {
  const double q = dx * dx + dy * dy;
  const double m = 2 * (x * dx + y * dy);
  // Rounding can push the discriminant of a point on the rim just below zero; the clamp keeps the
  // root real.
  const double d = std::max(0.0, m * m - 4 * q * (x * x + y * y - r * r));
  return (-m + std::sqrt(d)) / (2 * q);
}

bool ABSCYL_ANGS(const xtalmath::Mat3& ub, int h, int k, int l, double wavelength, int angles[3]) {
  using xtalmath::el;
  double g[3];
  for (int i = 0; i < 3; ++i) g[i] = el(ub, i + 1, 1) * h + el(ub, i + 1, 2) * k + el(ub, i + 1, 3) * l;
  const double d = std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
  // A vector this short, as for 0 0 0, has no direction. The angles are left untouched, so the
  // caller must have set them.
  if (d < 0.0002) return false;
  constexpr double degrees = 57.29578;
  // Bragg's law: s is sin theta. With wavelength 1 and d 1 it is 0.5, so theta is 30 degrees and
  // is stored as 3000. Beyond the reachable range theta is held at 90.
  const double s = wavelength * d / 2;
  const double theta = s >= 1 ? 90.0 : std::atan(s / std::sqrt(1 - s * s)) * degrees;
  const double gxy = std::sqrt(g[0] * g[0] + g[1] * g[1]);
  // Below the limit the vector is taken as lying along the needle axis, and the division by gxy is
  // avoided.
  const double chi = gxy > 0.0002 ? std::atan(g[2] / gxy) * degrees : 90.0;
  const double phi = std::abs(g[1]) > 0.0002 ? std::atan2(-g[0], g[1]) * degrees : 90.0;
  // Rounded to hundredths of a degree; the correction is computed from these rounded angles, the
  // same ones the listing shows.
  angles[0] = static_cast<int>(std::lround(theta * 100));
  angles[1] = static_cast<int>(std::lround(chi * 100));
  angles[2] = static_cast<int>(std::lround(phi * 100));
  return true;
}

namespace {

// Tested before the grid is built, so the Gauss rule is asked only for these orders. A grid number
// of 0 or 1 ends as 0 after rounding and is refused here.
bool legal_order(int n) { return (n >= 2 && n <= 16) || n == 24 || n == 32; }

std::string line_of(auto build) {
  std::string s;
  fortio::Record r(s);
  build(r);
  return s;
}

// A line for both the listing and the output window.
struct Echo {
  // Both members are references, so an Echo must not outlive the stream and the function it was
  // made from.
  std::ofstream& listing;
  const std::function<void(std::string_view)>& window;
  void operator()(const std::string& line) const {
    listing << line << '\n';
    window(line);
  }
};

// The edges and angles of the cell of UB, the angles in degrees by the factor the listing has always used.
struct NeedleCell {
  std::array<double, 3> edges{}, angles{};
};

NeedleCell needle_cell(const xtalmath::Mat3& ub) {
  const xtalmath::UnitCell cell = xtalmath::cell_from_ub(ub);
  NeedleCell n;
  n.edges = {cell.a(), cell.b(), cell.c()};
  // The clamp keeps a cosine that rounding has put just past 1 from turning the angle into NaN.
  for (std::size_t i = 0; i < 3; ++i) n.angles[i] = std::acos(std::clamp(cell.cosines()[i], -1.0, 1.0)) * 57.295776;
  return n;
}

// The orientation matrix, the controls, the grid and the cell, as the listing's head has them.
void list_controls(const Echo& both, const xtalmath::Mat3& ub, const NeedleControls& c, const NeedleCell& cell) {
  using xtalmath::el;
  both("");
  both("    Orientation matrix: ");
  for (int i = 1; i <= 3; ++i)
    both(line_of(
        [&](fortio::Record& r) { r << fortio::X(4) << F(10, 6) << el(ub, i, 1) << el(ub, i, 2) << el(ub, i, 3); }));
  both(line_of(
      [&](fortio::Record& r) { r << fortio::lit("    Wavelength  (Ang.)            ") << F(7, 5) << c.wavelength; }));
  both(line_of(
      [&](fortio::Record& r) { r << fortio::lit("    Beam radius (mm)              ") << F(5, 3) << c.beam_width; }));
  both(line_of(
      [&](fortio::Record& r) { r << fortio::lit("    Crystal radius (mm)           ") << F(5, 3) << c.radius; }));
  both(line_of(
      [&](fortio::Record& r) { r << fortio::lit("    Capillary thickness (mm)      ") << F(5, 3) << c.capillary; }));
  both(line_of([&](fortio::Record& r) { r << fortio::lit("    Mu(crystal)   (mm)            ") << F(7, 3) << c.mu; }));
  both(line_of(
      [&](fortio::Record& r) { r << fortio::lit("    Mu(capillary) (mm)            ") << F(7, 3) << c.mu_capillary; }));
  both(line_of([&](fortio::Record& r) {
    r << fortio::lit("    Grid (n1xn1xn2): n1 and n2 =    ") << I(4) << c.radial_points << c.length_points;
  }));
  both(line_of([&](fortio::Record& r) {
    r << fortio::lit("    Cell edges a b c =            ") << F(10, 3) << cell.edges[0] << cell.edges[1]
      << cell.edges[2];
  }));
  both(line_of([&](fortio::Record& r) {
    r << fortio::lit("    Cell angles alpha beta gamma =") << F(10, 3) << cell.angles[0] << cell.angles[1]
      << cell.angles[2];
  }));
}

// One point of the circular section with its weight.
struct SectionPoint {
  double p, q, weight;
};

// The integration grid: nl points along the bathed length of the needle (z, with weights wz) and
// nr x nr across its circular section; the exact volume and what the grid integrates.
struct NeedleGrid {
  std::vector<double> z, wz;
  std::vector<SectionPoint> section;
  double volume = 0, area = 0, height = 0;
};

// Builds the grid in lengths of the crystal at right angles to the beam; correction_at stretches z
// for each reflection. w is half the bathed length, so z runs between -w and w and the exact
// volume is that of a cylinder of height 2w.
NeedleGrid needle_grid(int nl, int nr, double w, double radius) {
  const GaussRule along = gauss_legendre_unit(nl), across = gauss_legendre_unit(nr);
  NeedleGrid g;
  g.z.resize(static_cast<std::size_t>(nl));
  g.wz.resize(static_cast<std::size_t>(nl));
  for (int j = 0; j < nl; ++j) {
    // Maps a node x in 0 to 1 onto w down to -w; the weight takes the full length 2w as its
    // factor.
    g.z[j] = (1 - 2 * along.x[j]) * w;
    g.wz[j] = 2 * w * along.w[j];
  }
  g.section.reserve(static_cast<std::size_t>(nr * nr));
  for (int i = 0; i < nr; ++i) {
    const double p = (1 - 2 * across.x[i]) * radius;
    // Half the chord of the circle at p: with radius 0.25 and p 0.15 it is 0.2. The second
    // coordinate is spread over this chord, so the points stay inside the circle and the weights
    // add up to its area.
    const double half = std::sqrt(std::max(0.0, radius * radius - p * p));
    for (int k = 0; k < nr; ++k)
      g.section.push_back({p, (1 - 2 * across.x[k]) * half, 2 * radius * across.w[i] * 2 * half * across.w[k]});
  }
  g.volume = 2 * 3.1415927 * radius * radius * w;
  for (const auto& s : g.section) g.area += s.weight;
  for (double v : g.wz) g.height += v;
  return g;
}

void list_volumes(const Echo& both, const NeedleGrid& g, double radius) {
  // A check on the grid: the ratio should be close to 1, and the area over the radius squared
  // close to pi. A coarse grid shows itself here before any reflection is corrected.
  const double integrated = g.area * g.height;
  both("    Crystal volumes: ");
  auto volume_line = [&](const char* label, double v) {
    both(line_of([&](fortio::Record& r) { r << fortio::lit("    ") << fortio::lit(label) << F(12, 6) << v; }));
  };
  volume_line("       exact      (mm**3)     ", g.volume);
  volume_line("       integrated (mm**3)     ", integrated);
  volume_line("       exact:integrated ratio ", g.volume / integrated);
  volume_line("Pi (by Gaussian quadrature)   ", g.area / (radius * radius));
  volume_line("Crystal height by integration ", g.height);
}

// The corrections of one reflection: the bathed volume, the crystal's and the capillary's
// transmission, and the factor F^2 is multiplied by.
struct Correction {
  // The members start at 1 so that an effect which correction_at passes over drops out of the
  // product.
  double volume = 1, crystal = 1, capillary = 1, factor = 1;
};

// The correction of the reflection at theta, chi, phi (hundredths of a degree). zp is scratch
// space of the grid's length.
Correction correction_at(const int angles[3], const NeedleControls& c, const NeedleGrid& g, std::vector<double>& zp) {
  const double w = c.beam_width, radius = c.radius;
  // 5729.578 is 100 times the degrees in a radian, turning hundredths of a degree straight into
  // radians.
  const double th = angles[0] / 5729.578, ch = angles[1] / 5729.578, ph = angles[2] / 5729.578;
  const double st = std::sin(th), ct = std::cos(th), sc = std::sin(ch), cc = std::cos(ch);
  const double sp = std::sin(ph), cp = std::cos(ph);
  // The in-plane length of both beam directions, since each is a unit vector with z component sc *
  // st. It is 1 when the beams run at right angles to the needle.
  const double cv = std::sqrt(1 - (sc * st) * (sc * st));
  // u points from the crystal back towards the source and e along the diffracted beam. Their sum
  // lies along the reciprocal vector, which ties the signs here to the phi and chi of ABSCYL_ANGS.
  const double ux = cp * ct - sp * cc * st, uy = sp * ct + cp * cc * st, uz = sc * st;
  const double c2 = std::cos(2 * th), s2 = std::sin(2 * th);
  // By the angle-difference formulas pp is -cos theta and qq is sin theta, so ez equals uz and
  // both beams leave at the same elevation.
  const double pp = -(ct * c2 + st * s2), qq = ct * s2 - st * c2;
  const double ex = cp * pp - sp * cc * qq, ey = sp * pp + cp * cc * qq, ez = sc * qq;
  Correction k;
  k.volume = cv;
  if (c.mu >= 0.00001) {
    const double z0 = w / cv;
    // A tilted beam bathes a longer piece of the needle, so the half length and the grid points
    // along it are stretched by 1 / cv. zp must hold at least as many values as the grid's z.
    for (std::size_t j = 0; j < g.z.size(); ++j) zp[j] = g.z[j] / cv;
    double sum = 0;
    for (const auto& s : g.section) {
      // The paths to the curved surface depend only on the section point, so they are found once
      // outside the loop along z. That loop still runs nr * nr * nl times for each reflection,
      // 4096 for a grid of 16 by 16.
      const double a0 = ABSCYL_PATH(ux, uy, s.p, s.q, radius);
      const double b0 = ABSCYL_PATH(ex, ey, s.p, s.q, radius);
      double inner = 0;
      for (std::size_t j = 0; j < zp.size(); ++j) {
        double a = a0, b = b0;
        // Limits a path at the end of the bathed length. With z0 0.3, zp 0.2, uz 0.5 and a0 0.4
        // the ray would reach 0.4, so a becomes 0.1 * 0.4 / 0.2 = 0.2, which ends at 0.3. The
        // division is reached only when uz * a0 is not zero, because zp itself lies inside z0.
        if (std::abs(uz * a0 + zp[j]) > z0) a = (z0 - std::abs(zp[j])) * a0 / std::abs(uz * a0);
        if (std::abs(ez * b0 + zp[j]) > z0) b = (z0 - std::abs(zp[j])) * b0 / std::abs(ez * b0);
        inner += std::exp(-c.mu * (a + b)) * g.wz[j];
      }
      sum += inner * s.weight;
    }
    k.crystal = cv * sum / g.volume;
  }
  if (c.capillary > 0.00001) {
    // The wall is measured once, from the axis, and not for each section point: the path to the
    // outer radius less the path to the inner one, for both beams. With both beams at right angles
    // to the needle, a wall of 0.01 and a coefficient of 10 give exp(-0.2), about 0.82.
    const double l1 = ABSCYL_PATH(ux, uy, 0, 0, radius), l2 = ABSCYL_PATH(ex, ey, 0, 0, radius);
    const double l3 = ABSCYL_PATH(ux, uy, 0, 0, radius + c.capillary);
    const double l4 = ABSCYL_PATH(ex, ey, 0, 0, radius + c.capillary);
    k.capillary = std::exp(-c.mu_capillary * ((l3 - l1) + (l4 - l2)));
  }
  k.factor = cv / (k.crystal * k.capillary);
  return k;
}

// Reflections without angles do not come here, so the extremes cover only those that were really
// computed.
void note_extremes(NeedleResult& result, const Correction& k) {
  result.volume_min = std::min(result.volume_min, k.volume);
  result.volume_max = std::max(result.volume_max, k.volume);
  result.crystal_min = std::min(result.crystal_min, k.crystal);
  result.crystal_max = std::max(result.crystal_max, k.crystal);
  result.capillary_min = std::min(result.capillary_min, k.capillary);
  result.capillary_max = std::max(result.capillary_max, k.capillary);
  result.combined_min = std::min(result.combined_min, k.factor);
  result.combined_max = std::max(result.combined_max, k.factor);
}

void list_extremes(const Echo& both, const NeedleResult& result) {
  both(line_of(
      [&](fortio::Record& r) { r << fortio::lit("    Reflections written = ") << I(6) << result.reflections; }));
  both("    Extreme values of corrections ");
  auto extremes = [&](const char* label, double a, double b) {
    both(line_of([&](fortio::Record& r) { r << fortio::lit("    ") << fortio::lit(label) << F(8, 5) << a << b; }));
  };
  extremes("Volume correction               ", result.volume_min, result.volume_max);
  extremes("Transmission factors (crystal)  ", result.crystal_min, result.crystal_max);
  extremes("Transmission factors (capillary)", result.capillary_min, result.capillary_max);
  // The factor is turned over for printing, so the first number is the larger: factors from 1.25
  // to 2 print as 0.8 and 0.5.
  extremes("Combined correction to Fsquared ", 1 / result.combined_min, 1 / result.combined_max);
}

// How the reflections ended: at the end record, or at the end of a file that has none (and may have
// been cut short).
enum class RecordsEnd { end_record, end_of_file };

// The head of the listing's columns, repeated every 64 reflections.
constexpr const char* column_header = "   H   K   L      Frel     sigma       theta   chi     phi     correction";

// Every reflection of `in` up to its end record corrected into `records`, each listed, every hundredth also
// in the window.
RecordsEnd correct_records(HklRecordReader& in, std::ostream& records, const NeedleControls& c,
                           const xtalmath::Mat3& ub, const NeedleGrid& grid, std::ofstream& listing,
                           const std::function<void(std::string_view)>& window, NeedleResult& result) {
  RecordTally tally;
  // Allocated once and overwritten for each reflection; its length has to match the grid, since
  // correction_at also uses it to step through wz.
  std::vector<double> zp(grid.z.size());
  for (HklRecord rec;;) {
    const HklLine kind = in.next(rec);
    if (kind == HklLine::end_of_file) return RecordsEnd::end_of_file;
    if (kind == HklLine::end_record) return RecordsEnd::end_record;
    refuse_twin_components(in,
                           "the corrected file gives every reflection batch number 1, which would make each twin "
                           "component a reflection of its own; nothing was written");
    // Counted before the angles are tried, so a reflection with an ERROR line is included; it is
    // written uncorrected, with factor 1 and zero angles.
    ++result.reflections;
    int angles[3] = {0, 0, 0};
    double factor = 1;
    if (!ABSCYL_ANGS(ub, rec.h, rec.k, rec.l, c.wavelength, angles)) {
      using xtalmath::el;
      double g[3];
      for (int i = 0; i < 3; ++i) g[i] = el(ub, i + 1, 1) * rec.h + el(ub, i + 1, 2) * rec.k + el(ub, i + 1, 3) * rec.l;
      listing << line_of([&](fortio::Record& r) {
        r << fortio::lit(" ERROR:") << I(5) << rec.h << rec.k << rec.l << fortio::E(15, 5)
          << std::sqrt(g[0] * g[0] + g[1] * g[1] + g[2] * g[2]);
      }) << '\n';
    } else {
      const Correction k = correction_at(angles, c, grid, zp);
      factor = k.factor;
      note_extremes(result, k);
    }
    // Intensity and sigma take the same factor, so their ratio is kept. The narrowed values are
    // used for both the record and the listing.
    const auto intensity = static_cast<float>(rec.intensity * factor);
    const auto sigma = static_cast<float>(rec.sigma * factor);
    tally.add(WRSHREF(records, rec.h, rec.k, rec.l, intensity, sigma, 1));
    // Comes before reflections 1, 65, 129 and so on.
    if ((result.reflections - 1) % 64 == 0) listing << column_header << '\n';
    const std::string line = line_of([&](fortio::Record& r) {
      r << I(4) << rec.h << rec.k << rec.l << F(10, 2) << intensity / 10.0 << sigma / 10.0 << fortio::X(3) << F(8, 2)
        << angles[0] / 100.0 << angles[1] / 100.0 << angles[2] / 100.0 << F(12, 3) << factor;
    });
    listing << line << '\n';
    if (result.reflections % 100 == 0) window(line);
  }
}

}  // namespace

// c is changed for the caller too: the grid numbers come back rounded down to even. window must
// hold a callable function, since it is called before any check is made.
NeedleResult ABSCYL_MAIN(NeedleControls& c, const xtalmath::Mat3& ub, const std::filesystem::path& reflections,
                         const std::filesystem::path& listing_path, const std::filesystem::path& output_path,
                         const std::function<void(std::string_view)>& window) {
  NeedleResult result;
  window(" Absorption correction: cylindrical crystal");
  // Opening empties an existing listing, even when the reflection file then turns out to be
  // unreadable.
  std::ofstream listing(listing_path, std::ios::trunc);
  std::ifstream probe(reflections);
  if (!listing || !probe) {
    result.status = NeedleResult::Status::bad_files;
    return result;
  }
  probe.close();
  std::optional<syskit::AtomicWriter> output;
  try {
    output.emplace(output_path);
  } catch (const syskit::SystemError&) {
    result.status = NeedleResult::Status::bad_files;
    return result;
  }
  const Echo both{listing, window};

  xtalmath::Mat3 inverse{};
  int singular = 0;
  // Called only for its singular flag; the inverse is not used further. The test has to come
  // before needle_cell, which derives a cell from the same matrix.
  xtalmath::LIB1_AMI3(ub, inverse, singular);
  if (singular != 0) {
    result.status = NeedleResult::Status::singular_matrix;
    return result;
  }
  // Integer division drops the odd unit: 7 becomes 6. It is done before the head is listed, so the
  // listing shows the numbers really used.
  const int nr = c.radial_points / 2 * 2, nl = c.length_points / 2 * 2;
  c.radial_points = nr;
  c.length_points = nl;
  const std::string dashes(50, '-');
  both(dashes);
  list_controls(both, ub, c, needle_cell(ub));
  if (c.capillary > 0.00001) both("    Capillary absorption is included in correction");
  if (!legal_order(nr) || !legal_order(nl)) {
    result.status = NeedleResult::Status::bad_grid;
    return result;
  }
  const NeedleGrid grid = needle_grid(nl, nr, c.beam_width, c.radius);
  list_volumes(both, grid, c.radius);
  both(dashes);
  both("");
  both("");
  both(column_header);

  HklRecordReader in(reflections, HklReadOptions{HklFields::sigma, true});
  // The corrected file keeps the line ends of the one it corrects.
  LineEndStream records(*output, in.line_end());
  // The records left out and the blank lines passed over, named and counted, in the listing and the window.
  const auto list_notes = [&](const std::vector<std::string>& notes) {
    for (const std::string& line : notes) {
      listing << ' ' << line << '\n';
      window(" " + line);
    }
  };
  RecordsEnd end = RecordsEnd::end_of_file;
  try {
    end = correct_records(in, records, c, ub, grid, listing, window, result);
  } catch (const HklLayoutError& e) {
    // Nothing of a file of another layout is corrected: an earlier needle.hkl stays as it was.
    result.status = NeedleResult::Status::other_layout;
    // Records corrected before the exception are dropped with the uncommitted output, so the count
    // goes back to 0.
    result.reflections = 0;
    result.left_out = {std::string(e.what()) + "; nothing was written"};
    list_notes(result.left_out);
    return result;
  } catch (const TwinGroupError& e) {
    result.status = NeedleResult::Status::twin_groups;
    result.reflections = 0;
    result.left_out = {e.what()};
    list_notes(result.left_out);
    return result;
  }
  // Taken only after the reading is over, when the reader has met everything it has to report.
  result.left_out = in.notes();
  if (end == RecordsEnd::end_of_file) {
    // Without its end record the file may have been cut short: the run stops unfinished, and what it
    // corrected is closed by its end record all the same.
    result.status = NeedleResult::Status::unfinished;
    list_notes(result.left_out);
    // With no reflection read there is nothing worth keeping, and the output is left uncommitted.
    if (result.reflections > 0) {
      records << "   0   0   0      0.      0.\n";
      output->commit();
    }
    return result;
  }
  window("");
  window(" Data have been corrected for size and absorption");
  list_notes(result.left_out);
  // The zero record in the layout of a reflection, three fields of four characters and two of
  // eight. It must be written before the rest of the input is copied behind it.
  records << "   0   0   0      0.      0.\n";
  // The notes after the input's end record go along as they stand.
  if (!in.copy_rest(*output)) {
    result.status = NeedleResult::Status::bad_files;
    return result;
  }
  // Reached only when the end record was read and the remaining text was copied; a failed copy
  // returns above without committing.
  output->commit();
  both(dashes);
  list_extremes(both, result);
  both(dashes);
  return result;
}

}  // namespace orvex
