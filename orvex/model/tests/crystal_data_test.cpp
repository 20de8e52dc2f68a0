// The crystal-data sheet: its checks, the formula item, the instruction file written from it, and
// the job that writes them with an editor of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string_view>
#include <cstdio>
#include <string>
#include <vector>

#include "crystal_data_test_support.hpp"
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/crystal_getters.hpp"
#include "orvex/model/formula.hpp"
#include "orvex/model/ins_from_crystal_data.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex_test/temp_folder.hpp"
#include "xtalmath/text.hpp"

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
      {[](CrystalDataSheet& s) { s.wavelength = 4e-6; }, 'I', "The wavelength 4e-06 A is below 0.03 A"},
      {[](CrystalDataSheet& s) { s.size_text = "0.3, 0.2"; }, 'I', "Please give 3 crystal dimensions:"},
      {[](CrystalDataSheet& s) { s.size_text = "-0.2 0.3 0.1"; }, 'I',
       "The crystal size -0.2 is impossible: a crystal's size is a length above 0 mm"},
      {[](CrystalDataSheet& s) { s.size_text = "0.3 0 0.1"; }, 'I',
       "The crystal size 0 is impossible: a crystal's size is a length above 0 mm"},
      {[](CrystalDataSheet& s) { s.size_text = "0.2mm 0.3 0.1"; }, 'I',
       "The crystal size 0.2mm is not a number: give each size in mm as a number alone"},
      // Larger than any crystal a diffractometer measures whole: a power of ten off, or micrometres.
      {[](CrystalDataSheet& s) { s.size_text = "0.3 1e9 0.1"; }, 'I',
       "The crystal size 1e9 is impossible: no crystal measured on a single-crystal diffractometer is larger than "
       "10 mm (a size is given in mm: 0.3, not 300)"},
      {[](CrystalDataSheet& s) { s.size_text = "300 200 100"; }, 'I', "The crystal size 300 is impossible: no crystal"},
      {[](CrystalDataSheet& s) { s.size_text = "nan 0.2 0.1"; }, 'I', "The crystal size nan is "},
      {[](CrystalDataSheet& s) { s.space_group = "unknown"; }, 'I', "Please give the Hermann-Mauguin"},
      {[](CrystalDataSheet& s) { s.space_group = "Q99"; }, 'I', "Unrecognised space group symbol Q99"},
      {[](CrystalDataSheet& s) { s.formula.clear(); }, 'I', "Please give the chemical formula."},
      {[](CrystalDataSheet& s) { s.formula = "C12 Xx3"; }, 'E', "Unrecognised element in:    %nlC12 Xx3"},
      // A formula the project's file gave is named with its item, file and line while the sheet shows it.
      {[](CrystalDataSheet& s) {
         s.formula = s.formula_gathered = "C12H22O11 2H2O";
         s.formula_place = "the item _chemical_formula_sum of struct.cif (line 7)";
       },
       'I',
       "Syntax error in formula:    %nlC12H22O11 2H2O, the item _chemical_formula_sum of struct.cif (line "
       "7)%nlThe part \"2H2O\" cannot be read: a number before an element counts nothing there; a hydrate is written "
       "C12H22O11 . 0.5 H2O%nl%nlLeave "
       "a space between element fields"},
      {[](CrystalDataSheet& s) {
         s.formula = s.formula_gathered = "C12 Xx3";
         s.formula_place = "the item _chemical_formula_sum of struct.cif (line 7)";
       },
       'E', "Unrecognised element in:    %nlC12 Xx3, the item _chemical_formula_sum of struct.cif (line 7)"},
      // One typed over it is the user's own.
      {[](CrystalDataSheet& s) {
         s.formula_gathered = "C12 H22 O11";
         s.formula_place = "the item _chemical_formula_sum of struct.cif (line 7)";
         s.formula = "C (2 H)";
       },
       'I',
       "Syntax error in formula:    %nlC (2 H)%nlThe part \"(2\" is not written as a formula is written%nl%nlLeave"},
      // Without blanks a formula is read as chemists write it: a capital that begins no element is refused, named.
      {[](CrystalDataSheet& s) { s.formula = "NACL"; }, 'E',
       "Unrecognised element in:    %nlNACL%nlThe part \"NACL\" cannot be read: \"A\" is no element symbol"},
      // A formula longer than the sheet and STRUCT.CIF keep whole is refused, never cut.
      {[](CrystalDataSheet& s) { s.formula = std::string(40, ' ') + "C12H22O11 . " + std::string(70, '1'); }, 'E',
       "The chemical formula is 82 characters long"},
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
  // Formulas as a CIF or a paper writes them, without blanks: read as chemists write them (hand counts).
  const struct {
    const char* formula;
    std::vector<std::string> symbols;
    std::vector<double> counts;
  } typed_formulas[] = {{"C12H22O11", {"C", "H", "O"}, {12, 22, 11}},
                        {"C23H21NO", {"C", "H", "N", "O"}, {23, 21, 1, 1}},
                        {"C2H6OS", {"C", "H", "O", "S"}, {2, 6, 1, 1}},
                        {"Pb(NO3)2", {"N", "O", "Pb"}, {2, 6, 1}},
                        {"C23 H21 NO", {"C", "H", "No"}, {23, 21, 1}}};  // blanked: read as ever
  for (const auto& t : typed_formulas) {
    s = good();
    s.formula = t.formula;
    ASSERT_FALSE(check_crystal_data_sheet(s, a).has_value()) << t.formula;
    EXPECT_EQ(a.symbols, t.symbols) << t.formula;
    EXPECT_EQ(a.counts, t.counts) << t.formula;
  }
  // Sizes with their separators and unit, as a user types them.
  for (const char* typed : {"0.30 x 0.20 x 0.10 mm", "0.30*0.20*0.10", "0.30, 0.20; 0.10", "0.3X0.2X0.1"}) {
    s = good();
    s.size_text = typed;
    ASSERT_FALSE(check_crystal_data_sheet(s, a).has_value()) << typed;
    EXPECT_DOUBLE_EQ(a.size_max, 0.3) << typed;
    EXPECT_DOUBLE_EQ(a.size_min, 0.1) << typed;
  }
}

// A box's words made one line for a log: a line break is a blank, a blank line ends a sentence, the other
// layout codes go, "%%" is a "%".
TEST(SheetFaultLine, TheBoxsLinesBecomeSentences) {
  const std::pair<const char*, const char*> cases[] = {
      {"Syntax error in formula:    %nlC12H22O11 2H2O, the item _chemical_formula_sum of struct.cif (line "
       "7)%nl%nlLeave "
       "a space between element fields and NO space between    %nlelement and index.",
       "Syntax error in formula: C12H22O11 2H2O, the item _chemical_formula_sum of struct.cif (line 7). Leave a space "
       "between element fields and NO space between element and index."},
      {"Please give 3 crystal dimensions:%nlmax,mid, min in mm",
       "Please give 3 crystal dimensions: max,mid, min in mm"},
      {"First.%2nl%cnSecond", "First. Second"},
      {"one%nl%nltwo", "one. two"},
      {"100%% sure%3nlnext", "100% sure. next"},
      {"a % sign", "a % sign"},
  };
  for (const auto& [box, line] : cases) EXPECT_EQ(sheet_fault_line(box), line) << box;
}

