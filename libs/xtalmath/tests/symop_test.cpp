// Tests of the exact symmetry operator against gemmi's Op over every operation of space groups
// of several crystal systems and centrings, and its translations by hand.
#include "xtalmath/symop.hpp"

#include <gemmi/symmetry.hpp>
#include <gtest/gtest.h>

namespace xtalmath {
namespace {

SymOp from_gemmi(const gemmi::Op& g) {
  SymOp op;
  for (std::size_t i = 0; i < 3; ++i) {
    for (std::size_t j = 0; j < 3; ++j) op.rot[i][j] = g.rot[i][j] / gemmi::Op::DEN;
    op.tran[i] = g.tran[i];
  }
  return op;
}

TEST(SymOp, AgreesWithGemmi) {
  const Miller reflections[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 2, 3}, {-3, 4, -5}, {7, -1, 2}};
  const Vec3 points[] = {{0.1, 0.2, 0.3}, {-0.45, 0.7, 1.25}};
  for (const char* hm : {"P 1 21/c 1", "C 1 2/c 1", "P 61 2 2", "R -3 c:H", "I 41/a m d:2", "F d -3 m:2", "P a -3"}) {
    SCOPED_TRACE(hm);
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(hm);
    ASSERT_NE(sg, nullptr);
    const gemmi::GroupOps ops = sg->operations();
    for (const gemmi::Op& g : ops) {
      const SymOp op = from_gemmi(g);
      SCOPED_TRACE(g.triplet());
      EXPECT_EQ(op.triplet(), g.triplet());
      EXPECT_EQ(op.determinant(), g.det_rot() / (24 * 24 * 24));
      for (const Miller& h : reflections) {
        EXPECT_EQ(op.apply_to_hkl(h), g.apply_to_hkl(h));
        EXPECT_NEAR(op.phase_shift(h), g.phase_shift(h), 1e-12);
      }
      for (const Vec3& x : points) {
        const Vec3 got = op.apply(x), want = g.apply_to_xyz(x);
        for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], 1e-15);
      }
      // Products of operations, the translation wrapped as gemmi wraps it.
      for (const gemmi::Op& o : ops.sym_ops) EXPECT_EQ(op.combine(from_gemmi(o)).wrapped(), from_gemmi((g * o).wrap()));
    }
  }
}

// By hand: translations reduce to their lowest terms, negative ones wrap to 0 <= t < 1, and an
// operator's text keeps coefficients other than 1 (as the SHELX cards write them, without the
// "*" that gemmi puts in) and a row without terms.
TEST(SymOp, TranslationsAndText) {
  SymOp op;
  op.rot = {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};
  op.tran = {3, -4, 16};
  EXPECT_EQ(op.triplet(), "-y+1/8,x-y-1/6,z+2/3");
  EXPECT_EQ(op.wrapped().tran, (std::array<int, 3>{3, 20, 16}));
  EXPECT_EQ(op.wrapped().triplet(), "-y+1/8,x-y+5/6,z+2/3");
  // h.t = 2 (1/8) + 1 (-1/6) + 3 (2/3) = 25/12 turns: 50/24.
  EXPECT_EQ(op.phase_shift_24ths({2, 1, 3}), 50);
  EXPECT_EQ(SymOp::identity().triplet(), "x,y,z");
  SymOp odd;
  odd.rot = {{{2, 0, 0}, {0, 0, 0}, {0, 0, -1}}};
  odd.tran = {24, 0, 0};
  EXPECT_EQ(odd.triplet(), "2x+1,0,-z");
  const Vec3 x = odd.apply({0.25, 0.5, 0.75});
  EXPECT_DOUBLE_EQ(x[0], 1.5);
  EXPECT_DOUBLE_EQ(x[1], 0.0);
  EXPECT_DOUBLE_EQ(x[2], -0.75);
}

