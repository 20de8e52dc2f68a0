// Generator of the sphere and cylinder absorption tables, libs/xtalmath/absorption_tables.cpp.
//
// Build and run from the repository root (not part of the CMake build; a few seconds):
//   g++ -std=c++20 -O2 -Wall -Wextra -pthread -o /tmp/absorption_tables tools/absorption_tables/absorption_tables.cpp
//   /tmp/absorption_tables > libs/xtalmath/absorption_tables.cpp
// Diagnostics go to standard error. Other modes:
//   /tmp/absorption_tables --check            closed-form and convergence checks of the integrator
//   /tmp/absorption_tables --point MUR THETA  sphere and cylinder A* straight from the integrals
//
// A* = 1/T, T the mean over the crystal of exp(-mu (l_in + l_out)), the incident and diffracted beams
// making the angle 2 theta (for the cylinder both perpendicular to its axis). Lengths in units of R.
//
// Cylinder: T is a 2-D integral over the unit disc. The disc is swept along the incident beam by lines
// at offset b = sin(alpha) from the centre, and along each line by the distance s already travelled
// inside (l_in = s), so the exponent is smooth away from the rim and the steep factor exp(-mu s) lies
// along one coordinate. Both levels use globally adaptive 15-point Gauss-Kronrod quadrature.
//
// Sphere: the plane at height z cuts a disc of radius rho = sqrt(1 - z^2) in which both beams run, and
// path lengths in it scale with rho, so T_sphere(mu) = 3/2 Int_0^pi/2 cos^3(phi) T_cyl(mu cos(phi)) dphi
// (z = sin phi). T_cyl is an entire function of mu, so Gauss-Legendre quadrature in phi converges fast.
// --check compares both with the 1-D forms at theta 0 and 90 (agreement to 1e-15) and with a run at a
// hundredfold tighter tolerance and twice the phi nodes (agreement to 1e-9).
//
// The tabulated values of the International Tables-style A* tables the suite has always used are kept
// as they stand in the rows mu R = 0.1, 1.1, 5.1 and 10.0 ("anchor rows", below). The integrals agree
// with them to 3e-4 at mu R 0.1 and 1.1 (a few units in the last figure), but at 5.1 and 10.0 the
// tabulated values scatter about the integrals by up to 1.7 % (sphere) and 1.5 % (cylinder, 383 where
// the integral gives 386.7 at mu R 5.1, theta 0). So that the whole table agrees with its anchors, each
// angle column is multiplied by a smooth correction: the ratio tabulated/integral at the anchor rows
// (1 at mu R = 0), interpolated in mu R by a monotone piecewise-cubic (Fritsch-Carlson) curve in the
// logarithm of the ratio. Values are then rounded (below 10: four decimals; below 100: two decimals;
// above: whole numbers), the anchor rows are written verbatim and the row mu R = 0 is 1 throughout.
// The ratios at the anchors are reported on standard error.
#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int n_rows = 101;   // mu R = 0.0, 0.1, ..., 10.0
constexpr int n_angles = 19;  // theta = 0, 5, ..., 90 degrees

// 15-point Kronrod rule with its embedded 7-point Gauss rule (Piessens et al., QUADPACK, 1983).
constexpr std::array<double, 8> xgk = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                                       0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                                       0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                                       0.207784955007898467600689403773245, 0.000000000000000000000000000000000};
constexpr std::array<double, 8> wgk = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                                       0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                                       0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                                       0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr std::array<double, 4> wg = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                                      0.381830050505118944950369775488975, 0.417959183673469387755102040816327};

struct Segment {
  double a, b, value, error;
};

template <class F>
Segment kronrod(F& f, double a, double b) {
  const double centre = 0.5 * (a + b), half = 0.5 * (b - a);
  const double fc = f(centre);
  double k = fc * wgk[7], g = fc * wg[3];
  for (int i = 0; i < 7; ++i) {
    const double sum = f(centre - half * xgk[i]) + f(centre + half * xgk[i]);
    k += wgk[i] * sum;
    if (i % 2 == 1) g += wg[i / 2] * sum;
  }
  return {a, b, k * half, std::abs((k - g) * half)};
}

