// Reflection reading and screening: formatted records, rejections, absences, representatives.
#include "orvex/solve/reflections.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex/solve/operator_words.hpp"
#include "reflections_output.hpp"

namespace orvex::solve {

using reduction_detail::off_integer;
using reduction_detail::put;

int HklfSettings::kind() const noexcept { return static_cast<int>(std::fabs(std::trunc(code))); }

ReflectionScreen::ReflectionScreen(const ReductionSymmetry& symmetry, const HklfSettings& hklf, std::string& listing,
                                   std::function<void()> poll)
    : sym_(symmetry), hklf_(hklf), f_input_(hklf.kind() == 3), listing_(listing), poll_(std::move(poll)) {
  if (sym_.lattice.size() > 1) centring_.assign(sym_.lattice.begin() + 1, sym_.lattice.end());
  for (const SymOp& op : sym_.operators) rotations_.push_back(rotation_matrix(op));
}

bool ReflectionScreen::take_record(int h, int k, int l, double first, double second) {
  double intensity = std::fabs(hklf_.scale * first);
  double sigma = std::fabs(hklf_.scale * second);
  if (f_input_) {
    sigma = 2 * sigma * intensity;
    intensity *= intensity;
  }
  if (sigma < 0.0001) sigma = 0.1;
  // A weak or negative measurement keeps a small positive intensity, scaled to the recent errors.
  if (0.5 * sigma > intensity) intensity = std::min(0.5 * mean_sigma_, 0.25 * sigma);
  mean_sigma_ = 0.8 * mean_sigma_ + 0.2 * sigma;
  if (h == 0 && k == 0 && l == 0) return false;
  screen(h, k, l, intensity, sigma);
  return true;
}

void ReflectionScreen::screen(double h0, double k0, double l0, double intensity, double sigma) {
  ++counts_.read;
  if (intensity < 1e-6) {
    ++counts_.rejected;
    return;
  }
  const auto& m = hklf_.matrix;
  const double x[3] = {m(1, 1) * h0 + m(1, 2) * k0 + m(1, 3) * l0, m(2, 1) * h0 + m(2, 2) * k0 + m(2, 3) * l0,
                       m(3, 1) * h0 + m(3, 2) * k0 + m(3, 3) * l0};
  if (off_integer(x[0]) + off_integer(x[1]) + off_integer(x[2]) > 0.01) {
    absent(x[0], x[1], x[2], intensity, sigma);
    return;
  }
  const double h = std::round(x[0]), k = std::round(x[1]), l = std::round(x[2]);
  // 0 0 0 is no measurement; with packed index 0 it would read as the end of the data.
  if (h == 0 && k == 0 && l == 0) {
    ++counts_.rejected;
    return;
  }

  for (const auto& t : centring_)
    if (off_integer(h * t[0] + k * t[1] + l * t[2]) >= 0.01) {
      absent(h, k, l, intensity, sigma);
      return;
    }

  // The representative is the equivalent with the largest |packed index|, so that Friedel
  // opposites always fall together.
  for (const xtalmath::Mat3& m : rotations_) {
    const xtalmath::Vec3 e = hkl_image(m, h, k, l);
    if (std::fabs(e[0]) > 99.5 || std::fabs(e[1]) > 99.5 || std::fabs(e[2]) > 99.5) {
      ++counts_.rejected;
      return;
    }
  }
  std::int32_t p = 0;
  for (const xtalmath::Mat3& m : rotations_) {
    const xtalmath::Vec3 image = hkl_image(m, h, k, l);
    const int e[3] = {static_cast<int>(1.001 * image[0]), static_cast<int>(1.001 * image[1]),
                      static_cast<int>(1.001 * image[2])};
    for (int i = 0; i < 3; ++i) counts_.max_abs[i] = std::max(counts_.max_abs[i], static_cast<double>(std::abs(e[i])));
    p = std::max(p, std::abs(packed_hkl(e[0], e[1], e[2])));
  }
  const Index3 r = unpack_representative(p);
  const int ri[3] = {r.h, r.k, r.l};
  for (int i = 0; i < 3; ++i) {
    counts_.min_index[i] = std::min(counts_.min_index[i], ri[i]);
    counts_.max_index[i] = std::max(counts_.max_index[i], ri[i]);
  }

  // An operator that maps the representative onto itself (or, with a centre of symmetry, onto its
  // Friedel opposite) must leave an integral phase shift, else the reflection is absent.
  for (std::size_t o = 0; o < rotations_.size(); ++o) {
    const SymOp& op = sym_.operators[o];
    const xtalmath::Vec3 image = hkl_image(rotations_[o], r.h, r.k, r.l);
    std::int32_t q = packed_hkl(static_cast<int>(1.001 * image[0]), static_cast<int>(1.001 * image[1]),
                                static_cast<int>(1.001 * image[2]));
    if (!sym_.noncentrosymmetric) q = std::abs(q);
    if (q >= p && off_integer(std::fabs(phase_cycles(op, r.h, r.k, r.l))) >= 0.01) {
      absent(h, k, l, intensity, sigma);
      return;
    }
  }

  const double s2 = sym_.sin2theta(r.h, r.k, r.l);
  counts_.max_sin2 = std::max(counts_.max_sin2, s2);
  if (s2 >= 1.0) {
    ++counts_.rejected;
    reject_listed(h, k, l, intensity, sigma, Why::sin_theta);
    return;
  }
  accepted_.push_back({p, intensity, sigma});
  if (accepted_.size() % block == 0 && poll_) poll_();
}

void ReflectionScreen::absent(double h, double k, double l, double intensity, double sigma) {
  ++counts_.rejected;
  if (4 * sigma > intensity) return;
  ++counts_.violations;
  reject_listed(h, k, l, intensity, sigma, Why::absent);
}

void ReflectionScreen::reject_listed(double h, double k, double l, double intensity, double sigma, Why why) {
  static const fortio::Format heading("(/5X,'h',7X,'k',7X,'l',10X,'F*F      Sigma','     Why Rejected'/)");
  static const fortio::Format line("(3F8.2,F12.2,F10.2,A)");
  static const fortio::Format etc("(/' ** Etc. **')");
  if (counts_.listed >= max_listed) return;
  if (counts_.listed == 0) put(listing_, heading);
  put(listing_, line, h, k, l, intensity, sigma,
      why == Why::sin_theta ? "     Sin(theta) greater than 1" : "     Observed but should be systematically absent");
  if (++counts_.listed == max_listed) put(listing_, etc);
}

void read_formatted_reflections(fortio::LineSource& source, ReflectionScreen& screen) {
  std::string_view line;
  long records = 0;
  while (source.next(line)) {
    HklRecord r;
    if (!read_hkl_record(line, r)) continue;  // an unreadable record is passed over
    if (!screen.take_record(r.h, r.k, r.l, r.intensity, r.sigma)) return;
    ++records;
  }
  if (records > 0) report_missing_end_record(source.name());
}

double two_theta_degrees(double q) noexcept {
  return 2 * std::atan2(std::sqrt(q), std::sqrt(1 - q)) * 180 / std::numbers::pi;
}

void write_reading_summary(std::string& listing, long read, long rejected, const std::array<double, 3>& max_abs,
                           double q) {
  static const fortio::Format summary(
      "(//I8,'  Reflections read, of which',I6,'  rejected'//"
      "'    Maximum h, k, l and 2-Theta =',3F6.0,F8.2)");
  put(listing, summary, read, rejected, max_abs[0], max_abs[1], max_abs[2], two_theta_degrees(q));
}

}  // namespace orvex::solve
