// Codes, Bessel-ratio approximations and the record sort, against hand-worked values and the Bessel
// functions of the standard library.
#include <gtest/gtest.h>

#include <cmath>

#include "wkob92/numerics.hpp"

namespace {

TEST(Codes, ReflectionAndRelationCodesUnpack) {
  // The code is h * 512 * 512 + (k + 256) * 512 + (l + 256): 3 * 262144 + 256 * 512 + 261 =
  // 917765. h has no offset, so code 0 unpacks to k = l = -256.
  EXPECT_EQ(wkob92::UNPACK(917765), (wkob92::Hkl{3, 0, 5}));
  EXPECT_EQ(wkob92::UNPACK(0), (wkob92::Hkl{0, -256, -256}));
  for (const wkob92::Hkl hkl : {wkob92::Hkl{0, -256, 255}, wkob92::Hkl{17, 3, -9}, wkob92::Hkl{63, -1, 0}})
    EXPECT_EQ(wkob92::UNPACK(wkob92::pack_reflection(hkl)), hkl);
  // Relation codes start at 1: one is taken off before the split into two fields offset by 2048
  // and a last field of 0 to 31.
  EXPECT_EQ(wkob92::UNPAK3(1), (wkob92::RelationCode{-2048, -2048, 0}));
  EXPECT_EQ(wkob92::UNPAK3(((1 + 2048) * 4096 + (-1 + 2048)) * 32 + 7 + 1), (wkob92::RelationCode{1, -1, 7}));
}

TEST(Bessel, ApproximationsFollowTheTrueRatio) {
  EXPECT_NEAR(wkob92::BESSE(1000.0f), 1.0f, 1e-3);
  EXPECT_LE(wkob92::BESSE(1e9f), 1.0f);
  // The ratio is odd in x. The value is the approximation's own; the true ratio at 2 is 0.6978,
  // outside this tolerance.
  EXPECT_NEAR(wkob92::BESSE(-2.0f), -0.6967f, 1e-4);
  EXPECT_EQ(wkob92::BESSE(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(wkob92::BES(100.0f), 1.0f);
  EXPECT_LT(wkob92::BES(-0.5f), 0.0f);
  // Near 1 the ratio is about 1 - 1/(2x), so 0.995 gives x = 100.
  EXPECT_FLOAT_EQ(wkob92::BESINV(0.995f), 100.0f);
  EXPECT_NEAR(wkob92::BESINV(0.3f), 0.61f, 0.01);
  // Against I1/I0 of the standard library, over the range the phasing uses.
  for (double x : {0.5, 1.0, 2.0, 3.0, 5.0, 10.0, 30.0}) {
    const double ratio = std::cyl_bessel_i(1.0, x) / std::cyl_bessel_i(0.0, x);
    EXPECT_NEAR(wkob92::BES(static_cast<float>(x)), ratio, 0.01) << x;
    EXPECT_NEAR(wkob92::BESSE(static_cast<float>(x)), ratio, 0.01) << x;
    // The ratio flattens towards 1, where a small error in it becomes a large one in x.
    if (ratio < 0.99) {
      EXPECT_NEAR(wkob92::BESINV(static_cast<float>(ratio)), x, 0.06 * x) << x;
    }
  }
}

TEST(Symmetry, CompactOperatorsNameTheColumns) {
  xtalmath::SymOp hexagonal;
  hexagonal.rot = {{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}};
  hexagonal.tran = {0, 0, 8};
  const auto compact = wkob92::MUSYM(std::span(&hexagonal, 1));
  ASSERT_EQ(compact.size(), 1u);
  // Each row becomes signed column numbers counted from 1, padded with 0: (0, -1, 0) gives -2, 0.
  EXPECT_EQ(compact[0][0], (std::array<int, 2>{-2, 0}));
  EXPECT_EQ(compact[0][1], (std::array<int, 2>{1, -2}));
  EXPECT_EQ(compact[0][2], (std::array<int, 2>{3, 0}));
}

TEST(Sort, RecordsMoveWholeByTheirKey) {
  std::vector<float> words = {3, 30, 1, 10, 2, 20, 5, 50, 4, 40};
  // Five records of two words, ascending on word 1; a negative key number sorts descending.
  wkob92::SORTZ(words, 5, 2, 1);
  EXPECT_EQ(words, (std::vector<float>{1, 10, 2, 20, 3, 30, 4, 40, 5, 50}));
  wkob92::SORTZ(words, 5, 2, -2);
  EXPECT_EQ(words, (std::vector<float>{5, 50, 4, 40, 3, 30, 2, 20, 1, 10}));
  std::vector<float> one = {7, 1};
  wkob92::SORTZ(one, 1, 2, 1);
  EXPECT_EQ(one, (std::vector<float>{7, 1}));
}

}  // namespace
