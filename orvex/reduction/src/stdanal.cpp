#include "orvex/reduction/stdanal.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdlib>
#include <numbers>
#include <stdexcept>

#include "fortio/format.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/shelx_records.hpp"
#include "orvex/reflections/sort_merge.hpp"

namespace orvex::stdanal {

namespace {

std::string_view trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
  }
  return out;
}

// The number of the last line when the text ends inside it: no line end after it, and shorter than a
// whole record. Such a line was cut by the end of the file (a copy broken off, a full disk); 0 otherwise.
int cut_last_line(std::string_view text, const std::vector<std::string_view>& lines, std::size_t record) {
  if (text.empty() || text.back() == '\n' || lines.empty()) return 0;
  std::string_view last = lines.back();
  while (!last.empty() && last.back() == ' ') last.remove_suffix(1);
  return last.size() < record ? static_cast<int>(lines.size()) : 0;
}

// A time counter that restarts is continued from the last time before the restart.
struct Clock {
  long offset = 0, previous = 0;
  bool reset = false;
  long operator()(long time) {
    if (time + offset < previous) {
      offset = previous;
      reset = true;
    }
    return previous = time + offset;
  }
};

// A fixed-width field as a Fortran formatted read takes it: blank is 0, anything else must be the whole
// number.
bool integer_field(std::string_view line, std::size_t at, std::size_t width, long& value) {
  const std::string field(trimmed(at < line.size() ? line.substr(at, width) : std::string_view{}));
  if (field.empty()) return value = 0, true;
  char* end = nullptr;
  value = std::strtol(field.c_str(), &end, 10);
  return *end == '\0';
}

