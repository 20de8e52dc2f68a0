/*
 * Fits a Fourier series to the square root of the normalised transmission measured by psi scans
 * and uses it to correct intensities. The design step groups lines by symmetry and builds one row
 * per usable observation; the normal equations are accumulated from these rows, stepwise selection
 * picks the terms worth keeping, and the coefficients and their covariance follow from the inverse
 * it leaves. Corrections then evaluate that model, for the main data together with a tabulated
 * sphere correction. Symmetric matrices are stored as packed upper triangles, and model vectors
 * keep the order of the selected terms. Steps that can fail explain themselves in the listing and
 * return false, after which their results must not be used.
 */
#include "orvex/absorption/camel_fit.hpp"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <ostream>

#include "orvex/reflections/shelx_records.hpp"

namespace orvex {

namespace {

// Radians per degree: multiplying converts the angles of the lines for the model, dividing
// converts back to degrees.
constexpr double deg = 0.017453292;

// Declared separately to carry the attribute, which lets the compiler check arguments against the
// format: the format is parameter 2 and the variable arguments start at 3.
void say(CamelListing& listing, const char* format, ...) __attribute__((format(printf, 2, 3)));
void say(CamelListing& listing, const char* format, ...) {
  // vsnprintf cuts a longer line at 511 characters instead of overrunning the buffer.
  char buffer[512];
  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  listing.emplace_back(buffer);
}

// Place of element (i, j) in an upper triangle stored row by row. For n = 4 the rows start at 0,
// 4, 7 and 9, so (1, 3) is 4 - 0 + 2 = 6. A call with i > j would address another element; callers
// order the indices first.
std::size_t packed(std::size_t n, std::size_t i, std::size_t j) {  // i <= j, from 0
  return i * n - i * (i - 1) / 2 + (j - i);
}

// The quadratic form x' V x of a packed symmetric V, zero entries of x adding nothing.
double quadratic(const std::vector<double>& v, const std::vector<double>& x) {
  double s = 0;
  // Walks the packed triangle in storage order, so it must advance for skipped zero entries too,
  // which the loop header ensures. Off-diagonal elements are stored once and therefore count
  // twice.
  std::size_t p = 0;
  for (std::size_t i = 0; i < x.size(); ++i)
    for (std::size_t j = i; j < x.size(); ++j, ++p) {
      if (x[i] == 0 || x[j] == 0) continue;
      s += (i == j ? 1 : 2) * v[p] * x[i] * x[j];
    }
  return s;
}

// Picks the entries of a full design row whose key is positive, in term order. That is the order
// of the reduced inverse, right-hand side and coefficients, so the results can be multiplied place
// by place.
std::vector<double> model_entries(const std::vector<double>& row, const std::vector<int>& selected) {
  std::vector<double> x;
  for (std::size_t t = 0; t < selected.size() && t < row.size(); ++t)
    if (selected[t] > 0) x.push_back(row[t]);
  return x;
}

}  // namespace

// The first line of a set of equivalents becomes its parent and later images join it. Every line
// enters the parent's means, but only those with psi = 0 and sufficient intensity become
// observations. design.orders must be set beforehand: it is used for the rows and is not reset
// here.
bool camel_design(const std::vector<CamelLine>& lines, const std::vector<xtalmath::SymOp>& operators,
                  CamelDesign& design, CamelListing& listing) {
  if (operators.size() > static_cast<std::size_t>(camel_max_operators)) {
    say(listing, " TOO MANY SYMMETRY ELEMENTS%5zu%5d", operators.size(), camel_max_operators);
    return false;
  }
  design.parents.clear();
  design.observations.clear();
  design.two_theta_max = 0;
  std::vector<double> sum_i, count, sum_s2;
  // Points into the caller's lines, which stay unchanged during the call; observations cannot be
  // built yet because the parents' means are incomplete.
  std::vector<const CamelLine*> kept;
  std::vector<int> kept_parent;
  for (const CamelLine& line : lines) {
    say(listing, " %5d%5d%5d%10.2f%10.2f%10.2f%10.2f%10.2f%15.2f%15.2f", line.h, line.k, line.l, line.two_theta,
        line.omega, line.chi, line.phi, line.psi, line.intensity, line.sigma);
    // Parents are numbered from 1, so 0 means "not found" and also keeps the search loop running.
    int parent = 0;
    for (std::size_t p = 0; p < design.parents.size() && parent == 0; ++p) {
      const auto& [h, k, l] = design.parents[p];
      // The operators must include the identity, or even a repeat of the same indices would start
      // a new parent. Indices of opposite sign match only if an operator produces them.
      for (const xtalmath::SymOp& o : operators)
        if (o.apply_to_hkl({h, k, l}) == xtalmath::Miller{line.h, line.k, line.l}) {
          parent = static_cast<int>(p) + 1;
          break;
        }
    }
    if (parent == 0) {
      if (design.parents.size() >= static_cast<std::size_t>(camel_max_parents)) {
        say(listing, " TOO MANY PARENTS %5zu%5d", design.parents.size() + 1, camel_max_parents);
        return false;
      }
      design.parents.push_back({line.h, line.k, line.l});
      sum_i.push_back(0);
      count.push_back(0);
      sum_s2.push_back(0);
      parent = static_cast<int>(design.parents.size());
    }
    const auto p = static_cast<std::size_t>(parent - 1);
    // Summed before the psi and strength tests, so weak lines and lines at other psi values still
    // influence the mean. Each parent has at least one line, which keeps the later division by
    // count valid.
    sum_i[p] += line.intensity;
    count[p] += 1;
    sum_s2[p] += line.sigma * line.sigma;
    design.two_theta_max = std::max(design.two_theta_max, line.two_theta);
    if (line.psi == 0) {
      // With sigma 10, an intensity of 25 is ignored and one of 30 is kept.
      if (line.intensity - 3 * line.sigma >= 0) {
        kept.push_back(&line);
        kept_parent.push_back(parent);
      } else {
        say(listing, " PREVIOUS LINE IGNORED AS INTENSITY TOO WEAK");
      }
    }
  }
  design.mean_intensity.assign(design.parents.size(), 0);
  design.mean_sigma2.assign(design.parents.size(), 0);
  for (std::size_t p = 0; p < design.parents.size(); ++p) {
    design.mean_intensity[p] = sum_i[p] / count[p];
    design.mean_sigma2[p] = sum_s2[p] / count[p];
  }
  for (std::size_t i = 0; i < kept.size(); ++i) {
    const CamelLine& line = *kept[i];
    const auto p = static_cast<std::size_t>(kept_parent[i] - 1);
    const double mean = design.mean_intensity[p];
    // A' is a ratio to the parent's mean: a mean at or below zero gives no transmission to fit.
    if (!(mean > 0)) {
      say(listing, " PARENT%4d HAS A MEAN INTENSITY NOT ABOVE ZERO", kept_parent[i]);
      return false;
    }
    CamelObservation o;
    o.h = line.h, o.k = line.k, o.l = line.l, o.parent = kept_parent[i];
    o.two_theta = line.two_theta, o.chi = line.chi, o.phi = line.phi;
    o.intensity = line.intensity, o.sigma = line.sigma;
    // An intensity of 120 under a parent mean of 100 gives a relative transmission of 1.2; values
    // above 1 are normal because the reference is the mean, not the maximum.
    o.a_dash = line.intensity / mean;
    // Error propagation for the ratio I / mean. With mean 100, mean variance 25, I = 120 and sigma
    // 6 this is sqrt(360000 + 360000) / 10000 = 0.085. The variance used for the mean is the
    // average of the lines' variances, not reduced by their number.
    o.sigma_a_dash =
        std::sqrt(mean * mean * line.sigma * line.sigma + design.mean_sigma2[p] * line.intensity * line.intensity) /
        (mean * mean);
    // Unit weights. The residual sums multiply the observed value by this factor and
    // camel_correct_psi divides by it, so the rows must carry the same factor.
    o.sqwt = 1.0;
    say(listing, " %4d%4d%4d%4d%9.1f%9.1f%9.1f%15.2f%15.2f%9.4f%9.4f%9.4f", o.h, o.k, o.l, o.parent, o.two_theta, o.chi,
        o.phi, o.intensity, o.sigma, o.a_dash, o.sigma_a_dash, o.sqwt);
    o.row = camel_design_row(design.orders, o.two_theta * deg, o.chi * deg, o.phi * deg, o.sqwt);
    design.observations.push_back(std::move(o));
  }
  return true;
}

// Accumulates X'X, X'y and y'y over the observations for all terms. Later steps pick sub-matrices
// from these sums and need not go back to the rows while selecting.
bool camel_normal_equations(const CamelDesign& design, CamelNormalEquations& normal, CamelListing& listing) {
  const CamelOrders& orders = design.orders;
  const std::vector<CamelTerm> terms = camel_terms(orders);
  const int k = static_cast<int>(terms.size());
  if (k > orders.parameter_limit) {
    say(listing, " TOO MANY PARAMETERS%5d%5d", k, orders.parameter_limit);
    return false;
  }
  if (!(design.two_theta_max > 0)) {
    say(listing, " NO PSI-SCAN LINE WITH A POSITIVE 2THETA");
    return false;
  }
  normal = {};
  normal.terms = k;
  normal.observations = static_cast<int>(design.observations.size());
  // The keys set the order in which camel_stepwise tries the terms. It also recognises a term by
  // its key and marks its state by the sign, so keys have to be positive and distinct.
  normal.keys = camel_keys(orders, design.two_theta_max);
  for (const CamelTerm& t : terms) normal.codes.push_back(camel_code(t, orders));
  const auto n = static_cast<std::size_t>(k);
  normal.matrix.assign(n * (n + 1) / 2, 0);
  normal.rhs.assign(n, 0);
  for (const CamelObservation& o : design.observations) {
    // The model describes the square root of the transmission, so that squaring its value cannot
    // give a negative transmission.
    const double y = std::sqrt(o.a_dash) * o.sqwt;
    for (std::size_t i = 0; i < n; ++i) {
      // A zero entry contributes nothing to its matrix row or right-hand side. Starting j at i
      // fills just the stored triangle.
      if (o.row[i] == 0) continue;
      for (std::size_t j = i; j < n; ++j) normal.matrix[packed(n, i, j)] += o.row[i] * o.row[j];
      normal.rhs[i] += o.row[i] * y;
    }
    // This is the residual sum of a model without terms, the starting point of the selection.
    normal.sum_y2 += y * y;
  }
  return true;
}

// Inverts a symmetric positive definite matrix in place by Cholesky factors. It returns 0, or the
// 1-based packed place of the diagonal element that failed, in which case the array is partly
// overwritten and useless. Packed {4, 2, 3} becomes {0.375, -0.25, 0.5}.
int camel_invert_packed(std::vector<double>& a, int order) {
  const auto n = static_cast<std::size_t>(order);
  if (n == 0) return 0;
  // Factor A = U'U in place.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      double s = a[packed(n, i, j)];
      // Uses only rows above i, which already hold U, while a[i, j] still holds the original
      // matrix element.
      for (std::size_t k = 0; k < i; ++k) s -= a[packed(n, k, i)] * a[packed(n, k, j)];
      if (i == j) {
        // Written as a negated comparison so that NaN is rejected along with zero and negative
        // pivots; the square root and the divisions below depend on it.
        if (!(s > 0)) return static_cast<int>(packed(n, i, i)) + 1;
        a[packed(n, i, i)] = std::sqrt(s);
      } else {
        a[packed(n, i, j)] = s / a[packed(n, i, i)];
      }
    }
  // U^-1 in place, row by row from the top: the rows below a row still hold U when it is computed.
  for (std::size_t i = 0; i < n; ++i) {
    a[packed(n, i, i)] = 1.0 / a[packed(n, i, i)];
    for (std::size_t j = i + 1; j < n; ++j) {
      // Place (i, j) still holds U here and supplies the first product of the sum; places (i, k)
      // to its left already hold the inverse. Running j downwards would break this.
      double s = a[packed(n, i, i)] * a[packed(n, i, j)];
      for (std::size_t k = i + 1; k < j; ++k) s += a[packed(n, i, k)] * a[packed(n, k, j)];
      a[packed(n, i, j)] = -s / a[packed(n, j, j)];
    }
  }
  // A^-1 = U^-1 (U^-1)': element (i, j) = sum over k >= j of W(i, k) W(j, k), taken in row order so every
  // place is read before it is overwritten.
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = i; j < n; ++j) {
      double s = 0;
      for (std::size_t k = j; k < n; ++k) s += a[packed(n, i, k)] * a[packed(n, j, k)];
      a[packed(n, i, j)] = s;
    }
  return 0;
}

