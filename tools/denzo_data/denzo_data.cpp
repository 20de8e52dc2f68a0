/*
 * Simulates a kappa-goniostat data collection from a monoclinic structure's F^2 values and renders
 * it as Denzo frame files, together with the counts a conversion should reach. make_denzo_set
 * fixes the orientation and the rocking widths, then for each scan solves for the angles at which
 * reflections diffract, shares their intensity over the frames crossed and formats those frames as
 * text. The tallies come last because they are taken from the finished records. Nothing touches
 * the disk until write_files is given the resulting set.
 */
#include "denzo_data.hpp"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <random>
#include <stdexcept>
#include <tuple>

#include "fortio/format.hpp"
#include "xtalmath/matrix.hpp"

namespace denzo_data {
namespace {

constexpr double deg = std::numbers::pi / 180;

using import_files::by_rows;
using import_files::Vec3;
using xtalmath::el;

Vec3 turn(const Mat3& a, const Vec3& v) {
  Vec3 r{};
  xtalmath::LIB1_MV(a, v, r);
  return r;
}

Mat3 product(const Mat3& a, const Mat3& b) {
  Mat3 c{};
  xtalmath::LIB1_MM(a, b, c);
  return c;
}

// The goniostat's own sense of rotation.
Mat3 gz(double a) {
  // At a = 90 the x axis goes to -y, the reverse of rz in orientation_u, so the two must not be
  // interchanged.
  const double c = std::cos(a * deg), s = std::sin(a * deg);
  return by_rows(c, s, 0, -s, c, 0, 0, 0, 1);
}
Mat3 gy(double a) {
  const double c = std::cos(a * deg), s = std::sin(a * deg);
  return by_rows(c, 0, -s, 0, 1, 0, s, 0, c);
}

// Rotations in the usual sense, for the crystal's orientation.
Mat3 orientation_u(const std::array<double, 3>& angles) {
  const double x = angles[0] * deg, y = angles[1] * deg, z = angles[2] * deg;
  const Mat3 rx = by_rows(1, 0, 0, 0, std::cos(x), -std::sin(x), 0, std::sin(x), std::cos(x));
  const Mat3 ry = by_rows(std::cos(y), 0, std::sin(y), 0, 1, 0, -std::sin(y), 0, std::cos(y));
  const Mat3 rz = by_rows(std::cos(z), -std::sin(z), 0, std::sin(z), std::cos(z), 0, 0, 0, 1);
  // The x rotation acts first, then y, then z; another order gives a different U for the same
  // angles.
  return product(rz, product(ry, rx));
}

template <class... Args>
std::string fmt(const char* format, const Args&... args) {
  return fortio::formatted(fortio::Format(format), args...);
}

std::string file_name(const Scan& scan, int number) {
  // Padding fills to four digits, so 7 becomes 0007. The min keeps the unsigned subtraction from
  // wrapping for longer numbers: 12345 is written as it is.
  const std::string n = std::to_string(number);
  return scan.prefix + (scan.padded ? std::string(4 - std::min<std::size_t>(4, n.size()), '0') + n : n) + ".x";
}

}  // namespace

DenzoSet make_denzo_set(const cad4_data::Source& source, const Options& options) {
  if (source.reflections.empty()) throw std::invalid_argument("the source has no reflections");
  if (std::abs(source.cell.alpha() - 90) > 1e-6 || std::abs(source.cell.gamma() - 90) > 1e-6)
    throw std::invalid_argument("the re-indexed setting needs a monoclinic cell with unique axis b");
  DenzoSet set;
  set.cell = source.cell;
  set.wavelength = source.wavelength;
  set.intensity_scale = options.intensity_scale;
  set.b = b_matrix(source.cell);
  set.u = orientation_u(options.orientation);
  const double lambda = source.wavelength;
  const Mat3 ub = product(set.u, set.b);
  const Mat3 d = by_rows(-1, 0, 0, 0, 1, 0, 0, 0, -1);
  std::mt19937 random(options.seed);
  std::uniform_real_distribution<double> rocking(options.rocking_min, options.rocking_max);
  // One rocking width per reflection, the same in every scan.
  std::map<std::array<int, 3>, double> widths;
  // Widths are drawn before weak reflections are skipped, so changing min_intensity does not alter
  // them. An index that occurs twice in the source keeps the later draw.
  for (const auto& r : source.reflections) widths[{r.h, r.k, r.l}] = rocking(random);

  int frame_base = 0;
  int high_chi_left = options.high_chi;
  for (const Scan& scan : options.scans) {
    // D commutes with B for this cell and D squared is the identity, so U D B times (-h, k, -l)
    // equals U B times (h, k, l). The geometry below therefore uses ub for both settings; ub_scan
    // goes only into the files.
    const Mat3 u_scan = scan.reindexed ? product(set.u, d) : set.u;
    const Mat3 ub_scan = product(u_scan, set.b);
    // The goniostat at scan angle a: Rz(a) inner in an omega scan, outer Rz(a) in a phi scan.
    const Mat3 inner = product(gy(-options.alpha), product(gz(scan.kappa), product(gy(options.alpha), gz(scan.phi))));
    const Mat3 outer = product(gz(scan.omega), product(gy(-options.alpha), product(gz(scan.kappa), gy(options.alpha))));
    const auto goniostat = [&](double a) { return scan.phi_scan ? product(outer, gz(a)) : product(gz(a), inner); };
    const double end = scan.omega_start + scan.frames * options.width;
    std::vector<std::vector<Record>> per_frame(static_cast<std::size_t>(scan.frames));
    for (const auto& r : source.reflections) {
      const double intensity = options.intensity_scale * r.f2;
      if (intensity < options.min_intensity) continue;
      const std::array<double, 3> y = turn(ub, {double(r.h), double(r.k), double(r.l)});
      // x1(a) = A cos a + B sin a + C; it must equal u = lambda |y|^2 / 2.
      double a_cos = 0, b_sin = 0, c_const = 0;
      // Only the first row of the goniostat matrix matters for x1. In a phi scan Rz(a) acts first,
      // so the y[2] part stays constant; in an omega scan Rz(a) acts last and C is zero.
      if (scan.phi_scan) {
        const Vec3 w{el(outer, 1, 1), el(outer, 1, 2), el(outer, 1, 3)};
        a_cos = w[0] * y[0] + w[1] * y[1];
        b_sin = w[0] * y[1] - w[1] * y[0];
        c_const = w[2] * y[2];
      } else {
        const std::array<double, 3> x0 = turn(inner, y);
        a_cos = x0[0];
        b_sin = x0[1];
      }
      const double rho = std::hypot(a_cos, b_sin);
      // The condition |k_in + x| = 1/lambda reduces to x1 = lambda |x|^2 / 2. Rotation keeps
      // lengths, so |y| serves for |x|, and C is moved to this side.
      const double u = lambda * (y[0] * y[0] + y[1] * y[1] + y[2] * y[2]) / 2 - c_const;
      // The left side is rho cos(a - psi), so there is no solution when |u| exceeds rho. The rho
      // test also guards the division below.
      if (rho <= 0 || std::abs(u) >= rho) continue;
      const double psi = std::atan2(b_sin, a_cos) / deg, half = std::acos(u / rho) / deg;
      // Two solutions 2 half apart; the conversion finds the nearer, so both must not fall near one frame.
      if (2 * half < 10 || 2 * half > 350) continue;
      for (double centre : {psi + half, psi - half}) {
        // fmod keeps the sign of its first argument, hence the added 360 and the second fmod. With
        // psi = 40, half = 60 and a start of 0, the centres 100 and -20 become 100 and 340.
        centre = scan.omega_start + std::fmod(std::fmod(centre - scan.omega_start, 360.0) + 360.0, 360.0);
        const double w = widths[{r.h, r.k, r.l}];
        const double lo = centre - w / 2, hi = centre + w / 2;
        if (hi <= scan.omega_start || lo >= end) continue;
        // The diffracted beam at the centre: k_out = k_in + x with k_in = (-1/lambda, 0, 0).
        const Mat3 g = goniostat(centre);
        const std::array<double, 3> x = turn(g, y);
        const std::array<double, 3> kout{x[0] - 1 / lambda, x[1], x[2]};
        const double cos_inc = -kout[0] * lambda;
        const double t = 40.0 / (-kout[0]);  // mm to the detector plane 40 mm from the crystal
        // Millimetres are divided by the 0.25 mm pixel: a beam with kout[1] half of -kout[0] lands
        // 20 mm off centre, at px = 287.5 + 80 = 367.5.
        const double px = 287.5 + kout[1] * t / 0.25, py = 310.5 + kout[2] * t / 0.25;
        if (px < 0 || px > 575 || py < 0 || py > 621) continue;
        const double written_cos = std::round(cos_inc * 1000) / 1000;
        // A cosine written as the limit itself would test the conversion's rounding, not its logic.
        if (std::abs(written_cos - 0.7) < 5e-4) continue;
        // Both beams back into the crystal frame (G^T of the goniostat turn), then against the true axes.
        const auto to_crystal = [&](const std::array<double, 3>& v) {
          std::array<double, 3> c{};
          // The inverse of a rotation is its transpose, so the sum runs over the first index of
          // el.
          for (int i = 1; i <= 3; ++i) c[i - 1] = el(g, 1, i) * v[0] + el(g, 2, i) * v[1] + el(g, 3, i) * v[2];
          return c;
        };
        const std::array<double, 3> beam_in = to_crystal({1, 0, 0});
        const std::array<double, 3> beam_out = to_crystal({kout[0] * lambda, kout[1] * lambda, kout[2] * lambda});
        std::array<double, 3> incident{}, diffracted{};
        for (int i = 0; i < 3; ++i) {
          // Three consecutive elements of ub are taken as one column, that is a*, b* or c*. Using
          // ub and not ub_scan keeps the cosines in the true setting for re-indexed scans too.
          const Vec3 axis{ub[3 * i], ub[3 * i + 1], ub[3 * i + 2]};
          const double length = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
          incident[i] = (beam_in[0] * axis[0] + beam_in[1] * axis[1] + beam_in[2] * axis[2]) / length;
          diffracted[i] = (beam_out[0] * axis[0] + beam_out[1] * axis[1] + beam_out[2] * axis[2]) / length;
        }
        std::vector<std::pair<int, double>> shares;
        for (int f = 0; f < scan.frames; ++f) {
          const double f0 = scan.omega_start + f * options.width, f1 = f0 + options.width;
          const double overlap = std::min(hi, f1) - std::max(lo, f0);
          // With one-degree frames from 0, a width of 1.0 centred at 3.2 covers 2.7 to 3.7 and
          // gives frame index 2 a share of 0.3 and index 3 a share of 0.7.
          if (overlap > 0) shares.emplace_back(f, overlap / w);
        }
        bool small = false;
        // One share below min_fraction discards the whole crossing; dropping that frame's record
        // alone would leave the other partials incomplete.
        for (const auto& s : shares) small = small || s.second < options.min_fraction;
        if (small || shares.empty()) continue;
        // One share is not enough: a range cut off by the end of the scan may also touch a single
        // frame, but with a fraction below 1, and is a partial. The 1e-9 absorbs rounding.
        const bool full = shares.size() == 1 && shares[0].second > 1 - 1e-9;
        const std::array<int, 3> written =
            scan.reindexed ? std::array<int, 3>{-r.h, r.k, -r.l} : std::array<int, 3>{r.h, r.k, r.l};
        for (const auto& [f, fraction] : shares) {
          Record rec;
          rec.frame = frame_base + f + 1;
          rec.h = written[0], rec.k = written[1], rec.l = written[2];
          rec.true_index = {r.h, r.k, r.l};
          rec.partial = !full;
          rec.fraction = fraction;
          rec.intensity = intensity * fraction;
          rec.sigma = std::sqrt(rec.intensity + 20);
          rec.incidence_cos = written_cos;
          rec.p = static_cast<float>(px), rec.q = static_cast<float>(py);
          rec.omega_centre = centre;
          rec.incident = incident;
          rec.diffracted = diffracted;
          // The quota is shared by all scans and passes over the first frame of each. Partials
          // keep the default chi, so the tallies need to test it on full records only.
          if (full && high_chi_left > 0 && rec.frame > frame_base + 1) {
            rec.chi = 15;
            --high_chi_left;
          }
          per_frame[static_cast<std::size_t>(f)].push_back(rec);
        }
      }
    }
    // The files, one per frame, in Denzo's layout.
    for (int f = 0; f < scan.frames; ++f) {
      const double start = scan.omega_start + f * options.width;
      std::string text =
          "sucrose KappaCCD " + scan.prefix + " " + (scan.reindexed ? "second setting" : "first setting") + "\n";
      Mat3 uf = u_scan;  // written with rows 1 and 3 negated
      for (int j = 1; j <= 3; ++j) el(uf, 1, j) = -el(uf, 1, j), el(uf, 3, j) = -el(uf, 3, j);
      const int rows[3] = {2, 3, 1};  // Denzo's A: the rows of UB in the order 2, 3, 1
      for (int i = 1; i <= 3; ++i) {
        const int a = rows[i - 1];
        text += fmt("(3F15.8,3F10.6)", el(ub_scan, a, 1), el(ub_scan, a, 2), el(ub_scan, a, 3), el(uf, i, 1),
                    el(uf, i, 2), el(uf, i, 3)) +
                "\n";
      }
      text += fmt("(4F12.5,30X,F10.4)", start, start + options.width, 0.0, lambda, options.tolerance) + "\n";
      std::vector<Record>& recs = per_frame[static_cast<std::size_t>(f)];
      std::sort(recs.begin(), recs.end(),
                [](const Record& a, const Record& b) { return std::tie(a.h, a.k, a.l) < std::tie(b.h, b.k, b.l); });
      for (const Record& rec : recs) {
        text += fmt("(3I4,I2,2F8.1,F7.2,F6.1,F6.3,2F7.1)", rec.h, rec.k, rec.l, rec.partial ? 1 : 0, rec.intensity,
                    rec.intensity, static_cast<double>(rec.chi), rec.sigma, rec.incidence_cos,
                    static_cast<double>(rec.p), static_cast<double>(rec.q)) +
                "\n";
        set.records.push_back(rec);
      }
      // The extra lines go into the second frame of the first scan that has one; the counter then
      // equals the option and later scans get none. They are not added to set.records, so the
      // tallies below do not see them.
      if (f == 1 && set.counts.negative_sigma < options.negative_sigma) {
        for (int i = 0; i < options.negative_sigma; ++i)
          text +=
              fmt("(3I4,I2,2F8.1,F7.2,F6.1,F6.3,2F7.1)", 30, 0, i + 1, 0, 12.0, 12.0, 1.0, -1.0, 0.95, 100.0, 100.0) +
              "\n";
        set.counts.negative_sigma += options.negative_sigma;
      }
      text += " 999\n";
      text += fmt("('monochromator',F8.4)", 0.0) + "\n";
      text += fmt("('oscillation range',F8.3,'  to',F8.3)", start, start + options.width) + "\n";
      text += fmt("('wavelength',F8.5)", lambda) + "\n";
      text += fmt("('mosaicity',F8.3)", 0.4) + "\n";
      text += "spindle axis   0   1   0  vertical axis   1   0   0\n";
      // The lines by which the CCD panel knows a KappaCCD run: the kappa goniostat (direction cosines can
      // be worked out) and the detector's y axis, which needs no inversion of the indices.
      text += "goniostat nonius kappa\n";
      text += fmt("('y scale',F10.4)", -1.0) + "\n";
      text += fmt("('unit cell',6F9.3)", set.cell.a(), set.cell.b(), set.cell.c(), set.cell.alpha(), set.cell.beta(),
                  set.cell.gamma()) +
              "\n";
      text += fmt("('crystal rotx',F9.3,' roty',F9.3,' rotz',F9.3)", options.orientation[0], options.orientation[1],
                  options.orientation[2]) +
              "\n";
      text += fmt("('distance',F8.2)", 40.0) + "\n";
      text += scan.phi_scan ? "goniostat data collection axis phi\n" : "goniostat data collection axis omega\n";
      text += fmt("('goniostat omega',F9.3,' kappa',F9.3,' phi',F9.3)", scan.phi_scan ? scan.omega : start, scan.kappa,
                  scan.phi_scan ? start : scan.phi) +
              "\n";
      text += "cassette rotx   0.000 roty   0.000 2 theta   0.000\n";
      // Numbering restarts in each scan, so scans need different prefixes; with equal ones
      // write_files would replace earlier files by later ones.
      set.files.emplace_back(file_name(scan, f + 1), text);
    }
    set.scan_frames.emplace_back(frame_base + 1, frame_base + scan.frames);
    frame_base += scan.frames;
  }
  set.counts.frames = frame_base;

  // What a conversion with the default instructions must count.
  Counts& c = set.counts;
  // These pointers stay valid only while set.records does not grow, so no record may be added from
  // here on.
  std::vector<const Record*> partials;
  for (const Record& r : set.records) {
    ++c.measurements;
    if (r.partial) {
      ++c.partial;
      partials.push_back(&r);
      continue;
    }
    ++c.full;
    // The chi test comes first, so a record outside both limits counts as high_chi and not as
    // low_incidence.
    if (r.chi > 10)
      ++c.high_chi;
    else if (r.incidence_cos < set.min_incidence_cos)
      ++c.low_incidence;
    else
      ++c.written;
  }
  c.measurements += 0;  // negative-sigma lines are dropped by the reader and not counted as measurements
  std::sort(partials.begin(), partials.end(), [](const Record* a, const Record* b) {
    return std::tie(a->h, a->k, a->l, a->frame) < std::tie(b->h, b->k, b->l, b->frame);
  });
  const auto edge = [&](int frame) {
    for (const auto& [first, last] : set.scan_frames)
      if (frame == first || frame == last) return true;
    return false;
  };
  // The sort has put equal written indices side by side in frame order. A group is a run of
  // consecutive frames: 4, 5 and 9 form a pair and a single.
  for (std::size_t i = 0; i < partials.size();) {
    std::size_t j = i + 1;
    while (j < partials.size() && partials[j]->h == partials[i]->h && partials[j]->k == partials[i]->k &&
           partials[j]->l == partials[i]->l && partials[j]->frame == partials[j - 1]->frame + 1)
      ++j;
    const int n = static_cast<int>(j - i);
    // Slot n - 1 holds groups of n frames and the last slot takes 10 or more: 3 goes to slot 2, 14
    // to slot 9.
    ++c.frames_spanned[static_cast<std::size_t>(std::min(n, 10) - 1)];
    // Single-frame partials enter none of the classes below. The edge test takes precedence over
    // the incidence test, which can read the first record because the pieces of one crossing share
    // their cosine.
    if (n >= 2) {
      ++c.summed;
      if (edge(partials[i]->frame) || edge(partials[j - 1]->frame))
        ++c.scan_edge;
      else if (partials[i]->incidence_cos < set.min_incidence_cos)
        ++c.low_incidence;
      else
        ++c.written;
    }
    i = j;
  }
  return set;
}

// The folder must already exist, as opening a stream does not create it. A failure throws at that
// file and leaves the ones written before it in place.
void write_files(const DenzoSet& set, const std::filesystem::path& folder) {
  for (const auto& [name, text] : set.files) {
    // Binary mode keeps line ends as single newlines on Windows too.
    std::ofstream out(folder / name, std::ios::binary);
    out << text;
    if (!out) throw std::runtime_error((folder / name).string() + ": cannot be written");
  }
}

}  // namespace denzo_data
