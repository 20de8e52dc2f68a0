/*
 * Turns observed amplitudes into normalised E values on an absolute scale and prints the tables
 * that go with them. NORMAL drives the work: it reads the directives, normal_terms builds one term
 * per reflection, wilson_plot fits scale and temperature factor over shells of s², rescale brings
 * the weighted mean E² to 1, and store_e_values puts the result into the list, which is then
 * sorted by E. Terms, E² values and records share one index until that sort, so steps that pair
 * them must come before it. A fragment run ends in partial_structure_pass instead of the usual
 * reflection listing.
 */
#include "wkob92/normal.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <ostream>
#include <set>
#include <sstream>
#include <string>

#include "fortio/whole_number.hpp"
#include "wkob92/job.hpp"
#include "wkob92/listing_line.hpp"
#include "wkob92/pseudo.hpp"
#include "wkob92/wilson_print.hpp"

namespace wkob92 {

namespace {

constexpr const char* legend[6] = {
    "no    = number of observed reflections",
    "nu    = number of unobserved reflections",
    "nt    = no+nu",
    "zmax  = maximum value of z for unobserved reflections",
    "zmed  = average value of z for unobserved reflections",
    "sigma = standard deviation",
};

}  // namespace

// Grows with the logarithm of the reflection count: 2000 reflections give 8·log10(100.5) = 16.02,
// cut to 16. Counts below 100 are taken as 100, which gives 5; without that floor an empty list
// would reach the logarithm of 0.5, a negative number.
int wilson_point_count(int reflections) {
  const int n = static_cast<int>(8.0 * std::log10(0.05 * std::max(reflections, 100) + 0.5));
  return std::clamp(n, 1, max_wilson_points);
}

// Regularised lower incomplete gamma function P(a, x) for a > 0. With a = 1 it is 1 - exp(-x), so
// P(1, 0.2231) = 0.2, the share of acentric intensities with z below 0.2231. An x of zero or less
// returns 0 before the logarithm is taken.
double lower_gamma_p(double a, double x) {
  if (x <= 0.0) return 0.0;
  // The factor x^a·e^-x / Γ(a) is formed as a logarithm so that its parts cannot overflow or
  // underflow before they are combined.
  const double log_front = a * std::log(x) - x - std::lgamma(a);
  // The power series converges quickly while x is below about a + 1; beyond that the continued
  // fraction does, so the two branches share the range between them.
  if (x < a + 1.0) {
    double term = 1.0 / a, sum = term;
    for (int n = 1; n < 500 && std::abs(term) > std::abs(sum) * 1e-15; ++n) {
      term *= x / (a + n);
      sum += term;
    }
    return sum * std::exp(log_front);
  }
  // Continued fraction of the upper function (modified Lentz).
  constexpr double tiny = 1e-300;
  // Here h collects the value as a product of the ratios delta, and a denominator that comes out
  // near zero is replaced by tiny so that the next division stays finite.
  double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
  for (int i = 1; i < 500; ++i) {
    const double an = -i * (i - a);
    b += 2.0;
    d = an * d + b;
    if (std::abs(d) < tiny) d = tiny;
    c = b + an / c;
    if (std::abs(c) < tiny) c = tiny;
    d = 1.0 / d;
    const double delta = d * c;
    h *= delta;
    if (std::abs(delta - 1.0) < 1e-15) break;
  }
  // The fraction yields the upper function Q(a, x), hence the complement.
  return 1.0 - std::exp(log_front) * h;
}

// Solves erf(y) = p. erf approaches ±1 only in the limit, so p at or beyond those ends returns an
// infinity rather than running into the logarithm of zero or of a negative number.
double inverse_erf(double p) {
  if (p <= -1.0) return -std::numeric_limits<double>::infinity();
  if (p >= 1.0) return std::numeric_limits<double>::infinity();
  // Start from Winitzki's closed form, then polish with Newton steps on erf.
  constexpr double a = 0.147;
  const double ln = std::log(1.0 - p * p);
  const double t = 2.0 / (M_PI * a) + ln / 2.0;
  double y = std::copysign(std::sqrt(std::sqrt(t * t - ln / a) - t), p);
  // The divisor is the derivative of erf, 2/√π·exp(-y²). Four steps suffice because the closed
  // form already starts close to the root.
  for (int i = 0; i < 4; ++i) y -= (std::erf(y) - p) / (2.0 / std::sqrt(M_PI) * std::exp(-y * y));
  return y;
}

// Estimates what the unobserved reflections of one shell would measure, on the assumption that
// they are the weakest ones and that z = E² follows the ideal distribution. The fraction missing
// fixes the cutoff zmax, and the distribution cut off there gives the mean zmed and the spread
// sigma. An early return leaves these three at the defaults of UnobservedShell, which rescale and
// wilson_plot detect by testing zmed.
UnobservedShell unobserved_shell(int observed, int unobserved, bool centric) {
  UnobservedShell out;
  out.observed = observed;
  out.unobserved = unobserved;
  const int total = observed + unobserved;
  out.ratio = total > 0 ? static_cast<float>(unobserved) / total : 0.0f;
  if (observed <= 0) return out;
  const double q = static_cast<double>(total) / observed;
  // No estimate is made while the unobserved reflections amount to at most 5 % of the observed
  // ones: 100 observed with 5 unobserved stop here, 100 with 6 go on.
  if (q <= 1.05) return out;
  double zmax;
  std::array<double, 3> a;
  if (centric) {
    // In the centric distribution the fraction below z is erf(√(z/2)). Setting that equal to the
    // unobserved ratio and solving for z gives 2y².
    const double y = inverse_erf(out.ratio);
    zmax = 2.0 * y * y;
    a = {0.5, 1.5, 2.5};
  } else {
    // In the acentric distribution the fraction below z is 1 - exp(-z), so the cutoff is
    // ln(total/observed). With 80 observed and 20 unobserved, zmax = ln 1.25 = 0.223.
    zmax = std::log(q);
    a = {1.0, 2.0, 3.0};
  }
  const double p1 = lower_gamma_p(a[0], zmax), p2 = lower_gamma_p(a[1], zmax), p3 = lower_gamma_p(a[2], zmax);
  // Mean of z below the cutoff: the first moment up to zmax over the fraction up to zmax. The
  // acentric example of 80 and 20 gives 0.0215 / 0.2 = 0.107, close to half of zmax.
  const double zmed = p2 / p1;
  // Mean of z² over the whole distribution: 3 for centric, 2 for acentric. It scales p3 to the
  // second moment from which the variance is taken.
  const double k = centric ? 3.0 : 2.0;
  out.zmax = static_cast<float>(zmax);
  out.zmed = static_cast<float>(zmed);
  // For very small zmax the two terms nearly cancel and rounding can leave a negative difference,
  // so it is held at zero before the root. The acentric example of 80 and 20 gives a sigma of
  // about 0.064.
  out.sigma = static_cast<float>(std::sqrt(std::max(0.0, k * p3 / p1 - zmed * zmed)));
  return out;
}

// Returns one term per record in the same order, which store_e_values and NORMAL rely on when they
// index both together. The shell is filled in later by wilson_plot.
std::vector<NormalTerm> normal_terms(const std::vector<Reflection>& records, const CrystalData& crystal,
                                     const SymmetryData& symmetry, const std::vector<Species>& species) {
  std::vector<NormalTerm> terms;
  terms.reserve(records.size());
  std::vector<std::array<int, 3>> images;
  images.reserve(2 * symmetry.operators.size());
  const float n_lat = std::max(symmetry.multiplicity, 1.0f);
  for (const Reflection& r : records) {
    NormalTerm t;
    const int hkl[3] = {r.hkl.h, r.hkl.k, r.hkl.l};
    t.s2 = s_squared(crystal, hkl[0], hkl[1], hkl[2]);
    images.clear();
    for (const SymOp& op : symmetry.operators) {
      std::array<int, 3> image{};
      // The indices multiply the rotation as a row vector, h' = h·R, which is how reflection
      // indices transform when coordinates transform by R.
      for (std::size_t j = 0; j < 3; ++j)
        for (std::size_t i = 0; i < 3; ++i) image[j] += hkl[i] * op.rot[i][j];
      images.push_back(image);
      // The negated indices join the set because Friedel mates have equal intensity in this count.
      images.push_back({-image[0], -image[1], -image[2]});
    }
    std::sort(images.begin(), images.end());
    // std::unique needs the sorted order to find repeats. The number of distinct images is the
    // weight, so a general reflection stands for more of the reciprocal lattice than one on a
    // symmetry element: with the identity alone, (1 2 3) weighs 2 and (0 0 0) weighs 1.
    t.weight = static_cast<int>(std::unique(images.begin(), images.end()) - images.begin());
    // Epsilon and n_lat are divisors of the intensity below, so both are held at 1 or more.
    t.epsilon = std::max(symmetry.group.epsilon({hkl[0], hkl[1], hkl[2]}), 1);
    double sigma_sum = 0.0;
    for (const Species& s : species) {
      // Sum of f² over the cell content at this s²: the mean intensity expected from atoms at
      // random positions, before temperature factor and scale.
      const double f = s.scattering(t.s2);
      sigma_sum += s.in_cell * f * f;
    }
    // A negative sigma marks a reflection as unobserved; a sigma of zero still counts as observed.
    // The stored F of an unobserved one is ignored here, and rescale gives it an estimate instead.
    t.observed = r.sigma >= 0.0f;
    t.intensity = t.observed ? r.f * r.f : 0.0f;
    // The lower limit on sigma_sum keeps the division finite when the species list is empty or
    // contributes nothing.
    t.normalised = static_cast<float>(t.intensity / (n_lat * t.epsilon * std::max(sigma_sum, 1e-6)));
    terms.push_back(t);
  }
  return terms;
}

WilsonPlot wilson_plot(std::vector<NormalTerm>& terms, int npts, float lattice_points, bool centric) {
  WilsonPlot plot;
  plot.npts = npts = std::clamp(npts, 1, max_wilson_points);
  for (const NormalTerm& t : terms) plot.s2max = std::max(plot.s2max, t.s2);
  // A high starting value that the minimum over observed reflections replaces. rescale takes half
  // of that minimum for unobserved reflections in shells without an estimate.
  plot.shell_min.fill(99.9f);
  struct Sums {
    // a sums the normalised intensities with the fragment's term where there is one, bw those
    // without it, c the s² values and d the intensities. These sums are weighted by the number of
    // equivalents.
    double count = 0, a = 0, bw = 0, c = 0, d = 0, unobserved_s2 = 0;
    int observed = 0, unobserved = 0;
  };
  std::array<Sums, max_wilson_points> shells{};
  bool any_unobserved = false;
  const double scale = plot.s2max > 0.0f ? npts / static_cast<double>(plot.s2max) : 0.0;
  for (NormalTerm& t : terms) {
    // Clamped at both ends: a reflection at s2max, or an s² rounded past it, stays in the last shell.
    t.shell = std::clamp(static_cast<int>(t.s2 * scale), 0, npts - 1);
    Sums& s = shells[static_cast<std::size_t>(t.shell)];
    if (!t.observed) {
      s.unobserved += t.weight;
      s.unobserved_s2 += t.weight * static_cast<double>(t.s2);
      any_unobserved = true;
      continue;
    }
    // With a known fragment the plot follows the rest of the structure (normalised is then its share
    // of the intensity), while the fragment's own term is what the unobserved correction scales.
    const float with_fragment = t.fragment >= 0.0f ? t.fragment : t.normalised;
    s.observed += t.weight;
    s.a += t.weight * static_cast<double>(with_fragment);
    s.bw += t.weight * static_cast<double>(t.normalised);
    s.c += t.weight * static_cast<double>(t.s2);
    s.d += t.weight * static_cast<double>(t.intensity) / (lattice_points * t.epsilon);
    float& m = plot.shell_min[static_cast<std::size_t>(t.shell)];
    m = std::min(m, with_fragment);
  }
  for (Sums& s : shells) s.count = s.observed;
  // A single unobserved reflection switches the correction on for all shells, so plot.unobserved
  // is either empty or holds exactly npts entries. The bounds tests in rescale and store_e_values
  // rest on this.
  if (any_unobserved) {
    for (int k = 0; k < npts; ++k) {
      Sums& s = shells[static_cast<std::size_t>(k)];
      const UnobservedShell u = unobserved_shell(s.observed, s.unobserved, centric);
      plot.unobserved.push_back(u);
      if (u.zmed > 0.0f && s.observed > 0) {
        const double p1 = lower_gamma_p(centric ? 0.5 : 1.0, u.zmax);
        const double p2 = lower_gamma_p(centric ? 1.5 : 2.0, u.zmax);
        // g is the estimated intensity of the unobserved part over the expected intensity of the
        // observed part. In the acentric example of 80 and 20, the parts are 20 · 0.1074 = 2.15
        // and 80 · 1.2231 = 97.85, so g = 0.022; together they make 100, a mean z of 1.
        const double g = (s.unobserved * static_cast<double>(u.zmed)) / (s.observed * (1.0 - p2) / (1.0 - p1));
        s.a *= 1.0 + g;
      }
      // The s² sum and the count take in the unobserved reflections together, so that the mean s²
      // of a point still divides matching numbers.
      s.c += s.unobserved_s2;
      s.bw = s.a;
      s.count = s.observed + s.unobserved;
    }
  }
  double sxx = 0, sx = 0, sxy = 0, sy = 0, sw = 0;
  const double delta = plot.s2max / npts;
  for (int p = 0; p < npts; ++p) {
    const Sums& s = shells[static_cast<std::size_t>(p)];
    // A shell without observed reflections, or with next to no intensity, has no usable logarithm.
    // The plot is given up here with ok not set, and fit_wilson reports it unless B was given.
    if (s.observed == 0 || s.a < 1e-6 || s.bw < 1e-6) return plot;
    Sums m = s;
    // A point joins its shell with the following one, so neighbouring points overlap and the curve
    // is smoothed. The last point has the final shell alone. With s2max 0.4 and 10 shells, point 0
    // covers 0 to 0.08 and point 9 covers 0.36 to 0.40, which is why high is capped at s2max.
    if (p + 1 < npts) {
      const Sums& n = shells[static_cast<std::size_t>(p + 1)];
      m.count += n.count;
      m.a += n.a;
      m.bw += n.bw;
      m.c += n.c;
      m.d += n.d;
    }
    const double w = 1.0 / std::max(m.count, 1.0);
    WilsonPoint pt;
    pt.low = static_cast<float>(p * delta);
    pt.high = static_cast<float>(std::min((p + 2) * delta, static_cast<double>(plot.s2max)));
    pt.count = static_cast<int>(m.count);
    // The fit uses the logarithm of bw, the debye column; the wilson column from a is kept for
    // listing and is not fitted.
    const double x = m.c * w, y = std::log(m.bw * w);
    pt.mean_s2 = static_cast<float>(x);
    pt.mean_intensity = static_cast<float>(m.d * w);
    pt.mean_normalised = static_cast<float>(m.bw * w);
    pt.debye = static_cast<float>(y);
    pt.wilson = static_cast<float>(std::log(m.a * w));
    plot.points.push_back(pt);
    // Points are weighted by their reflection count, so a sparsely filled shell pulls less on the
    // line.
    sxx += m.count * x * x;
    sx += m.count * x;
    sxy += m.count * x * y;
    sy += m.count * y;
    sw += m.count;
  }
  // Two rows of three, in the order list_wilson prints them: factor of the slope, factor of the
  // intercept, right-hand side.
  plot.normal_equations = {sxx, sx, sxy, sx, sw, sy};
  const double det = sw * sxx - sx * sx;
  // Written as a negated comparison so that a determinant that is not a number is turned away as
  // well as zero, which arises when the points share one s².
  if (!(std::abs(det) > 0.0)) return plot;
  plot.slope = (sw * sxy - sx * sy) / det;
  plot.intercept = (sxx * sy - sx * sxy) / det;
  // The model is normalised intensity = (1/scale)·exp(-2B·s²), so the intercept is -ln(scale) and
  // the slope is -2B. A slope of -6 and an intercept of 0.5 give B = 3 and scale = 0.607.
  plot.scale = static_cast<float>(std::exp(-plot.intercept));
  plot.b = static_cast<float>(-plot.slope / 2.0);
  plot.ok = true;
  return plot;
}

// Applies scale and B to obtain E², then multiplies by one factor so that the weighted mean
// becomes exactly 1 up to rounding, and returns that factor. Weights 2 and 4 with values 1 and 2
// sum to 10 over a weight of 6, so the factor is 0.6 and the values become 0.6 and 1.2. When the
// sum is not positive the factor stays 1.
float rescale(const std::vector<NormalTerm>& terms, WilsonPlot& plot, std::vector<float>& e2) {
  e2.resize(terms.size());
  double s1 = 0.0, s0 = 0.0;
  for (std::size_t i = 0; i < terms.size(); ++i) {
    const NormalTerm& t = terms[i];
    float z;
    if (t.observed) {
      z = static_cast<float>(plot.scale * t.normalised * std::exp(2.0 * plot.b * t.s2));
    } else {
      const auto k = static_cast<std::size_t>(t.shell);
      // The substitute is written back into the plot, so it is computed once per shell and later
      // reflections of that shell find it ready.
      if (k < plot.unobserved.size() && plot.unobserved[k].zmed <= 0.0f)
        plot.unobserved[k].zmed = 0.5f * plot.shell_min[k];
      z = k < plot.unobserved.size() ? plot.unobserved[k].zmed : 0.0f;
    }
    e2[i] = z;
    s1 += t.weight * static_cast<double>(z);
    s0 += t.weight;
  }
  const float f = s1 > 0.0 ? static_cast<float>(s0 / s1) : 1.0f;
  for (float& z : e2) z *= f;
  return f;
}

void list_wilson(std::ostream& out, const WilsonPlot& plot, int print_level) {
  if (!plot.unobserved.empty()) {
    out << "\n shell   no   nu   nu/nt    zmax    zmed   sigma             legenda:\n\n";
    for (std::size_t k = 0; k < plot.unobserved.size(); ++k) {
      const UnobservedShell& u = plot.unobserved[k];
      out << listing_line(" %5d%5d%5d%8.3f%8.3f%8.3f%8.3f", static_cast<int>(k + 1), u.observed, u.unobserved,
                          static_cast<double>(u.ratio), static_cast<double>(u.zmax), static_cast<double>(u.zmed),
                          static_cast<double>(u.sigma));
      // The legend is printed to the right of the first six shells, one line per row, so a plot
      // with fewer shells shows fewer legend lines.
      if (k < 6) out << "            " << listing_line("%-53s", legend[k]);
      out << '\n';
    }
  }
  if (print_level <= 0) return;
  out << "\n\n\n                    least squares plot\n\n range      rho=(sinth/lam)**2      number      mean rho"
         "       mean i       mean exp(-2*b*rho)*E**2   debye       wilson\n";
  for (std::size_t p = 0; p < plot.points.size(); ++p) {
    const WilsonPoint& w = plot.points[p];
    out << listing_line(
        " %3d%15.4f  -%8.4f%11d%14.4f%14.1f%23.4f%15.4f%13.4f\n", static_cast<int>(p + 1), static_cast<double>(w.low),
        static_cast<double>(w.high), w.count, static_cast<double>(w.mean_s2), static_cast<double>(w.mean_intensity),
        static_cast<double>(w.mean_normalised), static_cast<double>(w.debye), static_cast<double>(w.wilson));
  }
  const auto& n = plot.normal_equations;
  out << "0normal equations\n";
  for (int row = 0; row < 2; ++row)
    out << listing_line(" %11.3E * slope +%11.3E * intercept =%11.3E\n", n[3 * row], n[3 * row + 1], n[3 * row + 2]);
  out << listing_line("\nslope =%8.4f    intercept =%8.4f    temperature factor (b) =%8.4f    scale =%8.4f\n",
                      plot.slope, plot.intercept, static_cast<double>(plot.b), static_cast<double>(plot.scale))
      << std::string(51, ' ') << "f(absolute)**2 = scale*f(observed)**2\n";
}

// Adds one reflection to the running sums that list_e_statistics prints. Shells, z bins and
// moments are weighted by w, whereas e_counts counts reflections singly.
void EStatistics::add(float s, float e, int w) {
  // An E that is no number (from an overflowed intensity) has no place in the distribution.
  if (!std::isfinite(e)) return;
  const double z = static_cast<double>(e) * e;
  // A damaged reflection file can leave sin(theta)/lambda no number: such a reflection counts in the first shell.
  const float ratio = s_max > 0.0f ? 10.0f * s / s_max : 0.0f;
  // A reflection at s_max has ratio 10 and is clamped into the tenth shell. The clamp comes before
  // the conversion because turning an out-of-range float into an int is undefined.
  const auto shell =
      static_cast<std::size_t>(std::isfinite(ratio) ? static_cast<int>(std::clamp(ratio, 0.0f, 9.0f)) : 0);
  shell_weight[shell] += w;
  shell_e2[shell] += w * z;
  if (z < 1.0) {
    // Ten bins of width 0.1 cover z below 1, and fifteen of width 0.2 follow up to 4. For z = 1.3
    // the index is (13 + 1 - 9) / 2 + 9 = 11, the bin from 1.2 to 1.4. Larger z enters no bin but
    // does count in weight, so the cumulative column may end below 1.
    z_bins[static_cast<std::size_t>(std::clamp(static_cast<int>(10.0 * z), 0, 9))] += w;
  } else if (z < 4.0) {
    z_bins[static_cast<std::size_t>(std::min(24, (static_cast<int>(10.0 * z) + 1 - 9) / 2 + 9))] += w;
  }
  const double a = std::abs(e), d = z - 1.0;
  // The order must match moment_label and the rows of theory, since the three are read with the
  // same index.
  const double terms[10] = {a,         z,           a * z, z * z,     a * z * z,
                            z * z * z, std::abs(d), d * d, d * d * d, std::abs(d * d * d)};
  for (std::size_t i = 0; i < 10; ++i) moments[i] += w * terms[i];
  weight += w;
  // Bins of 0.1 in |E|, with everything from 2.5 upwards in bin 25. Values below 0.1 are left out,
  // as the listing of counts starts well above them.
  const int bin = a < 2.5 ? static_cast<int>(10.0 * a) : 25;
  if (bin > 0) ++e_counts[static_cast<std::size_t>(bin)];
}

namespace {

// Rows follow the moments of EStatistics::add; columns are acentric, centric and hypercentric.
constexpr double theory[10][3] = {
    {0.886, 0.798, 0.718}, {1.000, 1.000, 1.000}, {1.329, 1.596, 1.916}, {2.000, 3.000, 4.500}, {3.323, 6.383, 12.26},
    {6.000, 15.000, 37.5}, {0.736, 0.968, 1.145}, {1.000, 2.000, 3.5},   {2.000, 8.000, 26.0},  {2.415, 8.691, 26.903}};
// Tabulated at the upper limits of the z bins, 0.1 to 1.0 and then 1.2 to 4.0, so the index is
// that of z_bins.
constexpr double hyper_nz[25] = {0.368, 0.463, 0.526, 0.574, 0.612, 0.643, 0.670, 0.694, 0.715,
                                 0.733, 0.765, 0.791, 0.813, 0.832, 0.848, 0.863, 0.875, 0.886,
                                 0.896, 0.905, 0.913, 0.920, 0.926, 0.932, 0.938};
constexpr const char* moment_label[10] = {
    "      mod(E)       ", "       E**2        ", "       E**3        ", "       E**4        ", "       E**5        ",
    "       E**6        ", "   mod(E**2-1)     ", "   (E**2-1)**2     ", "   (E**2-1)**3     ", " (mod(E**2-1))**3  "};

// The mark of the theoretical value closest to the observed one; on equal distance the first wins.
std::string marks(double observed, const double (&values)[3]) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < 3; ++i)
    if (std::abs(values[i] - observed) < std::abs(values[best] - observed)) best = i;
  std::string out;
  for (std::size_t i = 0; i < 3; ++i) out += (i == best ? "*" : " ") + std::string("  ");
  return out;
}

