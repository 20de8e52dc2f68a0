// The second recycling stage for an edited atom list, on small hand-built tables: peaks take the saved
// model's species where they fall on its atoms, the rest are labelled by height against what the set
// species leave of the cell content, and the first cycle after an edit takes the list as it stands.
#include <gtest/gtest.h>

#include <sstream>

#include "wkob92/recycling.hpp"
#include "wkob92/edited_list_stage.hpp"
#include "wkob92/special.hpp"
#include "peak_tables.hpp"

namespace {

using peak_tables::cubic_cell;

wkob92::Species species(const char* label, int in_cell, int z) {
  return peak_tables::species(label, in_cell, z, 0.77f);
}

wkob92::Atom entry(float height, std::array<float, 3> xyz, int species_number = 0) {
  return peak_tables::table_entry(height, xyz, species_number, species_number > 0 ? 1 : 0);
}

const wkob92::SymmetryData& p1() {
  static const wkob92::SymmetryData group = *wkob92::INSYM("p 1", std::nullopt);
  return group;
}

TEST(EditedModel, PeaksOnSavedAtomsTakeTheirSpeciesPlaceAndB) {
  const auto cell = cubic_cell(10.0f);
  std::ostringstream out;
  for (const auto& [apart, moved] : {std::pair{0.59f, true}, std::pair{0.61f, false}}) {
    wkob92::Atom saved = entry(50, {0.3f, 0.3f, 0.3f}, 3);
    saved.b = 2.5f;
    saved.weight = 0.5f;
    std::vector<wkob92::Atom> table{entry(100, {0.3f, 0.3f, 0.3f + apart / 10.0f})};
    EXPECT_EQ(wkob92::assign_edited(table, {saved}, {}, cell, p1(), 4.0f, 0, out), moved ? 1 : 0);
    EXPECT_EQ(table[0].species, moved ? 3 : 0) << apart;
    EXPECT_NEAR(table[0].xyz[2], moved ? 0.3f : 0.3f + apart / 10.0f, 1e-6f);
    EXPECT_FLOAT_EQ(table[0].b, moved ? 2.5f : 4.0f);
    EXPECT_FLOAT_EQ(table[0].weight, moved ? 0.5f : 1.0f);
  }
  // The inversion of P-1 brings an atom at -x onto a peak at x: matched over the images, placed on the atom.
  const auto pm1 = wkob92::INSYM("p -1", std::nullopt);
  ASSERT_TRUE(pm1);
  std::vector<wkob92::Atom> table{entry(100, {0.2f, 0.2f, 0.2f})};
  EXPECT_EQ(wkob92::assign_edited(table, {entry(50, {-0.2f, -0.2f, -0.21f}, 2)}, {}, cell, *pm1, 4.0f, 0, out), 1);
  EXPECT_EQ(table[0].species, 2);
  // Each saved atom in list order takes one peak, and each peak is taken once.
  std::vector<wkob92::Atom> two{entry(100, {0.3f, 0.3f, 0.335f}), entry(90, {0.7f, 0.7f, 0.7f})};
  EXPECT_EQ(wkob92::assign_edited(two, {entry(1, {0.3f, 0.3f, 0.3f}, 1), entry(1, {0.3f, 0.3f, 0.33f}, 2)}, {}, cell,
                                  p1(), 4.0f, 0, out),
            1);
  EXPECT_EQ(two[0].species, 1);
  EXPECT_EQ(two[1].species, 0);
}

TEST(EditedModel, SetSpeciesStayAndCountAgainstTheContent) {
  // Species by increasing atomic number: C 1, Fe 2; one Fe and three C in P1. A carbon's expected height
  // is 6/26 of the first peak's.
  const std::vector<wkob92::Species> content{species("c", 3, 6), species("fe", 1, 26)};
  struct Case {
    const char* what;
    std::vector<wkob92::Atom> table;
    std::vector<int> labelled;
  };
  const Case cases[] = {
      {"the user's carbon leaves two carbons for the peaks; a peak after the cut becomes carbon",
       {entry(260, {0.1f, 0, 0}), entry(60, {0.2f, 0, 0}, 1), entry(60, {0.3f, 0, 0}), entry(60, {0.4f, 0, 0}),
        entry(50, {0.5f, 0, 0})},
       {2, 1, 1, 1, 1}},
      {"the user's iron sits low and stays; the high peak finds no species left for its height",
       {entry(260, {0.1f, 0, 0}), entry(60, {0.2f, 0, 0}, 2), entry(60, {0.3f, 0, 0}), entry(60, {0.4f, 0, 0})},
       {1, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    auto table = c.table;
    wkob92::label_edited(table, 4, content, 1);
    for (std::size_t i = 0; i < table.size(); ++i) {
      EXPECT_EQ(table[i].species, c.labelled[i]) << c.what << ", entry " << i + 1;
      EXPECT_EQ(table[i].serial, 1);
    }
  }
}

TEST(EditedModel, TheFirstCycleTakesTheListAsItStands) {
  // Two C, one N and one O in P1 (N = 4), R = 0.125: the fifth entry lies after the cut.
  const std::vector<wkob92::Species> content{species("c", 2, 6), species("n", 1, 7), species("o", 1, 8)};
  const auto cell = cubic_cell(10.0f);
  const std::vector<wkob92::Atom> edited{entry(100, {0.1f, 0.1f, 0.1f}, 2), entry(80, {0.2f, 0.2f, 0.2f}, 1),
                                         entry(80, {0.3f, 0.3f, 0.3f}, 1), entry(80, {0.4f, 0.4f, 0.4f}),
                                         entry(40, {0.6f, 0.6f, 0.6f}, 1)};
  std::ostringstream out;
  {
    auto table = edited;
    const wkob92::EditedStage first{content, cell, p1(), 1, 0.125f, 3.0f, 1, 0};
    const wkob92::Model model = wkob92::edited_model(table, {}, first, out);
    ASSERT_EQ(model.atoms.size(), 5u);
    // Neither matched nor labelled: the user's nitrogen on the highest peak stays, the bare peak stays bare.
    EXPECT_EQ(model.atoms[0].species, 2);
    EXPECT_EQ(model.atoms[3].species, 0);
    // After the cut, R^(1/3) height / mean height: 0.5 x 40 / 80 = 0.25, not above 0.3: rejected.
    EXPECT_EQ(model.atoms[4].species, 0);
    EXPECT_EQ(table[4].species, 0);
    EXPECT_FLOAT_EQ(model.atoms[1].occupancy, 1.0f);
  }
  {
    // A later cycle: a new peak list, matched to the saved model and labelled. The peaks on the user's
    // nitrogen and carbons take their species; the one on the saved bare peak is labelled by height:
    // against the first height 100 (oxygen, Z 8, the heaviest) an oxygen is expected at 100, band 60 to
    // 140, and both carbons are already placed, so its 80 make it the oxygen.
    std::vector<wkob92::Atom> table{entry(100, {0.1f, 0.1f, 0.105f}), entry(80, {0.2f, 0.2f, 0.2f}),
                                    entry(80, {0.3f, 0.3f, 0.3f}), entry(80, {0.4f, 0.4f, 0.4f}),
                                    entry(80, {0.6f, 0.6f, 0.6f})};
    const wkob92::EditedStage later{content, cell, p1(), 1, 0.125f, 3.0f, 2, 0};
    const wkob92::Model model = wkob92::edited_model(table, edited, later, out);
    EXPECT_EQ(model.atoms[0].species, 2);
    EXPECT_NEAR(model.atoms[0].xyz[2], 0.1f, 1e-6f);
    EXPECT_EQ(model.atoms[1].species, 1);
    EXPECT_EQ(model.atoms[2].species, 1);
    EXPECT_EQ(model.atoms[3].species, 3);
    // After the cut, on a saved carbon, at the height of the atom at the cut: weight 0.5, half the occupancy.
    EXPECT_EQ(model.atoms[4].species, 1);
    EXPECT_FLOAT_EQ(model.atoms[4].occupancy, 0.5f);
  }
}

TEST(EditedModel, ABarePeakListIsLabelledOnTheFirstCycle) {
  // One O and two C in P1: the first peak is the oxygen; against it a carbon is expected at 6/8 of 100.
  const std::vector<wkob92::Species> content{species("c", 2, 6), species("o", 1, 8)};
  std::vector<wkob92::Atom> table{entry(100, {0.1f, 0.1f, 0.1f}), entry(75, {0.2f, 0.2f, 0.2f}),
                                  entry(70, {0.3f, 0.3f, 0.3f})};
  std::ostringstream out;
  const wkob92::EditedStage first{content, cubic_cell(10.0f), p1(), 1, 0.3f, 3.0f, 1, 0};
  const wkob92::Model model = wkob92::edited_model(table, {}, first, out);
  EXPECT_EQ(model.atoms[0].species, 2);
  EXPECT_EQ(model.atoms[1].species, 1);
  EXPECT_EQ(model.atoms[2].species, 1);
}

TEST(EditedModel, RefinedAtomsKeepTheirSpeciesWithoutSerial) {
  std::vector<wkob92::Atom> table{entry(100, {0.1f, 0.1f, 0.1f}, 2), entry(90, {0.2f, 0.2f, 0.2f}, 1)};
  wkob92::Model refined;
  refined.atoms = {{2, {0.11f, 0.1f, 0.1f}, 1.0f, 2.0f}, {0, {0.2f, 0.2f, 0.2f}, 1.0f, 99.0f}};
  wkob92::keep_edited(table, refined);
  EXPECT_EQ(table[0].species, 2);
  EXPECT_EQ(table[0].serial, 0);
  EXPECT_FLOAT_EQ(table[0].xyz[0], 0.11f);
  EXPECT_FLOAT_EQ(table[0].b, 2.0f);
  EXPECT_EQ(table[1].species, 0);  // thrown out by the refinement
}

}  // namespace
