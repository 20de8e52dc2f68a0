// The precision rules, s.u. texts and label cells worked out by hand, and the numeric helpers.
#include "orvex/geom/precision.hpp"

#include <gtest/gtest.h>

namespace orvex::geom {
namespace {

TEST(GeomPrecision, BondLengthsKeepThreeDecimalsWhileTheSuStaysBelowTheLimit) {
  struct Case {
    double su;
    int su_number, decimals;
  };
  // n = int(1000 su) + 1, kept below Sigma(bon) 20; else int(100 su) + 1 with two decimals.
  const Case cases[] = {
      {0.0004, 1, 3},   // 0.4 -> 1
      {0.0015, 2, 3},   // 1.5 -> 2
      {0.0054, 6, 3},   // 5.4 -> 6
      {0.0185, 19, 3},  // 18.5 -> 19, the largest kept
      {0.0195, 2, 2},   // 19.5 -> 20 reaches the limit: 1.95 -> 2
      {0.0254, 3, 2},   // 25.4 -> 26: 2.54 -> 3
      {0.0, -1, 3},     // no su
      {-0.01, -1, 3},
  };
  for (const Case& c : cases) {
    const BondPrecision p = GEOM_PRECIS(c.su, 20);
    EXPECT_EQ(p.su_number, c.su_number) << c.su;
    EXPECT_EQ(p.decimals, c.decimals) << c.su;
    EXPECT_EQ(p.format, c.decimals == 3 ? "(1x,16a1,f8.3,13a1)" : "(1x,16a1,f7.2,13a1)");
  }
}

TEST(GeomPrecision, AtomTablesTakeTheMostDecimalsWhoseSuStaysBelowTheLimit) {
  struct Case {
    double su;
    int limit;
    PrecisionKind kind;
    int decimals;
    const char* format;
  };
  const std::string start = "(1x,10a1,f8.5,7a1,2(f8.5,7a1),1x,f6.3,4a1)";
  const Case cases[] = {
      // 12.5 < 20 at five decimals.
      {0.00012, 20, PrecisionKind::coordinate, 5, "(1X,10A1,F8.5,7A1,2(F8.5,7A1),1X,f6.3,4a1)"},
      // 30.5 at five, 3.5 at four.
      {0.0003, 20, PrecisionKind::coordinate, 4, "(1X,10A1,F7.4,7A1,2(F8.4,7A1),2X,f6.3,4a1)"},
      // 0.0196: 196.5, 20.1 (not below 20), 2.46 at two decimals.
      {0.0196, 20, PrecisionKind::coordinate, 2, "(1X,10A1,F5.2,7A1,2(F8.2,7A1),4X,f6.3,4a1)"},
      // None qualifies: one decimal.
      {5.0, 20, PrecisionKind::coordinate, 1, "(1X,10A1,F4.1,7A1,2(F8.1,7A1),5X,f6.3,4a1)"},
      // Uij: 0.0012 gives 12.5 at four decimals (not below 10), 1.7 at three.
      {0.0012, 10, PrecisionKind::uij, 3, "(1X,10A1,F5.3,4A1,5(F6.3,4A1))"},
      // Uij is capped at four decimals.
      {0.00001, 10, PrecisionKind::uij, 4, "(1X,10A1,F6.4,4A1,5(F6.4,4A1))"},
      // Ueq: 0.00003 is 3.5 at five decimals.
      {0.00003, 10, PrecisionKind::ueq, 5, "(1x,10a1,f8.5,7a1,2(f8.5,7a1),1x,f8.5,4a1)"},
  };
  for (const Case& c : cases) {
    std::string format = start;
    int decimals = 0;
    GEOM_SETPRE(c.su, c.limit, decimals, format, c.kind);
    EXPECT_EQ(decimals, c.decimals) << c.su;
    EXPECT_EQ(format, c.format) << c.su;
  }
}

TEST(GeomPrecision, SuTextsAndLabelCells) {
  EXPECT_EQ(GEOM_TABLE(3, 7), "(3)    ");
  EXPECT_EQ(GEOM_TABLE(12, 13), "(12)         ");
  EXPECT_EQ(GEOM_TABLE(0, 4), "(0) ");
  EXPECT_EQ(GEOM_TABLE(-1, 7), "       ");
  EXPECT_EQ(GEOM_TABLE(123456, 13), "(*****)      ");
  EXPECT_EQ(GEOM_TABLE(99, 4), "(99)");
  EXPECT_EQ(GEOM_TABLE(150, 4), "****");
  // C(1) in 8 characters: len 4, r 4, the dash at 4 + 0 + 2 = 6.
  EXPECT_EQ(GEOM_CTABLE("C(1)", true, 8), "C(1) -  ");
  // O(11): len 5, r 3, dash at 5 + 1 + 1 = 7.
  EXPECT_EQ(GEOM_CTABLE("O(11)", true, 8), "O(11) - ");
  EXPECT_EQ(GEOM_CTABLE("C(12A)", false, 10), "C(12A)    ");
  EXPECT_EQ(GEOM_CTABLE("CL(12AB)", true, 8), "CL(12AB)");
}

TEST(GeomPrecision, NumericHelpers) {
  double x = 1.5;
  EXPECT_DOUBLE_EQ(GEOM_ACOS(x), 0.0);
  EXPECT_DOUBLE_EQ(x, 1.0);
  x = -1.0;
  EXPECT_NEAR(GEOM_ACOS(x), 3.141593, 1e-6);
  x = 0.0;
  EXPECT_NEAR(GEOM_ACOS(x), 1.5707964, 1e-7);
  x = 1.0e-36;
  EXPECT_NEAR(GEOM_ACOS(x), 1.5707964, 1e-7);
  x = -0.5;
  EXPECT_NEAR(GEOM_ACOS(x), 2.0943954, 1e-6);
  EXPECT_DOUBLE_EQ(GEOM_NINT(2.5), 3.0);
  EXPECT_DOUBLE_EQ(GEOM_NINT(-2.5), -3.0);
  EXPECT_EQ(static_cast<int>(GEOM_NINT(0.0)), 0);
  const xtalmath::Mat3 a{1, 4, 7, 2, 5, 8, 3, 6, 9};  // column by column: A(1,2) = 2
  xtalmath::Vec3 y{};
  GEOM_MV(a, {0, 1, 0}, y);
  EXPECT_DOUBLE_EQ(y[0], 2.0);
  EXPECT_DOUBLE_EQ(y[2], 8.0);
  EXPECT_DOUBLE_EQ(FNORM(3, 4, 12), 13.0);
}

}  // namespace
}  // namespace orvex::geom
