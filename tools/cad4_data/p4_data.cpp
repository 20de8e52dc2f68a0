/*
 * Simulates a P4 data collection one scan at a time, producing the file text and, beside it, the
 * values each scan was built from. make_p4_file prepares one orientation matrix for the true cell
 * and one for the set angles, picks the standards, then passes standards and ordinary reflections
 * through the same measure lambda. That lambda turns F^2 into expected counts, draws the 96 steps,
 * applies the dead-time loss and writes the record followed by its packed profile. The clock, the
 * decay, the running number and the random generator carry over from scan to scan, so changing the
 * order of measurements changes what follows.
 */
#include "p4_data.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <random>
#include <stdexcept>

namespace cad4_data {

namespace {

constexpr double deg = std::numbers::pi / 180;
constexpr int steps = 96;

using xtalmath::el;

Vec times(const Mat3& m, int h, int k, int l) {
  Vec x{};
  for (int i = 1; i <= 3; ++i) x[i - 1] = el(m, i, 1) * h + el(m, i, 2) * k + el(m, i, 3) * l;
  return x;
}

double norm(const Vec& x) { return std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]); }

// d is the length of UB h, the reciprocal of the plane spacing, so d = 1 at wavelength 1 gives 60
// degrees. The cap at 1 makes an unreachable reflection come out at 180 degrees instead of NaN.
double two_theta_of(double d, double wavelength) { return 2 * std::asin(std::min(1.0, d * wavelength / 2)) / deg; }

// The share of a unit Gaussian (centre c, deviation s) that falls within [a, b].
double gaussian_share(double a, double b, double c, double s) {
  // Integrating over the step instead of sampling its centre keeps the total right for narrow
  // peaks. With s = 3, the step centred on the peak gets about 0.132 of the counts.
  return 0.5 * (std::erf((b - c) / (s * std::numbers::sqrt2)) - std::erf((a - c) / (s * std::numbers::sqrt2)));
}

// Takes a remainder from 0 to 41: digits stand for 0 to 9, and the table is indexed from 10
// upwards.
char terminator(int value) {
  static constexpr int codes[32] = {96,  126, 33, 64,  35, 36,  37, 94, 38, 42, 40, 41, 45, 95, 61, 43,
                                    124, 92,  91, 123, 93, 125, 59, 58, 39, 34, 44, 60, 46, 62, 47, 63};
  return value < 10 ? static_cast<char>('0' + value) : static_cast<char>(codes[value - 10]);
}

}  // namespace

std::array<double, 2> p4_polarisation(double wavelength) {
  // A - B sin^2 2theta stays at 1/2 or more while P lies from 0 to below 2; P = 1 gives A = 1 and
  // B = 0.5.
  const double p = polarisation_constant(wavelength);
  const double b = p / (2 * (2 - p));
  return {0.5 + b, b};
}

std::string p4_packed(long count) {
  if (count < 0) throw std::invalid_argument("a count cannot be negative");
  std::string letters;
  // Base-52 digits come out lowest first, so each is inserted at the front. 47 = 1 x 42 + 5 packs
  // as "B5", 2189 = 52 x 42 + 5 as "BA5", and a count below 42 has no letters, only its
  // terminator.
  for (long rest = count / 42; rest > 0; rest /= 52) {
    const int digit = static_cast<int>(rest % 52);
    letters.insert(letters.begin(), static_cast<char>(digit < 26 ? 'A' + digit : 'a' + digit - 26));
  }
  if (letters.size() > 5) throw std::invalid_argument("a count too large to pack");
  return letters + terminator(static_cast<int>(count % 42));
}

double p4_standard_decay(const P4Options& options, std::size_t s, double hours) {
  return 1 - options.decay_per_hour[s] * hours;
}

