// The molecular display's measuring tools on sucrose, clicked at the atoms' pixels, against the bond
// lengths, angles and torsion angles published in its CIF; the limits on the cosine, the neighbour list
// of one atom, and adding and deleting bonds.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "moldisp_sucrose.hpp"
#include "wkob92/moldisp_geometry.hpp"
#include "wkob92/moldisp_view.hpp"

namespace {

using namespace wkob92::moldisp;

// One data row of a CIF geometry loop: the atom labels in the order the row names them, and the
// length or angle in Å or degrees without its standard uncertainty.
struct Published {
  std::vector<std::string> labels;
  double value = 0.0;
};

// The rows of a CIF geometry loop whose atoms all lie in the asymmetric unit.
std::vector<Published> published_geometry(const std::string& last_tag, int atoms) {
  // Skips to the header's last tag, so the next line read is the first data row. If the tag isn't
  // found, the file runs out and the result is empty, which the minimum counts in the tests catch.
  std::ifstream in(orvex_test::structure_file("sucrose", "cif"));
  std::string line;
  while (std::getline(in, line) && line.find(last_tag) == std::string::npos) {}
  std::vector<Published> rows;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    Published p;
    p.labels.resize(atoms);
    std::string value;
    for (auto& l : p.labels) s >> l;
    // The first line that is not a data row ends the loop: a blank line, the next tag or a new
    // loop_.
    if (!(s >> value) || p.labels[0].empty() || p.labels[0][0] == '_' || p.labels[0] == "loop_") break;
    // atof stops at the bracket of the uncertainty, so 1.412(2) is read as 1.412.
    p.value = std::atof(value.c_str());
    bool own = true;
    std::string symmetry;
    // A bond row has one symmetry column, an angle row two and a torsion row four. Anything but
    // "." there means a symmetry-related atom, which the display model doesn't hold.
    for (int k = 0; k < (atoms == 2 ? 1 : atoms == 3 ? 2 : 4); ++k)
      if (s >> symmetry && symmetry != ".") own = false;
    if (own) rows.push_back(p);
  }
  return rows;
}

// Googletest builds a new fixture for each test, so the bonds one test adds or deletes don't reach
// the others.
class MoldispSucroseTools : public ::testing::Test {
 protected:
  void SetUp() override {
    model = sucrose_display();
    view.width = 2000;  // a large area keeps every atom centre on a pixel of its own
    view.height = 1500;
    // Must follow the width and height, because the atoms' pixels that clicks_on reads are
    // projected for that area.
    orient(model, view);
    const auto atoms = published_sucrose_atoms();
    // A label's position in the published list is also its index in display.points.
    for (std::size_t i = 0; i < atoms.size(); ++i) index[atoms[i].label] = static_cast<int>(i);
  }
  // Turns CIF labels into clicks at the atoms' current pixels. Each click is first picked back, so
  // an atom hidden behind another shows up here and not as a wrong length or angle.
  std::vector<Click> clicks_on(const std::vector<std::string>& labels) {
    std::vector<Click> clicks;
    for (const auto& l : labels) {
      const Point& p = model.display.points.at(index.at(l));
      clicks.push_back({p.px, p.py});
      EXPECT_EQ(pick_by_number(model, clicks.back()), index.at(l)) << l;
    }
    // The pair (-1, -1) closes the selection.
    clicks.push_back({-1, -1});
    return clicks;
  }
  static double number_after(const std::string& message, const std::string& mark) {
    return std::atof(message.substr(message.rfind(mark) + mark.size()).c_str());
  }
  DisplayModel model;
  DisplayView view;
  std::map<std::string, int> index;
};

TEST_F(MoldispSucroseTools, DistancesAreThePublishedBondLengths) {
  const auto bonds = published_geometry("_geom_bond_publ_flag", 2);
  ASSERT_GE(bonds.size(), 40u);
  for (const Published& b : bonds) {
    SCOPED_TRACE(b.labels[0] + "-" + b.labels[1]);
    const auto r = DISTANCE(model, clicks_on(b.labels));
    EXPECT_TRUE(r.tool.show_now);
    EXPECT_EQ(r.tool.preset_sub, 52);
    // rfind from position 0 tests the start of the message, and the assertion stops before a
    // number is read out of an error text.
    ASSERT_EQ(r.tool.message.rfind(" Distance ", 0), 0u) << r.tool.message;
    EXPECT_NEAR(number_after(r.tool.message, " = "), b.value, 0.01);
  }
}

TEST_F(MoldispSucroseTools, AnglesAndTorsionsAreThePublishedOnes) {
  const auto angles = published_geometry("_geom_angle_publ_flag", 3);
  ASSERT_GE(angles.size(), 60u);
  for (const Published& a : angles) {
    SCOPED_TRACE(a.labels[0] + "-" + a.labels[1] + "-" + a.labels[2]);
    const auto r = CALCANGLE(model, clicks_on(a.labels));
    ASSERT_EQ(r.message.rfind(" Angle ", 0), 0u) << r.message;
    EXPECT_NEAR(number_after(r.message, " = "), a.value, 0.1);
  }
  const auto torsions = published_geometry("_geom_torsion_publ_flag", 4);
  ASSERT_GE(torsions.size(), 20u);
  for (const Published& t : torsions) {
    SCOPED_TRACE(t.labels[0] + "-" + t.labels[3]);
    const auto r = TORSANGLE(model, clicks_on(t.labels));
    ASSERT_EQ(r.message.rfind(" Torsion angle ", 0), 0u) << r.message;
    // The tool gives the size of the angle only; near 180 the limit on the cosine holds it at 179.9.
    EXPECT_NEAR(number_after(r.message, " ="), std::min(std::fabs(t.value), 179.92), 0.1);
  }
}

