// SCANRED: instruction reading, reflection conditions, the pieces of the correction against hand-worked
// values, recovery of known intensities from generated scan profiles, and the listing's statistics.
#include "scanred/scanred.hpp"

#include <gtest/gtest.h>

#include <gemmi/unitcell.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>

#include "orvex_test/temp_folder.hpp"

namespace scanred {
namespace {

constexpr double deg = 3.14159265358979 / 180;

struct Settings {
  std::string cell = "  10.00000  12.00000   8.00000  90.00000 100.00000  90.00000";
  int iaxes = 4, irad = 0;
  double theta_m = 0;
  double filt_edge = 0;
  std::string model = "GAUS";
  double q = 0.16;  // diagonal of Q: a base width of 0.4 degrees in every direction
  int iimin = 1, iimax = 9999;
  double xtmin = 0, xtmax = 100;
  double window = 0.1, cutoff = 3;
  int nsmooth = 2;
  bool optional_lines = true;
  double x0 = 0.5;
};

std::string f10(double v, int d) {
  char b[32];
  std::snprintf(b, sizeof b, "%10.*f", d, v);
  return b;
}
std::string e15(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%15.8E", v);
  return b;
}
std::string matrix(double diag) {
  std::string s;
  for (int r = 0; r < 3; ++r)
    s += " " + e15(r == 0 ? diag : 0) + e15(r == 1 ? diag : 0) + e15(r == 2 ? diag : 0) + "\n";
  return s + " skipped\n";
}

std::string instructions(const Settings& s) {
  std::string t = " 10:15:00\n 12-JUN-24\n Generated scans\n profiles.dat\n corrected.dat\n";
  t += " " + s.cell + "\n";
  t += " " + std::string(9, ' ') + std::to_string(s.iaxes) + std::string(9, ' ') + std::to_string(s.irad) + "\n";
  t += " " + f10(s.theta_m, 5) + f10(0, 5) + f10(0, 5) + f10(0, 5) + "\n";
  t += " " + f10(s.filt_edge, 5) + f10(0.71073, 5) + f10(0.71073, 5) + f10(0.71073, 5) + "\n";
  t += " " + f10(0.001, 5) + f10(0, 5) + "\n";
  t += " " + f10(0, 5) + f10(0, 5) + f10(2, 5) + f10(0, 5) + "\n";
  t += " " + f10(s.window, 5) + "\n " + f10(s.cutoff, 5) + "\n";
  char n[16];
  std::snprintf(n, sizeof n, "%10d", s.nsmooth);
  t += std::string(" ") + n + "\n";
  t += " " + f10(0, 2) + f10(1, 2) + "\n";
  char range[64];
  std::snprintf(range, sizeof range, "%10d%10d", s.iimin, s.iimax);
  t += std::string(" ") + range + f10(s.xtmin, 3) + f10(s.xtmax, 3) + "\n";
  t += matrix(0.1) + matrix(0);
  for (int side = 0; side < 2; ++side)
    t += " " + s.model + "\n" + matrix(s.q) + matrix(0) + " " + e15(0) + "\n " + e15(0) + "\n";
  if (s.optional_lines) t += " " + e15(0.5) + "\n " + f10(s.x0, 2) + f10(0, 2) + f10(0, 2) + "\n";
  return t;
}

std::vector<std::string> split(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Counts of a 96-step scan of width 2 degrees at 4 degrees per minute (0.3125 s per step): a flat background
// of `background` counts per second and a Gaussian peak of sigma 0.1 degree at the scan centre whose
// Lp-corrected integral is `y`. Lp is the textbook factor (1 + cos^2 2theta_m cos^2 2theta) /
// ((1 + cos^2 2theta_m) sin 2theta) at each step's Bragg angle.
std::array<std::int32_t, 96> scan_counts(double y, double theta_bar, double theta_m, bool neutrons, double background,
                                         double scale = 1) {
  std::array<std::int32_t, 96> counts{};
  const double step = 2.0 / 96, dt = step / (4.0 / 60), sigma = 0.1;
  const double k = std::pow(std::cos(2 * theta_m * deg), 2);
  for (int i = 1; i <= 96; ++i) {
    const double x = (i - 48.5) * step, th = (theta_bar + x) * deg;
    const double l = 1 / std::sin(2 * th);
    const double p = neutrons ? 1 : (1 + k * std::pow(std::cos(2 * th), 2)) / (1 + k);
    const double g = std::exp(-0.5 * x * x / (sigma * sigma)) / (sigma * std::sqrt(2 * 3.14159265358979));
    const double rate = background + y * l * p * g;
    counts[static_cast<std::size_t>(i - 1)] = static_cast<std::int32_t>(std::lround(rate * dt * scale - 0.5));
  }
  return counts;
}

ProfileRecord record(int serial, int h, int k, int l, const std::array<std::int32_t, 96>& counts, float width = 2) {
  ProfileRecord r;
  r.serial = serial, r.h = h, r.k = k, r.l = l;
  r.angles = {10, 20, 30, 40};
  r.scan_width = width, r.scan_speed = 4, r.exposure = 5;
  r.counts = counts;
  return r;
}

double bragg(const Control& c, int h, int k, int l) { return std::asin(sinthl(h, k, l, c.gstar) * 0.71073) / deg; }

TEST(ScanredInstructions, ReadsEveryLineAndTheDefaults) {
  const Control c = read_instructions(split(instructions(Settings{})));
  EXPECT_EQ(c.job_time, "10:15:00");
  EXPECT_EQ(c.job_date, "12-JUN-24");
  EXPECT_EQ(c.input_file.substr(0, 12), "profiles.dat");
  EXPECT_EQ(c.input_file.size(), 80u);
  EXPECT_FLOAT_EQ(c.cell.beta(), 100.0f);
  EXPECT_EQ(c.iaxes, 4);
  EXPECT_FLOAT_EQ(c.alpha_bar, 0.71073f);
  EXPECT_FLOAT_EQ(c.att, 2.0f);
  EXPECT_FLOAT_EQ(c.window, 0.1f);
  EXPECT_EQ(c.nsmooth, 2);
  EXPECT_EQ(c.iimax, 9999);
  EXPECT_FLOAT_EQ(el(c.u, 2, 2), 0.1f);
  EXPECT_EQ(c.w1.model, 2);
  EXPECT_FLOAT_EQ(el(c.w2.q, 3, 3), 0.16f);
  EXPECT_FLOAT_EQ(c.f, 0.5f);

  Settings s;
  s.optional_lines = false;
  const Control d = read_instructions(split(instructions(s)));
  EXPECT_EQ(d.f, 0.0f);
  EXPECT_EQ(d.x0, 0.5f);
  EXPECT_EQ(d.l1, 0.0f);
  EXPECT_EQ(d.l2, 0.0f);
}

TEST(ScanredInstructions, MissingOrBadLinesAreFatal) {
  Settings s;
  s.optional_lines = false;
  auto lines = split(instructions(s));
  lines.pop_back();  // line 46 gone
  try {
    read_instructions(lines);
    FAIL();
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "Error in the instruction file");
  }
  lines = split(instructions(Settings{}));
  lines[6] = " four";  // the axis codes
  EXPECT_THROW(read_instructions(lines), InputError);
  s.model = "XXXX";
  EXPECT_THROW(read_instructions(split(instructions(s))), InputError);
  // A window beyond a real's range read as infinity, and its count of points was taken from it (the fuzz target
  // found it): refused as a line that does not read.
  lines = split(instructions(Settings{}));
  const auto window = std::find(lines.begin(), lines.end(), "    0.10000");
  ASSERT_NE(window, lines.end());
  *window = "    0.1e3910000";
  EXPECT_THROW(read_instructions(lines), InputError);
  // A billion smoothing passes kept a run going for hours: refused with its line.
  Settings passes;
  passes.nsmooth = 999999999;
  try {
    read_instructions(split(instructions(passes)));
    FAIL();
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "scanred.dat, line 14: NSMOOTH 999999999 is no number of smoothing passes (0 to 1000)");
  }
}

TEST(ScanredInstructions, FindsTheSectionOfTheMasterFile) {
  const std::vector<std::string> master{"MODULE", "MODULE PEAKSCAN", "x", "MODULE SCANRED", "first", "second"};
  EXPECT_EQ(section_after(master, "SCANRED"), (std::vector<std::string>{"first", "second"}));
  try {
    section_after({"MODULE", " MODULE SCANRED"}, "SCANRED");
    FAIL();
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "merak.master has no instructions for SCANRED");
  }
}

