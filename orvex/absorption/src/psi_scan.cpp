/*
 * Derives an empirical absorption correction from psi scans and applies it to a reflection file.
 * PSI_INIT loads the scan file into memory, PSI_CHECK finds the step and number of points,
 * PSI_PROCESS puts each scan on a regular phi grid, and PSI_TRFUNC turns the grids into
 * transmission curves scaled to a maximum of 1. PSI_APPLY then divides each reflection by a factor
 * read from those curves and writes the new file, the listing and a CIF. Everything is passed
 * along in PsiScanState, so the steps must run in that order. Its set and grid arrays are used
 * from index 1.
 */
#include "orvex/absorption/psi_scan.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <sstream>

#include "fortio/edit.hpp"
#include "fortio/error.hpp"
#include "fortio/format.hpp"
#include "fortio/list_read.hpp"
#include "fortio/read.hpp"
#include "fortio/record.hpp"
#include "orvex/absorption/xabs2.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "orvex/core/process.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/reflections/direction_cosines.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"
#include "syskit/error.hpp"
#include "syskit/resolve.hpp"
#include "xtalmath/absorption.hpp"
#include "xtalmath/matrix.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

PsiScanState PSI_SCAN_STATE;

namespace {

// Multiplying by this turns degrees into radians, and dividing turns an arctangent back into
// degrees; the angles in this code are otherwise in degrees.
constexpr double radian = 0.0174532;

template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

// A count in the listing's five columns, or in as many as its digits take: a data set of 119065 reflections
// is said as that, never as asterisks.
std::string count(long n) { return fortio::widened(fortio::I(5), n); }

// The text is stored before the callback runs, so the callback can read it from the state. An
// unset callback is allowed.
void set_status(PsiScanState& s, std::string text) {
  s.status = std::move(text);
  if (s.status_changed) s.status_changed();
}

// A pause function set in the state replaces the real sleep.
void pause(PsiScanState& s, double seconds) {
  if (s.pause)
    s.pause(seconds);
  else
    OVXSLEEP(seconds);
}

// Does nothing while no listing is open. std::endl flushes after each text, so the listing on disk
// keeps up with the run.
void list(PsiScanState& s, const std::string& text) {
  if (s.listing.is_open()) s.listing << text << std::endl;
}

// One scan point: h, k, l, I, psi, phi(kappa), kappa, as (3I4,F8.0,3F8.3).
struct ScanPoint {
  int h = 0, k = 0, l = 0;
  double intensity = 0, psi = 0, phi = 0, kappa = 0;
};

// Why a line of the psi file is no scan point; nullopt when it reads into p. h, k, l and I take the
// columns of a reflection record and are refused as the reflection reader refuses them; the angles must
// read as finite numbers.
std::optional<fortio::ReadError> point_error(std::string_view line, ScanPoint& p, std::string_view file, long number) {
  static const HklReadOptions head{HklFields::intensity};
  HklRecord r;
  if (!read_hkl_record(line, r, head)) {
    // The first reader only says yes or no; this second look finds the reason. The general message
    // below serves when it finds none.
    if (auto why = find_hkl_record_error(line, head, file, number)) return why;
    return fortio::ReadError("the point cannot be used", file, number, 1, line);
  }
  p = ScanPoint{r.h, r.k, r.l, r.intensity};
  // Three indices of four columns and an intensity of eight take the first 20 characters, so the
  // angles begin at offset 20.
  constexpr std::size_t angles_from = 20;
  // substr throws when its start lies past the end, so a short line is given an empty angle part
  // instead.
  const std::string_view angles = line.size() > angles_from ? line.substr(angles_from) : std::string_view();
  try {
    fortio::read(angles, fortio::Format("(3F8.3)"), p.psi, p.phi, p.kappa);
  } catch (const fortio::ReadError& e) {
    // The error's column counts within the angle part. Adding 20 makes it a column of the whole
    // line: column 3 of the angles is reported as 23.
    return fortio::ReadError(e.message(), file, number, static_cast<int>(angles_from) + e.column(), e.field());
  } catch (const fortio::Error& e) {
    return fortio::ReadError(e.what(), file, number, static_cast<int>(angles_from) + 1, angles);
  }
  if (!std::isfinite(p.psi) || !std::isfinite(p.phi) || !std::isfinite(p.kappa))
    return fortio::ReadError("an angle (psi, phi or kappa) is not a finite number", file, number,
                             static_cast<int>(angles_from) + 1, angles);
  return std::nullopt;
}

// The scan points of the psi file (its lines after the orientation matrix) up to its end record 0 0 0, read
// as every reflection file is: a blank line passed over (and noted), a line that is no point named, left
// out and counted, and a file of another layout refused whole (`refusal`, no points).
struct PsiPoints {
  std::vector<ScanPoint> points;
  HklReading reading;
  std::string refusal;
};

PsiPoints read_points(const PsiScanState& s) {
  // The angles stand where a reflection record has its batch number: a negative one is no twin component.
  HklReadOptions head{HklFields::intensity};
  head.batch_column = false;
  PsiPoints out{{}, HklReading(s.psi_file.filename().string(), head), {}};
  HklReading& reading = out.reading;
  try {
    for (std::size_t i = 1; i < s.psi_lines.size(); ++i) {
      const std::string& line = s.psi_lines[i];
      const long number = static_cast<long>(i) + 1;
      if (is_blank_hkl_line(line)) {
        reading.blank(number);
        continue;
      }
      // The end record is recognised by its first twelve characters before any parsing, so
      // whatever follows the zeros cannot turn it into an unreadable point.
      if (line.compare(0, 12, "   0   0   0") == 0) {
        reading.record(line, number, true);
        break;
      }
      ScanPoint p;
      if (auto why = point_error(line, p, reading.file(), number)) {
        reading.unreadable(line, *why);
        continue;
      }
      // Zero indices spelled in another way within their columns also end the scans.
      const bool end = p.h == 0 && p.k == 0 && p.l == 0;
      reading.record(line, number, end);
      if (end) break;
      out.points.push_back(p);
    }
  } catch (const HklLayoutError& e) {
    out.points.clear();
    out.refusal = e.what();
  }
  return out;
}

// What a reading said besides its count, for the summary: the count of the records left out and the notes
// of the file (blank lines, text after the points), one line each ("" for none).
std::string summary_notes(const HklReading& reading) {
  std::vector<std::string> lines = reading.notices();
  if (!reading.refused().empty()) lines.insert(lines.begin(), reading.refused().count_line());
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? " " : "\n ") + line;
  return text;
}

// Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3.
long round_half_away(double v) { return std::lround(v); }

// Limits from above only; a factor of 1.2 becomes 1, while small values pass unchanged.
double clamp_factor(double v) { return std::min(v, 1.0); }

}  // namespace

// Empties the results and the loaded scan lines. The cell, wavelength, mu, radius, summary, open
// listing and option flags are left alone, so PSI_INIT is still needed before another scan file is
// used.
void PSI_CLEAR(PsiScanState& s) {
  s.scan_step = 0;
  s.points_per_scan = 0;
  s.measured_sets = 0;
  s.grid_count = 0;
  s.accepted_sets = 0;
  s.passes = 0;
  s.set_hkl = {};
  s.omit = {};
  s.curve = {};
  s.raw_curve = {};
  s.normalised = {};
  s.half_count = s.average_column = 0;
  s.curve_max = {};
  s.transmission = {};
  s.working = {};
  // The identity is a placeholder until PSI_RDOM reads a matrix. PSI_APPLY tests matrix_read and
  // returns early while it is 0.
  s.ub = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  s.matrix_read = 0;
  s.plot_x = {};
  s.plot_y = {};
  s.corrected_angles = {};
  s.corrected_measured = {};
  s.corrected_values = {};
  s.applied_phi.clear();
  s.applied_factor.clear();
  s.applied_count = 0;
  s.factor_max = s.factor_min = s.factor_mean = 0;
  s.theta_factor_mean = 0;
  s.r_before = s.r_after = 0;
  s.reflections = s.negative = s.angle_errors = s.unreadable = 0;
  s.psi_lines.clear();
}