// Adds one term at a time in key order, keeping it if it lowers the residual significantly. A
// negative key marks a candidate, a positive one a term in the model and 0 a term dropped for
// good. Candidates that were merely insignificant are tried again in the next cycle, when other
// terms have joined. The selection holds the last accepted model and is left empty if none was
// accepted.
bool camel_stepwise(const CamelNormalEquations& normal, CamelSelection& selection, CamelListing& listing) {
  // 465 places are the packed triangle of 30 terms, 30 * 31 / 2, so the two limits belong
  // together.
  constexpr int max_places = 465, max_model = 30, cycles = 3;
  constexpr double precision = 0.04, tolerance = 0.15;
  const int k = normal.terms, n_obs = normal.observations;
  if (k > 70) {
    say(listing, " TOO MANY PARAMETERS%5d%5d", k, 70);
    return false;
  }
  const auto nk = static_cast<std::size_t>(k);
  std::vector<int> key(nk);
  for (std::size_t t = 0; t < nk; ++t) key[t] = -normal.keys[t];
  int model = 0;
  double ss_prev = normal.sum_y2;
  bool accepted_any = false, done = false;
  selection = {};
  for (int cycle = 1; cycle <= cycles && !done; ++cycle) {
    bool kill = false;
    int pending = 0;
    // Starts above the usable keys; with no candidate left nothing equals it, so the cycle ends at
    // its first pass.
    int current = 32767;
    for (int v : key)
      if (v < 0) current = std::min(current, -v);
    while (!done) {
      int next = 0, entered = -1;
      for (std::size_t t = 0; t < nk; ++t) {
        // Undoes the rejected trial of the previous pass before the next one is set up. The
        // else-if chain keeps the term just removed from being entered again in the same pass.
        if (key[t] > 0 && pending != 0 && key[t] == pending) {
          key[t] = kill ? 0 : -key[t];
          kill = false;
          --model;
        } else if (key[t] < 0 && -key[t] == current) {
          key[t] = current;
          ++model;
          entered = static_cast<int>(t);
        } else if (key[t] < 0 && -key[t] > current && (next == 0 || -key[t] < next)) {
          next = -key[t];
        }
      }
      // After the last candidate one further pass is made: it enters nothing but takes out a term
      // still pending, so the next cycle starts from the accepted model.
      if (entered < 0) break;
      // The entered term counts as rejected until the test below accepts it and clears this.
      pending = key[static_cast<std::size_t>(entered)];
      std::vector<std::size_t> in;
      for (std::size_t t = 0; t < nk; ++t)
        if (key[t] > 0) in.push_back(t);
      const std::size_t m = in.size();
      if (m * (m + 1) / 2 > static_cast<std::size_t>(max_places)) {
        say(listing, " MATRIX TOO BIG%5d", max_places);
        return false;
      }
      std::vector<double> a, b;
      std::size_t new_place = 0;
      // Copies the rows and columns of the trial model out of the full matrix. The list of terms
      // is ascending, so the index pairs stay in the upper triangle that packed() expects.
      for (std::size_t r = 0; r < m; ++r) {
        for (std::size_t c = r; c < m; ++c) a.push_back(normal.matrix[packed(nk, in[r], in[c])]);
        b.push_back(normal.rhs[in[r]]);
        if (in[r] == static_cast<std::size_t>(entered)) new_place = r;
      }
      // Taken from the full matrix, since the inversion overwrites the copy and the tolerance test
      // needs the original diagonal element.
      const double d = normal.matrix[packed(nk, in[new_place], in[new_place])];
      bool zero = false;
      for (std::size_t r = 0; r < m; ++r)
        if (a[packed(m, r, r)] == 0) {
          say(listing, " MATRIX HAS A ZERO DIAGONAL ELEMENT CORRESPONDING TO PARAMETER %3zu OF THOSE VARIED", r + 1);
          zero = true;
        }
      if (zero) return false;
      if (const int bad = camel_invert_packed(a, static_cast<int>(m)); bad != 0) {
        say(listing, " SINGULARITY RETURN FROM MATRIX INVERTER, ELEMENT NO. %5d", bad);
        return false;
      }
      // The residual variance needs more observations than terms.
      if (n_obs <= static_cast<int>(m)) {
        say(listing, " NOT MORE OBSERVATIONS (%d) THAN VARIABLES (%zu)", n_obs, m);
        return false;
      }
      // The residual sum follows from y'y - b'A^-1 b without working out coefficients or
      // calculated values for the trial.
      const double ss = normal.sum_y2 - quadratic(a, b);
      const double f = 1.0 / (n_obs - static_cast<int>(m));
      const double s = std::sqrt(std::max(0.0, f * ss));
      // Drop in the residual sum over the new residual variance, an F ratio for one added term.
      // With 60 observations and 10 terms f is 0.02; a fall from 0.5 to 0.4 gives 0.1 / 0.008 =
      // 12.5, well above the critical 76 * 0.0004 + 2.17 = 2.20.
      const double ratio = (ss_prev - ss) / (f * ss);
      const double critical = 76.0 * f * f + 2.17;
      say(listing, " CYCLE FOR %4d OBS,%4zu VARIABLES OF %4d PARAMETERS SUM(WEIGHT*(Y OBS - Y CALC)**2) = %15.7E",
          n_obs, m, k, ss);
      say(listing, " SQRT(SUM/(NUM OBS - NUM PARAM)) = %12.5f VARIANCE RATIO  WITH PREVIOUS CYCLE = %12.5f", s, ratio);
      // The share of the new term that the others do not explain: 1 for an independent term, near
      // 0 for one that is almost their combination. For the matrix {4, 2, 3} with the second term
      // new it is 1 / (0.5 * 3) = 0.67.
      const double t = 1.0 / (a[packed(m, new_place, new_place)] * d);
      // The sign of ss is tested first because the variance ratio means nothing for a negative
      // sum. The first two outcomes remove the term for good, as it is numerically dependent on
      // the others; the third leaves it a candidate.
      if (ss < 0) {
        say(listing, " NEGATIVE SUM OF SQUARES VARIABLE KILLED");
        kill = true;
      } else if (t <= tolerance) {
        say(listing, " SMALL (%5.2f) VALUE OF 1 - R1**2, VARIABLE KILLED", t);
        kill = true;
      } else if (ratio <= critical) {
        say(listing, " NEW VARIABLE  NOT SIGNIFICANT");
      } else {
        // The model is stored only on acceptance, so a later failed trial cannot disturb it. Keys,
        // inverse and right-hand side must be stored together because their order of terms has to
        // agree.
        pending = 0;
        accepted_any = true;
        selection.keys = key;
        selection.model_terms = static_cast<int>(m);
        selection.inverse = a;
        selection.rhs = b;
        selection.s2 = f * ss;
        ss_prev = ss;
        if (s <= precision) {
          say(listing, " DESIRED PRECISION ATTAINED");
          done = true;
        } else if (static_cast<int>(m) >= max_model) {
          say(listing, " SUFFICENT NUMBER OF VARIABLES");
          done = true;
        }
      }
      // Without a further candidate current stays as it is, and the closing pass then finds
      // nothing to enter.
      if (next != 0) current = next;
    }
    if (cycle == cycles && !done) say(listing, " THREE CYCLES COMPLETED");
  }
  if (!accepted_any) {
    say(listing, " NO TERM WAS ACCEPTED: NO MODEL");
    return false;
  }
  return true;
}