// Globally adaptive: the segment with the largest error estimate is halved until the summed error
// falls below rel_tol times the integral.
template <class F>
double integrate(F f, double a, double b, double rel_tol, int start_segments = 4) {
  std::vector<Segment> heap;
  heap.reserve(256);
  const auto by_error = [](const Segment& x, const Segment& y) { return x.error < y.error; };
  double value = 0.0, error = 0.0;
  for (int i = 0; i < start_segments; ++i) {
    const Segment s = kronrod(f, a + (b - a) * i / start_segments, a + (b - a) * (i + 1) / start_segments);
    heap.push_back(s);
    value += s.value;
    error += s.error;
  }
  std::make_heap(heap.begin(), heap.end(), by_error);
  for (int iter = 0; iter < 4000 && error > rel_tol * std::abs(value) + 1e-300; ++iter) {
    std::pop_heap(heap.begin(), heap.end(), by_error);
    const Segment worst = heap.back();
    heap.pop_back();
    const double mid = 0.5 * (worst.a + worst.b);
    const Segment left = kronrod(f, worst.a, mid), right = kronrod(f, mid, worst.b);
    heap.push_back(left);
    std::push_heap(heap.begin(), heap.end(), by_error);
    heap.push_back(right);
    std::push_heap(heap.begin(), heap.end(), by_error);
    value = error = 0.0;
    for (const Segment& s : heap) {
      value += s.value;
      error += s.error;
    }
  }
  return value;
}

// Transmission of a cylinder of unit radius, beams perpendicular to its axis at angle two_theta.
double cylinder_transmission(double mu, double two_theta, double tol) {
  // Incident beam along +y, diffracted beam along (sin 2theta, cos 2theta).
  const double ux = std::sin(two_theta), uy = std::cos(two_theta);
  const auto line = [&](double alpha) {
    const double b = std::sin(alpha), c = std::cos(alpha);
    if (c <= 0.0) return 0.0;
    const auto along = [&](double s) {
      // The point (b, s - c); 1 - |p|^2 = s (2c - s) without cancellation at the rim.
      const double q = b * ux + (s - c) * uy;
      const double r = std::max(0.0, s * (2.0 * c - s));
      const double root = std::sqrt(q * q + r);
      const double l_out = q > 0.0 ? r / (q + root) : root - q;
      return std::exp(-mu * (s + l_out));
    };
    return c * integrate(along, 0.0, 2.0 * c, tol);
  };
  return integrate(line, -0.5 * pi, 0.5 * pi, tol, 8) / pi;
}

// Gauss-Legendre nodes and weights on [a, b] by Newton iteration on P_n.
void gauss_legendre(int n, double a, double b, std::vector<double>& x, std::vector<double>& w) {
  x.assign(n, 0.0);
  w.assign(n, 0.0);
  for (int i = 0; i < n; ++i) {
    double t = std::cos(pi * (i + 0.75) / (n + 0.5)), dp = 1.0;
    for (int iter = 0; iter < 100; ++iter) {
      double p0 = 1.0, p1 = t;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2.0 * k - 1.0) * t * p1 - (k - 1.0) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      dp = n * (t * p1 - p0) / (t * t - 1.0);
      const double step = p1 / dp;
      t -= step;
      if (std::abs(step) < 1e-16) break;
    }
    x[i] = 0.5 * (a + b) + 0.5 * (b - a) * t;
    w[i] = (b - a) / ((1.0 - t * t) * dp * dp);
  }
}

double sphere_transmission(double mu, double two_theta, double tol, int n_phi) {
  std::vector<double> x, w;
  gauss_legendre(n_phi, 0.0, 0.5 * pi, x, w);
  double sum = 0.0;
  for (int i = 0; i < n_phi; ++i) {
    const double c = std::cos(x[i]);
    sum += w[i] * c * c * c * cylinder_transmission(mu * c, two_theta, tol);
  }
  return 1.5 * sum;
}

constexpr double tolerance = 1e-10;
constexpr int n_phi = 40;