// The centric cumulative distribution erf(√(z/2)) by a three-term rational approximation. The
// exponential is exp(-x²) with x² = z/2. At z = 1 the result is about 0.683.
double centric_nz(double z) {
  const double x = std::sqrt(z / 2.0), t = 1.0 / (1.0 + 0.47047 * x);
  return 1.0 - t * (0.34802 + t * (-0.09588 + 0.74786 * t)) * std::exp(-z / 2.0);
}

}  // namespace

void list_e_statistics(std::ostream& out, const EStatistics& st) {
  // With no weight at all the factor is 0, so the averages print as zeros instead of dividing by
  // zero.
  const double w = st.weight > 0.0 ? 1.0 / st.weight : 0.0;
  out << "\n"
      << std::string(40, ' ') << "***   final statistics section   ***\n\n " << std::string(35, ' ')
      << "distribution of <E**2> with sin(theta)/lambda\n sinth/lam";
  for (int j = 1; j <= 10; ++j) out << listing_line("%10.4f", j * static_cast<double>(st.s_max) / 10.0);
  out << "\n   <E**2> ";
  for (std::size_t j = 0; j < 10; ++j)
    out << listing_line("%10.4f", st.shell_weight[j] > 0.0 ? st.shell_e2[j] / st.shell_weight[j] : 0.0);
  out << "\n   number";
  for (std::size_t j = 0; j < 10; ++j) out << listing_line("%10d", static_cast<int>(st.shell_weight[j]));
  const std::string columns = std::string(24, ' ') + "all data    acentric     centric  hypercentric   a. c. h.";
  out << "\n\n\n\n"
      << std::string(44, ' ') << "average values\n\n    average\n"
      << std::string(43, ' ') << "numeric" << std::string(23, ' ') << "graphic\n\n"
      << columns << '\n';
  for (std::size_t i = 0; i < 10; ++i) {
    const double observed = st.moments[i] * w;
    // E² has the same theoretical value, 1, in the three columns, so no closest one can be marked
    // and blanks keep the column width.
    out << ' ' << moment_label[i]
        << listing_line("%12.3f%12.3f%12.3f%12.3f", observed, theory[i][0], theory[i][1], theory[i][2]) << "      "
        << (i == 1 ? std::string(9, ' ') : marks(observed, theory[i])) << '\n';
  }
  std::string z_columns = columns;
  // Replaces a blank in the leading padding, so the other headings keep their positions.
  z_columns[6] = 'z';
  out << '\n' << std::string(33, ' ') << "n(z) cumulative probability distribution\n\n" << z_columns << '\n';
  double cumulative = 0.0;
  for (std::size_t j = 0; j < 25; ++j) {
    cumulative += st.z_bins[j] * w;
    // Upper limit of bin j: 1.0 for j = 9, 1.2 for j = 10 and 4.0 for j = 24. The cumulative sum
    // already includes bin j, so it belongs to this limit.
    const double z = j < 10 ? 0.1 * static_cast<double>(j + 1) : 1.0 + 0.2 * static_cast<double>(j - 9);
    const double values[3] = {1.0 - std::exp(-z), centric_nz(z), hyper_nz[j]};
    out << listing_line(" %7.1f           %12.3f%12.3f%12.3f%12.3f", z, cumulative, values[0], values[1], values[2])
        << "      " << marks(cumulative, values) << '\n';
  }
  // Counts from the top: the number of reflections with |E| at least 0.1 j.
  std::array<int, 26> at_least{};
  // Runs downwards because each entry adds its own bin to the total of the entry above it; bin 25
  // starts the sum.
  for (int j = 25; j >= 1; --j)
    at_least[static_cast<std::size_t>(j)] =
        st.e_counts[static_cast<std::size_t>(j)] + (j < 25 ? at_least[static_cast<std::size_t>(j + 1)] : 0);
  out << "\n\n" << std::string(38, ' ') << "distribution of E - number of E's .gt. limit\n\n  E   ";
  for (int j = 7; j <= 25; ++j) out << listing_line("%6.1f", 0.1 * j);
  out << "\n  no. ";
  for (std::size_t j = 7; j <= 25; ++j) out << listing_line("%6d", at_least[j]);
  out << '\n';
}

