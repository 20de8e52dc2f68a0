// Groups from Hall symbols and from operator lists; reference values from International
// Tables for Crystallography Vol. A (general-position multiplicities, centring, centrosymmetry)
// and the SHELX manual (LATT/SYMM cards of P2(1)/c).
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include "symkit/symkit.hpp"

namespace {

struct GroupCase {
  const char* name;  // for messages
  const char* hall;
  int order;  // general positions per conventional cell (ITA)
  int nsym;   // operators modulo centring
  char lattice;
  bool centric;
  bool inversion_at_origin;
};

const GroupCase group_cases[] = {
    {"P1", "P 1", 1, 1, 'P', false, false},
    {"P-1", "-P 1", 2, 2, 'P', true, true},
    {"P21/c", "-P 2ybc", 4, 4, 'P', true, true},
    {"C2/c", "-C 2yc", 8, 4, 'C', true, true},
    {"P212121", "P 2ac 2ab", 4, 4, 'P', false, false},
    {"Pnnn:1", "P 2 2 -1n", 8, 8, 'P', true, false},
    {"Fddd:2", "-F 2uv 2vw", 32, 8, 'F', true, true},
    {"I41/amd:2", "-I 4bd 2", 32, 16, 'I', true, true},
    {"R-3:H", "-R 3", 18, 6, 'R', true, true},
    {"R-3:R", "-P 3*", 6, 6, 'P', true, true},
    {"P6122", "P 61 2 (0 0 -1)", 12, 12, 'P', false, false},
    {"Fm-3m", "-F 4 2 3", 192, 48, 'F', true, true},
    {"Fd-3m:1", "F 4d 2 3 -1d", 192, 48, 'F', true, false},
    {"Ia-3d", "-I 4bd 2c 3", 96, 48, 'I', true, true},
    {"Abm2", "A 2 -2c", 8, 4, 'A', false, false},
    {"B112", "B 2", 4, 2, 'B', false, false},
};

TEST(Group, CountsLatticeAndCentrosymmetry) {
  for (const GroupCase& c : group_cases) {
    SCOPED_TRACE(c.name);
    symkit::Group g;
    ASSERT_EQ(g.set_hall(c.hall), 0);
    EXPECT_EQ(g.order(), c.order);
    EXPECT_EQ(static_cast<int>(g.operators().size()), c.nsym);
    EXPECT_EQ(g.lattice_letter(), c.lattice);
    EXPECT_EQ(g.centrosymmetric(), c.centric);
    EXPECT_EQ(g.inversion_at_origin(), c.inversion_at_origin);
    EXPECT_EQ(g.operators()[0], xtalmath::SymOp::identity());
    EXPECT_EQ(g.centring()[0], (std::array<int, 3>{0, 0, 0}));
  }
}

TEST(Group, RejectsSymbolsThatAreNoSpaceGroup) {
  for (const char* bad : {"", "   ", "Q 1", "P 5", "-P 2 7", "P 2 junk", "P 4 (0 0 1", "P 3 4"}) {
    SCOPED_TRACE(bad);
    symkit::Group g;
    ASSERT_EQ(g.set_hall("-P 2ybc"), 0);
    EXPECT_NE(g.set_hall(bad), 0);
    EXPECT_TRUE(g.empty());
    EXPECT_EQ(g.order(), 0);
    EXPECT_EQ(g.lattice_letter(), ' ');
    EXPECT_TRUE(g.shelx_cards().empty());
  }
}

TEST(Group, HallSymbolIsReadWhateverTheCaseAndPadding) {
  symkit::Group a, b;
  ASSERT_EQ(a.set_hall("-P 2ybc"), 0);
  ASSERT_EQ(b.set_hall("  -p 2YBC         "), 0);
  EXPECT_EQ(b.hall(), "-P 2ybc");
  EXPECT_EQ(symkit::all_operations(a.operators(), a.centring()), symkit::all_operations(b.operators(), b.centring()));
}

TEST(Group, TwoGroupsSideBySide) {
  symkit::Group p21c, fm3m;
  ASSERT_EQ(p21c.set_hall("-P 2ybc"), 0);
  ASSERT_EQ(fm3m.set_hall("-F 4 2 3"), 0);
  EXPECT_EQ(p21c.order(), 4);
  EXPECT_EQ(fm3m.order(), 192);
  symkit::Group copy = fm3m;
  fm3m.set_hall("P 1");
  EXPECT_EQ(copy.order(), 192);
}

TEST(Group, Triplets) {
  symkit::Group g;
  ASSERT_EQ(g.set_hall("-P 2ybc"), 0);
  std::vector<std::string> t = g.triplets();
  std::sort(t.begin(), t.end());
  // ITA No. 14, unique axis b, cell choice 1: x,y,z; -x,y+1/2,-z+1/2; -x,-y,-z; x,-y+1/2,z+1/2.
  EXPECT_EQ(t, (std::vector<std::string>{"-x,-y,-z", "-x,y+1/2,-z+1/2", "x,-y+1/2,z+1/2", "x,y,z"}));
}

TEST(Group, ShelxCards) {
  symkit::Group g;
  ASSERT_EQ(g.set_hall("-P 2ybc"), 0);
  EXPECT_EQ(g.shelx_cards(), (std::vector<std::string>{"LATT   1", "SYMM  -X,1/2+Y,1/2-Z"}));
  ASSERT_EQ(g.set_hall("P 2ac 2ab"), 0);  // P212121: three SYMM cards, acentric
  ASSERT_EQ(g.shelx_cards().size(), 4u);
  EXPECT_EQ(g.shelx_cards()[0], "LATT  -1");
  ASSERT_EQ(g.set_hall("-C 2yc"), 0);  // C2/c: LATT 7 and one card
  EXPECT_EQ(g.shelx_cards(), (std::vector<std::string>{"LATT   7", "SYMM  -X,Y,1/2-Z"}));
  // Origin choice 1 of Pnnn: the inversion is not at the origin, so every operator is written.
  ASSERT_EQ(g.set_hall("P 2 2 -1n"), 0);
  EXPECT_EQ(g.shelx_cards().size(), 8u);
  EXPECT_EQ(g.shelx_cards()[0], "LATT  -1");
  // The triple hexagonal cell H has no LATT number: no cards rather than wrong ones.
  ASSERT_EQ(g.set_hall("H 3"), 0);
  EXPECT_EQ(g.order(), 9);
  EXPECT_EQ(g.lattice_letter(), '?');
  EXPECT_TRUE(g.shelx_cards().empty());
}

TEST(Group, ShelxCardsRebuildTheGroupForEveryTableSetting) {
  int n = 0;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    SCOPED_TRACE(sg.hall);
    symkit::Group g;
    ASSERT_EQ(g.set_hall(sg.hall), 0);
    std::vector<std::string> cards = g.shelx_cards();
    int latt = std::stoi(cards[0].substr(4));
    std::vector<xtalmath::RealSymOp> ops;
    for (size_t k = 1; k < cards.size(); ++k) {
      ASSERT_LE(cards[k].size(), 40u);
      xtalmath::RealSymOp op;
      ASSERT_TRUE(symkit::parse_triplet(cards[k].substr(6), op)) << cards[k];
      ops.push_back(op);
    }
    symkit::Group back;
    ASSERT_EQ(back.set_operations(ops, std::abs(latt), latt > 0), 0);
    EXPECT_EQ(back.hall(), sg.hall);
    EXPECT_EQ(symkit::all_operations(back.operators(), back.centring()),
              symkit::all_operations(g.operators(), g.centring()));
    ++n;
  }
  EXPECT_EQ(n, 559);  // the settings of gemmi 0.5.7's table
}

