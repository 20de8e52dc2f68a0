// Solve > KOB on the sucrose project: the control panel writes the command file (cards worked out by hand
// from the published cell, space group and contents), refused values bring it back with their message,
// Cancel writes nothing; KOB92 is started as the real wkob92 (which runs the data and normalisation of
// the file) and, where a run must leave a solution, as a stand-in whose results file becomes the model;
// KOB97, KOB2002 and KOB2004 are started as the outside stand-in with their files and arguments.
#include "orvex/refine/kob_windows.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex_test/structure_match.hpp"
#include "parst_pictures.hpp"
#include "computed_data.hpp"

// Qt after the suite's headers: its "slots" keyword would take their members' name.
#include <QApplication>
#include <QLabel>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

const std::string nine(9, ' ');

std::string pad(const std::string& s, std::size_t n) { return s + std::string(n - s.size(), ' '); }

// kob92.ins for the project "abc" of sucrose at the panel's defaults, one card a line.
std::string sucrose_kob92(const std::string& rhomax, const std::string& data_type, const std::string& phasing) {
  return "%window\n%structure    abc     \n%init\n%job   " + pad("DK_Zucker2_0m_a.res in P2(1)", 72) + "\n%data\n" +
         nine + "Cell      7.716   8.664  10.812  90.000 102.982  90.000\n" + nine + "Space   P 1 21 1  \n" + nine +
         "Content   C 24 H 44 O 22\n" + rhomax + nine + "Reflections   " + pad("abc.hkl", 80) + "\n" + nine +
         "Format  (3i4,2f8.0)\n" + nine + pad(data_type, 12) + "\n%normal\n%invariants\n" + phasing +
         "%fourier\n%export\n" + nine + "shelx  " + pad("abc.res", 80) + "\n%end\n";
}

// wkob92 driven as its user: the export's molecular display and then the end page each wait for their
// Quit button, which Enter presses (each press counts, whenever it comes); then the closing message. The program
// solves the structure before its windows come, which takes longer than a wait's usual ten seconds on a busy machine.
const std::string kWkob92Script =
    "wait \"KOB92 Status Window\" 60000\n# the molecular display of the export\nkey Enter\n# the end page\nkey Enter\n"
    "wait \"KOB92 Reference\" 60000\npress OK\n";

class KobWindows : public test::FrontEndWindows {
 protected:
  void SetUp() override {
    FrontEndWindows::SetUp();
    use_structure("sucrose");
    OPTION_FLAGS[option::ProgramLocking] = 1;
    CRYSTAL_INFO = CrystalInfo{};
    home_ = root_ / "home";
    fs::create_directories(home_);
    write(home_ / "orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() +
                                   "\nStructureName=abc\nStructureDirectory=" + folder_.string() + "\n");
  }
  void program(const std::string& name, const std::string& target) { fs::create_symlink(target, root_ / "bin" / name); }
  // The project as it stands before a solution: its crystal data, no atoms.
  void unsolved_ins() {
    write(folder_ / "abc.ins",
          "TITL DK_Zucker2_0m_a.res in P2(1)\nCELL  0.71073   7.7160   8.6638  10.8118   90.000  102.982   90.000\n"
          "ZERR    2.000   0.0027   0.0024   0.0037    0.000    0.009    0.000\nLATT -1\nSYMM -X, 1/2+Y, -Z\n"
          "SFAC C H O\nUNIT 24 44 22\nHKLF 4\nEND\n");
  }
  fs::path home_;
  orvex_test::ScopedEnv orvexdir_{"ORVEXDIR", std::nullopt};
};

TEST_F(KobWindows, ThePanelWritesTheSucroseCommandFile) {
  test::shown_in_full(gui::driver().wait_for("KOB92 Control Panel"), "kob92_panel").press("&OK");
  int status = 0;
  WRITEKOBFILE(status, 92);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  EXPECT_EQ(read_file(folder_ / "kob92.ins"), sucrose_kob92(nine + "Rhomax    0.250\n", "Fosquare", "%phase\n"));
}