// Prints how many F values exceed multiples of sigma and at which F each tenth of the observed
// data ends. Returns the F at the seventh tenth, or nullopt with fewer than ten observed
// reflections. Percentages refer to all records, the unobserved ones included, so the last column
// can stay below 100.
std::optional<float> list_f_tables(std::ostream& out, const ReflectionList& list) {
  const auto n = static_cast<double>(list.records.size());
  const auto percent = [&](int count) { return n > 0.0 ? static_cast<int>(std::lround(100.0 * count / n)) : 0; };
  if (list.header.sigma_usable > 0) {
    std::array<int, 10> above{};
    for (const Reflection& r : list.records)
      for (std::size_t j = 0; j < above.size(); ++j)
        if (r.sigma > 0.0f && r.sigma * 0.5f * static_cast<float>(j + 1) < r.f) ++above[j];
    out << "\n\n" << std::string(35, ' ') << "number and percentage of  F's > param * sigma(F)\n\n     number";
    for (int c : above) out << listing_line("%8d", c);
    out << "\n percentage";
    for (int c : above) out << listing_line("%7d%%", percent(c));
    out << "\n      param";
    for (std::size_t j = 0; j < above.size(); ++j) out << listing_line("%8.2f", 0.5 * static_cast<double>(j + 1));
    out << '\n';
  }
  // Unobserved reflections that the data command generated carry a negative sigma.
  std::vector<float> observed;
  for (const Reflection& r : list.records)
    if (r.sigma >= 0.0f) observed.push_back(r.f);
  std::sort(observed.begin(), observed.end(), std::greater<>());
  // Ranks are whole multiples of a tenth, rounded down: 57 observed reflections give a step of 5
  // and ranks 5 to 50, leaving the weakest 7 outside the table.
  const std::size_t step = observed.size() / 10;
  std::vector<std::size_t> ranks;
  for (std::size_t i = 1; i <= 10 && step > 0; ++i) ranks.push_back(i * step);
  out << "\n\n" << std::string(35, ' ') << "number and percentage of  F's > limit \n\n     number";
  for (std::size_t r : ranks) out << listing_line("%8d", static_cast<int>(r));
  out << "\n percentage";
  for (std::size_t r : ranks) out << listing_line("%7d%%", percent(static_cast<int>(r)));
  out << "\n      limit";
  for (std::size_t r : ranks) out << listing_line("%8.2f", static_cast<double>(observed[r - 1]));
  out << '\n';
  if (step == 0) return std::nullopt;
  // With 57 observed reflections this is index 34, the 35th largest F.
  return observed[7 * step - 1];
}

