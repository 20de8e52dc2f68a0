// PROFIT's second pass: every reflection integrated between the peak borders, weak ones fitted to the mean
// profile of their division, scaled for Lorentz-polarisation and decay and written as SHELX records.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "orvex/core/file_utils.hpp"
#include "orvex/reduction/profit.hpp"
#include "profit_fields.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/clock.hpp"
#include "syskit/file_ops.hpp"
#include "xtalmath/text.hpp"

namespace orvex::profit {

using xtalmath::el;
using xtalmath::Mat3;

namespace {

std::array<double, 3> times(const Mat3& m, int h, int k, int l) {
  std::array<double, 3> x{};
  for (std::size_t i = 0; i < 3; ++i) x[i] = el(m, i + 1, 1) * h + el(m, i + 1, 2) * k + el(m, i + 1, 3) * l;
  return x;
}

int interval(double r, int base) {
  const int a = std::max(steps_of(r / 2 + base + 4), base + 1);
  const int b = std::max(steps_of(r / 10 + base + 8), base + 1);
  return std::min({a, b, base + 12}) - base;
}

// The running decay correction on the isotropic standards: each standard's intensity against its first
// measurement, smoothed.
struct Decay {
  double multiplier = 0.1, weight = 0.5, sum = 0, min = 1, max = 1;
  struct Reference {
    int h, k, l;
    double value;
  };
  std::vector<Reference> references;
  long accepted = 0;

  // Returns false for a bad standard.
  bool update(const ProfitReflection& r, double intensity, const ProfitState& state, long& bad, ProfitListing& out) {
    const double v = intensity / 0.1;
    auto found = std::find_if(references.begin(), references.end(),
                              [&](const Reference& e) { return e.h == r.h && e.k == r.k && e.l == r.l; });
    double shown = 1.0;
    if (found == references.end() && references.size() >= 100) {
      ++bad;
      out.both(0, formatted(" %7d: %3d %3d %3d Bad standard:  Ratio =%8.3f", r.number, r.h, r.k, r.l, 0.0));
      return false;
    }
    if (found != references.end()) {
      const double ratio = found->value != 0 ? v / found->value : 0;
      if (ratio == 0 || std::abs(0.1 / ratio - multiplier) > 0.05) {
        ++bad;
        out.both(0, formatted(" %7d: %3d %3d %3d Bad standard:  Ratio =%8.3f", r.number, r.h, r.k, r.l, ratio));
        return false;
      }
      multiplier += (0.1 / ratio - multiplier) * weight;
      shown = ratio;
    } else {
      weight = weight / (weight + 1);
      references.push_back({r.h, r.k, r.l, v});
    }
    const double k = 0.1 / multiplier;
    record(k);
    if (state.options.print_standards)
      out.both(0, formatted("%5d: %3d %3d %3d Standard:  Ratio =%8.4f  Smoothed ratio =%8.4f", r.number, r.h, r.k, r.l,
                            shown, k));
    return true;
  }

  void record(double k) {
    sum += k;
    min = std::min(min, k);
    max = std::max(max, k);
    ++accepted;
  }
};

// The data files of one crystal read one after the other as one stream. Every pass starts with the
// crystal's own file; in a pass that offers it (the selection and the reduction) the end of the files read
// so far asks whether another data file of the same crystal follows, and the pass goes on with it.
class ChainedData final : public ProfitData {
 public:
  ChainedData(std::unique_ptr<ProfitData> first, Geometry geometry, ProfitQuestions& ask, ProfitListing& out)
      : geometry_(geometry), ask_(ask), out_(out) {
    files_.push_back(std::move(first));
  }
  // Whether the end of the data asks for a further file, from now to the next pass.
  void offer_more_files(bool on) { offer_ = on; }
  void rewind() override {
    files_.resize(1);
    files_.front()->rewind();
    at_ = last_ = 0;
  }
  ReadStatus next(ProfitReflection& r, ReflectionFlag& flag) override {
    for (;;) {
      const ReadStatus status = files_[at_]->next(r, flag);
      if (status == ReadStatus::end && (at_ + 1 < files_.size() || (offer_ && another_file()))) {
        ++at_;
        continue;
      }
      last_ = at_;
      return status;
    }
  }
  const std::string& message() const override { return files_[last_]->message(); }
  const Cad4ProfitHeader* cad4_header() const override { return files_[last_]->cad4_header(); }
  bool overflowed() const override { return files_[last_]->overflowed(); }
  void set_attenuator_factor(double factor) override {
    attenuator_ = factor;
    for (auto& f : files_) f->set_attenuator_factor(factor);
  }
  std::string ends_early() const override {
    for (const auto& f : files_)
      if (std::string why = f->ends_early(); !why.empty()) return why;
    return {};
  }

