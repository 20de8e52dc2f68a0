// The crystal-data sheet: its checks, the formula item, the instruction file written from it, and
// the job that writes them with an editor of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "crystal_data_test_support.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/ins_from_crystal_data.hpp"
#include "orvex/model/shelx_reader.hpp"

namespace orvex::model_test {
namespace {

using Box = orvex_test::MessageBoxes::Box;
using ::testing::ElementsAre;

class Sheet : public CrystalProject {
 protected:
  // A sheet that passes every check: sucrose.
  static CrystalDataSheet good() {
    CrystalDataSheet s;
    s.crystal_system = "Monoclinic";
    s.space_group = "P21";
    s.description = "block";
    s.colour = "colourless";
    s.size_text = "0.30 x 0.20 x 0.10";
    s.formula = "C12 H22 O11";
    s.density_method = "not measured";
    s.z = 2;
    s.cell = xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
    return s;
  }
};

TEST_F(Sheet, AGoodSheetIsAcceptedWithSizesSortedAndTheGroupLookedUp) {
  CrystalDataSheet s = good();
  s.crystal_system = "Rhombohedral";
  s.size_text = "0.1 0.3 0.2";
  AcceptedCrystalData a;
  ASSERT_FALSE(check_crystal_data_sheet(s, a).has_value());
  EXPECT_EQ(a.crystal_system, "rhombohedral");
  EXPECT_EQ(s.crystal_system, "rhombohedral");
  EXPECT_DOUBLE_EQ(a.size_max, 0.3);
  EXPECT_DOUBLE_EQ(a.size_mid, 0.2);
  EXPECT_DOUBLE_EQ(a.size_min, 0.1);
  EXPECT_EQ(s.size_text, "0.1 0.3 0.2");  // the SIZE card keeps the typed order
  EXPECT_EQ(a.spacegroup_number, 4);
  EXPECT_EQ(a.hall, "P 2yb");
  EXPECT_EQ(s.space_group, "P21");
  ASSERT_EQ(a.symbols.size(), 3u);
  EXPECT_EQ(a.symbols[1], "H");
  EXPECT_DOUBLE_EQ(a.counts[2], 11.0);
  ASSERT_FALSE(a.symmetry_cards.empty());
  EXPECT_EQ(a.symmetry_cards.front().substr(0, 4), "LATT");
}

TEST_F(Sheet, EachFaultHasItsMessageAndMendsWhatTheSheetShowsAgain) {
  struct Case {
    void (*change)(CrystalDataSheet&);
    char kind;
    std::string message_start;
  };
  const Case cases[] = {
      {[](CrystalDataSheet& s) { s.crystal_system = "Hexa"; }, 'I', "Lattice setting Hexa not recognised."},
      {[](CrystalDataSheet& s) { s.description = " "; }, 'I', "Please give description of crystal morphology"},
      {[](CrystalDataSheet& s) { s.colour.clear(); }, 'I', "Please give colour of crystal"},
      {[](CrystalDataSheet& s) { s.size_text.clear(); }, 'I', "Please give crystal dimensions"},
      {[](CrystalDataSheet& s) { s.density = -1; }, 'I', "Measured density cannot be negative"},
      {[](CrystalDataSheet& s) { s.density = 1.5, s.density_method = "?"; }, 'I',
       "Method for density measurement must be given"},
      {[](CrystalDataSheet& s) { s.z = 0; }, 'I', "Z cannot be zero or negative"},
      // Numbers no crystal or instrument gives, which would fill the CELL, ZERR and TEMP cards with asterisks.
      // The cell and the wavelength in the words of every reader of the CELL card they go on.
      {[](CrystalDataSheet& s) { s.cell = xtalmath::UnitCell(7.716, 1e30, 10.81, 90, 103, 90); }, 'I',
       "The cell is impossible: a cell edge of 10000 A or more: b = 1e+30"},
      {[](CrystalDataSheet& s) { s.cell = xtalmath::UnitCell(std::nan(""), 8.66, 10.81, 90, 103, 90); }, 'I',
       "The cell is impossible: a cell edge that is no finite number: a = nan"},
      {[](CrystalDataSheet& s) { s.cell = xtalmath::UnitCell(7.716, 8.66, 10.81, 90, 1e30, 90); }, 'I',
       "The cell is impossible: a cell angle outside 0 to 180 degrees: beta = 1e+30"},
      {[](CrystalDataSheet& s) { s.cell = xtalmath::UnitCell(7.716, 8.66, 10.81, 0.5, 103, 90); }, 'I',
       "The cell is impossible: a cell angle given as a cosine, not in degrees: alpha = 0.5"},
      {[](CrystalDataSheet& s) { s.cell_su[3] = 1e30; }, 'I', "The su of alpha = 1e+30 is impossible"},
      {[](CrystalDataSheet& s) { s.wavelength = 1e30; }, 'I', "The wavelength 1e+30 A is beyond 10 A"},
      {[](CrystalDataSheet& s) { s.wavelength = 11; }, 'I', "The wavelength 11 A is beyond 10 A"},
      {[](CrystalDataSheet& s) { s.wavelength = 0; }, 'I', "The wavelength 0 A is not above 0 A"},
      {[](CrystalDataSheet& s) { s.theta_max = 1e30; }, 'I', "A theta of the cell refinement is impossible"},
      {[](CrystalDataSheet& s) { s.temperature = 1e30; }, 'I',
       "The temperature 1e+30 K is impossible: it lies between 0 (not known) and 5000 K"},
      {[](CrystalDataSheet& s) { s.temperature = -5; }, 'I', "The temperature -5 K is impossible"},
      {[](CrystalDataSheet& s) { s.size_text = "0.3, 0.2"; }, 'I', "Please give 3 crystal dimensions:"},
      {[](CrystalDataSheet& s) { s.space_group = "unknown"; }, 'I', "Please give the Hermann-Mauguin"},
      {[](CrystalDataSheet& s) { s.space_group = "Q99"; }, 'I', "Unrecognised space group symbol Q99"},
      {[](CrystalDataSheet& s) { s.formula.clear(); }, 'I', "Please give the chemical formula."},
      {[](CrystalDataSheet& s) { s.formula = "C12 Xx3"; }, 'E', "Unrecognised element in:    %nlC12 Xx3"},
  };
  for (const Case& c : cases) {
    CrystalDataSheet s = good();
    c.change(s);
    AcceptedCrystalData a;
    const auto fault = check_crystal_data_sheet(s, a);
    ASSERT_TRUE(fault.has_value()) << c.message_start;
    EXPECT_EQ(fault->kind, c.kind) << c.message_start;
    EXPECT_EQ(fault->message.rfind(c.message_start, 0), 0u) << fault->message;
  }
  CrystalDataSheet s = good();
  AcceptedCrystalData a;
  s.density = -2;
  check_crystal_data_sheet(s, a);
  EXPECT_EQ(s.density, 0.0);
  s.z = -3;
  check_crystal_data_sheet(s, a);
  EXPECT_EQ(s.z, 1);
  s.space_group = "Q99";
  check_crystal_data_sheet(s, a);
  EXPECT_EQ(s.space_group, "");
  s = good();
  s.formula = "c12 h22 o11";
  ASSERT_FALSE(check_crystal_data_sheet(s, a).has_value());
  EXPECT_EQ(s.formula, "c12 h22 o11");  // the field keeps what was typed
}

TEST_F(Sheet, EstimatedZFromVolumePerAtom) {
  // Sucrose: 704.3 / 14 / (23 + 0.333 x 22) = 1.66; benzene in 400 A3 (not organic without H: 15).
  EXPECT_EQ(estimate_z(704.3, "C12 H22 O11"), 2);
  EXPECT_EQ(estimate_z(224.0, "C6 H5 D"), 2);  // 224 / 14 / (6 + 6/3): H and D both count
  EXPECT_EQ(estimate_z(400.0, "C6 Cl6"), 2);   // 400 / 15 / 12 = 2.2
  EXPECT_EQ(estimate_z(400.0, "Xx2"), 0);
  EXPECT_FALSE(estimate_z(400.0, "H2").has_value());
  EXPECT_FALSE(estimate_z(0.0, "C6 H6").has_value());
}

TEST(FormulaItem, CountsPerFormulaUnitKeepTheirFractions) {
  EXPECT_EQ(formula_item_text({"C", "H"}, {6, 6}), "C6 H6 ");
  EXPECT_EQ(formula_item_text({"C", "H", "N", "O"}, {12, 10, 2, 1}), "C12 H10 N2 O1 ");
  EXPECT_EQ(formula_item_text({"C", "H", "Cl"}, {12.5, 8.25, 0.5}), "C12.5 H8.25 Cl0.5 ");
}

class InsCards : public Sheet {
 protected:
  std::vector<std::string> cards_for(const std::vector<std::pair<std::string, int>>& types, double wavelength,
                                     const CrystalDataSheet& s) {
    auto& m = STRUCTURE_MODEL;
    m.wavelength = wavelength;
    m.cell = s.cell;
    m.cell_su = {0.0027, 0.0024, 0.0037, 0, 0.009, 0};
    m.sfac_count = static_cast<int>(types.size());
    for (std::size_t t = 0; t < types.size(); ++t) {
      m.sfac_names[t] = types[t].first;
      m.unit_counts[t] = types[t].second;
    }
    return crystal_data_ins_cards(s, {"LATT -1", "SYMM -X, 1/2+Y, -Z"}, "sucrose");
  }
  static bool has(const std::vector<std::string>& cards, const std::string& card) {
    return std::find(cards.begin(), cards.end(), card) != cards.end();
  }
};

TEST_F(InsCards, SucroseCardsInTheirLayout) {
  CrystalDataSheet s = good();
  s.temperature = 150;
  s.size_text = "0.30   0.20   0.10";
  const auto cards = cards_for({{"C", 24}, {"H", 44}, {"O", 22}}, 0.71073, s);
  const std::vector<std::string> expected = {"TITL  sucrose in P21",
                                             "CELL   0.71073   7.7160   8.6638  10.8118  90.000 102.982  90.000",
                                             "ZERR     2       0.0027   0.0024   0.0037   0.000   0.009   0.000",
                                             "LATT -1",
                                             "SYMM -X, 1/2+Y, -Z",
                                             "SFAC  C    H    O",
                                             "UNIT  24   44   22",
                                             "TEMP  -123",
                                             "SIZE  0.30   0.20   0.10",
                                             "TREF  50",
                                             "HKLF  4",
                                             "END"};
  EXPECT_EQ(cards, expected);
}

TEST_F(InsCards, DispersionAtNonStandardWavelengthsHeavyAtomsAndLongCards) {
  model_services().fprime = [](std::string_view symbol, double lambda, double& fp, double& fpp, double& mu) {
    fp = 0.1;
    fpp = 0.25;
    mu = 12.5;
  };
  CrystalDataSheet s = good();
  auto cards = cards_for({{"C", 24}, {"H", 44}, {"O", 22}}, 0.7107, s);
  EXPECT_TRUE(std::none_of(cards.begin(), cards.end(), [](const std::string& c) { return c.starts_with("DISP"); }));
  cards = cards_for({{"C", 24}, {"H", 44}, {"Fe", 2}}, 0.9, s);
  EXPECT_TRUE(has(cards, "DISP  C      0.10000     0.25000       12.50"));
  EXPECT_TRUE(has(cards, "DISP  Fe     0.10000     0.25000       12.50"));
  EXPECT_FALSE(std::any_of(cards.begin(), cards.end(), [](const std::string& c) { return c.starts_with("DISP  H"); }));
  EXPECT_TRUE(has(cards, "PATT"));
  cards = cards_for({{"C", 24}, {"H", 44}, {"Cl", 2}}, 1.54178, s);
  EXPECT_TRUE(has(cards, "TREF  50"));
  s.hklf3 = 1;
  s.hklf4 = 0;
  s.temperature = 293;
  cards = cards_for({{"C", 24}, {"H", 24}}, 0.71073, s);
  EXPECT_TRUE(has(cards, "HKLF  3"));
  EXPECT_TRUE(has(cards, "TEMP    20"));
  s.temperature = 0;  // nobody gave it: no card states one
  cards = cards_for({{"C", 24}, {"H", 24}}, 0.71073, s);
  EXPECT_FALSE(std::any_of(cards.begin(), cards.end(), [](const std::string& c) { return c.starts_with("TEMP"); }));
  EXPECT_TRUE(has(cards, "UNIT  24   24"));
  std::vector<std::pair<std::string, int>> many;
  for (const char* e : {"C",  "H",  "N",  "O", "F",  "P",  "S",  "Cl", "Br", "I",  "B",
                        "Si", "Se", "Na", "K", "Mg", "Ca", "Al", "Li", "Be", "Ga", "Ge"})
    many.push_back({e, 1});
  cards = cards_for(many, 0.71073, s);
  EXPECT_TRUE(has(cards, "SFAC  Ga   Ge"));
  EXPECT_TRUE(has(cards, "UNIT  1    1"));
}

TEST_F(InsCards, NeutronTypesInTwoCardsAndTheHydrogenAbsorptionAsked) {
  int asked = 0;
  model_services().modify_h_absorption = [&](double& v) {
    ++asked;
    v = 40.0;
  };
  CrystalDataSheet s = good();
  s.xray = 0;
  s.neutron = 1;
  const auto cards = cards_for({{"C", 24}, {"H", 44}}, 1.0, s);
  EXPECT_EQ(asked, 1);
  ASSERT_GE(cards.size(), 8u);
  EXPECT_EQ(cards[5].substr(0, 15), "SFAC  C        ");
  EXPECT_TRUE(cards[5].ends_with(" = "));
  EXPECT_NE(cards[8].find("  40.000"), std::string::npos) << cards[8];
}

// The job without windows: the editor fills the sheet as a user would.
class CrystalDataJob : public Sheet {};

TEST_F(CrystalDataJob, TheEditorIsAskedAgainAfterEachFailedCheck) {
  sucrose_project();
  int load = 1;
  SXMDLIN(load);
  int calls = 0;
  const auto edit = [&](CrystalDataSheet& s, int mode) {
    if (++calls > 2) return false;
    EXPECT_EQ(&s, &CRYSTAL_DATA_SHEET);
    EXPECT_EQ(mode, 1);
    s.formula = "C12 H22 O11";
    s.colour = "colourless";
    s.description = "block";
    s.size_text = calls == 1 ? "0.3, 0.2" : "0.30 x 0.20 x 0.10";
    return true;
  };
  EXPECT_EQ(run_crystal_data_job(1, edit), 0);
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(boxes_.has("Please give 3 crystal dimensions:%nlmax,mid, min in mm")) << boxes_;
  EXPECT_TRUE(boxes_.has("New struct.cif file written")) << boxes_;
  EXPECT_EQ(VCIF("struct.cif"), 0);
  EXPECT_EQ(F_GETCRYSTALSIZE(), "0.3 0.2 0.1");
  EXPECT_EQ(F_GETSPGPNUMBER(), 4);
}

TEST_F(CrystalDataJob, TheSheetTakesTheMeasuredTemperatureAndLeavesUnknownsUnknown) {
  // sucrose.res says TEMP -173.150 (degrees Celsius): 100 K, as its published CIF gives it.
  sucrose_project();
  int load = 1;
  SXMDLIN(load);
  CrystalDataSheet shown;
  int calls = 0;
  const auto edit = [&](CrystalDataSheet& s, int) {
    if (++calls > 3) return false;
    shown = s;
    s.formula = "C12 H22 O11";
    s.colour = "colourless";
    s.description = "block";
    s.size_text = "0.30 0.20 0.10";
    return true;
  };
  EXPECT_EQ(run_crystal_data_job(1, edit), 0);
  EXPECT_DOUBLE_EQ(shown.temperature, 100.0);
  EXPECT_EQ(shown.reflections_used, 0);
  EXPECT_EQ(shown.theta_max, 0.0);
  const std::string cif = folder_.read("struct.cif");
  EXPECT_NE(cif.find("_cell_measurement_temperature      100\n"), std::string::npos) << cif;
  EXPECT_NE(cif.find("_cell_measurement_theta_max        ?\n"), std::string::npos) << cif;

  // Without a TEMP card and without a temperature in the crystal-data files nobody knows it.
  std::filesystem::remove(folder_ / "struct.cif");
  std::string ins = folder_.read("sucrose.ins");
  const auto temp = ins.find("TEMP ");
  ASSERT_NE(temp, std::string::npos);
  ins.erase(temp, ins.find('\n', temp) + 1 - temp);
  folder_.write("sucrose.ins", ins);
  SXMDLIN(load);
  calls = 0;
  EXPECT_EQ(run_crystal_data_job(1, edit), 0);
  EXPECT_EQ(shown.temperature, 0.0);
  EXPECT_NE(folder_.read("struct.cif").find("_diffrn_ambient_temperature        ?\n"), std::string::npos);
}

TEST_F(CrystalDataJob, WithoutAnEditorAFailedCheckEndsTheJobAsCancelDoes) {
  sucrose_project();
  int load = 1;
  SXMDLIN(load);
  EXPECT_EQ(run_crystal_data_job(1), -1);
  // The project knows no colour of its crystal: the first check that only a user could answer.
  EXPECT_THAT(boxes_, ElementsAre(Box{'I', "Please give colour of crystal"}));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "struct.cif"));

