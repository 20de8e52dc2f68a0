// CAD4HKL's prediction from the published sucrose model against structure factors that gemmi computes from
// the published CIF, and the theta limits, thresholds and files of the job; PSICOL's start of chi90s.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gemmi/cif.hpp>
#include <gemmi/it92.hpp>
#include <gemmi/sfcalc.hpp>
#include <gemmi/numb.hpp>
#include <gemmi/small.hpp>
#include <gemmi/symmetry.hpp>

#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reduction/cad4hkl.hpp"
#include "orvex/reduction/psicol.hpp"
#include "orvex_test/cif_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "recorded_start.hpp"
#include "reduction_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// The published sucrose structure as gemmi holds it, read from the CIF's atom-site loops.
gemmi::SmallStructure published_sucrose() {
  // Read twice: this document serves the anisotropic loop, while read_cif_model below builds the
  // cell and sites from the same file.
  gemmi::cif::Document doc = gemmi::cif::read_file(orvex_test::structure_file("sucrose", "cif").string());
  gemmi::cif::Block& b = doc.blocks.at(0);
  gemmi::SmallStructure small =
      orvex_test::read_cif_model(orvex_test::structure_file("sucrose", "cif"), gemmi::find_spacegroup_by_number(4));
  // The columns are asked for in the order gemmi's tensor stores them, 11, 22, 33, 12, 13, 23, so
  // row[1] to row[6] fill it directly; row[0] is the label.
  gemmi::cif::Table aniso = b.find("_atom_site_aniso_", {"label", "U_11", "U_22", "U_33", "U_12", "U_13", "U_23"});
  // Rows are matched to sites by label, so a site without a row here keeps the displacement that
  // read_cif_model gave it. as_number drops the standard uncertainty in parentheses.
  for (auto row : aniso)
    for (auto& site : small.sites)
      if (site.label == row.str(0))
        site.aniso = {gemmi::cif::as_number(row[1]), gemmi::cif::as_number(row[2]), gemmi::cif::as_number(row[3]),
                      gemmi::cif::as_number(row[4]), gemmi::cif::as_number(row[5]), gemmi::cif::as_number(row[6])};
  return small;
}

// Fixture on the sucrose project: the project folder folder_ and the recorded message boxes boxes_
// come from the base class, the model goes into the global STRUCTURE_MODEL. Tests that predict
// reflections call load_sucrose first.
class Cad4Lists : public reduction_test::SucroseProject {
 protected:
  static void SetUpTestSuite() { READPROPERTIESFILE(orvex_test::data_dir().string()); }
  void load_sucrose() {
    // copy_file without an overwrite option throws if sucrose.ins is already there, so a second
    // load in one test needs the file removed first.
    fs::copy_file(orvex_test::structure_file("sucrose", "res"), folder_ / "sucrose.ins");
    int mode = 1;
    SXMDLIN(mode);
    // A failed ASSERT leaves this helper, not the test that called it. Sucrose, C12H22O11, has 45
    // atoms, so more than 40 shows that the model was filled.
    ASSERT_GT(STRUCTURE_MODEL.atom_count, 40);
  }
};

TEST_F(Cad4Lists, PredictedStructureFactorsAreThoseOfThePublishedStructure) {
  load_sucrose();
  cad4hkl::Request request;
  request.theta_min = 2;
  // With the upper limit at 12, not below ten, both limits count as degrees, the 2 included.
  request.theta_max = 12;
  const cad4hkl::Prediction p = cad4hkl::BCALC(STRUCTURE_MODEL, request);
  const gemmi::SmallStructure small = published_sucrose();
  ASSERT_EQ(small.sites.size(), 45u);
  gemmi::StructureFactorCalculator<gemmi::IT92<double>> calc(small.cell);
  std::istringstream listing(p.listing);
  double difference = 0, total = 0;
  int rows = 0;
  for (std::string line; std::getline(listing, line);) {
    int h = 0, k = 0, l = 0;
    double i = 0, sigma = 0, theta = 0, lp = 0, fc = 0;
    // A reflection row is told from headings by its exact length and by eight readable numbers.
    // The indices are read with a width of three since they may touch their neighbours.
    if (line.size() != 63 ||
        std::sscanf(line.c_str(), "%3d%3d%3d%lf%lf%lf%lf%lf", &h, &k, &l, &i, &sigma, &theta, &lp, &fc) != 8)
      continue;
    ++rows;
    const double f = std::abs(calc.calculate_sf_from_small_structure(small, {{h, k, l}}));
    // The two sums give the agreement factor tested after the loop, sum |fc - f| / sum f. Strong
    // reflections weigh most, and a weak one with a large relative error does not fail the test
    // alone.
    difference += std::abs(fc - f);
    total += f;
    // The intensity is the scale times Lp times F^2, its sigma that of 6 background counts and the peak.
    EXPECT_NEAR(i, STRUCTURE_MODEL.free_variables[0] * lp * fc * fc, 0.002 * i + 0.01);
    EXPECT_NEAR(sigma, std::sqrt(30 + i), 0.002);
    // Rows start at two sigma: i = 2 sqrt(30 + i) is solved by i = 13.14, about the weakest
    // intensity that can be listed. The 0.002 leaves room for rounded figures.
    EXPECT_GE(i, 2 * sigma - 0.002);
  }
  // Ties the row filter to the prediction's own count: a change of layout that made the loop skip
  // rows would otherwise pass unnoticed.
  EXPECT_EQ(rows, p.count);
  EXPECT_GT(rows, 300);
  EXPECT_LT(difference / total, 0.02);
  EXPECT_EQ(static_cast<int>(std::count(p.datcol.begin(), p.datcol.end(), '\n')), p.count);
  // Friedel opposites are listed both.
  EXPECT_NE(p.datcol.find("      1.00      1.00      1.00      0.00\n"), std::string::npos);
  EXPECT_NE(p.datcol.find("     -1.00     -1.00     -1.00      0.00\n"), std::string::npos);
}