// The cell gives the sin(theta)/lambda column of the summary and the metric used by WPSI1 and
// WPSI3, so it has to be set before PSI_PROCESS.
void PSI_CELL(const xtalmath::UnitCell& cell, PsiScanState& s) { s.cell = cell; }

// Loads the scan file, starts a new listing and sets the options to their defaults. On false the
// reason is in s.status. The lines stay in memory, and PSI_CHECK, PSI_PROCESS and CALCCORRPSISCAN
// each parse them again from there.
bool PSI_INIT(const std::filesystem::path& psi_file, const std::filesystem::path& listing, double wavelength, double mu,
              double r, PsiScanState& s) {
  for (auto& line : s.summary) line.clear();
  s.psi_file = psi_file;
  s.psi_lines.clear();
  std::ifstream in(psi_file);
  if (!in) {
    s.status = "Cannot open " + psi_file.string();
    return false;
  }
  for (std::string line; std::getline(in, line);) {
    // A file with CR LF line ends would otherwise carry the CR into the fixed columns at the end
    // of a line.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    s.psi_lines.push_back(std::move(line));
  }
  // Opening a stream that is still open fails, so a listing left from an earlier run is closed
  // first and its error flags are cleared.
  if (s.listing.is_open()) s.listing.close();
  s.listing.clear();
  s.listing.open(listing, std::ios::trunc);
  if (!s.listing) {
    s.status = "Cannot open " + listing.string();
    return false;
  }
  list(s, header_lines("PSI_SCANS - Empirical Absorption Correction -", syskit::DATE(), syskit::TIME()));
  s.summary[1] = "  **** Analysis of psi-scan data ****";
  // Defaults for a 5 degree step: 360 / 5 + 1 = 73 points. PSI_CHECK replaces the points once it
  // knows the real step, and the number of sets when the points divide evenly into scans.
  s.points_per_scan = 73;
  s.measured_sets = 9;
  s.accepted_sets = 0;
  s.passes = 0;
  s.fourier_window = 0;
  s.weight_anisotropic = s.weight_intensity = s.weight_angle = 0;
  s.weighted = 0;
  s.theta_correction = 1;
  // The extremes start on the wrong side of any usual value, so the first value compared replaces
  // them.
  s.t_max = 1e-20;
  s.t_min = 1e20;
  s.theta_factor_max = -1e20;
  s.theta_factor_min = 1e20;
  s.no_data = 1;
  s.show_points = s.show_curve = s.show_grid = 1;
  s.corrections_available = 0;
  s.graph = 1;
  s.current_set = 1;
  s.reverse_video = 0;
  s.full_listing = 0;
  s.keep_extracted = 1;
  s.status.clear();
  s.theta_text = "yes";
  s.weighting_text = "no ";
  s.info = {};
  s.mu = mu;
  s.r = r;
  s.wavelength = wavelength;
  PSI_RDOM(s);
  return true;
}

// Reads the orientation matrix from the first line of the scan file. It is parsed into a local
// matrix and copied to s.ub only when nine finite numbers were found; otherwise s.ub keeps its
// former values and matrix_read stays 0.
void PSI_RDOM(PsiScanState& s) {
  s.matrix_read = 0;
  if (s.psi_lines.empty()) return;
  xtalmath::Mat3 m{};
  try {
    // Row by row in the file.
    const std::size_t n = fortio::read_list(s.psi_lines[0], m(1, 1), m(1, 2), m(1, 3), m(2, 1), m(2, 2), m(2, 3),
                                            m(3, 1), m(3, 2), m(3, 3));
    if (n < 9) return;
  } catch (const fortio::Error&) {
    return;
  }
  for (double v : m)
    if (!std::isfinite(v)) return;
  s.ub = m;
  s.matrix_read = 1;
}

// Returns 1 when the scans cannot be used and 0 otherwise. Unequal numbers of points only cause a
// note in the listing and still return 0, because PSI_PROCESS leaves out incomplete scans by
// itself.
int PSI_CHECK(PsiScanState& s) {
  PsiPoints read = read_points(s);
  s.summary[2].clear();
  if (!read.refusal.empty()) {
    list(s, "");
    list(s, " " + read.refusal);
    OVXINFOMESSAGE(literal_text(read.refusal));
    return 1;
  }
  // The points left out are named in the listing and to the user, and counted in the summary, with the
  // blank lines passed over.
  if (const std::vector<std::string> notes = read.reading.notes(); !notes.empty()) {
    list(s, "");
    for (const std::string& line : notes) list(s, " " + line);
    s.summary[2] = summary_notes(read.reading);
  }
  // The reduction writes the scans without an end record: the end of the file closes them as well as one.
  read.reading.finish(true);
  const std::vector<ScanPoint>& points = read.points;
  if (points.empty()) {
    OVXINFOMESSAGE("Problem reading psi_hkl.psi");
    return 1;
  }
  // Runs of equal indices among the points, at most nine.
  std::vector<int> runs;
  std::array<int, 3> current{};
  for (const ScanPoint& p : points) {
    const std::array<int, 3> key{p.h, p.k, p.l};
    if (runs.empty() || key != current) {
      // A further run after the permitted number ends the count; its points still belong to the
      // total n used below.
      if (runs.size() == psi_max_sets) break;
      runs.push_back(0);
      current = key;
    }
    ++runs.back();
  }
  const std::size_t n = points.size();
  const bool equal =
      !runs.empty() && *std::min_element(runs.begin(), runs.end()) == *std::max_element(runs.begin(), runs.end());
  const ScanPoint& first = points[0];
  // The step is taken from the first two points alone. A single point gives a step of 0 and is
  // refused below.
  const double psi2 = n > 1 ? points[1].psi : first.psi;
  // A step beyond a turn either way is no step (and no int holds the worst of them).
  const double step = psi2 - first.psi;
  // The cast drops the fraction, so 10.9 becomes 10. A jump of 400 becomes 361 and is reported as
  // too large; one of -400 becomes 0 and is reported as too small.
  s.scan_step = std::abs(step) <= 360 ? static_cast<int>(step) : (step > 0 ? 361 : 0);
  // A step that gives no grid, or more points than a scan holds, cannot be used.
  if (s.scan_step <= 0 || round_half_away(360.0 / s.scan_step) + 1 > 73) {
    OVXINFOMESSAGE("Psi increment too small. Minimum 5 deg");
    return 1;
  }
  // Fewer than four points a turn leave no curve to interpolate.
  if (s.scan_step > 120) {
    OVXINFOMESSAGE("Psi increment too large. Maximum 120 deg");
    return 1;
  }
  // Both ends of the turn are counted: a step of 10 gives 36 + 1 = 37 points.
  s.points_per_scan = static_cast<int>(round_half_away(360.0 / s.scan_step)) + 1;
  // With 37 points a scan, 111 points make 3 sets. Any remainder leaves measured_sets as it was
  // and lists the warning below.
  if (n % static_cast<std::size_t>(s.points_per_scan) == 0) {
    s.measured_sets = static_cast<int>(n / static_cast<std::size_t>(s.points_per_scan));
    if (!equal) {
      list(s, "");
      list(s, " **** Same reflections used more than once ?");
    }
    list(s, "");
    list(s, " **** No (major) problems with psi-scans");
    list(s, "");
    list(s, fmt("(/' There are',I4,' points in the experimental transmission  function.'/' Number of psi-curves "
                "measured = ',I3)",
                s.points_per_scan, s.measured_sets));
  } else {
    list(s, "");
    list(s, " **** Unequal number of reflections in psi-sets !");
  }
  return 0;
}