// Formats F over sigma right-aligned in width characters, or blanks when the list has no usable
// sigmas. Keeping the width constant in every branch is what holds the columns of both reflection
// listings in line.
std::string fo_sigma_field(float f, float sigma, bool sigma_usable, int width) {
  if (!sigma_usable) return std::string(static_cast<std::size_t>(width), ' ');
  // A sigma of zero or less stands in for the ratio itself: a negative one selects the "gen. "
  // text and zero prints as 0.00 without a division.
  const float r = sigma > 0.0f ? f / sigma : sigma;
  std::string text;
  if (r < 0.0f)
    text = "gen. ";
  else if (r > 6.0f)
    text = ">6";
  else
    return listing_line("%*.2f", width, static_cast<double>(r));
  return std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(text.size()))), ' ') + text;
}

// Prints the front and the end of the list, so the records must already be sorted by descending E,
// as NORMAL does before the call.
void list_chosen_reflections(std::ostream& out, const ReflectionList& list) {
  const ReflectionHeader& h = list.header;
  const int n = static_cast<int>(list.records.size());
  const int nref = std::clamp(h.largest_e_count, 0, n);
  // The weak group may take only what the strong group leaves, so the two ranges cannot overlap
  // and both indices stay inside the list.
  const int nzro = std::clamp(h.nzro, 0, n - nref);
  const bool phases = h.known_phases != 0;
  const int per_line = phases ? 3 : 4;
  auto header = [&] {
    if (phases)
      for (int i = 0; i < 3; ++i) out << "   code   h  k  l   E    phase  fo/sig. ";
    else {
      out << ' ';
      for (int i = 0; i < 4; ++i) out << " code  h  k  l   E     fo/sig. ";
    }
    out << '\n';
  };
  auto entries = [&](int first, int count) {
    int on_line = 0;
    for (int i = first; i < first + count; ++i) {
      const Reflection& r = list.records[static_cast<std::size_t>(i)];
      const std::string field = fo_sigma_field(r.f, r.sigma, h.sigma_usable > 0, 7);
      if (on_line == 0 && !phases) out << ' ';
      if (phases)
        out << listing_line("%7d %3d%3d%3d%7.3f%5d", i + 1, r.hkl.h, r.hkl.k, r.hkl.l, static_cast<double>(r.key),
                            (r.phase_word % 32768) / 32)
            << field << "    ";
      else
        out << listing_line("%5d%3d%3d%3d%7.3f", i + 1, r.hkl.h, r.hkl.k, r.hkl.l, static_cast<double>(r.key)) << field
            << "   ";
      if (++on_line == per_line) {
        out << '\n';
        on_line = 0;
      }
    }
    if (on_line > 0) out << '\n';
  };
  out << listing_line("\n\n\n %6d  largest E-values to phase\n\n", nref);
  header();
  entries(0, nref);
  out << listing_line("\n%6d  smallest E-values for psi0 and negative quartets\n\n", nzro);
  header();
  entries(n - nzro, nzro);
}

