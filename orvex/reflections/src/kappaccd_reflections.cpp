// The KappaCCD import's reflections: the loop into the SHELX and UNIMERGE files, batch numbers from the
// scale-group codes, the cosines brought into both files' orders and tested against the indices.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <string>

#include "cif_loop_rows.hpp"
#include "ciftbx/ciftbx.hpp"
#include "fortio/fortio.hpp"
#include "kappaccd_internal.hpp"
#include "part_file.hpp"
#include "orvex/reflections/kappaccd_import.hpp"
#include "orvex/reflections/shelx_records.hpp"

namespace orvex {

// Turns the reflection loop of a KappaCCD CIF into a SHELX and a UNIMERGE file and tests the beam
// cosines against the indices. find_reflection_loop has to run first: it leaves the opened loop,
// or the reason for having none, in the shared Run, where convert_reflections picks it up. That
// goes row by row, carries the batch number forward, brings the cosines into one order and hands
// them to CHECKDIRCOS, which also needs the cell matrices of the Run. Both outputs are renamed
// into place after the last row, and the totals then go to the status lines and the log.
void CHECKDIRCOS(const xtalmath::Vec3& incident, const xtalmath::Vec3& diffracted, const std::array<int, 3>& hkl,
                 const xtalmath::Cell& rcell, const xtalmath::Mat3& g, const xtalmath::Mat3& gs,
                 double& scattering_deviation, double& theta_deviation) {
  // A unit beam with cosines c_i to the reciprocal axes has the components c_i |a*_i| on the direct axes.
  xtalmath::Vec3 u{}, w{};
  for (int i = 0; i < 3; ++i) {
    u[i] = rcell[i] * incident[i];
    w[i] = rcell[i] * diffracted[i];
  }
  // Both beams make 90 - theta with H in a reflecting position: their projections on H agree.
  const double hu = hkl[0] * u[0] + hkl[1] * u[1] + hkl[2] * u[2];
  const double hw = hkl[0] * w[0] + hkl[1] * w[1] + hkl[2] * w[2];
  scattering_deviation = std::abs(hu - hw);
  // The reciprocal metric gs gives the squared length of H, the direct metric g the cosine of the
  // angle between the beams, since u and w are components on the direct axes.
  double h2 = 0, uw = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      h2 += static_cast<double>(hkl[i]) * hkl[j] * xtalmath::el(gs, i + 1, j + 1);
      uw += xtalmath::el(g, i + 1, j + 1) * w[j] * u[i];
    }
  // The spacing is 1/|H|. With no positive length it becomes 0, so theta1 and theta2 come out as 0
  // instead of dividing by zero.
  const double d = h2 > 0 ? 1 / std::sqrt(h2) : 0;
  constexpr double degrees = 57.29577951308232;
  // Rounded cosines can carry the product slightly past 1, where acos and asin give NaN, hence the
  // clamps. For -uw = 0.5 the angle is 60 degrees and theta0 is 30.
  const double theta0 = 0.5 * std::acos(std::clamp(-uw, -1.0, 1.0)) * degrees;  // the beams make 2 theta
  const double theta1 = std::asin(std::clamp(d * hu, -1.0, 1.0)) * degrees;
  const double theta2 = std::asin(std::clamp(d * hw, -1.0, 1.0)) * degrees;
  // The largest of the three pairwise differences, in degrees: 30.0, 30.2 and 29.9 give 0.3.
  theta_deviation = std::max({std::abs(theta0 - theta1), std::abs(theta0 - theta2), std::abs(theta1 - theta2)});
}

