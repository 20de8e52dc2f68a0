// The KOB command file: its cards for the sucrose crystal (P2(1), C12H22O11, Z = 2) worked out by hand
// from the published cell and contents, the checks of the panel's values, the reflection files the panel
// offers and KOB97's configuration file.
#include "orvex/refine/kob_command_file.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "orvex/model/element_table.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

// The panel's cell with one of its six numbers changed.
void set_cell(KobPanelValues& v, std::size_t k, double x) {
  // The cell is rebuilt from all six numbers, so the other five stay as they were. Index 0 to 2
  // picks an edge and 3 to 5 an angle, and nothing checks the range of k.
  std::array<double, 6> p = v.cell.parameters();
  p[k] = x;
  v.cell = xtalmath::UnitCell(p);
}

// The indent of the cards that belong to a % block. The expected texts spell it out because the
// cards are compared character by character.
const std::string nine(9, ' ');

// Fills s with blanks on the right to n characters. s must not be longer than n: the unsigned
// difference would wrap round and the string constructor would throw.
std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

class KobCommandFile : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite. The space group table is global to the process,
  // so it is loaded only when it is still empty.
  static void SetUpTestSuite() {
    READPROPERTIESFILE(orvex_test::data_dir().string());
    if (SPACEGROUP_TABLE.count() == 0) load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE);
  }
  // Sucrose as the panel shows it for the project: the published cell, the model's SFAC and UNIT.
  static KobPanelValues sucrose() {
    // The contents are the formula times Z: 2 x C12H22O11 gives 24, 44 and 22. Elements and
    // numbers stand in fields of five characters, the form that kob_model_contents returns for the
    // same model.
    KobPanelValues v;
    v.cell = xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);
    v.elements = "C    H    O    ";
    v.contents = "24   44   22   ";
    v.space_group = "P2(1)";
    v.reflection_file = "sucrose.hkl";
    return v;
  }
  static KobProjectNames names() { return {"sucrose", "DK_Zucker2_0m_a.res in P2(1)", "sucrose.res"}; }
  // Runs the panel's check and then builds the cards from the data it accepted. v is taken by
  // value because the check rewrites its space group. Refused values fail the test through EXPECT
  // and give an empty list, since ASSERT cannot be used in a function that returns a value.
  static std::vector<std::string> cards(KobPanelValues v, int version = 92) {
    KobCheck check = check_kob_values(v, version);
    EXPECT_TRUE(check.data) << check.message;
    if (!check.data) return {};
    return kob_command_cards(*kob_program(version), *check.data, names());
  }
};

// Compares the whole file, so order, trailing blanks and fixed widths count. The cell is rounded
// to three decimals (8.6638 becomes 8.664, 10.8118 becomes 10.812), and P2(1) is written as the
// full symbol P 1 21 1.
TEST_F(KobCommandFile, SucroseCardsOfTheStandardLevel) {
  const std::vector<std::string> expected = {
      "%window",
      "%structure    sucrose ",
      "%init",
      "%job   " + pad("DK_Zucker2_0m_a.res in P2(1)", 72),
      "%data",
      nine + "Cell      7.716   8.664  10.812  90.000 102.982  90.000",
      nine + "Space   P 1 21 1  ",
      nine + "Content   C 24 H 44 O 22",
      nine + "Rhomax    0.250",
      nine + "Reflections   " + pad("sucrose.hkl", 80),
      nine + "Format  (3i4,2f8.0)",
      nine + "Fosquare    ",
      "%normal",
      "%invariants",
      "%phase",
      "%fourier",
      "%export",
      nine + "shelx  " + pad("sucrose.res", 80),
      "%end",
  };
  EXPECT_EQ(cards(sucrose()), expected);
}

