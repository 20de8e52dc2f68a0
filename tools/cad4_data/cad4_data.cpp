#include "cad4_data.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>
#include <numbers>
#include <random>
#include <stdexcept>

#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/symmetry.hpp>
#include <gemmi/unitcell.hpp>

#include "fortio/format.hpp"

namespace cad4_data {

namespace {

constexpr double deg = std::numbers::pi / 180;

using import_files::by_rows;
using xtalmath::el;

// Summed from 0 term by term, as the angles have always been worked out.
Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j)
      for (int m = 1; m <= 3; ++m) el(c, i, j) += el(a, i, m) * el(b, m, j);
  return c;
}

Mat3 transposed(const Mat3& a) { return {a[0], a[3], a[6], a[1], a[4], a[7], a[2], a[5], a[8]}; }

// Column j (from 0).
Vec column(const Mat3& a, int j) { return {a[3 * j], a[3 * j + 1], a[3 * j + 2]}; }

Mat3 rotation_z(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return by_rows(c, -s, 0, s, c, 0, 0, 0, 1);
}
Mat3 rotation_x(double angle) {
  const double c = std::cos(angle), s = std::sin(angle);
  return by_rows(1, 0, 0, 0, c, -s, 0, s, c);
}

// The goniometer setting of a measurement: Eulerian omega and chi of the phi axis, phi, and their kappa form.
struct Angles {
  double euler_omega = 0, chi = 0, phi = 0;
  double omega = 0, kappa = 0, kappa_phi = 0;
  bool reachable = true;  // |chi| within what the kappa arm reaches
};

Angles angles_of(const Mat3& r, double theta) {
  Angles a;
  const Vec p = column(r, 2);
  const double chi0 = std::acos(std::clamp(p[2], -1.0, 1.0));
  double omega = theta * deg, chi = 0;
  if (std::sin(chi0) > 1e-9) {
    // (w, chi) and (w + 180, -chi) put the phi axis in the same place: take the one nearer the bisecting omega.
    const double w1 = std::atan2(-p[0], -p[1]);
    const double w2 = w1 + std::numbers::pi;
    auto distance = [&](double w) { return std::abs(std::remainder(w - theta * deg, 2 * std::numbers::pi)); };
    if (distance(w1) <= distance(w2)) {
      omega = w1;
      chi = chi0;
    } else {
      omega = w2;
      chi = -chi0;
    }
  }
  omega = std::remainder(omega, 2 * std::numbers::pi);
  const Mat3 m = product(transposed(rotation_x(chi)), product(transposed(rotation_z(-omega)), r));
  a.euler_omega = omega / deg;
  a.chi = chi / deg;
  a.phi = std::atan2(el(m, 2, 1), el(m, 1, 1)) / deg;
  const double x = std::sin(chi / 2) / std::sin(kappa_tilt * deg);
  a.reachable = std::abs(x) <= 1;
  const double half_kappa = std::asin(std::clamp(x, -1.0, 1.0));
  const double delta = std::atan(std::sin(half_kappa) * std::cos(kappa_tilt * deg) / std::cos(half_kappa));
  a.kappa = 2 * half_kappa / deg;
  a.omega = (omega - delta) / deg;
  a.kappa_phi = std::remainder(a.phi * deg - delta, 2 * std::numbers::pi) / deg;
  return a;
}

// The larger of the two products by which the reduction judges shadowing, for a phi axis p.
double shadow_product(const Vec& p, double theta) {
  const double two_theta = 2 * theta * deg;
  return std::max(p[0], -p[0] * std::cos(two_theta) + p[1] * std::sin(two_theta));
}

const fortio::Format reflection_format("(I4,I6,3I5,1X,A1,A5,F7.2,I4,I6,I7,I6)");
const fortio::Format angle_format("(I4,I6,F8.3,3F9.3,F7.3,I7,I3)");
const fortio::Format shell_format("(I4,1X,F5.2,F6.2,4F5.2,I2,2F6.3,I2,I4,3I2)");
const fortio::Format limits_format("(24X,I3,2X,I3,7X,I3,2X,I3,7X,I3,2X,I3)");
const fortio::Format timing_format("(I4,I7,13X,I5,6X,2F10.7,I7)");
const fortio::Format standards_format("(I4,7X,3F6.2,27X,I6)");
const fortio::Format standard_line_format("(4X,3I4,2X,A1,A1)");
const fortio::Format orientation_format("(I4,2X,3F9.6,2X,3F9.6)");
const fortio::Format title_format("(I4,6X,A37,7X,A8)");
const fortio::Format profile_format("(I4,I6,4(1X,3I4))");

}  // namespace