TEST_F(KobWindows, RefusedValuesBringThePanelBackWithTheirMessage) {
  gui::driver().wait_for("KOB92 Control Panel").type(gui::FieldKind::Text, 3, "Q 9").press("&OK");
  gui::driver()
      .wait_for("KOB92 Control Panel")
      .expect(gui::FieldKind::Text, 3, "?")
      .type(gui::FieldKind::Text, 3, "P 21")
      .type(gui::FieldKind::Real, 7, "0.6")
      .expect(gui::FieldKind::Text, 5, "0.833")
      .type(gui::FieldKind::Real, 7, "0.8")
      .toggle("F")
      .toggle("Hard")
      .press("&OK");
  int status = 0;
  WRITEKOBFILE(status, 92);
  EXPECT_EQ(status, 1);
  EXPECT_TRUE(boxes_.has("Unrecognised space group symbol  =>  Q 9")) << boxes_;
  EXPECT_EQ(read_file(folder_ / "kob92.ins"),
            sucrose_kob92(nine + "Rhomax    0.640\n", "", "%phase\n" + nine + "Minfom 0.9\n" + nine + "Random\n"));
}

TEST_F(KobWindows, CancelWritesNothingButTheTypedCellStays) {
  gui::driver().wait_for("KOB92 Control Panel").type(gui::FieldKind::Real, 1, "7.8").press("&Cancel");
  int status = 0;
  WRITEKOBFILE(status, 92);
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(fs::exists(folder_ / "kob92.ins"));
  EXPECT_NEAR(STRUCTURE_MODEL.cell.a(), 7.8, 1e-9);

  gui::driver().wait_for("KOB92 Control Panel").close();
  WRITEKOBFILE(status, 92);
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(fs::exists(folder_ / "kob92.ins"));
}

// The panel's advice names the listing as each program writes it on disk, in lower case.
TEST_F(KobWindows, ThePanelNamesTheListingAsTheProgramWritesIt) {
  for (const auto& [version, name, listing] : {std::tuple{92, "KOB92", "kob92.lst"},
                                               {97, "KOB97", "kob97.lst"},
                                               {2, "KOB2002", "kob2002.lst"},
                                               {4, "KOB2004", "kob2004.lst"}}) {
    SCOPED_TRACE(name);
    const std::string caption = std::string(name) + " Control Panel";
    std::vector<std::string> labels;
    gui::driver().wait_for(caption).call([&] {
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible() && top->windowTitle().toStdString() == caption)
          for (QLabel* l : top->findChildren<QLabel*>()) labels.push_back(l->text().toStdString());
    });
    gui::driver().press("&Cancel");
    int status = 0;
    WRITEKOBFILE(status, version);
    const std::string advice = "If " + std::string(name) + " fails, examine " + listing + " for possible reasons";
    EXPECT_NE(std::find(labels.begin(), labels.end(), advice), labels.end()) << ::testing::PrintToString(labels);
  }
}

// The file the panel names and is not there is said with the project folder where it was looked for: the
// project's own, or one typed; a name with a folder of its own, or none, is said to be such.
TEST_F(KobWindows, WithoutTheReflectionFileNothingIsWritten) {
  fs::remove(folder_ / "abc.hkl");
  const std::string folder = folder_.string();
  const struct {
    const char* typed;  // nullptr: the panel's own name of the project's file
    std::string said;
  } rows[] = {
      {nullptr, "No reflection file found: there is no abc.hkl in " + folder},
      {"Nosuch.HKL", "No reflection file found: there is no Nosuch.HKL in " + folder},
      {"/tmp/abc.hkl", "No reflection file found: /tmp/abc.hkl is not a file of the project folder " + folder +
                           ", where the reflections are read from"},
      {"", "No reflection file found: no file is named to read the reflections from in " + folder},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.said);
    boxes_.clear();
    gui::driver().wait_for("KOB92 Control Panel");
    if (row.typed) gui::driver().type_after("Reflection file :", row.typed);
    gui::driver().press("&OK");
    int status = 0;
    WRITEKOBFILE(status, 92);
    EXPECT_EQ(status, 2);
    EXPECT_TRUE(boxes_.has(row.said)) << boxes_;
    EXPECT_FALSE(fs::exists(folder_ / "kob92.ins"));
  }
}