// Covers what follows %invariants. For version 92, level 2 adds Minfom and Random, level 3 drops
// Minfom and puts Cochran before %phase, and level 4 adds a seed and a count after Random. Version
// 97 has %menu where 92 has %export. Versions 2 and 4 end right after %phase, and version 2 does
// so even at level 4.
TEST_F(KobCommandFile, LevelsAndVersionsChooseThePhasingBlock) {
  const std::string tail = nine + "shelx  " + pad("sucrose.res", 80);
  struct Case {
    int version;
    int level;
    std::vector<std::string> after_invariants;
  } cases[] = {
      {92, 2, {"%phase", nine + "Minfom 0.9", nine + "Random", "%fourier", "%export", tail, "%end"}},
      {92, 3, {nine + "Cochran", "%phase", nine + "Random", "%fourier", "%export", tail, "%end"}},
      {92,
       4,
       {nine + "Cochran", "%phase", nine + "Seed 9437", nine + "Random 250", "%fourier", "%export", tail, "%end"}},
      {97, 1, {"%phase", "%fourier", "%menu  ", tail, "%end"}},
      {2, 4, {"%phase", "%end"}},
      {4, 1, {"%phase", "%end"}},
  };
  for (const Case& c : cases) {
    KobPanelValues v = sucrose();
    v.level = c.level;
    const std::vector<std::string> all = cards(v, c.version);
    const auto at = std::find(all.begin(), all.end(), "%invariants");
    // Stops here when the card is absent, or when the values were refused and the list is empty;
    // at + 1 below would otherwise step past the end.
    ASSERT_NE(at, all.end());
    EXPECT_EQ(std::vector<std::string>(at + 1, all.end()), c.after_invariants) << c.version << " level " << c.level;
  }
}

TEST_F(KobCommandFile, TheLimitTheDataTypeAndTheContents) {
  // Gives the first card that starts with the indent and head, or "(none)", so that a card left
  // out can be expected like any other value.
  const auto line = [](const std::vector<std::string>& all, const std::string& head) -> std::string {
    for (const std::string& l : all)
      if (l.rfind(nine + head, 0) == 0) return l;
    return "(none)";
  };
  // Rhomax is s squared and at most 1: 0.5 gives 0.250 and 0.8 gives 0.640, while 1.2 would give
  // 1.44 and is held at 1.000. Zero and negative limits also give 1.000, so -0.3 does not become
  // 0.090. With use_all_data set the card is left out.
  struct Case {
    double s;
    int use_all;
    std::string rhomax;
  } limits[] = {{0.5, 0, nine + "Rhomax    0.250"},  {0.8, 0, nine + "Rhomax    0.640"},
                {1.2, 0, nine + "Rhomax    1.000"},  {0.0, 0, nine + "Rhomax    1.000"},
                {-0.3, 0, nine + "Rhomax    1.000"}, {0.5, 1, "(none)"}};
  for (const Case& c : limits) {
    KobPanelValues v = sucrose();
    v.s = c.s;
    v.use_all_data = c.use_all;
    EXPECT_EQ(line(cards(v), "Rhomax"), c.rhomax) << c.s;
  }

  KobPanelValues f = sucrose();
  f.data_type = 0;
  const std::vector<std::string> f_cards = cards(f);
  // Card 11 is the Fosquare card of the standard file. For data type 0 it stays in place as blanks
  // of the same length, 9 + 12 = 21, so the cards after it do not move up.
  EXPECT_EQ(f_cards[11], std::string(21, ' '));

  // A comma separates elements as a blank does. Numbers lose their fraction (12.4 gives 12) and
  // are at least 1, so 0.3, -2 and -2.5 all give 1. CL becomes Cl, but the single letters c and s
  // keep their case.
  KobPanelValues counts = sucrose();
  counts.elements = "c CL N,s";
  counts.contents = "12.4 0.3 -2 -2.5";
  EXPECT_EQ(line(cards(counts), "Content"), nine + "Content   c 12 Cl 1 N 1 s 1");
}

