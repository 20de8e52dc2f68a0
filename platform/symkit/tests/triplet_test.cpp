// Operators as text: the written forms and the reader.
#include <gtest/gtest.h>

#include <cmath>

#include "symkit/triplet.hpp"

namespace {

// Checks operators against text in both directions. Written translations start as 24ths and come
// out as reduced fractions, while the reader yields a real-valued matrix with translations in
// fractions of a cell edge. The last test takes such real-valued rows to an exact operator and
// widens an exact one back.
xtalmath::SymOp op(xtalmath::SymOp::Rot rot, xtalmath::SymOp::Tran tran) { return {rot, tran}; }

TEST(Triplet, Written) {
  const auto screw = op({{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 12});
  EXPECT_EQ(symkit::triplet(screw), "-x,y+1/2,-z+1/2");
  EXPECT_EQ(symkit::shelx_triplet(screw), "-X,1/2+Y,1/2-Z");
  const auto hex = op({{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}, {16, 8, 4});
  EXPECT_EQ(symkit::triplet(hex), "-y+2/3,x-y+1/3,z+1/6");
  EXPECT_EQ(symkit::shelx_triplet(hex), "2/3-Y,1/3+X-Y,1/6+Z");
  // A coefficient other than one keeps its number, a row of zeros still prints as 0, and 3/24
  // reduces to 1/8.
  const auto odd = op({{{2, 0, 0}, {0, 0, 0}, {0, 0, -1}}}, {3, 0, 0});
  EXPECT_EQ(symkit::triplet(odd), "2x+1/8,0,-z");
}

// Each expected row holds the x, y and z coefficients, then the translation as a fraction: 0.5 for
// a half, not 12.
struct ParseCase {
  const char* text;
  xtalmath::RealSymOp::Rows expected;
};

TEST(Triplet, ReadsTheUsualForms) {
  const xtalmath::RealSymOp::Rows p21c{{{-1, 0, 0, 0}, {0, 1, 0, 0.5}, {0, 0, -1, 0.5}}};
  const ParseCase cases[] = {
      {"-x,y+1/2,-z+1/2", p21c},
      {"-X, 1/2+Y, 1/2-Z", p21c},
      {" - X , 0.5 + Y , .5 - Z ;", p21c},
      {"+0.5-z-0+x , 2*y, 1/3 + 2Z", {{{1, 0, -1, 0.5}, {0, 2, 0, 0}, {0, 0, 2, 1.0 / 3}}}},
      {"x-y,x,z+5/6", {{{1, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 5.0 / 6}}}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    xtalmath::RealSymOp got;
    ASSERT_TRUE(symkit::parse_triplet(c.text, got));
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_NEAR(got.r(i, j), c.expected[i][j], 1e-12);
      EXPECT_NEAR(got.tran[i], c.expected[i][3], 1e-12);
    }
  }
}

TEST(Triplet, RefusesWhatIsNoOperator) {
  for (const char* bad :
       {"", "x,y", "x,y,z,x", "x,,z", "x,y,w", "x+-y,y,z", "x y,y,z", "1/0,y,z", "x,y,z+", ". ,y,z", "x,y,z;;"}) {
    SCOPED_TRACE(bad);
    xtalmath::RealSymOp got;
    // A marker value: a refused text must leave the caller's operator as it was.
    got.r(0, 0) = 7;
    std::string why;
    EXPECT_FALSE(symkit::parse_triplet(bad, got, &why));
    EXPECT_EQ(got.r(0, 0), 7);
    EXPECT_FALSE(why.empty());
  }
}

// The operation a text means: translations as written (0.3333) within the written tolerance of 24ths.
TEST(Triplet, ExactForm) {
  const auto exact = [](const xtalmath::RealSymOp::Rows& rows) {
    return xtalmath::RealSymOp::from_rows(rows).exact(symkit::written_tolerance);
  };
  const auto r = exact({{{-1, 0, 0, -0.25}, {0, 1, 0, 0.3333}, {0, 0, -1, 1.5}}});
  ASSERT_TRUE(r);
  // In 24ths, -0.25 is -6 and wraps to 18, 0.3333 is 7.9992 and is taken as 8, and 1.5 is 36 and
  // wraps to 12.
  EXPECT_EQ(r->wrapped().tran, (std::array<int, 3>{18, 8, 12}));
  EXPECT_FALSE(exact({{{0.5, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  // 0.1 is 2.4 24ths, too far from a whole number.
  EXPECT_FALSE(exact({{{1, 0, 0, 0.1}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  EXPECT_FALSE(exact({{{1, 0, 0, NAN}, {0, 1, 0, 0}, {0, 0, 1, 0}}}));
  const xtalmath::RealSymOp s(op({{{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}}, {6, 0, 18}));
  EXPECT_EQ(s.tran[0], 0.25);
  EXPECT_EQ(s.tran[2], 0.75);
  EXPECT_EQ(s.r(1, 0), 1);
}

}  // namespace
