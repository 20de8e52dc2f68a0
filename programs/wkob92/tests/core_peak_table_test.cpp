// The peak table and the close of the recycling on small hand-built atom lists: the labels from the
// interpretation codes, the table's layout, the R bookkeeping, atoms moved onto special positions, and
// which peaks the close keeps. Expected lines are formatted by hand from the table's field list.
#include <gtest/gtest.h>

#include <sstream>

#include "cell_of.hpp"
#include "orvex_test/temp_folder.hpp"
#include "wkob92/peak_table.hpp"
#include "wkob92/final_atom_list.hpp"
#include "wkob92/structure_file.hpp"
#include "wkob92/symbols.hpp"

namespace {

// A species of list 3: label, number in the cell, atomic number and bond radius.
wkob92::Species species(const char* label, int in_cell, int z, float radius) {
  return {label, in_cell, z, {}, {}, 0.0f, {0.0f, radius, 0.0f}, {}};
}

wkob92::Atom atom(float height, std::array<float, 3> xyz, int species_number, float b = 2.5f) {
  wkob92::Atom a;
  a.species = species_number;
  a.serial = species_number > 0 ? 1 : 0;
  a.xyz = xyz;
  a.occupancy = height;  // list 15 keeps the height here
  a.b = b;
  return a;
}

struct Lines {
  std::vector<std::string> all;
  explicit Lines(const std::string& text) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) all.push_back(line);
  }
  // The line that starts with the given text, or empty.
  std::string starting(const std::string& head) const {
    for (const auto& l : all)
      if (l.rfind(head, 0) == 0) return l;
    return {};
  }
};

class PeakTable : public ::testing::Test {
 protected:
  const std::vector<wkob92::Species> content{species("c", 8, 6, 0.77f), species("o", 4, 8, 0.66f)};
  const wkob92::CrystalData cell = cell_of({10, 10, 10, 90, 90, 90});
  const wkob92::SymmetryData p1 = *wkob92::INSYM("p 1", std::nullopt);
  wkob92::PeakTableInputs inputs() const { return {cell, p1, content, {}, "test title"}; }
};

TEST_F(PeakTable, CodesBecomeLabelsAndTheTableFollowsItsLayout) {
  wkob92::AtomSet table;
  table.atoms = {atom(300.4f, {0.1f, 0.2f, 0.3f}, 1), atom(200.6f, {0.4f, 0.2f, 0.3f}, 1),
                 atom(100.0f, {0.5f, 0.5f, 0.5f}, 1), atom(50.0f, {0.7f, 0.8f, 0.9f}, 1)};
  table.recycling.cycle = 7;
  // The oxygen (heaviest, k = 1) and a carbon (k = 2) in fragment 1, a neglected peak, a carbon the
  // interpretation did not accept.
  std::vector<int> codes{101, 201, -99999, -201};
  wkob92::PeakTableState state;
  state.stage = wkob92::stage_final;
  state.cycle_count = 5;
  state.current_r = 0.25f;
  state.previous_r = 0.3f;
  state.print_level = 2;
  int mode = wkob92::interpret_labels_quiet;
  std::ostringstream out;
  wkob92::OUTPEA(table, codes, mode, state, inputs(), out);

  EXPECT_EQ(codes, (std::vector<int>{2, 1, 0, -1}));
  const std::array<std::pair<int, int>, 4> labels{{{2, 1}, {1, 1}, {0, 0}, {1, 0}}};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(table.atoms[i].species, labels[i].first) << i;
    EXPECT_EQ(table.atoms[i].serial, labels[i].second) << i;
  }
  // The R of the table is the current one, and the previous one follows it.
  EXPECT_FLOAT_EQ(table.recycling.residual, 0.25f);
  EXPECT_FLOAT_EQ(state.previous_r, 0.25f);

  const Lines l(out.str());
  EXPECT_NE(l.starting(std::string(26, ' ') + "***   Output section  ***"), "");
  EXPECT_EQ(l.starting(" After"), " After  7  cycles final residual value =  25.00% ");
  EXPECT_EQ(l.starting(" Atom"), " Atom  Height     x      y      z    B(iso) Frag");
  EXPECT_EQ(l.starting(" O   1"), " O   1   300    0.100  0.200  0.300   2.50   1    ");
  EXPECT_EQ(l.starting(" C   2"), " C   2   201    0.400  0.200  0.300   2.50   1    ");
  EXPECT_EQ(l.starting(" Q   3"), " Q   3   100    0.500  0.500  0.500" + std::string(15, ' '));
  EXPECT_EQ(l.starting(" C   4"), " C   4    50    0.700  0.800  0.900   2.50   0    ");
}