// A field without a decimal point carries two implied decimals.
bool real_field(std::string_view line, std::size_t at, std::size_t width, double& value) {
  const std::string field(trimmed(at < line.size() ? line.substr(at, width) : std::string_view{}));
  if (field.empty()) return value = 0, true;
  char* end = nullptr;
  value = std::strtod(field.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return false;
  if (field.find('.') == std::string::npos) value /= 100;
  return true;
}

struct StandardsLine {
  std::array<int, 3> hkl{};
  double intensity = 0, sigma = 0;
  long time = 0;
};

bool decode(std::string_view line, StandardsLine& out) {
  long h = 0, k = 0, l = 0, sequence = 0;
  if (!integer_field(line, 0, 4, h) || !integer_field(line, 4, 4, k) || !integer_field(line, 8, 4, l) ||
      !real_field(line, 12, 10, out.intensity) || !real_field(line, 22, 10, out.sigma) ||
      !integer_field(line, 32, 10, sequence) || !integer_field(line, 42, 10, out.time))
    return false;
  out.hkl = {static_cast<int>(h), static_cast<int>(k), static_cast<int>(l)};
  return true;
}

// A zero or negative sigma would give an infinite weight; such a measurement gets the smallest positive
// sigma of its series (1 when there is none), so that it counts like the best measured point.
std::vector<double> usable_sigmas(const std::vector<double>& sig) {
  double smallest = 0;
  for (double s : sig)
    if (s > 0 && (smallest == 0 || s < smallest)) smallest = s;
  if (smallest == 0) smallest = 1;
  std::vector<double> out(sig);
  for (double& s : out)
    if (!(s > 0)) s = smallest;
  return out;
}

// The sweeps of rotations a decomposition may take. A sound fit of standards settles within 8 (counting the
// sweep that finds nothing left to rotate), measured on the standards of generated CAD4 collections and on
// series of 3 to 3000 measurements over half an hour to 1000 hours, decaying in straight lines, curves and
// steps with 0.2 to 5 % noise; more would only turn numbers that are no longer a fit.
constexpr int max_sweeps = 30;

// The sums of a least-squares fit left the doubles: below the smallest normal double the weights and
// residuals of sigmas of 1e+300 leave nothing to fit or to compare, and a fit of zeros would pass for one.
struct SumsBeyondRange : std::runtime_error {
  SumsBeyondRange() : std::runtime_error("the sums of the fit are beyond the range of numbers") {}
};

// Singular value decomposition A = U diag(w) V^T of an n x m matrix (columns of U normalised) by one-sided
// Jacobi rotations; A is replaced by U. Throws std::runtime_error when the rotations do not settle within
// max_sweeps, SumsBeyondRange when a column that holds numbers has a sum of squares below the doubles.
void decompose(std::vector<std::vector<double>>& a, std::vector<double>& w, std::vector<std::vector<double>>& v) {
  const std::size_t n = a.size(), m = w.size();
  v.assign(m, std::vector<double>(m, 0.0));
  for (std::size_t j = 0; j < m; ++j) v[j][j] = 1;
  // A column rotated down to rounding noise (more coefficients than distinct points) is a zero singular
  // value: its pairs count as orthogonal, or the rotations would go on turning noise for ever.
  double largest = 0;
  for (std::size_t j = 0; j < m; ++j) {
    double norm = 0;
    bool numbers = false;
    for (std::size_t i = 0; i < n; ++i) {
      norm += a[i][j] * a[i][j];
      numbers = numbers || a[i][j] != 0;
    }
    // A column of zeros (every time 0 h) is no fault; one whose squares vanish is.
    if (numbers && norm < std::numeric_limits<double>::min()) throw SumsBeyondRange();
    largest = std::max(largest, norm);
  }
  // Squares beyond the largest double (sigmas of 1e-150 in a damaged file) leave no number to rotate.
  if (!std::isfinite(largest)) throw std::runtime_error("singular value decomposition does not converge");
  const double negligible = 1e-30 * largest;
  // Two columns count as orthogonal once their product is down to the rounding of a sum of n products:
  // asking for less (many measurements at one time) kept the rotations turning rounding for ever.
  const double orthogonal = 4 * static_cast<double>(n) * std::numeric_limits<double>::epsilon();
  for (int sweep = 0;; ++sweep) {
    if (sweep == max_sweeps) throw std::runtime_error("singular value decomposition does not converge");
    bool rotated = false;
    for (std::size_t p = 0; p + 1 < m; ++p)
      for (std::size_t q = p + 1; q < m; ++q) {
        double alpha = 0, beta = 0, gamma = 0;
        for (std::size_t i = 0; i < n; ++i) {
          alpha += a[i][p] * a[i][p];
          beta += a[i][q] * a[i][q];
          gamma += a[i][p] * a[i][q];
        }
        // The norms are multiplied as square roots: the product of two small squares (sigmas of 1e89) is
        // below the smallest double, and no rounding would count as orthogonal.
        if (gamma == 0 || std::abs(gamma) <= orthogonal * std::sqrt(alpha) * std::sqrt(beta) || alpha <= negligible ||
            beta <= negligible)
          continue;
        rotated = true;
        const double zeta = (beta - alpha) / (2 * gamma);
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::abs(zeta) + std::sqrt(1 + zeta * zeta));
        const double c = 1 / std::sqrt(1 + t * t), s = c * t;
        for (std::size_t i = 0; i < n; ++i) {
          const double x = a[i][p];
          a[i][p] = c * x - s * a[i][q];
          a[i][q] = s * x + c * a[i][q];
        }
        for (std::size_t i = 0; i < m; ++i) {
          const double x = v[i][p];
          v[i][p] = c * x - s * v[i][q];
          v[i][q] = s * x + c * v[i][q];
        }
      }
    if (!rotated) break;
  }
  for (std::size_t j = 0; j < m; ++j) {
    double norm = 0;
    for (std::size_t i = 0; i < n; ++i) norm += a[i][j] * a[i][j];
    w[j] = std::sqrt(norm);
    if (w[j] > 0)
      for (std::size_t i = 0; i < n; ++i) a[i][j] /= w[j];
  }
}

double dot(const std::array<double, 3>& u, const Metric& g, const std::array<double, 3>& v) {
  double s = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s += u[i] * xtalmath::el(g, i + 1, j + 1) * v[j];
  return s;
}

std::array<double, 3> real_indices(const std::array<int, 3>& h) { return {double(h[0]), double(h[1]), double(h[2])}; }

}  // namespace

double StandardsData::mean_r() const {
  if (standards.empty()) return 0;
  double sum = 0;
  for (const Standard& s : standards) sum += s.r;
  return sum / static_cast<double>(standards.size());
}