TEST(ScanredConditions, ZonesAndDivisors) {
  struct Case {
    const char* text;
    int h, k, l;
    bool forbidden;
  };
  const Case cases[] = {
      {"H0L,L=2N", 1, 0, 1, true},        {"H0L,L=2N", 1, 1, 1, false},     {"HHL,L=2N", -2, 2, 1, true},
      {"HHL,L=2N", -2, 2, 2, false},      {"HKL,H+K+L=2N", 1, 1, 1, true},  {"HKL,-H+K+L=3N", 1, 0, 0, true},
      {"HKL,-H+K+L=3N", -1, 1, 1, false}, {"000L,L=6N", 0, 0, 9, true},     {"000L,L=6N", 0, 0, -12, false},
      {"H(-H)0L,L=2N", 2, -2, 3, true},   {"H(-H)0L,L=2N", 2, 2, 3, false}, {"0K0,K=4N", 0, 6, 0, true},
      {"0K0,K=4N", 1, 6, 0, false},       {"HKK,2K+H=4N", 2, 1, -1, false}, {"HKK,2K+H=4N", 1, 1, 1, true},
  };
  for (const Case& c : cases) {
    const int code = condition_code(c.text);
    ASSERT_GT(code, 0) << c.text;
    EXPECT_EQ(forbidden({code}, c.h, c.k, c.l), c.forbidden) << c.text << " " << c.h << c.k << c.l;
  }
  EXPECT_EQ(condition_code("HKL,H+K=2N        "), 1);
  EXPECT_EQ(condition_code("000L,L=6N"), 38);
  EXPECT_EQ(condition_code("NOT A CONDITION"), 0);
  EXPECT_FALSE(forbidden({0}, 1, 0, 1));
}