P4File make_p4_file(const Source& source, const P4Options& options) {
  if (source.reflections.empty()) throw std::invalid_argument("a P4 file needs reflections");
  P4File file;
  file.ub = import_files::orientation_matrix(source.cell, options.orientation);
  file.set_cell = options.setting_cell.value_or(source.cell);
  file.set_ub = import_files::orientation_matrix(file.set_cell, options.orientation);
  // K-alpha1 alone is the one wavelength of the experiment.
  const double mean = options.doublet ? options.lambda_mean : options.lambda1;
  const double lambda2 = options.doublet ? options.lambda2 : options.lambda1;
  // A positive polarisation_a takes both coefficients from the options; polarisation_b alone has
  // no effect.
  const auto pol = options.polarisation_a > 0 ? std::array<double, 2>{options.polarisation_a, options.polarisation_b}
                                              : p4_polarisation(mean);
  std::mt19937 random(options.seed);
  auto draw = [&](double expected) -> long {
    // A Poisson distribution needs a positive mean. Returning early also leaves the generator
    // untouched, so a zero expectation does not use up a random number.
    if (expected <= 0) return 0;
    if (!options.noise) return std::lround(expected);
    std::poisson_distribution<long> poisson(expected);
    return poisson(random);
  };

  std::string& text = file.text;
  auto line = [&](const std::string& s) {
    text += s;
    text += '\n';
  };
  char buffer[256];
  line("FILEID sucrose made up for the profile reduction");
  line("TITLE  sucrose, C12 H22 O11");
  std::snprintf(buffer, sizeof buffer, "CELL   %10.5f%10.5f%10.5f%10.4f%10.4f%10.4f", file.set_cell.a(),
                file.set_cell.b(), file.set_cell.c(), file.set_cell.alpha(), file.set_cell.beta(),
                file.set_cell.gamma());
  line(buffer);
  for (int r = 0; r < 3; ++r) {
    std::snprintf(buffer, sizeof buffer, "ORT%d  %16.9f%16.9f%16.9f", r + 1, el(file.set_ub, r + 1, 1),
                  el(file.set_ub, r + 1, 2), el(file.set_ub, r + 1, 3));
    line(buffer);
  }
  if (options.source_record) {
    std::snprintf(buffer, sizeof buffer, "SOURCE %-2s %9.5f%9.5f%9.5f", options.anode.c_str(), mean, options.lambda1,
                  lambda2);
    line(buffer);
  }
  line("SCAN   omega/2theta, 96 steps");

  // Standards: the three strongest reflections between 6 and 15 degrees theta.
  std::vector<const SourceReflection*> strongest;
  for (const SourceReflection& r : source.reflections)
    if (r.theta >= 6 && r.theta <= 15) strongest.push_back(&r);
  std::sort(strongest.begin(), strongest.end(), [](auto* a, auto* b) { return a->f2 > b->f2; });
  if (strongest.size() > 3) strongest.resize(3);
  const bool directional =
      std::any_of(options.decay_per_hour.begin(), options.decay_per_hour.end(), [](double v) { return v != 0; });
  Mat3 directions{};  // e_s in column s
  if (directional) {
    for (std::size_t axis = 0; axis < 3; ++axis) {
      const SourceReflection* best = nullptr;
      for (const SourceReflection& r : source.reflections) {
        const int index[3] = {r.h, r.k, r.l};
        // Keeps only reflections with a single non-zero index, the one on this axis: for axis 1
        // that is 0k0.
        if (index[axis] == 0 || index[(axis + 1) % 3] != 0 || index[(axis + 2) % 3] != 0) continue;
        if (r.theta < 4 || r.theta > 20) continue;
        if (best == nullptr || r.f2 > best->f2) best = &r;
      }
      if (best == nullptr) throw std::invalid_argument("no axial reflection for a standard");
      strongest[axis] = best;
    }
    for (std::size_t s = 0; s < 3; ++s) {
      const int index[3] = {strongest[s]->h, strongest[s]->k, strongest[s]->l};
      const double length = norm(times(file.ub, index[0], index[1], index[2]));
      for (int j = 1; j <= 3; ++j) {
        const double axis2 = el(file.ub, 1, j) * el(file.ub, 1, j) + el(file.ub, 2, j) * el(file.ub, 2, j) +
                             el(file.ub, 3, j) * el(file.ub, 3, j);
        // For an axial standard only the component on its own axis is non-zero, and it equals plus
        // or minus the length of that reciprocal axis.
        el(directions, j, static_cast<int>(s) + 1) = index[j - 1] * axis2 / length;
      }
    }
  }
  // With fewer than three standards the remaining entries stay 0 0 0.
  for (std::size_t s = 0; s < std::min<std::size_t>(3, strongest.size()); ++s)
    file.standards[s] = {strongest[s]->h, strongest[s]->k, strongest[s]->l};
  auto directional_decay = [&](const SourceReflection& r, double at) {
    const Vec v = times(file.ub, r.h, r.k, r.l);
    const double q2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    std::array<double, 3> w{};
    double sum = 0;
    for (std::size_t s = 0; s < 3; ++s) {
      // Reads column s as three consecutive numbers, which relies on Mat3 being stored column by
      // column.
      const double* e = &directions[3 * s];
      const double p = r.h * e[0] + r.k * e[1] + r.l * e[2];
      // With orthogonal axes this is the squared cosine between the reflection and standard s, and
      // the three add up to 1. Oblique axes break that, hence the division by sum below.
      w[s] = p * p / q2;
      sum += w[s];
    }
    double inverse = 0;
    for (std::size_t s = 0; s < 3; ++s) {
      const double y = p4_standard_decay(options, s, at);
      inverse += w[s] / sum / (y * y);
    }
    // A standard has all its weight on itself and so decays by exactly its own Y. Equal weights on
    // Y = 1 and Y = 0.8 give 1 / sqrt(0.5 + 0.78125), about 0.883.
    return 1 / std::sqrt(inverse);
  };

  const double step_width = options.scan_width / steps;
  double hours = 0, decay = 1;
  int number = 0, groups = 0;
  auto measure = [&](const SourceReflection& s, bool standard) {
    P4Measurement m;
    ++number;
    // Standards and reflections share one sequence, so a file opening with three standards starts
    // -1, -2, -3, 4.
    m.number = standard ? -number : number;
    m.h = s.h, m.k = s.k, m.l = s.l;
    // With directional decay this is a first estimate at the start of the scan, used to choose the
    // speed. The final value needs the end time, which depends on that speed.
    m.decay = directional ? directional_decay(s, hours) : decay;
    m.intensity = options.intensity_scale * s.f2;
    const Vec set = times(file.set_ub, s.h, s.k, s.l);
    const Vec truth = times(file.ub, s.h, s.k, s.l);
    const double d_set = norm(set), d_true = norm(truth);
    m.two_theta = two_theta_of(d_set, options.lambda1);
    const double s2 = std::sin(m.two_theta * deg);
    const double g = s2 / (pol[0] - pol[1] * s2 * s2);
    // The slowest speed that still gives some 3000 net counts, from 4 to 30 degrees per minute.
    const double counts_at_one = m.intensity * m.decay / (0.1 * g);
    // 20000 counts at unit speed give floor(6.67) = 6 degrees per minute and 3333 net counts.
    // Below 12000 the lower limit holds and the scan collects fewer than 3000.
    m.speed = std::clamp(std::floor(counts_at_one / 3000), 4.0, 30.0);
    // The scan's duration plus 10 seconds per measurement: 6 degrees at 12 per minute take 30 + 10
    // = 40 seconds.
    m.time = hours + (options.scan_width * 60 / m.speed + 10) / 3600;
    if (directional) m.decay = directional_decay(s, m.time);
    m.net_counts = m.intensity * m.decay / (0.1 * g) / m.speed;
    const double step_time = options.scan_width * 60 / (steps * m.speed);
    // Where the two components stand, in the continuous step coordinate of the scan.
    const double to_step = 1 / step_width;
    // When the set and true cells agree, the default range puts K-alpha1 at step 3.0 / 0.0625 =
    // 48. A different setting cell shifts both lines, since the peak uses d_true and the scan's
    // origin d_set.
    const double x1 = (two_theta_of(d_true, options.lambda1) - m.two_theta + options.left_range) * to_step;
    const double x2 = (two_theta_of(d_true, options.lambda2) - m.two_theta + options.left_range) * to_step;
    m.counts.resize(steps);
    long bl = 0, p = 0, br = 0;
    for (int i = 1; i <= steps; ++i) {
      // The weights 2 and 1 over 3 keep the net count the same with one line or two. Tails beyond
      // steps 1 and 96 are lost.
      const double share = options.doublet ? (2 * gaussian_share(i - 0.5, i + 0.5, x1, options.peak_sigma) +
                                              gaussian_share(i - 0.5, i + 0.5, x2, options.peak_sigma)) /
                                                 3
                                           : gaussian_share(i - 0.5, i + 0.5, x1, options.peak_sigma);
      long c = draw(options.background + m.net_counts * share);
      // The counter loses counts at high rates: it counts r - tau r^2 / 2 of a true rate r.
      const double rate = c / step_time;
      // The loss acts on the count already drawn, and the threshold tests the reduced rate. At
      // 20000 per second and 8.69e-7 s the counter sees about 19826, so 6250 counts in 0.3125 s
      // become 6196.
      const double seen = rate - options.dead_time * rate * rate / 2;
      if (seen >= 5000) c = std::lround(seen * step_time);
      m.counts[static_cast<std::size_t>(i - 1)] = c;
      (i <= 12 ? bl : i > 84 ? br : p) += c;
    }
    // The peak range has 72 steps and the two backgrounds 24 together, hence the factor 3, squared
    // to 9 in the variance. A flat 20 per step cancels: 1440 - 3 x 480 = 0. Multiplying by the
    // speed puts scans of different speeds on one scale, without correcting for decay or the
    // Lorentz-polarisation factor.
    m.full_intensity = (static_cast<double>(p) - 3.0 * static_cast<double>(bl + br)) * m.speed;
    m.full_sigma = std::sqrt(static_cast<double>(p) + 9.0 * static_cast<double>(bl + br)) * m.speed;
    hours = m.time;
    // The Eulerian setting of the set scattering vector, bisecting.
    const double rho = std::hypot(set[0], set[1]);
    const double chi = std::atan2(set[2], rho) / deg;
    // Inverts x = d (-cos chi sin phi, cos chi cos phi, sin chi); rho is never negative, so chi
    // stays between -90 and 90 degrees.
    const double phi = std::atan2(-set[0], set[1]) / deg;
    std::snprintf(buffer, sizeof buffer, " %6d%4d%4d%4d%8.2f%8.2f%8.2f%8.2f%5.2f%8.2f%6ld%12ld%6ld%15.1f%8.1f%8.2f",
                  m.number, m.h, m.k, m.l, m.two_theta, m.two_theta / 2, phi, chi, options.scan_width, m.speed, bl, p,
                  br, m.full_intensity, m.full_sigma, hours);
    line(buffer);
    std::string packed;
    for (long c : m.counts) packed += p4_packed(c);
    const std::size_t width = static_cast<std::size_t>(std::clamp(options.line_length, 1, 80));
    // Lines break at a fixed width, not between counts, so a count's letters and terminator can
    // fall on different lines and a reader has to join them.
    for (std::size_t at = 0; at < packed.size(); at += width) line(packed.substr(at, width));
    file.measurements.push_back(std::move(m));
  };
  auto standards_group = [&] {
    // Computed before groups is raised, so the first group sees the undamaged crystal. The value
    // then holds for the reflections up to the next group.
    decay = 1 - options.decay_per_group * groups;
    ++groups;
    for (const SourceReflection* s : strongest) measure(*s, true);
  };
  int since = 0;
  if (options.standards_every > 0) standards_group();
  for (const SourceReflection& r : source.reflections) {
    const Vec x = times(file.set_ub, r.h, r.k, r.l);
    // A scattering vector along the phi axis leaves phi undefined, so such a reflection is skipped
    // and does not count towards the standards interval.
    if (std::hypot(x[0], x[1]) < 1e-9) continue;
    // A due group is measured just before the next reflection, so none follows the last one.
    if (options.standards_every > 0 && since >= options.standards_every) {
      standards_group();
      since = 0;
    }
    measure(r, false);
    ++since;
  }
  // The reader delivers a reflection once the next record follows its profile lines: a closing record.
  line(
      "DATA   end of data collection                                                                     "
      "                        .");
  return file;
}

}  // namespace cad4_data
