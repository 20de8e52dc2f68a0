// xtalinfo against the published structures: the cell and volume of each CIF, and the index limits and
// largest theta its data collection reported, read with gemmi (through the tests' CIF reader); and the program's
// answers to bad calls.
#include "xtalinfo/summary.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "orvex_test/cif_block.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "syskit/process.hpp"

namespace {

using namespace xtalinfo;

double cif_number(const orvex_test::CifBlock& block, const std::string& tag) {
  const std::optional<std::string> value = block.value(tag);
  if (!value) throw std::runtime_error(tag + " missing");
  return orvex_test::cif_number(*value);
}

// The standard uncertainty of a CIF number, "8.664(2)" -> 0.002; half a unit of its last digit without one.
double cif_su(const orvex_test::CifBlock& block, const std::string& tag) {
  const std::string value = block.value(tag).value();
  const std::size_t point = value.find('.'), open = value.find('(');
  const std::size_t end = open == std::string::npos ? value.size() : open;
  const int decimals = point == std::string::npos ? 0 : static_cast<int>(end - point - 1);
  const double unit = std::pow(10.0, -decimals);
  return open == std::string::npos ? unit / 2 : std::stod(value.substr(open + 1)) * unit;
}

class Published : public ::testing::TestWithParam<const char*> {};

TEST_P(Published, CellAndDataAgreeWithTheCif) {
  const std::string name = GetParam();
  const std::vector<orvex_test::CifBlock> blocks = orvex_test::read_cif_file(orvex_test::structure_file(name, "cif"));
  const orvex_test::CifBlock& cif = blocks.at(0);

  const CellReport cell = read_cell(orvex_test::structure_file(name, "res"));
  const char* tags[] = {"_cell_length_a",    "_cell_length_b",   "_cell_length_c",
                        "_cell_angle_alpha", "_cell_angle_beta", "_cell_angle_gamma"};
  // The result file keeps more digits than the CIF: they agree within the CIF's su.
  for (int i = 0; i < 6; ++i)
    EXPECT_NEAR(cell.cell.parameters()[i], cif_number(cif, tags[i]), cif_su(cif, tags[i])) << tags[i];
  EXPECT_NEAR(cell.volume, cif_number(cif, "_cell_volume"), cif_su(cif, "_cell_volume"));
  EXPECT_NEAR(cell.wavelength, cif_number(cif, "_diffrn_radiation_wavelength"), 1e-5);

  const ReflectionReport data = read_reflections(orvex_test::structure_file(name, "hkl"), cell);
  const char* limits[] = {"_diffrn_reflns_limit_h_min", "_diffrn_reflns_limit_k_min", "_diffrn_reflns_limit_l_min"};
  const char* maxima[] = {"_diffrn_reflns_limit_h_max", "_diffrn_reflns_limit_k_max", "_diffrn_reflns_limit_l_max"};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(data.min[i], cif_number(cif, limits[i])) << limits[i];
    EXPECT_EQ(data.max[i], cif_number(cif, maxima[i])) << maxima[i];
  }
  EXPECT_NEAR(data.theta_max, cif_number(cif, "_diffrn_reflns_theta_max"), 0.01);
  EXPECT_TRUE(data.closing_record);
  EXPECT_EQ(data.unreadable, 0);
}

INSTANTIATE_TEST_SUITE_P(Testdata, Published, ::testing::Values("sucrose", "p21c", "alert"));