double sphere_astar(double mur, double theta_deg) {
  return 1.0 / sphere_transmission(mur, 2.0 * theta_deg * pi / 180.0, tolerance, n_phi);
}
double cylinder_astar(double mur, double theta_deg) {
  return 1.0 / cylinder_transmission(mur, 2.0 * theta_deg * pi / 180.0, tolerance);
}

// Anchor rows: tabulated A* at theta = 0, 5, ..., 90 degrees, as printed.
struct Anchor {
  int row;
  std::array<const char*, n_angles> text;
};

const std::array<Anchor, 4> sphere_anchors = {{
    {1,
     {"1.1609", "1.1609", "1.1609", "1.1607", "1.1606", "1.1603", "1.1600", "1.1597", "1.1593", "1.1589", "1.1586",
      "1.1582", "1.1579", "1.1575", "1.1572", "1.1570", "1.1568", "1.1567", "1.1567"}},
    {11,
     {"4.7035", "4.6886", "4.6442", "4.5729", "4.4790", "4.3686", "4.2474", "4.1211", "3.9945", "3.8710", "3.7540",
      "3.6455", "3.5470", "3.4605", "3.3870", "3.3276", "3.2838", "3.2566", "3.2474"}},
    {51,
     {"177", "158", "124", "92.7", "71.0", "55.6", "44.8", "37.1", "31.3", "27.0", "23.7", "21.0", "19.0", "17.3",
      "16.0", "15.0", "14.3", "13.8", "13.7"}},
    {100,
     {"1333", "921", "514", "308", "207", "149", "113", "89.3", "72.6", "60.5", "51.2", "44.2", "39.0", "35.2", "32.3",
      "30.1", "28.3", "27.2", "26.7"}},
}};

const std::array<Anchor, 4> cylinder_anchors = {{
    {1,
     {"1.1843", "1.1843", "1.1842", "1.1840", "1.1838", "1.1835", "1.1832", "1.1828", "1.1823", "1.1818", "1.1813",
      "1.1808", "1.1802", "1.1798", "1.1793", "1.1790", "1.1787", "1.1785", "1.1785"}},
    {11,
     {"5.9356", "5.9089", "5.8305", "5.7065", "5.5466", "5.3624", "5.1649", "4.9636", "4.7660", "4.5776", "4.4022",
      "4.2424", "4.0998", "3.9759", "3.8717", "3.7882", "3.7269", "3.6891", "3.6763"}},
    {51,
     {"383", "313", "209", "140", "101", "75.5", "59.1", "47.8", "39.7", "33.7", "29.2", "25.8", "23.1", "20.9", "19.2",
      "18.0", "17.0", "16.4", "16.2"}},
    {100,
     {"3050", "1600", "743", "417", "272", "191", "143", "111", "89.7", "74.2", "63.0", "54.3", "48.2", "43.0", "39.1",
      "36.1", "33.9", "32.4", "31.9"}},
}};

using Grid = std::vector<std::array<double, n_angles>>;  // [row][angle]

// Every (row, angle) integral, spread over the machine's threads.
Grid integrate_table(double (*astar)(double, double)) {
  Grid grid(n_rows);
  std::atomic<int> next{0};
  const auto work = [&] {
    for (int job; (job = next++) < n_rows * n_angles;) {
      const int row = job / n_angles, angle = job % n_angles;
      grid[row][angle] = row == 0 ? 1.0 : astar(0.1 * row, 5.0 * angle);
    }
  };
  std::vector<std::thread> threads;
  const unsigned n_threads = std::max(1u, std::thread::hardware_concurrency());
  for (unsigned i = 0; i < n_threads; ++i) threads.emplace_back(work);
  for (std::thread& t : threads) t.join();
  return grid;
}