namespace kappaccd {
namespace {

// The enumerators index both column_names and the row array v, so names and enumerators must keep
// the same order; columns stands last because its value is their number.
enum Column { h, k, l, intensity, sigma, scale_group, inc_a, inc_b, inc_c, dif_a, dif_b, dif_c, columns };
constexpr std::string_view column_names[columns] = {"_refln_index_h",
                                                    "_refln_index_k",
                                                    "_refln_index_l",
                                                    "_refln_F_squared_meas",
                                                    "_refln_F_squared_sigma",
                                                    "_refln_scale_group_code",
                                                    "_refln_nonius_incident_cos_astar",
                                                    "_refln_nonius_incident_cos_bstar",
                                                    "_refln_nonius_incident_cos_cstar",
                                                    "_refln_nonius_diffracted_cos_astar",
                                                    "_refln_nonius_diffracted_cos_bstar",
                                                    "_refln_nonius_diffracted_cos_cstar"};

}  // namespace

bool find_reflection_loop(Run& run, std::string& rest, std::string& loop_head) {
  // The error text is kept in the Run because convert_reflections decides by it between a CIF
  // without a loop (empty text) and a loop that could not be read.
  run.rows_found = run.rows.open(run.files.cif, "", column_names[h], column_names, run.rows_error, &rest, &loop_head);
  return run.rows_found;
}

// Returning false at any point before the commits leaves both PartFiles uncommitted, and so the
// earlier output files as they were.
bool convert_reflections(Run& run) {
  auto& result = run.result;
  CifLoopRows& rows = run.rows;
  std::string error = run.rows_error;
  // Indices and intensity are indispensable; sigma, scale group and cosines may be absent and are
  // dealt with row by row.
  if (!run.rows_found || !rows.has(h) || !rows.has(k) || !rows.has(l) || !rows.has(intensity)) {
    result.outcome = error.empty() ? KappaccdOutcome::no_reflections : KappaccdOutcome::reflections_failed;
    result.error = error.empty() ? run.files.cif.filename().string() + ": no reflection loop" : error;
    return false;
  }
  // Cosines count as present only with all six columns, since the test needs both beams complete.
  const bool loop_has_cosines =
      rows.has(inc_a) && rows.has(inc_b) && rows.has(inc_c) && rows.has(dif_a) && rows.has(dif_b) && rows.has(dif_c);
  PartFile shelx(run.files.shelx), unimerge(run.files.unimerge);
  if (!shelx.is_open() || !unimerge.is_open()) {
    result.outcome = KappaccdOutcome::reflections_failed;
    result.error = (shelx.is_open() ? unimerge : shelx).error();
    return false;
  }
  run.status(1, " Now reading reflection data ....");
  run.log(" Now reading reflection data ....");
  run.log("");
  RecordTally tally;
  double sum_i = 0, sum_sigma = 0;
  // The batch is declared outside the loop because it persists: rows before the first positive
  // scale group get 1, and a row without a positive code keeps the batch of the row before it.
  // Codes 3, 0, 4 give batches 3, 3, 4.
  int batch = 1;
  std::array<double, columns> v{};
  while (rows.next(v, error)) {
    if (std::isnan(v[h]) || std::isnan(v[k]) || std::isnan(v[l]) || std::isnan(v[intensity])) {
      result.outcome = KappaccdOutcome::reflections_failed;
      result.error = run.files.cif.filename().string() + ": a reflection without indices or intensity (reflection " +
                     std::to_string(result.reflections + 1) + ")";
      return false;
    }
    int ih = 0, ik = 0, il = 0, group = 0;
    // A value that is not a whole number ends the loop here; the text left in error then makes the
    // run fail after the loop.
    if (!rows.whole_number(v, h, ih, error) || !rows.whole_number(v, k, ik, error) ||
        !rows.whole_number(v, l, il, error) || !rows.whole_number(v, scale_group, group, error))
      break;
    // A 0 0 0 row is dropped before it can change the batch or the count. In the SHELX file such a
    // record marks the end of the data, so one in the middle would cut the list short.
    if (std::abs(ih) + std::abs(ik) + std::abs(il) <= 0) continue;
    if (v[scale_group] > 0) {
      batch = group;
      result.largest_frame = std::max(result.largest_frame, batch);
    }
    const float i = static_cast<float>(v[intensity]);
    // Without a sigma column the error is taken as an eighth of the intensity, as for other CIF imports.
    const float s = static_cast<float>(std::isnan(v[sigma]) ? std::abs(v[intensity]) / 8 : v[sigma]);
    ++result.reflections;
    // The order is incident a*, diffracted a*, incident b*, diffracted b*, incident c*, diffracted
    // c*. Places 0, 2, 4 are therefore the incident beam and 1, 3, 5 the diffracted one, as the
    // check and the UNIMERGE record below pick them.
    std::array<float, 6> shelx_order{};
    result.cosines = loop_has_cosines;
    if (loop_has_cosines) {
      if (run.flags.cosines == 0)
        shelx_order = {float(v[inc_a]), float(v[dif_a]), float(v[inc_b]),
                       float(v[dif_b]), float(v[inc_c]), float(v[dif_c])};
      else  // the values stand in the interleaved order under the names of the incident axes first
        shelx_order = {float(v[inc_a]), float(v[inc_b]), float(v[inc_c]),
                       float(v[dif_a]), float(v[dif_b]), float(v[dif_c])};
      double vector_deviation = 0, theta_deviation = 0;
      CHECKDIRCOS({shelx_order[0], shelx_order[2], shelx_order[4]}, {shelx_order[1], shelx_order[3], shelx_order[5]},
                  {ih, ik, il}, run.rcell, run.g, run.gs, vector_deviation, theta_deviation);
      // A reflection counts once even when both deviations are over the limit; the theta limit is
      // half a degree.
      if (vector_deviation > 0.5 || theta_deviation > 0.5) ++result.bad_cosines;
      result.largest_vector_deviation = std::max(result.largest_vector_deviation, vector_deviation);
      result.largest_theta_deviation = std::max(result.largest_theta_deviation, theta_deviation);
    }
    // run.step is a divisor and must not be zero. With 500, progress is told at reflections 500,
    // 1000 and so on.
    if (result.reflections % run.step == 0) {
      if (run.report.yield) run.report.yield();
      std::string text;
      if (run.report.mode == 1) {
        fortio::Record(text) << fortio::A() << "Processing reflection # " << fortio::I(7) << result.reflections;
        run.status(2, text);
      } else {
        fortio::Record(text) << fortio::A() << "  :: Processing reflection # " << fortio::I(7) << result.reflections
                             << fortio::X(5) << fortio::I(5) << ih << ik << il << fortio::F(10, 2) << i << s;
        run.log(text);
      }
    }
    sum_sigma += std::abs(s);
    sum_i += std::abs(i);
    // The tally keeps account of records the SHELX format could not take. Only a written record
    // gets its line end, so a refused one leaves no empty line; the UNIMERGE record follows in
    // either case.
    const RecordStatus status =
        tally.add(loop_has_cosines ? format_shelx_record(shelx.text(), ih, ik, il, i, s, batch, shelx_order)
                                   : format_shelx_record(shelx.text(), ih, ik, il, i, s, batch));
    if (status == RecordStatus::written) shelx.line_done();
    fortio::Record record(unimerge.text());
    // UNIMERGE wants the three incident cosines first and then the three diffracted ones, unlike
    // the interleaved SHELX order.
    record << fortio::I(5) << ih << ik << il << fortio::F(10, 1) << i << s << fortio::I(5) << batch;
    if (loop_has_cosines)
      record << fortio::F(9, 5) << shelx_order[0] << shelx_order[2] << shelx_order[4] << shelx_order[1]
             << shelx_order[3] << shelx_order[5];
    unimerge.line_done();
  }
  // The loop ends in the same way at the last row and on a reading error; only the error text
  // tells the two apart.
  if (!error.empty()) {
    result.outcome = KappaccdOutcome::reflections_failed;
    result.error = error;
    return false;
  }
  // The 0 0 0 record closes the SHELX reflection list; the UNIMERGE file gets no such record.
  fortio::Record(shelx.text()) << fortio::I(4) << 0 << 0 << 0 << fortio::F(8, 2) << 0.0 << 0.0;
  shelx.line_done();
  if (!shelx.commit() || !unimerge.commit()) {
    result.outcome = KappaccdOutcome::reflections_failed;
    // An empty SHELX error means that the second commit was the one that failed.
    result.error = shelx.error().empty() ? unimerge.error() : shelx.error();
    return false;
  }
  if (tally.not_written() > 0) run.say(tally.summary(run.files.shelx.filename().string()));
  // The ratio of the summed sigmas to the summed absolute intensities; it is left out when the
  // intensities add up to nothing, as it would divide by zero.
  if (sum_i > 0) {
    ciftbx::PCMNT_("");
    ciftbx::SET_PPOSVAL_(36);
    ciftbx::PNUMB_("_diffrn_reflns_av_unetI/netI", static_cast<float>(sum_sigma / sum_i), 0);
  }
  ciftbx::CLOSE_();
  // The end texts.
  std::string line2;
  fortio::Record(line2) << fortio::A() << "Total number of reflections written = " << fortio::I(7)
                        << result.reflections;
  run.status(3, "");
  run.status(2, line2);
  run.status(4, result.cosines ? "Direction cosines written to output files" : "No direction cosines present in CIF");
  run.status(5, result.bad_cosines == 0 ? std::string()
                                        : std::to_string(result.bad_cosines) + " bad direction cosine" +
                                              (result.bad_cosines > 1 ? "s" : ""));
  run.status(1, "Import KappaCCD finished");
  if (result.largest_frame > 0) {
    std::string text;
    fortio::Record(text) << fortio::A() << "Maximum frame number = " << fortio::I(4) << result.largest_frame;
    run.status(6, text);
  }
  // The menu run has seen the status lines as they changed; in mode 0 the same texts are copied to
  // the log, so they must have been set before this point.
  if (run.report.mode == 0) {
    run.log("");
    run.log("  :: " + result.status[1]);
    run.log("  :: " + result.status[3]);
    if (result.bad_cosines > 0) {
      run.log("");
      run.log("  :: " + result.status[4]);
    }
    if (result.cosines) {
      std::string a, b;
      fortio::Record(a) << fortio::A() << "  :: Maximum deviation of scattering vector = " << fortio::F(7, 3)
                        << result.largest_vector_deviation;
      fortio::Record(b) << fortio::A() << "  :: Maximum deviation of predicted theta   = " << fortio::F(7, 3)
                        << result.largest_theta_deviation;
      run.log(a);
      run.log(b);
    }
    run.log("");
    run.log(" " + result.status[0]);
  }
  return true;
}

}  // namespace kappaccd
}  // namespace orvex