// Sorts three parallel arrays by phi over their first n elements, counted from 0; later elements
// stay untouched. The order is worked out on indices and the values go through copies, since
// writing in place would overwrite values still to be read. Points with equal phi keep their
// measured order.
void PSI_SORT(int n, std::span<int> phi, std::span<double> intensity, std::span<double> companion) {
  std::vector<int> order(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return phi[a] < phi[b]; });
  std::vector<int> p(order.size());
  std::vector<double> in(order.size()), c(order.size());
  for (int i = 0; i < n; ++i) {
    p[i] = phi[order[i]];
    in[i] = intensity[order[i]];
    c[i] = companion[order[i]];
  }
  std::copy(p.begin(), p.end(), phi.begin());
  std::copy(in.begin(), in.end(), intensity.begin());
  std::copy(c.begin(), c.end(), companion.begin());
}

// Collects points until a scan is complete, sorts it by phi and interpolates it onto the regular
// grid, then lets PSI_TRFUNC form the transmission function. It reads the scans afresh and
// rebuilds the curves each time, so it can be repeated after a set is marked in omit.
// points_per_scan must be greater than 1.
void PSI_PROCESS(PsiScanState& s) {
  s.no_data = 0;
  s.transmission = {};
  s.plot_x = {};
  s.plot_y = {};
  for (auto& column : s.curve) column.fill(0);
  s.curve_max = {};
  // The count numbers the calculations in the listing, and the measured intensities are printed in
  // the first one only.
  ++s.passes;
  // 37 points give a step of 360 / 36 = 10 degrees and a grid of 37 points, the last of which is
  // 360 degrees.
  s.scan_step = 360 / (s.points_per_scan - 1);
  s.grid_count = 360 / s.scan_step + 1;
  s.small = 1e-20;
  s.accepted_sets = 0;
  // The set being collected is written at slot, one past the accepted ones, so a scan that is
  // dropped is overwritten by the next. Column counts the accepted scans to tell when to stop.
  int slot = 1, points = 0, column = 1;
  // The work scan: 0-based points, one more for the point appended at phi + 360.
  std::array<int, psi_max_points + 2> phi{};
  std::array<double, psi_max_points + 2> intensity{}, companion{};
  for (const ScanPoint& p : read_points(s).points) {
    if (points == 0) {
      s.set_hkl[slot] = {p.h, p.k, p.l};
    } else if (std::array<int, 3>{p.h, p.k, p.l} != s.set_hkl[slot]) {
      const auto& hkl = s.set_hkl[slot];
      list(s, fmt("(' Reflection set ',3I5,' ignored : does not have ',I2,' observations')", hkl[0], hkl[1], hkl[2],
                  s.grid_count));
      points = 0;
      s.set_hkl[slot] = {p.h, p.k, p.l};
    }
    // Eulerian phi from the kappa setting (0.6430656 = cos of the kappa-axis tilt).
    // phi(kappa) runs over a whole turn, so the offset can carry phi past 360 as well as below 0: both
    // are folded back, or those points would fall outside the grid.
    double phi_euler = p.phi + std::atan(0.6430656 * std::tan(p.kappa * radian / 2)) / radian;
    if (phi_euler < 0) phi_euler += 360;
    if (phi_euler >= 360) phi_euler -= 360;
    // Rounding follows the folding, so 359.6 is stored as 360 and the whole degrees run from 0 to
    // 360.
    phi[static_cast<std::size_t>(points)] = static_cast<int>(round_half_away(phi_euler));
    intensity[static_cast<std::size_t>(points)] = p.intensity;
    // No companion values exist here; the zeros only fill the third array that PSI_SORT moves
    // along.
    companion[static_cast<std::size_t>(points)] = 0;
    ++points;
    if (points < s.grid_count) continue;

    // A complete scan; its last point, at psi + 360, repeats the first.
    const int n = s.grid_count - 1;
    PSI_SORT(n, phi, intensity, companion);
    ++s.accepted_sets;
    slot = s.accepted_sets + 1;
    auto& curve = s.curve[s.accepted_sets];
    // The width of the gap that runs from the last point through 360 to the first. It is 0 when
    // they lie at 360 and 0 degrees, and then no interpolation is possible.
    const double den = phi[0] - phi[n - 1] + 360.0;
    // Interpolates the value at 0 degrees across that gap. With points at 355 and 5 degrees the
    // gap is 10, and the result is the mean of both intensities.
    const double first = den == 0 ? intensity[0] : intensity[0] + (intensity[n - 1] - intensity[0]) * phi[0] / den;
    curve[1] = first;
    // 360 degrees is the same direction as 0, so both ends of the grid get the same value.
    curve[s.grid_count] = first;
    // Repeating the first point a turn later gives grid angles beyond the last measured one an
    // upper neighbour.
    phi[n] = phi[0] + 360;
    intensity[n] = intensity[0];
    // Not reset in the loop: the grid angle only grows, so the search goes on from the interval
    // last found. It stops at n - 1, which keeps k + 1 on the appended point at most.
    int k = 0;
    for (int j = 2; j <= s.grid_count - 1; ++j) {
      const double x = (j - 1) * s.scan_step;
      if (x < phi[0]) {
        // Zero marks a grid point without a value. PSI_TRFUNC fills it from the point half a turn
        // away.
        curve[j] = 0;
        continue;
      }
      while (k < n - 1 && phi[k + 1] < x) ++k;
      // Linear interpolation between the neighbours: intensities 100 at 8 degrees and 200 at 18
      // degrees give 120 at 10 degrees. If either is practically zero, the grid point is marked as
      // having no value.
      const double i1 = intensity[k], i2 = intensity[k + 1];
      if (std::abs(i1) < s.small || std::abs(i2) < s.small)
        curve[j] = 0;
      else if (phi[k + 1] == phi[k])
        curve[j] = i1;  // two points at the same whole degree
      else
        curve[j] = i1 + (i2 - i1) * (x - phi[k]) / (phi[k + 1] - phi[k]);
    }
    ++column;
    // Stops once the number of sets found by PSI_CHECK, or the most the arrays take, has been
    // accepted.
    if (column > psi_max_sets || column > s.measured_sets) break;
    points = 0;
  }
  // The curves stay zeroed in this case, and no_data tells that there is nothing to plot or apply.
  if (s.accepted_sets == 0) {
    set_status(s, "No psi-scan sets were correctly processed");
    s.no_data = 1;
    return;
  }
  if (s.passes == 1) {
    list(s, "");
    list(s, fmt("(' Experimental intensities for the ',I1,' accepted data sets')", s.accepted_sets));
    list(s, "");
    std::string header(7, ' '), indices = " phi ";
    for (int set = 1; set <= s.accepted_sets; ++set) {
      header += "h  k  l   ";
      const auto& hkl = s.set_hkl[set];
      indices += fmt("(3I3,1X)", hkl[0], hkl[1], hkl[2]);
    }
    list(s, header);
    list(s, indices);
    list(s, " ");
    for (int j = 1; j <= s.grid_count; ++j) {
      std::string row = fmt("(1X,I3,1X)", (j - 1) * s.scan_step);
      for (int set = 1; set <= s.accepted_sets; ++set) row += fmt("(1X,F8.0,1X)", s.curve[set][j]);
      list(s, row);
    }
  }
  s.summary[3] =
      fmt("(1X,I1,A,I2,A)", s.accepted_sets, " accepted sets of Psi-scans, with ", s.points_per_scan, " observations");
  s.summary[5] = "    h   k   l         MaxInt         MinInt      Sinth/lambda";
  for (int set = 1; set <= s.accepted_sets; ++set) {
    // A copy must be kept now, because PSI_TRFUNC symmetrises s.curve in place.
    s.raw_curve[set] = s.curve[set];
    double high = -1e-20, low = 1e20;
    for (int j = 1; j <= s.grid_count; ++j) {
      high = std::max(high, s.curve[set][j]);
      low = std::min(low, s.curve[set][j]);
    }
    const auto& hkl = s.set_hkl[set];
    // sin(theta)/lambda equals 1/(2d), hence half the root of the inverse squared spacing.
    const double stl = 0.5 * std::sqrt(s.cell.inverse_d2(hkl[0], hkl[1], hkl[2]));
    s.summary[5 + set] =
        fmt("(A1,3I4,2(5X,F10.2),5X,F10.4)", s.omit[set] == 1 ? "*" : " ", hkl[0], hkl[1], hkl[2], high, low, stl);
  }
  PSI_TRFUNC(s);
  for (int i = 1; i <= s.grid_count; ++i) {
    s.plot_x[i] = (i - 1) * s.scan_step;
    // PSI_CORF reads working in the unweighted case, so it must be refreshed whenever the
    // transmission function is calculated anew.
    s.working[i] = s.transmission[i];
  }
}

