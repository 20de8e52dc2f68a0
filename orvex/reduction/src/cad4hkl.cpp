// The structure factors of the prediction are summed over the listed operators and the atoms with the
// multiplier (2 - acentric) x lattice points, as the model's operators cover half a centrosymmetric group.
#include "orvex/reduction/cad4hkl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "fortio/format.hpp"
#include "xtalmath/crystal_cell.hpp"

namespace orvex::cad4hkl {

namespace {

using fortio::Format;
using fortio::formatted;

constexpr double pi = std::numbers::pi;
// No single-crystal experiment has a longer cell edge, and no CAD4 collection indices beyond 250 (a 100 A edge
// at sin(theta)/lambda 1.25).
constexpr double max_cell_edge = 1000;
constexpr int max_search_index = 250;

// A number as a message shows it: six significant digits, so that 1e300 stays readable.
std::string shown(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", v);
  return text;
}

// An atom as the structure factor sum needs it. The type is the 1-based number of its SFAC entry;
// the thermal factor comes from u when anisotropic is set and from b otherwise.
struct Atom {
  int type = 0;
  double x[3]{};
  double occupancy = 0;
  bool anisotropic = false;
  double b = 0;   // 8 pi^2 Uiso
  double u[6]{};  // 2 pi^2 a*i a*j Uij in the order 11 22 33 12 13 23
};

}  // namespace

// Walks the index triples inside the search limits and lists the reflections that pass the
// threshold. q is a copy because its theta limits are rewritten on the way, and a refusal comes
// back in out.error.
Prediction BCALC(const StructureModel& m, Request q) {
  Prediction out;
  const double lambda = m.wavelength;
  // A mistyped CELL card (an edge of 10^5 A) must not send the search through billions of indices.
  for (const double edge : {m.a(), m.b(), m.c()})
    if (!(edge > 0 && edge <= max_cell_edge)) {
      out.error = "The model's cell edge " + shown(edge) + " A is impossible: an edge must be above 0 and at most " +
                  shown(max_cell_edge) + " A";
      return out;
    }
  // In the words of every reader of a wavelength.
  if (std::string fault = xtalmath::wavelength_fault(lambda); !fault.empty()) {
    fault[0] = 'T';
    out.error = std::move(fault);
    return out;
  }
  const auto& cell = m.cell;
  // Reciprocal cell.
  const double ca = std::cos(cell.alpha() * pi / 180), cb = std::cos(cell.beta() * pi / 180),
               cg = std::cos(cell.gamma() * pi / 180);
  const double sa = std::sin(cell.alpha() * pi / 180), sb = std::sin(cell.beta() * pi / 180),
               sg = std::sin(cell.gamma() * pi / 180);
  const double v = m.a() * m.b() * m.c() * std::sqrt(1 - ca * ca - cb * cb - cg * cg + 2 * ca * cb * cg);
  const double as = m.b() * m.c() * sa / v, bs = m.a() * m.c() * sb / v, cs = m.a() * m.b() * sg / v;
  const double cas = (cb * cg - ca) / (sb * sg), cbs = (ca * cg - cb) / (sa * sg), cgs = (ca * cb - cg) / (sa * sb);
  // A quarter of the reciprocal metric, so that the quadratic form in h, k, l gives
  // (sin(theta)/lambda)^2 directly. With a right-angled cell and a = 10 A, as is 0.1 and q11 is
  // 0.0025; the reflection 2 0 0 then has s2 = 0.01, that is sin(theta)/lambda = 0.1.
  const double q11 = as * as / 4, q22 = bs * bs / 4, q33 = cs * cs / 4;
  const double q12 = as * bs * cgs / 4, q13 = as * cs * cbs / 4, q23 = bs * cs * cas / 4;
  const double multiplier = (2 - m.acentric) * m.lattice_point_count;

  const int hmax = static_cast<int>(std::lround(2.5 * m.a()));
  const int kmax = static_cast<int>(std::lround(2.5 * m.b()));
  const int lmax = static_cast<int>(std::lround(2.5 * m.c()));
  // The limits count as degrees when the lower is above 10 or the upper is at least 10, and as
  // sin(theta)/lambda otherwise. At 0.71073 A a range of 0 to 25 becomes 0 to 0.595, while 2 to 8
  // is left as it stands.
  if (q.theta_min > 10 || q.theta_max >= 10) {
    q.theta_min = std::sin(q.theta_min * pi / 180) / lambda;
    q.theta_max = std::sin(q.theta_max * pi / 180) / lambda;
  }
  const Format limits("('   h ',I4,' ->',I4,'  k ',I4,' ->',I4,'  l ',I4,' ->',I4)");
  const std::vector<std::string> conditions = {
      " Conditions for generating CAD4 HKL file:",
      formatted(limits, -hmax, hmax, -kmax, kmax, -lmax, lmax),
      formatted(Format("('   Sin(theta)/lambda range   =',F8.3,' ->',F8.3)"), q.theta_min, q.theta_max),
      formatted(Format("('   Background counts b1 + b2 =',I10)"), q.background),
      formatted(Format("('   I greater than ',F8.3,' * sig(I)')"), q.threshold),
      "",
      "   h  k  l         I       sig(I)     theta      Lp         Fc"};
  for (const std::string& line : conditions) {
    (out.listing += line) += '\n';
    out.window.push_back(line);
  }
  const double s2_min = q.theta_min * q.theta_min, s2_max = q.theta_max * q.theta_max;
  // h is the reciprocal vector (length 2 sin(theta)/lambda) times a, so no reflection of the range lies
  // beyond |h| = 2 a sin(theta_max)/lambda: the search stops there rather than at the listed limits, and a
  // thin shell of a large cell takes no longer than its reflections.
  const auto search_limit = [s_max = std::abs(q.theta_max)](int listed, double length) {
    const double bound = 2 * length * s_max;
    // The comparison comes before the cast, so a huge bound is never converted to int. The added 1
    // keeps rounding from losing the outermost index: 10 A at 0.595 gives 11.9 and a limit of 12.
    return std::isfinite(bound) && bound < listed ? static_cast<int>(bound) + 1 : listed;
  };
  const int hsearch = search_limit(hmax, m.a()), ksearch = search_limit(kmax, m.b()),
            lsearch = search_limit(lmax, m.c());
  // The search limits are tested, not the listed ones: a 500 A edge lists 1250 but passes with
  // sin(theta)/lambda up to 0.1, where the search ends at 101.
  if (std::max({hsearch, ksearch, lsearch}) > max_search_index) {
    out.error =
        "The range would need indices beyond " + std::to_string(max_search_index) + ": choose a smaller theta range";
    return out;
  }

  std::vector<Atom> atoms;
  double previous_ueq = 0.05;
  for (int i = 0; i < m.atom_count; ++i) {
    const auto n = static_cast<std::size_t>(i);
    Atom a;
    a.type = m.atom_type[n];
    // Atoms without a valid SFAC number are left out, which keeps the index a.type - 1 into f
    // within bounds.
    if (a.type < 1 || a.type > m.sfac_count) continue;
    for (int j = 0; j < 3; ++j) a.x[j] = m.xyz[n][static_cast<std::size_t>(j)];
    a.occupancy = m.occupancy[n];
    const auto& u = m.u[n];
    a.anisotropic = u[1] != 0;
    if (a.anisotropic) {
      const double f = 2 * pi * pi;
      a.u[0] = f * as * as * u[0];
      a.u[1] = f * bs * bs * u[1];
      a.u[2] = f * cs * cs * u[2];
      // The model holds the cross terms as 23, 13, 12, the reverse of the order in Atom, hence the
      // swapped indices 5 and 3.
      a.u[3] = f * as * bs * u[5];
      a.u[4] = f * as * cs * u[4];
      a.u[5] = f * bs * cs * u[3];
      previous_ueq = (u[0] + u[1] + u[2]) / 3;
    } else {
      // A negative U is a multiple of the last Ueq: -1.2 after 0.05 gives 0.06. It does not become
      // the new reference itself, so several atoms in a row can ride on the same parent.
      const double uiso = u[0] < 0 ? -u[0] * previous_ueq : u[0];
      if (u[0] > 0) previous_ueq = u[0];
      a.b = 8 * pi * pi * uiso;
    }
    atoms.push_back(a);
  }

  const Format row("(1X,3I3,F13.3,4F10.3)");
  const Format datcol("(4F10.2)");
  std::vector<double> f(static_cast<std::size_t>(m.sfac_count));
  for (int h = -hsearch; h <= hsearch; ++h)
    for (int k = -ksearch; k <= ksearch; ++k)
      for (int l = -lsearch; l <= lsearch; ++l) {
        // The origin has theta 0, where the Lp factor would divide by sin(0).
        if (h == 0 && k == 0 && l == 0) continue;
        const double hd = h, kd = k, ld = l;
        const double s2 =
            hd * hd * q11 + kd * kd * q22 + ld * ld * q33 + 2 * (hd * kd * q12 + hd * ld * q13 + kd * ld * q23);
        if (s2 < s2_min || s2 > s2_max) continue;
        // Four Gaussians and a constant in s2, plus the real dispersion term. The factors stay
        // real, so h k l and -h -k -l get the same intensity.
        for (int t = 0; t < m.sfac_count; ++t) {
          const auto& c = m.sfac_coefficients[static_cast<std::size_t>(t)];
          f[static_cast<std::size_t>(t)] = c[0] * std::exp(-c[1] * s2) + c[2] * std::exp(-c[3] * s2) +
                                           c[4] * std::exp(-c[5] * s2) + c[6] * std::exp(-c[7] * s2) + c[8] +
                                           c[sfac::FPRIME];
        }
        double sum_a = 0, sum_b = 0;
        for (int o = 0; o < m.operator_count; ++o) {
          const xtalmath::RealSymOp& op = m.operators[static_cast<std::size_t>(o)];
          double hp[3];
          // The operator is applied to the indices instead of to each atom: h.(Rx + t) equals
          // (hR).x + h.t, so hp and ht are worked out once per operator. The anisotropic factor
          // needs hp as well, while the isotropic one depends on s2 alone.
          for (int j = 0; j < 3; ++j) hp[j] = h * op.r(0, j) + k * op.r(1, j) + l * op.r(2, j);
          const double ht = h * op.tran[0] + k * op.tran[1] + l * op.tran[2];
          for (const Atom& a : atoms) {
            const double t =
                a.anisotropic
                    ? std::exp(-(a.u[0] * hp[0] * hp[0] + a.u[1] * hp[1] * hp[1] + a.u[2] * hp[2] * hp[2] +
                                 2 * a.u[3] * hp[0] * hp[1] + 2 * a.u[4] * hp[0] * hp[2] + 2 * a.u[5] * hp[1] * hp[2]))
                    : std::exp(-a.b * s2);
            const double p = 2 * pi * (hp[0] * a.x[0] + hp[1] * a.x[1] + hp[2] * a.x[2] + ht);
            const double w = multiplier * a.occupancy * f[static_cast<std::size_t>(a.type - 1)] * t;
            sum_a += w * std::cos(p);
            sum_b += w * std::sin(p);
          }
        }
        // The unlisted inverse operators would cancel the sine sum and double the cosine sum; the
        // multiplier has already done the doubling.
        if (m.acentric == 0) sum_b = 0;
        const double f2 = sum_a * sum_a + sum_b * sum_b;
        const double theta = std::asin(std::min(1.0, lambda * std::sqrt(s2)));
        const double lp = (1 + std::pow(std::cos(2 * theta), 2)) / (2 * std::sin(2 * theta));
        const double intensity = m.free_variables[0] * lp * f2;
        // With a background B, net = P - 2B and variance P + 4B, the peak count P = net + 2B
        // leaves a variance of net + 6B. A background of 100 and an intensity of 400 give sigma =
        // sqrt(1000) = 31.6.
        const double sigma = std::sqrt(6.0 * q.background + intensity);
        if (intensity < q.threshold * sigma) continue;
        ++out.count;
        out.datcol += formatted(datcol, double(h), double(k), double(l), 0.0) + "\n";
        const std::string line = formatted(row, h, k, l, intensity, sigma, theta * 180 / pi, lp, std::sqrt(f2));
        (out.listing += line) += '\n';
        if (out.count % 500 == 0) out.window.push_back(line);
      }
  const std::vector<std::string> end = {"", " DATCOL_HKL finished - CAD4 HKL file datcol.hkl written",
                                        formatted(Format("(' Number of reflections output= ',I6)"), out.count)};
  for (const std::string& line : end) {
    (out.listing += line) += '\n';
    out.window.push_back(line);
  }
  return out;
}

}  // namespace orvex::cad4hkl