TEST_F(KobWindows, ACommandFileThatCannotBeWrittenIsNamedWithTheSystemsReasonAndStartsNothing) {
  fs::create_directory(folder_ / "kob92.ins");  // in the way, as a read-only folder would be
  gui::driver().wait_for("KOB92 Control Panel").press("&OK");
  int status = 0;
  WRITEKOBFILE(status, 92);
  EXPECT_EQ(status, 2);
  ASSERT_FALSE(boxes_.empty());
  const std::string said = boxes_.texts().back();
  EXPECT_EQ(said.rfind("Error writing KOB file kob92.ins: ", 0), 0u) << boxes_;
  EXPECT_NE(said.find(std::strerror(EISDIR)), std::string::npos) << boxes_;
}

TEST_F(KobWindows, Kob92RunsTheRealProgramOnTheCommandFile) {
  program("wkob92", ORVEX_WKOB92_PROGRAM);
  orvex_test::ScopedEnv home("ORVEXDIR", home_.string());
  write(root_ / "wkob92.script", kWkob92Script);
  orvex_test::ScopedEnv script("ORVEX_DRIVER_SCRIPT_WKOB92", (root_ / "wkob92.script").string());
  write(folder_ / "kob92.lst", "an earlier listing\n");
  // Use Command File without one: the panel comes.
  gui::driver().wait_for("KOB92 Control Panel").press("&OK");
  RUN_KOB92(2);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string listing = read_file(folder_ / "kob92.lst");
  EXPECT_EQ(listing.find("an earlier listing"), std::string::npos);
  EXPECT_NE(listing.find(" KOB92 : Data routine"), std::string::npos);
  EXPECT_NE(listing.find("Reflections   abc.hkl"), std::string::npos);
  EXPECT_NE(listing.find(" a =   7.716 b =   8.664 c =  10.812 alpha =  90.00 beta = 102.98 gamma =  90.00"),
            std::string::npos);
  // It ran to its own end, through the phasing, the E-map and its recycling, and exported the atoms.
  EXPECT_NE(listing.find(" KOB92 ends OK"), std::string::npos);
  EXPECT_NE(listing.find("Final R value using"), std::string::npos);
  EXPECT_NE(read_file(folder_ / "abc.res").find("\nHKLF"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder_ / "abc.bin"));
  EXPECT_NE(read_file(folder_ / "orvex.log").find("KOB92 - Crystal Structure Solution - started at"),
            std::string::npos);
  EXPECT_EQ(active_module_text(), "none");
}

// A project whose name has a blank in its first 8 characters: wkob92 would take only the word before it
// and its files would land under another name. The front end says so before the panel, and nothing runs.
TEST_F(KobWindows, AProjectNameWithABlankIsRefusedBeforeTheRun) {
  program("wkob92", ORVEX_KOB92_STANDIN);
  orvex_test::ScopedEnv solution("ORVEX_KOB92_SOLUTION", orvex_test::structure_file("sucrose", "res").string());
  const std::string name = PROJECT_STATE.structure_name;
  PROJECT_STATE.structure_name = "a;b $(touch x)";
  RUN_KOB92(1);
  PROJECT_STATE.structure_name = name;
  EXPECT_TRUE(
      boxes_.contains("KOB92 cannot run on the project \"a;b $(touch x)\":%nlit names its files after the "
                      "first 8 characters of the project name,%nland a blank among them would cut the name."))
      << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "kob92.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "wkob92-args.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "x"));
}