// Each case spoils one value of the sucrose panel. A group that fails leaves "?" in the panel,
// while one that is recognised is rewritten as P21 even when a later value is refused, which shows
// that the group is settled first. The message quotes only the first 10 characters of an unknown
// symbol. An angle of 140 passes and 140.01 does not.
TEST_F(KobCommandFile, ChecksInTheOrderTheUserMeetsThem) {
  struct Case {
    std::string what;
    void (*change)(KobPanelValues&);
    std::string message;  // "" with accepted false: back to the panel without a message
    bool accepted;
    std::string space_group_after;
  } cases[] = {
      {"no group", [](KobPanelValues& v) { v.space_group = " ? "; }, "Must give a space group symbol", false, "?"},
      {"blank group", [](KobPanelValues& v) { v.space_group = "   "; }, "Must give a space group symbol", false, "?"},
      {"unknown group", [](KobPanelValues& v) { v.space_group = "Q 9"; }, "Unrecognised space group symbol  =>  Q 9",
       false, "?"},
      {"long unknown group", [](KobPanelValues& v) { v.space_group = "P 21/q 21/q 2"; },
       "Unrecognised space group symbol  =>  P 21/q 21/", false, "?"},
      {"no elements", [](KobPanelValues& v) { v.elements = "?"; }, "Must give at least one element type and number",
       false, "P21"},
      {"no numbers", [](KobPanelValues& v) { v.contents = "  "; }, "Must give at least one element type and number",
       false, "P21"},
      {"unequal", [](KobPanelValues& v) { v.contents = "24 44"; }, "Must be matching no. of elements and cell contents",
       false, "P21"},
      {"unreadable number", [](KobPanelValues& v) { v.contents = "24 x4 22"; }, "", false, "P21"},
      {"unknown element", [](KobPanelValues& v) { v.elements = "C H Xq"; }, "", false, "P21"},
      {"zero cell", [](KobPanelValues& v) { v.cell = xtalmath::UnitCell(0, 0, 0, 0, 0, 0); },
       "Incorrect unit cell parameters", false, "P21"},
      {"a of 1", [](KobPanelValues& v) { set_cell(v, 0, 1.0); }, "Unit cell length too small", false, "P21"},
      {"b of 1e30", [](KobPanelValues& v) { set_cell(v, 1, 1e30); },
       "Unit cell length too large: an edge is at most 10000 A", false, "P21"},
      {"c of 10001", [](KobPanelValues& v) { set_cell(v, 2, 10001.0); },
       "Unit cell length too large: an edge is at most 10000 A", false, "P21"},
      {"a not a number", [](KobPanelValues& v) { set_cell(v, 0, std::nan("")); }, "Incorrect unit cell parameters",
       false, "P21"},
      {"angle 40", [](KobPanelValues& v) { set_cell(v, 4, 40.0); }, "Unacceptable unit cell angle", false, "P21"},
      {"angle 140.01", [](KobPanelValues& v) { set_cell(v, 3, 140.01); }, "Unacceptable unit cell angle", false, "P21"},
      {"angle 140", [](KobPanelValues& v) { set_cell(v, 4, 140.0); }, "", true, "P21"},
      // Three angles of 130 degrees each pass the range check but close no cell.
      {"no lattice", [](KobPanelValues& v) { v.cell = xtalmath::UnitCell(9, 9, 9, 130, 130, 130); },
       "Incorrect unit cell parameters", false, "P21"},
      {"21 of each",
       [](KobPanelValues& v) {
         // The two lists have the same length, 21, so the matching check passes and the limit on
         // the number of types is what gets tested.
         v.elements = "C H O N S P F Cl Br I B Si Se Na K Li Mg Ca Fe Co Ni";
         v.contents = "1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20 21";
       },
       "", true, "P21"},
  };
  for (const Case& c : cases) {
    KobPanelValues v = sucrose();
    c.change(v);
    const KobCheck check = check_kob_values(v);
    // Acceptance is compared apart from the message because an empty message does not mean
    // success: an unreadable number and an unknown element are refused without one.
    EXPECT_EQ(check.data.has_value(), c.accepted) << c.what;
    EXPECT_EQ(check.message, c.message) << c.what;
    EXPECT_EQ(v.space_group, c.space_group_after) << c.what;
    if (c.what == "21 of each" && check.data) {
      // The 21st type is dropped without a message and the first check still accepts the panel.
      EXPECT_EQ(check.data->elements.size(), 20u);
    }
  }
}

// Each symbol and number is left-aligned in a field of five characters. A model without types
// gives "?" in both fields, which check_kob_values treats as nothing entered.
TEST_F(KobCommandFile, TheModelsTypesFillTheElementFields) {
  const KobModelContents m = kob_model_contents({"C", "H", "O"}, {24, 44, 22});
  EXPECT_EQ(m.elements, "C    H    O    ");
  EXPECT_EQ(m.contents, "24   44   22   ");
  const KobModelContents none = kob_model_contents({}, {});
  EXPECT_EQ(none.elements, "?");
  EXPECT_EQ(none.contents, "?");
}