StandardsData read_standards(std::string_view text) {
  StandardsData data;
  Clock clock;
  bool overflow = false;
  std::vector<std::string_view> lines = lines_of(text);
  data.cut_line = cut_last_line(text, lines, 52);
  if (data.cut_line > 0) lines.pop_back();
  int number = 0;
  for (std::string_view line : lines) {
    ++number;
    if (trimmed(line).empty()) continue;
    StandardsLine r;
    if (!decode(line, r)) {
      if (data.misread++ == 0) data.first_misread = number;
      continue;
    }
    if (r.hkl == std::array<int, 3>{0, 0, 0}) continue;
    const long time = clock(r.time);
    auto it =
        std::find_if(data.standards.begin(), data.standards.end(), [&](const Standard& s) { return s.hkl == r.hkl; });
    if (it == data.standards.end()) {
      if (data.standards.size() == max_standards) continue;
      data.standards.emplace_back();
      data.standards.back().hkl = r.hkl;
      it = std::prev(data.standards.end());
    } else if (it->intensity.size() == max_measurements) {
      overflow = true;
      continue;
    }
    it->intensity.push_back(r.intensity);
    it->sigma.push_back(r.sigma);
    it->time.push_back(static_cast<double>(time) / 3600.0);
  }
  data.time_reset = clock.reset;
  if (data.standards.empty()) {
    data.error = "No standards found in file";
    return data;
  }
  if (overflow) {
    data.error = "More than NDIM2 standards on file - aborted";
    return data;
  }
  // The normalisation needs a positive intensity; a standard without one cannot describe a decay.
  std::erase_if(data.standards, [&](const Standard& s) {
    const bool none = std::none_of(s.intensity.begin(), s.intensity.end(), [](double i) { return i > 0; });
    data.unusable += none ? 1 : 0;
    return none;
  });
  if (data.standards.empty()) {
    data.error = "No standards found in file";
    return data;
  }
  for (Standard& s : data.standards) {
    const double first = *std::find_if(s.intensity.begin(), s.intensity.end(), [](double i) { return i > 0; });
    s.norm = reference_intensity / first;
    const auto [lo, hi] = std::minmax_element(s.intensity.begin(), s.intensity.end());
    s.imin = *lo, s.imax = *hi;
    for (double& i : s.intensity) i *= s.norm;
    for (double& e : s.sigma) e *= s.norm;
    double sum = 0, deviation = 0;
    for (double i : s.intensity) sum += i;
    const double mean = sum / static_cast<double>(s.intensity.size());
    for (double i : s.intensity) deviation += std::abs(i - mean);
    s.r = sum != 0 ? deviation / sum : 0;
  }
  return data;
}

namespace {

// The weighted straight line with sigmas that are all positive.
LineFit line_through(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sig) {
  LineFit f;
  double s = 0, sx = 0, sy = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double w = 1 / (sig[j] * sig[j]);
    s += w, sx += x[j] * w, sy += y[j] * w;
  }
  if (s == 0) return f;
  double stt = 0;
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double t = (x[j] - sx / s) / sig[j];
    stt += t * t;
    f.b += t * y[j] / sig[j];
  }
  // All measurements at one time: no slope can be found, the line is flat through their mean.
  if (stt > 0) {
    f.b /= stt;
    f.sigb = std::sqrt(1 / stt);
  } else {
    f.b = 0;
  }
  f.a = (sy - sx * f.b) / s;
  // Sx^2 / (S Stt) as (Sx / S)(Sx / Stt): the square of Sx alone passes the largest double long before the
  // line does (times of thousands of hours).
  f.siga = std::sqrt((1 + (stt > 0 ? (sx / s) * (sx / stt) : 0)) / s);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const double d = (y[j] - f.a - f.b * x[j]) / sig[j];
    f.chi2 += d * d;
  }
  return f;
}

}  // namespace

LineFit fit_line(const std::vector<double>& x, const std::vector<double>& y, const std::vector<double>& sig_in) {
  // Sigmas scaled alike give the same line: on the scale of the largest the sums of the weights stay within
  // the doubles where every sigma of a damaged file reads 1e-160, and the line is still found (the fallback
  // of a polynomial fit whose decomposition cannot take such weights). The uncertainties and chi-square are
  // scaled back.
  // A sigma normalised beyond the doubles weighs nothing, and is no unit.
  std::vector<double> sig = usable_sigmas(sig_in);
  double unit = 0;
  for (double e : sig)
    if (std::isfinite(e)) unit = std::max(unit, e);
  if (unit == 0) unit = 1;
  for (double& e : sig) e /= unit;
  LineFit f = line_through(x, y, sig);
  f.siga *= unit;
  f.sigb *= unit;
  f.chi2 = f.chi2 / unit / unit;
  return f;
}