TEST_F(KobWindows, TheSolutionOfAWaitedRunBecomesTheModel) {
  unsolved_ins();
  program("wkob92", ORVEX_KOB92_STANDIN);
  orvex_test::ScopedEnv solution("ORVEX_KOB92_SOLUTION", orvex_test::structure_file("sucrose", "res").string());
  write(folder_ / "kob92.ins", sucrose_kob92("", "Fosquare", "%phase\n"));
  write(folder_ / "kob92.lst", "an earlier listing\n");
  RUN_KOB92(2);
  EXPECT_EQ(read_file(folder_ / "kob92.lst"), " \n");
  EXPECT_EQ(read_file(folder_ / "wkob92-args.txt"), folder_.string() + "\n");
  // The published atoms, copied by hand from the result file: O1 and C1.
  const StructureModel& m = STRUCTURE_MODEL;
  ASSERT_GE(m.atom_count, 2);
  EXPECT_EQ(m.labels[0], "O1");
  EXPECT_NEAR(m.xyz[0][0], 0.369057, 1e-6);
  EXPECT_NEAR(m.xyz[0][1], 0.539308, 1e-6);
  EXPECT_NEAR(m.xyz[0][2], 0.378322, 1e-6);
  EXPECT_EQ(m.labels[1], "C1");
  EXPECT_NEAR(m.xyz[1][2], 0.300127, 1e-6);
}

TEST_F(KobWindows, TheRealProgramSolvesSucroseAndItsAtomsBecomeTheModel) {
  unsolved_ins();
  program("wkob92", ORVEX_WKOB92_PROGRAM);
  orvex_test::ScopedEnv home("ORVEXDIR", home_.string());
  write(root_ / "wkob92.script", kWkob92Script);
  orvex_test::ScopedEnv script("ORVEX_DRIVER_SCRIPT_WKOB92", (root_ / "wkob92.script").string());
  write(folder_ / "kob92.ins", sucrose_kob92("", "Fosquare", "%phase\n"));
  RUN_KOB92(2);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  // The solved atoms, read back into the project, are the published ones.
  const StructureModel& m = STRUCTURE_MODEL;
  const auto published = orvex::match_test::read_res(orvex_test::structure_file("sucrose", "res"));
  std::vector<std::array<double, 3>> sites;
  for (int i = 0; i < m.atom_count; ++i) sites.push_back({m.xyz[i][0], m.xyz[i][1], m.xyz[i][2]});
  EXPECT_LE(sites.size(), published.atoms.size() + 4);
  EXPECT_GE(orvex::match_test::matched_fraction(published, sites, 0.3), 0.95);
}

// Computed data of the groups that wkob92 once could not take or solve (the C-centred -4 2 b among them), through the
// panel (OK pressed, for the cubic sets with all data), into the real program with no driver script and no display: it
// runs its command file to the end (the last look and the end page do not wait for a click) and its solution, read back
// as the model, holds the atoms of the model the data were computed from.
struct ComputedCase {
  const char* name;
  const char* space_group;  // as CRYSTAL_INFO holds it
  bool all_data;
  computed_data::Model (*model)();
};

computed_data::Model short_axis_p21212() {
  // Fifty atoms of a flat molecule stacked along c = 4.8 Å: its strong reflections lie in the centric hk0
  // zone. This seed is one the program's permutation search alone does not solve.
  computed_data::MoleculeOptions m;
  m.seed = 1;
  return computed_data::make_structure(m, {}, "P21212 with c = 4.8 A");
}

// A chain molecule of that many atoms placed in the group, the cell growing on all three axes.
computed_data::Model chain_in(const std::string& hall, const std::array<double, 6>& cell, int atoms, std::uint32_t seed,
                              const std::string& title) {
  computed_data::MoleculeOptions m;
  m.kind = computed_data::MoleculeKind::chain;
  m.heavy_atoms = atoms;
  m.seed = seed;
  computed_data::PlacementOptions p;
  p.group = hall;
  p.cell = computed_data::UnitCell(cell);
  p.grow_c = true;
  return computed_data::make_structure(m, p, title);
}