Source merged_source(const std::filesystem::path& cif, const std::filesystem::path& hkl, double theta_max,
                     std::size_t max_reflections) {
  const import_files::SourceStructure published = import_files::read_source(cif, hkl, 0);
  const gemmi::SpaceGroup* group =
      published.space_group.empty() ? nullptr : gemmi::find_spacegroup_by_name(published.space_group);
  if (!group) {
    // A CIF that names its group by the Hall symbol or the number only.
    gemmi::cif::Document doc = gemmi::cif::read_file(cif.string());
    const gemmi::cif::Block& block = doc.blocks.at(0);
    if (const std::string* hall = block.find_value("_space_group_name_Hall"))
      group = gemmi::find_spacegroup_by_ops(gemmi::symops_from_hall(gemmi::cif::as_string(*hall).c_str()));
    else if (const std::string* number = block.find_value("_space_group_IT_number"))
      group = gemmi::find_spacegroup_by_number(gemmi::cif::as_int(*number));
  }
  if (!group) throw std::runtime_error(cif.string() + ": the space group cannot be found");
  const gemmi::GroupOps ops = group->operations();
  const gemmi::ReciprocalAsu asu(group);
  const auto& p = published.cell.parameters();
  const gemmi::UnitCell cell(p[0], p[1], p[2], p[3], p[4], p[5]);
  std::map<std::array<int, 3>, std::pair<double, int>> sums;
  for (const import_files::SourceReflection& r : published.reflections) {
    const auto [index, isym] = asu.to_asu({{r.h, r.k, r.l}}, ops);
    (void)isym;
    auto& s = sums[{index[0], index[1], index[2]}];
    s.first += r.intensity;
    ++s.second;
  }
  Source source;
  source.cell = published.cell;
  source.wavelength = published.wavelength;
  source.space_group = published.space_group;
  for (const auto& [index, sum] : sums) {
    const double s = source.wavelength * std::sqrt(cell.calculate_1_d2({{index[0], index[1], index[2]}})) / 2;
    if (s >= 1) continue;
    const double theta = std::asin(s) / deg;
    if (theta > theta_max) continue;
    source.reflections.push_back({index[0], index[1], index[2], sum.first / sum.second, theta});
  }
  if (max_reflections && source.reflections.size() > max_reflections) {
    std::stable_sort(source.reflections.begin(), source.reflections.end(),
                     [](const SourceReflection& a, const SourceReflection& b) { return a.theta < b.theta; });
    source.reflections.resize(max_reflections);
    std::sort(source.reflections.begin(), source.reflections.end(),
              [](const auto& a, const auto& b) { return std::tie(a.h, a.k, a.l) < std::tie(b.h, b.k, b.l); });
  }
  return source;
}

Source at_wavelength(Source source, double wavelength, double theta_max) {
  source.wavelength = wavelength;
  std::erase_if(source.reflections, [&](SourceReflection& r) {
    const double s = wavelength * std::sqrt(source.cell.inverse_d2(r.h, r.k, r.l)) / 2;
    if (!(s < 1)) return true;
    r.theta = std::asin(s) / deg;
    return r.theta > theta_max;
  });
  return source;
}

double polarisation_constant(double wavelength) {
  const double half = wavelength / 2;
  const double c = 1 - 0.177788 * half * half;  // cos 2thetaM
  return c / (c + 1) + c * c / (c * c + 1);
}

double intensity_factor(double theta, int npi, double attenuator, double polarisation) {
  const double c = std::cos(2 * theta * deg);
  const double f =
      2 * std::abs(std::sin(2 * theta * deg)) / (std::abs(npi) * ((2 - polarisation) * c * c + polarisation));
  return npi < 0 ? f * attenuator : f;
}