// A crystal system nobody gave (a published CIF names none, the sheet shows "unknown") is the typed space
// group's; one typed wrong is still refused.
TEST_F(Sheet, TheCrystalSystemNobodyGaveIsTheSpaceGroups) {
  const std::pair<const char*, const char*> groups[] = {
      {"P21", "monoclinic"}, {"P-1", "triclinic"},   {"P212121", "orthorhombic"}, {"I41/a", "tetragonal"},
      {"R-3c", "trigonal"},  {"P63/m", "hexagonal"}, {"Fm-3m", "cubic"}};
  for (const char* given : {"unknown", "", "Unknown"})
    for (const auto& [group, system] : groups) {
      CrystalDataSheet s = good();
      s.crystal_system = given;
      s.space_group = group;
      AcceptedCrystalData a;
      ASSERT_FALSE(check_crystal_data_sheet(s, a).has_value()) << group;
      EXPECT_EQ(a.crystal_system, system) << group;
      EXPECT_EQ(s.crystal_system, system) << group;
    }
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

// The multiplicities of International Tables: P 21/c has 4e and the four inversion centres 2a-2d; P 21 only its
// general position; C 2/c 8f with 4a-4e; R -3 on hexagonal axes 18f, 9d, 9e, 6c, 3a, 3b, on rhombohedral axes
// 6f, 3d, 3e, 2c, 1a, 1b.
TEST_F(Sheet, PositionMultiplicitiesAreThoseOfTheTables) {
  const auto sorted = [](std::vector<int> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  EXPECT_THAT(sorted(position_multiplicities("P 21/c")), ElementsAre(2, 2, 2, 2, 4));
  EXPECT_THAT(sorted(position_multiplicities("P 21")), ElementsAre(2));
  EXPECT_THAT(sorted(position_multiplicities("C 2/c")), ElementsAre(4, 4, 4, 4, 4, 8));
  EXPECT_THAT(sorted(position_multiplicities("R -3")), ElementsAre(3, 3, 6, 9, 9, 18));
  EXPECT_THAT(sorted(position_multiplicities("R -3:R")), ElementsAre(1, 1, 2, 3, 3, 6));
  EXPECT_TRUE(position_multiplicities("Q 99").empty());
}

TEST(CellContents, TheUnitCardGivesFormulaUnitsWhenItHoldsTheFormulaWholeTimes) {
  const std::vector<std::string> formula{"C", "H", "N", "O"};
  const std::vector<double> counts{14, 16, 2, 4};
  EXPECT_EQ(unit_card_formula_units({"C", "H", "N", "O"}, {56, 64, 8, 16}, formula, counts), 4);
  EXPECT_EQ(unit_card_formula_units({"O", "C", "N"}, {16, 56, 8}, formula, counts), 4);  // no H on the card
  EXPECT_EQ(unit_card_formula_units({"c", "h", "n", "o"}, {14, 16, 2, 4}, formula, counts), 1);
  EXPECT_FALSE(unit_card_formula_units({"C", "H", "N", "O"}, {56, 64, 8, 12}, formula, counts).has_value());
  EXPECT_FALSE(unit_card_formula_units({"C", "H", "N", "O", "S"}, {56, 64, 8, 16, 4}, formula, counts).has_value());
  EXPECT_FALSE(unit_card_formula_units({"C", "H", "N"}, {56, 64, 8}, formula, counts).has_value());
}

// Hand-worked: 1440 A^3 holds 20 non-hydrogen atoms 4 times at 18 A^3 each; P 21/c holds any even Z, P 21
// likewise, C 2/c multiples of 4; a cubic F group with positions of 8 and more cannot hold Z = 1 or 2 of 20
// atoms in 1000 A^3 (6.25 A^3 per atom at its least, Z = 8).
TEST(CellContents, AZTheCellCannotHoldIsSaidAndTheOneThatFitsTaken) {
  const std::vector<int> p21c{4, 2, 2, 2, 2}, p21{2}, c2c{8, 4, 4, 4, 4, 4}, fd3m{192, 96, 48, 32, 16, 8};
  struct Case {
    double volume;
    int zerr;
    std::optional<int> unit;
    std::vector<int> orbits;
    int taken;
    bool said;
    int volume_z;  // the volume over 18 A^3 for each of the 20 atoms, to the nearest Z the group holds
  };
  const Case cases[] = {
      {1440, 1, 4, p21c, 4, true, 4},   // ZERR 1, UNIT 4 x the formula
      {1440, 4, 1, p21c, 4, true, 4},   // and the other way round
      {1440, 4, 4, p21c, 4, false, 4},  // the cards agree on a Z that fits
      {1440, 4, std::nullopt, p21c, 4, false, 4},
      {720, 1, 1, p21, 2, true, 2},  // Z 1 where no special position is: the volume holds 2
      {720, 2, 2, p21, 2, false, 2},
      {1440, 2, 2, p21c, 2, true, 4},  // both cards say 2: it stands, the volume's 4 said
      {2880, 2, 4, c2c, 8, true, 8},   // C 2/c cannot hold 2; 4 x 20 atoms would take 36 A^3 each
      {1440, 1, 4, {}, 4, true, 4},    // no group known: the volume decides
      {1000, 1, 2, fd3m, 0, true, 8},  // nothing fits: the run cannot choose; 2.8 formula units, Fd-3m's least 8
  };
  for (const Case& c : cases) {
    CellContentsFacts f;
    f.volume = c.volume;
    f.non_hydrogen = 20;
    f.z = c.zerr;
    f.z_where = "abc.ins line 3";
    f.unit_z = c.unit;
    f.unit_text = "56 8 16";
    f.unit_where = "abc.ins line 6";
    f.group = "P 21/c";
    f.orbits = c.orbits;
    const CellContentsVerdict v = check_cell_contents(f);
    EXPECT_EQ(v.z, c.taken) << c.volume << " " << c.zerr << " " << v.said;
    EXPECT_EQ(v.volume_z, c.volume_z) << c.volume << " " << c.zerr;
    EXPECT_EQ(!v.said.empty(), c.said) << v.said;
    if (c.said) {
      EXPECT_NE(v.said.find("Z = " + std::to_string(c.zerr) + " of the ZERR card (abc.ins line 3)"), std::string::npos)
          << v.said;
    }
  }
  CellContentsFacts f;
  f.volume = 1440;
  f.non_hydrogen = 20;
  f.z = 1;
  f.z_where = "abc.ins line 3";
  f.unit_z = 4;
  f.unit_text = "56 8 16";
  f.unit_where = "abc.ins line 6";
  f.group = "P 21/c";
  f.orbits = p21c;
  EXPECT_EQ(check_cell_contents(f).said,
            "Z = 1 of the ZERR card (abc.ins line 3) and Z = 4 of the UNIT card (abc.ins line 6: 56 8 16, 4 times the "
            "formula) disagree: the cell of 1440.0 A^3 holds 72.0 A^3 per non-hydrogen atom with Z = 1, 18.0 A^3 per "
            "non-hydrogen atom with Z = 4 (about 18 is usual); P 21/c holds Z = 2, 4, 6, 8 ...: Z = 4 is taken, with "
            "the cell contents 4 times the formula");
}

// Cards that agree on a Z the volume cannot hold at all. Sucrose, C12 H22 O11 (23 non-hydrogen atoms) in its
// P 21 cell of 704.3 A^3: Z = 4 gives 704.3 / 92 = 7.66 A^3 an atom, denser than any crystal of carbon and
// hydrogen packs (hexanitrobenzene, 2.0 g/cm^3: 348.1 / (1.985 x 0.6022) / 24 = 12.1 A^3), so Z = 2 (15.3 A^3)
// is taken; the same 7.66 A^3 stands for an inorganic formula (denser than diamond's 5.67 only below 5.5);
// 300 A^3 (3.3 A^3 an atom at Z = 4, 6.5 at Z = 2) holds no Z of P 21 and the run stops.
TEST(CellContents, AZThatGivesFewerCubicAngstromsAnAtomThanAnyCrystalIsNotTaken) {
  EXPECT_DOUBLE_EQ(least_volume_per_atom({"C", "H", "O"}), LEAST_VOLUME_ORGANIC);
  EXPECT_DOUBLE_EQ(least_volume_per_atom({"c", "d", "n"}), LEAST_VOLUME_ORGANIC);
  EXPECT_DOUBLE_EQ(least_volume_per_atom({"C", "O"}), LEAST_VOLUME_ANY);
  EXPECT_DOUBLE_EQ(least_volume_per_atom({"Al", "O", "H"}), LEAST_VOLUME_ANY);
  const std::vector<int> p21{2};
  struct Case {
    double volume;
    const char* formula;
    int taken;
    const char* end;  // how the words end
  };
  const Case cases[] = {
      {704.3, "organic", 2, ": Z = 2 is taken, with the cell contents 2 times the formula"},
      {704.3, "inorganic", 4, ": Z = 4 stands, as the cards give it; the volume would hold Z = 2"},
      {300, "organic", 0,
       ": no Z fits them all, and the run cannot choose one (give Z on the ZERR card and the cell "
       "contents on the UNIT card as the cell holds them)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.volume) + " " + c.formula);
    CellContentsFacts f;
    f.volume = c.volume;
    f.non_hydrogen = 23;
    f.z = 4;
    f.z_where = "sucrose.ins line 10";
    f.unit_z = 4;
    f.unit_text = "48 88 44";
    f.unit_where = "sucrose.ins line 14";
    f.group = "P 21";
    f.orbits = p21;
    f.least_volume = std::string(c.formula) == "organic" ? LEAST_VOLUME_ORGANIC : LEAST_VOLUME_ANY;
    const CellContentsVerdict v = check_cell_contents(f);
    EXPECT_EQ(v.z, c.taken) << v.said;
    EXPECT_TRUE(v.said.ends_with(c.end)) << v.said;
    const bool too_dense = c.volume / (4 * 23) < f.least_volume;
    EXPECT_EQ(v.said.find("which no crystal of this formula has") != std::string::npos, too_dense) << v.said;
  }
  CellContentsFacts f;
  f.volume = 704.3;
  f.non_hydrogen = 23;
  f.z = 4;
  f.z_where = "sucrose.ins line 10";
  f.unit_z = 4;
  f.unit_text = "48 88 44";
  f.unit_where = "sucrose.ins line 14";
  f.group = "P 21";
  f.orbits = p21;
  f.least_volume = LEAST_VOLUME_ORGANIC;
  EXPECT_EQ(check_cell_contents(f).said,
            "Z = 4 of the ZERR card (sucrose.ins line 10) and of the UNIT card (sucrose.ins line 14: 48 88 44): the "
            "cell of 704.3 A^3 holds 7.7 A^3 per non-hydrogen atom with Z = 4 (about 18 is usual), which no crystal "
            "of this formula has (its atoms take at least 10.0 A^3 each); P 21 holds Z = 2, 4, 6, 8 ...: Z = 2 is "
            "taken, with the cell contents 2 times the formula");
}

// The CIF's spelling of a formula (the published CIFs' 'C22 H23 N', 'C34 H24 Al F36 Ga O4'): Hill's order, no
// count of 1, one blank between; the same from the sheet's formula and from the model's cell contents.
TEST(FormulaItem, OneSpellingAsThePublishedCifsSpellIt) {
  EXPECT_EQ(formula_item_text({"C", "H"}, {6, 6}), "C6 H6");
  EXPECT_EQ(formula_item_text({"C", "H", "N", "O"}, {22, 25, 1, 1}), "C22 H25 N O");
  EXPECT_EQ(formula_item_text({"C", "H", "N"}, {22, 23, 1}), "C22 H23 N");
  EXPECT_EQ(formula_item_text({"C", "H", "Cl"}, {12.5, 8.25, 0.5}), "C12.5 H8.25 Cl0.5");
  EXPECT_EQ(cif_formula_text({{"GA", 1}, {"O", 4}, {"F", 36}, {"H", 24}, {"C", 34}, {"AL", 1}}),
            "C34 H24 Al F36 Ga O4");
  // Without carbon every element stands in alphabetical order, hydrogen too.
  EXPECT_EQ(cif_formula_text({{"H", 2}, {"Cl", 1}, {"O", 4}}), "Cl H2 O4");
  EXPECT_EQ(cif_formula_text({{"C", 2}, {"H", 1.0 / 3}, {"Q", 0}}), "C2 H0.3333");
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
  // Fourteen fields to a card keep it within 80 columns; the other types go on on a second card.
  EXPECT_TRUE(has(cards, "SFAC  K    Mg   Ca   Al   Li   Be   Ga   Ge"));
  EXPECT_TRUE(has(cards, "UNIT  1    1    1    1    1    1    1    1"));
}

class InsCardsGiven : public InsCards {
 protected:
  std::vector<std::string> cards_given(const CrystalDataSheet& s, const GivenCards& given,
                                       const std::array<double, 6>& cell, const std::array<double, 6>& su,
                                       double wavelength = 0.71073) {
    auto& m = STRUCTURE_MODEL;
    m.wavelength = wavelength;
    m.cell = xtalmath::UnitCell(cell);
    m.cell_su = su;
    m.sfac_count = 3;
    m.sfac_names[0] = "C";
    m.sfac_names[1] = "H";
    m.sfac_names[2] = "N";
    m.unit_counts[0] = 44;
    m.unit_counts[1] = 46;
    m.unit_counts[2] = 2;
    return crystal_data_ins_cards(s, {"LATT 1"}, "alert", given);
  }
};

// alert.res: the instruction file the crystal data replace keeps the user's digits on CELL and ZERR (the s.u.
// 0.00150 and 0.0055 were written 0.002 and 0.005, the angle 63.5035 as 63.504), and its HKLF card whole.
TEST_F(InsCardsGiven, TheUsersCellZerrAndHklfCardsAreKept) {
  const std::string ins = folder_
                              .write("alert.ins",
                                     "TITL alert in P-1\n"
                                     "CELL 0.71073   9.74380   9.92240  10.98400  64.0859  78.3544  63.5035\n"
                                     "ZERR    2.00   0.00150   0.00160   0.00190   0.0055   0.0065   0.0062\n"
                                     "LATT 1\nSFAC C H N\nUNIT 44 46 2\n"
                                     "HKLF 4 1 0 1 0 1 0 0 0 0 1 ! the file's k h l\nEND\nHKLF 3\n")
                              .string();
  const GivenCards given = given_cards(ins);
  EXPECT_EQ(given.cell,
            (std::vector<std::string>{"0.71073", "9.74380", "9.92240", "10.98400", "64.0859", "78.3544", "63.5035"}));
  EXPECT_EQ(given.zerr[5], "0.0065");
  EXPECT_EQ(given.hklf, "HKLF 4 1 0 1 0 1 0 0 0 0 1 ! the file's k h l");

  CrystalDataSheet s = good();
  s.z = 2;
  const std::array<double, 6> cell{9.74380, 9.92240, 10.98400, 64.0859, 78.3544, 63.5035};
  const std::array<double, 6> su{0.00150, 0.00160, 0.00190, 0.0055, 0.0065, 0.0062};
  auto cards = cards_given(s, given, cell, su);
  EXPECT_TRUE(has(cards, "CELL   0.71073  9.74380  9.92240 10.98400 64.0859 78.3544 63.5035")) << cards[1];
  EXPECT_TRUE(has(cards, "ZERR     2      0.00150  0.00160  0.00190  0.0055  0.0065  0.0062")) << cards[2];
  EXPECT_TRUE(has(cards, "HKLF 4 1 0 1 0 1 0 0 0 0 1 ! the file's k h l"));
  // The model's reader takes the cards back as the user's numbers.
  std::string error;
  ASSERT_TRUE(write_crystal_data_ins(folder_.path() / "again.ins", cards, error)) << error;
  int mode = 1;
  load_shelx_model(mode, {folder_.path() / "again.ins", folder_.path() / "again.res", {}});
  EXPECT_EQ(STRUCTURE_MODEL.cell.gamma(), 63.5035);
  EXPECT_EQ(STRUCTURE_MODEL.cell_su[4], 0.0065);

  // HKLF 3 chosen on the sheet: the code changes, the scale and matrix stay.
  s.hklf3 = 1;
  s.hklf4 = 0;
  cards = cards_given(s, given, cell, su);
  EXPECT_TRUE(has(cards, "HKLF 3 1 0 1 0 1 0 0 0 0 1 ! the file's k h l"));

  // Numbers the sheet changed (or a card that gave none) are written with the decimals they need: a cell
  // from a CIF keeps 63.5035, one of three decimals stays in the card's layout.
  cards = cards_given(good(), {}, {9.7438, 9.9224, 10.984, 64.0859, 78.354, 63.5035},
                      {0.0015, 0.0016, 0.0019, 0.0055, 0.006, 0.006});
  EXPECT_TRUE(has(cards, "CELL   0.71073   9.7438   9.9224  10.9840  64.0859  78.354  63.5035")) << cards[1];
  EXPECT_TRUE(has(cards, "ZERR     2       0.0015   0.0016   0.0019   0.0055   0.006   0.006")) << cards[2];
  EXPECT_TRUE(has(cards, "HKLF  4"));
}

// Cards continued over two and three lines are taken whole, as every reader of the suite takes them (the CELL
// and ZERR numbers were those of the first line alone); a "=" glued to the last field is no mark, and a
// continuation line of another card is none of these cards.
TEST_F(InsCardsGiven, CardsOverSeveralLinesAreTakenWhole) {
  struct Case {
    const char* cards;  // after TITL
    std::vector<std::string> cell;
    const char* zerr_beta;
    const char* hklf;
  } cases[] = {
      {"CELL 0.71073 9.74380 =\n 9.92240 10.98400 =\n 64.0859 78.3544 63.5035\nZERR 2 0.00150 0.00160 =\n 0.00190 "
       "0.0055 0.0065 0.0062\nSFAC C =\n H =\n N\nUNIT 44 =\n 46 =\n 2\nHKLF 4 1 =\n 0 1 0 1 0 0 =\n\t0 0 1\nEND\n",
       {"0.71073", "9.74380", "9.92240", "10.98400", "64.0859", "78.3544", "63.5035"},
       "0.0065",
       "HKLF 4 1 =\n 0 1 0 1 0 0 =\n\t0 0 1"},
      {"CELL 0.71073 9.7 9.9 11.0 64 78 63.5\nZERR 2 0.1 0.1 =\n 0.1 0.5 0.6 0.7\nUNIT 24 =\nHKLF 4 1 0 1 0 1 0 0 0 0 "
       "1\n"
       "HKLF 4 1=\n 0 1 0 1 0 0 0 0 1\n",
       {"0.71073", "9.7", "9.9", "11.0", "64", "78", "63.5"},
       "0.6",
       "HKLF 4 1="},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cards);
    const GivenCards given = given_cards(folder_.write("many.ins", std::string("TITL many\n") + c.cards));
    EXPECT_EQ(given.cell, c.cell);
    ASSERT_EQ(given.zerr.size(), 7u);
    EXPECT_EQ(given.zerr[5], c.zerr_beta);
    EXPECT_EQ(given.hklf, c.hklf);
  }
}

// The HKLF card of twin data (HKLF 5), of intensities of other codes (2, 6) and a card continued on a second
// line stand as the user wrote them where the sheet says intensities (HKLF 4 was written for 5, and the second
// line was lost); amplitudes chosen on the sheet change the code alone. The user's DISP cards stand for their
// elements at any wavelength (the tables' values took their place off the tube lines, and at a tube line they
// were dropped); the tables give the others off the tube lines. Read back by the model's reader.
TEST_F(InsCardsGiven, TheUsersHklfCodeAndDispCardsAreKept) {
  struct Case {
    const char* card;
    int sheet;
    const char* written;
  } cases[] = {{"HKLF 5", 4, "HKLF 5"},  {"HKLF 5 0.01", 4, "HKLF 5 0.01"},
               {"HKLF 2", 4, "HKLF 2"},  {"HKLF 6", 4, "HKLF 6"},
               {"HKLF 4", 4, "HKLF  4"}, {"HKLF 3", 4, "HKLF  4"},
               {"HKLF 5", 3, "HKLF  3"}, {"HKLF 4 1 0 1 0 =\n   1 0 0 0 0 1", 4, "HKLF 4 1 0 1 0 =\n   1 0 0 0 0 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    const std::string ins =
        folder_
            .write("twin.ins", std::string("TITL twin\nCELL 0.71073 9.7 9.9 11.0 64 78 63.5\nLATT 1\nSFAC C H N\n") +
                                   "DISP C 0.0033 0.0016 11.2\nDISP $n 0.0061 =\n 0.0033 19.6\nUNIT 44 46 2\n" +
                                   c.card + "\nEND\n")
            .string();
    const GivenCards given = given_cards(ins);
    CrystalDataSheet s = good();
    s.hklf3 = c.sheet == 3;
    s.hklf4 = c.sheet == 4;
    for (const double wavelength : {0.71073, 1.0}) {
      SCOPED_TRACE(wavelength);
      const std::array<double, 6> cell{9.7, 9.9, 11.0, 64, 78, 63.5};
      const auto cards = cards_given(s, given, cell, {}, wavelength);
      std::string joined;
      for (const std::string& card : cards) joined += card + "\n";
      EXPECT_TRUE(has(cards, c.written)) << joined;
      EXPECT_TRUE(has(cards, "DISP C 0.0033 0.0016 11.2")) << joined;
      EXPECT_TRUE(has(cards, "DISP $n 0.0061 =\n 0.0033 19.6")) << joined;
      EXPECT_EQ(std::count_if(cards.begin(), cards.end(), [](const std::string& x) { return x.starts_with("DISP"); }),
                2);
      std::string error;
      ASSERT_TRUE(write_crystal_data_ins(folder_.path() / "again.ins", cards, error)) << error;
      int mode = 1;
      load_shelx_model(mode, {folder_.path() / "again.ins", folder_.path() / "again.res", {}});
      EXPECT_EQ(STRUCTURE_MODEL.reader_error, 0);
      EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.sfac(1)[sfac::FPRIME], 0.0033);
      EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.sfac(3)[sfac::FDOUBLEPRIME], 0.0033);
      EXPECT_DOUBLE_EQ(STRUCTURE_MODEL.sfac(3)[sfac::ABSORPTION], 19.6);
    }
  }
}

// Initialise Files on formulas of 14, 16, 21 and 30 elements: every SFAC and UNIT card within 80 columns, and
// every type and count read back by the model's reader.
TEST_F(InsCards, SfacAndUnitCardsWithinEightyColumnsReadBackWhole) {
  const char* const elements[] = {"C",  "H",  "N",  "O",  "F",  "B",  "Mg", "Al", "Si", "P",
                                  "S",  "Cl", "K",  "Ca", "Ti", "V",  "Cr", "Mn", "Fe", "Co",
                                  "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "I",  "Sr"};
  for (int n : {14, 16, 21, 30}) {
    SCOPED_TRACE(n);
    std::vector<std::pair<std::string, int>> types;
    for (int i = 0; i < n; ++i) types.push_back({elements[i], 2 * (i + 1)});
    const auto cards = cards_for(types, 0.71073, good());
    int sfac_cards = 0, unit_cards = 0;
    for (const std::string& card : cards) {
      EXPECT_LE(card.size(), 80u) << card;
      sfac_cards += card.starts_with("SFAC");
      unit_cards += card.starts_with("UNIT");
    }
    EXPECT_EQ(sfac_cards, (n + 13) / 14);
    EXPECT_EQ(unit_cards, (n + 13) / 14);
    std::string error;
    ASSERT_TRUE(write_crystal_data_ins(folder_.path() / "many.ins", cards, error)) << error;
    STRUCTURE_MODEL.reset();
    int mode = 1;
    load_shelx_model(mode, {folder_.path() / "many.ins", folder_.path() / "many.res", {}});
    EXPECT_EQ(STRUCTURE_MODEL.reader_error, 0);
    ASSERT_EQ(STRUCTURE_MODEL.sfac_count, n);
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(STRUCTURE_MODEL.sfac_names[static_cast<std::size_t>(i)], elements[i]);
      EXPECT_EQ(STRUCTURE_MODEL.unit_counts[static_cast<std::size_t>(i)], 2 * (i + 1));
    }
  }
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
  EXPECT_EQ(F_GETCRYSTALSIZE(), "0.30 0.20 0.10");  // as typed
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
  // The project knows no morphology of its crystal: the first check that only a user could answer.
  EXPECT_THAT(boxes_, ElementsAre(Box{'I', "Please give description of crystal morphology"}));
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

// The crystal data of the example project: what the sheet needs beyond the model, with the figures as a
// diffractometer's software writes them.
constexpr std::string_view example_struct_cif =
    "data_sucrose\n"
    "_chemical_formula_sum              'C12 H22 O11'\n"
    "_exptl_crystal_colour              colourless\n"
    "_exptl_crystal_description         block\n"
    "_exptl_crystal_size_max            0.30\n"
    "_exptl_crystal_size_mid            0.20\n"
    "_exptl_crystal_size_min            0.10\n"
    "_cell_measurement_temperature      293(2)\n";

// The value of an item of a CIF text, as written.
std::string cif_value(const std::string& cif, std::string_view name) {
  const std::string key = "\n" + std::string(name) + " ";
  const auto at = cif.find(key);
  if (at == std::string::npos) return "(none)";
  const auto end = cif.find('\n', at + 1);
  return std::string(xtalmath::trim(cif.substr(at + key.size(), end - at - key.size())));
}

// The CELL card's first number, as the instruction file has it.
double cell_card_wavelength(const std::string& ins) {
  const auto at = ins.find("\nCELL");
  if (at == std::string::npos) return 0;
  return std::stod(ins.substr(at + 5, ins.find('\n', at + 1) - at - 5));
}

// The sucrose instruction file with the CELL card's wavelength written as `text`.
std::string sucrose_ins_with(const std::string& text) {
  std::string ins = orvex_test::read_file(sucrose_dir / "sucrose.res");
  const auto at = ins.find("CELL ");
  const auto end = ins.find('\n', at);
  std::istringstream card(ins.substr(at + 5, end - at - 5));
  double old = 0;
  std::string rest;
  card >> old;
  std::getline(card, rest);
  return ins.substr(0, at) + "CELL " + text + rest + ins.substr(end);
}

// The sucrose instruction file with the wavelength of the CELL card replaced.
std::string sucrose_ins_at(double wavelength) {
  char w[16];
  std::snprintf(w, sizeof w, "%.5f", wavelength);
  return sucrose_ins_with(w);
}

// A sheet accepted as it was gathered, as AUTO-START's driver presses OK; the gathered sheet is kept.
struct Accept {
  CrystalDataSheet* shown;
  bool operator()(CrystalDataSheet& s, int) const {
    *shown = s;
    return true;
  }
};

// The radiation of a wavelength as the published CIFs name it (Cu K-alpha 1.54184 and 1.54178 as both are
// given, Mo K-alpha 0.71073, Ag K-alpha 0.56087).
std::string published_radiation(double w) {
  if (std::abs(w - 1.5418) < 0.0002) return "'Cu K\\a'";
  if (std::abs(w - 0.71073) < 0.0001) return "'Mo K\\a'";
  if (std::abs(w - 0.56087) < 0.0001) return "'Ag K\\a'";
  return "synchrotron";
}

// The wavelength of the CELL card stays through the crystal-data job, whether AUTO-START runs it (no
// question, automatic) or the user chooses Initialise Files, with and without an orientation file that
// says another; the new .ins, the new struct.cif and its radiation type all keep it.
TEST_F(CrystalDataJob, TheCellCardsWavelengthIsKeptWhateverTheOrientationFileSays) {
  for (const double wavelength : {1.54184, 1.54178, 0.56087, 0.71073})
    for (const bool omx : {false, true})
      for (const int automatic : {1, 0}) {
        SCOPED_TRACE(std::to_string(wavelength) + (omx ? " with sucrose.omx at 0.70930" : " without .omx") +
                     (automatic ? " (AUTO-START)" : " (Initialise Files)"));
        use_project("sucrose");
        for (const auto& f : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(f);
        folder_.write("sucrose.ins", sucrose_ins_at(wavelength));
        folder_.write("struct.cif", example_struct_cif);
        if (omx) folder_.write("sucrose.omx", "0.70930\n0.1 0.0 0.0\n0.0 0.1 0.0\n0.0 0.0 0.1\n");
        JOB_CONTROL.automatic_run = automatic;
        boxes_.answer = 1;  // Initialise Files asks before it replaces the .ins
        int load = 1;
        SXMDLIN(load);
        CrystalDataSheet shown;
        ASSERT_EQ(run_crystal_data_job(0, Accept{&shown}), 0) << boxes_;
        EXPECT_DOUBLE_EQ(shown.wavelength, wavelength);
        EXPECT_EQ(shown.wavelength_source, "the CELL card of sucrose.ins");
        EXPECT_DOUBLE_EQ(cell_card_wavelength(folder_.read("sucrose.ins")), wavelength);
        const std::string cif = folder_.read("struct.cif");
        EXPECT_DOUBLE_EQ(std::stod(cif_value(cif, "_cell_measurement_wavelength")), wavelength);
        EXPECT_DOUBLE_EQ(std::stod(cif_value(cif, "_diffrn_radiation_wavelength")), wavelength);
        EXPECT_EQ(cif_value(cif, "_diffrn_radiation_type"), published_radiation(wavelength));
      }
  JOB_CONTROL.automatic_run = 0;
}

// Without a CELL card: the crystal-data CIF, then the orientation file, and only when neither states one
// the assumed Mo K-alpha, which the sheet and the job's listing then say.
TEST_F(CrystalDataJob, WithoutACellCardStructCifThenTheOrientationFileThenAnAssumptionThatIsSaid) {
  struct Case {
    std::string cif_wavelength;  // the struct.cif line, "" for none
    std::string omx;             // the orientation file, "" for none
    double wavelength;
    std::string source;
  };
  const std::string ub = "0.1 0.0 0.0\n0.0 0.1 0.0\n0.0 0.0 0.1\n";
  const Case cases[] = {
      {"_diffrn_radiation_wavelength 1.54184\n", "0.70930\n" + ub, 1.54184, "struct.cif"},
      {"_cell_measurement_wavelength 0.70000(1)\n", "", 0.70000, "struct.cif"},
      {"", "0.56087\n" + ub, 0.56087, "sucrose.omx"},
      {"_diffrn_radiation_wavelength ?\n", ub, 0.71073, ""},
      {"", "", 0.71073, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cif_wavelength + " / " + c.omx);
    for (const auto& f : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(f);
    STRUCTURE_MODEL.reset();
    folder_.write("struct.cif", std::string(example_struct_cif) + c.cif_wavelength);
    if (!c.omx.empty()) folder_.write("sucrose.omx", c.omx);
    CrystalDataSheet shown;
    int calls = 0;
    const auto edit = [&](CrystalDataSheet& s, int) {
      if (++calls > 1) return false;  // a sheet refused once is a fault of this test
      shown = s;
      s.crystal_system = "monoclinic";
      s.space_group = "P21";
      s.cell = xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
      return true;
    };
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_crystal_data_job(1, edit), 0) << boxes_;
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_DOUBLE_EQ(shown.wavelength, c.wavelength);
    EXPECT_EQ(shown.wavelength_source, c.source);
    // Only the files that are there and were read are named: this project has no .ins and no dreduc.cif.
    const std::string files = c.omx.empty() ? "struct.cif" : "struct.cif, sucrose.omx";
    const bool said = listing.find(" --->>> No file of the project states the wavelength (" + files +
                                   "): 0.71073 A (Mo K-alpha) is assumed\n") != std::string::npos;
    EXPECT_EQ(said, c.source.empty()) << listing;
    EXPECT_EQ(listing.find("sucrose.ins"), std::string::npos) << listing;
    EXPECT_EQ(cif_value(folder_.read("struct.cif"), "_diffrn_radiation_type"), published_radiation(c.wavelength));
  }
}

// A struct.cif that gives the temperature only as the diffractometer's ambient one still states it: the
// model's TEMP card (-173.18 C, 99.97 K) does not replace 100(2).
TEST_F(CrystalDataJob, TheAmbientTemperatureOfStructCifIsTheMeasurementsToo) {
  sucrose_project();
  std::string ins = folder_.read("sucrose.ins");
  ins.insert(ins.find("SFAC"), "TEMP -173.18\n");
  folder_.write("sucrose.ins", ins);
  std::string cif(example_struct_cif);
  cif.replace(cif.find("_cell_measurement_temperature      293(2)"), 41, "_diffrn_ambient_temperature        100(2)");
  folder_.write("struct.cif", cif);
  int load = 1;
  SXMDLIN(load);
  boxes_.answer = 1;
  CrystalDataSheet shown;
  ASSERT_EQ(run_crystal_data_job(0, Accept{&shown}), 0) << boxes_;
  EXPECT_DOUBLE_EQ(shown.temperature, 100.0);
  const std::string written = folder_.read("struct.cif");
  EXPECT_EQ(cif_value(written, "_cell_measurement_temperature"), "100(2)");
  EXPECT_EQ(cif_value(written, "_diffrn_ambient_temperature"), "100(2)");
}

// The figures of struct.cif go back as the file wrote them: the temperature with its s.u., the sizes with
// their trailing zeros; a figure the user changes is written as the new number.
TEST_F(CrystalDataJob, StructCifKeepsTheTemperatureUncertaintyAndTheSizesAsWritten) {
  sucrose_project();
  folder_.write("struct.cif", example_struct_cif);
  int load = 1;
  SXMDLIN(load);
  boxes_.answer = 1;
  CrystalDataSheet shown;
  ASSERT_EQ(run_crystal_data_job(0, Accept{&shown}), 0) << boxes_;
  EXPECT_EQ(shown.size_text, "0.30 0.20 0.10");
  std::string cif = folder_.read("struct.cif");
  EXPECT_EQ(cif_value(cif, "_cell_measurement_temperature"), "293(2)");
  EXPECT_EQ(cif_value(cif, "_diffrn_ambient_temperature"), "293(2)");
  EXPECT_EQ(cif_value(cif, "_exptl_crystal_size_max"), "0.30");
  EXPECT_EQ(cif_value(cif, "_exptl_crystal_size_mid"), "0.20");
  EXPECT_EQ(cif_value(cif, "_exptl_crystal_size_min"), "0.10");
  EXPECT_EQ(VCIF("struct.cif"), 0);

  // Once more over the file just written: nothing drifts.
  ASSERT_EQ(run_crystal_data_job(1, Accept{&shown}), 0) << boxes_;
  EXPECT_EQ(folder_.read("struct.cif").substr(cif.find("_atom_type")), cif.substr(cif.find("_atom_type")));

  // Typed anew, the sizes keep what was typed; a changed temperature is the number typed.
  const auto edit = [](CrystalDataSheet& s, int) {
    s.size_text = "0.2x0.350x0.1";
    s.temperature = 150;
    return true;
  };
  ASSERT_EQ(run_crystal_data_job(1, edit), 0) << boxes_;
  cif = folder_.read("struct.cif");
  EXPECT_EQ(cif_value(cif, "_cell_measurement_temperature"), "150");
  EXPECT_EQ(cif_value(cif, "_exptl_crystal_size_max"), "0.350");
  EXPECT_EQ(cif_value(cif, "_exptl_crystal_size_mid"), "0.2");
  EXPECT_EQ(cif_value(cif, "_exptl_crystal_size_min"), "0.1");
}

// The wavelength goes into struct.cif as its file gave it (1.00000, not 1), with the anode's line that it is
// within the digits given (a Ga jet's 1.34, Cr K-alpha-1, Cu K-alpha-1 of a diffractometer's loop), the CELL
// card first, then struct.cif.
TEST_F(CrystalDataJob, TheWavelengthIsWrittenAsGivenWithTheLineItIs) {
  struct Case {
    std::string cell;        // the CELL card's wavelength as written; "" for a project without a CELL card
    std::string struct_cif;  // what struct.cif adds to the example's lines
    std::string written, type;
  } cases[] = {
      {"1.00000", "", "1.00000", "synchrotron"},
      {"1.0", "", "1.0", "synchrotron"},
      {"1.34", "", "1.34", "'Ga K\\a'"},
      {"1.34139", "", "1.34139", "'Ga K\\a'"},
      {"2.28970", "", "2.28970", "'Cr K\\a~1~'"},
      {"0.71073", "", "0.71073", "'Mo K\\a'"},
      {"0.7749", "", "0.7749", "synchrotron"},
      {"",
       "loop_\n_diffrn_radiation_wavelength\n_diffrn_radiation_wavelength_wt\n_diffrn_radiation_type\n"
       "1.54056 1.0 'Cu K\\a~1~'\n1.54439 0.5 'Cu K\\a~2~'\n",
       "1.54056", "'Cu K\\a~1~'"},
      {"", "_diffrn_radiation_wavelength\n  0.56087\n", "0.56087", "'Ag K\\a'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cell + " / " + c.struct_cif);
    for (const auto& f : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(f);
    STRUCTURE_MODEL.reset();
    if (!c.cell.empty()) folder_.write("sucrose.ins", sucrose_ins_with(c.cell));
    folder_.write("struct.cif", std::string(example_struct_cif) + c.struct_cif);
    int load = 1;
    if (!c.cell.empty()) SXMDLIN(load);
    const auto edit = [](CrystalDataSheet& s, int) {
      s.crystal_system = "monoclinic";
      s.space_group = "P21";
      s.cell = xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
      return true;
    };
    ASSERT_EQ(run_crystal_data_job(1, edit), 0) << boxes_;
    const std::string cif = folder_.read("struct.cif");
    EXPECT_EQ(cif_value(cif, "_diffrn_radiation_wavelength"), c.written);
    EXPECT_EQ(cif_value(cif, "_cell_measurement_wavelength"), c.written);
    EXPECT_EQ(cif_value(cif, "_diffrn_radiation_type"), c.type);
    EXPECT_EQ(VCIF("struct.cif"), 0);
  }
}

// A diffractometer's loop of many wavelengths, the one of weight 1 last: the job reads the loop once, so
// that 10^5 rows (a 2 MB struct.cif) take under a second rather than ten minutes.
TEST_F(CrystalDataJob, ALongWavelengthLoopIsReadOnce) {
  struct Case {
    int rows;
    double seconds;  // above a linear reading on a loaded machine (0.3 s at 10^5 rows), far below a quadratic one
  } cases[] = {{1000, 1.0}, {10000, 1.0}, {100000, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rows);
    for (const auto& f : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(f);
    STRUCTURE_MODEL.reset();
    std::string loop = "loop_\n_diffrn_radiation_wavelength\n_diffrn_radiation_wavelength_wt\n";
    for (int row = 1; row < c.rows; ++row) loop += "1.54439 0.5\n";
    loop += "1.54056 1\n";
    folder_.write("struct.cif", std::string(example_struct_cif) + loop);
    const auto edit = [](CrystalDataSheet& s, int) {
      s.crystal_system = "monoclinic";
      s.space_group = "P21";
      s.cell = xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90, 102.982, 90);
      return true;
    };
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(run_crystal_data_job(1, edit), 0) << boxes_;
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, c.seconds);
    std::printf("%d wavelength rows: %.3f s\n", c.rows, took);
    EXPECT_EQ(cif_value(folder_.read("struct.cif"), "_diffrn_radiation_wavelength"), "1.54056");
  }
}

// The files that state the wavelength are compared: another tube's line (XCAD4's Cu K-alpha in dreduc.cif and
// the .omx beside a CELL card of Mo) is said with the one taken, the CELL card's; a line of the same anode
// (Mo K-alpha-1) is no other radiation; a number that no experiment uses is named and passed over.
TEST_F(CrystalDataJob, TheWavelengthsOfTheProjectsFilesAreComparedAndADisagreementSaid) {
  const std::string ub = "0.1 0.0 0.0\n0.0 0.1 0.0\n0.0 0.0 0.1\n";
  struct Case {
    std::string dreduc, omx, struct_cif;
    std::vector<std::string> said;
  } cases[] = {
      {"data_sucrose\n_diffrn_radiation_type Cuk\\a\n_diffrn_radiation_wavelength 1.54184\n",
       "   1.54184\n" + ub,
       "",
       {" --->>> The project's files state two radiations: the CELL card of sucrose.ins 0.71073 A (Mo K-alpha), "
        "dreduc.cif 1.54184 A (Cu K-alpha), sucrose.omx 1.54184 A (Cu K-alpha). The wavelength of the CELL card "
        "of sucrose.ins is taken, as it comes first; mend the file that is wrong"}},
      {"data_sucrose\n_diffrn_radiation_wavelength 0.70930\n", "0.71073\n" + ub, "", {}},
      {"",
       "",
       "_diffrn_radiation_wavelength 4e-6\n",
       {" --->>> The wavelength 4e-06 A on the item _diffrn_radiation_wavelength of struct.cif (line 9) is below "
        "0.03 A: the wavelength of the CELL card of sucrose.ins is taken"}},
      {"",
       "1e-300\n" + ub,
       "",
       {" --->>> The wavelength 1e-300 A on the first line of sucrose.omx is below 0.03 A: the wavelength of the "
        "CELL card of sucrose.ins is taken"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dreduc + c.omx + c.struct_cif);
    for (const auto& f : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(f);
    folder_.write("sucrose.ins", sucrose_ins_with("0.71073"));
    folder_.write("struct.cif", std::string(example_struct_cif) + c.struct_cif);
    if (!c.dreduc.empty()) folder_.write("dreduc.cif", c.dreduc);
    if (!c.omx.empty()) folder_.write("sucrose.omx", c.omx);
    int load = 1;
    SXMDLIN(load);
    CrystalDataSheet shown;
    testing::internal::CaptureStdout();
    ASSERT_EQ(run_crystal_data_job(1, Accept{&shown}), 0) << boxes_;
    const std::string listing = testing::internal::GetCapturedStdout();
    std::vector<std::string> said;
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
      if (line.find("wavelength") != std::string::npos || line.find("radiation") != std::string::npos)
        said.push_back(line);
    EXPECT_EQ(said, c.said) << listing;
    EXPECT_DOUBLE_EQ(shown.wavelength, 0.71073);
    EXPECT_EQ(cif_value(folder_.read("struct.cif"), "_diffrn_radiation_type"), "'Mo K\\a'");
  }
}

// What the sheet cannot take from STRUCT.CIF stops the job in words that name the item, its value, the file
// and the line (a wavelength no experiment uses, where no CELL card states one; sizes of -0.2 and 0.2mm), or
// that ask for the item nobody gave (the morphology); the file stays as it was.
TEST_F(CrystalDataJob, StructCifValuesTheSheetCannotTakeAreRefusedNamingThem) {
  std::string no_shape(example_struct_cif);
  no_shape.erase(no_shape.find("_exptl_crystal_description"),
                 std::string("_exptl_crystal_description         block\n").size());
  std::string negative(example_struct_cif), unit(example_struct_cif), huge(example_struct_cif),
      formula(example_struct_cif);
  negative.replace(negative.find("0.30"), 4, "-0.2");
  unit.replace(unit.find("0.10"), 4, "0.2mm");
  huge.replace(huge.find("0.30"), 4, "1e9");
  formula.replace(formula.find("'C12 H22 O11'"), 13, "'C12H22O11 2H2O'");
  const std::string ub = "0.1 0.0 0.0\n0.0 0.1 0.0\n0.0 0.0 0.1\n";
  struct Case {
    bool cell_card;
    std::string struct_cif, omx, said;
  } cases[] = {
      {true, no_shape, "", "Please give description of crystal morphology"},
      {true, negative, "",
       "The item _exptl_crystal_size_max of struct.cif (line 5) gives the crystal size -0.2, which is impossible: a "
       "crystal's size is a length above 0 mm"},
      {true, unit, "",
       "The item _exptl_crystal_size_min of struct.cif (line 7) gives the crystal size 0.2mm, which is not a number: "
       "a CIF gives the size in mm as a number alone, without its unit"},
      {true, formula, "",
       "Syntax error in formula:    %nlC12H22O11 2H2O, the item _chemical_formula_sum of struct.cif (line "
       "2)%nlThe part \"2H2O\" cannot be read: a number before an element counts nothing there; a hydrate is written "
       "C12H22O11 . 0.5 H2O%nl%nlLeave "
       "a space between element fields and NO space between    %nlelement and index. Special symbols Me Et Pp Bu Ph "
       "Cy and Cp    %nlare also acceptable:  examples%nlCp3 Co3 (C O)2   or   Mo (C O)3 (P (C H3)3)3   or   Co (P "
       "Me3)4"},
      {true, huge, "",
       "The item _exptl_crystal_size_max of struct.cif (line 5) gives the crystal size 1e9, which is impossible: no "
       "crystal measured on a single-crystal diffractometer is larger than 10 mm (a size is given in mm: 0.3, not "
       "300)"},
      {false, std::string(example_struct_cif) + "_diffrn_radiation_wavelength 4e-6\n", "",
       "The wavelength 4e-06 A on the item _diffrn_radiation_wavelength of struct.cif (line 9) is below 0.03 A"},
      {false, std::string(example_struct_cif) + "_cell_measurement_wavelength 1e-300\n", "",
       "The wavelength 1e-300 A on the item _cell_measurement_wavelength of struct.cif (line 9) is below 0.03 A"},
      {false, std::string(example_struct_cif), "4e-6\n" + ub,
       "The wavelength 4e-06 A on the first line of sucrose.omx is below 0.03 A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    for (const auto& f : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(f);
    STRUCTURE_MODEL.reset();
    boxes_.clear();
    if (c.cell_card) folder_.write("sucrose.ins", sucrose_ins_with("0.71073"));
    folder_.write("struct.cif", c.struct_cif);
    if (!c.omx.empty()) folder_.write("sucrose.omx", c.omx);
    int load = 1;
    if (c.cell_card) SXMDLIN(load);
    EXPECT_EQ(run_crystal_data_job(1), -1);
    EXPECT_THAT(boxes_, ElementsAre(Box{'I', c.said}));
    EXPECT_EQ(folder_.read("struct.cif"), c.struct_cif);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "struct001.cif"));
  }
}

// A struct.cif the sheet cannot take as it stands stops the job with the fault and its line (as Create CIF says a
// syntax error), and the file is not rewritten from a misread: an unquoted two-word colour, a value too long to
// keep whole, a formula (without blanks) that names no element.
TEST_F(CrystalDataJob, StructCifFaultsAreSaidAndTheFileIsKept) {
  std::string two_words(example_struct_cif), huge_value(example_struct_cif), long_value(example_struct_cif),
      long_formula(example_struct_cif), capitals(example_struct_cif);
  two_words.replace(two_words.find("colourless"), 10, "pale violet");
  huge_value.replace(huge_value.find("colourless"), 10, std::string(1000000, 'x'));
  long_value.replace(long_value.find("colourless"), 10, std::string(100, 'x'));
  long_formula.replace(long_formula.find("'C12 H22 O11'"), 13,
                       "'C12.25 H22.5 O11.75 N0.125 S0.375 P0.0625 F0.4375 Cl0.3125 Br0.1875 I0.5625 K0.25'");
  capitals.replace(capitals.find("'C12 H22 O11'"), 13, "NACL");
  const struct {
    std::string cif;
    std::vector<std::string> said;  // pieces of the box's words
  } cases[] = {
      {two_words, {"struct.cif has syntax errors", "line 3"}},
      {huge_value, {"struct.cif has syntax errors", "line 3", "longer than 2048 characters"}},
      {long_value, {"_exptl_crystal_colour of struct.cif (line 3) is 100 characters long"}},
      {long_formula, {"_chemical_formula_sum of struct.cif (line 2) is 81 characters long"}},
      {capitals,
       {"Unrecognised element in:", "NACL, the item _chemical_formula_sum of struct.cif (line 2)",
        "\"A\" is no element symbol"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.said.front());
    for (const auto& f : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(f);
    STRUCTURE_MODEL.reset();
    boxes_.clear();
    folder_.write("sucrose.ins", sucrose_ins_with("0.71073"));
    folder_.write("struct.cif", c.cif);
    int load = 1;
    SXMDLIN(load);
    EXPECT_EQ(run_crystal_data_job(1), -1);
    ASSERT_EQ(boxes_.size(), 1u);
    for (const std::string& piece : c.said) EXPECT_NE(boxes_[0].text.find(piece), std::string::npos) << boxes_[0].text;
    EXPECT_EQ(folder_.read("struct.cif"), c.cif);
    EXPECT_FALSE(std::filesystem::exists(folder_ / "struct001.cif"));
  }
}

}  // namespace
}  // namespace orvex::model_test
