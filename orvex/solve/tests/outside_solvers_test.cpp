// The files written for the outside solution programs SHELXS-86 and PATSEE: the SYMM cards with their
// translations in twelfths, the instruction files' cards, and the Patterson file made under a scratch
// name so that the project's own result files stay as they were.
#include "orvex/solve/outside_solvers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Translations and the F5.3 text of the nearest twelfth, worked out by hand (5/12 = 0.41666...).
TEST(ShelxsEightySix, TranslationsAreWrittenAsTheNearestTwelfthWithTheirSign) {
  struct Case {
    double t;
    const char* text;
  };
  const std::vector<Case> cases = {
      {-5.0 / 12, "-.417"}, {5.0 / 12, "0.417"}, {1.0 / 3, "0.333"},  {-1.0 / 3, "-.333"},  {-0.5, "-.500"},
      {0.5, "0.500"},       {0.25, "0.250"},     {-0.25, "-.250"},    {1.0 / 6, "0.167"},   {-1.0 / 6, "-.167"},
      {-2.0 / 3, "-.667"},  {0.75, "0.750"},     {1.0 / 12, "0.083"}, {-1.0 / 12, "-.083"}, {-11.0 / 12, "-.917"},
      {0.4167, "0.417"},    {-0.4167, "-.417"},  {0.0, ""},           {5e-7, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(symm_row_text(0, 0, 0, c.t), c.text) << "t = " << c.t;
}

TEST(ShelxsEightySix, SymmCardsSpellEachRowTranslationFirst) {
  // Translations in 24ths.
  const xtalmath::SymOp glide = {{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {12, 0, 0}};
  const xtalmath::SymOp inversion = {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}};
  const xtalmath::SymOp hexagonal = {{{{0, -1, 0}, {1, -1, 0}, {0, 0, 1}}}, {0, 0, -10}};
  EXPECT_EQ(shelxs86_symm_card(glide), "SYMM  0.500-X,+Y,-Z");
  EXPECT_EQ(shelxs86_symm_card(inversion), "SYMM  -X,-Y,-Z");
  EXPECT_EQ(shelxs86_symm_card(hexagonal), "SYMM  -Y,+X-Y,-.417+Z");
}

const char* const project_ins =
    "TITL test in P2(1)/c\n"
    "CELL 0.71073   5.0000   6.0000   7.0000  90.000  95.000  90.000\n"
    "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
    "\n"
    "LATT 1\n"
    "SYMM -X, 0.5+Y, 0.5-Z\n"
    "SFAC C H N O\n"
    "UNIT 20 24 4 8\n"
    "L.S. 4\n"
    "C1    1  0.1 0.2 0.3 11.0 0.05\n"
    "HKLF 4\n"
    "END\n";

// Carbon's nine coefficients as International Tables vol. C table 6.1.1.4 gives them, with made-up
// dispersion values: the layout is what counts here.
Shelxs86Sfac carbon(std::string_view symbol) {
  Shelxs86Sfac e;
  e.symbol = std::string(symbol);
  e.coefficients = {2.31, 20.8439, 1.02, 10.2075, 1.5886, 0.5687, 0.865, 51.6512, 0.2156};
  e.fp = 0.003;
  e.fpp = 0.002;
  e.mu = 1.066;
  e.radius = 0.77;
  e.weight = 12.011;
  return e;
}

TEST(ShelxsEightySix, TheInstructionFileKeepsTheCrystalCardsAndAddsTheMethod) {
  const std::vector<xtalmath::SymOp> operators = {{{{{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}}, {0, 12, 12}},
                                                  {{{{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}}}, {0, 0, 0}}};
  const Shelxs86Cards cards = read_shelxs86_cards(project_ins);
  EXPECT_EQ(cards.symbols, (std::vector<std::string>{"C", "H", "N", "O"}));
  const auto patt = shelxs86_instructions(cards, operators, 2, carbon);
  ASSERT_TRUE(patt);
  const std::string sfac_c =
      "SFAC  C        2.31000 20.84390  1.02000 10.20750   1.58860   0.56870 = \n"
      "         0.86500  51.65120   0.21560   0.003   0.002     1.066   0.770  12.011\n";
  const std::string head =
      "TITL test in P2(1)/c\n"
      "CELL 0.71073   5.0000   6.0000   7.0000  90.000  95.000  90.000\n"
      "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
      "LATT 1\n"
      "SYMM  -X,0.500+Y,0.500-Z\n"
      "SYMM  -X,-Y,-Z\n";
  std::string sfac;
  for (const char* s : {"C ", "H ", "N ", "O "}) {
    std::string card = sfac_c;
    card.replace(6, 2, s);
    sfac += card;
  }
  EXPECT_EQ(*patt, head + sfac + "UNIT 20 24 4 8\nPATT\nHKLF 4\nEND\n");
  const auto tref = shelxs86_instructions(cards, operators, 1, carbon);
  ASSERT_TRUE(tref);
  EXPECT_NE(tref->find("UNIT 20 24 4 8\nTREF  50\nHKLF 4\nEND\n"), std::string::npos);
  EXPECT_EQ(shelxs86_arguments("  abc  "), std::vector<std::string>{"abc"});
}

TEST(ShelxsEightySix, ExplicitScatteringFactorsAreCopiedWithTheirContinuation) {
  const std::string ins = "TITL x\nCELL 1 5 5 5 90 90 90\nSFAC Q 1 2 3 4 5 6 7 8 9 =\n   0 0 0 1 1 1\nUNIT 4\nHKLF 4\n";
  const auto text = shelxs86_instructions(read_shelxs86_cards(ins), {}, 1, carbon);
  ASSERT_TRUE(text);
  EXPECT_EQ(
      *text,
      "TITL x\nCELL 1 5 5 5 90 90 90\nSFAC Q 1 2 3 4 5 6 7 8 9 =\n   0 0 0 1 1 1\nUNIT 4\nTREF  50\nHKLF 4\nEND\n");
}

// Sixteen types as the crystal data write them, on two SFAC and two UNIT cards of 80 columns at most: every
// symbol and count reaches SHELXS-86's file, and PATSEE's, which copies the cards as they stand.
TEST(ShelxsEightySix, TypesOnSeveralCardsAreTakenWhole) {
  const std::string sfac = "SFAC  C    H    N    O    F    B    Mg   Al   Si   P    S    Cl   K    Ca\nSFAC  Ti   V\n";
  const std::string unit = "UNIT  2    2    2    2    2    2    2    2    2    2    2    2    2    2\nUNIT  2    4\n";
  const std::string ins = "TITL x\nCELL 0.71073 5 5 5 90 90 90\n" + sfac + unit + "HKLF 4\n";
  const Shelxs86Cards cards = read_shelxs86_cards(ins);
  ASSERT_EQ(cards.symbols.size(), 16u);
  EXPECT_EQ(cards.symbols[15], "V");
  const auto text = shelxs86_instructions(cards, {}, 1, carbon);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find(unit), std::string::npos) << *text;
  EXPECT_EQ(std::count(text->begin(), text->end(), '='), 16) << *text;  // an SFAC card of two lines per type
  // PATSEE's cards in capitals, as it writes them.
  std::string cards_given = sfac + unit;
  for (char& c : cards_given) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string patsee = patsee_instructions(ins);
  EXPECT_NE(patsee.find(cards_given), std::string::npos) << patsee;
}

// SFAC and UNIT cards over three lines reach SHELXS-86's file and PATSEE's whole, line for line, and a
// continuation line of another card is no card; a "=" glued to a card's last field is no continuation mark, as
// every reader of the suite takes it, and the card is refused naming the file and the line (the programs would
// have read the next card as its continuation line).
TEST(ShelxsEightySix, CardsOverThreeLinesAndAGluedMark) {
  const std::string head = "TITL x\nCELL 0.71073 5 5 5 90 90 90\n";  // the SFAC card on line 3
  struct Case {
    std::string cards;
    const char* fault;  // empty: the cards come along as given
  };
  const Case cases[] = {
      {"SFAC C H =\n N O =\n\tS\nUNIT 24 =\n 44 =\n 22 8 2\n", ""},
      {"SFAC C H O\nUNIT 24 =\n 44 =\n 22\n", ""},
      {"SFAC C H O\nUNIT 24 44=\n 22\n",
       "x.ins, line 4: the \"=\" of 44= is no continuation mark, which stands apart from the last field (the UNIT "
       "card)"},
      {"SFAC C H=\n O\nUNIT 24 44 22\n",
       "x.ins, line 3: the \"=\" of H= is no continuation mark, which stands apart from the last field (the SFAC "
       "card)"},
      {"SFAC C H O\nUNIT 24 =\n 44 22=\n",
       "x.ins, line 5: the \"=\" of 22= is no continuation mark, which stands apart from the last field (the UNIT "
       "card)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    const std::string ins = head + c.cards + "FVAR 1 =\n UNIT 9\nHKLF 4\n";
    const Shelxs86Cards cards = read_shelxs86_cards(ins, "x.ins");
    EXPECT_EQ(cards.fault, c.fault);
    const auto text = shelxs86_instructions(cards, {}, 1, carbon);
    std::string fault;
    const std::string patsee = patsee_instructions(ins, "x.ins", &fault);
    EXPECT_EQ(fault, c.fault);
    if (*c.fault) {
      EXPECT_FALSE(text);
      EXPECT_EQ(patsee, "");
      continue;
    }
    ASSERT_TRUE(text);
    const std::string unit = c.cards.substr(c.cards.find("UNIT"));
    EXPECT_NE(text->find(unit + "TREF  50\nHKLF 4\nEND\n"), std::string::npos) << *text;
    EXPECT_NE(patsee.find(c.cards + "PSEE\nHKLF 4\nEND\n"), std::string::npos) << patsee;
  }
}

TEST(ShelxsEightySix, MissingCardsGiveNoFile) {
  for (const char* ins : {"TITL x\nSFAC C\nUNIT 4\n", "TITL x\nSFAC C\nHKLF 4\n", "TITL x\nUNIT 4\nHKLF 4\n"})
    EXPECT_FALSE(shelxs86_instructions(read_shelxs86_cards(ins), {}, 1, carbon)) << ins;
}

TEST(Patsee, ThePattersonRunsInstructionsHoldTheCrystalCardsThenPsee) {
  const std::string ins =
      "TITL test\n"
      "  cell 0.71073 5 6 7 90 95 90\n"
      "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
      "LATT 1\n"
      "SYMM -X, 0.5+Y, 0.5-Z\n"
      "SFAC Q 1 2 3 4 5 6 7 8 9 =\n"
      "   0 0 0 1 1 1\n"
      "DISP Q 0.01 0.02 30\n"
      "UNIT 4\n"
      "L.S. 4\n"
      "C1 1 0.1 0.2 0.3 11 0.05\n"
      "hklf 5\n"
      "END\n";
  EXPECT_EQ(patsee_instructions(ins),
            "TITL TEST\n"
            "CELL 0.71073 5 6 7 90 95 90\n"
            "ZERR 4 0.001 0.001 0.001 0 0.01 0\n"
            "LATT 1\n"
            "SYMM -X, 0.5+Y, 0.5-Z\n"
            "SFAC Q 1 2 3 4 5 6 7 8 9 =\n"
            "   0 0 0 1 1 1\n"
            "DISP Q 0.01 0.02 30\n"
            "UNIT 4\n"
            "PSEE\n"
            "HKLF 5\n"
            "END\n");
  // Reading stops at the reflection card: what follows it is not the crystal's.
  EXPECT_EQ(patsee_instructions("TITL a\nHKLF 4\nSFAC C\nUNIT 4\n"), "TITL A\nPSEE\nHKLF 4\nEND\n");
  EXPECT_EQ(patsee_instructions("TITL a\nSFAC C\n"), "TITL A\nSFAC C\nPSEE\nHKLF    4\nEND\n");
  EXPECT_EQ(patsee_arguments("abc ", false), std::vector<std::string>{"abc"});
  EXPECT_EQ(patsee_arguments("abc", true), (std::vector<std::string>{"abc", "SILENT"}));
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(Patsee, ThePattersonFileComesUnderAScratchNameAndTheProjectsFilesStay) {
  orvex_test::TempFolder scratch("orvex-patsee");
  const fs::path folder = scratch.path();
  write(folder / "abc.ins", "TITL abc\n");
  write(folder / "abc.res", "TITL abc refined\n");
  write(folder / "abc.lst", "listing\n");
  std::string run_name;
  const bool made = make_patterson_file(folder, "abc", [&](std::string_view name) {
    run_name = std::string(name);
    write(folder / (run_name + ".res"), "Patterson\n");
  });
  EXPECT_TRUE(made);
  EXPECT_NE(run_name, "abc");
  EXPECT_EQ(orvex_test::read_file(folder / "abc.pat"), "Patterson\n");
  EXPECT_EQ(orvex_test::read_file(folder / "abc.res"), "TITL abc refined\n");
  EXPECT_EQ(orvex_test::read_file(folder / "abc.lst"), "listing\n");
  EXPECT_EQ(orvex_test::read_file(folder / "abc.ins"), "TITL abc\n");
  EXPECT_FALSE(fs::exists(folder / (run_name + ".res")));

  // A run that wrote nothing leaves no Patterson file, and an old scratch result does not pass for one.
  fs::remove(folder / "abc.pat");
  write(folder / (run_name + ".res"), "stale\n");
  EXPECT_FALSE(make_patterson_file(folder, "abc", [](std::string_view) {}));
  EXPECT_FALSE(fs::exists(folder / "abc.pat"));
  EXPECT_EQ(orvex_test::read_file(folder / "abc.res"), "TITL abc refined\n");
}

}  // namespace
}  // namespace orvex
