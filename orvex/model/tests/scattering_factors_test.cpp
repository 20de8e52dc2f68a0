// SFAC entries and form-factor curves from the element table's coefficients: the entry's columns laid
// out by hand, the curve against the electron count of the neutral atom.
#include "orvex/model/scattering_factors.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "shelx_test_support.hpp"

namespace orvex {
namespace {

TEST(SfacEntry, TwoLinesInFixedColumns) {
  const xtalmath::FormFactorCoefficients a = {11.7695, 4.7611, 7.3573,  0.3072, 3.5222,
                                              15.3535, 2.3045, 76.8805, 1.0369};
  // 'SFAC  ',A2,5X,4F9.5,2F10.5,' = ' / 6X,3F10.5,2F8.3,F10.3,2F8.3, laid out by hand.
  EXPECT_EQ(sfac_entry("Fe", a, 0.34941, 0.84746, 3488.2956, 1.32, 55.845),
            "SFAC  Fe      11.76950  4.76110  7.35730  0.30720   3.52220  15.35350 = \n"
            "         2.30450  76.88050   1.03690   0.349   0.847  3488.296   1.320  55.845");
  const xtalmath::FormFactorCoefficients neutron = {0, 0, 0, 0, 0, 0, 0, 0, -3.739};
  EXPECT_EQ(sfac_entry("H", neutron, 0, 0, 40.5, 0.32, 1.008),
            "SFAC  H        0.00000  0.00000  0.00000  0.00000   0.00000   0.00000 = \n"
            "         0.00000   0.00000  -3.73900   0.000   0.000    40.500   0.320   1.008");
}

TEST(FormFactorCurve, StartsAtTheElectronCountAndEndsAtSinThetaOne) {
  model_test::load_elements();
  for (const auto& [symbol, z] : {std::pair{"C", 6}, std::pair{"Fe", 26}, std::pair{"Br", 35}}) {
    std::string s = symbol, name;
    int number = 0;
    ElementProperties v{};
    PROP_LOOKUP(s, number, name, v);
    ASSERT_EQ(number, z);
    const FormFactorCurve c = form_factor_curve(v, 1.5);
    ASSERT_EQ(c.s.size(), 100u);
    // A neutral atom scatters forward with all its electrons; the four-Gaussian fits hold this to
    // a few thousandths.
    EXPECT_NEAR(c.f0[0], z, 0.01) << symbol;
    EXPECT_EQ(c.s[0], 0);
    EXPECT_NEAR(c.s[99], 0.99 / 1.5, 1e-12);
    EXPECT_EQ(c.x_min, 0);
    EXPECT_NEAR(c.x_max, 0.66, 1e-12);
    EXPECT_NEAR(c.y_max, c.f0[0] + 0.1 * (c.f0[0] - c.f0[99]), 1e-12);  // f0 falls monotonically
    EXPECT_LT(c.f0[99], c.f0[50]);
  }
  EXPECT_TRUE(form_factor_curve(ElementProperties{}, 0).s.empty());
}

TEST(SfacEntry, AppendedToTheFileAfterWhatItHolds) {
  orvex_test::TempFolder dir;
  const auto file = dir.write("SFAC.OUT", "SFAC  Xx from an earlier session\n");
  const xtalmath::FormFactorCoefficients neutron = {0, 0, 0, 0, 0, 0, 0, 0, -3.739};
  const std::string entry = sfac_entry("H", neutron, 0, 0, 40.5, 0.32, 1.008);
  ASSERT_TRUE(append_sfac_entry(file, entry));
  EXPECT_EQ(dir.read("SFAC.OUT"), "SFAC  Xx from an earlier session\n" + entry + "\n");
  ASSERT_TRUE(append_sfac_entry(dir / "new.out", entry));
  EXPECT_EQ(dir.read("new.out"), entry + "\n");
  EXPECT_FALSE(append_sfac_entry(dir / "no_folder" / "SFAC.OUT", entry));
}

}  // namespace
}  // namespace orvex