PolynomialFit fit_polynomial_of(int m, const std::vector<double>& x, const std::vector<double>& y,
                                const std::vector<double>& sig_in) {
  const std::vector<double> sig = usable_sigmas(sig_in);
  // Sigmas that all passed the doubles leave no measurement with a weight.
  if (std::none_of(sig.begin(), sig.end(), [](double e) { return std::isfinite(e); })) throw SumsBeyondRange();
  const std::size_t n = x.size(), mm = static_cast<std::size_t>(m);
  std::vector<std::vector<double>> u(n, std::vector<double>(mm));
  std::vector<double> b(n);
  for (std::size_t i = 0; i < n; ++i) {
    double p = 1 / sig[i];
    for (std::size_t k = 0; k < mm; ++k, p *= x[i]) u[i][k] = p;
    b[i] = y[i] / sig[i];
  }
  std::vector<double> w(mm);
  std::vector<std::vector<double>> v;
  decompose(u, w, v);
  const double wmax = *std::max_element(w.begin(), w.end());
  for (double& s : w)
    if (s < 1e-5 * wmax) s = 0;
  PolynomialFit f;
  f.coef.assign(mm, 0.0);
  f.sig.assign(mm, 0.0);
  for (std::size_t j = 0; j < mm; ++j) {
    if (w[j] == 0) continue;
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += u[i][j] * b[i];
    s /= w[j];
    for (std::size_t k = 0; k < mm; ++k) f.coef[k] += s * v[k][j];
  }
  for (std::size_t k = 0; k < mm; ++k) {
    double c = 0;
    for (std::size_t j = 0; j < mm; ++j)
      if (w[j] != 0) c += v[k][j] * v[k][j] / (w[j] * w[j]);
    f.sig[k] = std::sqrt(c);
  }
  bool residual = false;
  for (std::size_t i = 0; i < n; ++i) {
    const double d = (y[i] - polynomial_value(f.coef, x[i])) / sig[i];
    f.chi2 += d * d;
    residual = residual || d != 0;
  }
  // Chi-square chooses the order: one that vanished below the doubles, or passed them, chooses nothing.
  if (!std::isfinite(f.chi2) || (residual && f.chi2 < std::numeric_limits<double>::min())) throw SumsBeyondRange();
  return f;
}

PolynomialFit fit_polynomial(const std::vector<double>& x, const std::vector<double>& y,
                             const std::vector<double>& sig) {
  // A decomposition whose rotations do not settle (sigmas a hundred orders of magnitude apart in a damaged
  // file) gives no fit: two coefficients are then the straight line in closed form, and more are no better.
  // The fit says so, since chi-square did not choose the order.
  PolynomialFit best;
  const auto failure = [](const std::runtime_error& e) {
    return dynamic_cast<const SumsBeyondRange*>(&e) ? FitFailure::beyond_range : FitFailure::did_not_converge;
  };
  try {
    best = fit_polynomial_of(2, x, y, sig);
  } catch (const std::runtime_error& e) {
    const LineFit line = fit_line(x, y, sig);
    best.coef = {line.a, line.b};
    best.sig = {line.siga, line.sigb};
    best.chi2 = line.chi2;
    best.unconverged_order = 1;
    best.failure = failure(e);
    return best;
  }
  for (int m = 3; m <= 6; ++m) {
    PolynomialFit next;
    try {
      next = fit_polynomial_of(m, x, y, sig);
    } catch (const std::runtime_error& e) {
      best.unconverged_order = m - 1;
      best.failure = failure(e);
      break;
    }
    if (next.chi2 > best.chi2) break;
    best = std::move(next);
  }
  return best;
}

std::string unconverged_fit_text(const PolynomialFit& fit) {
  if (!fit.unconverged_order) return {};
  const int kept = fit.order();
  const std::string order = std::to_string(*fit.unconverged_order);
  return (fit.failure == FitFailure::beyond_range
              ? "the sums of the fit of order " + order + " are beyond the range of numbers"
              : "the fit of order " + order + " did not converge") +
         ": the standards are fitted " +
         (kept <= 1 ? std::string("with a straight line") : "with a polynomial of order " + std::to_string(kept));
}

double polynomial_value(const std::vector<double>& coef, double t) {
  double v = 0;
  for (auto it = coef.rbegin(); it != coef.rend(); ++it) v = v * t + *it;
  return v;
}

