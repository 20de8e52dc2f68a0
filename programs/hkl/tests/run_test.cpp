// Whole runs of hkl on the published structures and on small files that go wrong, with stand-ins for the
// windows that record what reaches them.
#include "hkl/analysis.hpp"

#include <gtest/gtest.h>

#include <gemmi/symmetry.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "orvex_test/hklf_variants.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace hkl {
namespace {

struct Recorder {
  std::vector<std::string> shown;
  std::vector<std::string> reported;
  std::vector<double> progress;
  int panels = 0;
  bool accept = true;
  std::optional<PanelSettings> offered;
  RunWindows windows() {
    RunWindows w;
    w.show = [this](std::string_view line) { shown.emplace_back(line); };
    w.reading_progress = [this](double f) { progress.push_back(f); };
    w.confirm = [this](PanelSettings& s) {
      ++panels;
      offered = s;
      return accept;
    };
    w.report = [this](std::string_view symbol) { reported.emplace_back(symbol); };
    return w;
  }
  bool saw(std::string_view text) const {
    return std::any_of(shown.begin(), shown.end(),
                       [&](const std::string& s) { return s.find(text) != std::string::npos; });
  }
  // A message: a line of its own that begins with these words, no blank before them.
  bool said(std::string_view text) const {
    return std::any_of(shown.begin(), shown.end(), [&](const std::string& s) { return s.starts_with(text); });
  }
};

CommandLine published(const char* name, StepSwitches steps) {
  CommandLine c;
  c.reflections = orvex_test::structure_file(name, "hkl").string();
  c.instructions = orvex_test::structure_file(name, "res").string();
  c.steps = steps;
  return c;
}

struct PublishedGroup {
  const char* name;
  const char* extinction;
  int number;  // of the group the structure was published in
};

class PublishedRun : public testing::TestWithParam<PublishedGroup> {};

TEST_P(PublishedRun, FirstRankedGroupIsThePublishedOne) {
  const PublishedGroup& p = GetParam();
  orvex_test::TempFolder dir("hklrun");
  Recorder rec;
  const RunOutcome out = run_hkl(published(p.name, {false, true, true, true, true}), dir.path(), rec.windows());
  EXPECT_EQ(out.end, RunEnd::finished);
  const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(out.selected);
  ASSERT_NE(sg, nullptr) << out.selected;
  EXPECT_EQ(sg->number, p.number) << out.selected;
  EXPECT_EQ(out.number, p.number);
  EXPECT_EQ(rec.reported, std::vector<std::string>{out.selected});
  EXPECT_EQ(rec.panels, 1);
  EXPECT_FALSE(rec.progress.empty());

  const std::string listing = orvex_test::read_file(dir / "hkl.lst");
  for (const char* heading :
       {" CELL from INS file : ", " Suggested lattice type is P",
        " R(merge) values for all Laue symmetries :", " Examination of systematic weaknesses and enhancements :",
        " Candidate space groups :", "  -->>> Selected space group = "})
    EXPECT_NE(listing.find(heading), std::string::npos) << heading;
  EXPECT_NE(listing.find(" Extinction symbol : " + std::string(p.extinction)), std::string::npos);
  // The window saw what the listing holds.
  EXPECT_TRUE(rec.saw("  -->>> Selected space group = " + out.selected));
}

INSTANTIATE_TEST_SUITE_P(Hkl, PublishedRun,
                         testing::Values(PublishedGroup{"sucrose", "P1211", 4}, PublishedGroup{"p21c", "P121/c1", 14},
                                         PublishedGroup{"alert", "P -", 2}),
                         [](const auto& info) { return std::string(info.param.name); });

// The scale s of the HKLF card, from 0.0001 to 1000, leaves the group the published one (gemmi's number of
// it): the statistics read I and sigma on the scale the file writes them in. At 0.0001 sucrose was P 21/m.
TEST(HklRun, TheCardsScaleLeavesThePublishedGroup) {
  for (const auto& [name, number] : {std::pair<const char*, int>{"sucrose", 4}, {"p21c", 14}}) {
    orvex_test::TempFolder dir("hklscale");
    const std::string ins = orvex_test::read_file(orvex_test::structure_file(name, "res"));
    for (const char* scale : {"0.0001", "0.01", "0.1", "1", "10", "1000"}) {
      const std::string card = std::string("HKLF 4 ") + scale;
      SCOPED_TRACE(std::string(name) + ": " + card);
      CommandLine c = published(name, {false, true, true, true, true});
      c.instructions = dir.write(std::string(name) + ".ins", orvex_test::with_hklf_card(ins, card)).string();
      Recorder rec;
      const RunOutcome out = run_hkl(c, dir.path(), rec.windows());
      EXPECT_EQ(out.end, RunEnd::finished);
      const gemmi::SpaceGroup* sg = gemmi::find_spacegroup_by_name(out.selected);
      ASSERT_NE(sg, nullptr) << out.selected;
      EXPECT_EQ(sg->number, number) << out.selected;
    }
  }
}

// A copy of sucrose.hkl with an intensity that is no number after line 7, one that no record's columns
// hold after it, and garbage in place of the record at line 50001: each is named and left out, every
// other reflection is read, and the group is still P 21.
TEST(HklRun, RecordsThatCannotBeUsedAreNamedAndLeftOut) {
  orvex_test::TempFolder dir("hklrun");
  const std::string published_hkl = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < published_hkl.size();) {
    const std::size_t end = published_hkl.find('\n', at);
    lines.push_back(published_hkl.substr(at, end - at + 1));
    at = end == std::string::npos ? published_hkl.size() : end + 1;
  }
  lines[49998] = "garbled by a copy that went wrong\n";  // line 50001 once the two are in
  lines.insert(lines.begin() + 7, {"   1   1   1     nan    1.00   1\n", "   1   1   11.00E+30    1.00   1\n"});
  std::string text;
  for (const std::string& l : lines) text += l;
  dir.write("sucrose.hkl", text);
  CommandLine c = published("sucrose", {false, true, true, true, true});
  c.reflections = "sucrose.hkl";
  Recorder rec;
  const RunOutcome out = run_hkl(c, dir.path(), rec.windows());
  EXPECT_EQ(out.end, RunEnd::finished);
  EXPECT_EQ(out.number, 4) << out.selected;
  for (const char* named : {"sucrose.hkl line 8: the intensity \"     nan\" is not a finite number",
                            "sucrose.hkl line 9: the intensity \"1.00E+30\" does not fit the record's columns",
                            "sucrose.hkl line 50001: cannot read \"garb\" as an integer (I4)",
                            "3 records of sucrose.hkl could not be used and were left out"})
    EXPECT_TRUE(rec.said(named)) << named;
  const std::string listing = orvex_test::read_file(dir / "hkl.lst");
  EXPECT_NE(listing.find("    119064 reflections read from file : sucrose.hkl"), std::string::npos)
      << listing.substr(0, 600);
  EXPECT_NE(listing.find(" sucrose.hkl line 50001: "), std::string::npos);
}