TEST_F(PeakTable, RValuesByTheEditedFlagAndTheCycleCount) {
  struct Case {
    int edited, cycles;
    float stored, current, previous;
  };
  // current 0.2, previous 0.3 on entry
  const Case cases[] = {
      {0, 100, 0.3f, 0.3f, 0.3f}, {0, 5, 0.2f, 0.2f, 0.2f}, {1, 5, 0.2f, 0.2f, 0.3f}, {2, 5, 0.3f, 0.3f, 0.3f}};
  for (const Case& c : cases) {
    wkob92::AtomSet table;
    table.atoms = {atom(100.0f, {0.1f, 0.1f, 0.1f}, 1)};
    std::vector<int> codes{201};
    wkob92::PeakTableState state;
    state.stage = wkob92::stage_final;
    state.model_edited = c.edited;
    state.cycle_count = c.cycles;
    state.current_r = 0.2f;
    state.previous_r = 0.3f;
    int mode = wkob92::interpret_labels_quiet;
    std::ostringstream out;
    wkob92::OUTPEA(table, codes, mode, state, inputs(), out);
    EXPECT_FLOAT_EQ(table.recycling.residual, c.stored) << c.edited << ' ' << c.cycles;
    EXPECT_FLOAT_EQ(state.current_r, c.current) << c.edited << ' ' << c.cycles;
    EXPECT_FLOAT_EQ(state.previous_r, c.previous) << c.edited << ' ' << c.cycles;
  }
}

TEST_F(PeakTable, ACommandWithoutRecyclingPrintsItsTableInFull) {
  for (const auto& [cycles, printed] : {std::pair{0, true}, std::pair{5, false}}) {
    wkob92::AtomSet table;
    table.atoms = {atom(100.0f, {0.1f, 0.1f, 0.1f}, 1)};
    std::vector<int> codes{201};
    wkob92::PeakTableState state;
    state.stage = wkob92::stage_final;
    state.cycle_count = cycles;
    state.print_level = 0;
    int mode = wkob92::interpret_labels_quiet;
    std::ostringstream out;
    wkob92::OUTPEA(table, codes, mode, state, inputs(), out);
    EXPECT_EQ(out.str().find("***   Output section  ***") != std::string::npos, printed) << cycles;
    EXPECT_EQ(table.atoms[0].species, 1);
  }
}

TEST_F(PeakTable, AnAtomJustOffATwofoldAxisIsPlacedOnIt) {
  // P2, unique axis b: the axis 0, y, 1/2. x = 0.001 of a 10 Å edge is 0.01 Å off it.
  const wkob92::CrystalData mono = cell_of({10, 8, 9, 90, 100, 90});
  const wkob92::SymmetryData p2 = *wkob92::INSYM("p 2", std::nullopt);
  wkob92::AtomSet table;
  table.atoms = {atom(300.0f, {0.001f, 0.3f, 0.5f}, 1), atom(200.0f, {0.3f, 0.3f, 0.2f}, 1)};
  std::vector<int> codes{101, 201};
  wkob92::PeakTableState state;
  state.stage = wkob92::stage_final;
  state.cycle_count = 5;
  state.print_level = 2;
  int mode = wkob92::interpret_labels_quiet;
  std::ostringstream out;
  wkob92::OUTPEA(table, codes, mode, state, {mono, p2, content, {}, "t"}, out);
  EXPECT_NEAR(table.atoms[0].xyz[0], 0.0f, 1e-6f);
  EXPECT_NEAR(table.atoms[0].xyz[1], 0.3f, 1e-6f);
  EXPECT_NEAR(table.atoms[0].xyz[2], 0.5f, 1e-6f);
  EXPECT_NEAR(table.atoms[1].xyz[0], 0.3f, 1e-6f);  // a general position stays

  const Lines l(out.str());
  EXPECT_EQ(l.starting(std::string(49, ' ') + "i"), std::string(49, ' ') + "i" + std::string(18, '-') +
                                                        "   special positions information   " + std::string(18, '-') +
                                                        "i");
  EXPECT_NE(l.starting(" Atom  Height     x      y      z    B(iso) Frag  x      y      z      Occ."), "");
  const std::string on_axis = l.starting(" O   1");
  ASSERT_EQ(on_axis.size(), 124u) << on_axis;
  EXPECT_EQ(on_axis.substr(0, 46), " O   1   300    0.001  0.300  0.500   2.50   1");
  EXPECT_EQ(on_axis.substr(46, 29), "  0.000  0.300  0.500  0.5000");
  EXPECT_EQ(on_axis.substr(118, 6), ".2.   ");
  // The general atom's line carries nothing beyond the normal columns.
  const std::string general = l.starting(" C   2");
  ASSERT_EQ(general.size(), 124u);
  EXPECT_EQ(general.substr(46), std::string(78, ' '));
}

