// Editing the molecular display's atom set and its symmetry expansion on sucrose: the expansion against
// the images that gemmi's operators of P 1 21 1 put into the cell and its margin, the way back to the
// independent set, deletion of all copies, the polygon's inside test, hiding and showing, relabelling,
// and the compacted set with its renumbered bonds.
#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>
#include <algorithm>
#include <cmath>

#include "moldisp_sucrose.hpp"
#include "wkob92/moldisp_edit.hpp"
#include "wkob92/moldisp_symmetry.hpp"
#include "wkob92/moldisp_view.hpp"
#include "wkob92/symbols.hpp"

namespace {

using namespace wkob92::moldisp;

class MoldispEdit : public ::testing::Test {
 protected:
  void SetUp() override {
    model = sucrose_display();
    view.width = 2000;
    view.height = 1500;
    orient(model, view);
  }
  Click on(int point) const {
    const Point& p = model.display.points.at(static_cast<std::size_t>(point));
    return {p.px, p.py};
  }
  DisplayModel model;
  DisplayView view;
};

TEST_F(MoldispEdit, SymmetryExpansionHoldsEveryImageInTheCellAndItsMargin) {
  const auto symmetry = wkob92::INSYM("p 21", std::nullopt);
  ASSERT_TRUE(symmetry);
  const auto cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  // The images worked out with gemmi's operators, all lattice translations that land in the box.
  const gemmi::GroupOps ops = gemmi::find_spacegroup_by_name("P 1 21 1")->operations();
  std::array<double, 3> lo{}, hi{};
  for (int k = 0; k < 3; ++k) {
    const double m = std::min(3.0 / cell.parameters()[k], 0.5 * cell.parameters()[k]);
    lo[k] = -m;
    hi[k] = 1 + m;
  }
  std::vector<std::array<double, 3>> expected;
  for (const auto& atom : model.atoms.atoms)
    for (const gemmi::Op& op : ops.all_ops_sorted()) {
      const auto f = op.apply_to_xyz({atom.xyz[0], atom.xyz[1], atom.xyz[2]});
      for (int a = -3; a <= 3; ++a)
        for (int b = -3; b <= 3; ++b)
          for (int c = -3; c <= 3; ++c) {
            const std::array<double, 3> x{f[0] + a, f[1] + b, f[2] + c};
            bool in = true;
            for (int k = 0; k < 3; ++k) in = in && x[k] >= lo[k] - 1e-6 && x[k] <= hi[k] + 1e-6;
            const bool seen = std::any_of(expected.begin(), expected.end(), [&](const auto& e) {
              return std::fabs(e[0] - x[0]) < 1e-3 && std::fabs(e[1] - x[1]) < 1e-3 && std::fabs(e[2] - x[2]) < 1e-3;
            });
            if (in && !seen) expected.push_back(x);
          }
    }
  const auto saved = model.bonds.saved;
  GENERA(model, view, *symmetry);
  EXPECT_EQ(model.display.independent, 45);
  ASSERT_EQ(model.display.na, static_cast<int>(expected.size()));
  // Each copy carries its parent's label; the bonds of the expansion are bonds by length.
  for (int p = 0; p < model.display.na; ++p) {
    const Point& point = model.display.points[static_cast<std::size_t>(p)];
    EXPECT_EQ(point.label, model.display.points[static_cast<std::size_t>(point.parent)].label);
  }
  const auto d = [](const Vec3f& a, const Vec3f& b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); };
  EXPECT_GT(model.bonds.atom_bonds(), 46);
  for (int k = 0; k < model.bonds.atom_bonds(); ++k) {
    const Bond& b = model.bonds.working[static_cast<std::size_t>(k)];
    EXPECT_LT(d(model.display.points[static_cast<std::size_t>(b.a)].xyz,
                model.display.points[static_cast<std::size_t>(b.b)].xyz),
              1.8f);
  }
  EXPECT_EQ(model.bonds.saved, saved);

  // Deleting one copy deletes the atom and every copy; back to the independent set it stays deleted.
  int copy = -1;
  for (int p = 45; p < model.display.na && copy < 0; ++p)
    if (model.display.points[static_cast<std::size_t>(p)].parent == 1) copy = p;
  ASSERT_GE(copy, 0);
  ANGTOPIX(model, view);
  const int picked = pick_in_depth(model, on(copy), true);
  ASSERT_GE(picked, 0);
  const int parent = model.display.points[static_cast<std::size_t>(picked)].parent;
  DELAT(model, std::vector<Click>{on(copy), {-1, -1}});
  for (int p = 0; p < model.display.na; ++p) {
    const Point& point = model.display.points[static_cast<std::size_t>(p)];
    if (point.parent == parent) {
      EXPECT_TRUE(point.deleted()) << p;
    }
  }
  SOLOIND(model, view);
  EXPECT_EQ(model.display.na, 45);
  EXPECT_TRUE(model.display.points[static_cast<std::size_t>(parent)].deleted());
  EXPECT_EQ(model.bonds.working, saved);
}

TEST(MoldispSymmetry, ImagesIntoTheBox) {
  const Vec3f lo{-0.25f, -0.25f, -0.25f}, hi{1.25f, 1.25f, 1.25f};
  const Vec3f x = RIMETTIDENTRO({2.5f, -0.75f, 1.1f}, lo, hi);
  EXPECT_NEAR(x[0], 0.5f, 1e-6);
  EXPECT_NEAR(x[1], 0.25f, 1e-6);
  EXPECT_NEAR(x[2], 1.1f, 1e-6);
}

