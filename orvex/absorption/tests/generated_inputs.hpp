// Inputs of the absorption corrections made here, with what they hold known: psi scans of one curve, a
// psi-scan job on them, and RUDOD ODUZUV's psi-scan lines seen through a known transmission.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/absorption/camel_fit.hpp"
#include "orvex/absorption/psi_scan.hpp"
#include "orvex/core/messages.hpp"
#include "orvex_test/temp_folder.hpp"

namespace absorption_test {

// A psi file of scans measured at chi = 90 with kappa 0 (Eulerian phi = phi(kappa)).
inline std::string synthetic_scans(int sets, int step, int phi_offset) {
  std::string text = "  0.1 0.0 0.0 0.0 0.1 0.0 0.0 0.0 0.1\n";
  for (int set = 1; set <= sets; ++set)
    for (int psi = 0; psi <= 360; psi += step) {
      const int phi = (psi + phi_offset) % 360;
      const double intensity = (100 + 50 * std::cos(2 * phi * std::numbers::pi / 180)) * set;
      char line[80];
      std::snprintf(line, sizeof line, "%4d%4d%4d%8.2f%8.3f%8.3f%8.3f\n", 0, 0, 2 * set, intensity, double(psi),
                    double(phi), 0.0);
      text += line;
    }
  return text + "   0   0   0\n";
}

// The psi-scan job on a psi file in a folder of its own, with the boxes it shows.
struct PsiJob {
  orvex_test::TempFolder folder;
  orvex::PsiScanState s;
  std::vector<std::string> boxes;
  orvex::ScopedMessageObserver observer{[this](char, std::string_view text) {
    boxes.emplace_back(text);
    return 1;
  }};

  explicit PsiJob(const std::string& psi, double mu = 1.0, double r = 0.1) {
    folder.write("psi_hkl.psi", psi);
    s.pause = [](double) {};
    orvex::PSI_CLEAR(s);
    orvex::PSI_CELL(xtalmath::UnitCell(10, 10, 10, 90, 90, 90), s);
    EXPECT_TRUE(orvex::PSI_INIT(folder / "psi_hkl.psi", folder / "psi_scan.lst", 0.71073, mu, r, s));
  }
};

inline constexpr double rad = std::numbers::pi / 180;

// A small deterministic generator so the data are the same on every library.
struct Random {
  std::uint64_t state = 88172645463325252ULL;
  double uniform() {
    state ^= state << 13, state ^= state >> 7, state ^= state << 17;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  }
  double normal() { return std::sqrt(-2 * std::log(1 - uniform())) * std::cos(2 * std::numbers::pi * uniform()); }
};

// The known transmission y = sqrt(A') written term by term from the series' definition. A pure 2 theta term
// is left out: over a narrow 2 theta range it is nearly collinear with the constant and the regression rightly
// refuses it.
struct TrueTerm {
  int n, m, l;
  bool b;
  double c;
};
inline const std::vector<TrueTerm> truth = {
    {0, 0, 0, false, 1.0},    // 1
    {0, 2, 0, false, 0.08},   // cos 2chi
    {2, 0, 0, false, -0.06},  // cos 2phi
    {2, 0, 0, true, 0.05},    // sin 2phi
    {2, 2, 0, false, 0.04},   // cos 2phi cos 2chi
};
inline double true_y(double tt, double chi, double phi) {
  return 1.0 + 0.08 * std::cos(2 * chi) - 0.06 * std::cos(2 * phi) + 0.05 * std::sin(2 * phi) +
         0.04 * std::cos(2 * phi) * std::cos(2 * chi) + 0 * tt;
}

inline const std::vector<xtalmath::SymOp> mmm = {orvex::camel_operator({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}),
                                                 orvex::camel_operator({{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}),
                                                 orvex::camel_operator({{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}),
                                                 orvex::camel_operator({{{1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}),
                                                 orvex::camel_operator({{{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}),
                                                 orvex::camel_operator({{{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}}}),
                                                 orvex::camel_operator({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}),
                                                 orvex::camel_operator({{{1, 0, 0}, {0, -1, 0}, {0, 0, -1}}})};

// Psi-scan lines of 30 parents, eight equivalents each measured at psi = 0 with intensity I_p (y + e)^2, and
// one line at psi = 90 that brings the parent's mean back to I_p, so A' = (y + e)^2 exactly.
inline std::vector<orvex::CamelLine> generated_lines(double noise) {
  Random random;
  std::vector<orvex::CamelLine> lines;
  for (int p = 0; p < 30; ++p) {
    const int h = 1 + p % 5, k = 1 + p / 5, l = 1 + (p * 7) % 4;
    const double parent = 1000 + 100 * p;
    double sum = 0;
    for (const xtalmath::SymOp& o : mmm) {
      orvex::CamelLine line;
      line.h = o.rot[0][0] * h, line.k = o.rot[1][1] * k, line.l = o.rot[2][2] * l;
      line.two_theta = 10 + 40 * random.uniform();
      line.chi = -90 + 180 * random.uniform();
      line.phi = 360 * random.uniform();
      const double y = true_y(line.two_theta * rad, line.chi * rad, line.phi * rad) + noise * random.normal();
      line.intensity = parent * y * y;
      line.sigma = 0.01 * line.intensity;
      sum += line.intensity;
      lines.push_back(line);
    }
    orvex::CamelLine balance = lines.back();
    balance.psi = 90;
    balance.intensity = parent * 9 - sum;
    lines.push_back(balance);
  }
  return lines;
}

// A reflection line as the reduction writes it for RUDOD ODUZUV (3I4,5F8.2,F12.2,F10.2).
inline std::string line_text(const orvex::CamelLine& l) {
  char buffer[120];
  std::snprintf(buffer, sizeof buffer, "%4d%4d%4d%8.2f%8.2f%8.2f%8.2f%8.2f%12.2f%10.2f\n", l.h, l.k, l.l, l.two_theta,
                l.omega, l.chi, l.phi, l.psi, l.intensity, l.sigma);
  return buffer;
}

}  // namespace absorption_test