Mat3 setting(const Mat3& ub, double wavelength, int h, int k, int l, double psi) {
  Vec x{};
  for (int i = 1; i <= 3; ++i) x[i - 1] = el(ub, i, 1) * h + el(ub, i, 2) * k + el(ub, i, 3) * l;
  const double d = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
  const double rho = std::sqrt(x[0] * x[0] + x[1] * x[1]);
  if (d == 0 || rho == 0) throw std::invalid_argument("reflection along the phi axis");
  const double st = d * wavelength / 2, ct = std::sqrt(1 - st * st);
  const Mat3 f = by_rows(x[1] / rho, -x[0] / rho, 0,    //
                         x[0] / d, x[1] / d, x[2] / d,  //
                         -x[0] * x[2] / (d * rho), -x[1] * x[2] / (d * rho), rho / d);
  const double cp = std::cos(psi * deg), sp = std::sin(psi * deg);
  const Mat3 p = by_rows(cp, 0, sp, 0, 1, 0, -sp, 0, cp);
  const Mat3 t = by_rows(ct, st, 0, -st, ct, 0, 0, 0, 1);
  return product(t, product(p, f));
}

namespace {

class Writer {
 public:
  // Profiles draw from a stream of their own: a file with profiles has the counts of one without.
  Writer(const Options& o) : options_(o), random_(o.seed), profile_random_(o.seed + 1) {}

  void record(std::string line) {
    switch (options_.alignment) {
    case Alignment::standard: break;
    case Alignment::left: line.erase(0, 1); break;
    case Alignment::right: line.insert(0, 1, ' '); break;
    }
    text_ += line;
    text_ += '\n';
  }
  template <class... Args>
  void record(const fortio::Format& format, const Args&... args) {
    record(fortio::formatted(format, args...));
  }
  long count(double expected) {
    if (expected <= 0) return 0;
    if (!options_.noise) return std::lround(expected);
    std::poisson_distribution<long> poisson(expected);
    return poisson(random_);
  }
  // The counts split over the steps with the given weights (a multinomial draw, or the rounded shares).
  std::vector<long> split(long total, const std::vector<double>& weights) {
    std::vector<long> out(weights.size());
    double left = 0;
    for (double w : weights) left += w;
    long remaining = total;
    for (std::size_t i = 0; i < weights.size(); ++i) {
      const double p = left > 0 ? std::min(1.0, weights[i] / left) : 0;
      if (i + 1 == weights.size()) {
        out[i] = remaining;
      } else if (options_.noise) {
        std::binomial_distribution<long> binomial(remaining, p);
        out[i] = binomial(profile_random_);
      } else {
        out[i] = std::min(remaining, std::lround(remaining * p));
      }
      remaining -= out[i];
      left -= weights[i];
    }
    return out;
  }
  std::string take() { return std::move(text_); }

 private:
  const Options& options_;
  std::mt19937 random_, profile_random_;
  std::string text_;
};

struct Planned {
  const SourceReflection* reflection = nullptr;
  Role role = Role::normal;
  bool second = false;
  double psi = 0;
};

}  // namespace