bool interpolate(const std::vector<double>& xa, const std::vector<double>& ya, double x, double& y, double& dy) {
  const int n = static_cast<int>(xa.size());
  dy = 0;
  if (n == 0) return y = 0, false;
  int ns = 0;
  double nearest = std::abs(x - xa[0]);
  for (int i = 1; i < n; ++i)
    if (std::abs(x - xa[static_cast<std::size_t>(i)]) < nearest)
      ns = i, nearest = std::abs(x - xa[static_cast<std::size_t>(i)]);
  std::vector<double> c(ya), d(ya);
  y = ya[static_cast<std::size_t>(ns--)];
  for (int m = 1; m < n; ++m) {
    for (int i = 0; i < n - m; ++i) {
      const auto ui = static_cast<std::size_t>(i), um = static_cast<std::size_t>(i + m);
      const double ho = xa[ui] - x, hp = xa[um] - x, diff = c[ui + 1] - d[ui];
      const double den = ho - hp;
      if (std::abs(den) <= 1e-35) return false;
      d[ui] = hp * diff / den;
      c[ui] = ho * diff / den;
    }
    dy = 2 * (ns + 1) < n - m ? c[static_cast<std::size_t>(ns + 1)] : d[static_cast<std::size_t>(ns--)];
    y += dy;
  }
  return true;
}

Decay::Decay(const StandardsData& data, Function function, int interpolation_order, Weighting weighting,
             const Metric& gstar)
    : data_(data),
      function_(function),
      order_(std::clamp(interpolation_order, 1, 4)),
      weighting_(weighting),
      gstar_(gstar) {
  for (const Standard& s : data_.standards) {
    lines_.push_back(fit_line(s.time, s.intensity, s.sigma));
    polynomials_.push_back(function_ == Function::polynomial ? fit_polynomial(s.time, s.intensity, s.sigma)
                                                             : PolynomialFit{});
  }
}

double Decay::curve(std::size_t i, double& t) const {
  const Standard& s = data_.standards.at(i);
  switch (function_) {
  case Function::line: return lines_[i].a + lines_[i].b * t;
  case Function::polynomial: return polynomial_value(polynomials_[i].coef, t);
  case Function::interpolation: {
    // A standard measured fewer times than the order needs is interpolated through all its points.
    const std::size_t big_n = s.time.size();
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(order_) + 1, big_n);
    const std::size_t h = n / 2;
    const auto& tt = s.time;
    std::size_t first = 0;
    if (t <= tt[n - h - 1]) {
      t = std::max(t, tt[0]);
    } else if (t >= tt[big_n - h - 1]) {
      first = big_n - n;
      t = std::min(t, tt[big_n - 1]);
    } else {
      const auto later = std::upper_bound(tt.begin(), tt.end(), t);
      if (later == tt.end()) return 1.0;
      first = static_cast<std::size_t>(later - tt.begin()) - h;
    }
    const std::vector<double> xa(tt.begin() + static_cast<long>(first), tt.begin() + static_cast<long>(first + n));
    const std::vector<double> ya(s.intensity.begin() + static_cast<long>(first),
                                 s.intensity.begin() + static_cast<long>(first + n));
    double y = 0, dy = 0;
    interpolate(xa, ya, t, y, dy);
    return y;
  }
  case Function::none: break;
  }
  return reference_intensity;
}

double Decay::weight(std::size_t i, const std::array<int, 3>& hkl, double iref, double& t) const {
  const Standard& s = data_.standards[i];
  const auto hs = real_indices(s.hkl), hr = real_indices(hkl);
  double w = 1;
  if (weighting_.aniso) {
    const double ss = dot(hs, gstar_, hs), rr = dot(hr, gstar_, hr);
    const double c = ss > 0 && rr > 0 ? dot(hr, gstar_, hs) / std::sqrt(ss * rr) : 1;
    w *= 1 / (1 + 100 * (1 - c * c));
  }
  if (weighting_.intensity) {
    const double f = curve(i, t) / s.norm;
    w *= 1 / (1 + (std::abs(iref) - f) * (std::abs(iref) - f));
  }
  if (weighting_.angle) {
    const double d = std::sqrt(dot(hr, gstar_, hr)) - std::sqrt(dot(hs, gstar_, hs));
    w *= 1 / (1 + 100 * d * d);
  }
  return w;
}