 private:
  // The question at the end of the data: true with the named file opened behind the others.
  bool another_file() {
    for (;;) {
      const std::optional<std::filesystem::path> next = ask_.another_data_file();
      if (!next) return false;
      std::error_code ec;
      if (!std::filesystem::is_regular_file(*next, ec)) {
        out_.screen(1, " ** No such file: " + next->filename().string());
        out_.screen(0, "   Try again.");
        continue;
      }
      files_.push_back(open_profit_data(*next, geometry_));
      if (attenuator_) files_.back()->set_attenuator_factor(*attenuator_);
      out_.both(1, formatted(" ***************  Diffractometer data set No.%3d; Filename: %s",
                             static_cast<int>(files_.size()), next->filename().string().substr(0, 12).c_str()));
      return true;
    }
  }

  std::vector<std::unique_ptr<ProfitData>> files_;
  std::size_t at_ = 0, last_ = 0;
  Geometry geometry_;
  ProfitQuestions& ask_;
  ProfitListing& out_;
  bool offer_ = false;
  std::optional<double> attenuator_;
};

void print_matrix_rows(const Mat3& m, ProfitListing& out, bool listing_only) {
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string line = formatted("%12.7f%12.7f%12.7f", el(m, i + 1, 1), el(m, i + 1, 2), el(m, i + 1, 3));
    if (listing_only)
      out.listing(i == 0 ? 1 : 0, line);
    else
      out.both(i == 0 ? 1 : 0, line);
  }
}

}  // namespace

DataFileChoice choose_data_file(const std::filesystem::path& stem) {
  static constexpr std::pair<const char*, Geometry> kinds[] = {
      {".p4t", Geometry::eulerian}, {".dat", Geometry::kappa}, {".cad", Geometry::kappa}};
  DataFileChoice choice;
  int found = 0;
  for (const auto& [extension, geometry] : kinds) {
    std::filesystem::path path = stem;
    path += extension;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) continue;
    ++found;
    choice = {path, geometry};
  }
  if (found > 1) throw std::runtime_error(" ** More than one type of datafile with same prefix **");
  if (found == 0) throw std::runtime_error(" ** No such file: " + stem.filename().string());
  return choice;
}

std::string timed(std::string_view text) { return " " + syskit::TIME() + " " + std::string(text); }

double lp_scale(const ProfitState& state, double two_theta, double decay_multiplier) {
  const double s2 = std::sin(two_theta / degrees_per_radian);
  return decay_multiplier * s2 / (state.polarisation_a - state.polarisation_b * s2 * s2);
}

