// DODUVU's site search: a terminal H on a square-pyramidal iron goes to the empty sixth corner of the
// octahedron, an isolated atom's neighbour radius stops growing when no atom is left to find, and an
// edge that is too long to bridge gives no hole.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <string>
#include <vector>

#include "orvex/hydex/site_search.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::hydex {
namespace {

struct Lines {
  std::vector<std::string> listing, both;
  SearchOutput output() {
    return {[this](const std::string& l) { listing.push_back(l); },
            [this](const std::string& l) { both.push_back(l); }};
  }
  bool has(const std::vector<std::string>& lines, std::string_view text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
};

PotentialField field_with(const std::vector<SiteAtom>& atoms) {
  PotentialField field{Metric(xtalmath::UnitCell(10, 10, 10, 90, 90, 90)), {}, atoms};
  potential_of_element(26, field.slots[0]);
  potential_of_element(6, field.slots[1]);
  return field;
}

TEST(HydexSiteSearch, ATerminalHydrogenTakesTheEmptyCornerOfAnOctahedron) {
  // Fe with carbon atoms 2 A away along +x, -x, +y, -y and +z.
  const PotentialField field = field_with({{{0.5, 0.5, 0.5}, 1},
                                           {{0.7, 0.5, 0.5}, 2},
                                           {{0.3, 0.5, 0.5}, 2},
                                           {{0.5, 0.7, 0.5}, 2},
                                           {{0.5, 0.3, 0.5}, 2},
                                           {{0.5, 0.5, 0.7}, 2}});
  const std::vector<std::string> labels = {"Fe1", "C1", "C2", "C3", "C4", "C5"};
  SiteRequest request;
  request.kind = 1;
  request.bonded[0] = 0;
  Lines lines;
  const SearchResult result = search_site(field, labels, request, 250, 0, lines.output());
  ASSERT_FALSE(result.holes.empty());
  EXPECT_FALSE(result.too_many_holes);
  // The first hole is the lowest: 1.6 A below the iron, away from all five carbons.
  const Frac expected{0.5, 0.5, 0.34};
  EXPECT_LT(field.metric.distance(result.holes[0].xyz, expected), 0.1);
  for (const Hole& hole : result.holes) EXPECT_GE(hole.energy, result.holes[0].energy - 1e-9);
  EXPECT_TRUE(lines.has(lines.both, ">>>>> Search for terminal H-atom on  Fe1" + std::string(14, ' ') + "<<<<<"));
  EXPECT_TRUE(lines.has(lines.both, "**  good solution"));
  EXPECT_TRUE(lines.has(lines.both, "suitable trial positions obtained"));
}

TEST(HydexSiteSearch, AnIsolatedAtomAndAnEdgeTooLongToBridge) {
  const PotentialField lonely = field_with({{{0.5, 0.5, 0.5}, 1}, {{0.9, 0.9, 0.9}, 2}});
  const std::vector<std::string> labels = {"Fe1", "C1"};
  SiteRequest terminal;
  terminal.bonded[0] = 0;
  Lines lines;
  const SearchResult alone = search_site(lonely, labels, terminal, 250, 0, lines.output());
  EXPECT_FALSE(alone.holes.empty());
  EXPECT_TRUE(lines.has(lines.both, "Search radius ="));

  const PotentialField pair = field_with({{{0.25, 0.5, 0.5}, 1}, {{0.75, 0.5, 0.5}, 1}});
  const std::vector<std::string> pair_labels = {"Fe1", "Fe2"};
  SiteRequest edge;
  edge.kind = 2;
  edge.bonded = {0, 1, 0};
  edge.target = {1.85, 1.85, 1.85};
  Lines edge_lines;
  const SearchResult none = search_site(pair, pair_labels, edge, 250, 0, edge_lines.output());
  EXPECT_TRUE(none.holes.empty());
  EXPECT_TRUE(edge_lines.has(edge_lines.listing, "     Fe1    is impossible to bridge"));
}

}  // namespace
}  // namespace orvex::hydex