TEST_F(Cad4Lists, LimitsBelowTenAreSinThetaOverLambda) {
  load_sucrose();
  struct Case {
    double low, high;
    const char* line;
  };
  // 5 and 12 degrees at 0.71073 A: sin(5)/0.71073 = 0.1226, sin(12)/0.71073 = 0.2925.
  const Case cases[] = {{1, 2, "   Sin(theta)/lambda range   =   1.000 ->   2.000"},
                        {5, 12, "   Sin(theta)/lambda range   =   0.123 ->   0.293"}};
  // Limits 1 and 2 appear in the heading as given. In the second case the 5 is converted too,
  // although it is below ten, because its partner 12 is not.
  for (const Case& c : cases) {
    cad4hkl::Request request;
    request.theta_min = c.low;
    request.theta_max = c.high;
    const cad4hkl::Prediction p = cad4hkl::BCALC(STRUCTURE_MODEL, request);
    // The added newline makes the range the end of its line, so extra digits or text after it
    // fail.
    EXPECT_NE(p.listing.find(std::string(c.line) + "\n"), std::string::npos) << p.listing.substr(0, 400);
  }
}

TEST_F(Cad4Lists, ImpossibleCellsWavelengthsAndRangesPredictNothing) {
  struct Case {
    double b, wavelength, theta_max;
    const char* error;
  };
  // A CELL card with a dropped decimal point (b = 816638 A) overflowed the index arithmetic; a 900 A edge
  // at 60 degrees would search a billion index triples.
  const Case cases[] = {
      {816638, 0.71073, 12, "The model's cell edge 816638 A is impossible: an edge must be above 0 and at most 1000 A"},
      {0, 0.71073, 12, "The model's cell edge 0 A is impossible: an edge must be above 0 and at most 1000 A"},
      {8.7, 0, 12, "The wavelength 0 A is not above 0 A"},
      {8.7, 11, 12, "The wavelength 11 A is beyond 10 A"},
      {900, 0.71073, 60, "The range would need indices beyond 250: choose a smaller theta range"}};
  for (const Case& c : cases) {
    // Each case overwrites the cell and wavelength of the global model, so the next one starts
    // from a fresh load.
    load_sucrose();
    const xtalmath::UnitCell sucrose = STRUCTURE_MODEL.cell;
    STRUCTURE_MODEL.cell = xtalmath::UnitCell(sucrose.a(), c.b, sucrose.c(), 90, sucrose.beta(), 90);
    STRUCTURE_MODEL.wavelength = c.wavelength;
    cad4hkl::Request request;
    request.theta_min = 2;
    // For the 900 A edge, k would reach 2 b sin(theta) / lambda = 2 x 900 x 0.866 / 0.71073, about
    // 2193, far beyond 250.
    request.theta_max = c.theta_max;
    const cad4hkl::Prediction p = cad4hkl::BCALC(STRUCTURE_MODEL, request);
    EXPECT_EQ(p.error, c.error);
    EXPECT_EQ(p.count, 0);
    EXPECT_TRUE(p.datcol.empty());
    // Makes room for the copy that load_sucrose makes in the next round.
    fs::remove(folder_ / "sucrose.ins");
  }
}

TEST_F(Cad4Lists, PsicolStartsChi90sOnTheDataFile) {
  const fs::path bin = folder_ / "bin";
  fs::create_directories(bin);
  // PROJECT_STATE is global and outlives this test, so its programs folder is put back at the end.
  const std::string saved_programs = PROJECT_STATE.programs_folder;
  PROJECT_STATE.programs_folder = bin.string() + "/";
  RUN_PSICOL();
  EXPECT_EQ(boxes_.texts(),
            std::vector<std::string>{"Program CHI90S not available%nlInstall it as " + (bin / "chi90s").string() +
                                     "%nl(the programs folder of the settings) or on PATH, and run this again."});
  // A recording program stands under the name chi90s: if it is started, it leaves its start in
  // record.txt.
  fs::create_symlink(ORVEX_RECORD_ARGS_PROGRAM, bin / "chi90s");
  boxes_.clear();
  RUN_PSICOL();  // no data file yet
  EXPECT_EQ(boxes_.count('F'), 1u);
  EXPECT_FALSE(fs::exists(folder_ / "record.txt"));
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before PSICOL looks for it.
  std::ofstream(folder_ / "sucrose.dat") << "  21      a CAD4 data file\n";
  boxes_.clear();
  RUN_PSICOL();
  EXPECT_TRUE(boxes_.empty()) << boxes_;
  // The record names the project folder first, then the data file without its path.
  EXPECT_EQ(test::recorded(folder_ / "record.txt"), (std::vector<std::string>{folder_.string(), "sucrose.dat"}));
  PROJECT_STATE.programs_folder = saved_programs;
}

}  // namespace
}  // namespace orvex