Evaluation evaluate_reflection(const ProfitState& state, ProfitReflection& r, ReflectionFlag flag, ProfitListing* out) {
  constexpr int n = profile_steps;
  const ProfitOptions& o = state.options;
  Evaluation e;
  e.intensity = r.intensity, e.sigma = r.sigma;
  int shift = 0, division = 1;
  if (o.profile_analysis) {
    const double step_time = std::abs(r.scan_width) * 60 / (n * r.speed);
    if (state.use_refined) {
      const auto x = times(state.refined, r.h, r.k, r.l);
      const double q2 = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
      const double sin_theta = std::min(1.0, std::sqrt(q2) * state.wavelength_a1 * 0.5);
      const double theta = std::atan2(sin_theta, std::sqrt(1 - sin_theta * sin_theta)) * degrees_per_radian;
      const double steps = n * (r.two_theta - 2 * theta) / std::abs(r.scan_width);
      shift = steps_of(steps < 0 ? steps - 0.5 : steps + 0.5);
    }
    const PeakWidening widening = peak_widening(doublet_dispersion(state), r.two_theta, r.scan_width);
    division = std::clamp(steps_of(r.two_theta / 5.0) + 1, 1, mean_profile_divisions);
    int first = state.peak_first, last = state.peak_last;
    if (state.anisotropic_borders)
      tensor_borders(state, state.use_refined ? state.refined : state.orientation, r.h, r.k, r.l, first, last);
    const int left = std::clamp(first - widening.left - shift, 1, n - 2);
    const int right = std::clamp(last + widening.right - shift, left + 2, n);
    e.left = left, e.right = right;
    double peak = 0;
    bool warned = false;
    for (int i = left + 1; i <= right - 1; ++i) {
      int& c = r.counts[static_cast<std::size_t>(i - 1)];
      if (c / step_time >= 5000.0) {
        const double y = 1 - 2 * o.dead_time * c / step_time;
        if (y >= 0) {
          c = steps_of((1 - std::sqrt(y)) * step_time / o.dead_time + 0.5);
        } else {
          warned = true;
        }
      }
      peak += c;
    }
    // The indices say which reflection keeps steps counted too fast to be corrected.
    if (warned && out) out->screen(0, formatted("     >>>>>> Deadtime correction avoided:%4d%4d%4d", r.h, r.k, r.l));
    double bl = 0, br = 0;
    for (int i = 1; i <= left; ++i) bl += r.counts[static_cast<std::size_t>(i - 1)];
    for (int i = right; i <= n; ++i) br += r.counts[static_cast<std::size_t>(i - 1)];
    bl /= left;
    br /= (n - right + 1);
    r.peak = peak, r.back_left = bl, r.back_right = br;
    const double peak_steps = right - left - 1;
    const double span = n + right - left - 1;
    const double a = peak_steps * (right - 1) / span;
    const double b = peak_steps * (n - left) / span;
    e.intensity = (peak - b * bl - a * br) * r.speed;
    e.sigma = std::sqrt(a * a * br / (n - right + 1) + b * b * bl / left + peak) * r.speed;
  }
  if (flag == ReflectionFlag::attenuated && o.attenuator_factor > 1.0) {
    e.intensity *= o.attenuator_factor;
    e.sigma *= o.attenuator_factor;
  }
  e.integrated_intensity = e.intensity, e.integrated_sigma = e.sigma;
  const double ratio = e.sigma > 0 ? e.intensity / e.sigma : 0;
  if (o.profile_analysis && !state.anisotropic_borders && ratio <= o.profile_fit_limit) {
    const auto& mean = state.profiles.profile[static_cast<std::size_t>(division - 1)];
    const double span = n + e.right - e.left - 1;
    const double bl = r.back_left, br = r.back_right;
    double s1 = 0, s2 = 0;
    std::array<double, profile_steps> m{}, net{};
    for (int i = e.left + 1; i <= e.right - 1; ++i) {
      const double mi = mean[static_cast<std::size_t>(std::clamp(i + shift, 1, n) - 1)];
      const double background = bl + (br - bl) * (2 * i - e.left - 1) / span;
      const double d = r.counts[static_cast<std::size_t>(i - 1)] - background;
      m[static_cast<std::size_t>(i - 1)] = mi, net[static_cast<std::size_t>(i - 1)] = d;
      s1 += mi * mi;
      s2 += d * mi;
    }
    if (s1 > 0) {
      double s3 = 0;
      for (int i = e.left + 1; i <= e.right - 1; ++i) {
        const double q = m[static_cast<std::size_t>(i - 1)] / s1;
        s3 += q * q * std::abs(net[static_cast<std::size_t>(i - 1)]);
      }
      e.intensity = s2 * r.speed / s1;
      e.sigma = std::sqrt(s3) * r.speed;
      e.fitted = true;
    }
  }
  return e;
}

