// The control panel's list of instructions without its window: the exact lines each page loads, the
// Loads it refuses, the names it accepts, and hydex.ins made from the list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvex/hydex/panel.hpp"
#include "xtalmath/text.hpp"

namespace orvex::hydex {
namespace {

// Labels and atoms run in step, and an atom's type counts from 1 into sfac_names, so C12A has type
// 2 for "C". The three Ru atoms have their mean at x = 0.6 / 3 = 0.200, y = 0.8 / 3 = 0.267 and z
// = 0.300, the centre the PLOT line must show.
RunModel triangle() {
  RunModel m;
  m.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  m.sfac_names = {"RU", "C"};
  m.labels = {"Ru1", "Ru2", "Ru3", "C12A"};
  m.atoms = {{{0.1, 0.2, 0.3}, 1}, {{0.3, 0.2, 0.3}, 1}, {{0.2, 0.4, 0.3}, 1}, {{0.5, 0.5, 0.5}, 2}};
  return m;
}

// For a string of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result is
// empty.
std::string trimmed(const std::string& s) { return s.substr(0, s.find_last_not_of(' ') + 1); }

// The cases set names and plane text but no distances, so the numbers in the expected lines are
// the defaults of a fresh state. Names typed as "ru1" or "RU2" must come out in the model's
// spelling.
TEST(HydexPanel, EachPageLoadsItsLine) {
  const RunModel model = triangle();
  const struct {
    int page;
    std::vector<std::string> names;
    std::vector<std::string> lines;
  } cases[] = {
      {TERM_PAGE, {"ru1"}, {"TERM  Ru1   1.60 0.05 250"}},
      {EDGE_PAGE, {"Ru1", "RU2"}, {"EDGE  Ru1  Ru2   1.85 1.85 0.05 0.05 250"}},
      {FACB_PAGE, {"Ru1", "Ru2", "Ru3"}, {"FACB  Ru1  Ru2  Ru3   1.90 1.90 1.90 0.05 0.05 0.05 250"}},
      {HLOC_E_PAGE, {"Ru1", "Ru2"}, {"HLOC     0.000   0.000   0.000 EDGE Ru1  Ru2   1.85 1.85 0.05 0.05 250"}},
      {PLOT_PAGE,
       {"Ru1", "Ru2", ""},
       {"PLAN  Ru1  Ru2  Ru3", "PLOT     0.200   0.267   0.300 EDGE Ru1  Ru2   3.00 1.85 1.85 0.05 0.05"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.page);
    HydexPanelState state;
    state.page = c.page;
    // Pages count from 1 and the rows of names from 0, so page 1 fills names[0].
    for (std::size_t j = 0; j < c.names.size(); ++j) state.names[static_cast<std::size_t>(c.page - 1)][j] = c.names[j];
    // Both a blank and a comma separate plane atoms. The text is set for each page, but only the
    // plot's lines show it.
    state.plane_text = "Ru1 Ru2,Ru3";
    ASSERT_EQ(load_instruction(state, model), LoadOutcome::loaded);
    ASSERT_EQ(state.instructions.size(), c.lines.size());
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
      EXPECT_EQ(trimmed(state.instructions[i]), c.lines[i]);
      EXPECT_EQ(state.instructions[i].size(), INSTRUCTION_WIDTH);
    }
    // The plot loads two lines, and the one shown is the last, PLOT, not the PLAN before it.
    EXPECT_EQ(trimmed(state.instruction_line), " " + c.lines.back());
    EXPECT_EQ(trimmed(state.status_line), std::to_string(c.lines.size()).insert(0, 1, ' ') + " instruction(s) loaded");
    EXPECT_EQ(state.result, 2);
  }
}

// The steps share one state, so their order matters: the TERM loaded first is the line that later
// loads clash with and are counted from.
TEST(HydexPanel, RefusedLoads) {
  const RunModel model = triangle();
  HydexPanelState state;
  // A twice-loaded TERM stays once.
  state.names[0][0] = "Ru1";
  ASSERT_EQ(load_instruction(state, model), LoadOutcome::loaded);
  state.names[0][0] = "Ru1";
  EXPECT_EQ(load_instruction(state, model), LoadOutcome::duplicate);
  EXPECT_EQ(state.instructions.size(), 1u);
  EXPECT_EQ(trimmed(state.status_line), " 1 instruction(s) loaded");
  // A joint refinement does not mix with a search.
  state.page = HLOC_T_PAGE;
  state.names[3][0] = "Ru2";
  EXPECT_EQ(load_instruction(state, model), LoadOutcome::refused);
  EXPECT_EQ(trimmed(state.names[3][0]), "");  // the fields are back at their defaults
  // The same atom twice, typed in two cases.
  state.page = EDGE_PAGE;
  state.names[1] = {"ru1", "Ru1", ""};
  EXPECT_EQ(load_instruction(state, model), LoadOutcome::refused);
  // An atom the model does not have.
  state.names[1] = {"Ru1", "Ru9", ""};
  EXPECT_EQ(load_instruction(state, model), LoadOutcome::refused);
  // A plot without a restraint name, or with its names not in the first fields.
  state.page = PLOT_PAGE;
  // The plane is valid and names[6] has not been filled yet, so the refusal comes from the missing
  // restraint name.
  state.plane_text = "Ru1 Ru2 Ru3";
  EXPECT_EQ(load_instruction(state, model), LoadOutcome::refused);
  state.names[6] = {"", "Ru2", ""};
  EXPECT_EQ(load_instruction(state, model), LoadOutcome::refused);
  EXPECT_EQ(state.instructions.size(), 1u);
  EXPECT_TRUE(xtalmath::is_blank(state.instruction_line));
  // A full list takes no more; a plot needs room for its two lines.
  state.page = TERM_PAGE;
  // Ru1 is accepted again here because 1.7 differs from the 1.60 loaded first: a duplicate is the
  // same line, not just the same atom.
  for (const char* name : {"Ru2", "Ru3", "C12a", "Ru1"}) {
    state.names[0][0] = name;
    state.distance[0][0] = 1.7;
    load_instruction(state, model);
  }
  for (double d : {1.1, 1.2, 1.3, 1.4}) {
    state.names[0][0] = "Ru1";
    state.distance[0][0] = d;
    load_instruction(state, model);
  }
  // One TERM from the start, four names at 1.7 and four more distances for Ru1 make 9.
  EXPECT_EQ(state.instructions.size(), 9u);
  state.page = PLOT_PAGE;
  state.names[6] = {"Ru1", "", ""};
  state.plane_text = "Ru1 Ru2 Ru3";
  EXPECT_EQ(load_instruction(state, model), LoadOutcome::full);
  // A plot that does not fit must not leave its PLAN line behind alone.
  EXPECT_EQ(state.instructions.size(), 9u);
}

TEST(HydexPanel, NamesAndTheirLists) {
  const RunModel model = triangle();
  std::string name = "c12a";
  // The name is rewritten in place, in the label's case and padded to eight characters.
  EXPECT_EQ(CHECKHYDEXNAME(name, model.labels), 0);
  EXPECT_EQ(name, "C12A    ");
  name = "";
  EXPECT_EQ(CHECKHYDEXNAME(name, model.labels), 1);
  HydexPanelState state;
  int mode = 1;
  // The mode goes in as the list to fill, 1 for plane and 2 for centroid, and comes back as -1 on
  // failure, so it is set again before the next call. The unknown Xx1 fails the parse, yet all
  // five names are stored.
  HYDEX_PARSE(mode, "Ru1 Ru2 Xx1 Ru3 C12a", state, model.labels);
  EXPECT_EQ(mode, -1);
  EXPECT_EQ(state.plane.size(), 5u);
  EXPECT_EQ(state.plane[1], "Ru2     ");
  mode = 2;
  // Of these twelve names ten are kept; the surplus is dropped without an error and repeats are
  // not merged.
  HYDEX_PARSE(mode, "Ru1 Ru1 Ru1 Ru1 Ru1 Ru1 Ru1 Ru1 Ru1 Ru1 Ru2 Ru2", state, model.labels);
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(state.centroid.size(), 10u);
  mode = 2;
  HYDEX_PARSE(mode, "Ru3", state, model.labels);
  // A parse replaces the earlier list, so the centre is Ru3 itself, y = 0.4. Had the ten Ru1
  // stayed, y would be near 0.2.
  const Frac c = HYDEX_XYZ(state, model);
  EXPECT_DOUBLE_EQ(c[1], 0.4);
  mode = 1;
  HYDEX_PARSE(mode, "   ", state, model.labels);
  EXPECT_EQ(mode, -1);
}

TEST(HydexPanel, HydexInsHasGoAfterEverySearchAndEndsWithEnd) {
  const std::string text = hydex_ins_text({"TERM  Ru1   1.60 0.05 250", "HLOC x", "HLOC y", "PLAN  Ru1 "});
  std::vector<std::string> lines;
  // Each line must end in a newline, the last one too, because the next start is taken from the
  // position found.
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(trimmed(text.substr(start, end - start)));
    start = end + 1;
  }
  // The two HLOC lines stay together with no GO between them, while the TERM line gets its own.
  EXPECT_EQ(lines, (std::vector<std::string>{"TERM  Ru1   1.60 0.05 250", "GO", "HLOC x", "HLOC y", "PLAN  Ru1", "GO",
                                             "END"}));
}

}  // namespace
}  // namespace orvex::hydex