TEST(ScanredPieces, HandWorkedValues) {
  std::vector<float> x{0, 1, 2, 3, 4, 0};  // points 1..4 at 1, 2, 3, 4
  EXPECT_EQ(nindex(x, 2.5f), 3);           // halfway: the upper point
  EXPECT_EQ(nindex(x, 2.4f), 2);
  EXPECT_EQ(nindex(x, 0.9f), 0);
  EXPECT_EQ(nindex(x, 4.1f), 5);

  const Line l = fitline({0, 1, 2, 3}, {1, 3, 5, 7});
  EXPECT_NEAR(l.a, 1, 1e-6);
  EXPECT_NEAR(l.b, 2, 1e-6);
  EXPECT_NEAR(l.va, 0, 1e-9);
  // Residuals 0.5, -0.5, -0.5, 0.5 about y = 1 + 2x + ... : s^2 = 1/2, Sxx = 14, D = 20.
  const Line m = fitline({0, 1, 2, 3}, {1.5f, 2.5f, 4.5f, 7.5f});
  EXPECT_NEAR(m.b, 2.0, 1e-6);
  EXPECT_NEAR(m.va, 14.0 / 20 * 0.5, 1e-6);
  EXPECT_NEAR(m.vb, 4.0 / 20 * 0.5, 1e-6);
  EXPECT_NEAR(m.cab, -6.0 / 20 * 0.5, 1e-6);

  // A quadratic passes a five-point quadratic smoothing unchanged, ends included.
  std::vector<float> q;
  for (int i = 0; i < 8; ++i) q.push_back(static_cast<float>(i * i + 1));
  const std::vector<float> before = q;
  smooth(1, q);
  for (std::size_t i = 0; i < q.size(); ++i) EXPECT_NEAR(q[i], before[i], 1e-4) << i;
  std::vector<float> spike{0, 0, 0, 0, 35, 0, 0, 0, 0};
  smooth(1, spike);
  EXPECT_NEAR(spike[4], 17, 1e-5);
  EXPECT_NEAR(spike[3], 12, 1e-5);
  EXPECT_NEAR(spike[2], 0, 1e-5);  // -3 becomes 0
  EXPECT_NEAR(spike[1], 0, 1e-5);  // end formula: -5 becomes 0

  // Rising by 10 per point with unit variances: the first window pair that clears 3 sigma.
  const std::vector<float> ramp{0, 0, 0, 0, 10, 10, 10, 10}, ones(8, 1.0f);
  EXPECT_EQ(findl(ramp, ones, 0.125f, 3), 4);  // m = 1: sums y(3..4)=0 and y(4..5)=10 > 3 sqrt 4

  float lz = 0, vl = 0;
  lorentz(30 * static_cast<float>(deg), 1e-6f, lz, vl);
  EXPECT_NEAR(lz, 1 / std::sin(60 * deg), 1e-6);
  EXPECT_NEAR(vl, std::pow(2 * 0.5 / 0.75, 2) * 1e-6, 1e-10);

  Control c;
  derive_constants(c);  // no monochromator: P = (1 + cos^2 2theta) / 2
  float p = 0, vp = 0;
  polarisation(c, 30 * static_cast<float>(deg), 0, p, vp);
  EXPECT_NEAR(p, 0.625, 1e-6);
  c.irad = 1;
  polarisation(c, 30 * static_cast<float>(deg), 0, p, vp);
  EXPECT_EQ(p, 1.0f);

  // Kappa 0: chi 0, no offset; 2theta doubled, omega = theta - omega setting, phi negated.
  const auto g = geom(4, {10, 20, 30, 0});
  EXPECT_NEAR(g[0], 20, 1e-5);
  EXPECT_NEAR(g[1], -20, 1e-5);
  EXPECT_NEAR(g[2], 0, 1e-5);
  EXPECT_NEAR(g[3], -20, 1e-5);
  const auto n = geom(3, {40, 50, 60, 70});
  EXPECT_NEAR(n[1], -30, 1e-5);
  EXPECT_NEAR(n[2], 70, 1e-5);
  EXPECT_NEAR(a180(190), -170, 1e-4);
  EXPECT_NEAR(a180(-540), -180, 1e-4);
}

