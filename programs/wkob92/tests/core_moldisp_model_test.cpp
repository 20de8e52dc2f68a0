// The molecular display's model: sucrose's bonds against the connectivity that the covalent radii of
// gemmi's element table give, labels, colours and the legend, the cell edges as chains of points, and
// the bond block of list 15 taking the place of the distances.
#include <gtest/gtest.h>

#include <gemmi/elem.hpp>
#include <gemmi/unitcell.hpp>
#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "moldisp_sucrose.hpp"
#include "wkob92/moldisp_model.hpp"

namespace {

using namespace wkob92::moldisp;

std::set<std::pair<int, int>> atom_bonds(const DisplayModel& m) {
  std::set<std::pair<int, int>> out;
  for (int k = 0; k < m.bonds.atom_bonds(); ++k) {
    const Bond& b = m.bonds.working[k];
    out.insert({std::min(b.a, b.b), std::max(b.a, b.b)});
  }
  return out;
}

TEST(MoldispModel, SucroseBondsAreTheCovalentConnectivity) {
  const auto atoms = published_sucrose_atoms();
  ASSERT_EQ(atoms.size(), 45u);  // 12 C, 22 H, 11 O
  const auto cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  const gemmi::UnitCell uc(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
  std::set<std::pair<int, int>> expected;
  for (std::size_t i = 0; i < atoms.size(); ++i)
    for (std::size_t j = i + 1; j < atoms.size(); ++j) {
      const auto pi = uc.orthogonalize(gemmi::Fractional(atoms[i].xyz[0], atoms[i].xyz[1], atoms[i].xyz[2]));
      const auto pj = uc.orthogonalize(gemmi::Fractional(atoms[j].xyz[0], atoms[j].xyz[1], atoms[j].xyz[2]));
      const double ri = gemmi::Element(atoms[i].element).covalent_r();
      const double rj = gemmi::Element(atoms[j].element).covalent_r();
      if (pi.dist(pj) < ri + rj + 0.4) expected.insert({static_cast<int>(i), static_cast<int>(j)});
    }
  // 45 atoms in one molecule without rings closed by hydrogen: 44 bonds plus the two ring closures.
  EXPECT_EQ(expected.size(), 46u);

  const DisplayModel m = sucrose_display();
  EXPECT_EQ(m.display.na, 45);
  EXPECT_EQ(atom_bonds(m), expected);
  // The working list ends with the cell edges and a copy is saved for the symmetry expansion.
  ASSERT_EQ(m.bonds.working.size(), expected.size() + m.bonds.fixed.size());
  EXPECT_TRUE(std::equal(m.bonds.fixed.begin(), m.bonds.fixed.end(), m.bonds.working.end() - m.bonds.fixed.size()));
  EXPECT_EQ(m.bonds.saved, m.bonds.working);
}

TEST(MoldispModel, PointsKeepTheCellsDistances) {
  const auto atoms = published_sucrose_atoms();
  const auto cell = res_cell(orvex_test::structure_file("sucrose", "res"));
  const gemmi::UnitCell uc(cell.a(), cell.b(), cell.c(), cell.alpha(), cell.beta(), cell.gamma());
  const DisplayModel m = sucrose_display();
  for (std::size_t i : {0u, 7u, 20u})
    for (std::size_t j : {3u, 30u, 44u}) {
      const auto pi = uc.orthogonalize(gemmi::Fractional(atoms[i].xyz[0], atoms[i].xyz[1], atoms[i].xyz[2]));
      const auto pj = uc.orthogonalize(gemmi::Fractional(atoms[j].xyz[0], atoms[j].xyz[1], atoms[j].xyz[2]));
      const auto& a = m.display.points[i].xyz;
      const auto& b = m.display.points[j].xyz;
      const double d =
          std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
      EXPECT_NEAR(d, pi.dist(pj), 1e-4);
    }
  // c along z, a in the xz plane.
  const Mat3f& M = m.cell_matrix;
  EXPECT_NEAR(el(M, 1, 3), 0.0f, 1e-6);
  EXPECT_NEAR(el(M, 2, 3), 0.0f, 1e-6);
  EXPECT_NEAR(el(M, 3, 3), cell.c(), 1e-4);
  EXPECT_NEAR(el(M, 2, 1), 0.0f, 1e-6);
}

TEST(MoldispModel, LabelsColoursAndLegend) {
  const DisplayModel m = sucrose_display();
  // Hydrogen as species 1 takes no colour of its own: carbon is colour 1, oxygen 2.
  EXPECT_EQ(m.hydrogen_shift, 1);
  EXPECT_EQ(legend_text(m.species, m.hydrogen_shift), "C +O ");
  EXPECT_EQ(m.display.points[0].label, "O1");
  EXPECT_EQ(m.display.points[0].colour, 2);
  EXPECT_EQ(m.display.points[1].label, "C2");
  EXPECT_EQ(m.display.points[1].colour, 1);
  // Ball radius a third of the species length and bond limit twice it plus 0.3 (carbon 0.730 in form.dat).
  EXPECT_NEAR(m.display.points[1].radius, 0.730f / 3.0f, 1e-6);
  EXPECT_NEAR(m.display.points[1].bond_limit, 1.76f, 1e-6);

  const std::vector<SpeciesLook> looks{{"H", 1, 0.31f, 1.0f}, {"Cl", 17, 0.99f, -1.0f}};
  struct Case {
    int k, s, interpretation;
    float occupancy;
    const char* label;
  };
  for (const Case& c : {Case{12, 1, 0, 1.0f, "H12"}, Case{7, 0, 0, 1.0f, "Q7"}, Case{1234, 2, 0, 1.0f, "X1234"},
                        Case{5, 2, 0, 1.0f, "Cl5"}, Case{5, 2, 1, 1.0f, "nl5"}, Case{5, 2, 1, -1.0f, "Cl5"},
                        Case{999, 1, 0, 1.0f, "H999"}}) {
    SCOPED_TRACE(c.label);
    EXPECT_EQ(CREALAB(c.k, c.s, looks, c.interpretation, c.occupancy), c.label);
  }
}

TEST(MoldispModel, CellEdgesAreChainsOfShortPieces) {
  DisplayModel m;
  m.cell_matrix = orthogonalisation({10.0f, 5.0f, 2.0f}, {90.0f, 90.0f, 90.0f});
  TOGYRAVI2(m);
  BUILDBONDS(m, true);
  // Edges of 10 Å: 3 inner points and 4 pieces; 5 Å: 1 point, 2 pieces; 2 Å: none, 1 piece; 4 of each.
  EXPECT_EQ(m.display.ne, 8 + 4 * (3 + 1 + 0));
  EXPECT_EQ(m.bonds.fixed.size(), 4u * (4 + 2 + 1));
  EXPECT_EQ(m.bonds.atom_bonds(), 0);
  // The first edge runs from (1,0,0) to (0,0,0) through points 2.5 Å apart.
  const auto& p = m.display.points;
  EXPECT_EQ(m.bonds.fixed[0], (Bond{0, 8}));
  EXPECT_NEAR(p[8].xyz[0], 7.5f, 1e-5);
  EXPECT_NEAR(p[10].xyz[0], 2.5f, 1e-5);
  EXPECT_EQ(m.bonds.fixed[3], (Bond{10, 3}));
  for (const Bond& b : m.bonds.fixed) {
    const float d =
        std::hypot(p[b.a].xyz[0] - p[b.b].xyz[0], p[b.a].xyz[1] - p[b.b].xyz[1], p[b.a].xyz[2] - p[b.b].xyz[2]);
    EXPECT_LE(d, 2.5f + 1e-4f);
  }
}

TEST(MoldispModel, PeaksAreNeverBondedAndTheBondBlockIsTakenAsStored) {
  const auto species = sucrose_species();
  auto set = sucrose_atom_set(published_sucrose_atoms(), species);
  auto peaks = set;
  for (auto& a : peaks.atoms) a.species = 0;
  const DisplayModel only_peaks = build_model(sucrose_crystal(), species, peaks);
  EXPECT_EQ(only_peaks.display.points[3].label, "Q4");
  EXPECT_EQ(only_peaks.display.points[3].colour, 7);
  EXPECT_EQ(only_peaks.bonds.atom_bonds(), 0);

  auto stored = set;
  stored.has_bonds = true;
  EXPECT_EQ(build_model(sucrose_crystal(), species, stored).bonds.atom_bonds(), 0);
  stored.bonds = {{wkob92::word_of(1.0f), wkob92::word_of(40.0f)},
                  {wkob92::word_of(3.0f), wkob92::word_of(2.0f)},
                  {wkob92::word_of(5.0f), wkob92::word_of(99.0f)}};
  const DisplayModel m = build_model(sucrose_crystal(), species, stored);
  ASSERT_EQ(m.bonds.atom_bonds(), 2);  // the pair naming no atom of the set is dropped
  EXPECT_EQ(m.bonds.working[0], (Bond{0, 39}));
  EXPECT_EQ(m.bonds.working[1], (Bond{2, 1}));
}

}  // namespace