void list_fragment_reflections(std::ostream& out, const ReflectionList& list) {
  const ReflectionHeader& h = list.header;
  const int n = static_cast<int>(list.records.size());
  const int nref = std::clamp(h.largest_e_count, 0, n);
  const int nzro = std::clamp(h.nzro, 0, n - nref);
  const bool phases = h.known_phases != 0;
  const int per_line = phases ? 2 : 3;
  auto header = [&] {
    out << ' ';
    for (int i = 0; i < per_line; ++i)
      out << (phases ? "code    h  k  l   E'    E'p   phip    E   phi  fo/sig.     "
                     : "code  h  k  l   E'  E'p phip   E  fo/sig. ");
    out << "\n\n";
  };
  auto entries = [&](int first, int count) {
    int on_line = 0;
    for (int i = first; i < first + count; ++i) {
      const Reflection& r = list.records[static_cast<std::size_t>(i)];
      // Undoes the packing of two values in thousandths, the first multiplied by 32768. A packed
      // value of 9830650 splits into 300 and 250, so 0.300 and 0.250 are printed.
      const double whole = std::trunc(static_cast<double>(r.packed_ab) / 32768.0);
      const double e_unknown = whole * 0.001, e_fragment = (static_cast<double>(r.packed_ab) - 32768.0 * whole) * 0.001;
      const int fragment_phase = r.phase_word / 32768;
      const std::string field = fo_sigma_field(r.f, r.sigma, h.sigma_usable > 0, 6);
      if (on_line == 0) out << ' ';
      if (phases)
        out << listing_line("%4d  %3d%3d%3d%6.2f%6.2f%7d%6.2f%5d", i + 1, r.hkl.h, r.hkl.k, r.hkl.l, e_unknown,
                            e_fragment, fragment_phase, static_cast<double>(r.key),
                            (r.phase_word - fragment_phase * 32768) / 32)
            << field << std::string(6, ' ');
      else
        out << listing_line("%4d%3d%3d%3d%5.2f%5.2f%4d%6.2f", i + 1, r.hkl.h, r.hkl.k, r.hkl.l, e_unknown, e_fragment,
                            fragment_phase, static_cast<double>(r.key))
            << field << "   ";
      if (++on_line == per_line) {
        out << '\n';
        on_line = 0;
      }
    }
    if (on_line > 0) out << '\n';
  };
  out << listing_line(
      "\n\n\n%6d reflections with largest E values , associated pseudo-normalized E's and partial phases\n\n", nref);
  header();
  entries(0, nref);
  out << listing_line(
      "\n\n%5d reflections with weakest E values , associated pseudo-normalized E's and partial phases\n\n\n", nzro);
  header();
  entries(n - nzro, nzro);
}

