// The seminvariant reflection tables on hand-worked reflections: addresses in a small box, the stored
// equivalents of a reflection on a 2-fold axis, the marks of one estimate, and the first-rank
// seminvariants of P21/c worked out from h = k (I - R) by hand; a reflection tied to more operators
// than are kept is checked against a brute-force search over k.
#include <gtest/gtest.h>

#include <algorithm>

#include "wkob92/seminv_tables.hpp"

namespace {

using wkob92::Indices;
using wkob92::IntMatrix;

std::vector<IntMatrix> proper_operators(const wkob92::SymmetryData& d) {
  std::vector<IntMatrix> out;
  for (int i = 0; i < d.stored; ++i) out.push_back(d.operators[static_cast<std::size_t>(i)].rot);
  return out;
}

wkob92::Reflection reflection(int h, int k, int l, float e) {
  wkob92::Reflection r;
  r.hkl = {h, k, l};
  r.key = e;
  return r;
}

TEST(SeminvariantTables, AddressesOfTheIndexBox) {
  // Box 3, 5, 4: A2 = 9, A1 = 11 x 9 = 99, largest address 3 x 99 + 5 x 9 + 4 = 346.
  const auto box = wkob92::ReflectionLookup::for_box({3, 5, 4});
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->largest_address(), 346);
  struct Case {
    Indices h;
    int address;
  };
  const Case table[] = {
      {{0, 0, 0}, -1},  {{0, 0, 3}, 3},      {{0, 0, -3}, 3}, {{1, -5, -2}, 52}, {{-1, 5, 2}, 52},
      {{3, 5, 4}, 346}, {{-3, -5, -4}, 346}, {{4, 0, 0}, -1}, {{0, 6, 0}, -1},   {{0, 1, -4}, 5},
  };
  for (const auto& c : table) EXPECT_EQ(box->INDR(c.h), c.address) << c.h[0] << " " << c.h[1] << " " << c.h[2];
  // The table takes what the box needs, up to the largest indices of a reflection list.
  const auto large = wkob92::ReflectionLookup::for_box({50, 50, 63});
  ASSERT_TRUE(large.has_value());
  EXPECT_EQ(large->largest_address(), 50 * 101 * 127 + 50 * 127 + 63);
  EXPECT_EQ(large->INDR({-50, -50, -63}), 50 * 101 * 127 + 50 * 127 + 63);
  EXPECT_FALSE(wkob92::ReflectionLookup::for_box({64, 0, 0}).has_value());
  EXPECT_FALSE(wkob92::ReflectionLookup::for_box({3, -1, 4}).has_value());
}