// Averages each curve with itself half a turn away, adds up the sets that are not omitted, and
// scales each curve by its own maximum. It changes s.curve in place, so it expects the freshly
// interpolated curves of PSI_PROCESS.
void PSI_TRFUNC(PsiScanState& s) {
  // A grid of 37 points gives half = 18, and points j and j + 18 are 180 degrees apart. The mean
  // curve takes the column after the last accepted set.
  s.half_count = (s.grid_count - 1) / 2;
  s.average_column = s.accepted_sets + 1;
  const int half = s.half_count, avg = s.average_column;
  for (int j = 1; j <= s.grid_count; ++j) s.curve[avg][j] = 0;
  bool any = false;
  for (int set = 1; set <= s.accepted_sets; ++set) any = any || s.omit[set] == 0;
  if (!any) {
    set_status(s, "No Psi-sets left for calculation !");
    pause(s, 2.0);
    return;
  }
  s.curve_max = {};
  for (int j = 1; j <= half; ++j) {
    for (int set = 1; set <= s.accepted_sets; ++set) {
      auto& t = s.curve[set];
      // A missing value is first copied from the opposite point, so that the average below does
      // not halve the one that exists.
      if (std::abs(t[j]) < s.small) t[j] = t[j + half];
      if (std::abs(t[j + half]) < s.small) t[j + half] = t[j];
      t[j] = (t[j] + t[j + half]) / 2;
      // Points missing on both sides, or negative on average, get a small positive value. This
      // keeps zeros out of the curves whose values later divide the intensities.
      if (t[j] <= 0) t[j] = 0.01;
      s.curve_max[set] = std::max(s.curve_max[set], t[j]);
    }
  }
  // The sum is not divided by the number of sets; scaling by its maximum below makes that division
  // needless.
  for (int j = 1; j <= half; ++j) {
    for (int set = 1; set <= s.accepted_sets; ++set)
      if (s.omit[set] == 0) s.curve[avg][j] += s.curve[set][j];
    s.curve_max[avg] = std::max(s.curve_max[avg], s.curve[avg][j]);
  }
  // The point at 180 degrees repeats the one at 0, which closes the half turn.
  for (int c = 1; c <= avg; ++c) s.curve[c][half + 1] = s.curve[c][1];
  list(s, "");
  list(s, "");
  list(s, "");
  list(s, fmt("(' Symmetrised and internally scaled transmission functions used for calculation ',I3)", s.passes));
  list(s, "");
  std::string header(7, ' '), indices = " phi";
  for (int set = 1; set <= s.accepted_sets; ++set) {
    header += "h  k  l     ";
    const auto& hkl = s.set_hkl[set];
    indices += fmt("(1X,3I3,2X)", hkl[0], hkl[1], hkl[2]);
  }
  list(s, header + " mean  ");
  list(s, indices);
  list(s, " ");
  for (int j = 1; j <= half + 1; ++j) {
    std::string row = fmt("(1X,I3)", (j - 1) * s.scan_step);
    for (int c = 1; c <= avg; ++c) {
      // The largest value becomes 1. A curve whose maximum is 0 is set to 0 rather than divided by
      // it.
      const double n = s.curve_max[c] > 0 ? std::min(1.0, s.curve[c][j] / s.curve_max[c]) : 0.0;
      s.normalised[c][j] = n;
      row += fmt("(3X,F7.5,2X)", n);
    }
    s.transmission[j] = s.normalised[avg][j];
    // The second half turn repeats the first. On the 37-point grid, point 19 is copied to 37.
    s.transmission[j + half] = s.transmission[j];
    list(s, row);
  }
  // PSI_CORF looks up the curves of the single sets over the full turn when weighting is on, so
  // they need their second half too.
  for (int set = 1; set <= s.accepted_sets; ++set)
    for (int j = 1; j <= half + 1; ++j) s.normalised[set][j + half] = s.normalised[set][j];
  list(s, " ");
  for (int set = 1; set <= s.accepted_sets; ++set)
    if (s.omit[set] == 1) {
      const auto& hkl = s.set_hkl[set];
      list(s, fmt("(' Reflection  ',3I4,' not used for calculating averaged function')", hkl[0], hkl[1], hkl[2]));
    }
  for (int j = 1; j <= half + 1; ++j) {
    // These extremes carry over from one calculation to the next; PSI_INIT sets them back.
    s.t_max = std::max(s.t_max, s.transmission[j]);
    s.t_min = std::min(s.t_min, s.transmission[j]);
  }
}

// In-place radix-2 fast Fourier transform. nn must be a power of two and data is used from index
// 1. No scaling is done: a transform with isign 1 followed by one with -1 returns the input
// multiplied by nn.
void FOUR1(std::span<double> data, int nn, int isign) {
  // data[1 .. 2 nn]: nn complex points, real and imaginary parts in turn.
  const int n = 2 * nn;
  // Puts the points into bit-reversed order, which the passes below require. The test j > i swaps
  // each pair once instead of swapping it back.
  int j = 1;
  for (int i = 1; i <= n; i += 2) {
    if (j > i) {
      std::swap(data[j], data[i]);
      std::swap(data[j + 1], data[i + 1]);
    }
    int m = n / 2;
    while (m >= 2 && j > m) {
      j -= m;
      m /= 2;
    }
    j += m;
  }
  // Each pass joins transforms of half the length into longer ones, doubling mmax until the full
  // length is reached.
  int mmax = 2;
  while (n > mmax) {
    const int istep = 2 * mmax;
    const double theta = 2 * std::numbers::pi / (isign * mmax);
    // wpr is cos(theta) - 1, formed from the half angle so that small angles lose no precision.
    // The factors are then advanced by recurrence rather than by calling sine and cosine each
    // time.
    const double wpr = -2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta), wpi = std::sin(theta);
    double wr = 1.0, wi = 0.0;
    for (int m = 1; m <= mmax; m += 2) {
      for (int i = m; i <= n; i += istep) {
        const int k = i + mmax;
        const double tempr = wr * data[k] - wi * data[k + 1];
        const double tempi = wr * data[k + 1] + wi * data[k];
        data[k] = data[i] - tempr;
        data[k + 1] = data[i + 1] - tempi;
        data[i] += tempr;
        data[i + 1] += tempi;
      }
      // The old real part is still needed to advance the imaginary part.
      const double wtemp = wr;
      wr = wr * wpr - wi * wpi + wr;
      wi = wi * wpr + wtemp * wpi + wi;
    }
    mmax = istep;
  }
}