TEST(ScanredPieces, SinThetaOverLambdaAgreesWithGemmi) {
  const Mat3f g = metric(xtalmath::UnitCell(10.2f, 12.5f, 8.1f, 95.0f, 101.0f, 87.0f));
  const gemmi::UnitCell uc(10.2, 12.5, 8.1, 95.0, 101.0, 87.0);
  for (const auto& h : std::vector<std::array<int, 3>>{{1, 0, 0}, {0, 2, -1}, {3, -2, 5}, {-4, 1, 2}}) {
    const double expected = 0.5 * std::sqrt(uc.calculate_1_d2({{h[0], h[1], h[2]}}));
    EXPECT_NEAR(sinthl(h[0], h[1], h[2], g), expected, 1e-5 * expected);
  }
}

TEST(ScanredCorrection, RecoversKnownIntensities) {
  struct Case {
    const char* name;
    int irad;
    double theta_m;
    int h, k, l;
    double y;
    float width;
    double scale;
    int nsmooth;
  };
  const Case cases[] = {
      {"x-rays", 0, 0, 2, 1, 3, 20000, 2, 1, 2},       {"graphite monochromator", 0, 6.0, 4, 0, -2, 8000, 2, 1, 2},
      {"neutrons", 1, 0, 1, 1, 1, 15000, 2, 1, 2},     {"attenuated", 0, 0, 3, 3, 0, 40000, -2, 0.5, 2},
      {"no smoothing", 0, 0, 5, 2, 1, 12000, 2, 1, 0},
  };
  for (const Case& t : cases) {
    Settings s;
    s.irad = t.irad, s.theta_m = t.theta_m, s.nsmooth = t.nsmooth;
    const Control c = read_instructions(split(instructions(s)));
    const double th = bragg(c, t.h, t.k, t.l);
    const auto counts = scan_counts(t.y, th, t.theta_m, t.irad == 1, 300, t.scale);
    const Result r = process_reflection(c, record(7, t.h, t.k, t.l, counts, t.width));
    EXPECT_NEAR(r.y, t.y, 0.01 * t.y) << t.name;
    EXPECT_GT(r.sig, 0) << t.name;
    EXPECT_LT(r.sig, 0.05 * t.y) << t.name;
    EXPECT_EQ(r.no_centroid, 0) << t.name;
    EXPECT_NEAR(r.x0, 48.5, 1) << t.name;  // the peak sits at the scan centre
    EXPECT_EQ(r.xe, 0) << t.name;
  }
}