namespace {

// The heading of the reduction: how the intensities are found, the diffractometer and the output.
void print_reduction_heading(const ProfitState& state, ProfitListing& out) {
  const ProfitOptions& o = state.options;
  out.both(1, timed("- Starting reduction of measured intensities"));
  out.both(0, !o.profile_analysis          ? "            backgrounds and peaks, no profiles.  Data collected"
              : !state.anisotropic_borders ? "            L.S. fitting  of  weak  reflections. Data collected"
                                           : "            anisotropic  width  of  peak limits. Data collected");
  out.both(0, o.geometry == Geometry::eulerian ? "            on diffractometer with Eulerian geometry.    Output"
                                               : "            on diffractometer with Kappa geometry.       Output");
  out.both(0, "            data suitable for SHELX systems: H K L F^2 sig(F^2)");
  out.both(1, "");
}

// Unit vectors along the reciprocal axes, the columns of the orientation matrix, one per row.
Mat3 reciprocal_axes(const Mat3& m) {
  Mat3 axes{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double length = std::sqrt(el(m, 1, i + 1) * el(m, 1, i + 1) + el(m, 2, i + 1) * el(m, 2, i + 1) +
                                    el(m, 3, i + 1) * el(m, 3, i + 1));
    for (std::size_t j = 0; j < 3; ++j) el(axes, i + 1, j + 1) = length > 0 ? el(m, j + 1, i + 1) / length : 0;
  }
  return axes;
}

// The direction cosines of the incident and diffracted beams on the reciprocal axes, from the setting
// as read (degrees), in the order of the SHELX record: the Kappa diffractometer's pairs the other way round.
std::array<float, 6> direction_cosines(const Mat3& axes, double two_theta, double omega, double phi, double chi,
                                       Geometry geometry) {
  const double tt = two_theta / degrees_per_radian, om = omega / degrees_per_radian;
  const double ph = phi / degrees_per_radian, ch = chi / degrees_per_radian, dl = tt - om;
  const std::array<double, 3> u = {-std::sin(om) * std::sin(ph) * std::cos(ch) - std::cos(om) * std::cos(ph),
                                   std::sin(om) * std::cos(ph) * std::cos(ch) - std::cos(om) * std::sin(ph),
                                   std::sin(om) * std::sin(ch)};
  const std::array<double, 3> v = {std::cos(dl) * std::cos(ph) - std::sin(dl) * std::sin(ph) * std::cos(ch),
                                   std::cos(dl) * std::sin(ph) + std::sin(dl) * std::cos(ph) * std::cos(ch),
                                   std::sin(dl) * std::sin(ch)};
  std::array<float, 6> cosines{};
  for (std::size_t i = 0; i < 3; ++i) {
    const double p = el(axes, i + 1, 1) * u[0] + el(axes, i + 1, 2) * u[1] + el(axes, i + 1, 3) * u[2];
    const double q = el(axes, i + 1, 1) * v[0] + el(axes, i + 1, 2) * v[1] + el(axes, i + 1, 3) * v[2];
    const bool kappa = geometry == Geometry::kappa;
    cosines[2 * i] = static_cast<float>(kappa ? q : p);
    cosines[2 * i + 1] = static_cast<float>(kappa ? p : q);
  }
  return cosines;
}

// The 2-theta and index ranges of the data reflections (standards are not counted).
void widen_ranges(ReductionCounts& counts, const ProfitReflection& r) {
  counts.min_two_theta = std::min(counts.min_two_theta, r.two_theta);
  counts.max_two_theta = std::max(counts.max_two_theta, r.two_theta);
  const int index[3] = {r.h, r.k, r.l};
  for (std::size_t i = 0; i < 3; ++i) {
    counts.index_min[i] = std::min(counts.index_min[i], index[i]);
    counts.index_max[i] = std::max(counts.index_max[i], index[i]);
  }
}

// The distributions of I/sigma before and after the profile fit, and the strong reflections of each.
void tally_distributions(ReductionCounts& counts, const Evaluation& e) {
  const double before = e.integrated_sigma > 0 ? e.integrated_intensity / e.integrated_sigma : 0;
  if (before > 3.0) ++counts.strong_before;
  ++counts.distribution_raw[static_cast<std::size_t>(interval(before, 50) - 1)];
  const double after = e.sigma > 0 ? e.intensity / e.sigma : 0;
  if (after > 3.0) ++counts.strong_after;
  ++counts.distribution_fitted[static_cast<std::size_t>(interval(after, 62) - 1)];
}

// The decay figures of the summary once every reflection has been read.
void close_decay(ReductionCounts& counts, const Decay& decay, StandardsMode mode, bool curve_applied) {
  counts.decay_final = 0.1 / decay.multiplier;
  counts.decay_min = decay.min, counts.decay_max = decay.max;
  counts.decay_mean = decay.sum / static_cast<double>(std::max(1L, counts.standards_read - counts.bad_standards));
  // Standards that outlast the curve turn into data, but what the curve corrected before stays corrected.
  counts.decay_applied = mode == StandardsMode::scale_eliminate || mode == StandardsMode::scale_retain ||
                         (curve_applied && decay.accepted > 0);
}

}  // namespace