// Scales the stored inverse to correlations, lists the strong pairs and then the whole triangle.
// An inverse {0.375, -0.25, 0.5} gives -0.25 / sqrt(0.375 * 0.5) = -0.58, just too small for the
// list of strong pairs.
void camel_correlations(const CamelOrders& orders, const CamelNormalEquations& normal, const CamelSelection& selection,
                        CamelListing& listing) {
  const auto m = static_cast<std::size_t>(selection.model_terms);
  std::vector<CamelTerm> terms;
  for (std::size_t t = 0; t < selection.keys.size(); ++t)
    if (selection.keys[t] > 0) terms.push_back(camel_term_of(normal.codes[t], orders));
  std::vector<double> d(m);
  // Diagonal elements of the inverse of a positive definite matrix are above zero, so the root and
  // division are defined.
  for (std::size_t i = 0; i < m; ++i) d[i] = 1.0 / std::sqrt(selection.inverse[packed(m, i, i)]);
  auto r = [&](std::size_t i, std::size_t j) { return d[i] * d[j] * selection.inverse[packed(m, i, j)]; };
  if (m > 0) {
    say(listing, "  ELEMENTS OF CORRELATION MATRIX OF MAGNITUDE GREATER THAN%5.2f", 0.6001);
    listing.emplace_back(" ");
    bool any = false;
    for (std::size_t i = 0; i < m; ++i) {
      bool first = true;
      for (std::size_t j = i + 1; j < m; ++j) {
        if (std::abs(r(i, j)) < 0.6001) continue;
        const CamelTerm& a = terms[i];
        const CamelTerm& b = terms[j];
        if (first)
          say(listing, " %c %d%d%d-   %c %d%d%d      %7.4f", a.b ? 'B' : 'A', a.l, a.m, a.n, b.b ? 'B' : 'A', b.l, b.m,
              b.n, r(i, j));
        else
          say(listing, "      -   %c %d%d%d      %7.4f", b.b ? 'B' : 'A', b.l, b.m, b.n, r(i, j));
        first = false;
        any = true;
      }
    }
    if (!any) listing.emplace_back(" NONE FOUND");
  }
  listing.emplace_back(" CORRELATION MATRIX");
  for (std::size_t i = 0; i < m; ++i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, " %3zu", i + 1);
    std::string line = buffer;
    for (std::size_t j = i; j < m; ++j) {
      // Breaks after ten values; each row starts at its diagonal, so the count runs from j - i and
      // not from column 0.
      if (j > i && (j - i) % 10 == 0) {
        listing.push_back(line);
        line = "    ";
      }
      std::snprintf(buffer, sizeof buffer, "%9.4f", i == j ? 1.0 : r(i, j));
      line += buffer;
    }
    listing.push_back(line);
  }
}

