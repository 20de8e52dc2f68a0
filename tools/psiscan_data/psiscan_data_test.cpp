// The psi-scan generator on the three published structures with its defaults, and its command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "psiscan_data.hpp"

namespace {

// The angle of the scattering vector from the x,y plane of the phi-axis frame, in degrees.
double chi_of(const xtalmath::Mat3& ub, const std::array<int, 3>& h) {
  double g[3];
  for (int i = 1; i <= 3; ++i)
    g[i - 1] = xtalmath::el(ub, i, 1) * h[0] + xtalmath::el(ub, i, 2) * h[1] + xtalmath::el(ub, i, 3) * h[2];
  return std::atan2(g[2], std::hypot(g[0], g[1])) * 180 / std::acos(-1.0);
}

TEST(PsiScanData, TheDefaultsServeEveryPublishedStructure) {
  for (const char* name : {"sucrose", "alert", "p21c"}) {
    SCOPED_TRACE(name);
    psiscan_data::Options options;
    options.max_reflections = 100;
    const psiscan_data::PsiScanData data = psiscan_data::make_psi_scan_data(
        orvex_test::structure_file(name, "cif"), orvex_test::structure_file(name, "hkl"), options);
    ASSERT_EQ(data.scans.size(), 3u);
    for (const auto& h : data.scans)
      EXPECT_GE(chi_of(data.ub, h), options.min_chi) << h[0] << " " << h[1] << " " << h[2];
    // 37 points a scan (psi 0 to 360 in steps of 10), the UB rows and the end line.
    EXPECT_EQ(std::count(data.psi_file.begin(), data.psi_file.end(), '\n'), 3 * 37 + 2);
  }
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(PsiScanData, TheCommandLineTakesTheNumberOfScansAndTheStepOrMakesTheCamelFiles) {
  orvex_test::TempFolder folder;
  const std::string files = " " + orvex_test::structure_file("sucrose", "cif").string() + " " +
                            orvex_test::structure_file("sucrose", "hkl").string() + " " + folder.path().string() +
                            " plate";
  ASSERT_EQ(run(std::string(MAKE_PSISCAN_DATA) + " --sets 2 --step 20" + files + " > /dev/null"), 0);
  const std::string psi = folder.read("psi_hkl.psi");
  EXPECT_EQ(std::count(psi.begin(), psi.end(), '\n'), 2 * 19 + 2);
  EXPECT_FALSE(folder.read("plate.hkl").empty());
  EXPECT_FALSE(folder.read("known.txt").empty());
  EXPECT_EQ(run(std::string(MAKE_PSISCAN_DATA) + " --step 7" + files + " 2> /dev/null"), 2);
  EXPECT_EQ(run(std::string(MAKE_PSISCAN_DATA) + " --sets 40" + files + " 2> /dev/null"), 2);
  EXPECT_EQ(run(std::string(MAKE_PSISCAN_DATA) + " --sets 30" + files + " 2> /dev/null"), 1);
  // The files of RUDOD ODUZUV: both CAD4 data files, their header first.
  ASSERT_EQ(run(std::string(MAKE_PSISCAN_DATA) + " --camel" + files + " > /dev/null"), 0);
  EXPECT_EQ(folder.read("psi.dat").substr(0, 4), "  21");
  EXPECT_EQ(folder.read("plate.dat").substr(0, 4), "  21");
}

}  // namespace