TEST(ScanredCorrection, FilterEdgeOnAFlatBackground) {
  Settings s;
  s.filt_edge = 0.6888;  // the zirconium K edge below Mo K-alpha
  const Control c = read_instructions(split(instructions(s)));
  for (const auto& h : std::vector<std::array<int, 3>>{{2, 1, 3}, {6, 2, 1}}) {
    const double th = bragg(c, h[0], h[1], h[2]);
    const Result r = process_reflection(c, record(9, h[0], h[1], h[2], scan_counts(20000, th, 0, false, 300)));
    EXPECT_NEAR(r.y, 20000, 200) << h[0] << h[1] << h[2];
    // The edge sits where the edge wavelength diffracts: theta_edge - theta_bar from the scan centre.
    const double th_edge = std::asin(std::sin(th * deg) * 0.6888 / 0.71073) / deg;
    const double point = 48.5 + (th_edge - th) / (2.0 / 96);
    if (point >= 1)
      EXPECT_NEAR(r.xe, point, 1.0) << h[0] << h[1] << h[2];
    else
      EXPECT_EQ(r.xe, 0);
  }
}

TEST(ScanredCorrection, PoissonCountsStayWithinTheirUncertainty) {
  const Control c = read_instructions(split(instructions(Settings{})));
  const double th = bragg(c, 2, 2, 1), y = 3000;
  const auto expected = scan_counts(y, th, 0, false, 300);
  std::mt19937 rng(5);
  int inside = 0;
  for (int trial = 0; trial < 20; ++trial) {
    std::array<std::int32_t, 96> counts{};
    for (std::size_t i = 0; i < 96; ++i) counts[i] = std::poisson_distribution<std::int32_t>(expected[i] + 0.5)(rng);
    const Result r = process_reflection(c, record(1, 2, 2, 1, counts));
    if (std::fabs(r.y - y) < 3 * r.sig) ++inside;
  }
  EXPECT_GE(inside, 18);
}

TEST(ScanredCorrection, FlatProfileHasNoCentroid) {
  const Control c = read_instructions(split(instructions(Settings{})));
  std::array<std::int32_t, 96> flat{};
  flat.fill(100);
  const Result r = process_reflection(c, record(3, 1, 0, 0, flat));
  EXPECT_EQ(r.no_centroid, 1.0f);
  EXPECT_NEAR(r.x0, 48.5, 0.6);  // X0 = 0.5: the middle of the scan
  EXPECT_NEAR(r.y, 0, 3 * r.sig);
}

TEST(ScanredCorrection, WeakReflectionPlacedByTheOrientationMatrix) {
  Settings s;
  s.iaxes = 1, s.x0 = 0;
  const Control c = read_instructions(split(instructions(s)));
  std::array<std::int32_t, 96> flat{};
  flat.fill(100);
  // U = 0.1 I and h = (1, 0, 0): at chi = phi = 0 the scattering vector lies along x, so the crystal is
  // in reflecting position at omega = 90; measured at omega 89.9 the peak stands 0.1 degree below the
  // scan centre, 0.1 / (2/96) = 4.8 steps: point 48.5 - 4.8, nearest 44.
  ProfileRecord r = record(5, 1, 0, 0, flat);
  r.angles = {20, 89.9f, 0, 0};
  const Result res = process_reflection(c, r);
  EXPECT_EQ(res.no_centroid, 1.0f);
  EXPECT_EQ(res.x0, 44);
}

