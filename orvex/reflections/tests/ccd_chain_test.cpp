// The start file of the CCD processing panel, its columns worked out by hand.
#include "orvex/reflections/ccd_chain.hpp"

#include <gtest/gtest.h>

#include <sstream>

namespace orvex {
namespace {

// The values are set so that the padding and rounding of each column show: 12.3 x 0.1 must print
// as 1.2300. The wavelength in the second record is not set here, so 0.71073 has to come without
// the caller's help.
TEST(CcdpanelStartFile, ThreeRecordsInTheirColumns) {
  CcdpanelStart start;
  start.cell = xtalmath::UnitCell(7.716, 8.6638, 10.8118, 90.0, 102.982, 90.0);
  start.mu_mm = 12.3 * 0.1;
  start.mean_radius = 0.15;
  start.min_size = 0.1;
  start.max_size = 0.3;
  EXPECT_EQ(ccdpanel_start_file(start),
            "   7.7160   8.6638  10.8118   90.000  102.982   90.000\n"
            "  0.71073    1.2300   0.15   0.10   0.30\n"
            "         0\n");
}

// With four decimals 12345.6789 takes ten characters, one more than its column of nine. Without a
// separator the stream would read a and b as one number and shift each later value.
TEST(CcdpanelStartFile, WideValuesStayWholeAndApart) {
  CcdpanelStart start;
  start.cell = xtalmath::UnitCell(12345.6789, 12345.6789, 10.0, 90.0, 90.0, 90.0);
  start.mu_mm = 123456.7;
  std::istringstream in(ccdpanel_start_file(start));
  double a = 0, b = 0, c = 0, alpha = 0, beta = 0, gamma = 0, wavelength = 0, mu = 0;
  in >> a >> b >> c >> alpha >> beta >> gamma >> wavelength >> mu;
  EXPECT_DOUBLE_EQ(a, 12345.6789);
  EXPECT_DOUBLE_EQ(b, 12345.6789);
  EXPECT_DOUBLE_EQ(gamma, 90.0);
  EXPECT_DOUBLE_EQ(mu, 123456.7);
}

}  // namespace
}  // namespace orvex
