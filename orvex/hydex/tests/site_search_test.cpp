// DODUVU's site search: a terminal H on a square-pyramidal iron goes to the empty sixth corner of the
// octahedron, an isolated atom's neighbour radius stops growing when no atom is left to find, and an
// edge that is too long to bridge gives no hole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex/hydex/site_search.hpp"

namespace orvex::hydex {
namespace {

struct Lines {
  std::vector<std::string> listing, both;
  SearchOutput output() {
    return {[this](const std::string& l) { listing.push_back(l); }, [this](const std::string& l) { both.push_back(l); }};
  }
  bool has(const std::vector<std::string>& lines, std::string_view text) const {
    for (const std::string& l : lines)
      if (l.find(text) != std::string::npos)
        return true;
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
  for (const Hole& hole : result.holes)
    EXPECT_GE(hole.energy, result.holes[0].energy - 1e-9);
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