class Close : public PeakTable {
 protected:
  orvex_test::TempFolder tmp{"stopr"};
  wkob92::StructureFile file;
  void SetUp() override {
    std::string reason, title = "close";
    ASSERT_TRUE(file.open(tmp / "close.bin", reason)) << reason;
    file.set_up(title, true);
  }
};

// Peaks 3 Å and more apart along a 40 Å cell edge: no two are bonded.
std::array<float, 3> spread(int i) { return {0.075f * static_cast<float>(i), 0.1f, 0.1f}; }

TEST_F(Close, PeaksAboveHalfTheLastAtomsHeightStayAndLaterOnesArePeaks) {
  const wkob92::CrystalData cell40 = cell_of({40, 10, 10, 90, 90, 90});
  wkob92::AtomSet set;
  const float heights[] = {300, 200, 40, 35, 25, 21, 20, 15};
  for (int i = 0; i < 8; ++i) set.atoms.push_back(atom(heights[i], spread(i), i < 3 ? (i == 0 ? 2 : 1) : 0));
  set.atoms[1].species = set.atoms[1].serial = 0;  // a rejected atom among the labelled ones stays rejected
  set.recycling.cycle = 4;
  wkob92::FRM15(file, set);
  std::vector<int> codes;
  wkob92::PeakTableState state;
  state.cycle_count = 5;
  state.current_r = 0.2f;
  std::ostringstream out;
  wkob92::STOPR(file, codes, state, {cell40, p1, content, {}, "t"}, out);
  EXPECT_EQ(state.stage, wkob92::stage_final);
  EXPECT_EQ(state.print_level, 0);  // the level is restored; the table was printed at level 2

  const wkob92::AtomSet stored = wkob92::SFL15(file);
  ASSERT_EQ(stored.atoms.size(), 8u);
  const int species_after[] = {2, 0, 1, 1, 1, 1, 0, 0};
  for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(stored.atoms[i].species, species_after[i]) << i;
  EXPECT_TRUE(stored.has_bonds);
  EXPECT_FLOAT_EQ(stored.recycling.residual, 0.2f);

  const Lines l(out.str());
  EXPECT_NE(l.starting(" O   1"), "");
  EXPECT_NE(l.starting(" Q   2"), "");
  EXPECT_NE(l.starting(" C   6    21"), "");
  EXPECT_NE(l.starting(" Q   7    20"), "");
  EXPECT_NE(l.starting(" Q   8    15"), "");
}

TEST_F(Close, AListWithoutLabelsIsInterpretedWhole) {
  const wkob92::CrystalData cell40 = cell_of({40, 10, 10, 90, 90, 90});
  wkob92::AtomSet set;
  for (int i = 0; i < 4; ++i) set.atoms.push_back(atom(100.0f - 10.0f * static_cast<float>(i), spread(i), 0));
  wkob92::FRM15(file, set);
  std::vector<int> codes;
  wkob92::PeakTableState state;
  state.cycle_count = 5;
  std::ostringstream out;
  wkob92::STOPR(file, codes, state, {cell40, p1, content, {}, "t"}, out);
  // Every peak was given a species by the interpretation and printed with it ...
  const Lines l(out.str());
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(l.starting(" Q   " + std::to_string(i)), "") << i;
  // ... and the list keeps them as the unlabelled peaks they came as.
  for (const auto& a : wkob92::SFL15(file).atoms) EXPECT_EQ(a.species, 0);
}

}  // namespace