// SFAC and UNIT cards continued over three lines are read whole: every type with its count.
TEST(Cell, CardsContinuedOverThreeLinesAreReadWhole) {
  orvex_test::TempFolder dir("xtalinfo");
  const auto ins =
      dir.write("sfac.ins",
                "TITL x\nCELL 0.71073 10 11 12 90 100 90\nSFAC C H =\n  N O =\n  S Cl\nUNIT 1 2 =\n 3 4 =\n "
                "5 6\nEND\n");
  const CellReport cell = read_cell(ins);
  EXPECT_EQ(cell.elements, (std::vector<std::string>{"C", "H", "N", "O", "S", "Cl"}));
  EXPECT_EQ(cell.counts, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

// A model file that the reader refuses is named with the line where the reading stopped.
TEST(Cell, ARefusedModelFileNamesTheLine) {
  orvex_test::TempFolder dir("xtalinfo");
  const auto ins = dir.write("unit.ins", "TITL x\nCELL 0.71073 10 11 12 90 100 90\nSFAC C H\nUNIT 1 =\n 2x\nEND\n");
  try {
    read_cell(ins);
    ADD_FAILURE() << "unit.ins was taken";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find("unit.ins, line 4: 2x is not a number"), std::string::npos) << e.what();
  }
}

TEST(Report, SucroseAsPrinted) {
  const CellReport cell = read_cell(orvex_test::structure_file("sucrose", "res"));
  const std::string text = format_report(cell, std::nullopt);
  // sucrose.cif: a 7.716(3), b 8.664(2), c 10.812(4), beta 102.982(9), V 704.3(4); P 21 from LATT -1.
  EXPECT_NE(text.find("Cell        7.716(3)  8.664(2)  10.812(4)  90.000  102.982(9)  90.000\n"), std::string::npos)
      << text;
  EXPECT_NE(text.find("Volume      704.3(4) A^3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Lattice     P, non-centrosymmetric, 2 symmetry operators\n"), std::string::npos) << text;
}

// A value with its s.u. as CIF writes it: the s.u. in the last one or two digits of the value (19 at
// most), whatever place that is: decimals, the units, the tens. A volume of a large cell has its s.u. in the
// units, written "19542(9)", where a point was left after the units ("19542.(9)").
TEST(Report, AValueShowsItsSuInTheLastDigitsWhateverPlaceTheyAre) {
  struct Case {
    double volume, su;
    const char* shown;
  };
  const Case cases[] = {
      {19542.31, 9.1, "19542(9)"},      // units, one digit
      {3327.24, 2.3, "3327(2)"},        // 23 is more than 19: one digit
      {19542.31, 15.2, "19542(15)"},    // units, two digits up to 19
      {19542.31, 152.0, "19540(150)"},  // 15 in the tens: the value to tens, the s.u. in units of the value
      {19542.31, 250.0, "19500(300)"},  // 25 in the tens is more than 19: one digit of hundreds
      {704.33, 0.42, "704.3(4)"},       // one decimal
      {704.33, 0.15, "704.33(15)"},     // two decimals, 15 up to 19
      {704.33, 0.0, "704.33"},          // no s.u.: two decimals
  };
  for (const Case& c : cases) {
    CellReport cell;
    cell.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
    cell.wavelength = 0.71073;
    cell.volume = c.volume;
    cell.volume_su = c.su;
    const std::string text = format_report(cell, std::nullopt);
    EXPECT_NE(text.find("Volume      " + std::string(c.shown) + " A^3\n"), std::string::npos)
        << c.volume << " " << c.su << "\n"
        << text;
  }
}

// Records that cannot be used are named in the report and left out of its counts and limits: a 1e30
// intensity once went into the data without a remark.
TEST(Report, RecordsThatCannotBeUsedAreNamed) {
  orvex_test::TempFolder dir("xtalinfo");
  const std::string hkl =
      "   1   0   0  100.00    2.00   1\n"
      "   1   1   11.00E+30    1.00   1\n"
      "  99  99  99     nan    1.00   1\n"
      "   0   2  -3   50.00    1.00   1\n"
      "   0   0   0    0.00    0.00   0\n";
  dir.write("bad.hkl", hkl);
  const CellReport cell = read_cell(orvex_test::structure_file("sucrose", "res"));
  const ReflectionReport r = read_reflections(dir / "bad.hkl", cell);
  EXPECT_EQ(r.records, 2);
  EXPECT_EQ(r.unreadable, 2);
  EXPECT_EQ(r.max[0], 1);  // the 99 99 99 of the refused record counts nowhere
  const std::string text = format_report(cell, r);
  EXPECT_NE(text.find("Left out    bad.hkl line 2: the intensity \"1.00E+30\" does not fit"), std::string::npos)
      << text;
  EXPECT_NE(text.find("            bad.hkl line 3: the intensity \"     nan\" is not a finite number\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("            2 records of bad.hkl could not be used and were left out\n"), std::string::npos)
      << text;
}

struct ProgramRun {
  int status;
  std::string text;  // standard output and standard error
};

ProgramRun run(const std::vector<std::string>& args, const std::filesystem::path& folder) {
  syskit::Command command(XTALINFO_PROGRAM, args);
  command.working_folder = folder;
  command.output_file = folder / "out.txt";
  command.error_to_output = true;
  const syskit::ExitStatus status = syskit::run_process(command);
  return {status.code, orvex_test::read_file(folder / "out.txt")};
}

TEST(Program, BadCallsGiveAReasonAndAStatus) {
  orvex_test::TempFolder dir("xtalinfo");
  dir.write("nocell.ins", "TITL none\nSFAC C\nUNIT 1\nEND\n");
  dir.write("empty.hkl", "   0   0   0    0.00    0.00   0\n");
  // sucrose's cards with an edge no crystal has, and one with none.
  const std::string cards = "LATT -1\nSYMM -X, 0.5+Y, -Z\nSFAC C H O\nUNIT 24 44 22\nEND\n";
  dir.write("huge.ins", "TITL sucrose\nCELL 0.71073 1e30 8.664 10.812 90 102.982 90\nZERR 2 0 0 0 0 0 0\n" + cards);
  dir.write("negative.ins", "TITL sucrose\nCELL 0.71073 7.716 -8.664 10.812 90 102.982 90\n" + cards);
  std::filesystem::copy_file(orvex_test::structure_file("sucrose", "res"), dir / "sucrose.res");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string message;
  } cases[] = {
      {{}, 2, "usage: xtalinfo"},
      // One wording for a file that is not there, the instruction file or the reflections.
      {{"missing.ins"}, 1, "xtalinfo: missing.ins: no such file\n"},
      {{"nocell.ins"}, 1, "nocell.ins"},
      {{"sucrose.res", "missing.hkl"}, 1, "xtalinfo: missing.hkl: no such file\n"},
      {{"sucrose.res", "empty.hkl"}, 1, "empty.hkl: no reflections"},
      // Refused with the file and line of its CELL card, by the model reader that reads it.
      {{"huge.ins"}, 1, "The CELL card of huge.ins (line 2) gives no cell (a cell edge of 10000 A or more: a = 1e+30)"},
      {{"negative.ins"},
       1,
       "The CELL card of negative.ins (line 2) gives no cell (a cell edge of 0 or less: b = -8.664)"},
  };
  for (const auto& c : cases) {
    const ProgramRun r = run(c.args, dir.path());
    EXPECT_EQ(r.status, c.status) << r.text;
    EXPECT_NE(r.text.find(c.message), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("Cell "), std::string::npos) << r.text;  // nothing half-reported
  }
  const ProgramRun good = run({"sucrose.res"}, dir.path());
  EXPECT_EQ(good.status, 0) << good.text;
  EXPECT_NE(good.text.find("Volume      704.3(4) A^3"), std::string::npos) << good.text;
}

// The model faults that a user meets on a copy of the example, each said once in the words of every reader of
// the suite (the file, the line, the number and the reason) with status 1; what the reader passes over is a
// note, and the report follows with status 0. 250,000 SFAC cards end at the one limit of 30 elements at once.
TEST(Program, ModelFaultsAreSaidOnceInTheReadersWords) {
  orvex_test::TempFolder dir("xtalinfo");
  const std::string example = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = example;
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return text.replace(at, from.size(), to);
  };
  const std::string cell = "CELL  0.71073   7.7160   8.6638  10.8118   90.000  102.982   90.000";
  const std::string sfac = "SFAC C H O";
  dir.write("zero.ins", with(cell, "CELL  0.71073   0   8.6638  10.8118   90.000  102.982   90.000"));
  dir.write("small.ins", with(cell, "CELL  0.71073   0.77   8.6638  10.8118   90.000  102.982   90.000"));
  dir.write("cosines.ins", with(cell, "CELL  0.71073   7.7160   8.6638  10.8118   0  -0.2245   0"));
  dir.write("short.ins", with(cell, "CELL  0.71073   7.7160   8.6638  10.8118   90.000  102.982"));
  std::string cards;
  for (int i = 0; i < 250000; ++i) cards += "SFAC C\n";
  dir.write("many.ins", with(sfac + "\n", cards));
  dir.write("unmatched.ins", with("UNIT ", "UNIT 5 "));
  const struct {
    const char* file;
    int status;
    std::string said;
  } cases[] = {
      {"zero.ins", 1, "xtalinfo: The CELL card of zero.ins (line 9) gives no cell (a cell edge of 0 or less: a = 0)\n"},
      {"small.ins", 1,
       "xtalinfo: The CELL card of small.ins (line 9) gives no cell (a cell edge of 1 A or less: a = 0.77)\n"},
      {"cosines.ins", 1,
       "xtalinfo: The CELL card of cosines.ins (line 9) gives no cell (cell angles given as cosines, not in degrees: "
       "alpha = 0)\n"},
      {"short.ins", 1,
       "xtalinfo: short.ins, line 9: the CELL card cannot be read (6 values where it takes seven: the wavelength and "
       "a, b, c, alpha, beta, gamma); the card is passed over\n"},
      {"many.ins", 1,
       "xtalinfo: many.ins, line 43: the SFAC cards name more than 30 elements (C would be element 31); a model "
       "takes at most 30 SFAC elements\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto start = std::chrono::steady_clock::now();
    const ProgramRun r = run({c.file}, dir.path());
    // Well under a second here; a loaded machine is given room, far below the half minute of a look-up per card.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.text, c.said);
  }
  // An SFAC card of 30 elements on one line of 83 columns: the reader takes 80 of them, as the format does,
  // and says what it cut off before the UNIT card of 30 counts finds 29 elements.
  std::string units = "UNIT 24 44 22";
  for (int i = 3; i < 30; ++i) units += " 1";
  dir.write("wide.ins", with("SFAC C H O\nUNIT 24 44 22\n",
                             "SFAC C H O N F B Mg Al Si P S Cl K Ca Ti V Cr Mn Fe Co Ni Cu Zn Ga Ge As Se Br I Sr\n" +
                                 units + "\n"));
  const ProgramRun wide = run({"wide.ins"}, dir.path());
  EXPECT_EQ(wide.status, 0) << wide.text;
  EXPECT_TRUE(wide.text.starts_with(
      "xtalinfo: wide.ins, line 13: the SFAC card is cut at column 80, as the format reads it: \"Sr\" (columns 82-83) "
      "is not read\nxtalinfo: wide.ins, line 14: SFAC and UNIT entries not matched !! (29 SFAC elements, 30 UNIT "
      "counts); the UNIT card is passed over\nTitle "))
      << wide.text;
  const ProgramRun unmatched = run({"unmatched.ins"}, dir.path());
  EXPECT_EQ(unmatched.status, 0) << unmatched.text;
  EXPECT_TRUE(
      unmatched.text.starts_with("xtalinfo: unmatched.ins, line 14: SFAC and UNIT entries not matched !! (3 "
                                 "SFAC elements, 4 UNIT counts); the UNIT card is passed over\nTitle "))
      << unmatched.text;
}

// The cell contents of every SFAC and UNIT card, as the crystal data write more types than one card of 80
// columns holds (fourteen to a card, the rest on further cards of the same name): 16 and 30 types, each count
// read back as written. A DISP card with a field that is no number, or a number no element has, is refused
// with its file and line, as every reader of the card refuses it.
TEST(Program, EveryTypeAndCountOfTheCardsIsReadBack) {
  orvex_test::TempFolder dir("xtalinfo");
  const char* const elements[] = {"C",  "H",  "N",  "O",  "F",  "B",  "Mg", "Al", "Si", "P",
                                  "S",  "Cl", "K",  "Ca", "Ti", "V",  "Cr", "Mn", "Fe", "Co",
                                  "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "I",  "Sr"};
  const std::string head = "TITL x\nCELL 0.71073 20 20 20 90 90 90\nZERR 2 0 0 0 0 0 0\nLATT -1\n";
  for (int n : {16, 30}) {
    SCOPED_TRACE(n);
    std::string sfac, unit, contents = "Contents   ";
    for (int first = 0; first < n; first += 14) {
      sfac += "SFAC ";
      unit += "UNIT ";
      for (int i = first; i < std::min(n, first + 14); ++i) {
        sfac += std::string(" ") + elements[i];
        unit += " " + std::to_string(i + 1);
        contents += std::string(" ") + elements[i] + " " + std::to_string(i + 1);
      }
      sfac += "\n";
      unit += "\n";
    }
    dir.write("many.ins", head + sfac + unit + "END\n");
    const ProgramRun r = run({"many.ins"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.text;
    EXPECT_NE(r.text.find("\n" + contents + "\n"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("xtalinfo: "), std::string::npos) << r.text;  // nothing passed over
  }
  dir.write("nan.ins", head + "SFAC C H O\nDISP C 0.1 nan 5\nUNIT 24 44 22\nEND\n");
  dir.write("absurd.ins", head + "SFAC C H O\nDISP C 99999999 0.1 5\nUNIT 24 44 22\nEND\n");
  const ProgramRun nan = run({"nan.ins"}, dir.path()), absurd = run({"absurd.ins"}, dir.path());
  EXPECT_EQ(nan.status, 1);
  EXPECT_EQ(nan.text, "xtalinfo: nan.ins, line 6: f'' on the DISP card nan is no number.\n");
  EXPECT_EQ(absurd.status, 1);
  EXPECT_EQ(absurd.text,
            "xtalinfo: absurd.ins, line 6: f' = 99999999 is beyond +-100 electrons, no element's anomalous scattering "
            "(the DISP card of C).\n");
}

// The reflections through the HKLF card, as every reader of the card takes them: sucrose's data written as
// k, h, l with the card's matrix that swaps them back give the published report; through 10 I the first
// record that no angle reaches (3 0 0, which the card takes to 30 0 0, d = 7.51878 / 30 A from the cell) is
// named with the card, as hkl names it.
TEST(Program, ReflectionsAreTakenThroughTheHklfCard) {
  orvex_test::TempFolder dir("xtalinfo");
  const std::string res = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  const std::string hkl = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  std::string swapped;
  {
    std::istringstream in(hkl);
    bool data = true;
    for (std::string line; std::getline(in, line);) {
      if (data && line.size() >= 12) {
        swapped += line.substr(4, 4) + line.substr(0, 4) + line.substr(8) + "\n";
        data = line.substr(0, 12) != "   0   0   0";
      } else {
        swapped += line + "\n";
        data = false;
      }
    }
  }
  const std::size_t card = res.find("\nHKLF 4\n");
  ASSERT_NE(card, std::string::npos);
  const auto with_card = [&](const std::string& matrix) {
    std::string text = res;
    return text.replace(card + 1, 6, "HKLF 4 1 " + matrix);
  };
  dir.write("published.ins", res);
  dir.write("published.hkl", hkl);
  dir.write("swapped.ins", with_card("0 1 0 1 0 0 0 0 1"));
  dir.write("swapped.hkl", swapped);
  dir.write("ten.ins", with_card("10 0 0 0 10 0 0 0 10"));
  const ProgramRun published = run({"published.ins", "published.hkl"}, dir.path());
  const ProgramRun through = run({"swapped.ins", "swapped.hkl"}, dir.path());
  ASSERT_EQ(published.status, 0) << published.text;
  ASSERT_EQ(through.status, 0) << through.text;
  const auto from = [](const std::string& text, const char* head) { return text.substr(text.find(head)); };
  EXPECT_EQ(from(through.text, "Indices"), from(published.text, "Indices"));
  EXPECT_NE(through.text.find("HKLF matrix of swapped.ins, line 137: the indices below are in the cell's axes"),
            std::string::npos)
      << through.text;
  const ProgramRun ten = run({"ten.ins", "published.hkl"}, dir.path());
  EXPECT_EQ(ten.status, 1);
  EXPECT_EQ(ten.text,
            "xtalinfo: Check wavelength !! -  impossible theta for d   3   0   0 (published.hkl, line 4, which the "
            "HKLF card of ten.ins, line 137 takes to 30 0 0: d = 0.2506 A, less than half the wavelength 0.71073 A "
            "of the CELL card, ten.ins, line 9)\n");
}

}  // namespace
