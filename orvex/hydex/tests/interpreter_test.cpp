// hydex.ins as the interpreter reads it: searches run at GO, END+ and the end of the file, EXIT and END
// end the instructions, words it does not know are reported and skipped, bad lines are dropped with a
// note, and the located H atoms go into the .res before its HKLF line with the old .res kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex/hydex/interpreter.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex_test/test_data.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::hydex {
namespace {

namespace fs = std::filesystem;

// Fe with carbon atoms 2 A away along +x, -x, +y, -y and +z: the free corner of the octahedron, 1.6 A
// below the iron at z = 0.34, is the one low-energy place for a terminal H.
RunModel octahedron() {
  RunModel m;
  m.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  m.sfac_names = {"FE", "C", "H"};
  m.labels = {"Fe1", "C1", "C2", "C3", "C4", "C5"};
  m.atoms = {{{0.5, 0.5, 0.5}, 1}, {{0.7, 0.5, 0.5}, 2}, {{0.3, 0.5, 0.5}, 2},
             {{0.5, 0.7, 0.5}, 2}, {{0.5, 0.3, 0.5}, 2}, {{0.5, 0.5, 0.7}, 2}};
  return m;
}

constexpr const char* INS =
    "TITL octahedron\nCELL 0.71073 10 10 10 90 90 90\nSFAC FE C H\nUNIT 1 5 1\n\n"
    "FE1 1 0.5 0.5 0.5 11.0 0.02\nhklf 4\nEND\n";

struct Outcome {
  std::vector<std::string> listing, window, messages;
  RunResult result;
  bool window_has(std::string_view text) const {
    return std::any_of(window.begin(), window.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  int window_count(std::string_view text) const {
    return static_cast<int>(std::count_if(window.begin(), window.end(),
                                          [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
};

Outcome run(const orvex_test::TempFolder& folder, const std::string& instructions, RunModel model = octahedron()) {
  READPROPERTIESFILE(orvex_test::data_dir().string());
  Outcome r;
  folder.write("hydex.ins", instructions);
  const RunFiles files{folder.write("m.ins", INS), folder / "m.res", folder / "hydex.ins"};
  RunOutput out;
  out.listing = [&](const std::string& l) { r.listing.push_back(l); };
  out.window = [&](const std::string& l) { r.window.push_back(l); };
  out.message = [&](const std::string& l) { r.messages.push_back(l); };
  r.result = run_instructions(model, instructions, RunSettings{}, files, out);
  return r;
}

// The box at the end of a run that wrote H atoms into m.res, word for word.
std::string caveat(int written) {
  return "DODUVU wrote " + std::to_string(written) + (written == 1 ? " H atom" : " H atoms") +
         " into m.res at the minima of its potential alone: check each position (its bond length and angles, a "
         "difference map) before refining it.%nlSymmetry equivalents are not searched: a site's neighbours are the "
         "atoms of the model as listed, so a ligand that is only a symmetry image of a listed atom (about a metal "
         "on a special position) is left out.";
}

TEST(HydexInterpreter, InstructionFilesAndWhatTheyRun) {
  const std::string located = "unique H-atom position(s) located";
  const struct {
    const char* name;
    std::string instructions;
    int searches;       // search headings in the job window
    int located_lines;  // "unique H-atom position(s) located" lines
    bool res_written;
    std::vector<std::string> window_lines;
    std::vector<std::string> messages;
  } cases[] = {
      {"GO runs, the end of the file lists and writes", "TERM Fe1\nGO\n", 1, 1, true, {}, {}},
      {"lower case reads as upper", "term fe1 1.6 0.05 250\ngo\n", 1, 1, true, {}, {}},
      {"EXIT runs without the count line", "TERM Fe1\nEXIT\nTERM Fe1\nGO\n", 1, 0, true, {}, {}},
      {"END ends the instructions like EXIT", "TERM Fe1\nEND\nTERM Fe1\nGO\n", 1, 1, true, {}, {}},
      {"ENDS starts with END", "TERM Fe1\nENDS\nTERM Fe1\nGO\n", 1, 1, true, {}, {}},
      {"END+ runs and reads on", "TERM Fe1\nEND+\nTERM Fe1\nGO\n", 2, 2, true, {}, {}},
      {"an unknown atom: the box and no search",
       "TERM Fe9\nGO\n",
       0,
       0,
       false,
       {},
       {"Atom Fe9 not found in .INS file"}},
      {"too few arguments",
       "TERM\nEDGE Fe1\nGO\n",
       0,
       0,
       false,
       {"      ** Incorrect   TERM instruction", "      ** Incorrect   EDGE instruction"},
       {}},
      {"unknown words and HARD",
       "AFIX 13\nHARD\nTERM Fe1\nGO\n",
       1,
       1,
       true,
       {"     **  Instruction AFIX ignored", "   Not yet implemented"},
       {}},
      {"an unreadable number drops the search", "TERM Fe1 x.y\nGO\n", 0, 0, false, {}, {}},
      {"the sigma read before an unreadable number stays, Max. PE functions too",
       "TERM Fe1 1.6 0.03 x\nTERM Fe1\nGO\n",
       1,
       1,
       true,
       {"M-H bond lengths =  1.600 (.030 )"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    orvex_test::TempFolder folder("orvex-hydex-ins");
    const Outcome r = run(folder, c.instructions);
    EXPECT_EQ(r.window_count(">>>>> Search for terminal H-atom on  Fe1"), c.searches);
    EXPECT_EQ(r.window_count(located), c.located_lines);
    EXPECT_EQ(fs::exists(folder / "m.res"), c.res_written);
    for (const std::string& line : c.window_lines) EXPECT_TRUE(r.window_has(line)) << line;
    // A run that wrote H atoms ends with the words on where they come from.
    std::vector<std::string> messages = c.messages;
    if (c.res_written) messages.push_back(caveat(r.result.written));
    EXPECT_EQ(r.messages, messages);
    EXPECT_EQ(r.result.end, RunEnd::finished);
    EXPECT_FALSE(fs::exists(folder / "hydex.ins"));
  }
}

TEST(HydexInterpreter, TheHydrogenJoinsTheAtomListBeforeHklfAndTheOldResIsKept) {
  orvex_test::TempFolder folder("orvex-hydex-res");
  folder.write("m.res", "old result\n");
  const Outcome r = run(folder, "TERM Fe1 1.6 0.05\nGO\nEND\n");
  ASSERT_GE(r.result.written, 1);
  const std::string res = folder.read("m.res");
  // 1.6 A below the iron, pushed a little further by the carbons around it.
  const auto h = res.find("H1      3   0.50000   0.50000   0.33");
  const auto hklf = res.find("HKLF 4");
  ASSERT_NE(h, std::string::npos) << res;
  ASSERT_NE(hklf, std::string::npos) << res;
  EXPECT_LT(h, hklf);
  EXPECT_LT(hklf, res.find("END"));
  EXPECT_EQ(res.find("\n\n"), std::string::npos);  // the blank line of the .ins is dropped
  ASSERT_FALSE(r.result.backup.empty());
  EXPECT_EQ(orvex_test::read_file(r.result.backup), "old result\n");
  // The listing shows the energy that chose it.
  EXPECT_TRUE(std::any_of(r.listing.begin(), r.listing.end(), [](const std::string& l) {
    return l.find(" Minimised potential energy =") != std::string::npos;
  }));
  // Listing, window and box say that the potential alone placed the atom and that no symmetry image was
  // searched: one H atom here, the iron's.
  ASSERT_EQ(r.result.written, 1);
  EXPECT_EQ(r.messages, std::vector<std::string>{caveat(1)});
  const std::string first =
      "     DODUVU wrote 1 H atom into m.res at the minima of its potential alone: check each position (its bond "
      "length and angles, a difference map) before refining it.";
  const std::string second =
      "     Symmetry equivalents are not searched: a site's neighbours are the atoms of the model as listed, so a "
      "ligand that is only a symmetry image of a listed atom (about a metal on a special position) is left out.";
  for (const auto* lines : {&r.listing, &r.window}) {
    const auto at = std::find(lines->begin(), lines->end(), first);
    ASSERT_NE(at, lines->end());
    ASSERT_NE(at + 1, lines->end());
    EXPECT_EQ(*(at + 1), second);
  }
}

TEST(HydexInterpreter, AnUnknownElementStopsBeforeAnySearchAndKeepsTheInstructions) {
  orvex_test::TempFolder folder("orvex-hydex-element");
  RunModel model = octahedron();
  model.sfac_names[1] = "XQ";
  const Outcome r = run(folder, "TERM Fe1\nGO\n", model);
  EXPECT_EQ(r.result.end, RunEnd::unknown_element);
  EXPECT_EQ(r.messages, std::vector<std::string>{"Unrecognised element :Xq"});
  EXPECT_TRUE(fs::exists(folder / "hydex.ins"));
  EXPECT_FALSE(fs::exists(folder / "m.res"));
}

TEST(HydexInterpreter, JointRefinementListsItsHydrogensAndEndsTheRun) {
  orvex_test::TempFolder folder("orvex-hydex-hloc");
  // Two H atoms near the free corner, refined together; the run ends after them, the TERM after GO unread.
  const Outcome r =
      run(folder, "HLOC 0.55 0.5 0.36 TERM Fe1 1.6 0.05\nHLOC 0.45 0.5 0.36 TERM Fe1\nGO\nTERM Fe1\nGO\n");
  EXPECT_EQ(r.result.end, RunEnd::finished);
  EXPECT_EQ(r.window_count("      Joint H-atom location refinement"), 1);
  EXPECT_EQ(r.window_count("      Refined H-atom positions "), 1);
  EXPECT_EQ(r.window_count(">>>>> Search"), 0);
  EXPECT_FALSE(fs::exists(folder / "hydex.ins"));
  // Hole 1's distances name the other H by its hole label.
  EXPECT_TRUE(std::any_of(r.listing.begin(), r.listing.end(),
                          [](const std::string& l) { return l.rfind("      H......Hl02", 0) == 0; }));
}

TEST(HydexInterpreter, PlotsAreDrawnWithThePlaneAndLevelsSetBeforeThem) {
  READPROPERTIESFILE(orvex_test::data_dir().string());
  orvex_test::TempFolder folder("orvex-hydex-plot");
  const std::string instructions =
      "PLAN Fe1 C1 C3\nGO\nPLOT 0.5 0.5 0.5 EDGE Fe1 C1 2.5\nGO\nCONT 2 150 5 10\nPLOT 0.5 0.5 0.4 TERM Fe1\nGO\n"
      "PLOT 0.5 0.5 0.5 TERM Fe7\nGO\nPLOT 0.5 0.5 0.5 TERM\nGO\n";
  std::vector<PlotRequest> plots;
  std::vector<std::string> window, messages;
  RunOutput out;
  out.listing = [](const std::string&) {};
  out.window = [&](const std::string& l) { window.push_back(l); };
  out.message = [&](const std::string& l) { messages.push_back(l); };
  out.plot = [&](const PotentialField&, const std::vector<std::string>&, const PlotRequest& r, const RunSettings&) {
    plots.push_back(r);
  };
  const RunFiles files{folder.write("m.ins", INS), folder / "m.res", folder / "hydex.ins"};
  run_instructions(octahedron(), instructions, RunSettings{}, files, out);
  ASSERT_EQ(plots.size(), 2u);
  EXPECT_EQ(plots[0].site.kind, 2);
  EXPECT_DOUBLE_EQ(plots[0].scale, 2.5);
  EXPECT_EQ(plots[0].site.neighbours, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(plots[0].contours.levels.size(), 8u);
  // The plane of Fe1, C1 and C3 is the xy plane: its normal, the third axis, lies along z.
  EXPECT_NEAR(std::abs(xtalmath::el(plots[0].orientation.p, 3, 3)), 1.0, 1e-9);
  EXPECT_EQ(plots[1].contours.levels, (std::vector<double>{5, 10}));
  EXPECT_DOUBLE_EQ(plots[1].site.target[0], 1.85);
  EXPECT_EQ(plots[1].line.rfind("PLOT 0.5 0.5 0.4", 0), 0u);
  EXPECT_EQ(messages, std::vector<std::string>{"Atom Fe7 not found in .INS file"});
  EXPECT_EQ(std::count(window.begin(), window.end(), "      ** Incorrect   PLOT instruction"), 2);
}

TEST(HydexInterpreter, NamesAreComparedInOneCase) {
  EXPECT_EQ(normalised_name("RU1"), "Ru1");
  EXPECT_EQ(normalised_name("c12a"), "C12A");
  EXPECT_EQ(normalised_name("cl1 "), "Cl1");
  EXPECT_EQ(normalised_name("H"), "H");
}

}  // namespace
}  // namespace orvex::hydex