// Accepts three forms: no numbers (mode 0), a single class number (that mode), or up to twelve
// numbers read in fours as three coefficients and a modulus. Returns false for anything else; the
// table may then already have been changed, so the request should not be used.
bool read_pseudo_request(const std::vector<double>& numbers, PseudoRequest& request) {
  request.table.fill(0);
  request.count = 0;
  if (numbers.empty()) {
    request.mode = 0;
    return true;
  }
  if (numbers.size() == 1) {
    // Fractions are cut towards zero, and a number that does not yield a whole one rejects the
    // directive.
    const std::optional<int> whole = fortio::whole_number(numbers[0], fortio::Rounding::toward_zero);
    if (!whole) return false;
    const int v = *whole;
    if (v < 2 || v > pseudo_table_classes) return false;
    request.mode = v;
    return true;
  }
  if (numbers.size() > 12) return false;
  // Conditions with a modulus are moved to the front so that a gap in the given ones never reaches the
  // analysis as a condition modulo 0.
  std::array<int, 12> given{};
  // Numbers not supplied stay 0, so an incomplete group of four has modulus 0 and is dropped
  // below.
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    const std::optional<int> whole = fortio::whole_number(numbers[i], fortio::Rounding::toward_zero);
    if (!whole) return false;
    given[i] = *whole;
  }
  for (std::size_t c = 0; c < 3; ++c) {
    // Given 1 0 0 0 0 1 0 2, the first condition has modulus 0 and is passed over, and 0 1 0 2
    // becomes the first row with count 1.
    if (given[4 * c + 3] == 0) continue;
    for (std::size_t j = 0; j < 4; ++j)
      request.table[static_cast<std::size_t>(4 * request.count) + j] = given[4 * c + j];
    ++request.count;
  }
  // Unused rows become 1 1 1 modulo 1, a condition that any integer indices fulfil, so they
  // exclude nothing.
  for (std::size_t c = static_cast<std::size_t>(request.count); c < 3; ++c)
    for (std::size_t j = 0; j < 4; ++j) request.table[4 * c + j] = 1;
  if (request.count == 0) return false;
  request.mode = 74;
  return true;
}

namespace {

// The directives of the normalisation, as read; the fragment groups' lines are kept for later, when the
// crystal lists are there to read them against.
struct NormalDirectives {
  int print_level = 0;
  std::optional<float> given_b;
  std::optional<int> requested_nref, requested_nzro;
  PseudoRequest pseudo;
  std::vector<std::string> lines;
  struct PartStart {
    std::size_t line;  // the line after the part directive
    std::string rest;
  };
  std::vector<PartStart> parts;
};

// nullopt after a directive fault, reported in the listing.
std::optional<NormalDirectives> read_normal_directives(Run& run, std::ostream& out) {
  // The directives are read completely before being interpreted, because the end of a group's atom
  // lines can be found only by looking at the line after them.
  NormalDirectives d;
  while (auto line = run.next_directive()) d.lines.push_back(*line);
  const std::vector<std::string>& lines = d.lines;
  std::size_t at = 0;
  while (at < lines.size()) {
    const std::string& line = lines[at++];
    std::istringstream words(line);
    std::string word;
    if (!(words >> word)) continue;
    // The lambda takes an unsigned char because std::tolower is undefined for negative character
    // values.
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::tolower(c); });
    const std::string key = word.substr(0, 4);
    if (key == "part") {
      std::string rest;
      std::getline(words, rest);
      // at has already moved past the directive, so it names the first line of the group, and
      // lines[at - 1] is the directive itself, which read_groups quotes in its message.
      d.parts.push_back({at, rest});
      // Skip the group's atom lines: they end at a line whose first word is longer than 2 characters.
      while (at < lines.size()) {
        std::istringstream next(lines[at]);
        std::string first;
        // The ending line is not consumed, so the outer loop reads it as the next directive. Blank
        // lines do not end the group.
        if ((next >> first) && first.size() > 2) break;
        ++at;
      }
      continue;
    }
    std::vector<double> numbers;
    double v = 0.0;
    while (words >> v) numbers.push_back(v);
    // Extraction stops at the end of the line or at a word that is not a number; eof tells the two
    // apart, so "nref 200x" is refused.
    const bool clean = words.eof();
    if (key == "nref" || key == "nzro" || key == "prin" || key == "bfac") {
      // A count or a level beyond the whole numbers of an int is an error in the directive as well.
      const std::optional<int> whole =
          numbers.size() == 1 ? fortio::whole_number(numbers[0], fortio::Rounding::toward_zero) : std::nullopt;
      // bfac may carry a fraction or exceed an int, so it is exempt from the whole-number test.
      // For the other three this test is what allows whole to be dereferenced below.
      if (!clean || numbers.size() != 1 || (key != "bfac" && !whole)) {
        out << " error in directive : " << line << '\n';
        return std::nullopt;
      }
      if (key == "nref")
        d.requested_nref = *whole;
      else if (key == "nzro")
        d.requested_nzro = *whole;
      else if (key == "prin")
        d.print_level = *whole;
      else
        d.given_b = static_cast<float>(numbers[0]);
    } else if (key == "pseu") {
      if (!clean || !read_pseudo_request(numbers, d.pseudo)) {
        out << " error in directive : " << line << '\n';
        return std::nullopt;
      }
    } else {
      out << " wrong directive on following line:\n" << line << '\n';
      return std::nullopt;
    }
  }
  return d;
}