// Transforms 2n real values with one complex transform of n points, where n must be a power of
// two. The forward call transforms first and then separates the spectrum; the inverse recombines
// it first and then transforms, leaving the result n times too large.
void REALFT(std::span<double> data, int n, int isign) {
  // data[1 .. 2 n] real values; forward: the half spectrum with the highest frequency in data[2].
  double theta = std::numbers::pi / n;
  const double c1 = 0.5;
  double c2;
  if (isign == 1) {
    c2 = -0.5;
    FOUR1(data, n, 1);
  } else {
    c2 = 0.5;
    theta = -theta;
  }
  const double wpr = -2.0 * std::sin(0.5 * theta) * std::sin(0.5 * theta), wpi = std::sin(theta);
  double wr = 1.0 + wpr, wi = wpi;
  const int n2p3 = 2 * n + 3;
  // Each turn handles a frequency together with its mirror image. The first element has no such
  // partner and is treated after the loop.
  for (int i = 2; i <= n / 2 + 1; ++i) {
    const int i1 = 2 * i - 1, i2 = i1 + 1, i3 = n2p3 - i2, i4 = i3 + 1;
    const double h1r = c1 * (data[i1] + data[i3]), h1i = c1 * (data[i2] - data[i4]);
    const double h2r = -c2 * (data[i2] + data[i4]), h2i = c2 * (data[i1] - data[i3]);
    data[i1] = h1r + wr * h2r - wi * h2i;
    data[i2] = h1i + wr * h2i + wi * h2r;
    data[i3] = h1r - wr * h2r + wi * h2i;
    data[i4] = -h1i + wr * h2i + wi * h2r;
    const double wtemp = wr;
    wr = wr * wpr - wi * wpi + wr;
    wi = wi * wpr + wtemp * wpi + wi;
  }
  const double h1r = data[1];
  if (isign == 1) {
    // The zero and highest frequencies of real data are both real, so they share the first complex
    // slot.
    data[1] = h1r + data[2];
    data[2] = h1r - data[2];
  } else {
    data[1] = c1 * (h1r + data[2]);
    data[2] = c1 * (h1r - data[2]);
    FOUR1(data, n, -1);
  }
}

// Smooths y[1..n] with a low-pass filter of width pts, using y beyond n as work space. An empty
// string means success; when y is too small the error text is returned before anything is changed.
// n must be greater than 1.
std::string PSI_FTSM(std::span<double> y, int n, double pts) {
  int m = 2;
  // Padding by twice the window keeps the two ends from smoothing into each other. With n = 37 and
  // pts = 5, 47 points are needed and m becomes 64.
  const int nmin = n + static_cast<int>(2.0 * pts);
  while (m < nmin) m *= 2;
  if (m > 1024 || static_cast<std::size_t>(m) >= y.size()) return "MMAX set too small in SMOOFT";
  const double c = (pts / m) * (pts / m);
  const double y1 = y[1], yn = y[static_cast<std::size_t>(n)];
  const double rn1 = 1.0 / (n - 1);
  // Subtracts the straight line through the end points. Both ends become 0, so the step to the
  // zero padding adds no false high frequencies.
  for (int j = 1; j <= n; ++j) y[j] -= rn1 * (y1 * (n - j) + yn * (j - 1));
  for (int j = n + 1; j <= m; ++j) y[j] = 0;
  const int mo2 = m / 2;
  REALFT(y, mo2, 1);
  y[1] /= mo2;
  double f = 1;
  for (int j = 1; j <= mo2 - 1; ++j) {
    const int k = 2 * j + 1;
    if (std::abs(f) > 1e-20) {
      // The filter falls as a parabola and stays 0 once it gets there. With pts = 5 and m = 64 it
      // is about 0.12 at j = 12 and cut to 0 at j = 13. Dividing by mo2 makes up for the unscaled
      // inverse transform.
      f = std::max(0.0, (1 - c * j * j) / mo2);
      y[k] *= f;
      y[k + 1] *= f;
    } else {
      y[k] = 0;
      y[k + 1] = 0;
    }
  }
  // The highest frequency, j = m / 2, stands in y[2]; there c * j * j is 0.25 * pts * pts.
  y[2] *= std::max(0.0, (1 - 0.25 * pts * pts) / mo2);
  REALFT(y, mo2, -1);
  // Puts back the line taken off before the transform, from the end values saved at the start.
  for (int j = 1; j <= n; ++j) y[j] += rn1 * (y1 * (n - j) + yn * (j - 1));
  return {};
}

// Brings an angle into the range from 0 up to but not including 360: -30 becomes 330 and 725
// becomes 5. Ten turns at most are added, so the angle should not lie below -3600.
void PSI_NORM(double& angle) {
  for (int i = 0; i < 10 && angle < 0; ++i) angle += 360;
  angle = std::fmod(angle, 360.0);
}

// The correction factor of one reflection: the mean of the transmission curve at phi + d and phi -
// d, times the spherical theta factor when that is switched on, limited to 1. It needs the grid of
// PSI_PROCESS, and it also updates the theta extremes in the state.
double PSI_CORF(double phi, double theta, double chi, int set, PsiScanState& s) {
  PSI_NORM(chi);
  PSI_NORM(phi);
  const double d = theta * std::cos(chi * radian);
  double v[2];
  for (int side = 0; side < 2; ++side) {
    double x = side == 0 ? phi + d : phi - d;
    PSI_NORM(x);
    // Position on the grid counted from 1. At a 10 degree step, x = 25 gives 3.5, halfway between
    // points 3 and 4.
    double g = x / s.scan_step + 1;
    // When the step does not divide 360, an angle can lie past the last grid point; it is carried
    // on from the start of the grid.
    if (g > s.grid_count) g = g - s.grid_count + 1;
    // Angles that are no number (a reflection the orientation cannot bring into diffraction) or a scan
    // step of 0 place the reflection nowhere on the grid: it takes the grid's first point.
    if (!std::isfinite(g)) g = 1;
    // The inner clamp comes before the cast because converting a double too large for an int is
    // undefined.
    const int j = std::clamp(static_cast<int>(std::clamp(g, -1e9, 1e9)), 1, s.grid_count);
    // Without weighting the set number plays no part, which is why callers may then pass 1.
    auto f = [&](int i) { return s.weighted == 0 ? s.working[i] : s.normalised[set][i]; };
    v[side] = f(j) + (g - j) * (f(j + 1) - f(j));
  }
  double a = 1;
  if (s.theta_correction == 1) {
    double t = 0;
    xtalmath::TABSPH(theta, s.mu * s.r, a, t);
    s.theta_factor_max = std::max(s.theta_factor_max, a);
    s.theta_factor_min = std::min(s.theta_factor_min, a);
  }
  return clamp_factor(0.5 * (v[0] + v[1]) * a);
}

// Weight by direction: 1 when the reflection is parallel to the scanned one in reciprocal space
// and 1/101 when it is perpendicular. Squaring the cosine makes opposite directions equal.
// Switched off, it returns 1 and so drops out of the product in PSI_CORF1.
double WPSI1(int set, const std::array<int, 3>& hkl, const PsiScanState& s) {
  if (s.weight_anisotropic == 0) return 1.0;
  const xtalmath::Vec3 a{double(s.set_hkl[set][0]), double(s.set_hkl[set][1]), double(s.set_hkl[set][2])};
  const xtalmath::Vec3 b{double(hkl[0]), double(hkl[1]), double(hkl[2])};
  const auto& g = s.cell.reciprocal_metric();
  const double ab = xtalmath::ST_VMV(a, g, b), aa = xtalmath::ST_VMV(a, g, a), bb = xtalmath::ST_VMV(b, g, b);
  // Indices 0 0 0 have no length; the cosine is then taken as 0 instead of dividing by zero.
  const double cosine = aa * bb > 0 ? ab / std::sqrt(aa * bb) : 0;
  return 1.0 / (1.0 + 100.0 * (1 - cosine * cosine));
}

// Weight by intensity: 1 when the intensity equals the maximum of the set's symmetrised curve,
// falling to 0.1 at a difference of 3.
double WPSI2(int set, double f2, const PsiScanState& s) {
  if (s.weight_intensity == 0) return 1.0;
  const double d = std::abs(f2) - s.curve_max[set];
  return 1.0 / (1.0 + d * d);
}

// Weight by resolution, from the difference between the lengths of the two reciprocal vectors. A
// difference of 0.1 gives 1 / (1 + 1) = 0.5.
double WPSI3(int set, const std::array<int, 3>& hkl, const PsiScanState& s) {
  if (s.weight_angle == 0) return 1.0;
  const auto& g = s.cell.reciprocal_metric();
  const xtalmath::Vec3 a{double(s.set_hkl[set][0]), double(s.set_hkl[set][1]), double(s.set_hkl[set][2])};
  const xtalmath::Vec3 b{double(hkl[0]), double(hkl[1]), double(hkl[2])};
  const double d = std::sqrt(xtalmath::ST_VMV(b, g, b)) - std::sqrt(xtalmath::ST_VMV(a, g, a));
  return 1.0 / (1.0 + 100.0 * d * d);
}