// The real-valued form by hand: element order, the product of two operations, a point moved, and the
// way back to the exact form, which a translation as written ("y+0.51") does not have.
TEST(RealSymOp, ByHand) {
  const RealSymOp identity;
  EXPECT_EQ(identity.rot, (Mat3{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(identity.tran, (Vec3{0, 0, 0}));

  // -y+1/4, x-y, z+0.51: row by row as a table writes it, column by column in rot.
  const RealSymOp op = RealSymOp::from_rows({{{0, -1, 0, 0.25}, {1, -1, 0, 0}, {0, 0, 1, 0.51}}});
  EXPECT_EQ(op.rot, (Mat3{0, 1, 0, -1, -1, 0, 0, 0, 1}));
  EXPECT_EQ(op.r(0, 1), -1);
  EXPECT_EQ(op.r(1, 0), 1);
  EXPECT_EQ(op.tran, (Vec3{0.25, 0, 0.51}));
  EXPECT_EQ(op, RealSymOp(Mat3{0, 1, 0, -1, -1, 0, 0, 0, 1}, Vec3{0.25, 0, 0.51}));
  EXPECT_NE(op, identity);

  // (0.1, 0.2, 0.3) -> (-0.2 + 0.25, 0.1 - 0.2, 0.3 + 0.51).
  const Vec3 x = op.apply({0.1, 0.2, 0.3});
  EXPECT_DOUBLE_EQ(x[0], 0.05);
  EXPECT_DOUBLE_EQ(x[1], -0.1);
  EXPECT_DOUBLE_EQ(x[2], 0.81);

  // The operation applied twice: x -> -(x-y)+1/4 + 1/4... worked out row by row:
  // row 0: -(x - y) + 1/4 = -x+y+1/4; row 1: (-y+1/4) - (x-y) = -x+1/4; row 2: z+1.02.
  const RealSymOp twice = op.combine(op);
  EXPECT_EQ(twice, RealSymOp::from_rows({{{-1, 1, 0, 0.25}, {-1, 0, 0, 0.25}, {0, 0, 1, 1.02}}}));
  // combine is the product: applying it moves a point as applying both does.
  const Vec3 p{0.3, -0.7, 0.45};
  const Vec3 a = twice.apply(p), b = op.apply(op.apply(p));
  for (std::size_t i = 0; i < 3; ++i) EXPECT_NEAR(a[i], b[i], 1e-15);

  // 0.51 is 12.24 24ths: no exact form within 0.05 24ths, one within 0.3 (rounded to 12, not wrapped).
  EXPECT_FALSE(op.exact(0.05));
  const std::optional<SymOp> rounded = op.exact(0.3);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->triplet(), "-y+1/4,x-y,z+1/2");
  // 0.3333 is 7.9992 24ths: a third within 0.05.
  const RealSymOp third = RealSymOp::from_rows({{{-1, 0, 0, -0.3333}, {0, 1, 0, 1.5}, {0, 0, -1, 0}}});
  ASSERT_TRUE(third.exact(0.05));
  EXPECT_EQ(third.exact(0.05)->tran, (SymOp::Tran{-8, 36, 0}));
  // A rotation coefficient that is no whole number, or too large for an operation, has none.
  RealSymOp half = identity;
  half.r(2, 0) = 0.5;
  EXPECT_FALSE(half.exact(0.5));
  RealSymOp large = identity;
  large.r(0, 0) = 12;
  EXPECT_FALSE(large.exact(0.5));

  // To the reals and back, over the operations of a group with every kind of translation.
  for (const gemmi::Op& g : gemmi::find_spacegroup_by_name("P 61 2 2")->operations()) {
    const SymOp s = from_gemmi(g);
    const RealSymOp real(s);
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) EXPECT_EQ(real.r(i, j), s.rot[i][j]);
      EXPECT_EQ(real.tran[i], g.tran[i] / 24.0);
    }
    EXPECT_EQ(real.exact(1e-9), s);
  }
}

}  // namespace
}  // namespace xtalmath