// Turns the accepted selection into coefficients, residual and covariance. The design and normal
// equations must be the ones the selection was made from, since terms are matched by position
// alone.
bool camel_coefficients(const CamelDesign& design, const CamelNormalEquations& normal, const CamelSelection& selection,
                        CamelFit& fit, CamelListing& listing) {
  const auto m = static_cast<std::size_t>(selection.model_terms);
  const int n_obs = static_cast<int>(design.observations.size());
  if (n_obs <= static_cast<int>(m)) {
    say(listing, " NOT MORE OBSERVATIONS (%d) THAN VARIABLES (%zu)", n_obs, m);
    return false;
  }
  fit = {};
  fit.orders = design.orders;
  fit.selected = selection.keys;
  fit.observations = n_obs;
  fit.coefficients.assign(m, 0);
  // Multiplies the inverse by the right-hand side; min and max redirect elements below the
  // diagonal to the stored triangle.
  for (std::size_t i = 0; i < m; ++i)
    for (std::size_t j = 0; j < m; ++j)
      fit.coefficients[i] += selection.inverse[packed(m, std::min(i, j), std::max(i, j))] * selection.rhs[j];
  // Sums the residuals from the observations themselves, which avoids the cancellation in the
  // difference used during selection, where a small sum is left over from two larger ones.
  for (const CamelObservation& o : design.observations) {
    const std::vector<double> x = model_entries(o.row, fit.selected);
    double y = 0;
    for (std::size_t i = 0; i < m; ++i) y += x[i] * fit.coefficients[i];
    const double e = std::sqrt(o.a_dash) * o.sqwt - y;
    fit.sum_squares += e * e;
  }
  const double s2 = fit.sum_squares / (n_obs - static_cast<int>(m));
  fit.s = std::sqrt(s2);
  // The inverse times the residual variance; the square roots of its diagonal are the sigmas
  // printed beside the coefficients.
  fit.covariance = selection.inverse;
  for (double& v : fit.covariance) v *= s2;
  listing.emplace_back(" FOURIER COEFFICENTS OF NORMALISED TRANSMISSION FACTOR ");
  listing.emplace_back(" ");
  listing.emplace_back(" COEFFICENT           VALUE          SIGMA");
  // Counts selected terms only, while t runs over all of them, so coefficients must be addressed
  // by i.
  std::size_t i = 0;
  for (std::size_t t = 0; t < fit.selected.size(); ++t) {
    if (fit.selected[t] <= 0) continue;
    const CamelTerm term = camel_term_of(normal.codes[t], design.orders);
    say(listing, " %c(%2d%2d%2d )%15.6f%15.6f", term.b ? 'B' : 'A', term.l, term.m, term.n, fit.coefficients[i],
        std::sqrt(fit.covariance[packed(m, i, i)]));
    ++i;
  }
  listing.emplace_back(" STATISTICS");
  listing.emplace_back(" ");
  say(listing, " NUMBER OF OBSERVATIONS IS%5d.NUMBER OF VARIABLES  IS%5zu", n_obs, m);
  say(listing, " SUM(WEIGHT*(Y OBS - Y CALC)**2) =%15.7E", fit.sum_squares);
  say(listing, " SQRT(SUM/(NUM OBS - NUM PARAM)) =%12.5f", fit.s);
  return true;
}