TEST(ScanredListing, CountsTablesAndExtremes) {
  Settings s;
  Control c = read_instructions(split(instructions(s)));
  std::vector<Result> results;
  auto add = [&](int serial, int h, int k, int l, float y, float sig, float flag = 0) {
    Result r;
    r.serial = serial, r.h = h, r.k = k, r.l = l, r.y = y, r.sig = sig, r.s = 0.3f, r.no_centroid = flag;
    r.x0 = 48, r.l1 = 40, r.l2 = 57, r.w = 0.35f;
    results.push_back(r);
  };
  add(-1, 1, 0, 0, 500, 10);  // a standard: counted in NTOT only
  add(2, 1, 0, 0, 100, 10);   // on an axis, significant, Y on the limit 100
  add(3, 1, 2, 3, 50, 5);     // significant
  add(4, 2, 2, 0, 2, 10, 1);  // weak, diagonal
  const std::string lst = output_listing(c, results);
  EXPECT_NE(lst.find("0NTOT =      4  TOTAL"), std::string::npos);
  EXPECT_NE(lst.find(" NREF =      3  NOT"), std::string::npos);
  EXPECT_NE(lst.find(" NCEN =      2  WITH"), std::string::npos);
  EXPECT_NE(lst.find(" NSIG =      2  WITH Y > CUTOFF*SIGMA(Y), WHERE CUTOFF =   3.00"), std::string::npos);
  // Listed: serials 2 and 4 (axis, diagonal), not the standard and not 1 2 3.
  EXPECT_NE(lst.find("      2     1   0   0    48     0    40  57    100.00     10.00"), std::string::npos);
  EXPECT_NE(lst.find("      4     2   2   0"), std::string::npos);
  EXPECT_EQ(lst.find("      3     1   2   3    48"), std::string::npos);
  // Y = 100 falls in 100 < Y < 300 with R = 10; Y = 50 in 50 < Y < 100 with R = 10.
  EXPECT_NE(lst.find("     100.0 < Y <     300.0           1     10.0"), std::string::npos);
  EXPECT_NE(lst.find("      50.0 < Y <     100.0           1     10.0"), std::string::npos);
  EXPECT_NE(lst.find("   S <     0.500           2     10.0"), std::string::npos);  // both at S = 0.3
  // Two significant reflections: each extreme table has two rows, the smallest Y first.
  const auto small_y = lst.find("0Y=I/LP, LORENTZ");
  ASSERT_NE(small_y, std::string::npos);
  const auto row3 = lst.find("      3     1   2   3  0.300     50.00      5.00", small_y);
  const auto row2 = lst.find("      2     1   0   0  0.300    100.00     10.00", small_y);
  ASSERT_NE(row3, std::string::npos);
  ASSERT_NE(row2, std::string::npos);
  EXPECT_LT(row3, row2);
}

TEST(ScanredListing, SettingsPagesShowOnlyWhatApplies) {
  Settings s;
  const Control c = read_instructions(split(instructions(s)));
  const std::string lst = settings_listing(c);
  EXPECT_NE(lst.find("0ENRAF-NONIUS CAD4 DIFFRACTOMETER"), std::string::npos);
  EXPECT_NE(lst.find("0GAUSSIAN MODEL\n"), std::string::npos);
  EXPECT_EQ(lst.find("THETA(M)    RHO(M)"), std::string::npos);
  EXPECT_EQ(lst.find("NSMOOTH"), std::string::npos);
  EXPECT_EQ(lst.find("SCAN LIMITS"), std::string::npos);
  EXPECT_NE(lst.find("0X0 = 0.50 (DECIMAL FRACTION OF SCAN WIDTH)"), std::string::npos);
  EXPECT_NE(lst.find(" NONE\n"), std::string::npos);
}

