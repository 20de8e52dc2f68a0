// The R tensor on reflections made to disagree by direction: |Fo| - |Fc| = 10 (h^2 + 2k^2 + 3l^2) / (h^2 + k^2
// + l^2) in a cubic cell, whose tensor is diag(1, 2, 3) up to a scale; Rcryst and the files checked with
// loops of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "orvex/reflections/rtensor.hpp"
#include "reflections_fixture.hpp"

namespace orvex {
namespace {

class Rtensor : public test::ReflectionFolder {};

TEST_F(Rtensor, DirectionalDisagreementGivesItsTensor) {
  std::string text = "data_x\n_shelx_refln_list_code 4\nloop_\n _refln_index_h\n";
  double sum_fo = 0, sum_delta = 0;
  int n = 0;
  char line[96];
  for (int h = 0; h <= 4; ++h)
    for (int k = -4; k <= 4; ++k)
      for (int l = -4; l <= 4; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        const double delta = 10.0 * (h * h + 2 * k * k + 3 * l * l) / (h * h + k * k + l * l);
        const double fc = 100, fo = fc + delta;
        std::snprintf(line, sizeof line, "%4d%4d%4d%12.2f%12.2f%10.2f o\n", h, k, l, fc * fc, fo * fo, 5.0);
        text += line;
        double fo_read = 0, fc_read = 0;
        std::sscanf(line + 12, "%12lf%12lf", &fc_read, &fo_read);
        sum_fo += std::sqrt(fo_read);
        sum_delta += std::abs(std::sqrt(fo_read) - std::sqrt(fc_read));
        ++n;
      }
  // Lines after 0 0 0 do not count.
  text += "   0   0   0        0.00        0.00      0.00 o\n   9   9   9      100.00      100.00      1.00 o\n";
  const std::string fcf = write("x.fcf", text);
  std::vector<std::string> window;
  RtensorResult r;
  ASSERT_TRUE(rtensor_run(
      fcf, folder_, "demo", {10, 10, 10, 90, 90, 90}, [&](std::string_view l) { window.emplace_back(l); }, r));
  EXPECT_EQ(r.n, n);
  EXPECT_NEAR(r.rcryst, sum_delta / sum_fo, 1e-9);
  // R_h passes through the work file with four decimals: the mean agrees to the printed four.
  EXPECT_NEAR(r.mean_reff, r.rcryst, 5e-5);
  // The fit is exact: t = c diag(1, 2, 3), off-diagonal terms 0.
  EXPECT_NEAR(r.t[1] / r.t[0], 2.0, 1e-3);
  EXPECT_NEAR(r.t[2] / r.t[0], 3.0, 1e-3);
  for (int i = 3; i < 6; ++i) EXPECT_NEAR(r.t[static_cast<std::size_t>(i)] / r.t[0], 0.0, 1e-4);
  // Reff along the axes: Rcryst x t_ii / mean(R_h); the highest along l, the lowest along h.
  EXPECT_NEAR(r.r_00l / r.r_h00, 3.0, 1e-3);
  EXPECT_NEAR(r.r_0k0 / r.r_h00, 2.0, 1e-3);
  EXPECT_EQ(r.highest_hkl[0], 0);
  EXPECT_EQ(r.highest_hkl[1], 0);
  EXPECT_NEAR(r.highest, r.r_00l, 1e-9);
  EXPECT_EQ(r.lowest_hkl[1], 0);
  EXPECT_EQ(r.lowest_hkl[2], 0);
  const std::string lst = scratch_.read("RT.LST");
  char expected[64];
  std::snprintf(expected, sizeof expected, " Average Reff = %10.4f\n", r.rcryst);
  EXPECT_NE(lst.find(expected), std::string::npos) << lst;
  const std::string cif = scratch_.read("RT.CIF");
  EXPECT_EQ(cif.rfind("#\n# h,k,l, Fc^2, Fo^2, sig(Fo^2), Rhkl\n#\ndata_demo\nloop_\n", 0), 0u);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "rt013.tmp"));
  bool eigen_line = false;
  for (const std::string& l : window) eigen_line = eigen_line || l.rfind(" Eigenvalues of R-tensor : ", 0) == 0;
  EXPECT_TRUE(eigen_line);
}

TEST_F(Rtensor, FailuresSayWhyAndWriteNothing) {
  RtensorResult r;
  std::vector<std::string> window;
  const auto sink = [&](std::string_view l) { window.emplace_back(l); };
  EXPECT_FALSE(rtensor_run(path("none.fcf"), folder_, "x", {10, 10, 10, 90, 90, 90}, sink, r));
  EXPECT_EQ(window.back(), " Cannot open FCF file");
  EXPECT_FALSE(rtensor_run(write("e.fcf", "data_x\n   0   0   0        0.00        0.00      0.00\n"), folder_, "x",
                           {10, 10, 10, 90, 90, 90}, sink, r));
  EXPECT_EQ(window.back(), " No reflections read from FCF file !");
  // All reflections in the hk0 plane: the l components are not determined.
  EXPECT_FALSE(rtensor_run(write("p.fcf",
                                 "   1   0   0      100.00      110.00      1.00\n"
                                 "   0   1   0      100.00      120.00      1.00\n"
                                 "   1   1   0      100.00      130.00      1.00\n"
                                 "   2   1   0      100.00      130.00      1.00\n"),
                           folder_, "x", {10, 10, 10, 90, 90, 90}, sink, r));
  EXPECT_NE(window.back().find("do not determine"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "RT.LST"));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "RT.CIF"));
}

}  // namespace
}  // namespace orvex
