/*
 * Fits a direction-dependent factor between calculated and observed intensities, divides the
 * observed ones by it and reports the outcome. run_xabs2 goes through the records twice: first to
 * sum the normal equations that cholesky solves, then to correct the reflections and gather the
 * statistics. The result is then judged against the crystal's size and the change in R, and a
 * refusal is kept as text beside the corrected data. The listing and the CIF text only format that
 * finished result. The remaining functions supply or check the crystal's size and the mean U.
 */
#include "orvex/absorption/xabs2.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>

#include "fortio/edit.hpp"
#include "fortio/record.hpp"
#include "orvex/absorption/absorb_cif.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "xtalmath/text.hpp"

namespace orvex {

namespace {

struct Direction {
  std::array<double, 6> q{};  // lambda^2 q_i
  double s = 0;               // sin^2 theta
};

// The six terms are the parts of 1/(4 d^2), so their sum times lambda^2 is sin^2 theta. For 2 0 0
// with a reciprocal length of 0.1 and wavelength 1, q[0] = 4 * 0.01 / 4 = 0.01 and s = 0.01.
Direction direction(const Xabs2Settings& settings, const NcfRecord& r) {
  const xtalmath::Vec3 rl = settings.cell.reciprocal_lengths(), rc = settings.cell.reciprocal_cosines();
  const double l2 = settings.wavelength * settings.wavelength;
  const double q[6] = {r.h * r.h * rl[0] * rl[0] / 4, r.k * r.k * rl[1] * rl[1] / 4, r.l * r.l * rl[2] * rl[2] / 4,
                       r.h * r.k * rl[0] * rl[1] / 2, r.h * r.l * rl[0] * rl[2] / 2, r.k * r.l * rl[1] * rl[2] / 2};
  Direction d;
  // Each cross term takes the cosine of the angle between its two axes: hk goes with rc[2], hl
  // with rc[1] and kl with rc[0].
  d.s = l2 * (q[0] + q[1] + q[2] + q[3] * rc[2] + q[4] * rc[1] + q[5] * rc[0]);
  // The cross terms go in without the reciprocal angles' cosines: their coefficients take them, and a
  // right angle leaves the term in the fit.
  for (int i = 0; i < 6; ++i) d.q[static_cast<std::size_t>(i)] = l2 * q[i];
  return d;
}

// B_ij = lambda^2 q_i s^(m - 1 - j), j = 1...m.
void basis(const Direction& d, int blocks, double* b) {
  for (int j = 1; j <= blocks; ++j) {
    // The last block has the exponent -1, so s must be above 0; both callers check this first. Two
    // blocks give the powers 0 and -1, four give 2, 1, 0 and -1.
    const double power = std::pow(d.s, blocks - 1 - j);
    for (int i = 0; i < 6; ++i) b[6 * (j - 1) + i] = d.q[static_cast<std::size_t>(i)] * power;
  }
}

// Cholesky solution of the symmetric n x n system (row-major, full); false for a matrix without a
// positive pivot, which no reflection (or a degenerate set) gives.
bool cholesky(std::vector<double> a, const std::vector<double>& b, int n, std::vector<double>& x) {
  // The factor L overwrites the lower triangle of a, which is a copy, so the caller's matrix stays
  // whole. The upper triangle keeps its old values and is not read.
  for (int i = 0; i < n; ++i) {
    // Kept from before the subtractions because the pivot test is relative to it, whatever the
    // size of the parameter: a diagonal of 1e6 needs more than 1e-7 left over.
    const double diagonal = a[static_cast<std::size_t>(i * n + i)];
    double d = diagonal;
    for (int k = 0; k < i; ++k) d -= a[static_cast<std::size_t>(i * n + k)] * a[static_cast<std::size_t>(i * n + k)];
    // What is left of a parameter once the earlier ones are taken out: nothing means it is not determined.
    if (!(diagonal > 0) || !(d > 1e-13 * diagonal)) return false;
    d = std::sqrt(d);
    a[static_cast<std::size_t>(i * n + i)] = d;
    for (int j = i + 1; j < n; ++j) {
      double v = a[static_cast<std::size_t>(j * n + i)];
      for (int k = 0; k < i; ++k) v -= a[static_cast<std::size_t>(i * n + k)] * a[static_cast<std::size_t>(j * n + k)];
      a[static_cast<std::size_t>(j * n + i)] = v / d;
    }
  }
  // Forward substitution solves L y = b from the first row down.
  std::vector<double> y(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double v = b[static_cast<std::size_t>(i)];
    for (int k = 0; k < i; ++k) v -= a[static_cast<std::size_t>(i * n + k)] * y[static_cast<std::size_t>(k)];
    y[static_cast<std::size_t>(i)] = v / a[static_cast<std::size_t>(i * n + i)];
  }
  x.assign(static_cast<std::size_t>(n), 0);
  // Back substitution solves L^T x = y from the last row up; the indices k * n + i read L^T out of
  // the stored lower triangle.
  for (int i = n - 1; i >= 0; --i) {
    double v = y[static_cast<std::size_t>(i)];
    for (int k = i + 1; k < n; ++k) v -= a[static_cast<std::size_t>(k * n + i)] * x[static_cast<std::size_t>(k)];
    x[static_cast<std::size_t>(i)] = v / a[static_cast<std::size_t>(i * n + i)];
  }
  return true;
}

using xtalmath::fixed;

// A size for a message: 0.3, 0.25, 0.125 (the digits a user types).
std::string size_text(double mm) {
  // The loop keeps one digit after the point, so 1.000 becomes 1.0 and not "1.".
  std::string t = fixed(mm, 3);
  while (t.size() > 1 && t.back() == '0' && t[t.size() - 2] != '.') t.pop_back();
  return t;
}

// Gives the first reason that applies, or an empty text for an accepted fit. Factors of 0 or below
// come first because run_xabs2 has put 1 in their place, so f_min and f_max no longer show them.
// Besides the text it sets beyond_crystal, which the caller reads afterwards. The pointer first is
// used only when not_positive is above 0.
std::string refusal(Xabs2Result& r, const Xabs2Settings& settings, long not_positive, const NcfRecord* first) {
  if (not_positive > 0)
    return "The fit gives a factor of 0 or below to " + std::to_string(not_positive) +
           (not_positive == 1 ? " reflection" : " reflections") + " (the first " + std::to_string(first->h) + " " +
           std::to_string(first->k) + " " + std::to_string(first->l) + "): no transmission is 0 or below";
  // The factors are transmissions up to one scale: their ratio is exp(mu times a difference of paths), which
  // the crystal's diagonal bounds.
  const double longest = xabs2_longest_path(settings.crystal);
  const std::string factors = "The fitted factors run from " + fixed(r.f_min, 4) + " to " + fixed(r.f_max, 4);
  if (!(longest > 0)) {
    r.beyond_crystal = true;
    return factors + "; without the crystal's size no one can tell whether its absorption spreads them so far";
  }
  // With mu 2 and a diagonal of 0.5 mm the logarithm may reach 1, a ratio of about 2.72. With mu 0
  // only factors without spread pass. The negated comparison also refuses a NaN.
  if (!(std::log(r.f_max / r.f_min) <= settings.mu * longest)) {
    r.beyond_crystal = true;
    const std::string crystal = size_text(settings.crystal[0]) + " x " + size_text(settings.crystal[1]) + " x " +
                                size_text(settings.crystal[2]) + " mm";
    if (!(settings.mu > 0))
      return factors + ", but a crystal with mu " + fixed(settings.mu, 3) + " mm-1 absorbs nothing";
    // A cubic or quadratic series can reach past the crystal's own range where few reflections hold it.
    const char* fewer = settings.function == 'C'   ? " (a quadratic or linear fit may keep within it)"
                        : settings.function == 'Q' ? " (a linear fit may keep within it)"
                                                   : "";
    return factors + ", as if the paths through the crystal differed by " + fixed(r.path_difference, 3) + " mm at mu " +
           fixed(settings.mu, 3) + " mm-1; no two paths through the crystal of struct.cif (" + crystal +
           ") differ by more than its diagonal, " + fixed(longest, 3) + " mm" + fewer;
  }
  if (r.r_after > r.r_before)
    return "The fit makes the data agree worse with the model: R rises from " + fixed(r.r_before, 3) + " to " +
           fixed(r.r_after, 3);
  return {};
}

}  // namespace

// The fit minimises the sum of w (fo2 - f fc2)^2, where f is linear in the coefficients, so one
// linear solution suffices. A record 0 0 0 ends the list in both passes.
Xabs2Result run_xabs2(const std::vector<NcfRecord>& records, const Xabs2Settings& settings) {
  Xabs2Result result;
  const int blocks = settings.blocks(), n = 6 * blocks;
  std::vector<double> m(static_cast<std::size_t>(n * n)), v(static_cast<std::size_t>(n)),
      b(static_cast<std::size_t>(n));
  const double l2 = settings.wavelength * settings.wavelength;
  const double fact2 = settings.fact * settings.fact;
  double largest_fo2 = records.empty() ? 0 : records.front().fo2;
  for (const NcfRecord& r : records) {
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    const Direction d = direction(settings, r);
    // Taken before the filters, since the scale chosen from it applies to reflections left out of
    // the fit as well.
    largest_fo2 = std::max(largest_fo2, r.fo2);
    // The filters from here on only keep a reflection out of the fit; the second pass still
    // corrects it. With omit 4 and sigma 10, an fo2 of 39 is passed over and 40 stays.
    if (settings.omit * r.sigma > r.fo2) continue;
    if (settings.sin_min * settings.sin_min > d.s || settings.sin_max * settings.sin_max < d.s) continue;
    // Dividing by the exponential undoes a fall-off with angle for the given mean U before the
    // intensity is held against the limit set by f000.
    if (fact2 * settings.f000 * settings.f000 < r.fo2 / std::exp(-157.92 * settings.mean_u * d.s / l2)) continue;
    // Applies at low angles only: there a reflection observed weaker than exti times its
    // calculated intensity is left out.
    if (d.s <= settings.sin_exti * settings.sin_exti && settings.exti * r.fc2 > r.fo2) continue;
    // The weight divides by sigma squared and basis divides by s, so neither may be 0.
    if (!(r.sigma > 0) || !(d.s > 0)) continue;
    const double w = 1 / (r.sigma * r.sigma);
    basis(d, blocks, b.data());
    for (int a = 0; a < n; ++a) {
      // The full matrix is summed, though cholesky reads only the diagonal and the lower triangle.
      for (int c = 0; c < n; ++c) m[static_cast<std::size_t>(a * n + c)] += w * r.fc2 * r.fc2 * b[a] * b[c];
      v[static_cast<std::size_t>(a)] += w * r.fc2 * r.fo2 * b[a];
    }
    ++result.used;
  }
  result.solved = cholesky(m, v, n, result.coefficients);
  // Nothing has been corrected or judged at this point, and cholesky has not filled the
  // coefficients. xabs2_listing reads 6 per block, so it needs a solved result.
  if (!result.solved) return result;

  // Large data are brought down as a whole: an fo2 of 1234567 with a factor of 1 is stored as
  // 12345.67.
  result.scale = largest_fo2 > 999999.0 ? 100 : 1;
  double sum = 0;
  long count = 0, not_positive = 0;
  const NcfRecord* first_not_positive = nullptr;
  for (const NcfRecord& r : records) {
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    const Direction d = direction(settings, r);
    double f = 1;  // a reflection without a direction keeps its intensity
    if (d.s > 0) {
      basis(d, blocks, b.data());
      f = 0;
      for (int a = 0; a < n; ++a) f += result.coefficients[static_cast<std::size_t>(a)] * b[a];
    }
    // The negated test catches a NaN too. Such a reflection goes on with factor 1 so that the sums
    // stay usable, while the count makes refusal turn the fit down.
    if (!(f > 0)) {
      // A fit that goes through zero cannot divide: no transmission is 0 or below.
      if (not_positive++ == 0) first_not_positive = &r;
      f = 1;
    }
    result.f_min = std::min(result.f_min, f);
    result.f_max = std::max(result.f_max, f);
    sum += f;
    ++count;
    // Intensity and sigma share one divisor, so their ratio is kept: 500 and 10 with a factor of
    // 0.8 and scale 1 become 625 and 12.5.
    const double corrected = r.fo2 / (result.scale * f), sigma = r.sigma / (result.scale * f);
    const double fc = std::sqrt(std::abs(r.fc2 / result.scale));
    // R compares amplitudes, the square roots of the intensities. The absolute value lets negative
    // intensities through the root, and both sides carry the same scale.
    result.r_before_numerator += std::abs(std::sqrt(std::abs(r.fo2 / result.scale)) - fc);
    result.r_before_denominator += std::sqrt(std::abs(r.fo2 / result.scale));
    result.r_after_numerator += std::abs(std::sqrt(std::abs(corrected)) - fc);
    result.r_after_denominator += std::sqrt(std::abs(corrected));
    result.corrected.push_back({r.h, r.k, r.l, corrected, sigma});
  }
  result.f_mean = count > 0 ? sum / static_cast<double>(count) : 0;
  result.t1 = std::exp(-settings.mu_r());
  // A ratio of factors is exp(mu times a path difference), solved here for the difference: factors
  // from 0.8 to 1.2 at mu 1 give ln 1.5 = 0.405 mm.
  result.path_difference = settings.mu > 0 ? std::log(result.f_max / result.f_min) / settings.mu : 0;
  result.r_before = result.r_before_denominator > 0 ? result.r_before_numerator / result.r_before_denominator : 0;
  result.r_after = result.r_after_denominator > 0 ? result.r_after_numerator / result.r_after_denominator : 0;
  // Has to follow the R values, the range of factors and the path difference, which it quotes, and
  // to precede path_within_crystal, which depends on the beyond_crystal it sets.
  result.refusal = refusal(result, settings, not_positive, first_not_positive);
  const double longest = xabs2_longest_path(settings.crystal);
  result.path_within_crystal = not_positive == 0 && settings.mu > 0 && longest > 0 &&
                               result.path_difference <= longest && !result.beyond_crystal;
  return result;
}

// The diagonal of the box with these edges: 0.1 x 0.2 x 0.2 gives 0.3. A result of 0 means the
// size is unknown, as one edge that is 0, negative or NaN is enough to bring about.
double xabs2_longest_path(const std::array<double, 3>& crystal) {
  if (!(crystal[0] > 0) || !(crystal[1] > 0) || !(crystal[2] > 0)) return 0;
  return std::sqrt(crystal[0] * crystal[0] + crystal[1] * crystal[1] + crystal[2] * crystal[2]);
}

// All three dimensions must be usable, or there is no size at all.
std::optional<std::array<double, 3>> struct_cif_crystal_size() {
  if (!struct_cif_size_refusal().empty()) return std::nullopt;
  std::istringstream words(F_GETCRYSTALSIZE());
  std::array<double, 3> size{};
  for (double& s : size) {
    std::string word;
    if (!(words >> word)) return std::nullopt;
    // A standard uncertainty in brackets may follow the number.
    char* end = nullptr;
    s = std::strtod(word.c_str(), &end);
    // "0.25(1)" is read as 0.25, while "?" and "0.2mm" are refused.
    if (end == word.c_str() || (*end != '\0' && *end != '(') || !std::isfinite(s) || !(s > 0)) return std::nullopt;
  }
  return size;
}

// An unknown size gives no message here, unlike in refusal, which turns such a fit down.
std::string path_beyond_crystal(double path_difference, const std::array<double, 3>& crystal) {
  const double longest = xabs2_longest_path(crystal);
  if (!(longest > 0) || path_difference <= longest) return {};
  return "The T factors spread as if the paths through the crystal differed by " + fixed(path_difference, 3) +
         " mm; no two paths through the crystal of struct.cif (" + size_text(crystal[0]) + " x " +
         size_text(crystal[1]) + " x " + size_text(crystal[2]) + " mm) differ by more than its diagonal, " +
         fixed(longest, 3) + " mm";
}

// Mean of u weighted by z squared, so heavy atoms dominate. An empty list, or one whose weights
// add up to 0, gives 0.05.
double xabs2_mean_u(const std::vector<std::pair<int, double>>& atoms) {
  if (atoms.empty()) return 0.05;
  double zu = 0, z2 = 0;
  for (auto [z, u] : atoms) {
    // Changes the loop's copy, not the caller's list. The small margin takes in a 0.05 that
    // carries rounding. Atoms (6, 0.04) and (1, 0.05) give (1.44 + 0.08) / 37 = 0.041.
    if (z == 1 && u <= 0.05 + 1e-6) u = 0.08;
    zu += static_cast<double>(z) * z * u;
    z2 += static_cast<double>(z) * z;
  }
  return z2 > 0 ? zu / z2 : 0.05;
}

std::string xabs2_listing(const Xabs2Result& r, const Xabs2Settings& settings, bool for_file) {
  const int blocks = settings.blocks();
  std::string out = "\nThe coefficients are:\n\n";
  // Coefficients are stored block after block, so row i gathers the same q term from each block,
  // with one column per power of s.
  for (int i = 0; i < 6; ++i) {
    std::string line;
    fortio::Record record(line);
    record << fortio::F(10, 4);
    for (int j = 0; j < blocks; ++j) record << r.coefficients[static_cast<std::size_t>(6 * j + i)];
    out += line + "\n";
  }
  out += "\n";
  fortio::Record(out) << fortio::Lit{" Linear absorption coefficient ="} << fortio::F(7, 3) << settings.mu
                      << fortio::Lit{" mm-1"};
  out += "\n\n";
  fortio::Record(out) << fortio::Lit{" Applied scaling factors   : max = "} << fortio::F(6, 4) << r.f_max
                      << fortio::Lit{" : min = "} << r.f_min << fortio::Lit{" : ave = "} << r.f_mean;
  out += "\n";
  // The fit leaves the overall scale of the transmissions open. Outside the file, the largest
  // factor is set to t1: with t1 0.9 and factors from 0.8 to 1.2, t is 0.75 and the transmissions
  // run from 0.6 to 0.9.
  const double t = for_file ? r.t_scale() : r.t1 / r.f_max;
  const double t_max = t * r.f_max, t_min = t * r.f_min, t_ave = t * r.f_mean;
  fortio::Record(out) << fortio::Lit{" Abs. transmission factors : max = "} << fortio::F(6, 4) << t_max
                      << fortio::Lit{" : min = "} << t_min << fortio::Lit{" : ave = "} << t_ave;
  out += "\n\n";
  // A path difference beyond the crystal's, or one of a fit that goes through zero, is no figure of it: the
  // refusal says what is wrong.
  if (r.path_within_crystal) {
    fortio::Record(out) << fortio::Lit{" Maximum path difference on T values = "} << fortio::F(6, 3)
                        << r.path_difference << fortio::Lit{" mm."};
    out += "\n\n";
  }
  fortio::Record(out) << fortio::Lit{" R-values before and after correction are :"} << fortio::F(6, 3) << r.r_before
                      << fortio::Lit{" and "} << r.r_after;
  out += "\n\n";
  // A refused fit still lists its coefficients and statistics above; only the closing lines
  // differ. This function writes no data file itself.
  if (!r.refusal.empty())
    return out + std::string(for_file ? " " : "") + "No corrected data file written. " + r.refusal + "\n\n";
  out += std::string(for_file ? " " : "") + "Corrected data file written to xabs2.hkl\n\n";
  if (r.scale == 100) out += std::string(for_file ? " " : "") + "The corrected data were scaled down by 100\n\n";
  return out;
}

std::string xabs2_cif_text(std::string_view structure_name, const Xabs2Result& r, const Xabs2Settings& settings) {
  std::string out = "\ndata_" + cif_field(structure_name, 80) + "\n";
  out += cif_field("_exptl_absorpt_correction_type", 32) + "     refdelf\n";
  out += refdelf_value_line("_exptl_absorpt_coefficient_mu", settings.mu, 3);
  out += refdelf_value_line("_exptl_absorpt_factor_muR", settings.mu_r(), 3);
  out += cif_field("_exptl_absorpt_process_details", 32) + "\n;\n";
  out += "XABS2 (Parkin, Moezzi & Hope, J. Appl. Cryst. (1995) 28, 53-56)\n";
  // Six parameters per block: 2, 3 or 4 blocks. Any letter other than L or Q is described as
  // cubic.
  const char* fit = settings.function == 'L'   ? "Linear fit to sin(theta)/lambda - 12 parameters"
                    : settings.function == 'Q' ? "Quadratic fit to sin(theta)/lambda - 18 parameters"
                                               : "Cubic fit to sin(theta)/lambda - 24 parameters";
  out += cif_field(fit, 80) + "\n;\n";
  // Uses the same t_scale as the listing made for the file, so the two texts agree on the
  // transmissions.
  out += refdelf_value_line("_exptl_absorpt_correction_T_min", r.t_scale() * r.f_min, 4);
  out += refdelf_value_line("_exptl_absorpt_correction_T_max", r.t_scale() * r.f_max, 4);
  out += refdelf_value_line("_exptl_absorpt_correction_T_ave", r.t_scale() * r.f_mean, 4);
  out += refdelf_value_line("_exptl_absorpt_Rmerge_before", r.r_before, 4);
  out += refdelf_value_line("_exptl_absorpt_Rmerge_after", r.r_after, 4);
  return out;
}

}  // namespace orvex