ReductionCounts reduce_intensities(ProfitData& data, ProfitState& state, std::string& hkl, ProfitListing& out,
                                   const StandardsCurve* curve) {
  const ProfitOptions& o = state.options;
  ReductionCounts counts;
  Decay decay;
  print_reduction_heading(state, out);
  const Mat3& m = state.use_refined ? state.refined : state.orientation;
  const Mat3 axes = reciprocal_axes(m);
  RecordTally tally;
  data.rewind();
  ProfitReflection r;
  ReflectionFlag flag = ReflectionFlag::normal;
  StandardsMode mode = o.standards_mode;
  long position = 0;
  bool print_standards = o.print_standards, curve_applied = false;
  std::size_t curve_standards = 0;  // standards met, each taking the next point of the curve
  for (;;) {
    flag = ReflectionFlag::normal;
    const ReadStatus status = data.next(r, flag);
    if (status == ReadStatus::end) {
      // The reflection that the end of a cut-short file broke off counts as a corrupted record.
      if (!data.ends_early().empty()) ++counts.read, ++counts.corrupted, ++counts.rejected;
      break;
    }
    if (status == ReadStatus::unreadable && o.geometry == Geometry::eulerian) {
      ++counts.corrupted, ++counts.rejected;
      continue;
    }
    if (++position > 99999) continue;
    ++counts.read;
    if (status == ReadStatus::unreadable) {
      if (!data.message().empty()) out.both(0, data.message());
      ++counts.corrupted, ++counts.rejected;
      continue;
    }
    if (r.scan_width < 0) flag = ReflectionFlag::attenuated;
    counts.last_scan_width = r.scan_width;
    counts.last_time = r.time;
    if (r.intensity + 100000 <= 0) {
      ++counts.too_large, ++counts.rejected;
      out.both(0, formatted(" %7d: %3d %3d %3d ** Intensity too large **", r.number, r.h, r.k, r.l));
      continue;
    }
    if (flag == ReflectionFlag::forbidden) {
      ++counts.forbidden, ++counts.rejected;
      continue;
    }
    if (!o.retain_weak && flag == ReflectionFlag::weak) {
      ++counts.w_rejected, ++counts.rejected;
      continue;
    }
    const bool standard = r.number <= 0;
    if (standard) {
      if (counts.standards.size() < 20 &&
          std::none_of(counts.standards.begin(), counts.standards.end(),
                       [&](const auto& s) { return s[0] == r.h && s[1] == r.k && s[2] == r.l; }))
        counts.standards.push_back({r.h, r.k, r.l});
      ++counts.standards_read;
      if (mode == StandardsMode::eliminate) continue;
    }
    const double read_two_theta = r.two_theta, read_omega = r.omega, read_phi = r.phi, read_chi = r.chi;
    r.two_theta = 2 * std::asin(std::abs(std::sin(r.two_theta / 2 / degrees_per_radian))) * degrees_per_radian;
    if (!standard) widen_ranges(counts, r);
    Evaluation e = evaluate_reflection(state, r, flag, &out);
    const bool tallied = !standard || mode == StandardsMode::scale_retain || mode == StandardsMode::as_data;
    if (tallied) tally_distributions(counts, e);
    if (e.fitted) ++counts.fitted;
    if (o.replace_weak && e.sigma > 0 && e.intensity / e.sigma <= 0.5) {
      e.intensity = 0.25 * e.sigma;
      ++counts.replaced;
    }
    double multiplier = decay.multiplier;
    if (curve != nullptr && mode != StandardsMode::eliminate) {
      // Every reflection takes its own coefficient, at its time and in its direction.
      multiplier = 0.1 / curve->coefficient(m, r.h, r.k, r.l, std::abs(r.time));
      curve_applied = true;
      if (standard && mode != StandardsMode::as_data) {
        const std::size_t record = 3 + curve_standards++, point = record / 3, s = record % 3;
        if (point > curve->times.size()) {
          out.both(1, " *** Warning! Parameters for anisotropic decay correction exceeded");
          out.both(0, formatted("              after reflection No.%6d.  Next standards will be", std::abs(r.number)));
          out.both(0, "              interpreted as normal data!");
          mode = StandardsMode::as_data;
          print_standards = false;
          continue;
        }
        decay.multiplier = multiplier;
        decay.record(0.1 / multiplier);
        if (print_standards)
          out.both(0, formatted("%5d: %3d %3d %3d Standard:  Ratio =%8.4f", r.number, r.h, r.k, r.l,
                                curve->relative[s][point - 1]));
      }
    } else if (standard && mode != StandardsMode::as_data) {
      if (!decay.update(r, e.intensity, state, counts.bad_standards, out)) {
        ++counts.rejected;
        continue;
      }
      multiplier = decay.multiplier;
    }
    const double g = lp_scale(state, r.two_theta, multiplier);
    const double intensity = g * e.intensity, sigma = g * e.sigma;
    if (standard && (mode == StandardsMode::eliminate || mode == StandardsMode::scale_eliminate)) continue;
    counts.absences.add(r.h, r.k, r.l, intensity, sigma);
    ++counts.written;
    std::string line;
    RecordStatus written;
    if (o.angles_output) {
      const std::array<float, 6> cosines =
          direction_cosines(axes, read_two_theta, read_omega, read_phi, read_chi, o.geometry);
      written = format_shelx_record(line, r.h, r.k, r.l, static_cast<float>(intensity), static_cast<float>(sigma), 1,
                                    cosines);
    } else {
      written = format_shelx_record(line, r.h, r.k, r.l, static_cast<float>(intensity), static_cast<float>(sigma), 1);
    }
    tally.add(written);
    if (written == RecordStatus::written) {
      hkl += line;
      hkl += '\n';
    }
  }
  counts.kept = counts.written - tally.not_written();
  // A reduction that kept nothing has not succeeded, whatever it read.
  out.both(1, timed(counts.kept > 0 ? "- Data reduction successfully completed."
                                    : "- Data reduction ended without a reflection to write."));
  close_decay(counts, decay, mode, curve_applied);
  if (tally.not_written() > 0)
    out.both(1, formatted(" ** %ld reflections too large for the SHELX record were not written", tally.not_written()));
  hkl += "   0   0   0    0.00    0.00\n";
  return counts;
}