// Linear interpolation in any number of dimensions. Each axis needs at least two ascending values,
// and the first axis varies fastest in the table. Points outside an axis are extrapolated from its
// nearest interval, not clamped.
double camel_interpolate(const std::vector<std::vector<double>>& axes, const std::vector<double>& point,
                         const std::vector<double>& table) {
  const std::size_t dims = axes.size();
  std::vector<std::size_t> upper(dims);
  std::vector<double> w(dims);
  for (std::size_t d = 0; d < dims; ++d) {
    const std::vector<double>& axis = axes[d];
    std::size_t u = 0;
    while (u < axis.size() && axis[u] < point[d]) ++u;
    // Keeps the upper node between 1 and the last index, so a lower neighbour exists at both ends.
    if (u == axis.size()) u = axis.size() - 1;
    if (u == 0) u = 1;
    upper[d] = u;
    // Weight of the lower node: 20 between 15 and 30 gives 10 / 15 = 0.67. Beyond the end of the
    // axis it turns negative, which is what extrapolates.
    w[d] = (axis[u] - point[d]) / (axis[u] - axis[u - 1]);
  }
  double sum = 0;
  // Each bit of corner chooses the lower or upper node of one axis, giving 2, 4, 8 ... corners
  // whose weights add up to 1.
  for (std::size_t corner = 0; corner < (std::size_t{1} << dims); ++corner) {
    double weight = 1;
    std::size_t index = 0, stride = 1;
    for (std::size_t d = 0; d < dims; ++d) {
      const bool up = (corner >> d) & 1U;
      weight *= up ? 1 - w[d] : w[d];
      index += (up ? upper[d] : upper[d] - 1) * stride;
      stride *= axes[d].size();
    }
    sum += weight * table[index];
  }
  return sum;
}