TEST(Group, OperatorListsThatDoNotCloseAreRefused) {
  symkit::Group g;
  xtalmath::RealSymOp screw;
  ASSERT_TRUE(symkit::parse_triplet("-x,y+1/2,-z", screw));
  xtalmath::RealSymOp other;
  ASSERT_TRUE(symkit::parse_triplet("-x,y,-z", other));  // same rotation, translation not a lattice vector
  std::vector<xtalmath::RealSymOp> ops{screw, other};
  EXPECT_NE(g.set_operations(ops, 1, false), 0);
  EXPECT_TRUE(g.empty());
  EXPECT_EQ(g.set_operations(ops, 6, false), 1);  // nor a B-centring vector
  xtalmath::RealSymOp third;
  ASSERT_TRUE(symkit::parse_triplet("x,y,z+1/3", third));  // a translation no lattice has
  EXPECT_NE(g.set_operations(std::vector<xtalmath::RealSymOp>{third}, 1, false), 0);
  EXPECT_NE(g.set_operations(std::vector<xtalmath::RealSymOp>{screw}, 9, false), 0);  // no such LATT
  ASSERT_EQ(g.set_operations(std::vector<xtalmath::RealSymOp>{screw}, 1, false), 0);
  EXPECT_EQ(g.hall(), "P 2yb");  // P21
}