// Monotone piecewise-cubic Hermite interpolation (Fritsch and Carlson 1980, Fritsch-Butland slopes).
double pchip(const std::vector<double>& x, const std::vector<double>& y, double at) {
  const size_t n = x.size();
  std::vector<double> h(n - 1), delta(n - 1), slope(n, 0.0);
  for (size_t i = 0; i + 1 < n; ++i) {
    h[i] = x[i + 1] - x[i];
    delta[i] = (y[i + 1] - y[i]) / h[i];
  }
  for (size_t i = 1; i + 1 < n; ++i) {
    if (delta[i - 1] * delta[i] > 0.0) {
      const double w1 = 2.0 * h[i] + h[i - 1], w2 = h[i] + 2.0 * h[i - 1];
      slope[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i]);
    }
  }
  slope[0] = delta[0];
  slope[n - 1] = delta[n - 2];
  size_t k = 0;
  while (k + 2 < n && at > x[k + 1]) ++k;
  const double t = (at - x[k]) / h[k], t2 = t * t, t3 = t2 * t;
  return (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * h[k] * slope[k] + (-2 * t3 + 3 * t2) * y[k + 1] +
         (t3 - t2) * h[k] * slope[k + 1];
}

std::string format_value(double v) {
  char buf[32];
  if (std::round(v * 1e4) / 1e4 < 10.0)
    std::snprintf(buf, sizeof buf, "%.4f", v);
  else if (std::round(v * 100.0) / 100.0 < 100.0)
    std::snprintf(buf, sizeof buf, "%.2f", v);
  else
    std::snprintf(buf, sizeof buf, "%.0f", v);
  return buf;
}

// Corrected and rounded table as text, anchors verbatim, with a report of the anchor ratios.
std::vector<std::array<std::string, n_angles>> finish_table(const char* name, const Grid& integral,
                                                            const std::array<Anchor, 4>& anchors) {
  std::vector<std::array<std::string, n_angles>> text(n_rows);
  for (int angle = 0; angle < n_angles; ++angle) {
    std::vector<double> knot_mur = {0.0}, knot_log_ratio = {0.0};
    for (const Anchor& anchor : anchors) {
      knot_mur.push_back(0.1 * anchor.row);
      knot_log_ratio.push_back(std::log(std::atof(anchor.text[angle]) / integral[anchor.row][angle]));
    }
    std::fprintf(stderr, "%s theta %2d: tabulated/integral at anchors", name, 5 * angle);
    for (size_t i = 1; i < knot_mur.size(); ++i) std::fprintf(stderr, " %.5f", std::exp(knot_log_ratio[i]));
    std::fprintf(stderr, "\n");
    for (int row = 0; row < n_rows; ++row) {
      const double corrected = integral[row][angle] * std::exp(pchip(knot_mur, knot_log_ratio, 0.1 * row));
      text[row][angle] = row == 0 ? "1" : format_value(corrected);
    }
  }
  for (const Anchor& anchor : anchors)
    for (int angle = 0; angle < n_angles; ++angle) text[anchor.row][angle] = anchor.text[angle];
  return text;
}

void print_table(const char* name, const std::vector<std::array<std::string, n_angles>>& text) {
  std::printf("const double %s[101][20] = {\n", name);
  for (int row = 0; row < n_rows; ++row) {
    std::printf("    {%.1f", 0.1 * row);
    for (const std::string& v : text[row]) std::printf(", %s", v.c_str());
    std::printf("},\n");
  }
  std::printf("};\n");
}