// The weighted mean of the factors from the sets that are not omitted. Factors 0.8 and 0.6 with
// weights 1 and 0.5 give 1.1 / 1.5 = 0.733. With no usable set or weight the factor is 1, which
// leaves the reflection unchanged.
double PSI_CORF1(int h, int k, int l, double f2, double phi, double theta, double chi, PsiScanState& s) {
  double cw = 0, w = 0;
  const std::array<int, 3> hkl{h, k, l};
  for (int set = 1; set <= s.accepted_sets; ++set) {
    if (s.omit[set] != 0) continue;
    const double weight = WPSI3(set, hkl, s) * WPSI2(set, f2, s) * WPSI1(set, hkl, s);
    cw += PSI_CORF(phi, theta, chi, set, s) * weight;
    w += weight;
  }
  return cw <= 0 || w <= 0 ? 1.0 : cw / w;
}

// R(merge) on F, the root of the intensity: the sum of deviations from the group means divided by
// the sum of F. Values 10 and 12 have mean 11 and give 2 / 22 = 0.091. Groups with one member
// count as reflections but do not enter R.
MergeFigures merge_figures(const MergeSymmetry& symmetry, const std::filesystem::path& file) {
  MergeFigures figures;
  std::map<std::int32_t, std::vector<double>> groups;
  HklRecordReader in(file, HklReadOptions{HklFields::sigma, true});
  for (HklRecord r; in.next(r) == HklLine::record;) {
    // Tested before the representative is formed, since its key is what the groups are sorted by;
    // indices that do not fit are left out.
    if (!sort_key_fits(r.h, r.k, r.l)) continue;
    const Representative rep = merge_representative(symmetry, r.h, r.k, r.l);
    // A negative intensity has no root and enters as F = 0.
    groups[rep.key].push_back(std::sqrt(std::max(0.0, r.intensity)));
  }
  double difference = 0, total = 0;
  for (const auto& [key, f] : groups) {
    ++figures.reflections;
    if (f.size() < 2) continue;
    ++figures.equivalents;
    figures.observations += static_cast<long>(f.size());
    double mean = 0;
    for (double v : f) mean += v;
    mean /= static_cast<double>(f.size());
    for (double v : f) {
      difference += std::abs(v - mean);
      total += v;
    }
  }
  figures.r = total > 0 ? difference / total : 0;
  return figures;
}