TEST(HklRun, AutoKeepsTheWindowToTheMergeHeadingAndCancelEndsTheStep) {
  orvex_test::TempFolder dir("hklrun");
  Recorder rec;
  rec.accept = false;
  const RunOutcome out = run_hkl(published("p21c", {true, false, false, true, true}), dir.path(), rec.windows());
  EXPECT_EQ(out.end, RunEnd::finished);
  EXPECT_TRUE(out.selected.empty());
  EXPECT_TRUE(rec.reported.empty());
  EXPECT_EQ(rec.shown, laue_heading_lines());
  // The panel was offered what the steps found, though the centring step was not asked for.
  ASSERT_TRUE(rec.offered);
  EXPECT_EQ(rec.offered->lattice, Lattice::P);
  EXPECT_EQ(LAUE_CLASSES[static_cast<std::size_t>(rec.offered->laue)].name, "2/m");
  EXPECT_EQ(rec.offered->flags[11], 1);
  const std::string listing = orvex_test::read_file(dir / "hkl.lst");
  EXPECT_NE(listing.find(" Reflection class  <0 k 0>"), std::string::npos);
  EXPECT_EQ(listing.find(" Candidate space groups :"), std::string::npos);
  EXPECT_EQ(listing.find("Suggested lattice type"), std::string::npos);
}