computed_data::Model chain_pa3() {
  return chain_in("-P 2ac 2ab 3", {14.0, 14.0, 14.0, 90.0, 90.0, 90.0}, 10, 5, "Pa-3 chain");
}

// The C-centred setting of P -4 b 2: its symbol names a glide b in the third field.
computed_data::Model chain_c42b() {
  return chain_in("C -4 2ya", {17.0, 17.0, 9.0, 90.0, 90.0, 90.0}, 14, 3, "C-42b chain");
}

computed_data::Model hexacyanoferrate_fm3m() {
  // Potassium iron hexacyanoferrate (Prussian blue's cubic cell): Fe-C 1.92 Å, C-N 1.15 Å.
  const double a = 10.16;
  using computed_data::u_from_b;
  return {"Fm-3m hexacyanoferrate",
          "-F 4 2 3",
          {a, a, a, 90.0, 90.0, 90.0},
          1.54184,
          {{"Fe1", "Fe", {0.0, 0.0, 0.0}, u_from_b(1.2)},
           {"Fe2", "Fe", {0.5, 0.5, 0.5}, u_from_b(1.2)},
           {"C1", "C", {1.92 / a, 0.0, 0.0}, u_from_b(1.8)},
           {"N1", "N", {3.07 / a, 0.0, 0.0}, u_from_b(2.2)},
           {"K1", "K", {0.25, 0.25, 0.25}, u_from_b(2.5)}}};
}

class KobComputedData : public KobWindows, public ::testing::WithParamInterface<ComputedCase> {};

TEST_P(KobComputedData, TheRealProgramSolvesItWithoutADriver) {
  const ComputedCase& c = GetParam();
  const computed_data::Model model = c.model();
  const std::string res = computed_data::res_text(model);
  // The project before its solution: the crystal data of the model, no atoms.
  write(folder_ / "abc.ins", res.substr(0, res.find("\n", res.find("UNIT")) + 1) + "HKLF 4\nEND\n");
  write(folder_ / "abc.hkl",
        computed_data::hkl_text(computed_data::compute(model, computed_data::molecule_data()).reflections));
  write(folder_ / "published.res", res);
  CRYSTAL_INFO.space_group = c.space_group;
  program("wkob92", ORVEX_WKOB92_PROGRAM);
  orvex_test::ScopedEnv home("ORVEXDIR", home_.string());
  auto& panel = gui::driver().wait_for("KOB92 Control Panel", 20000);
  if (c.all_data) panel.toggle("Use all data");
  panel.press("&OK");
  RUN_KOB92(1);
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  const std::string listing = read_file(folder_ / "kob92.lst");
  EXPECT_NE(listing.find(" KOB92 ends OK"), std::string::npos)
      << listing.substr(listing.size() > 3000 ? listing.size() - 3000 : 0);
  const StructureModel& m = STRUCTURE_MODEL;
  std::vector<std::array<double, 3>> sites;
  for (int i = 0; i < m.atom_count; ++i) sites.push_back({m.xyz[i][0], m.xyz[i][1], m.xyz[i][2]});
  const auto published = orvex::match_test::read_res(folder_ / "published.res");
  EXPECT_GE(orvex::match_test::matched_fraction(published, sites, 0.3), 0.95) << sites.size() << " sites";
}

INSTANTIATE_TEST_SUITE_P(IssueGroups, KobComputedData,
                         ::testing::Values(ComputedCase{"P21212", "P21212", false, short_axis_p21212},
                                           ComputedCase{"Pa3", "Pa-3", false, chain_pa3},
                                           ComputedCase{"Fm3m", "Fm-3m", true, hexacyanoferrate_fm3m},
                                           ComputedCase{"C42b", "C-42b", false, chain_c42b}),
                         [](const ::testing::TestParamInfo<ComputedCase>& i) { return std::string(i.param.name); });