double Decay::factor(const std::array<int, 3>& hkl, double iref, double& t) const {
  double sum_w = 0, sum = 0;
  for (std::size_t i = 0; i < data_.standards.size(); ++i) {
    const double w = weight(i, hkl, iref, t);
    sum_w += w;
    sum += w * curve(i, t);
  }
  return sum_w > 0 ? sum / (reference_intensity * sum_w) : 1.0;
}

}  // namespace orvex::stdanal

namespace orvex::stdanal {

namespace {

struct UncLine {
  std::array<int, 3> hkl{};
  double intensity = 0, sigma = 0;
  long batch = 0, time = 0;
  std::array<float, 6> cosines{};
};

bool decode_unc(std::string_view line, bool with_cosines, UncLine& out) {
  long h = 0, k = 0, l = 0, sequence = 0;
  if (!integer_field(line, 0, 4, h) || !integer_field(line, 4, 4, k) || !integer_field(line, 8, 4, l) ||
      !real_field(line, 12, 10, out.intensity) || !real_field(line, 22, 10, out.sigma) ||
      !integer_field(line, 32, 1, out.batch) || !integer_field(line, 33, 10, out.time) ||
      !integer_field(line, 43, 5, sequence))
    return false;
  out.hkl = {static_cast<int>(h), static_cast<int>(k), static_cast<int>(l)};
  out.cosines = {};
  if (with_cosines)
    for (std::size_t c = 0; c < 6; ++c) {
      double v = 0;
      if (!real_field(line, 48 + 8 * c, 8, v)) return false;
      out.cosines[c] = static_cast<float>(v);
    }
  return true;
}

}  // namespace

Scaling scale_reflections(std::string_view unc_text, const Decay& decay) {
  Scaling s;
  const std::vector<std::string_view> lines = lines_of(unc_text);
  // Cosines are present when the tenth record that reads with them has any; a shorter file is judged by
  // its last such record.
  int readable = 0;
  for (std::string_view line : lines) {
    UncLine r;
    if (trimmed(line).empty() || !decode_unc(line, true, r)) continue;
    float sum = 0;
    for (float c : r.cosines) sum += std::abs(c);
    s.cosines = sum > 0;
    if (++readable == 10) break;
  }
  std::vector<UncLine> records;
  Clock clock;
  s.cut_line = cut_last_line(unc_text, lines, s.cosines ? 96 : 48);
  for (std::size_t n = 0; n < lines.size() - (s.cut_line > 0 ? 1 : 0); ++n) {
    const std::string_view line = lines[n];
    UncLine r;
    if (trimmed(line).empty()) continue;
    if (!decode_unc(line, s.cosines, r)) {
      ++s.misread;
      continue;
    }
    if (r.hkl == std::array<int, 3>{0, 0, 0}) break;
    r.time = clock(r.time);
    records.push_back(r);
  }
  s.time_reset = clock.reset;
  const auto& standards = decay.data().standards;
  if (!records.empty() && !standards.empty()) {
    s.not_commenced = standards.front().time.front() > static_cast<double>(records.front().time) / 3600.0;
    s.not_terminated = standards.back().time.back() < static_cast<double>(records.back().time) / 3600.0;
    double longest = 0;
    s.standards_end = 0;
    for (const Standard& d : standards) {
      for (std::size_t j = 1; j < d.time.size(); ++j) longest = std::max(longest, d.time[j] - d.time[j - 1]);
      s.standards_end = std::max(s.standards_end, d.time.back());
    }
    s.reflections_end = static_cast<double>(records.back().time) / 3600.0;
    s.standards_end_early = longest > 0 && s.reflections_end - s.standards_end > 2 * longest;
  }
  s.findings.push_back(s.cosines ? "      >>> Direction cosines present" : "      >>> No direction cosines");
  if (s.time_reset) s.findings.push_back("      >>> Time has been reset in datafile");
  if (s.not_commenced) s.findings.push_back("      >>> Data file not commenced with standards");
  if (s.not_terminated) s.findings.push_back("      >>> Data file not terminated with standards");
  if (s.misread > 0) {
    std::string n = std::to_string(s.misread);
    s.findings.push_back("      >>> " + std::string(n.size() < 5 ? 5 - n.size() : 0, ' ') + n +
                         " misread record(s) in data file");
  }
  if (s.cut_line > 0)
    s.findings.push_back("      >>> Data file ends early: line " + std::to_string(s.cut_line) + " is cut short");
  if (s.standards_end_early) {
    s.findings.push_back(fortio::formatted(fortio::Format("(A,F7.2,A,F7.2,A)"), "      >>> Standards end at",
                                           s.standards_end, " h, reflections at", s.reflections_end, " h"));
    s.findings.push_back("      >>> The standards file may be cut short");
  }

  std::string hkl;
  double sum = 0;
  for (const UncLine& r : records) {
    double t = static_cast<double>(r.time) / 3600.0;
    const double c = decay.factor(r.hkl, r.intensity, t);
    if (!(c > 0) || !std::isfinite(c)) {
      s.error = "Scaling function not positive for reflection " + std::to_string(r.hkl[0]) + " " +
                std::to_string(r.hkl[1]) + " " + std::to_string(r.hkl[2]);
      return s;
    }
    const auto intensity = static_cast<float>(r.intensity / c), sigma = static_cast<float>(r.sigma / c);
    const int batch = static_cast<int>(r.batch);
    const RecordStatus status =
        s.cosines ? format_shelx_record(hkl, r.hkl[0], r.hkl[1], r.hkl[2], intensity, sigma, batch, r.cosines)
                  : format_shelx_record(hkl, r.hkl[0], r.hkl[1], r.hkl[2], intensity, sigma, batch);
    if (status != RecordStatus::written) {
      s.error = "Scaled reflection " + std::to_string(r.hkl[0]) + " " + std::to_string(r.hkl[1]) + " " +
                std::to_string(r.hkl[2]) + " does not fit its record";
      return s;
    }
    hkl += '\n';
    s.cf_max = std::max(s.cf_max, c);
    s.cf_min = std::min(s.cf_min, c);
    if (++s.count <= 66000) {
      s.plot_time.push_back(t);
      s.plot_value.push_back(reference_intensity / c);
    }
    sum += c;
  }
  format_shelx_record(hkl, 0, 0, 0, 0.0f, 0.0f, 1);
  hkl += '\n';
  s.hkl = std::move(hkl);
  if (s.count > 0) s.cf_mean = sum / s.count;

  // The intensity weight compares with the standard's raw intensity, so the raw value is passed.
  for (const Standard& st : standards) {
    std::vector<double> scaled;
    double total = 0;
    for (std::size_t j = 0; j < st.intensity.size(); ++j) {
      double t = st.time[j];
      scaled.push_back(st.intensity[j] / decay.factor(st.hkl, st.intensity[j] / st.norm, t));
      total += scaled.back();
    }
    const double mean = total / static_cast<double>(scaled.size());
    double hi = -1e35, lo = 1e35, deviation = 0;
    for (double v : scaled) {
      hi = std::max(hi, v - mean);
      lo = std::min(lo, v - mean);
      deviation += std::abs(v - mean);
    }
    s.scaled.push_back(std::move(scaled));
    s.scaled_mean.push_back(mean);
    s.deviation.push_back({100 * hi / mean, 100 * lo / mean});
    s.r_after.push_back(total != 0 ? deviation / total : 0);
  }
  return s;
}

}  // namespace orvex::stdanal

