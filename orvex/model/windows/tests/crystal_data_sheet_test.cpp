// "Initialise Files" and "Edit STRUCT.CIF" run headless on the sucrose project, driven through the
// crystal-data sheet and its space-group and Z buttons.
#include "orvex/model/crystal_data_sheet.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "crystal_data_test_support.hpp"
#include "gui/driver.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/shelx_reader.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QApplication>
#include <QTabWidget>
#include <QWidget>

namespace orvex::model_test {
namespace {

using Box = orvex_test::MessageBoxes::Box;
using ::testing::ElementsAre;

// "Initialise Files" on the sucrose project, driven through the sheet.
class InitialiseFiles : public CrystalProject {
 protected:
  void SetUp() override {
    CrystalProject::SetUp();
    // The driver is shared by all tests, so each one starts with an empty queue.
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    // A step that failed inside a dialog only shows up here, so the tests need no check of their
    // own.
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << (errors.empty() ? "" : errors.front());
    CrystalProject::TearDown();
  }
  // Only queues the entries, so it must come before the F_CREATEINS(0) call that opens the sheet.
  // The size is passed as text to let a test try separators and wrong counts.
  void fill_crystal_page(const std::string& size) {
    auto& d = gui::driver();
    d.wait_for("Structure Data for sucrose");
    d.type_after("Chemical formula :", "C12 H22 O11");
    d.type_after("Colour :", "colourless");
    d.type_after("Crystal morphology :", "block");
    d.type_after("Crystal size (mm) :", size);
  }
};

// The whole dialogue is queued first and runs inside F_CREATEINS(0). The sheet comes back after
// the refused size, which is why the page is filled twice.
TEST_F(InitialiseFiles, WritesStructCifThatTheCheckerPassesAndTheInstructionFile) {
  sucrose_project();
  int mode = 1;
  SXMDLIN(mode);
  fill_crystal_page("0.3, 0.2");  // refused first: two dimensions
  gui::driver().grab((folder_ / "sheet.png").string());
  // The widgets are looked up inside the step because the sheet does not exist yet while the steps
  // are being queued. Turning to the second tab lets sheet2.png show it.
  gui::driver().call([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Structure Data for sucrose")
        if (auto* tabs = w->findChild<QTabWidget*>()) tabs->setCurrentIndex(1);
  });
  gui::driver().grab((folder_ / "sheet2.png").string());
  gui::driver().press("&OK");
  fill_crystal_page("0.30 x 0.20 x 0.10");
  gui::driver().press("&OK");
  // Has to be set before F_CREATEINS, which asks the question while it runs.
  boxes_.answer = 1;  // overwrite the .ins
  EXPECT_EQ(F_CREATEINS(0), 0);
  EXPECT_TRUE(boxes_.has("The file sucrose.ins already exists. Overwrite?")) << boxes_;
  EXPECT_TRUE(boxes_.has("Please give 3 crystal dimensions:%nlmax,mid, min in mm")) << boxes_;
  EXPECT_TRUE(boxes_.has("New sucrose.ins and struct.cif files written")) << boxes_;
  // Here the variable names an existing folder; copy_file does not create one and would throw.
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    for (const char* f : {"sheet.png", "sheet2.png", "struct.cif", "sucrose.ins"})
      std::filesystem::copy_file(folder_ / f, std::string(keep) + "/" + f,
                                 std::filesystem::copy_options::overwrite_existing);

  EXPECT_EQ(VCIF("struct.cif"), 0);
  const auto cif = lines_of(folder_.read("struct.cif"));
  EXPECT_TRUE(contains(cif, "data_sucrose"));
  EXPECT_TRUE(contains(cif, "_chemical_formula_sum              'C12 H22 O11'"));
  EXPECT_TRUE(contains(cif, "_symmetry_cell_setting             monoclinic"));
  // The "x" separators are gone, but the trailing zeros stay.
  EXPECT_EQ(F_GETCRYSTALSIZE(), "0.30 0.20 0.10");  // as typed
  // Z and the space group were not typed: they come from the project itself, P21 being number 4.
  EXPECT_EQ(F_GETIZ(), 2);
  EXPECT_EQ(F_GETSPGPNUMBER(), 4);

  const auto ins = lines_of(folder_.read("sucrose.ins"));
  // The formula times Z: 12 x 2 = 24 C, 22 x 2 = 44 H and 11 x 2 = 22 O.
  EXPECT_TRUE(contains(ins, "UNIT  24   44   22"));
  EXPECT_TRUE(contains(ins, "TREF  50"));
  EXPECT_TRUE(contains(ins, "HKLF  4"));
  EXPECT_TRUE(contains(ins, "SIZE  0.30   0.20   0.10"));
  // Index 1 is the second element of the UNIT card, hydrogen.
  EXPECT_EQ(STRUCTURE_MODEL.unit_counts[1], 44);  // reloaded from the new file
}

TEST_F(InitialiseFiles, AutomaticRunAsksNothingAndAStructCifThatCannotBeMadeIsReported) {
  sucrose_project();
  int load = 1;
  SXMDLIN(load);
  JOB_CONTROL.automatic_run = 1;
  // A directory of that name makes opening the file for writing fail without touching any
  // permissions.
  std::filesystem::create_directory(folder_ / "struct.cif");
  fill_crystal_page("0.3 0.2 0.1");
  gui::driver().press("&OK");
  EXPECT_EQ(F_CREATEINS(0), 0);
  // ElementsAre demands exactly this one box, so it also rules out the overwrite question and the
  // success message.
  EXPECT_THAT(boxes_, ElementsAre(Box{'I', "Failure opening struct.cif"}));
  EXPECT_TRUE(contains(lines_of(folder_.read("sucrose.ins")), "UNIT  24   44   22"));
  // The failed attempt has left the directory in place.
  EXPECT_TRUE(std::filesystem::is_directory(folder_ / "struct.cif"));
}

// Opens the space-group chooser from within the sheet. The typed Z of 7 is wrong on purpose, so
// that the 2 at the end can only come from the Estimate Z button.
TEST_F(InitialiseFiles, BrowseChoosesTheGroupAndEstimateZFillsZ) {
  sucrose_project();
  int load = 1;
  SXMDLIN(load);
  // The chooser lists the table in its own order and counts from 1, hence k + 1; 0 means not found
  // yet and keeps the loop going.
  int p21c = 0;
  for (int k = 0; k < SPACEGROUP_TABLE.count() && p21c == 0; ++k)
    if (SPACEGROUP_TABLE.entries[static_cast<std::size_t>(k)].symbol == "P21/c") p21c = k + 1;
  auto& d = gui::driver();
  d.wait_for("Edit STRUCT.CIF");
  d.call([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Edit STRUCT.CIF")
        if (auto* tabs = w->findChild<QTabWidget*>()) tabs->setCurrentIndex(1);
  });
  d.type_after("Chemical formula :", "C12 H22 O11");
  d.type_after("Colour :", "colourless");
  d.type_after("Crystal morphology :", "block");
  d.type_after("Crystal size (mm) :", "0.3 0.2 0.1");
  d.type_after("Z (no. formula units) :", "7");
  d.press("&Estimate Z");
  d.press("&Browse...");
  // Closing the chooser with OK returns to the sheet, which needs an OK of its own before anything
  // is written.
  d.wait_for("Select Space Group").select(1, p21c).press("&OK");
  d.wait_for("Edit STRUCT.CIF").press("&OK");
  EXPECT_EQ(F_CREATEINS(1), 0);
  EXPECT_TRUE(boxes_.has("New struct.cif file written")) << boxes_;
  // P21/c is number 14; the project began with number 4.
  EXPECT_EQ(F_GETSPGPNUMBER(), 14);
  // 23 is the 12 C and 11 O atoms, and each of the 22 H atoms counts as a third. The estimate of
  // 1.66 ends as 2, and choosing another group afterwards leaves it alone.
  EXPECT_EQ(F_GETIZ(), 2);  // 704.3 / 14 / (23 + 0.333 x 22) = 1.66
}

TEST_F(InitialiseFiles, EditStructCifWritesRhombohedralAsTrigonalAndCancelWritesNothing) {
  sucrose_project();
  gui::driver().wait_for("Edit STRUCT.CIF").press("&Cancel");
  // Cancel is told apart from success by -1 against 0.
  EXPECT_EQ(F_CREATEINS(1), -1);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "struct.cif"));