TEST(SeminvariantTables, FilledTableHoldsEveryEquivalentAndReadsSums) {
  const auto d = wkob92::INSYM("p 21 21 21", std::nullopt);
  ASSERT_TRUE(d.has_value());
  const auto ops = proper_operators(*d);
  ASSERT_EQ(ops.size(), 4u);
  auto box = wkob92::ReflectionLookup::for_box({4, 4, 4});
  ASSERT_TRUE(box.has_value());
  box->FILLR(
      {reflection(1, 2, 3, 1.5f), reflection(2, 0, 0, 0.0f), reflection(0, 1, 1, 1.0f), reflection(5, 0, 0, 2.0f)},
      ops);
  for (const Indices& h : {Indices{1, 2, 3}, Indices{1, -2, 3}, Indices{1, 2, -3}, Indices{-1, 2, 3}})
    EXPECT_EQ(box->entry(box->INDR(h)), 1500);
  EXPECT_EQ(box->entry(box->INDR({2, 0, 0})), 10);    // E = 0 is kept as 0.01
  EXPECT_EQ(box->entry(box->INDR({0, 1, -1})), 999);  // E = 1 is kept as 0.999
  EXPECT_EQ(box->entry(box->INDR({1, 1, 1})), -1000);
  const auto sum = box->KSYM({1, 0, 1}, {0, 2, 2});
  EXPECT_FLOAT_EQ(sum.e, 1.5f);
  EXPECT_FLOAT_EQ(sum.w, 1.25f);
  const auto absent = box->KSYM({1, 0, 0}, {0, 0, 1});
  EXPECT_FLOAT_EQ(absent.e, 1.0f);
  EXPECT_FLOAT_EQ(absent.w, 0.0f);
  const auto outside = box->KSYM({4, 0, 0}, {1, 0, 0});
  EXPECT_EQ(outside.address, -1);
  EXPECT_FLOAT_EQ(outside.e, 0.0f);
  EXPECT_FLOAT_EQ(outside.w, 0.0f);

  // On the 2-fold axis along a, (2, 0, 0) repeats itself under two of the four operators.
  const auto axial = wkob92::FILL({2, 0, 0}, 1.234f, 2, 90, ops, false);
  ASSERT_EQ(axial.equivalents.size(), 4u);
  int repeats = 0;
  for (const auto& e : axial.equivalents) repeats += e[1] > 127 ? 1 : 0;
  EXPECT_EQ(repeats, 2);
  EXPECT_EQ(axial.equivalents[0], (Indices{2, 0, 0}));
  EXPECT_EQ(axial.signed_e, -1234);
  EXPECT_FLOAT_EQ(axial.phase_word, 2090.0f);
  EXPECT_EQ(wkob92::FILL({1, 2, 3}, 1.234f, 1, 0, ops, false).signed_e, 1234);
}

TEST(SeminvariantTables, MarksLastOneEstimate) {
  const auto d = wkob92::INSYM("p 21 21 21", std::nullopt);
  ASSERT_TRUE(d.has_value());
  const auto ops = proper_operators(*d);
  auto box = wkob92::ReflectionLookup::for_box({12, 12, 12});
  ASSERT_TRUE(box.has_value());
  std::vector<wkob92::Reflection> all;
  for (int h = 1; h <= 12; ++h)
    for (int k = 1; k <= 12; ++k)
      for (int l = 1; l <= 12; ++l) all.push_back(reflection(h, k, l, 1.2f));
  box->FILLR(all, ops);

  box->start_estimate();
  ASSERT_TRUE(box->MARK({1, 2, 3}, ops));
  EXPECT_EQ(box->marks(), 4u);  // (1,2,3), (1,-2,3), (1,2,-3), (1,-2,-3)
  EXPECT_EQ(box->entry(box->INDR({1, -2, -3})), -1200);
  ASSERT_TRUE(box->MARK({-1, 2, 3}, ops));
  EXPECT_EQ(box->marks(), 4u);  // already marked through its equivalents
  EXPECT_FLOAT_EQ(box->KSYM({1, 2, 0}, {0, 0, 3}).e, 1.2f);
  box->finish_estimate();
  EXPECT_EQ(box->entry(box->INDR({1, -2, -3})), 1200);
  EXPECT_EQ(box->marks(), 0u);

  // The 1001st mark is refused and the estimate knows it overflowed; the next starts clean.
  box->start_estimate();
  bool refused = false;
  for (int h = 1; h <= 12 && !refused; ++h)
    for (int k = 1; k <= 12 && !refused; ++k)
      for (int l = 1; l <= 12 && !refused; ++l) refused = !box->MARK({h, k, l}, ops);
  EXPECT_TRUE(refused);
  EXPECT_EQ(box->marks(), 1000u);
  EXPECT_TRUE(box->overflowed());
  box->finish_estimate();
  box->start_estimate();
  EXPECT_FALSE(box->overflowed());
  for (int h = 1; h <= 12; ++h) EXPECT_EQ(box->entry(box->INDR({h, 5, 7})), 1200);
}