// Integrals with closed forms or 1-D forms, independent of the 2-D sweep:
//   theta = 0:  sphere T = 3 Int_0^1 c^2 exp(-2 mu c) dc;  cylinder T = 2/pi Int cos^2 a exp(-2 mu cos a) da
//   theta = 90: l_in = l_out;  sphere T = 3/2 Int_0^1 c (1 - exp(-4 mu c)) / (2 mu) dc;
//               cylinder T = 1/pi Int_-1^1 (1 - exp(-4 mu sqrt(1 - b^2))) / (2 mu) db
void run_checks() {
  std::printf("%6s %5s %16s %16s %10s\n", "muR", "theta", "1-D form", "sweep", "rel diff");
  for (double mu : {0.1, 1.1, 5.1, 10.0}) {
    const double s0 = 1.0 / integrate([&](double c) { return 3.0 * c * c * std::exp(-2.0 * mu * c); }, 0.0, 1.0, 1e-13);
    const double s90 = 1.0 / integrate([&](double c) { return 1.5 * c * (1.0 - std::exp(-4.0 * mu * c)) / (2.0 * mu); },
                                       0.0, 1.0, 1e-13);
    const double c0 =
        1.0 /
        integrate([&](double a) { return 2.0 / pi * std::cos(a) * std::cos(a) * std::exp(-2.0 * mu * std::cos(a)); },
                  -0.5 * pi, 0.5 * pi, 1e-13);
    const double c90 =
        1.0 /
        integrate([&](double a) { return std::cos(a) * (1.0 - std::exp(-4.0 * mu * std::cos(a))) / (2.0 * mu * pi); },
                  -0.5 * pi, 0.5 * pi, 1e-13);
    const double ss0 = sphere_astar(mu, 0.0), ss90 = sphere_astar(mu, 90.0);
    const double cs0 = cylinder_astar(mu, 0.0), cs90 = cylinder_astar(mu, 90.0);
    std::printf("sphere   %5.1f  0 %16.10g %16.10g %10.2e\n", mu, s0, ss0, ss0 / s0 - 1);
    std::printf("sphere   %5.1f 90 %16.10g %16.10g %10.2e\n", mu, s90, ss90, ss90 / s90 - 1);
    std::printf("cylinder %5.1f  0 %16.10g %16.10g %10.2e\n", mu, c0, cs0, cs0 / c0 - 1);
    std::printf("cylinder %5.1f 90 %16.10g %16.10g %10.2e\n", mu, c90, cs90, cs90 / c90 - 1);
  }
  std::printf("convergence (tolerance 1e-10 vs 1e-12; %d vs %d phi nodes):\n", n_phi, 2 * n_phi);
  for (double mu : {1.1, 5.1, 10.0})
    for (double theta : {0.0, 5.0, 45.0, 85.0}) {
      const double tt = 2.0 * theta * pi / 180.0;
      const double c1 = cylinder_transmission(mu, tt, 1e-10), c2 = cylinder_transmission(mu, tt, 1e-12);
      const double s1 = sphere_transmission(mu, tt, 1e-10, n_phi);
      const double s2 = sphere_transmission(mu, tt, 1e-12, 2 * n_phi);
      std::printf("muR %5.1f theta %4.1f: cylinder %.3e  sphere %.3e\n", mu, theta, c1 / c2 - 1, s1 / s2 - 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--check") == 0) {
    run_checks();
    return 0;
  }
  if (argc == 4 && std::strcmp(argv[1], "--point") == 0) {
    const double mur = std::atof(argv[2]), theta = std::atof(argv[3]);
    std::printf("muR %g theta %g: sphere A* %.8g  cylinder A* %.8g\n", mur, theta, sphere_astar(mur, theta),
                cylinder_astar(mur, theta));
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [--check | --point MUR THETA] > absorption_tables.cpp\n", argv[0]);
    return 2;
  }
  const Grid sphere = integrate_table(sphere_astar);
  const Grid cylinder = integrate_table(cylinder_astar);
  const auto sphere_text = finish_table("sphere", sphere, sphere_anchors);
  const auto cylinder_text = finish_table("cylinder", cylinder, cylinder_anchors);

  std::printf("// Sphere and cylinder absorption tables A*(mu R, theta), written by tools/absorption_tables:\n");
  std::printf(
      "//   g++ -std=c++20 -O2 -Wall -Wextra -pthread -o /tmp/absorption_tables "
      "tools/absorption_tables/absorption_tables.cpp\n");
  std::printf("//   /tmp/absorption_tables > libs/xtalmath/absorption_tables.cpp\n");
  std::printf("// Row i holds mu R = i/10, then A* at theta = 0, 5, ..., 90 degrees. Do not edit by hand.\n");
  // One row per line keeps the table readable; the formatter would wrap it.
  std::printf("// clang-format off\n\n");
  std::printf("namespace xtalmath::detail {\n\n");
  std::printf("extern const double sphere_absorption_table[101][20];\n");
  std::printf("extern const double cylinder_absorption_table[101][20];\n\n");
  print_table("sphere_absorption_table", sphere_text);
  std::printf("\n");
  print_table("cylinder_absorption_table", cylinder_text);
  std::printf("\n}  // namespace xtalmath::detail\n");
  return 0;
}