TEST(HklRun, InputsThatStopTheRunLeaveTheListingAlone) {
  orvex_test::TempFolder dir("hklrun");
  const std::string cell = "CELL 0.71073 10 10 10 90 90 90\n";
  const std::string two = "   1   0   0  100.00    2.00\n   0   1   0   90.00    2.00\n";
  struct Case {
    const char* what;
    std::string ins_name, ins, hkl;
    RunEnd end;
    const char* shown;
  } cases[] = {
      {"no CELL card", "a.ins", "TITL x\nHKLF 4\n", two, RunEnd::no_cell, "CELL card not found in INS file a.ins"},
      // Bytes that are no instructions at all, and a CELL card whose numbers do not read: the file is named.
      {"no instructions at all", "a.ins", std::string("\x01\xff\x7f\n\x80\x02\n\x00\x10ZERR\n", 14), two,
       RunEnd::no_cell, "CELL card not found in INS file a.ins"},
      {"a CELL card that cannot be read", "a.ins", "TITL x\nCELL 0.71073 ten 8.7 10.8 90 103 90\n", two,
       RunEnd::no_cell, "a.ins, line 2: the CELL card cannot be read: ten is not a number"},
      {"a letter in an edge", "a.ins", "TITL x\nCELL 0.71073 7.7x60 8.7 10.8 90 103 90\n", two, RunEnd::no_cell,
       "a.ins, line 2: the CELL card cannot be read: 7.7x60 is not a number"},
      {"a CELL card short of its numbers", "a.ins", "TITL x\nCELL 0.71073 7.7 8.7 10.8 90 103\n", two, RunEnd::no_cell,
       "a.ins, line 2: the CELL card cannot be read"},
      {"no instruction file", "missing.ins", "", two, RunEnd::no_instructions,
       "The instruction file missing.ins is not there (nor in other capitals)"},
      {"no instruction file named", "", "", two, RunEnd::no_instructions,
       "No instruction file named for a.hkl: hkl takes the reflection file first (name.hkl) and finds name.ins "
       "beside it, or the instruction file named after the reflection file"},
      {"impossible theta", "a.ins", "CELL 1.5418 10 10 10 90 90 90\n", "  13   0   0   10.00    1.00\n",
       RunEnd::impossible_theta,
       "Check wavelength !! -  impossible theta for d  13   0   0 (a.hkl, line 1: d = 0.7692 A, less than half the "
       "wavelength 1.5418 A of the CELL card, a.ins, line 1)"},
      {"no reflection", "a.ins", cell, "garbage\n", RunEnd::no_reflections, "No reflections could be read from a.hkl"},
      // Numbers no crystal has: every theta would be 0 and the resolution infinite, or nothing would fit the
      // listing's fields.
      {"negative cell edge", "a.ins", "TITL x\nCELL 0.71073 -7.7 8.7 10.8 90 103 90\n", two, RunEnd::bad_cell,
       "The CELL card of a.ins (line 2) gives no cell (a cell edge of 0 or less: a = -7.7)"},
      {"cell edge of 1e30", "a.ins", "CELL 0.71073 1e30 8.7 10.8 90 103 90\n", two, RunEnd::bad_cell,
       "The CELL card of a.ins (line 1) gives no cell (a cell edge of 10000 A or more: a = 1e+30)"},
      {"flat cell", "a.ins", "CELL 0.71073 10 10 10 120 120 120\n", two, RunEnd::bad_cell,
       "The CELL card of a.ins (line 1) gives no cell (cell angles that close no cell: alpha = 120, beta = 120, gamma "
       "= "
       "120)"},
      {"wavelength 0", "a.ins", "CELL 0 7.7 8.7 10.8 90 103 90\n", two, RunEnd::bad_cell,
       "The wavelength 0 A on the CELL card of a.ins (line 1) is not above 0 A"},
      // The model reader's bounds and words: a wavelength no single-crystal work uses, an angle of 0.
      {"wavelength 11 A", "a.ins", "CELL 11 7.7 8.7 10.8 90 103 90\n", two, RunEnd::bad_cell,
       "The wavelength 11 A on the CELL card of a.ins (line 1) is beyond 10 A"},
      {"beta 0", "a.ins", "CELL 0.71073 7.7 8.7 10.8 90 0 90\n", two, RunEnd::bad_cell,
       "The CELL card of a.ins (line 1) gives no cell (a cell angle outside 0 to 180 degrees: beta = 0)"},
      {"the end record first", "a.ins", cell, "   0   0   0    0.00    0.00\n" + two, RunEnd::no_reflections,
       "No reflections could be read from a.hkl: its line 1 is the end record 0 0 0, and 2 lines follow it unread"},
      {"the last CELL card counts", "a.ins", cell + "CELL 0.71073 -1 10 10 90 90 90\n", two, RunEnd::bad_cell,
       "The CELL card of a.ins (line 2) gives no cell (a cell edge of 0 or less: a = -1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("hkl.lst", "earlier listing\n");
    if (!c.ins.empty()) dir.write(c.ins_name, c.ins);
    dir.write("a.hkl", c.hkl);
    CommandLine command{"a.hkl", c.ins_name, false, {false, true, true, true, true}};
    Recorder rec;
    EXPECT_EQ(run_hkl(command, dir.path(), rec.windows()).end, c.end);
    EXPECT_TRUE(rec.said(c.shown)) << (rec.shown.empty() ? std::string() : rec.shown.back());
    EXPECT_EQ(orvex_test::read_file(dir / "hkl.lst"), "earlier listing\n");
  }
  CommandLine absent{"none.hkl", "a.ins", false, {}};
  dir.write("a.ins", cell);
  Recorder rec;
  EXPECT_EQ(run_hkl(absent, dir.path(), rec.windows()).end, RunEnd::no_reflections);
  EXPECT_TRUE(rec.said("Cannot open the reflection file none.hkl"));
  // A file named alone that is not there: that it is missing is said, not that it names no instruction file;
  // the listing stays. An instruction file named alone is said by the reflection file it stands for.
  const std::string takes =
      " is not there: hkl takes the reflection file first (name.hkl) and finds name.ins beside it";
  // The name stays as it was typed: "sucrose", not "Sucrose" (another file).
  for (const auto& [named, said] :
       {std::pair{(dir / "nowhere" / "x.hkl").string(), (dir / "nowhere" / "x.hkl").string() + takes},
        std::pair{std::string("data.refl"), "data.refl" + takes}, std::pair{std::string("b.ins"), "b.hkl" + takes},
        std::pair{std::string("sucrose"), "sucrose" + takes}}) {
    SCOPED_TRACE(named);
    dir.write("b.ins", cell);
    Recorder none;
    EXPECT_EQ(run_hkl(*parse_command_line({named}), dir.path(), none.windows()).end, RunEnd::no_reflections);
    EXPECT_TRUE(none.said(said)) << (none.shown.empty() ? std::string() : none.shown.back());
    EXPECT_EQ(orvex_test::read_file(dir / "hkl.lst"), "earlier listing\n");
  }
}

// A file named alone that is there but names no instruction file of its own: where it is no reflection file at
// all (the project's struct.cif), that is what is said, not that no instruction file was named; a reflection
// file of another name lacks only its instruction file. The listing stays as it was.
TEST(HklRun, AFileNamedAloneIsSaidToBeNoReflectionFileWhenItIsNone) {
  orvex_test::TempFolder dir("hklrun");
  const std::string takes = "hkl takes the reflection file first (name.hkl) and finds name.ins beside it";
  dir.write("hkl.lst", "earlier listing\n");
  dir.write("struct.cif",
            "data_sucrose\n_chemical_formula_sum 'C12 H22 O11'\n_exptl_crystal_colour colourless\n"
            "_exptl_crystal_size_max 0.30\n");
  dir.write("empty.dat", "");
  dir.write("data.refl", "   1   0   0  100.00    2.00\n   0   1   0   90.00    2.00\n");
  struct Case {
    const char* named;
    RunEnd end;
    std::string said;
  } cases[] = {
      {"struct.cif", RunEnd::no_reflections,
       "struct.cif is no SHELX reflection file: no line of it reads as a reflection (h k l I sigma). " + takes},
      {"empty.dat", RunEnd::no_reflections,
       "empty.dat is no SHELX reflection file: no line of it reads as a reflection (h k l I sigma). " + takes},
      {"data.refl", RunEnd::no_instructions, "No instruction file named for data.refl: " + takes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.named);
    Recorder rec;
    EXPECT_EQ(run_hkl(*parse_command_line({c.named}), dir.path(), rec.windows()).end, c.end);
    EXPECT_TRUE(rec.said(c.said)) << (rec.shown.empty() ? std::string() : rec.shown.back());
    EXPECT_EQ(orvex_test::read_file(dir / "hkl.lst"), "earlier listing\n");
  }
}

// The files as they are in the folder: a name typed that is not there is said to be missing, the file that is
// there is named as it is spelled, and a file found in other capitals is said to be the one taken. Each line
// once, and the listing names the file read.
TEST(HklRun, FilesAreNamedAsTheFolderSpellsThem) {
  const std::string takes = "hkl takes the reflection file first (name.hkl) and finds name.ins beside it";
  const std::string two = "   1   0   0  100.00    2.00\n   0   1   0   90.00    2.00\n";
  struct Case {
    const char* what;
    std::vector<std::string> typed;
    bool with_ins;
    RunEnd end;
    std::vector<std::string> shown;  // the lines before the listing's, in order
  } cases[] = {
      {"a project's name in other capitals",
       {"Sucrose"},
       false,
       RunEnd::no_reflections,
       {"Sucrose is not there: " + takes + "; sucrose.hkl is there"}},
      {"the reflection file in capitals, no instruction file",
       {"SUCROSE.HKL"},
       false,
       RunEnd::no_instructions,
       {"SUCROSE.HKL is not there: sucrose.hkl is taken",
        "SUCROSE.ins is not there (nor in other capitals): " + takes}},
      {"both files in capitals",
       {"SUCROSE.HKL", "-s"},
       true,
       RunEnd::finished,
       {"SUCROSE.HKL is not there: sucrose.hkl is taken", "SUCROSE.ins is not there: sucrose.ins is taken"}},
      {"spelled as they are", {"sucrose.hkl", "-s"}, true, RunEnd::finished, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    orvex_test::TempFolder dir("hklrun");
    dir.write("sucrose.hkl", two);
    if (c.with_ins) dir.write("sucrose.ins", "CELL 0.71073 10 11 12 90 90 90\n");
    Recorder rec;
    EXPECT_EQ(run_hkl(*parse_command_line(c.typed), dir.path(), rec.windows()).end, c.end);
    const std::vector<std::string> before(rec.shown.begin(),
                                          rec.shown.begin() + std::min(rec.shown.size(), c.shown.size()));
    EXPECT_EQ(before, c.shown);
    if (c.end != RunEnd::finished) {
      EXPECT_EQ(rec.shown.size(), c.shown.size());
      EXPECT_FALSE(std::filesystem::exists(dir / "hkl.lst"));
      continue;
    }
    EXPECT_NE(orvex_test::read_file(dir / "hkl.lst").find("reflections read from file : sucrose.hkl\n"),
              std::string::npos);
  }
}

TEST(HklRun, AnInstructionFileNamedAloneTakesTheReflectionFileBesideIt) {
  orvex_test::TempFolder dir("hklrun");
  const std::filesystem::path data = orvex_test::structure_file("sucrose", "hkl").parent_path();
  dir.write("sucrose.ins", orvex_test::read_file(data / "sucrose.res"));
  dir.write("sucrose.hkl", orvex_test::read_file(data / "sucrose.hkl"));
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"sucrose.ins", "-s", "-l", "-r", "-g"},
        std::vector<std::string>{"sucrose.ins", "sucrose.hkl", "-s", "-l", "-r", "-g"},
        std::vector<std::string>{"sucrose.hkl", "-s", "-l", "-r", "-g"}}) {
    SCOPED_TRACE(words.size());
    Recorder rec;
    EXPECT_EQ(run_hkl(*parse_command_line(words), dir.path(), rec.windows()).end, RunEnd::finished)
        << (rec.shown.empty() ? std::string() : rec.shown.back());
    // P 21, as published (Acta Cryst. sucrose: monoclinic, P 1 21 1).
    ASSERT_EQ(rec.reported.size(), 1u);
    EXPECT_EQ(gemmi::find_spacegroup_by_name(rec.reported.front())->number, 4);
  }
}

