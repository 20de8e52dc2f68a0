// The refinement cards of an instruction file read and replaced on the sucrose file and small texts.
#include "orvex/refine/refinement_cards.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "refine_test_text.hpp"

namespace orvex {
namespace {

using test::lines_of;

bool is_refinement_card(const std::string& line) {
  for (const char* card : {"L.S.", "CGLS", "FMAP", "PLAN", "ACTA"})
    if (line.rfind(card, 0) == 0) return true;
  return false;
}

TEST(RefinementCards, SucroseCardsAreReadFromItsInstructions) {
  const std::string ins = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  const RefinementCards cards = refinement_cards_of(ins);
  EXPECT_EQ(cards.least_squares_cycles, 10);
  EXPECT_EQ(cards.fourier_map, 2);
  EXPECT_EQ(cards.plan_peaks, 20);
  EXPECT_TRUE(cards.acta);
}

TEST(RefinementCards, ChosenCardsReplaceTheOldOnesInOrderAndNothingElseChanges) {
  const std::string ins = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  const std::vector<std::string> before = lines_of(ins);
  struct Case {
    RefinementCards cards;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {{4, 2, 10, true}, {"L.S. 4", "FMAP 2", "PLAN 10", "ACTA"}},
      {{0, 0, 0, false}, {"L.S. 0"}},
      {{12, 3, -25, false}, {"L.S. 12", "FMAP 3", "PLAN -25"}},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> after = lines_of(with_refinement_cards(ins, c.cards));
    // The new cards stand together where L.S. stood (line 16 of the file), in the order written.
    ASSERT_GT(after.size(), 15u + c.expected.size());
    for (std::size_t k = 0; k < c.expected.size(); ++k) EXPECT_EQ(after[15 + k], c.expected[k]);
    EXPECT_EQ(after[15 + c.expected.size()], "BOND $H");
    // Every other line is the file's own, in its order.
    std::vector<std::string> rest_before, rest_after;
    for (const auto& l : before)
      if (!is_refinement_card(l)) rest_before.push_back(l);
    for (std::size_t i = 0; i < after.size(); ++i)
      if (i < 15 || i >= 15 + c.expected.size()) rest_after.push_back(after[i]);
    EXPECT_EQ(rest_after, rest_before);
    // Read back, the cards are the ones chosen.
    const RefinementCards read = refinement_cards_of(with_refinement_cards(ins, c.cards));
    EXPECT_EQ(read.least_squares_cycles, c.cards.least_squares_cycles);
    EXPECT_EQ(read.acta, c.cards.acta);
  }
}

TEST(RefinementCards, PlacesForNewCardsAndTheFormsOfTheText) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const RefinementCards cards{5, 2, 15, true};
  const Case cases[] = {
      {"before WGHT when there were none",
       "TITL t\nCELL 1 5 5 5 90 90 90\nSFAC C\nUNIT 4\nWGHT 0.1\nFVAR 1\nC1 1 0 0 0 11 0.05\nHKLF 4\nEND\n",
       "TITL t\nCELL 1 5 5 5 90 90 90\nSFAC C\nUNIT 4\nL.S. 5\nFMAP 2\nPLAN 15\nACTA\nWGHT 0.1\nFVAR 1\nC1 1 0 0 0 11 "
       "0.05\nHKLF 4\nEND\n"},
      {"after UNIT at the end of a header", "TITL t\nUNIT 4", "TITL t\nUNIT 4\nL.S. 5\nFMAP 2\nPLAN 15\nACTA\n"},
      {"CRLF lines, ACTA's limit kept, CGLS replaced", "TITL t\r\nUNIT 4\r\nCGLS 8\r\nACTA 52\r\nFVAR 1\r\nPLAN 3\r\n",
       "TITL t\r\nUNIT 4\r\nL.S. 5\r\nFMAP 2\r\nPLAN 15\r\nACTA 52\r\nFVAR 1\r\nPLAN 3\r\n"},
      {"a card continued on the next line goes whole", "UNIT 4\nPLAN 20 =\n  1.2 0.5\nFVAR 1\n",
       "UNIT 4\nL.S. 5\nFMAP 2\nPLAN 15\nACTA\nFVAR 1\n"},
      {"a card over three lines goes whole", "UNIT 4\nPLAN 20 =\n  1.2 =\n  0.5\nFVAR 1\n",
       "UNIT 4\nL.S. 5\nFMAP 2\nPLAN 15\nACTA\nFVAR 1\n"},
      {"a card of its own after the first continuation line stays", "UNIT 4\nPLAN 20 =\n1.2 =\nREM kept\nFVAR 1\n",
       "UNIT 4\nL.S. 5\nFMAP 2\nPLAN 15\nACTA\nREM kept\nFVAR 1\n"},
      {"after a UNIT card over three lines", "TITL t\nSFAC C H O\nUNIT 24 =\n 44 =\n 22\nC1 1 0 0 0 11 0.05\n",
       "TITL t\nSFAC C H O\nUNIT 24 =\n 44 =\n 22\nL.S. 5\nFMAP 2\nPLAN 15\nACTA\nC1 1 0 0 0 11 0.05\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(with_refinement_cards(c.in, cards), c.out) << c.name;
  EXPECT_THROW(with_refinement_cards("TITL nothing to refine\n", cards), std::invalid_argument);
}

}  // namespace
}  // namespace orvex