TEST(ScanredRun, WholeRunWritesCorrectedFileAndListing) {
  orvex_test::TempFolder dir("scanred");
  Settings s;
  dir.write("scanred.dat", instructions(s));
  dir.write("hklcond.dat", "H0L,L=2N\n");
  const Control c = read_instructions(split(instructions(s)));
  std::string bytes;
  bytes += profile_record_bytes(record(1, 2, 1, 3, scan_counts(20000, bragg(c, 2, 1, 3), 0, false, 300)));
  bytes += profile_record_bytes(record(2, 1, 0, 1, scan_counts(5000, bragg(c, 1, 0, 1), 0, false, 300)));  // forbidden
  bytes += profile_record_bytes(record(-3, 0, 0, 2, scan_counts(9000, bragg(c, 0, 0, 2), 0, false, 300)));
  dir.write("profiles.dat", bytes);
  EXPECT_EQ(run(dir.path()), 2u);
  const std::string out = dir.read("corrected.dat");
  ASSERT_EQ(out.size(), 2u * (11 * 4 + 8));
  float y = 0;
  std::int32_t serial = 0;
  std::memcpy(&serial, out.data() + 4, 4);
  std::memcpy(&y, out.data() + 4 + 8 * 4, 4);
  EXPECT_EQ(serial, 1);
  EXPECT_NEAR(y, 20000, 200);
  std::memcpy(&serial, out.data() + 52 + 4, 4);
  EXPECT_EQ(serial, -3);
  const std::string lst = dir.read("scanred.lst");
  EXPECT_NE(lst.find("0NTOT =      2"), std::string::npos);
  EXPECT_NE(lst.find("   H0L,L=2N"), std::string::npos);
}

