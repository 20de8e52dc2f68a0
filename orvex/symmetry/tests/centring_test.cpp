// The lattice-centring test: which reflections each centring forbids, the table, and the suggested type.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex/symmetry/centring.hpp"

namespace orvex {
namespace {

// Column order: P A B C I F Obv Rev All.
TEST(LatticeExceptions, WhichCentringsForbidAReflection) {
  struct Case {
    int h, k, l;
    std::array<float, 9> forbidden;
  };
  const Case cases[] = {
      // -1 0 0: h+l, h+k, h+k+l odd (B, C, I, F); -h+k+l = 1 and h-k+l = -1 no multiples of 3.
      {-1, 0, 0, {0, 0, 1, 1, 1, 1, 1, 1, 1}},
      {0, 1, 1, {0, 0, 1, 1, 0, 1, 1, 0, 1}},  // -h+k+l = 2, h-k+l = 0
      {1, 1, 1, {0, 0, 0, 0, 1, 0, 1, 1, 1}},
      {2, 0, 0, {0, 0, 0, 0, 0, 0, 1, 1, 1}},
  };
  for (const Case& c : cases) {
    ReflectionColumns data;
    data.add(c.h, c.k, c.l, 10.0f, 1.0f);
    const LatticeExceptions e = count_lattice_exceptions(data.span());
    EXPECT_EQ(e.count, c.forbidden) << c.h << " " << c.k << " " << c.l;
  }
}

// A strong body-centred lattice with weak h+k+l odd reflections (I/sigma 0.5).
ReflectionColumns body_centred() {
  ReflectionColumns data;
  for (int h = -3; h <= 3; ++h)
    for (int k = -3; k <= 3; ++k)
      for (int l = -3; l <= 3; ++l) {
        if (h == 0 && k == 0 && l == 0) continue;
        data.add(h, k, l, (h + k + l) % 2 == 0 ? 100.0f : 0.5f, 1.0f);
      }
  return data;
}

TEST(LatticeExceptions, WeakForbiddenReflectionsSuggestTheirCentring) {
  const LatticeExceptions e = count_lattice_exceptions(body_centred().span());
  EXPECT_EQ(e.suggested, 4);  // I
  EXPECT_FLOAT_EQ(e.mean[4], 0.5f);
  EXPECT_EQ(e.strong[4], 0.0f);

  ReflectionColumns strong;
  for (int h = 1; h <= 4; ++h)
    for (int k = -2; k <= 2; ++k) strong.add(h, k, 3, 50.0f, 2.0f);
  EXPECT_EQ(count_lattice_exceptions(strong.span()).suggested, 0);  // P
}

TEST(LatticeExceptions, TheLastTypesAreTestedFirst) {
  // Only reflections that both rhombohedral settings allow: -h+k+l and h-k+l multiples of 3, so h - k is
  // a multiple of 3 and l too. Both forbidden sets are empty (mean 0): R(rev) is suggested, with the warning.
  ReflectionColumns data;
  data.add(3, 0, 3, 40.0f, 1.0f);
  data.add(1, 1, 3, 40.0f, 1.0f);
  std::vector<std::string> window, file;
  AssignListing out{[&](std::string_view l) { window.emplace_back(l); },
                    [&](std::string_view l) { file.emplace_back(l); }};
  lattice_exceptions(data.span(), false, out);
  EXPECT_EQ(SUGGESTED_LATTICE, 'R');
  EXPECT_EQ(window, file);
  ASSERT_GE(window.size(), 3u);
  EXPECT_EQ(window[window.size() - 4], " Suggested lattice type is R(rev)");
  EXPECT_EQ(window[window.size() - 2], " **** WARNING **** Reverse settings for R-centred lattices are non-standard !");
}

TEST(LatticeExceptions, TableLayout) {
  ReflectionColumns data;
  data.add(1, 0, 0, 30.0f, 1.0f);
  data.add(0, 1, 1, 2.0f, 1.0f);
  const std::vector<std::string> lines = lattice_exception_table(count_lattice_exceptions(data.span()));
  EXPECT_EQ(lines,
            (std::vector<std::string>{
                "", "", " Lattice exceptions             P      A      B      C      I      F    Obv    Rev    All",
                "  Total no. reflections         0      0      2      2      1      2      2      1      2",
                "  Total with I>3sig(I)          0      0      1      1      1      1      1      1      1",
                "  Mean I/sig(I) (all)         0.0    0.0   16.0   16.0   30.0   16.0   16.0   30.0   16.0",
                "  Mean I/sig(I) I>3sig(I)     0.0    0.0   30.0   30.0   30.0   30.0   30.0   30.0   30.0", ""}));
}

TEST(LatticeExceptions, AutomaticRunsKeepTheTableInTheWindow) {
  std::vector<std::string> window, file;
  AssignListing out{[&](std::string_view l) { window.emplace_back(l); },
                    [&](std::string_view l) { file.emplace_back(l); }};
  lattice_exceptions(body_centred().span(), true, out);
  EXPECT_TRUE(file.empty());
  EXPECT_EQ(window[window.size() - 2], " --->>> Suggested lattice type is I");
  EXPECT_EQ(SUGGESTED_LATTICE, 'I');

  SUGGESTED_LATTICE = 'C';
  lattice_exceptions(ReflectionColumns{}.span(), false, out);  // nothing read: nothing said
  EXPECT_EQ(SUGGESTED_LATTICE, 'C');
}

}  // namespace
}  // namespace orvex