namespace orvex::stdanal {

std::string function_name(Function function, int interpolation_order) {
  static const char* const orders[] = {"linear", "quadratic", "cubic", "quartic"};
  switch (function) {
  case Function::line: return "linear fit";
  case Function::polynomial: return "polynomial fit";
  case Function::interpolation:
    return std::string(orders[std::clamp(interpolation_order, 1, 4) - 1]) + " interpolation";
  case Function::none: break;
  }
  return "none";
}

std::string standards_cif(const StandardsData& data, const Scaling& scaling, Function function, int interpolation_order,
                          std::string_view structure_name) {
  if (scaling.count == 0 || data.standards.empty()) return {};
  const auto count = static_cast<double>(data.standards.size());
  double measurements = 0;
  for (const Standard& s : data.standards) measurements += static_cast<double>(s.time.size() - 1);
  long intervals = std::lround(measurements / count);
  if (intervals <= 0) intervals = 1;
  const long decay = std::lround((1 - scaling.cf_min) * 100);
  double minutes = 0;
  for (const Standard& s : data.standards)
    minutes += static_cast<double>(std::lround(s.time.back() * 60 / static_cast<double>(intervals)));
  const long interval_time = std::lround(minutes / count);
  const long interval_count = std::lround(static_cast<double>(scaling.count) / static_cast<double>(intervals));

  static const fortio::Format number("(A,I5)"), index("(3I6)"), factor("(A,F5.3)");
  std::string name(structure_name);
  name.erase(name.find_last_not_of(' ') + 1);
  // Every value starts in column 37.
  const auto item = [](std::string label) { return label.append(36 - label.size(), ' '); };
  std::string out = "data_" + name + "\n \n";
  out += fortio::formatted(number, item("_diffrn_standards_number"), static_cast<int>(data.standards.size())) + "\n";
  out += "loop_\n_diffrn_standard_refln_index_h\n_diffrn_standard_refln_index_k\n_diffrn_standard_refln_index_l\n";
  for (const Standard& s : data.standards) out += fortio::formatted(index, s.hkl[0], s.hkl[1], s.hkl[2]) + "\n";
  out += fortio::formatted(number, item("_diffrn_standards_interval_count"), interval_count) + "\n";
  out += fortio::formatted(number, item("_diffrn_standards_interval_time"), interval_time) + "\n";
  out += item("_diffrn_standards_corr_method") + "'STDANAL " + function_name(function, interpolation_order) + "'\n";
  out += fortio::formatted(factor, item("_diffrn_standards_corr_fact_max"), 1 / scaling.cf_min) + "\n";
  out += fortio::formatted(factor, item("_diffrn_standards_corr_fact_min"), 1 / scaling.cf_max) + "\n";
  out += fortio::formatted(number, item("_diffrn_standards_decay_%"), decay) + "\n";
  return out;
}

}  // namespace orvex::stdanal

