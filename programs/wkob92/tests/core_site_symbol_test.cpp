// Site-symmetry symbols of the peak table. Each case's symbol is the Hermann-Mauguin site symbol worked
// out by hand from the group's operators that leave the position in place.
#include <gtest/gtest.h>

#include "cell_of.hpp"
#include "wkob92/site_symbol.hpp"
#include "wkob92/special.hpp"
#include "wkob92/symbols.hpp"

namespace {

struct SiteCase {
  const char* group;
  std::array<float, 6> cell;
  std::array<float, 3> xyz;
  const char* symbol;
  int order;
};

TEST(SiteSymbol, RepresentativeSitesOfTheFamilies) {
  const SiteCase cases[] = {
      // An inversion centre of P-1: x, y, z all fixed, every U free.
      {"p -1", {7, 8, 9, 80, 85, 95}, {0.5f, 0.0f, 0.5f}, "-1", 2},
      // The twofold axis 0, y, 1/2 of P2 (unique axis b): only y moves, U12 = U23 = 0.
      {"p 2", {7, 8, 9, 90, 100, 90}, {0.0f, 0.3f, 0.5f}, ".2.", 2},
      // The mirror x, 1/2, z of Pm.
      {"p m", {7, 8, 9, 90, 100, 90}, {0.2f, 0.5f, 0.7f}, ".m.", 2},
      // A twofold axis along a in P222: x, 0, 0.
      {"p 2 2 2", {7, 8, 9, 90, 90, 90}, {0.3f, 0.0f, 0.0f}, "2..", 2},
      // The centre of P2/m: 2/m along b.
      {"p 2/m", {7, 8, 9, 90, 100, 90}, {0.0f, 0.0f, 0.0f}, ".2/m.", 4},
      // The fourfold axis 0, 0, z of P4.
      {"p 4", {8, 8, 9, 90, 90, 90}, {0.0f, 0.0f, 0.3f}, "4..", 4},
      // The twofold axis x, 0, 0 of P422 goes through the second table: ".2.".
      {"p 4 2 2", {8, 8, 9, 90, 90, 90}, {0.3f, 0.0f, 0.0f}, ".2.", 2},
  };
  for (const SiteCase& c : cases) {
    const auto group = wkob92::INSYM(c.group, std::nullopt);
    ASSERT_TRUE(group) << c.group;
    const wkob92::Site site = wkob92::KSPECB(cell_of(c.cell), *group, c.xyz, 0.6f, 2);
    ASSERT_EQ(site.multiplicity, c.order) << c.group;
    const wkob92::SiteSymbol s = wkob92::SITE(site, *group);
    EXPECT_EQ(s.symbol, (std::string(c.symbol) + "      ").substr(0, 6)) << c.group;
    EXPECT_GT(s.code, 0) << c.group;
    EXPECT_EQ(s.code / 10000, c.order) << c.group;
    EXPECT_TRUE(s.error_line.empty()) << c.group << s.error_line;
  }
}

TEST(SiteSymbol, CodesPatternsAndSitesTheTablesDoNotKnow) {
  const auto p1 = wkob92::INSYM("p 1", std::nullopt);
  const auto p2 = wkob92::INSYM("p 2", std::nullopt);
  ASSERT_TRUE(p1 && p2);
  // The general position: the same symbol in every family, code 1 x 10000 + 12 x 100 + 19.
  wkob92::Site general;
  for (const auto* g : {&*p1, &*p2}) {
    const wkob92::SiteSymbol s = wkob92::SITE(general, *g);
    EXPECT_EQ(s.symbol, "1     ");
    EXPECT_EQ(s.code, 11219);
  }
  // A twofold axis along a in a monoclinic cell: x free, U23 the only free off-diagonal term.
  wkob92::Site along_a;
  along_a.multiplicity = 2;
  along_a.codes = {1, 0, 0, 4, 5, 6, 7, 0, 0};
  EXPECT_EQ(wkob92::coordinate_pattern(along_a.codes), 1);
  EXPECT_EQ(wkob92::displacement_pattern(along_a.codes), 3);
  EXPECT_EQ(wkob92::SITE(along_a, *p2).symbol, "2..   ");
  // The same site in a triclinic cell has no symbol.
  const wkob92::SiteSymbol none = wkob92::SITE(along_a, *p1);
  EXPECT_EQ(none.symbol, "h.y.s.");
  EXPECT_EQ(none.code, -1);
  // Codes no pattern fits are reported with the three keys and the two pattern numbers.
  wkob92::Site odd;
  odd.multiplicity = 2;
  odd.codes = {2, 1, 0, 4, 5, 6, 7, 8, 9};
  const wkob92::SiteSymbol bad = wkob92::SITE(odd, *p2);
  EXPECT_EQ(bad.symbol, "h.y.s.");
  std::string line = " errore   2  1  0  4  5  6  7  8  9  2  121110  141516  171819        0  19";
  line.resize(80, ' ');
  EXPECT_EQ(bad.error_line, line);
}

}  // namespace