// Takes theta in degrees and returns the logarithm of the factor, which the caller exponentiates.
// Halfway between mu R 0.5 and 1 at theta 0 the result is (0.730205 + 1.41679) / 2 = 1.0735.
double camel_sphere_log_correction(double theta, double mu_r) {
  static const std::vector<std::vector<double>> axes = {{0, 15, 30, 45, 60, 75, 90},
                                                        {0, 0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}};
  // Seven theta values for one mu R, then the next mu R; the source lines do not break at these
  // groups, so an edit must keep the order and the count of 7 * 12.
  static const std::vector<double> table = {
      0,        0,       0,       0,       0,       0,       0,       0.730205, 0.72501, 0.70997, 0.68818, 0.66507,
      0.647051, 0.64008, 1.41679, 1.39384, 1.33287, 1.25414, 1.17847, 1.12267,  1.10136, 2.63918, 2.53313, 2.30589,
      2.07449,  1.885,   1.7551,  1.70562, 3.64736, 3.39621, 2.97104, 2.61142,  2.34237, 2.163,   2.09346, 4.4602,
      4.02575,  3.43331, 2.98796, 2.66902, 2.45842, 2.37494, 5.11883, 4.49006,  3.77357, 3.27148, 2.92007, 2.68884,
      2.59535,  5.6636,  4.84533, 4.03872, 3.49694, 3.12288, 2.87706, 2.77611,  6.12568, 5.12874, 4.25451, 3.68369,
      3.29279,  3.03634, 2.92938, 6.5259,  5.36211, 4.43543, 3.84203, 3.43859,  3.1739,  3.0623,  6.87917, 5.55942,
      4.59127,  3.97977, 3.5663,  3.29522, 3.17966, 7.19557, 5.72941, 4.72688,  4.10197, 3.66399, 3.4034,  3.28475};
  return camel_interpolate(axes, {theta, mu_r}, table);
}