  gui::driver().wait_for("Edit STRUCT.CIF");
  gui::driver().type_after("Chemical formula :", "C12 H22 O11");
  gui::driver().type_after("Colour :", "colourless");
  gui::driver().type_after("Crystal morphology :", "block");
  gui::driver().type_after("Crystal size (mm) :", "0.3 0.2 0.1");
  gui::driver().type_after("Lattice setting :", "Rhombohedral");
  gui::driver().press("&OK");
  EXPECT_EQ(F_CREATEINS(1), 0);
  EXPECT_TRUE(boxes_.has("New struct.cif file written")) << boxes_;
  // F_CREATEINS(1) writes struct.cif alone, so it has no reason to ask about the .ins.
  EXPECT_FALSE(boxes_.has("The file sucrose.ins already exists. Overwrite?"));
  EXPECT_NE(folder_.read("struct.cif").find("_symmetry_cell_setting             trigonal"), std::string::npos);
  // The instruction file still has the text of sucrose.res.
  EXPECT_EQ(folder_.read("sucrose.ins"), orvex_test::read_file(sucrose_dir / "sucrose.res"));
}

// Each column of the cell shows one number of decimals: a = 7.7160 beside b = 8.6638, the angles and
// their s.u.s to three; an entry that is not a number is named and the sheet comes back.
TEST_F(InitialiseFiles, TheCellColumnsShowOneNumberOfDecimalsAndATypingErrorIsNamed) {
  sucrose_project();
  int mode = 1;
  SXMDLIN(mode);
  auto& d = gui::driver();
  d.wait_for("Edit STRUCT.CIF");
  // The fields run in threes: lengths, their s.u.s, angles, their s.u.s. So 1 is a and 4 its s.u.,
  // while 8 is beta and 11 its s.u.
  for (const auto& [n, text] : std::vector<std::pair<int, std::string>>{{1, "7.7160"},
                                                                        {2, "8.6638"},
                                                                        {3, "10.8118"},
                                                                        {4, "0.0027"},
                                                                        {7, "90.000"},
                                                                        {8, "102.982"},
                                                                        {10, "0.000"},
                                                                        {11, "0.009"}})
    d.expect(gui::FieldKind::Text, n, text);
  d.grab((folder_ / "sheet_cell.png").string());
  // The entry has a letter l where the digit 1 belongs. OK is refused and the sheet returns, so
  // the next step waits for it again.
  d.type(gui::FieldKind::Text, 1, "7.7l6").press("&OK");
  d.wait_for("Edit STRUCT.CIF");
  d.type(gui::FieldKind::Text, 1, "7.7161");
  d.call([] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "Edit STRUCT.CIF")
        if (auto* tabs = w->findChild<QTabWidget*>()) tabs->setCurrentIndex(1);
  });
  d.type_after("Chemical formula :", "C12 H22 O11");
  d.type_after("Colour :", "colourless");
  d.type_after("Crystal morphology :", "block");
  d.type_after("Crystal size (mm) :", "0.3 0.2 0.1");
  d.press("&OK");
  EXPECT_EQ(F_CREATEINS(1), 0);
  EXPECT_TRUE(boxes_.has("The cell entry 7.7l6 is not a number.")) << boxes_;
  // The sheet keeps the length as typed; the rounding happens only in the file.
  EXPECT_DOUBLE_EQ(CRYSTAL_DATA_SHEET.cell.a(), 7.7161);
  // Index 4 counts from 0 and is beta, the sheet's field 11.
  EXPECT_DOUBLE_EQ(CRYSTAL_DATA_SHEET.cell_su[4], 0.009);
  // The s.u. 0.0027 rounds to 0.003 and sets the decimals of the length: 7.7161 becomes 7.716(3).
  EXPECT_NE(folder_.read("struct.cif").find("7.716(3)"), std::string::npos) << folder_.read("struct.cif");
  // Here the variable is a prefix: a value of out gives out_sheet_cell.png.
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    std::filesystem::copy_file(folder_ / "sheet_cell.png", std::string(keep) + "_sheet_cell.png",
                               std::filesystem::copy_options::overwrite_existing);
}