namespace {

// The last distribution table the profile analysis showed, from its title line on.
std::string distribution_text(const std::string& screen) {
  const std::size_t title = screen.rfind("Data distribution in profile accumulation");
  if (title == std::string::npos) return {};
  const std::size_t start = screen.rfind('\n', title);
  return screen.substr(start == std::string::npos ? 0 : start + 1);
}

// The crystal's own data file; the passes that read the whole data ask at its end for further files.
std::unique_ptr<ChainedData> open_data_files(const ProfitRun& run, Geometry geometry, ProfitQuestions& ask,
                                             ProfitListing& out) {
  auto data = std::make_unique<ChainedData>(open_profit_data(run.data_file, geometry), geometry, ask, out);
  out.both(1, formatted(" ***************  Diffractometer data set No.%3d; Filename: %s", 1,
                        run.data_file.filename().string().substr(0, 12).c_str()));
  return data;
}

// A pass over the data that ends by asking for further data files of the crystal.
template <class Pass>
auto offering_more_files(ChainedData& data, Pass pass) {
  data.offer_more_files(true);
  struct Off {
    ChainedData& d;
    ~Off() { d.offer_more_files(false); }
  } off{data};
  return pass();
}

// What the diffractometer stands for where the options leave it open.
struct InstrumentDefaults {
  double dead_time = 8.69e-7, attenuator = 30.81, slowest_scan_rate = 3.0;
};

// The CAD4 header, read with the first reflection: its orientation matrix, dead time, attenuator and
// slowest scan rate, and whether profiles were stored at all.
InstrumentDefaults take_cad4_header(ProfitData& data, ProfitState& state) {
  InstrumentDefaults defaults;
  ProfitReflection first;
  ReflectionFlag flag;
  while (data.next(first, flag) == ReadStatus::unreadable) {}
  const Cad4ProfitHeader& header = *data.cad4_header();
  if (header.has_matrix) {
    state.orientation = header.ub;
    state.has_orientation = true;
    defaults.dead_time = 0.000001195;
    if (header.attenuator != 0) defaults.attenuator = header.attenuator;
  }
  if (header.slowest_scan_rate > 0) defaults.slowest_scan_rate = header.slowest_scan_rate;
  if (!header.profiles_stored) state.options.profile_analysis = false;
  return defaults;
}

// Typed rows in place of a matrix the data do not give, or of one whose cell is refused: true when rows
// were typed and taken, false when the user typed none.
bool type_orientation(ProfitState& state, ProfitQuestions& ask, ProfitListing& out) {
  for (;;) {
    out.screen(0, "Enter orientation matrix:");
    const std::optional<Mat3> rows = ask.typed_matrix();
    if (!rows) return false;
    const Mat3& t = *rows;
    // CAD4 rows are typed in the diffractometer's own frame.
    const Mat3 stored = state.options.geometry == Geometry::kappa
                            ? Mat3{el(t, 2, 1), -el(t, 1, 1), el(t, 3, 1),  el(t, 2, 2), -el(t, 1, 2),
                                   el(t, 3, 2), el(t, 2, 3),  -el(t, 1, 3), el(t, 3, 3)}
                            : t;
    double sum = 0;
    for (int i = 1; i <= 3; ++i)
      for (int j = 1; j <= 3; ++j) sum += std::abs(el(stored, i, j));
    if (!(sum > 0) || !std::isfinite(sum)) continue;
    state.orientation = stored;
    state.has_orientation = true;
    out.listing(1, " Orientation matrix entered from keyboard:");
    print_matrix_rows(t, out, true);
    return true;
  }
}

// The orientation matrix that direction cosines, cell refinement and the anisotropic scale need: from
// the data file's header or reflections, else typed; shown with its cell until the user accepts one.
void settle_orientation(const ProfitRun& run, ProfitData& data, ProfitState& state, ProfitQuestions& ask,
                        ProfitListing& out) {
  const ProfitOptions& o = state.options;
  out.both(1, "***************    Orientation matrix   ***************");
  if (!state.has_orientation && o.matrix_from_reflections) {
    state.has_orientation = matrix_from_reflections(data, state.wavelength_a1, state.orientation);
    if (!state.has_orientation) out.screen(0, "*** Cannot determinate matrix from data file");
  }
  if (!state.has_orientation && o.geometry == Geometry::eulerian) {
    std::ifstream in(run.data_file, std::ios::binary);
    const P4Orientation ort = read_p4_orientation(in);
    if (ort.rows >= 3) {
      state.orientation = ort.ub;
      state.has_orientation = true;
    } else {
      out.screen(0, "  >>>>> No orientation matrix found");
    }
  }
  bool typed = false;
  if (!state.has_orientation) typed = type_orientation(state, ask, out);
  if (!state.has_orientation)
    throw std::runtime_error(" ** No orientation matrix: direction cosines and cell refinement need one");
  for (;;) {
    if (!typed) {
      out.both(1, "Matrix extracted from data file:");
      const Mat3& m = state.orientation;
      // CAD4 rows are shown in the diffractometer's own frame.
      print_matrix_rows(o.geometry == Geometry::kappa
                            ? Mat3{-el(m, 2, 1), el(m, 1, 1), el(m, 3, 1), -el(m, 2, 2), el(m, 1, 2), el(m, 3, 2),
                                   -el(m, 2, 3), el(m, 1, 3), el(m, 3, 3)}
                            : m,
                        out, false);
    }
    const auto cell = xtalmath::cell_from_ub(state.orientation);
    out.both(1, formatted(" Cell:%9.4f%9.4f%9.4f%9.3f%9.3f%9.3f", cell.a(), cell.b(), cell.c(), cell.alpha(),
                          cell.beta(), cell.gamma()));
    if (ask.accept_cell(cell)) break;
    if (!type_orientation(state, ask, out))
      throw std::runtime_error(" ** No orientation matrix: direction cosines and cell refinement need one");
    typed = true;
  }
}

// The file that a reduction replaces may hold the only copy of other reflections (the project's merged
// data, an earlier reduction): it is kept beside itself under the next free number (abc001.hkl). Without
// that copy nothing is replaced. The copy's path, or none when there was no file.
std::filesystem::path keep_earlier_file(const std::filesystem::path& file, ProfitListing& out) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  const std::string name = file.filename().string();
  std::filesystem::path kept;
  try {
    kept = syskit::copy_to_numbered_file(file, file.parent_path(), file.stem().string(), file.extension().string());
  } catch (const std::exception& e) {
    throw std::runtime_error(" ** No reflection file written: no copy of the earlier " + name +
                             " could be kept: " + e.what());
  }
  out.both(1, " The earlier " + name + " is kept as " + kept.filename().string());
  return kept;
}

}  // namespace