TEST_F(MoldispSucroseTools, MessagesOfTheTools) {
  const auto same = DISTANCE(model, clicks_on({"C1", "C1"}));
  // Messages carry the display's labels, numbered through the whole atom list: the CIF's C1 is the
  // second atom and reads C2, and C5 is the sixteenth and reads C16.
  EXPECT_EQ(same.tool.message, " Distance C2- C2 =  0.0000");
  const auto angle = CALCANGLE(model, clicks_on({"C1", "O1", "C5"}));
  EXPECT_EQ(angle.message, " Angle C2- O1- C16 =  115.6");
  EXPECT_EQ(angle.preset_sub, 53);
  // An atom may be measured against itself for a distance, but an angle with the same atom at both
  // ends is refused.
  EXPECT_EQ(CALCANGLE(model, clicks_on({"C1", "O1", "C1"})).message, kWrongSelection);
  const std::vector<Click> miss{{5, 5}, {-1, -1}};
  EXPECT_EQ(DISTANCE(model, miss).tool.message, kWrongSelection);
  EXPECT_EQ(TORSANGLE(model, miss).message, kWrongSelection);
}

TEST_F(MoldispSucroseTools, OneAtomListsItsNeighbours) {
  // O1 is bonded to C1 and C5; its neighbours within 1.5 x the larger bond limit are worked out here.
  const int o1 = index.at("O1");
  std::vector<int> expected;
  const auto& p = model.display.points;
  // Stops at na because the cell's points follow the atoms. The ascending order matters, since the
  // lists are compared element by element.
  for (int b = 0; b < model.display.na; ++b) {
    if (b == o1) continue;
    const double d = std::hypot(p[b].xyz[0] - p[o1].xyz[0], p[b].xyz[1] - p[o1].xyz[1], p[b].xyz[2] - p[o1].xyz[2]);
    // The larger limit of the pair counts: carbon's 1.76 Å admits any carbon up to at least 2.64 Å
    // from O1.
    if (d <= 1.5 * std::max(p[o1].bond_limit, p[b].bond_limit)) expected.push_back(b);
  }
  const auto r = DISTANCE(model, clicks_on({"O1"}));
  ASSERT_EQ(r.centre, o1);
  std::vector<int> got;
  for (const auto& n : r.neighbours) got.push_back(n.atom);
  EXPECT_EQ(got, expected);
  EXPECT_TRUE(std::find(got.begin(), got.end(), index.at("C1")) != got.end());
  EXPECT_EQ(neighbour_line(model, o1, r.neighbours[0], 1, 7).substr(0, 17), "  1 /  7) Dist. O");
}

TEST_F(MoldispSucroseTools, AddAndDeleteBonds) {
  const int before = model.bonds.atom_bonds();
  const std::size_t fixed = model.bonds.fixed.size();
  auto r = ADDDELBONDS(model, kAddBonds, clicks_on({"O1", "O2"}));
  EXPECT_EQ(r.message, "   1  bond(s) have been added  ");
  EXPECT_EQ(model.bonds.atom_bonds(), before + 1);
  // A new bond goes after the last atom bond and before the cell edges, which stay at the end of
  // the working list.
  EXPECT_EQ(model.bonds.working[before], (Bond{index.at("O1"), index.at("O2")}));
  EXPECT_EQ(model.bonds.working.size(), before + 1 + fixed);
  EXPECT_EQ(model.bonds.saved, model.bonds.working);
  // Clicks are taken in pairs. O2-O1 matches the bond added as O1-O2, while O3-O4 has no bond and
  // adds nothing to the count.
  r = ADDDELBONDS(model, kDeleteBonds, clicks_on({"O2", "O1", "O3", "O4"}));
  EXPECT_EQ(r.message, "   1  bond(s) have been deleted");
  EXPECT_EQ(model.bonds.atom_bonds(), before);
  r = ADDDELBONDS(model, kDeleteBonds, clicks_on({"O2", "O1"}));
  EXPECT_EQ(r.message, "   0  bond(s) have been deleted");
  EXPECT_EQ(r.preset_sub, 58);
}

TEST(MoldispGeometry, CosineLimits) {
  // Three atoms in line would give 180 degrees; the limit on the cosine stops the result at
  // 179.92.
  EXPECT_NEAR(bond_angle({0, 0, 0}, {1, 0, 0}, {2, 0, 0}), 179.92f, 0.01f);
  // A planar zig-zag chain and a planar cis arrangement.
  EXPECT_NEAR(torsion_angle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, -1, 0}), 179.92f, 0.01f);
  // The same limit at the other end: a cis arrangement gives 0.08 instead of 0.
  EXPECT_NEAR(torsion_angle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 1, 0}), 0.08f, 0.01f);
  // The fourth atom lies on one side of the plane here and on the other side below; both give +90,
  // as the sign of the torsion is not kept.
  EXPECT_NEAR(torsion_angle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}), 90.0f, 0.01f);
  EXPECT_NEAR(torsion_angle({0, 1, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0, -1}), 90.0f, 0.01f);
}

}  // namespace