  // An editor's Cancel ends the job before anything is written.
  folder_.write("struct.cif", "");
  EXPECT_EQ(run_crystal_data_job(1, [](CrystalDataSheet&, int) { return false; }), -1);
  EXPECT_EQ(folder_.read("struct.cif"), "");
}

// New crystal data replace the .ins and STRUCT.CIF only after the old ones are kept under the next number.
TEST_F(CrystalDataJob, TheReplacedInsAndStructCifKeepNumberedBackups) {
  sucrose_project();
  int load = 1;
  SXMDLIN(load);
  const std::string old_ins = folder_.read("sucrose.ins");
  const std::string old_cif = "data_old\n_exptl_crystal_colour colourless\n";
  folder_.write("struct.cif", old_cif);
  folder_.write("struct001.cif", "an earlier backup\n");
  const auto edit = [](CrystalDataSheet& s, int) {
    s.formula = "C12 H22 O11";
    s.colour = "colourless";
    s.description = "block";
    s.size_text = "0.30 x 0.20 x 0.10";
    return true;
  };
  EXPECT_EQ(run_crystal_data_job(0, edit), 0);
  EXPECT_TRUE(boxes_.has("New sucrose.ins and struct.cif files written")) << boxes_;
  EXPECT_EQ(folder_.read("struct001.cif"), "an earlier backup\n");
  EXPECT_EQ(folder_.read("struct002.cif"), old_cif);
  EXPECT_EQ(folder_.read("sucrose001.ins"), old_ins);
  EXPECT_NE(folder_.read("sucrose.ins"), old_ins);
  EXPECT_EQ(VCIF("struct.cif"), 0);
}

}  // namespace
}  // namespace orvex::model_test