// The wavelength and the temperature are shown as their files write them: the CELL card's 0.70000 (a
// synchrotron's wavelength, given to five decimals) and struct.cif's 100(2), never as the shortest number
// (0.7, 100). Left as they are, they go back into struct.cif so; a temperature typed over them is the user's,
// with its s.u., and an entry that is no number is named.
TEST_F(InitialiseFiles, TheWavelengthAndTemperatureShowAsTheFilesWriteThem) {
  sucrose_project();
  std::string ins = folder_.read("sucrose.ins");
  // Both texts are 13 characters long, so the rest of the card keeps its columns. Without a match
  // find would return npos and replace would throw.
  ins.replace(ins.find("CELL  0.71073"), 13, "CELL  0.70000");
  folder_.write("sucrose.ins", ins);
  // This file supplies the formula, colour, shape and size, so the test does not have to type
  // them.
  folder_.write("struct.cif",
                "data_sucrose\n_chemical_formula_sum 'C12 H22 O11'\n_exptl_crystal_colour colourless\n"
                "_exptl_crystal_description block\n_exptl_crystal_size_max 0.30\n_exptl_crystal_size_mid 0.20\n"
                "_exptl_crystal_size_min 0.10\n_cell_measurement_temperature 100(2)\n");
  int mode = 1;
  SXMDLIN(mode);
  auto& d = gui::driver();
  // The cell's twelve entries come first; then the temperature and the wavelength.
  d.wait_for("Edit STRUCT.CIF").expect(gui::FieldKind::Text, 13, "100(2)").expect(gui::FieldKind::Text, 14, "0.70000");
  // Nothing is typed before OK, so the file must get back exactly the texts the sheet showed.
  d.expect_unclipped().grab((folder_ / "sheet_measurement.png").string()).press("&OK");
  EXPECT_EQ(F_CREATEINS(1), 0);
  EXPECT_TRUE(boxes_.has("New struct.cif file written")) << boxes_;
  std::string cif = folder_.read("struct.cif");
  EXPECT_NE(cif.find("_cell_measurement_temperature      100(2)\n"), std::string::npos) << cif;
  EXPECT_NE(cif.find("_diffrn_radiation_wavelength       0.70000\n"), std::string::npos) << cif;

  // Drops the first run's messages, so that the checks below see only the second run.
  boxes_.clear();
  // A good temperature and a bad wavelength go in together. When the sheet returns only the
  // wavelength is typed again, so 150(1) has to survive the refusal.
  d.wait_for("Edit STRUCT.CIF").type(gui::FieldKind::Text, 13, "150(1)").type(gui::FieldKind::Text, 14, "0.7x");
  d.press("&OK");
  d.wait_for("Edit STRUCT.CIF").type(gui::FieldKind::Text, 14, "0.71073").press("&OK");
  EXPECT_EQ(F_CREATEINS(1), 0);
  EXPECT_TRUE(boxes_.has("The wavelength entry 0.7x is not a number.")) << boxes_;
  cif = folder_.read("struct.cif");
  EXPECT_NE(cif.find("_cell_measurement_temperature      150(1)\n"), std::string::npos) << cif;
  EXPECT_NE(cif.find("_diffrn_radiation_wavelength       0.71073\n"), std::string::npos) << cif;
  // The number is held without its s.u.; the file still gets 150(1).
  EXPECT_DOUBLE_EQ(CRYSTAL_DATA_SHEET.temperature, 150.0);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    std::filesystem::copy_file(folder_ / "sheet_measurement.png", std::string(keep) + "_sheet_measurement.png",
                               std::filesystem::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace orvex::model_test