TEST(SeminvariantTables, FirstRankSeminvariantsOfP21c) {
  // Operators 2 (2-fold along b), 3 (-1), 4 (mirror): k (I - R) is (2k1, 0, 2k3), (2k1, 2k2, 2k3) and
  // (0, 2k2, 0); the structure seminvariants are the all-even reflections.
  const auto d = wkob92::INSYM("p 1 21/c 1", std::nullopt);
  ASSERT_TRUE(d.has_value());
  const auto algebra = wkob92::build_seminvariant_algebra(*d);
  struct Case {
    Indices h;
    int operators;
    int code;
  };
  const Case table[] = {
      {{2, 0, 4}, 2, 2 + 3 * 64}, {{2, 2, 4}, 1, 3}, {{0, 2, 0}, 2, 3 + 4 * 64}, {{1, 0, 0}, 0, 0}, {{2, 1, 0}, 0, 0},
  };
  for (const auto& c : table) {
    SCOPED_TRACE(c.h[0] * 100 + c.h[1] * 10 + c.h[2]);
    const auto r = wkob92::FILLIS(*d, algebra, c.h, 7, 2.345f, 1, 180);
    if (c.operators == 0) {
      EXPECT_FALSE(r.has_value());
      continue;
    }
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->serial_word, 70 + c.operators);
    EXPECT_EQ(r->operator_code, c.code);
    EXPECT_EQ(r->hkl, c.h);
    EXPECT_EQ(r->e, 2345);
    EXPECT_EQ(r->phase_word, 1180);
  }
}

TEST(SeminvariantTables, ReflectionTiedToManyOperatorsKeepsFive) {
  const auto d = wkob92::INSYM("p m 3 m", std::nullopt);
  ASSERT_TRUE(d.has_value());
  const auto algebra = wkob92::build_seminvariant_algebra(*d);
  const Indices h{0, 0, 2};
  // Operators K with some k, |k| <= 3, for which k - k R_K = h, class by class.
  std::vector<int> solvable_per_class;
  int solvable = 0;
  for (const auto& cls : algebra.classes) {
    int n = 0;
    for (int op : cls) {
      const IntMatrix& r = algebra.rotations[static_cast<std::size_t>(op - 1)];
      bool any = false;
      for (int a = -3; a <= 3 && !any; ++a)
        for (int b = -3; b <= 3 && !any; ++b)
          for (int c = -3; c <= 3 && !any; ++c) {
            const Indices k{a, b, c};
            Indices kr{};
            for (std::size_t j = 0; j < 3; ++j) kr[j] = k[0] * r[0][j] + k[1] * r[1][j] + k[2] * r[2][j];
            any = k[0] - kr[0] == h[0] && k[1] - kr[1] == h[1] && k[2] - kr[2] == h[2];
          }
      n += any ? 1 : 0;
    }
    solvable_per_class.push_back(n);
    solvable += n;
  }
  ASSERT_GT(solvable, 5);
  std::string listing;
  const auto r = wkob92::FILLIS(*d, algebra, h, 12, 3.0f, 1, 0, &listing);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->serial_word, 125);
  // Five operators, each one for which the congruence has a solution.
  int code = r->operator_code;
  for (int m = 0; m < 5; ++m, code /= 64) {
    const int op = code % 64;
    ASSERT_GT(op, 1);
    const auto ou = static_cast<std::size_t>(op - 1);
    EXPECT_TRUE(wkob92::DIOF(wkob92::identity_minus_transpose(algebra.rotations[ou]), algebra.inverses[ou], h));
  }
  EXPECT_EQ(code, 0);
  // The line is written once for every class in which the search passes the fifth operator.
  std::size_t lines = 0;
  for (std::size_t p = listing.find("uses more than 5 matrices."); p != std::string::npos;
       p = listing.find("uses more than 5 matrices.", p + 1))
    ++lines;
  int seen = 0;
  std::size_t expected_lines = 0;
  for (int n : solvable_per_class) {
    if (seen + n > 5) ++expected_lines;
    seen = std::min(5, seen + n);
  }
  EXPECT_EQ(lines, expected_lines);
  EXPECT_NE(listing.find(" seminvariant    0   0   2  code =   12 uses more than 5 matrices. ("), std::string::npos)
      << listing;
}

}  // namespace