// The list is filled only when there is a choice to make, and selected counts from 1. The given
// name is matched without regard to case and returned as the file spells it; without a match the
// first file is taken. xd.hkl gives way to another file but is used when it stands alone, and with
// no files the given name is kept.
TEST(KobPanelFiles, ReflectionFilesOffered) {
  struct Case {
    std::vector<std::string> files;
    std::string given;
    std::vector<std::string> list;
    int selected;
    std::string name;
  } cases[] = {
      {{"a.hkl", "xd.hkl"}, "abc.hkl", {}, 1, "a.hkl"},
      {{"xd.hkl"}, "abc.hkl", {}, 1, "xd.hkl"},
      {{"a.hkl", "b.hkl", "c.hkl"}, "b.hkl", {"a.hkl", "b.hkl", "c.hkl"}, 2, "b.hkl"},
      {{"a.hkl", "b.hkl", "c.hkl"}, "z.hkl", {"a.hkl", "b.hkl", "c.hkl"}, 1, "a.hkl"},
      {{"a.hkl", "B.hkl"}, "b.HKL", {"a.hkl", "B.hkl"}, 2, "B.hkl"},
      {{}, "abc.hkl", {}, 1, "abc.hkl"},
  };
  for (const Case& c : cases) {
    const KobReflectionChoice r = kob_reflection_choice(c.files, c.given);
    EXPECT_EQ(r.list, c.list) << c.given;
    EXPECT_EQ(r.selected, c.selected) << c.given;
    EXPECT_EQ(r.name, c.name) << c.given;
  }
}

// wkob92 names its files after the one word of its %structure card, the project name's first 8
// characters: a blank among them would cut the name, and the front end says so before the run.
TEST(KobPanelFiles, ProjectNamesThatKob92CannotTake) {
  struct Case {
    const char* name;
    bool refused;
  };
  // Blanks around the name do not count, but those within its first 8 characters do: "abcdefg h"
  // is refused because its eighth character is the blank. A tab counts as a blank.
  const Case cases[] = {
      {"sucrose", false},           {"a;b$(touch_x)", false},  // no shell sees the name: only blanks cut it
      {"abcdefgh and more", false},                            // the card holds "abcdefgh", one word
      {"  padded  ", false},        {"a;b $(touch x)", true}, {"my xtal", true},
      {"abcdefg h", true},          {"tab\there", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fault = kob92_name_fault(c.name);
    EXPECT_EQ(!fault.empty(), c.refused) << fault;
    if (c.refused) {
      // The message quotes the project name in full, not cut to 8 characters; the wording after it
      // is left open.
      EXPECT_TRUE(fault.starts_with("KOB92 cannot run on the project \"" + std::string(c.name) + "\"")) << fault;
    }
  }
}

// The resolution is 1 / (2s) to three decimals: s = 0.6 gives 1 / 1.2 = 0.833.
TEST(KobPanelFiles, ResolutionBesideTheLimit) {
  EXPECT_EQ(kob_resolution_text(0.5), "1.000");
  EXPECT_EQ(kob_resolution_text(0.6), "0.833");
  EXPECT_EQ(kob_resolution_text(0.05), "10.000");
}

// The answer is the name as spelled on disk, which a file system that tells case apart needs for
// opening it. A name with a folder part finds nothing.
TEST(KobPanelFiles, TypedNamesFindTheFileWhateverTheirCase) {
  orvex_test::TempFolder folder("kobfiles");
  folder.write("Sucrose.HKL", "x");
  folder.write("other.hkl", "x");
  EXPECT_EQ(kob_existing_file(folder.path(), "sucrose.hkl"), "Sucrose.HKL");
  EXPECT_EQ(kob_existing_file(folder.path(), "OTHER.HKL"), "other.hkl");
  EXPECT_EQ(kob_existing_file(folder.path(), "other.hkl"), "other.hkl");
  EXPECT_EQ(kob_existing_file(folder.path(), "missing.hkl"), std::nullopt);
  EXPECT_EQ(kob_existing_file(folder.path(), "../kobfiles/other.hkl"), std::nullopt);
}

// The folder is padded to 255 characters and the font name to 80. The last line holds nine tenths
// of the screen size, rounded: 1280 gives 1152, and 1024 gives 921.6, written as 922.
TEST(KobPanelFiles, KobWareConfiguration) {
  const std::string text = kobware_cfg_text("/opt/kob97", "/data/sucrose", "Lucida Console", 1280, 1024);
  const std::string expected = "/opt/kob97\n" + pad("/data/sucrose", 255) + "\nkob97.ins\nkob97.lst\n 18  7" +
                               pad("Lucida Console", 80) + "\n 15  6Courier\n  0 1152  922\n";
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace orvex