namespace orvex::stdanal {

MergeResult merge(std::string_view text, MergeLayout layout, const StructureModel& model,
                  const std::filesystem::path& scratch, bool keep_sets, int capacity) {
  MergeResult result;
  // A model that was never loaded keeps the unit cell 1 1 1.
  if (model.a() + model.b() + model.c() <= 3.0) return result;
  MergeSymmetry symmetry;
  if (!build_merge_symmetry(model, symmetry, result.error)) return result;

  const std::size_t width = layout == MergeLayout::uncorrected ? 10 : 8;
  ObservationSorter sorter(scratch, capacity);
  for (std::string_view line : lines_of(text)) {
    if (trimmed(line).empty()) continue;
    long h = 0, k = 0, l = 0;
    double intensity = 0, sigma = 0;
    if (!integer_field(line, 0, 4, h) || !integer_field(line, 4, 4, k) || !integer_field(line, 8, 4, l) ||
        !real_field(line, 12, width, intensity) || !real_field(line, 12 + width, width, sigma))
      continue;
    if (h == 0 && k == 0 && l == 0) break;
    if (!sort_key_fits(static_cast<int>(h), static_cast<int>(k), static_cast<int>(l))) {
      ++result.out_of_range;
      continue;
    }
    const Representative rep =
        merge_representative(symmetry, static_cast<int>(h), static_cast<int>(k), static_cast<int>(l));
    if (rep.absent) continue;
    const double f = std::sqrt(std::abs(intensity));
    // A sigma of zero would give one observation an infinite weight and the whole sum no value.
    const double sigma_i = std::abs(sigma) > 1e-6 ? std::abs(sigma) : 0.01;
    sorter.add(rep.key, static_cast<float>(f), static_cast<float>(0.5 * sigma_i / std::max(f, 0.1)));
  }
  result.reflections = sorter.stored();
  if (result.reflections == 0) return result;

  double numerator = 0, denominator = 0;
  sorter.merge([&](std::span<const SortObservation> set) {
    double sw = 0, swf = 0, swff = 0;
    for (const SortObservation& o : set) {
      const double w = 1.0 / (static_cast<double>(o.sigma) * static_cast<double>(o.sigma));
      sw += w;
      swf += w * o.f;
      swff += w * o.f * o.f;
    }
    const auto m = static_cast<double>(set.size());
    if (keep_sets) {
      MergedSet s;
      sort_key_indices(set.front().key, s.hkl[0], s.hkl[1], s.hkl[2]);
      s.count = static_cast<int>(set.size());
      s.f = swf / sw;
      result.sets.push_back(s);
    }
    if (set.size() < 2) return;
    numerator += m * (swff * sw - swf * swf) / sw;
    denominator += (m - 1) * swff;
    ++result.equivalents;
    result.observations += static_cast<long>(set.size());
  });
  if (denominator > 1e-5 && result.equivalents != 0) result.r = std::sqrt(numerator / denominator);
  return result;
}

}  // namespace orvex::stdanal