TEST(HklRun, HeaderOnlyWithoutOptionsAndTheCellFileForHklIsRemoved) {
  orvex_test::TempFolder dir("hklrun");
  dir.write("x.hkl", "   1   0   0  100.00    2.00\n   0   1   0   90.00    2.00\n");
  dir.write("hkltool.ins", "CELL 0.71073 10 11 12 90 90 90\n");
  dir.write("tolerances", "3.0 2.0 0.15 0.12\n");
  const std::optional<CommandLine> command = parse_command_line({"x.hkl", "HKLTOOL.INS"});
  ASSERT_TRUE(command);
  // The name is matched without regard to case; this file system keeps it as orvex32 wrote it.
  CommandLine c = *command;
  c.instructions = "hkltool.ins";
  Recorder rec;
  EXPECT_EQ(run_hkl(c, dir.path(), rec.windows()).end, RunEnd::finished);
  EXPECT_FALSE(std::filesystem::exists(dir / "hkltool.ins"));
  const std::string listing = orvex_test::read_file(dir / "hkl.lst");
  EXPECT_EQ(listing,
            "\n CELL from INS file :   10.0000  11.0000  12.0000   90.000   90.000   90.000\n"
            "         2 reflections read from file : x.hkl\n"
            "         2 reflections for which storage was allocated,\n\n");
  EXPECT_EQ(rec.shown.size(), 5u);
  EXPECT_EQ(rec.panels, 0);
}

}  // namespace
}  // namespace hkl