namespace {

// The options of the correction and the psi-sets left out of the transmission function, listed and kept
// for the summary. False when every set is left out and there is nothing to correct with.
bool list_applied_options(PsiScanState& s) {
  // Removes the lines of an earlier run, so a run that stops early shows none of its figures.
  for (int i = 16; i <= 30; ++i) s.summary[i].clear();
  list(s, "");
  list(s, " **** Absorption correction applied to data set ****");
  list(s, "");
  auto option = [&](int line, const std::string& text) {
    list(s, " " + text);
    s.summary[line] = " " + text;
  };
  option(16, s.theta_correction == 1 ? "Theta correction applied" : "No theta correction applied");
  if (s.weighted == 1) {
    option(17, "Weighted transmission curves used");
    option(18, "No Fourier smoothing");
  } else {
    option(17, "Averaged transmission function used");
    option(18, s.fourier_window == 0 ? std::string("No Fourier smoothing")
                                     : fmt("(A,I3)", "Fourier smoothing - Window = ", s.fourier_window));
  }
  int omitted = 0;
  for (int set = 1; set <= s.accepted_sets; ++set) {
    std::string& line = s.summary[5 + set];
    // An empty line gets a blank so that there is a first character to hold the mark.
    if (line.empty()) line = " ";
    line[0] = s.omit[set] == 1 ? '*' : ' ';
    omitted += s.omit[set] == 1 ? 1 : 0;
  }
  // This also holds when no set was accepted at all, since both counts are then 0.
  if (omitted == s.accepted_sets) {
    set_status(s, "All psi-sets deleted - cannot apply correction !");
    s.summary[23] = "  No psi-sets available - processing aborted";
    return false;
  }
  if (omitted == 0) {
    list(s, " No psi-sets omitted from transmission function");
    s.summary[19] = " No psi-sets omitted from transmission function";
  } else {
    list(s, fmt("(1X,I1,A)", omitted, " psi-sets omitted from transmission function"));
    s.summary[19] = fmt("(1X,I1,A)", omitted, " psi-sets (marked by *) omitted from transmission function");
  }
  return true;
}

// Sums over the corrected reflections, for the figures after the run.
struct AppliedSums {
  double factor_sum = 0, theta_sum = 0;
  int last_batch = 0;   // the batch of the last record, repeated on the end record
  long end_record = 0;  // the line of the input's end record; 0 without one
};

// Every reflection of the input up to its end record divided by its correction factor and written to
// `records`; one without setting angles is written uncorrected, a record that cannot be used is counted and
// passed over (the reader names it).
AppliedSums correct_reflections(HklRecordReader& in, std::ostream& records, bool cosines, PsiScanState& s,
                                RecordTally& tally) {
  AppliedSums totals;
  // Every record is corrected and kept; but a line left out from among twin groups (HKLF 5) would break
  // the group it stood in, and such a file is refused.
  TwinGroups groups;
  for (HklRecord r;;) {
    const HklLine kind = in.next(r);
    if (kind == HklLine::end_of_file) break;
    // Set before the test for the end record, so if the input has one, its batch number is the one
    // written to the output.
    totals.last_batch = r.batch;
    if (kind == HklLine::end_record) {
      // What follows the end record is a program's notes, no reflection.
      totals.end_record = in.line_number();
      break;
    }
    if (groups.add(in)) groups.close(true);
    // Intensities of exactly 0 are counted here as well.
    if (r.intensity <= 0) ++s.negative;
    ++s.reflections;
    double theta = 0, omega = 0, phi = 0, chi = 0;
    int error = 0;
    ANGLE1(r.h, r.k, r.l, s.ub, s.wavelength, 0.0, theta, omega, phi, chi, error);
    double c = 1;
    if (error != 0) {
      // Kept uncorrected: a reflection is never lost from the data.
      ++s.angle_errors;
      list(s, fmt("('Setting angle error for refln ',3I4)", r.h, r.k, r.l));
    } else {
      c = s.weighted == 1 ? PSI_CORF1(r.h, r.k, r.l, r.intensity, phi, theta, chi, s) : PSI_CORF(phi, theta, chi, 1, s);
      double a = 1, t = 0;
      // Calculated here in addition to PSI_CORF because the mean theta factor needs a sum over the
      // reflections, while the state keeps just the extremes.
      xtalmath::TABSPH(theta, s.mu * s.r, a, t);
      totals.theta_sum += a;
      s.factor_max = std::max(s.factor_max, c);
      s.factor_min = std::min(s.factor_min, c);
      totals.factor_sum += c;
      ++s.applied_count;
      // The count runs on past the limit while the stored values stop there; PSI_APPLY cuts the
      // count back to match.
      if (s.applied_count <= psi_max_applied) {
        double p = phi;
        PSI_NORM(p);
        s.applied_phi.push_back(p);
        s.applied_factor.push_back(c);
      }
    }
    const auto f2 = static_cast<float>(r.intensity / c);
    // Sigma is divided by the same factor, so I/sigma is kept: with c = 0.8, 100 and 4 become 125
    // and 5.
    const auto sigma = static_cast<float>(r.sigma / c);
    // Unless the full listing is asked for, the first 20 reflections and then each hundredth are
    // listed.
    if (s.full_listing == 1 || s.reflections <= 20 || s.reflections % 100 == 0) {
      double p = phi;
      PSI_NORM(p);
      list(s, fmt("(1X,3I4,F8.2,F10.2,4X,F6.4,4X,A)", r.h, r.k, r.l, p, f2, c, count(s.reflections)));
    }
    if (s.reflections % 100 == 0) set_status(s, "Processing reflection " + count(s.reflections));
    if (cosines) {
      std::array<float, 6> dc{};
      for (int j = 0; j < 6; ++j) dc[j] = static_cast<float>(r.cosines[j]);
      tally.add(WRSHREFD(records, r.h, r.k, r.l, f2, sigma, r.batch, dc));
    } else {
      tally.add(WRSHREF(records, r.h, r.k, r.l, f2, sigma, r.batch));
    }
  }
  // Twin groups can be judged only after the last record. An exception from here reaches PSI_APPLY
  // before the output is committed.
  groups.finish(in);
  refuse_records_left_out_of_groups(in.reading(), tally.not_written());
  return totals;
}

// The totals of the run and the figures of the correction, listed and kept for the summary.
void list_correction_figures(PsiScanState& s, const AppliedSums& sums, const std::string& label,
                             const HklRecordReader& in) {
  // For a label of blanks find_last_not_of returns npos; adding 1 wraps to 0 and gives an empty
  // text.
  const std::string trimmed_label = label.substr(0, label.find_last_not_of(' ') + 1);
  const std::string total =
      fmt("(' A total of ',A,' reflections from file : ',A,' were processed.')", count(s.reflections), trimmed_label);
  const std::string negative = fmt("(' Of these,  ',A,' reflections had negative F-squared.')", count(s.negative));
  list(s, "");
  list(s, total);
  list(s, negative);
  s.summary[21] = total;
  s.summary[22] = negative;
  if (s.angle_errors > 0)
    list(s, " " + count(s.angle_errors) + " reflections without setting angles were written uncorrected.");
  // The records left out, named and counted, and the blank lines passed over; the count and the note in
  // the summary.
  for (const std::string& line : in.notes()) list(s, " " + line);
  s.summary[28] = summary_notes(in.reading());
  // Reflections without setting angles took no part in the sums, so they are left out of the means
  // too. When none was corrected, the extremes still hold their starting values and are not
  // listed.
  const long corrected = s.reflections - s.angle_errors;
  if (corrected > 0) {
    s.factor_mean = sums.factor_sum / static_cast<double>(corrected);
    // The transmission along a path of length r: mu = 2 and r = 0.1 give exp(-0.2) = 0.819.
    s.absolute_transmission = std::exp(-s.mu * s.r);
    s.theta_factor_mean = sums.theta_sum / static_cast<double>(corrected);
    const double a = s.absolute_transmission;
    list(s, fmt("(/' Linear absorption coefficient =',F7.3,' mm-1')", s.mu));
    list(s, fmt("(/' Applied scaling factors   : max = ',F6.4,' : min = ',F6.4,' : ave = ',F6.4)", s.factor_max,
                s.factor_min, s.factor_mean));
    list(s, fmt("(' Abs. transmission factors : max = ',F6.4,' : min = ',F6.4,' : ave = ',F6.4)", a * s.factor_max,
                a * s.factor_min, a * s.factor_mean));
    s.summary[23] = fmt("(' Linear absorption coefficient =',F7.3,' mm-1')", s.mu);
    s.summary[24] = fmt("(' Applied scaling factors   : max = ',F6.4,' : min = ',F6.4,' : ave = ',F6.4)", s.factor_max,
                        s.factor_min, s.factor_mean);
    // The summary scales the factors to their maximum, whereas the listing above multiplies them
    // as they are. With a = 0.8 and factors from 0.6 to 0.9, the summary shows 0.533 to 0.8 and
    // the listing 0.48 to 0.72.
    s.summary[25] = fmt("(' Abs. transmission factors : max = ',F6.4,' : min = ',F6.4,' : ave = ',F6.4)", a,
                        a * s.factor_min / s.factor_max, a * s.factor_mean / s.factor_max);
    if (s.theta_correction == 1) {
      const std::string line = fmt("(' Applied theta corrections : max = ',F6.4,' : min = ',F6.4,' : ave = ',F6.4)",
                                   s.theta_factor_max, s.theta_factor_min, s.theta_factor_mean);
      list(s, line);
      s.summary[26] = line;
    }
    // Without absorption or with a zero factor there is no path difference to give.
    if (s.mu > 0 && s.factor_min > 0) {
      // Twice the logarithm of the ratio of the extreme factors, divided by mu. Factors 1 and 0.5
      // with mu = 2 give ln 4 / 2 = 0.693 mm.
      const double path = std::log(s.factor_max * s.factor_max / (s.factor_min * s.factor_min)) / s.mu;
      // A spread the crystal of struct.cif cannot cause gives no path difference of it.
      if (const std::string beyond = path_beyond_crystal(path, s.crystal); !beyond.empty()) {
        list(s, "");
        for (const std::string_view line : xtalmath::fold_at_blanks(beyond, 78)) list(s, " " + std::string(line));
        s.summary[27] = fmt("(' T-factor path difference ',F6.3,' mm > the crystal''s diagonal ',F6.3,' mm')", path,
                            xabs2_longest_path(s.crystal));
      } else {
        list(s, fmt("(/' Maximum path difference based on T factors = ',F6.3,' mm.')", path));
        s.summary[27] = fmt("(' Maximum path difference based on T factors = ',F6.3,' mm.')", path);
      }
    }
  }
}

// R(merge) before and after the correction, listed and kept for the summary.
void list_merge_figures(PsiScanState& s, const std::filesystem::path& input, const std::filesystem::path& output) {
  set_status(s, "Calculating R(merge) .....");
  const MergeFigures before = merge_figures(s.symmetry, input);
  const MergeFigures after = merge_figures(s.symmetry, output);
  s.r_before = before.r;
  s.r_after = after.r;
  s.summary[30] = fmt("(' R-merge ',F6.4,'(before)   ',F6.4,'(after)')", s.r_before, s.r_after);
  set_status(s, s.summary[30]);
  list(s, fmt("(/' R-merge(F) = ',F6.2,' % for uncorrected data set of ',A,' reflns,')", 100 * s.r_before,
              fortio::widened(fortio::I(6), after.reflections)));
  s.summary[29] =
      fmt("(' R-merge(F) = ',F6.2,'% before  and  ',F6.2,'% after correction')", 100 * s.r_before, 100 * s.r_after);
  list(s, fmt("(' containing ',A,' observations of ',A,' equivalents')", count(after.observations),
              count(after.equivalents)));
  list(s, fmt("(' R-merge(F) = ',F6.2,' % for corrected data set')", 100 * s.r_after));
}

}  // namespace