// The fragment groups of the part directives (at most ten); nullopt after a fault, reported.
std::optional<std::vector<FragmentGroup>> read_groups(std::ostream& out, const NormalDirectives& d,
                                                      const CrystalData& crystal, const SymmetryData& symmetry) {
  std::vector<FragmentGroup> groups;
  for (const NormalDirectives::PartStart& p : d.parts) {
    if (groups.size() >= 10) {
      out << " error in directive : " << d.lines[p.line - 1] << '\n';
      return std::nullopt;
    }
    std::size_t next = p.line;
    // Hands out the lines from the start of this group onwards. next belongs to one pass of the
    // loop, so each group starts from its own recorded line.
    auto reader = [&]() -> std::optional<std::string> {
      if (next < d.lines.size()) return d.lines[next++];
      return std::nullopt;
    };
    FragmentGroup group;
    std::optional<std::string> after;
    if (auto bad = read_fragment_group(p.rest, reader, crystal, symmetry, group, after)) {
      out << " error in directive : " << *bad << '\n';
      return std::nullopt;
    }
    groups.push_back(std::move(group));
  }
  return groups;
}

// Which pass of a fragment run this is: 0 no fragment, -1 a fragment whose scale is still to be found
// (first pass), 1 the partial pass only. nullopt when the fragment cannot be used (reported) before
// list 7 is touched.
std::optional<int> fragment_pass(std::ostream& out, const ReflectionList& list, const std::vector<Species>& species,
                                 const SymmetryData& symmetry, const std::vector<FragmentGroup>& groups,
                                 NormalDirectives& d) {
  int partial = groups.empty() ? 0 : -1;
  if (partial != 0 && d.pseudo.mode != -1) {
    out << "  *** warning *** PSEUDO & PARTIAL directives are not compatible. PSEUDO ignored.\n";
    d.pseudo.mode = -1;
  }
  // A positive absolute scale already in the list means no scale has to be found, so the run goes
  // straight to the partial pass. This comes before the bfac test, which therefore applies to the
  // first pass only.
  if (partial == -1 && list.header.absolute_scale > 0.0f) partial = 1;
  if (partial == -1 && d.given_b) {
    out << "  *** error *** BFAC & PARTIAL directives are not compatible.\n";
    return std::nullopt;
  }
  if (partial != 0) {
    // The first pass goes on to use just the first group, so only that one is checked; otherwise
    // the groups are checked together.
    const std::string wrong = fragment_errors(species, symmetry, groups, partial == -1 ? 1 : groups.size());
    if (!wrong.empty()) {
      out << wrong;
      return std::nullopt;
    }
  }
  if (partial == -1)
    for (const Reflection& r : list.records)
      if (r.sigma < 0.0f) {
        out << "\n *** error *** Partial directive not allowed if \n               reflections have been generated.\n";
        return std::nullopt;
      }
  return partial;
}

// The Wilson plot, or with a given B its scale left at 1; nullopt when the plot fails (reported).
std::optional<WilsonPlot> fit_wilson(std::ostream& out, std::vector<NormalTerm>& terms, int npts,
                                     const SymmetryData& symmetry, const NormalDirectives& d) {
  const bool centric = symmetry.centre == 1;
  if (d.given_b) {
    // The fit itself is not used here, but the shells, s2max and the unobserved estimates are, so
    // ok is not tested. With the scale at 1, the factor that rescale returns carries the absolute
    // scale.
    WilsonPlot plot = wilson_plot(terms, npts, symmetry.multiplicity, centric);
    plot.b = *d.given_b;
    plot.scale = 1.0f;
    return plot;
  }
  if (d.print_level > 0) out << listing_line(" number of points on wilson plot =%3d\n", npts);
  WilsonPlot plot = wilson_plot(terms, npts, symmetry.multiplicity, centric);
  if (!plot.ok) {
    out << "\n\n ***  Wilson-plot procedure in error  ***\n ***         Check reflections        ***\n";
    return std::nullopt;
  }
  list_wilson(out, plot, d.print_level);
  print_wilson_plot(out, plot);
  return plot;
}

// How many reflections the E values class as strong (above 1.2, observed) and as weak (0.4 or less).
struct EClasses {
  int strong = 0, weak = 0;
};

// The E values into list 7: each reflection's key and packed E (after and before a renormalisation),
// F and sigma on the absolute scale, the unobserved ones at their shell's sigma.
EClasses store_e_values(ReflectionList& list, const std::vector<NormalTerm>& terms, const std::vector<float>& e2,
                        const std::vector<float>* renormalised, const WilsonPlot& plot, float root_k,
                        EStatistics& stats) {
  EClasses c;
  // Rounded down to thousandths and capped at 32767, so that the second value stays below the
  // 32768 by which the first is multiplied.
  auto thousandths = [](float e) { return std::floor(std::min(1000.0f * e, 32767.0f)); };
  for (std::size_t i = 0; i < terms.size(); ++i) {
    Reflection& r = list.records[i];
    const float before = std::sqrt(std::max(e2[i], 0.0f));
    // The renormalised E² replaces the earlier one for the sort key and the statistics; the
    // earlier E survives in the lower part of packed_ab.
    const float e = renormalised ? std::sqrt(std::max((*renormalised)[i], 0.0f)) : before;
    r.key = e;
    r.packed_ab = thousandths(e) * 32768.0f + thousandths(before);
    if (terms[i].observed) {
      // F takes the root of the F² scale, and sigma takes the same factor so that F over sigma is
      // unchanged.
      r.f *= root_k;
      r.sigma *= root_k;
      if (e > 1.2f) ++c.strong;
    } else {
      const auto k = static_cast<std::size_t>(terms[i].shell);
      r.f = 0.0f;
      r.sigma = k < plot.unobserved.size() ? -plot.unobserved[k].sigma : 0.0f;
    }
    if (!(terms[i].observed && e > 1.2f) && e <= 0.4f) ++c.weak;
    stats.add(std::sqrt(terms[i].s2), e, terms[i].weight);
  }
  return c;
}

}  // namespace