// Angles come in radians; 2theta is turned into theta in degrees for the sphere table. The factor
// is the sphere correction over the squared model value: 0.730205 and a model value of 0.9 give
// 2.0755 / 0.81 = 2.56. The result's ok must be checked before f is used.
CamelFactor camel_factor(const CamelFit& fit, double mu_r, double two_theta, double chi, double phi) {
  CamelFactor out;
  const double ln_a = camel_sphere_log_correction(two_theta / deg / 2, mu_r);
  const CamelValue t = camel_evaluate(fit.orders, fit.selected, fit.coefficients, fit.covariance, two_theta, chi, phi);
  const double a_calc = t.value * t.value;
  // A model value of 0 gives no transmission to divide by: the setting is left uncorrected.
  if (!(a_calc > 0)) return out;
  // The derivative of the square brings in 2|t|. The factor then has the same relative error as
  // the model transmission, the sphere table adding none.
  const double sigma_a = 2 * std::abs(t.value) * t.su;
  out.f = std::exp(ln_a) / a_calc;
  out.su = sigma_a * out.f / a_calc;
  out.ok = true;
  return out;
}

// Applies the model without the sphere part to the observations it was fitted to, and compares the
// weighted spread of each parent before and after. It is a check of the fit and changes neither
// design nor fit.
std::vector<CamelParentSpread> camel_correct_psi(const CamelDesign& design, const CamelFit& fit,
                                                 CamelListing& listing) {
  const std::size_t parents = design.parents.size();
  std::vector<double> w0(parents), s0(parents), q0(parents), w(parents), s(parents), q(parents);
  for (const CamelObservation& o : design.observations) {
    const std::vector<double> x = model_entries(o.row, fit.selected);
    double t = 0;
    for (std::size_t i = 0; i < x.size(); ++i) t += x[i] * fit.coefficients[i];
    // Takes the weight back out of the row to get the model value itself; the sigma below is
    // divided likewise.
    t /= o.sqwt;
    const double sigma_calc = 2 * std::abs(t) * std::sqrt(std::max(0.0, quadratic(fit.covariance, x))) / o.sqwt;
    const double a_calc = t * t;
    // A vanishing model value gives a factor of 0, so the corrected intensity is 0 and the line
    // drops out of the sums.
    const double g = a_calc > 0 ? 1 / a_calc : 0;
    const double sigma_g = g * g * sigma_calc;
    const double ic = g * o.intensity;
    const double sigma_ic = std::sqrt(sigma_g * sigma_g * o.intensity * o.intensity + g * g * o.sigma * o.sigma);
    say(listing, " %4d%4d%4d%4d%11.4f%11.4f%11.4f%11.4f%11.4f%11.4f%10.4f%10.4f%10.4f%10.4f", o.h, o.k, o.l, o.parent,
        o.intensity, o.sigma, g, sigma_g, ic, sigma_ic, o.a_dash, o.sigma_a_dash, a_calc, sigma_calc);
    // Lines left out here are already listed. Leaving them out of both sets of sums lets the
    // figures before and after refer to the same observations, and keeps the weights finite.
    if (!(ic > 0) || !(o.sigma > 0) || !(sigma_ic > 0)) continue;
    const auto p = static_cast<std::size_t>(o.parent - 1);
    const double u0 = 1 / (o.sigma * o.sigma), u = 1 / (sigma_ic * sigma_ic);
    w0[p] += u0, s0[p] += o.intensity * u0, q0[p] += o.intensity * o.intensity * u0;
    w[p] += u, s[p] += ic * u, q[p] += ic * ic * u;
  }
  listing.emplace_back(" PARENT REFLECTION INTENSITY R VALUES");
  listing.emplace_back("     PR    BEFORE AND AFTER CORRECTION");
  std::vector<CamelParentSpread> spread;
  for (std::size_t p = 0; p < parents; ++p) {
    if (!(w[p] > 0)) continue;
    CamelParentSpread r;
    r.parent = static_cast<int>(p) + 1;
    // Weighted standard deviation over weighted mean. Intensities 90 and 110 with unit weights
    // give sqrt(20200 * 2 - 200 * 200) / 200 = 0.10. The absolute value guards the root against a
    // tiny negative difference from rounding, as with a single observation.
    r.before = std::sqrt(std::abs(q0[p] * w0[p] - s0[p] * s0[p])) / s0[p];
    r.after = std::sqrt(std::abs(q[p] * w[p] - s[p] * s[p])) / s[p];
    say(listing, " %6d    %6.2f    %6.2f", r.parent, r.before, r.after);
    spread.push_back(r);
  }
  return spread;
}