// Corrects the input file into output and writes the CIF. Returns 0 on success and also when no
// orientation matrix was read, in which case nothing is written; returns 1 on failure. The curves
// must have been prepared by PSI_PROCESS.
int PSI_APPLY(const std::filesystem::path& input, const std::filesystem::path& output, const std::filesystem::path& cif,
              std::string_view structure_name, PsiScanState& s) {
  s.negative = s.reflections = s.angle_errors = s.unreadable = 0;
  s.factor_max = -1e20;
  s.factor_min = 1e20;
  s.theta_factor_max = -1e20;
  s.theta_factor_min = 1e20;
  s.applied_count = 0;
  s.applied_phi.clear();
  s.applied_factor.clear();
  if (s.matrix_read == 0) return 0;
  // The file as it is spelled on disk, whole.
  const std::optional<std::filesystem::path> found = syskit::resolve_case(input);
  const std::string label((found ? *found : input).filename().string());
  const bool cosines = L_DCOS(input.string());
  std::optional<HklRecordReader> in;
  try {
    HklReadOptions options{cosines ? HklFields::cosines : HklFields::batch, true};
    options.keeps_twin_groups = true;
    in.emplace(input, options);
  } catch (const syskit::SystemError&) {
    OVXINFOMESSAGE("Cannot open " + input.string());
    return 1;
  }
  // The text goes to the output path only at commit, so each return before that leaves an earlier
  // file in place.
  std::optional<syskit::AtomicWriter> out;
  try {
    out.emplace(output);
  } catch (const syskit::SystemError&) {
    OVXINFOMESSAGE("Cannot open psi_scan.hkl");
    return 1;
  }
  if (!list_applied_options(s)) return 1;
  list(s, "");
  list(s, "    h   k   l   phi       Fsqd      transm    nref");
  list(s, "                                    factor");
  list(s, "");

  RecordTally tally;
  // The corrected file keeps the line ends of the one it corrects.
  LineEndStream records(*out, in->line_end());
  AppliedSums sums;
  try {
    sums = correct_reflections(*in, records, cosines, s, tally);
  } catch (const fortio::ReadError& e) {
    // Nothing of a file of another layout, or of twin groups that cannot be told, is corrected: an earlier
    // psi_scan.hkl stays as it was.
    s.reflections = 0;
    const std::string why = std::string(e.what()) + "; nothing was written";
    list(s, "");
    // Twin groups are judged once the file is read: what the reading found is listed as well.
    if (dynamic_cast<const TwinGroupError*>(&e))
      for (const std::string& line : in->notes()) list(s, " " + line);
    list(s, " " + why);
    set_status(s, "No reflections read from " + label);
    OVXINFOMESSAGE(literal_text(why));
    return 1;
  }
  s.unreadable = in->refused().count();
  if (s.reflections == 0) {
    // Nothing usable read: an earlier psi_scan.hkl stays as it was.
    set_status(s, "No reflections read from " + label);
    return 1;
  }
  s.applied_count = std::min(s.applied_count, psi_max_applied);
  records << fmt("(3I4,2F8.2,I4)", 0, 0, 0, 0.0, 0.0, sums.last_batch) << '\n';
  // The notes after the input's end record go along as they stand.
  if (sums.end_record > 0 && !in->copy_rest(*out)) {
    OVXINFOMESSAGE("Cannot read " + input.string());
    return 1;
  }
  // Must come before list_merge_figures, which reads this file again.
  out->commit();
  tally.report(output.filename().string());
  s.corrections_available = 1;
  list_correction_figures(s, sums, label, *in);
  list_merge_figures(s, input, output);
  if (s.listing.is_open()) s.listing.flush();
  try {
    syskit::write_file_atomic(cif, psi_scan_cif_text(structure_name, s));
  } catch (const syskit::SystemError& e) {
    // A CIF that cannot be written is reported but does not fail the run, as the corrected
    // reflections are already in place.
    OVXINFOMESSAGE(std::string("Cannot write ") + cif.filename().string() + ": " + e.what());
  }
  return 0;
}

// Builds the CIF block from the figures PSI_APPLY left in the state, so it is meaningful after a
// correction. Names are padded to 32 columns and values to 80.
std::string psi_scan_cif_text(std::string_view structure_name, const PsiScanState& s) {
  auto name_field = [](std::string_view name) {
    std::string n(name);
    n.resize(32, ' ');
    return n;
  };
  auto item = [&](std::string_view name, const std::string& value) {
    // Removes the leading blanks of a formatted number. For a text of blanks npos is cut to its
    // size, which gives an empty value instead of an exception.
    std::string v = value.substr(std::min(value.size(), value.find_first_not_of(' ')));
    v.resize(80, ' ');
    return name_field(name) + std::string(5, ' ') + v + "\n";
  };
  std::string data_name(structure_name);
  data_name.resize(80, ' ');
  const double a = s.absolute_transmission;
  std::string out = "\ndata_" + data_name + "\n";
  out += name_field("_exptl_absorpt_correction_type") + std::string(5, ' ') + "psi-scan\n";
  out += item("_exptl_absorpt_coefficient_mu", fmt("(F11.3)", s.mu));
  out += item("_exptl_absorpt_factor_muR", fmt("(F11.3)", s.mu * s.r));
  // In CIF a text of several lines stands between semicolons in the first column, so these must
  // begin their lines.
  out += name_field("_exptl_absorpt_process_details") + "\n;\n";
  out += "North, A.C.T., Phillips, D.C. & Mathews, F.S. (1968). Acta Cryst. A24, 351-359.\n";
  auto text_line = [](std::string line) {
    line.resize(80, ' ');
    return line + "\n";
  };
  out += text_line(fmt("(A,I3)", "Number of psi-scan sets used was ", s.accepted_sets));
  out += text_line(s.theta_correction == 1 ? "Theta correction was applied." : "No theta correction was applied.");
  out += text_line(s.weighted == 1 ? "Weighted transmission curves were used."
                                   : "Averaged transmission function was used.");
  // The window counts only for the averaged function; weighted curves are not smoothed even when
  // one is set.
  out += text_line(s.weighted == 1 || s.fourier_window == 0
                       ? std::string("No Fourier smoothing was applied.")
                       : fmt("(A,I3)", "Fourier smoothing - Window value ", s.fourier_window));
  out += ";\n";
  out += item("_exptl_absorpt_correction_T_min", fmt("(F11.4)", a * s.factor_min));
  out += item("_exptl_absorpt_correction_T_max", fmt("(F11.4)", a * s.factor_max));
  out += item("_exptl_absorpt_correction_T_ave", fmt("(F11.4)", a * s.factor_mean));
  out += item("_exptl_absorpt_Rmerge_before", fmt("(F11.4)", s.r_before));
  out += item("_exptl_absorpt_Rmerge_after", fmt("(F11.4)", s.r_after));
  if (s.theta_correction == 1) {
    out += item("_exptl_absorpt_theta_corr_max", fmt("(F11.4)", s.theta_factor_max));
    out += item("_exptl_absorpt_theta_corr_min", fmt("(F11.4)", s.theta_factor_min));
  }
  return out;
}

// Applies the correction to the scan points themselves, so that measured and corrected curves can
// be compared. It needs the curves of PSI_PROCESS and parses the scans again.
void CALCCORRPSISCAN(PsiScanState& s) {
  int point = 0, set = 1;
  for (const ScanPoint& p : read_points(s).points) {
    const int h = p.h, k = p.k, l = p.l;
    const double intensity = p.intensity;
    double psi = p.psi;
    double theta = 0, omega = 0, phi = 0, chi = 0;
    int error = 0;
    // The measured psi is passed on here, whereas the reflections of a data file are calculated at
    // psi 0.
    ANGLE1(h, k, l, s.ub, s.wavelength, psi, theta, omega, phi, chi, error);
    const bool weighting = s.weight_anisotropic == 1 || s.weight_intensity == 1 || s.weight_angle == 1;
    const double c = weighting ? PSI_CORF1(h, k, l, intensity, phi, theta, chi, s) : PSI_CORF(phi, theta, chi, 1, s);
    ++point;
    // Sets are told apart by counting points, not by their indices: with 37 points a scan, the
    // 38th becomes point 1 of set 2.
    if (point > s.grid_count) {
      point = 1;
      ++set;
    }
    if (set > psi_max_sets || point > psi_max_points) return;
    PSI_NORM(psi);
    // One column of angles, from the first set, is kept for the other sets as well.
    if (set == 1) s.corrected_angles[point] = psi;
    s.corrected_measured[set][point] = intensity;
    s.corrected_values[set][point] = c > 0 ? intensity / c : intensity;
  }
}

std::string no_psi_scan_data_text(std::string_view project_psi) {
  const std::string own = xtalmath::SHORTNAME(xtalmath::trim(project_psi));
  std::string folder(xtalmath::trim(PROJECT_STATE.structure_folder));
  // The trailing slash is dropped for the message, but a folder that is just "/" stays as it is.
  if (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  // Without a project file name the message speaks of psi.dat alone; otherwise it names both files
  // looked for.
  return "No psi-scan data found%nlThe scans are read from psi.dat" +
         (own.empty() ? std::string(", which is not in ")
                      : " or the project's " + literal_text(own) + ", and neither is in ") +
         literal_text(folder) + ".";
}

}  // namespace orvex