namespace orvex::hydex {
namespace {

TEST(HydexCorefine, TwoHydrogensOnOneIronSettleAtTheirPairMinimum) {
  // Fe alone with two H atoms given 1.6 A away, 90 degrees apart; slot 10 holds the H potential.
  PotentialField field =
      field_with({{{0.5, 0.5, 0.5}, 1}, {{0.66, 0.5, 0.5}, HYDROGEN_SLOT}, {{0.5, 0.66, 0.5}, HYDROGEN_SLOT}});
  potential_of_element(1, field.slots[HYDROGEN_SLOT - 1]);
  SiteRequest request;
  request.kind = 1;
  request.bonded[0] = 0;
  Lines lines;
  const CorefineResult result = corefine(field, {request, request}, 250, lines.output());
  ASSERT_EQ(result.not_close, 0);
  ASSERT_EQ(result.holes.size(), 2u);
  // The H-H pair potential 6600 exp(-4.08 r) - 49.2 / r^6 has its minimum where a scan finds it; the
  // chord of the 1.6 A sphere allows up to 3.2 A.
  double best_r = 0, best_v = 1e300;
  for (double r = 1.0; r <= 3.2; r += 0.0005) {
    const double v = 6600 * std::exp(-4.08 * r) - 49.2 / std::pow(r, 6);
    if (v < best_v) best_v = v, best_r = r;
  }
  const double hh = field.metric.distance(result.holes[0].xyz, result.holes[1].xyz);
  EXPECT_NEAR(hh, best_r, 0.05);
  for (const Hole& hole : result.holes) {
    EXPECT_NEAR(field.metric.distance(hole.xyz, field.atoms[0].xyz), 1.6, 0.02);
    // Without restraints the energy is the pair energy of the two H atoms.
    EXPECT_NEAR(hole.energy, 6600 * std::exp(-4.08 * hh) - 49.2 / std::pow(hh, 6), 1e-6);
  }
  EXPECT_TRUE(lines.has(lines.both, "      Joint H-atom location refinement"));
  EXPECT_EQ(std::count_if(lines.both.begin(), lines.both.end(),
                          [](const std::string& l) { return l.rfind("       1      ", 0) == 0; }),
            5);

  Lines listed;
  const std::vector<std::string> labels = {"Fe1", "Hl01", "Hl02"};
  list_holes(field, labels, result.holes, 2, listed.output());
  EXPECT_TRUE(listed.has(listed.both, "      Refined H-atom positions "));
  // Hole 1 lists the iron and the other H atom, not itself; no inter-hydrogen table after a joint refinement.
  EXPECT_TRUE(listed.has(listed.listing, " H......Hl02"));
  EXPECT_TRUE(listed.has(listed.listing, " H......Fe1 "));
  EXPECT_FALSE(listed.has(listed.listing, "Inter-hydrogen"));
}

TEST(HydexCorefine, AHydrogenFarFromItsMetalEndsTheRun) {
  PotentialField field = field_with({{{0.5, 0.5, 0.5}, 1}, {{0.8, 0.5, 0.5}, HYDROGEN_SLOT}});
  SiteRequest request;
  request.bonded[0] = 0;
  Lines lines;
  const CorefineResult result = corefine(field, {request}, 250, lines.output());
  EXPECT_EQ(result.not_close, 1);
  EXPECT_TRUE(result.holes.empty());
  EXPECT_TRUE(lines.has(lines.both, "      H-atom    1 not close to metal"));
}

TEST(HydexHoleListing, DistancesBelowFourAndAHalfAndBetweenTheHoles) {
  const PotentialField field = field_with({{{0.5, 0.5, 0.5}, 1}, {{0.95, 0.5, 0.5}, 2}, {{0.5, 0.5, 0.95}, 2}});
  const std::vector<std::string> labels = {"Fe1", "C1", "C2"};
  // Hole 1 is 4.5 A from C1 exactly (not listed) and 4.49 A from C2 (listed).
  const std::vector<Hole> holes = {{{0.5, 0.5, 0.501}, 1.0}, {{0.5, 0.7, 0.5}, 2.0}};
  Lines lines;
  list_holes(field, labels, holes, 0, lines.output());
  EXPECT_FALSE(lines.has(lines.listing, " H......C1             4.5000"));
  EXPECT_TRUE(lines.has(lines.listing, " H......C2             4.4900"));
  EXPECT_TRUE(lines.has(lines.listing, "      Inter-hydrogen distances"));
  EXPECT_TRUE(lines.has(lines.listing, "        1 .......   2      2.0000"));
}

}  // namespace
}  // namespace orvex::hydex

namespace orvex::hydex {
namespace {

namespace fs = std::filesystem;

TEST(HydexResults, OnlyHolesOfLowEnergyAreAppendedAndTheCountIsListed) {
  orvex_test::TempFolder folder("orvex-hydex");
  const auto ins = folder.write("m.ins", "TITL m\nSFAC C H\nFe1 1 0.5 0.5 0.5 11.0 0.02\nHKLF 4\nEND\n");
  const auto res = folder / "m.res";
  const struct {
    std::vector<Hole> holes;
    int written;
    std::string line;
  } cases[] = {
      {{}, 0, "          *** No H-atom positions found  ***"},
      {{{{0.1, 0.1, 0.1}, 12.0}}, 0, "            *** No H-atom positions of suitably low P.E.  ***"},
      {{{{0.1, 0.1, 0.1}, 4.2}, {{0.2, 0.2, 0.2}, 12.0}, {{0.3, 0.3, 0.3}, 9.9}},
       2,
       " ***  2 H-atom position(s) of suitably low P.E. appended to .RES file"},
  };
  for (const auto& c : cases) {
    Lines lines;
    EXPECT_EQ(append_holes_to_res(ins, res, c.holes, 10.0, 2, lines.output()), c.written);
    EXPECT_TRUE(lines.has(lines.both, c.line)) << c.line;
    EXPECT_EQ(fs::exists(res), c.written > 0);
  }
  const std::string text = folder.read("m.res");
  EXPECT_NE(text.find("H2      2   0.30000"), std::string::npos) << text;
}

}  // namespace
}  // namespace orvex::hydex