TEST(ScanredRun, BadInputWritesNothing) {
  orvex_test::TempFolder dir("scanred");
  try {
    run(dir.path());
    FAIL();
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), "Cannot open the instruction file: neither merak.master nor scanred.dat is in " +
                                         dir.path().string() +
                                         "; usage: scanred, in the folder of merak.master or scanred.dat");
  }
  dir.write("scanred.dat", instructions(Settings{}));
  // The master file wins over scanred.dat: as the MERAK set-up names it, and as a hand may have named it.
  for (const char* master : {"merak.master", "MERAK.MASTER"}) {
    dir.write(master, "MODULE PEAKSCAN\n");
    try {
      run(dir.path());
      FAIL();
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), std::string(master) + " has no instructions for SCANRED");
    }
    std::filesystem::remove(dir / master);
  }
  const std::string no_profiles = "Cannot open the reflection file " + (dir / "profiles.dat").string();
  try {
    run(dir.path());
    FAIL();
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), no_profiles);
  }
  std::filesystem::create_directory(dir / "profiles.dat");  // a folder (found by fuzzing)
  try {
    run(dir.path());
    FAIL();
  } catch (const InputError& e) {
    EXPECT_EQ(std::string(e.what()), no_profiles);
  }
  std::filesystem::remove(dir / "profiles.dat");
  dir.write("profiles.dat", std::string(100, '\x01'));  // not a record
  EXPECT_THROW(run(dir.path()), InputError);
  EXPECT_FALSE(std::filesystem::exists(dir / "corrected.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "scanred.lst"));
}

// A cell that is no cell is refused where it is read, naming the file and line, before any reflection is
// corrected (with gamma 200 the run once wrote the intensities of gamma 160); an odd real cell still runs.
TEST(ScanredRun, ImpossibleCellsAreRefusedWhereTheyAreRead) {
  struct Case {
    std::string cell;     // the six F10.5 fields of instruction line 6
    std::string message;  // empty: the run goes through
  };
  const std::string at = "scanred.dat, line 6: ";
  // Refused in the words of every reader of a cell.
  const std::string no_cell = "the cell line of scanred.dat (line 6) gives no cell (";
  const Case cases[] = {
      {"  10.00000  12.00000   8.0x000  90.00000 100.00000  90.00000", at + "the cell cannot be read"},
      {"   0.00000  12.00000   8.00000  90.00000 100.00000  90.00000", no_cell + "a cell edge of 0 or less: a = 0)"},
      {"  10.00000 -12.00000   8.00000  90.00000 100.00000  90.00000", no_cell + "a cell edge of 0 or less: b = -12)"},
      {"  10.00000  12.00000   8.00000  90.00000 100.00000 200.00000",
       no_cell + "a cell angle outside 0 to 180 degrees: gamma = 200)"},
      {"  10.00000  10.00000  10.00000 120.00000 120.00000 120.00000",
       no_cell + "cell angles that close no cell: alpha = 120, beta = 120, gamma = 120)"},
      {"  10.00000   1.0E+39   8.00000  90.00000 100.00000  90.00000",
       no_cell + "a cell edge that is no finite number: b = inf)"},
      {"  10.00000  12.00000   8.00000   0.50000 100.00000  90.00000",
       no_cell + "a cell angle given as a cosine, not in degrees: alpha = 0.5)"},
      {"  10.00000  12.00000   8.00000 100.00000 110.00000 130.00000", ""},
  };
  for (const Case& c : cases) {
    orvex_test::TempFolder dir("scanred");
    Settings s;
    s.cell = c.cell;
    dir.write("scanred.dat", instructions(s));
    dir.write("profiles.dat", profile_record_bytes(record(1, 2, 1, 3, scan_counts(20000, 15, 0, false, 300))));
    if (c.message.empty()) {
      EXPECT_EQ(run(dir.path()), 1u);
      EXPECT_TRUE(std::filesystem::exists(dir / "corrected.dat"));
      continue;
    }
    try {
      run(dir.path());
      ADD_FAILURE() << c.cell;
    } catch (const InputError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "corrected.dat")) << c.cell;
    EXPECT_FALSE(std::filesystem::exists(dir / "scanred.lst")) << c.cell;
    // In the master file the line is counted from the top of the file.
    dir.write("merak.master", "MODULE PEAKSCAN\n x\nMODULE SCANRED\n" + instructions(s));
    try {
      run(dir.path());
      ADD_FAILURE() << c.cell;
    } catch (const InputError& e) {
      const std::string said = e.what();
      EXPECT_TRUE(said.starts_with("merak.master, line 9:") ||
                  said.starts_with("the cell line of merak.master (line 9)"))
          << said;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "corrected.dat")) << c.cell;
  }
}

TEST(ScanredRun, CountsThatGiveNoNumberAreRefused) {
  // A damaged record (found by fuzzing): counts near the int limit in the peak once gave a NaN intensity
  // that went into the corrected file and, cast to an integer, into the listing.
  orvex_test::TempFolder dir("scanred");
  dir.write("scanred.dat", instructions(Settings{}));
  std::array<std::int32_t, 96> counts;
  counts.fill(54);
  const std::int32_t peak[] = {540028971, 808463920,  808464432,  725954608,  807415856, 808464430,
                               808464432, 808142128,  1931479600, 1886415211, 537551973, 808333344,
                               808464432, 1160785968, 170930219,  774905888,  808464432, 808464432,
                               808463173, 891297802,  808464430,  48};
  std::copy(std::begin(peak), std::end(peak), counts.begin() + 46);
  counts[78] = 4194358;
  ProfileRecord r = record(7, 1, 2, 3, counts, 1.234f);
  r.angles = {9, 10, 20, 30};
  r.scan_speed = 20.1166f, r.exposure = 2;
  dir.write("profiles.dat", profile_record_bytes(r));
  try {
    run(dir.path());
    FAIL();
  } catch (const InputError& e) {
    EXPECT_STREQ(e.what(), "Reflection file record 1 gives no finite intensity");
  }
  EXPECT_FALSE(std::filesystem::exists(dir / "corrected.dat"));
  EXPECT_FALSE(std::filesystem::exists(dir / "scanred.lst"));
}

}  // namespace
}  // namespace scanred