// Writes the corrected reflections as SHELX records. Lines with psi other than 0 are listed but
// not written. The scaling figures are added to and not reset here, so the caller decides where
// they start; mu is only printed, and mu_r is what enters the factor.
bool camel_correct_main(const std::vector<CamelLine>& lines, const CamelFit& fit, double mu, double mu_r,
                        std::ostream& out, CamelScaling& scaling, CamelListing& listing) {
  say(listing, " MU =%8.2fCM**-1,  MU*R =%6.2f", mu, mu_r);
  for (const CamelLine& line : lines) {
    if (line.psi != 0) {
      say(listing, " %5d%5d%5d%12.2f%12.2f     NO CORRECTION AS PSI .NE. 0.", line.h, line.k, line.l, line.intensity,
          line.sigma);
      continue;
    }
    const CamelFactor f = camel_factor(fit, mu_r, line.two_theta * deg, line.chi * deg, line.phi * deg);
    if (!f.ok) {
      say(listing, " %5d%5d%5d%12.2f%12.2f     NO CORRECTION AS THE MODEL TRANSMISSION IS ZERO", line.h, line.k, line.l,
          line.intensity, line.sigma);
      ++scaling.skipped;
      continue;
    }
    // The statistics cover every factor computed, including those of records that WRSHREF then
    // declines, which are counted as skipped as well.
    scaling.sum += f.f;
    ++scaling.count;
    scaling.max = std::max(scaling.max, f.f);
    scaling.min = std::min(scaling.min, f.f);
    // Combines the error of the factor with that of the intensity, taking the two as independent.
    const double sigma = std::sqrt(line.intensity * line.intensity * f.su * f.su + line.sigma * line.sigma * f.f * f.f);
    const RecordStatus status =
        WRSHREF(out, line.h, line.k, line.l, static_cast<float>(line.intensity * f.f), static_cast<float>(sigma), 1);
    // Only a failed write ends the run, and then without the end record; any other status short of
    // written costs just that reflection.
    if (status == RecordStatus::write_failed) return false;
    if (status != RecordStatus::written) ++scaling.skipped;
  }
  char end[40];
  // Reflection 0 0 0 marks the end of the data for readers of the format.
  std::snprintf(end, sizeof end, "%4d%4d%4d%8.2f%8.2f\n", 0, 0, 0, 0.0, 0.0);
  out << end;
  // The stream keeps its error state, so this reports a failure of the end record too.
  return static_cast<bool>(out);
}

}  // namespace orvex