TEST(Group, LatticeNumbers) {
  const char letters[] = "PIRFABC";
  for (int code = 1; code <= 7; ++code) {
    EXPECT_EQ(symkit::lattice_letter(code), letters[code - 1]);
    EXPECT_EQ(symkit::lattice_code(letters[code - 1]), code);
  }
  EXPECT_EQ(symkit::lattice_code('H'), 0);
  EXPECT_EQ(symkit::lattice_letter(8), ' ');
  // R obverse: (2/3,1/3,1/3) and (1/3,2/3,2/3).
  auto r = symkit::centring_of(3);
  std::sort(r.begin(), r.end());
  EXPECT_EQ(r, (std::vector<std::array<int, 3>>{{0, 0, 0}, {8, 16, 16}, {16, 8, 8}}));
}

// Every group by its number, and every setting of gemmi's table on the reflections near the origin:
// kind, general positions, epsilon, centric and absent reflections as gemmi works them out.
TEST(Group, ByNumberAndReflectionsAgreeWithGemmi) {
  for (int n = 1; n <= 230; ++n) {
    const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_number(n);
    ASSERT_NE(sg, nullptr);
    const symkit::GroupKind kind = symkit::group_kind(n);
    EXPECT_EQ(kind == symkit::GroupKind::centrosymmetric, sg->is_centrosymmetric()) << n;
    EXPECT_EQ(kind == symkit::GroupKind::chiral, gemmi::is_sohncke(n)) << n;
    // gemmi's first setting of an R group is on hexagonal axes: three lattice points.
    EXPECT_EQ(symkit::general_multiplicity(n), sg->operations().order()) << n;
  }
  for (int n : {0, 231, 1014}) {
    EXPECT_EQ(symkit::general_multiplicity(n), 0) << n;
    EXPECT_EQ(symkit::group_kind(n), symkit::GroupKind::acentric) << n;
    EXPECT_TRUE(symkit::standard_group(n).empty()) << n;
  }
  int settings = 0;
  for (const gemmi::SpaceGroup& sg : gemmi::spacegroup_tables::main) {
    SCOPED_TRACE(sg.hall);
    symkit::Group g;
    ASSERT_EQ(g.set_hall(sg.hall), 0);
    const gemmi::GroupOps ops = sg.operations();
    for (int h = -3; h <= 3; ++h)
      for (int k = -3; k <= 3; ++k)
        for (int l = -3; l <= 3; ++l) {
          if (h == 0 && k == 0 && l == 0) continue;
          const gemmi::Op::Miller m{{h, k, l}};
          ASSERT_EQ(g.absent({h, k, l}), ops.is_systematically_absent(m)) << h << ' ' << k << ' ' << l;
          ASSERT_EQ(g.centric({h, k, l}), ops.is_reflection_centric(m)) << h << ' ' << k << ' ' << l;
          ASSERT_EQ(g.epsilon({h, k, l}), ops.epsilon_factor_without_centering(m)) << h << ' ' << k << ' ' << l;
        }
    ++settings;
  }
  EXPECT_GT(settings, 500);
}

}  // namespace