Cad4File make_cad4_file(const Source& source, const Options& options) {
  if (source.reflections.empty()) throw std::invalid_argument("a CAD4 file needs reflections");
  if (options.dead_time > 0 && !(options.max_step_rate > 0 && options.max_step_rate * options.dead_time < 1))
    throw std::invalid_argument("a counter with a dead time needs a step-rate limit below 1 / dead time");
  Cad4File file;
  file.ub = import_files::orientation_matrix(source.cell, options.orientation);
  // One line given twice has the source's wavelength as its mean (2 l1 + l2)/3.
  file.lambda1 = options.doublet ? (*options.doublet)[0] : source.wavelength;
  file.lambda2 = options.doublet ? (*options.doublet)[1] : source.wavelength;
  file.attenuator = options.attenuator;
  const double half = source.wavelength / 2;
  file.monochromator_two_theta = std::acos(1 - 0.177788 * half * half) / deg;
  const double polarisation = polarisation_constant(source.wavelength);
  const auto& refl = source.reflections;

  // Reflections along the phi axis have no psi frame; none of the published orientation's are.
  std::vector<const SourceReflection*> usable;
  for (const SourceReflection& r : refl) {
    double x1 = 0, x2 = 0;
    x1 = el(file.ub, 1, 1) * r.h + el(file.ub, 1, 2) * r.k + el(file.ub, 1, 3) * r.l;
    x2 = el(file.ub, 2, 1) * r.h + el(file.ub, 2, 2) * r.k + el(file.ub, 2, 3) * r.l;
    if (std::hypot(x1, x2) > 1e-6) usable.push_back(&r);
  }

  // The standards: the three strongest reflections between 6 and 15 degrees theta.
  std::vector<const SourceReflection*> by_strength;
  for (const SourceReflection* r : usable)
    if (r->theta >= 6 && r->theta <= 15) by_strength.push_back(r);
  std::sort(by_strength.begin(), by_strength.end(), [](auto* a, auto* b) { return a->f2 > b->f2; });
  if (by_strength.size() < 3)
    for (const SourceReflection* r : usable)
      if (by_strength.size() < 3 && std::find(by_strength.begin(), by_strength.end(), r) == by_strength.end())
        by_strength.push_back(r);
  std::vector<const SourceReflection*> standards(by_strength.begin(),
                                                 by_strength.begin() + std::min<std::size_t>(3, by_strength.size()));
  for (std::size_t i = 0; i < standards.size(); ++i)
    file.standards[i] = {standards[i]->h, standards[i]->k, standards[i]->l};

  // The data in measuring order, with the special measurements put in.
  std::vector<Planned> data;
  for (const SourceReflection* r : usable) data.push_back({r});
  const double cut = std::cos(options.shadow_cutoff * deg);
  int shadowed = 0;
  for (std::size_t i = data.size() / 5; i < data.size() && shadowed < options.shadowed; i += 7) {
    Planned& p = data[i];
    if (std::find(standards.begin(), standards.end(), p.reflection) != standards.end()) continue;
    // The psi, in whole degrees, that brings the phi axis nearest a beam, inside the kappa arm's reach.
    double best = cut + 0.02, best_psi = 1000;
    for (int psi = -180; psi < 180; ++psi) {
      const Mat3 r = setting(file.ub, source.wavelength, p.reflection->h, p.reflection->k, p.reflection->l, psi);
      const Angles a = angles_of(r, p.reflection->theta);
      const double product = shadow_product(column(r, 2), p.reflection->theta);
      if (a.reachable && std::abs(a.chi) < 99 && product > best) {
        best = product;
        best_psi = psi;
      }
    }
    if (best_psi > 999) continue;
    p.role = Role::shadowed;
    p.psi = best_psi;
    ++shadowed;
  }
  if (options.renninger) {
    // Two reflections that are strong enough for the pair to be told apart, each measured twice in a row.
    std::vector<std::size_t> picks;
    for (std::size_t i = data.size() / 3; i < data.size() && picks.size() < 2; ++i) {
      const Planned& p = data[i];
      if (p.role == Role::normal && p.reflection->f2 > 200 &&
          std::find(standards.begin(), standards.end(), p.reflection) == standards.end())
        picks.push_back(i);
      if (!picks.empty()) i += 10;
    }
    const Role roles[2] = {Role::renninger_enhanced, Role::renninger_agreeing};
    for (std::size_t n = picks.size(); n-- > 0;) {
      data[picks[n]].role = roles[n];
      Planned again = data[picks[n]];
      again.second = true;
      again.psi = options.renninger_psi * (n + 1);
      data.insert(data.begin() + static_cast<std::ptrdiff_t>(picks[n]) + 1, again);
    }
  }

  Writer out(options);
  // Header records end in column 62 as the diffractometer writes them: readers that align records by
  // their right end rely on it.
  out.record(title_format, 21, "sucrose made up for the CAD4 reduction", "13/12/26");
  double theta_max = 0;
  int hmin = 0, hmax = 0, kmin = 0, kmax = 0, lmin = 0, lmax = 0;
  for (const SourceReflection* r : usable) {
    theta_max = std::max(theta_max, r->theta);
    hmin = std::min(hmin, r->h), hmax = std::max(hmax, r->h);
    kmin = std::min(kmin, r->k), kmax = std::max(kmax, r->k);
    lmin = std::min(lmin, r->l), lmax = std::max(lmax, r->l);
  }
  // Columns 57-58 say whether the profile records (types 3 to 10) follow each reflection.
  out.record(shell_format, 22, 0.0, std::ceil(theta_max), 0.80, 0.35, 0.0, 0.0, options.scan_type, 0.55, 0.02, 4, 60,
             options.profiles ? 1 : 0, 0, 0);
  out.record("                        shell    1 of    1");
  out.record(limits_format, hmin, hmax, kmin, kmax, lmin, lmax);
  out.record(timing_format, 26, options.standards_every * static_cast<int>(options.seconds_per_reflection), 3, 0.5,
             0.05, 1);
  out.record(standards_format, 27, 0.5, 0.5, 0.5, static_cast<int>(standards.size()));
  for (const SourceReflection* s : standards) out.record(standard_line_format, s->h, s->k, s->l, "O", "I");
  const Mat3& ub = file.ub;
  out.record(orientation_format, 31, el(ub, 1, 1), el(ub, 1, 2), el(ub, 1, 3), el(ub, 2, 1), el(ub, 2, 2),
             el(ub, 2, 3));
  out.record(orientation_format, 32, el(ub, 3, 1), el(ub, 3, 2), el(ub, 3, 3), file.lambda1, file.lambda2,
             file.attenuator);

  long clock = 0;
  double decay = 1;
  // The scan of 96 steps: 16 of left background, the 64 of the scan proper that hold the peak, 16 of right
  // background. Each step's expected counts: a sixteenth of a background side, and the peak's Gaussian share.
  constexpr int steps = 96, side = 16;
  // Each line a Gaussian of profile_width steps at its place in the scan (steps from the scan's centre).
  std::vector<double> peak_share(steps);
  auto place_peak = [&](double theta, double width) {
    auto gaussian = [&](double x) {
      x /= options.profile_width;
      return std::exp(-0.5 * x * x) / (options.profile_width * std::sqrt(2 * std::numbers::pi));
    };
    std::array<double, 2> offset{};
    if (options.doublet) {
      const double step = options.scan_type / 3.0 * width / steps;  // degrees of 2-theta
      const double d_star = 2 * std::sin(theta * deg) / source.wavelength;
      for (std::size_t j = 0; j < 2; ++j)
        offset[j] = (2 * std::asin(std::min(1.0, d_star * (*options.doublet)[j] / 2)) / deg - 2 * theta) / step;
    }
    for (int i = 0; i < steps; ++i)
      peak_share[static_cast<std::size_t>(i)] =
          options.doublet ? (2 * gaussian(i - 47.5 - offset[0]) + gaussian(i - 47.5 - offset[1])) / 3
                          : gaussian(i - 47.5);
    return *std::max_element(peak_share.begin(), peak_share.end());
  };
  double top_share = place_peak(0, 1);
  const double background_step = options.background / side;
  // The counting time of one step as the profile reduction takes it: the scan type n over 3 times the
  // width, at 16.48 / |NPI| degrees per minute.
  auto step_time = [&](double width, int npi) {
    return options.scan_type / 3.0 * width * 60 / (steps * 16.48 / std::abs(npi));
  };
  auto measure = [&](const SourceReflection& r, Role role, bool second, double psi) {
    Measurement m;
    m.sequence = static_cast<int>(file.measurements.size()) + 1;
    m.h = r.h, m.k = r.k, m.l = r.l;
    m.role = role;
    m.second = second;
    m.psi = psi;
    m.theta = r.theta;
    m.decay = decay;
    m.intensity = options.intensity_scale * r.f2;
    // Each scan gets its width from the shell's scan parameters (0.80 + 0.35 tan theta), as written: readers
    // that align the angle record by its right end need the column filled.
    m.scan_width = std::round((0.80 + 0.35 * std::tan(m.theta * deg)) * 1000) / 1000;
    if (options.doublet) top_share = place_peak(m.theta, m.scan_width);
    const Mat3 at = setting(file.ub, source.wavelength, r.h, r.k, r.l, psi);
    const Angles a = angles_of(at, r.theta);
    m.phi = a.kappa_phi, m.omega = a.omega, m.kappa = a.kappa, m.chi = a.chi, m.euler_omega = a.euler_omega;
    // What the crystal sends on top of its decay: absorption, shadowing and multiple diffraction.
    const double transmitted = options.transmission ? options.transmission(at, r.theta) : 1.0;
    double seen = transmitted;
    if (role == Role::shadowed) seen *= options.shadowed_fraction;
    if (role == Role::renninger_enhanced && second) seen *= options.renninger_enhancement;
    const double net1 = m.intensity * decay / intensity_factor(r.theta, 1, file.attenuator, polarisation);
    // The prescan at full speed: too many counts, or a peak step too fast for the counter, and the final
    // scan is made with the attenuator.
    const double top_rate = (net1 * seen * top_share + background_step) / step_time(m.scan_width, 1);
    const bool attenuate =
        net1 > options.attenuate_above || (options.max_step_rate > 0 && top_rate > options.max_step_rate);
    m.npi = attenuate ? -1 : (net1 < options.slow_below ? 4 : 1);
    m.lp_factor = intensity_factor(r.theta, m.npi, file.attenuator, polarisation);
    double net = m.intensity * decay / m.lp_factor;
    const double expected_peak_all = std::max(0.0, net + 4 * options.background);
    m.sigma = std::sqrt(expected_peak_all + 8 * options.background) * m.lp_factor / decay;
    if (options.transmission) net *= transmitted;
    if (role == Role::shadowed) net *= options.shadowed_fraction;
    if (role == Role::renninger_enhanced && second) net *= options.renninger_enhancement;
    m.bl = out.count(options.background);
    m.br = out.count(options.background);
    m.p = out.count(std::max(0.0, net + 4 * options.background));
    if (options.profiles || options.dead_time > 0) {
      // The steps: each total split over its own steps (the peak lies within the scan proper).
      std::vector<long> profile;
      profile.reserve(steps);
      const std::vector<double> flat(side, 1.0);
      std::vector<double> middle(peak_share.begin() + side, peak_share.end() - side);
      for (double& w : middle) w = background_step + std::max(0.0, net) * w;
      for (const auto& [total, weights] : {std::pair{m.bl, &flat}, {m.p, &middle}, {m.br, &flat}}) {
        const std::vector<long> part = out.split(total, *weights);
        profile.insert(profile.end(), part.begin(), part.end());
      }
      if (options.dead_time > 0) {
        const double t = step_time(m.scan_width, m.npi);
        for (long& c : profile) {
          const double rate = static_cast<double>(c) / t;
          if (rate * options.dead_time >= 1)
            throw std::invalid_argument("a step counts faster than the counter can: lower max_step_rate");
          const double counted = rate - options.dead_time * rate * rate / 2;
          if (counted >= 5000) c = std::lround(counted * t);
        }
        m.bl = std::accumulate(profile.begin(), profile.begin() + side, 0L);
        m.p = std::accumulate(profile.begin() + side, profile.end() - side, 0L);
        m.br = std::accumulate(profile.end() - side, profile.end(), 0L);
      }
      if (options.profiles) m.profile = std::move(profile);
    }
    clock += std::lround(options.seconds_per_reflection * std::abs(m.npi));
    m.time = clock;
    const std::string flag = role == Role::standard ? "I" : " ";
    out.record(reflection_format, 1, m.sequence, m.h, m.k, m.l, flag, options.profiles ? "*    " : "     ", m.psi,
               m.npi, m.bl, m.p, m.br);
    out.record(angle_format, 2, m.sequence, m.theta, m.phi, m.omega, m.kappa, m.scan_width, m.time, 0);
    if (options.profiles) {
      for (int r = 0; r < 8; ++r) {
        const long* c = m.profile.data() + 12 * r;
        out.record(profile_format, 3 + r, m.sequence, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9], c[10],
                   c[11]);
      }
    }
    file.measurements.push_back(m);
  };
  auto standards_group = [&] {
    decay = 1 - options.decay_per_group * file.standards_groups;
    if (options.decay_step_group > 0 && file.standards_groups >= options.decay_step_group) decay -= options.decay_step;
    ++file.standards_groups;
    for (const SourceReflection* s : standards) measure(*s, Role::standard, false, 0);
  };
  int since = 0;
  standards_group();
  for (const Planned& p : data) {
    if (since >= options.standards_every && !p.second) {
      standards_group();
      since = 0;
    }
    measure(*p.reflection, p.role, p.second, p.psi);
    ++since;
  }
  file.text = out.take();
  return file;
}

}  // namespace cad4_data