void NORMAL(Run& run, int& status) {
  std::ostream& out = run.listing();
  // Failure is assumed from the start, so the early returns need not set a status; success is set
  // at the end or comes from partial_structure_pass.
  status = -1;
  out << routine_banner("Normalization routine", run.title());
  std::optional<NormalDirectives> directives = read_normal_directives(run, out);
  if (!directives) return;
  NormalDirectives& d = *directives;
  const int print_level = d.print_level;
  StructureFile& file = run.structure();
  if (!lists_present(file, {1, 2, 3, 7}, out)) return;
  const CrystalData crystal = YFL01(file.SLDL(1));
  const SymmetryData symmetry = YFL02(file.SLDL(2));
  const std::vector<Species> species = YFL03(file.SLDL(3));
  const std::optional<std::vector<FragmentGroup>> read = read_groups(out, d, crystal, symmetry);
  if (!read) return;
  const std::vector<FragmentGroup>& groups = *read;
  ReflectionList list = read_reflections(file);
  // This routine itself stores both header fields after a fragment or pseudo-translation run, and
  // by then F has been rescaled, so such a list is refused as a starting point.
  if (list.header.partial_structure != 0 || list.header.pseudo_translations != 0) {
    out << "\n\n *** error ***  PARTIAL or PSEUDO have been used\n"
           "                in a previous run of KOB.       \n"
           "                Restart from %DATA.             \n";
    return;
  }
  if (list.records.empty()) {
    out << "\n *** error *** no reflections supplied\n";
    return;
  }
  const std::optional<int> pass = fragment_pass(out, list, species, symmetry, groups, d);
  if (!pass) return;
  const int partial = *pass;
  // The scale is already known here, so the stored list is left as it is and no Wilson plot is
  // made.
  if (partial == 1) {
    status = partial_structure_pass(out, file, crystal, symmetry, species, groups, print_level);
    return;
  }
  if (d.requested_nref) list.header.largest_e_count = *d.requested_nref;
  if (d.requested_nzro) list.header.nzro = *d.requested_nzro;
  std::vector<NormalTerm> terms = normal_terms(list.records, crystal, symmetry, species);
  const int npts = wilson_point_count(static_cast<int>(terms.size()));
  std::optional<WilsonPlot> fitted = fit_wilson(out, terms, npts, symmetry, d);
  if (!fitted) return;
  WilsonPlot& plot = *fitted;
  std::vector<float> e2;
  const float f = rescale(terms, plot, e2);
  // The absolute scale of F² is the Wilson scale times the rescaling of E².
  // A fragment run keeps the Wilson scale for the comparison of F with the fragment's Fc.
  const float scale = partial == -1 ? plot.scale : plot.scale * f;
  const float root_k = std::sqrt(scale);

  std::vector<PseudoReflection> pseudo_input(terms.size());
  for (std::size_t i = 0; i < terms.size(); ++i) {
    // Taken from the records while they still have the order of terms, before the sort below.
    const Hkl& h = list.records[i].hkl;
    pseudo_input[i] = {{h.h, h.k, h.l}, terms[i].s2, terms[i].weight, e2[i]};
  }
  PseudoSetting setting;
  setting.symmetry = &symmetry;
  setting.title = run.title();
  setting.wilson_points = npts;
  setting.s2max = plot.s2max;
  const PseudoOutcome outcome =
      partial == 0 ? pseudo_translation(out, setting, pseudo_input, d.pseudo) : PseudoOutcome{};
  // The size is compared as well because store_e_values indexes the renormalised values by term.
  const bool renormalised = outcome.conditions > 0 && outcome.renormalised.size() == terms.size();
  if (renormalised) {
    PseudoList l19;
    l19.table = d.pseudo.table;
    l19.slope = word_of(static_cast<float>(outcome.slope));
    l19.intercept = word_of(static_cast<float>(outcome.intercept));
    FRM19(file, l19);
  }
  out << "\n\n " << std::string(120, '+') << '\n';

  EStatistics stats(std::sqrt(plot.s2max));
  const EClasses classes =
      store_e_values(list, terms, e2, renormalised ? &outcome.renormalised : nullptr, plot, root_k, stats);
  list_e_statistics(out, stats);
  // Descending E puts the reflections to phase first and the weak ones last, as the listings and
  // the two header counts expect. Equal values keep their former order.
  std::stable_sort(list.records.begin(), list.records.end(),
                   [](const Reflection& a, const Reflection& b) { return a.key > b.key; });
  ReflectionHeader& h = list.header;
  h.partial_structure = partial;
  h.overall_b = plot.b;
  h.absolute_scale = scale;
  // Without a positive request 499 is used, which is also the upper limit. With 400 strong
  // reflections and a request of 300, the count is 300.
  h.largest_e_count = std::min({classes.strong, h.largest_e_count > 0 ? h.largest_e_count : 499, 499});
  // Depends on the count just set: 300 strong reflections allow 100 weak ones, and with 90 in the
  // weak class and a request of 200 the result is 90.
  h.nzro = std::min({static_cast<int>(std::lround(h.largest_e_count / 3.0)), classes.weak, h.nzro});
  // With a pseudo-translation the strong class dominates the top of the list; the requested count no
  // longer applies, only what the strong reflections and the weak ones leave.
  if (renormalised) h.largest_e_count = std::min({classes.strong, 499, static_cast<int>(list.records.size()) - h.nzro});
  h.pseudo_translations = outcome.conditions;
  if (partial != -1)
    if (const auto limit = list_f_tables(out, list)) h.f_limit = *limit;
  // partial_structure_pass receives the file and not this list, so the new scale and E values have
  // to be written before it is called.
  write_reflections(file, list);
  if (partial == -1) {
    // The first pass fixed the scale; the second normalises the rest of the structure against the
    // fragment, with the first group only.
    status = partial_structure_pass(out, file, crystal, symmetry, species, {groups.front()}, print_level);
    return;
  }
  list_chosen_reflections(out, list);
  status = 0;
}

}  // namespace wkob92
