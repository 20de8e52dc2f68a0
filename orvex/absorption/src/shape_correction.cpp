#include "orvex/absorption/shape_correction.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <numbers>
#include <optional>
#include <vector>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex/reflections/twin_groups.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"
#include "orvex/absorption/needle.hpp"

namespace orvex {

namespace {

// Gauss-Legendre points and weights on 0..1.
struct Rule {
  std::vector<double> x, w;
};
const Rule& rule48() {
  static const Rule rule = [] {
    const GaussRule g = gauss_legendre_unit(48);
    return Rule{g.x, g.w};
  }();
  return rule;
}

// Transmission of a disc of radius 1 with absorption mu, the incident beam along +x and the diffracted
// beam at 2 theta to it. The disc is swept by lines along the incident beam at offset b = sin(alpha) and
// along each line by the distance s travelled inside, so that exp(-mu s) lies along one coordinate and
// the rim's square-root edge is taken out by the substitution.
double disc_transmission(double mu, double two_theta) {
  const Rule& g = rule48();
  const double ox = std::cos(two_theta), oy = std::sin(two_theta);
  double sum = 0;
  for (std::size_t i = 0; i < g.x.size(); ++i) {
    const double alpha = (g.x[i] - 0.5) * std::numbers::pi;
    const double b = std::sin(alpha), half = std::cos(alpha);
    const double length = 2 * half;
    double line = 0;
    for (std::size_t j = 0; j < g.x.size(); ++j) {
      const double s = g.x[j] * length;
      const double px = -half + s, py = b;
      const double dot = px * ox + py * oy;
      const double out = -dot + std::sqrt(std::max(0.0, dot * dot - (px * px + py * py - 1)));
      line += g.w[j] * std::exp(-mu * (s + out));
    }
    sum += g.w[i] * std::numbers::pi * half * length * line;
  }
  return sum / std::numbers::pi;
}

double sphere_transmission(double mu, double two_theta) {
  // Slices perpendicular to the plane of the beams are discs of radius cos(phi) at height sin(phi).
  static const GaussRule g = gauss_legendre_unit(16);
  double sum = 0;
  for (std::size_t i = 0; i < g.x.size(); ++i) {
    const double phi = g.x[i] * std::numbers::pi / 2, c = std::cos(phi);
    sum += g.w[i] * std::numbers::pi / 2 * c * c * c * disc_transmission(mu * c, two_theta);
  }
  return 1.5 * sum;
}

}  // namespace

ShapeTransmission::ShapeTransmission(CrystalShape shape, double muR) {
  if (!std::isfinite(muR)) {
    state_ = shape == CrystalShape::sphere ? 1 : -1;
    return;
  }
  if (shape == CrystalShape::sphere) {
    // The integral holds at any mu R, however small; a crystal that does not absorb needs no correction.
    if (muR > 10.05 || !(muR > 0)) {
      state_ = 1;
      return;
    }
  } else if (muR < 0.1 || muR > 10.0) {
    state_ = -1;
    return;
  }
  for (int i = 0; i <= steps; ++i) {
    const double two_theta = i * 0.5 * std::numbers::pi / 90.0;
    const double t =
        shape == CrystalShape::sphere ? sphere_transmission(muR, two_theta) : disc_transmission(muR, two_theta);
    log_t_[static_cast<std::size_t>(i)] = std::log(t);
  }
}

ShapeFactors ShapeTransmission::at(double theta) const {
  if (state_ != 0 || !std::isfinite(theta)) return state_ < 0 ? ShapeFactors{-1, -1} : ShapeFactors{1, 1};
  const double position = std::clamp(std::abs(theta), 0.0, 90.0) * 2;
  const int i = std::min(static_cast<int>(position), steps - 1);
  const double f = position - i;
  const double log_t = log_t_[static_cast<std::size_t>(i)] * (1 - f) + log_t_[static_cast<std::size_t>(i + 1)] * f;
  return {std::exp(log_t_[0] - log_t), std::exp(log_t)};
}

ShapeFactors shape_factors(CrystalShape shape, double theta, double muR) {
  return ShapeTransmission(shape, muR).at(theta);
}

namespace {

// Whether the records carry cosines, as the first record of the file (blank lines and records that cannot
// be used passed over) says for the whole file; nullopt when it holds no record.
std::optional<bool> records_carry_cosines(const std::filesystem::path& input) {
  HklRecordReader probe(input, HklReadOptions{HklFields::cosines, true});
  HklRecord r;
  if (probe.next(r) == HklLine::end_of_file) return std::nullopt;
  return std::abs(r.cosines[0]) + std::abs(r.cosines[1]) + std::abs(r.cosines[2]) > 0;
}

// Every reflection of `in` up to its end record corrected into `out`, written with the input's line ends;
// what follows the end record then goes along as it stands. Returns the number of reflections read.
long correct_records(HklRecordReader& in, const ShapeTransmission& table, const xtalmath::UnitCell& cell,
                     double wavelength, syskit::AtomicWriter& out, ShapeCorrectionResult& result) {
  LineEndStream lines(out, in.line_end());
  RecordTally tally;
  long read = 0;
  bool end_record = false;
  // Every record is corrected and kept; but a line left out from among twin groups (HKLF 5) would break
  // the group it stood in, and such a file is refused.
  TwinGroups groups;
  for (HklRecord r;;) {
    const HklLine kind = in.next(r);
    if (kind == HklLine::end_of_file) break;
    if (kind == HklLine::end_record) {
      end_record = true;
      break;
    }
    if (groups.add(in)) groups.close(true);
    ++read;
    const double s = std::clamp(wavelength * 0.5 * std::sqrt(cell.inverse_d2(r.h, r.k, r.l)), -1.0, 1.0);
    const double theta = std::asin(s) * 180.0 / std::numbers::pi;
    result.theta_max = std::max(result.theta_max, theta);
    result.theta_min = std::min(result.theta_min, theta);
    const ShapeFactors f = table.at(theta);
    if (f.relative < 0) {
      ++result.dropped;
      continue;
    }
    const auto i = static_cast<float>(f.relative * r.intensity);
    const auto sigma = static_cast<float>(f.relative * r.sigma);
    RecordStatus status;
    if (result.cosines) {
      std::array<float, 6> c{};
      for (int j = 0; j < 6; ++j) c[j] = static_cast<float>(r.cosines[j]);
      status = tally.add(WRSHREFD(lines, r.h, r.k, r.l, i, sigma, r.batch, c));
    } else {
      status = tally.add(WRSHREF(lines, r.h, r.k, r.l, i, sigma, r.batch));
    }
    if (status != RecordStatus::written) continue;
    ++result.corrected;
    result.t_min = std::min(result.t_min, f.transmission);
    result.t_max = std::max(result.t_max, f.transmission);
    result.t_sum += f.transmission;
  }
  groups.finish(in);
  refuse_records_left_out_of_groups(in.reading(), tally.not_written());
  result.not_written = tally.not_written();
  result.skipped = in.refused().count();
  result.left_out = in.notes();
  if (read == 0) return 0;
  lines << "   0   0   0      0.      0.\n";
  // The notes after the input's end record go along as they stand.
  if (end_record && !in.copy_rest(out)) syskit::fail(EIO, "cannot read", in.name());
  return read;
}

// What the reader would have told at the end of the file, told once the file was taken.
void tell_reading(const HklRecordReader& in) {
  const HklReading& reading = in.reading();
  report_refused_records(reading.refused());
  for (const std::string& note : reading.notices()) report_hkl_notice(note);
  if (!in.end_record_seen() && reading.records() > 0) report_missing_end_record(reading.file());
}

}  // namespace

ShapeCorrectionResult correct_for_shape(CrystalShape shape, double muR, const xtalmath::UnitCell& cell,
                                        double wavelength, const std::filesystem::path& input,
                                        const std::filesystem::path& output) {
  ShapeCorrectionResult result;
  try {
    const std::optional<bool> cosines = records_carry_cosines(input);
    if (!cosines) {
      result.status = ShapeCorrectionResult::Status::unreadable_input;
      result.message = "Error reading HKL file";
      return result;
    }
    result.cosines = *cosines;
    const ShapeTransmission table(shape, muR);
    HklReadOptions options{result.cosines ? HklFields::cosines : HklFields::batch, true};
    options.keeps_twin_groups = true;
    // The reading is told once its twin groups are judged: a file refused for an open group hears of the
    // refusal alone, not first that its components were kept with their groups.
    options.tell = false;
    HklRecordReader in(input, options);
    syskit::AtomicWriter out(output);
    if (correct_records(in, table, cell, wavelength, out, result) == 0) {
      // Nothing usable: the old output, if any, stays as it was.
      result.status = ShapeCorrectionResult::Status::unreadable_input;
      result.message = "Error reading HKL file";
      return result;
    }
    out.commit();
    tell_reading(in);
  } catch (const HklLayoutError& e) {
    // Nothing of a file of another layout is corrected; the old output stays as it was.
    result = ShapeCorrectionResult{};
    result.status = ShapeCorrectionResult::Status::unreadable_input;
    result.message = std::string(e.what()) + "; nothing was written";
  } catch (const TwinGroupError& e) {
    result = ShapeCorrectionResult{};
    result.status = ShapeCorrectionResult::Status::unreadable_input;
    result.message = std::string(e.what()) + "; nothing was written";
  }
  return result;
}

ShapeCurve shape_curve(CrystalShape shape, double muR, double theta_min, double theta_max, bool absolute) {
  ShapeCurve curve;
  const ShapeTransmission table(shape, muR);
  const double step = (theta_max - theta_min) / 100.0;
  for (int i = 0; i < 100; ++i) {
    curve.theta[i] = theta_min + i * step;
    const ShapeFactors f = table.at(curve.theta[i]);
    curve.value[i] = absolute ? f.transmission : f.relative;
  }
  return curve;
}

}  // namespace orvex