TEST(MoldispEditRules, InsideTestOfAPolygon) {
  // A square 100..200 closed by its first vertex; a triangle.
  const std::vector<Click> square{{100, 100}, {200, 101}, {201, 200}, {99, 199}, {100, 100}};
  struct Case {
    int x, y;
    bool inside;
  };
  for (const Case& c : {Case{150, 150, true}, Case{50, 150, false}, Case{150, 250, false}, Case{250, 150, false},
                        Case{105, 195, true}}) {
    SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
    EXPECT_EQ(INTERNO(c.x, c.y, square, 5) == -2, c.inside);
  }
}

TEST_F(MoldispEdit, HideShowAndDeleteWithAPolygon) {
  ANGTOPIX(model, view);
  // A polygon far from every atom: "To display" hides them all, "Show all" brings them back.
  const std::vector<Click> corner{{0, 0}, {10, 0}, {10, 10}, {0, 0}, {-1, -1}};
  auto r = DELHIDE(model, 223, corner);
  EXPECT_EQ(r.message, " 45 Atom(s) has been hidden  !");
  for (int p = 0; p < 45; ++p) EXPECT_FALSE(model.display.points[static_cast<std::size_t>(p)].visible());
  r = DELHIDE(model, 123, corner);
  for (int p = 0; p < 45; ++p) EXPECT_TRUE(model.display.points[static_cast<std::size_t>(p)].visible());
  r = DELHIDE(model, 23, corner);
  EXPECT_EQ(r.message, " No Atom hidden  !");
  // A small triangle round one atom deletes it and lists it without a leading blank.
  const Click c = on(2);
  const std::vector<Click> round{{c.x - 3, c.y - 3}, {c.x + 3, c.y - 3}, {c.x, c.y + 4}, {c.x - 3, c.y - 3}, {-1, -1}};
  r = DELHIDE(model, -23, round);
  EXPECT_EQ(r.message, "  1 Atom(s) has been deleted !");
  ASSERT_EQ(r.listing.size(), 3u);
  EXPECT_EQ(r.listing[1], " The following Atom(s) has been deleted :");
  EXPECT_EQ(r.listing[2].substr(0, 6), "H3    ");
  EXPECT_TRUE(model.display.points[2].deleted());
  // Show all leaves a deleted atom deleted.
  DELHIDE(model, 123, corner);
  EXPECT_TRUE(model.display.points[2].deleted());
}

TEST_F(MoldispEdit, DeletedLabelsAreListed21ToALine) {
  ANGTOPIX(model, view);
  std::vector<Click> clicks;
  for (int p = 0; p < 45; ++p) clicks.push_back(on(p));
  clicks.push_back({-1, -1});
  const EditResult r = DELAT(model, clicks);
  EXPECT_EQ(r.message, " 45 Atom(s) has been deleted !");
  ASSERT_EQ(r.listing.size(), 5u);  // blank line, header, 21 + 21 + 3 labels
  EXPECT_EQ(r.listing[0], "");
  EXPECT_EQ(r.listing[2].size(), 1u + 21u * 6u);
  EXPECT_EQ(r.listing[2].substr(0, 13), " O1    C2    ");
  EXPECT_EQ(r.listing[4].size(), 1u + 3u * 6u);
  for (int p = 0; p < 45; ++p) EXPECT_TRUE(model.display.points[static_cast<std::size_t>(p)].deleted());
  MODCOM(model, 0);
  EXPECT_TRUE(model.atoms.atoms.empty());
  EXPECT_TRUE(model.atoms.bonds.empty());
}

TEST_F(MoldispEdit, RelabelToHydrogenAndWriteBack) {
  ANGTOPIX(model, view);
  // Legend entry 2 is oxygen (hydrogen has no entry): C2 becomes O2.
  auto r = RELAB(model, on(1), 2);
  EXPECT_EQ(r.message, " Atom C2    has been reLabelled   as   O2    !");
  EXPECT_EQ(model.display.points[1].label, "O2");
  EXPECT_EQ(model.atoms.atoms[1].label_code(), 3 * 100 + 2);
  EXPECT_EQ(model.display.points[1].colour, 2);
  EXPECT_EQ(RELAB(model, {1, 1}, 1).message, " No Atom reLabelled !");

  // Delete H1 (point 3): its bonds go, the others are renumbered.
  DELAT(model, std::vector<Click>{on(2), {-1, -1}});
  std::vector<std::pair<int, int>> expected;
  for (int k = 0; k < model.bonds.atom_bonds(); ++k) {
    const Bond& b = model.bonds.working[static_cast<std::size_t>(k)];
    if (b.a == 2 || b.b == 2) continue;
    expected.push_back({b.a < 2 ? b.a + 1 : b.a, b.b < 2 ? b.b + 1 : b.b});
  }
  MODCOM(model, 2);
  ASSERT_EQ(model.atoms.atoms.size(), 44u);
  EXPECT_EQ(model.atoms.recycling.stage, 2);
  ASSERT_EQ(model.atoms.bonds.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    EXPECT_EQ(static_cast<int>(wkob92::real_of(model.atoms.bonds[k][0])), expected[k].first);
    EXPECT_EQ(static_cast<int>(wkob92::real_of(model.atoms.bonds[k][1])), expected[k].second);
  }
}

}  // namespace