TEST_F(KobWindows, ARunBesideOrvexLeavesTheModelAlone) {
  unsolved_ins();
  OPTION_FLAGS[option::ProgramLocking] = 0;
  program("wkob92", ORVEX_KOB92_STANDIN);
  orvex_test::ScopedEnv solution("ORVEX_KOB92_SOLUTION", orvex_test::structure_file("sucrose", "res").string());
  write(folder_ / "kob92.ins", sucrose_kob92("", "Fosquare", "%phase\n"));
  int mode = 1;
  SXMDLIN(mode);
  RUN_KOB92(2);
  EXPECT_EQ(active_module_text(), "none");
  // The program writes its solution after orvex32 has gone on: the model stays as it was loaded.
  EXPECT_TRUE(test::appears(folder_ / "abc.res"));
  EXPECT_EQ(STRUCTURE_MODEL.atom_count, 0);
  EXPECT_TRUE(test::appears(folder_ / "wkob92-args.txt"));
}

TEST_F(KobWindows, Kob2004WithAllDataAndItsArguments) {
  program("kob2004", ORVEX_OUTSIDE_STANDIN);
  EXTERNAL_PROGRAM_TABLE[program_slot::Kob2004] = (root_ / "bin" / "kob2004").string();
  // Without the command file the direct start names it, although the program would not read it.
  RUN_KOB2K(13);
  EXPECT_TRUE(boxes_.has("Cannot find the Kob200X command file !%nlUse GUI Control to create default version."))
      << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "kob2004-args.txt"));

  test::shown_in_full(gui::driver().wait_for("KOB2004 Control Panel"), "kob2004_panel").press("&OK");
  RUN_KOB2K(11);
  const std::string file = read_file(folder_ / "Kob2004.kob");
  EXPECT_EQ(file.find("Rhomax"), std::string::npos) << file;
  EXPECT_EQ(file.substr(file.size() - 32), "%normal\n%invariants\n%phase\n%end\n");
  EXPECT_EQ(read_file(folder_ / "kob2004.lst"), " \n");
  EXPECT_EQ(test::standin_record(folder_ / "kob2004-args.txt"),
            (std::vector<std::string>{folder_.string(), "Kob2004", "Kob2004.lst"}));
}

TEST_F(KobWindows, Kob97WritesItsConfigurationBesideTheProgram) {
  program("kob97", ORVEX_OUTSIDE_STANDIN);
  EXTERNAL_PROGRAM_TABLE[program_slot::Kob97] = (root_ / "bin" / "kob97").string();
  PROJECT_STATE.screen_width = 1280;
  PROJECT_STATE.screen_height = 1024;
  // Use Command File without one does nothing for KOB97.
  RUN_KOB97(2);
  EXPECT_FALSE(fs::exists(root_ / "bin" / "KobWare.cfg"));
  EXPECT_TRUE(gui::driver().idle());

  gui::driver().wait_for("KOB97 Control Panel").toggle("Difficult").press("&OK");
  RUN_KOB97(1);
  const std::string cfg = read_file(root_ / "bin" / "KobWare.cfg");
  EXPECT_EQ(cfg.substr(0, cfg.find('\n')), (root_ / "bin").string());
  EXPECT_NE(cfg.find("\nkob97.ins\nkob97.lst\n 18  7"), std::string::npos) << cfg;
  EXPECT_EQ(cfg.substr(cfg.size() - 28), " 15  6Courier\n  0 1152  922\n");
  const std::string file = read_file(folder_ / "kob97.ins");
  EXPECT_NE(file.find("%invariants\n" + nine + "Cochran\n%phase\n" + nine + "Seed 9437\n" + nine +
                      "Random 250\n%fourier\n%menu  \n"),
            std::string::npos)
      << file;
  EXPECT_EQ(test::standin_record(folder_ / "kob97-args.txt"), std::vector<std::string>{folder_.string()});
}

}  // namespace
}  // namespace orvex
