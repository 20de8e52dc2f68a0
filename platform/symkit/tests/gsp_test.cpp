// The GSP calls on the program's current group.
#include <gtest/gtest.h>

#include "symkit/gsp.hpp"
#include "symkit/triplet.hpp"

namespace {

TEST(Gsp, CurrentGroupAnswers) {
  ASSERT_EQ(symkit::GSPHALL("-C 2yc"), 0);  // C2/c
  EXPECT_EQ(symkit::GSPNSYM(), 4);
  std::vector<std::string> t;
  symkit::GSPSYMXYZ(t);
  EXPECT_EQ(t.size(), 4u);
  EXPECT_EQ(t[0], "x,y,z");
  EXPECT_EQ(symkit::GSPNSYMSX(), 2);
  std::vector<std::string> cards;
  symkit::GSPSYMXYZSX(cards);
  EXPECT_EQ(cards, (std::vector<std::string>{"LATT   7", "SYMM  -X,Y,1/2-Z"}));
  EXPECT_EQ(symkit::GSPLATTICETYPEC(), 'C');
  EXPECT_EQ(symkit::GSPLATTICETYPEI(), 7);
  EXPECT_EQ(symkit::GSPCENTRICC(), 'C');
  EXPECT_EQ(symkit::GSPNLATT(), 2);
  std::vector<xtalmath::Vec3> lattice;
  symkit::GSPTRANSMATRICES(lattice);
  EXPECT_EQ(lattice, (std::vector<xtalmath::Vec3>{{0, 0, 0}, {0.5, 0.5, 0}}));
  std::vector<xtalmath::RealSymOp> seitz;
  symkit::GSPSEITZMATRICES(seitz);
  ASSERT_EQ(seitz.size(), 4u);
  EXPECT_EQ(seitz[0], xtalmath::RealSymOp{});
  // C2/c, ITA No. 15: 4e on the twofold axis 0,y,1/4 and four inversion centres, all 4-fold.
  EXPECT_EQ(symkit::GSPNSPECPOS(), 5);
  std::vector<std::string> xyz, site;
  std::vector<int> mult;
  symkit::GSPSPECPOS(xyz, mult, site);
  EXPECT_EQ(mult, (std::vector<int>{4, 4, 4, 4, 4}));
  EXPECT_EQ(xyz.back(), "0,y,1/4");
  EXPECT_EQ(site.back(), "2");

  ASSERT_EQ(symkit::GSPHALL("P 2ac 2ab"), 0);
  EXPECT_EQ(symkit::GSPCENTRICC(), 'A');
  EXPECT_EQ(symkit::GSPNSPECPOS(), 0);
}

TEST(Gsp, FailedHallLeavesNoGroup) {
  ASSERT_EQ(symkit::GSPHALL("-P 2ybc"), 0);
  EXPECT_NE(symkit::GSPHALL("not a symbol"), 0);
  EXPECT_EQ(symkit::GSPNSYM(), 0);
  EXPECT_EQ(symkit::GSPNLATT(), 0);
  EXPECT_EQ(symkit::GSPCENTRICC(), ' ');
  EXPECT_EQ(symkit::GSPLATTICETYPEI(), 0);
}

// The Seitz matrices of a group give back its Hall symbol, also when the caller re-states
// centrosymmetry and lattice as GS_SUB2 does.
TEST(Gsp, HallFromSeitzMatrices) {
  for (const char* hall : {"-P 2ybc", "P 2ac 2ab", "-R 3", "-F 4vw 2vw 3", "P 2 2 -1n", "C -2yc"}) {
    SCOPED_TRACE(hall);
    ASSERT_EQ(symkit::GSPHALL(hall), 0);
    std::vector<xtalmath::RealSymOp> seitz;
    symkit::GSPSEITZMATRICES(seitz);
    int acentric = symkit::GSPCENTRICC() == 'C' ? 0 : 1;
    std::string out = "junk";
    EXPECT_EQ(symkit::GSPSMTOHALLA(seitz, acentric, symkit::GSPLATTICETYPEI(), symkit::GSPNSYM(), out), 0);
    EXPECT_EQ(out, hall);
    EXPECT_EQ(symkit::current_group().hall(), hall);  // the current group is not disturbed
  }
}

// A SHELX model of P21/c: identity and -x,1/2+y,1/2-z with LATT 1 (centric); the same written
// with decimals, and with the implied operators given as well.
TEST(Gsp, HallOfAModelsOperators) {
  auto ops = [](std::initializer_list<const char*> texts) {
    std::vector<xtalmath::RealSymOp> v;
    for (const char* s : texts) {
      xtalmath::RealSymOp op;
      EXPECT_TRUE(symkit::parse_triplet(s, op)) << s;
      v.push_back(op);
    }
    return v;
  };
  std::string hall;
  EXPECT_EQ(symkit::GSPSMTOHALLB(ops({"x,y,z", "-x,1/2+y,1/2-z"}), 0, 1, 2, hall), 0);
  EXPECT_EQ(hall, "-P 2ybc");
  EXPECT_EQ(symkit::GSPSMTOHALLB(ops({"x,y,z", "-x,0.5+y,0.5-z", "-x,-y,-z", "x,0.5-y,0.5+z"}), 0, 1, 4, hall), 0);
  EXPECT_EQ(hall, "-P 2ybc");
  // Only the count given is used: the identity alone with LATT -1 is P1.
  EXPECT_EQ(symkit::GSPSMTOHALLB(ops({"x,y,z", "-x,1/2+y,1/2-z"}), 1, 1, 1, hall), 0);
  EXPECT_EQ(hall, "P 1");
  // C2/c from LATT 7 and one card.
  EXPECT_EQ(symkit::GSPSMTOHALLB(ops({"x,y,z", "-x,y,1/2-z"}), 0, 7, 2, hall), 0);
  EXPECT_EQ(hall, "-C 2yc");
  // An origin shift that no tabulated setting has: no symbol.
  hall = "junk";
  EXPECT_EQ(symkit::GSPSMTOHALLB(ops({"x,y,z", "-x+1/4,y,-z"}), 1, 1, 2, hall), 1);
  EXPECT_EQ(hall, "");
}

}  // namespace