ProfitResult run_profit(const ProfitRun& run, ProfitListing& out) {
  ProfitResult result;
  ProfitState& state = result.state;
  state.options = run.options;
  ProfitOptions& o = state.options;
  const std::filesystem::path scratch_path = scratch_file(run.folder, "profit3.tmp"),
                              decay_path = scratch_file(run.folder, "profit4.tmp");
  auto finish = [&] {
    std::error_code ignored;
    std::filesystem::remove(scratch_path, ignored);
    std::filesystem::remove(decay_path, ignored);
    if (!run.listing_file.empty()) syskit::write_file_atomic(run.listing_file, out.listing_text());
  };
  try {
    ProfitQuestions no_questions;
    ProfitQuestions& ask = run.questions != nullptr ? *run.questions : no_questions;
    const std::unique_ptr<ChainedData> data = open_data_files(run, o.geometry, ask, out);
    choose_wavelengths(state, stated_wavelengths(run.data_file, o.geometry), run.data_file.filename().string(),
                       cell_card_wavelength(run.instruction_file), out);
    const InstrumentDefaults defaults =
        o.geometry == Geometry::kappa ? take_cad4_header(*data, state) : InstrumentDefaults{};
    if (o.dead_time <= 0) o.dead_time = defaults.dead_time;
    if (o.attenuator_factor <= 0) o.attenuator_factor = defaults.attenuator;
    if (o.slowest_scan_rate <= 0) o.slowest_scan_rate = defaults.slowest_scan_rate;
    data->set_attenuator_factor(o.attenuator_factor);
    if (o.geometry == Geometry::kappa) o.refine_cell = false;  // the real 2-theta is a P4 scan's
    const bool anisotropic_scale =
        o.anisotropic_scale && o.profile_analysis &&
        (o.standards_mode == StandardsMode::scale_eliminate || o.standards_mode == StandardsMode::scale_retain);
    if (o.angles_output || o.refine_cell || anisotropic_scale) settle_orientation(run, *data, state, ask, out);
    // A data file cut short: said where, and by default the end of the run, so that no reflection file is
    // written from part of the data.
    bool early_end_accepted = false;
    auto check_whole = [&] {
      const std::string why = data->ends_early();
      if (why.empty() || early_end_accepted) return;
      // Two lines: the listing keeps 79 characters of each.
      const std::size_t colon = why.find(": ");
      out.both(1, " ** " + why.substr(0, colon == std::string::npos ? why.size() : colon + 1));
      if (colon != std::string::npos) out.both(0, "    " + why.substr(colon + 2));
      if (!ask.reduce_after_early_end(why)) throw std::runtime_error(" ** No reflection file written: " + why);
      early_end_accepted = true;
    };
    std::optional<SelectionFile> selection(std::in_place, scratch_path);
    const auto select = [&] {
      offering_more_files(*data, [&] { select_for_profiles(*data, state, *selection, out); });
    };
    select();
    check_whole();
    analyse_profiles(state, *selection, out, &ask);
    while (o.profile_analysis && !ask.accept_distribution(distribution_text(out.screen_text()), o)) {
      out.both(1, " ****** New rejection parameters must be entered. ******");
      selection.reset();
      selection.emplace(scratch_path);
      select();
      analyse_profiles(state, *selection, out, &ask);
    }
    SelectionFile& scratch = *selection;
    if (o.refine_cell) correct_matrix(state, scratch, out);
    StandardsCurve curve;
    bool have_curve = false;
    if (anisotropic_scale && standards_curve(state, scratch, curve, out)) {
      std::error_code ignored;
      std::filesystem::remove(decay_path, ignored);
      write_decay_file(decay_path, curve);
      curve = read_decay_file(decay_path);
      have_curve = true;
    }
    std::string hkl;
    result.counts = offering_more_files(
        *data, [&] { return reduce_intensities(*data, state, hkl, out, have_curve ? &curve : nullptr); });
    check_whole();
    print_summary(state, result.counts, run.output_file.filename().string(), out);
    // A reflection file of the end record alone would replace the project's reflections with nothing. The
    // listing keeps the words; the job's window hears them once, from the run's end.
    if (result.counts.kept == 0) {
      const std::string said =
          " ** No reflection was kept, so nothing was written: " + run.output_file.filename().string() +
          (run.cif_file.empty() ? " is left as it was" : " and dreduc.cif are left as they were");
      bool first = true;
      for (const std::string_view line : xtalmath::fold_at_blanks(said, 78)) {
        out.listing(first ? 1 : 0, first ? std::string(line) : "    " + std::string(line));
        first = false;
      }
      throw std::runtime_error(said);
    }
    result.kept_reflection_file = keep_earlier_file(run.output_file, out);
    syskit::write_file_atomic(run.output_file, hkl);
    if (!run.cif_file.empty())
      syskit::write_file_atomic(run.cif_file,
                                profit_cif(state, result.counts, run.structure_name, syskit::EDATE(), out));
  } catch (...) {
    finish();
    throw;
  }
  finish();
  return result;
}

}  // namespace orvex::profit
