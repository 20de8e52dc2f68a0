// The KappaCCD import on a KappaCCD CIF made up from sucrose (tools/import_files): the reflections, the
// direction cosines against a calculation of their own from UB and the beam, the crystal data, and damaged
// files that must leave the project's files as they were.
#include "orvex/reflections/kappaccd_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "import_files.hpp"
#include "import_geometry.hpp"
#include <gemmi/cif.hpp>
#include <gemmi/numb.hpp>

#include "orvex/model/spacegroups.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "xtalmath/cell.hpp"

namespace orvex {
namespace {

struct HklLine {
  int h, k, l, batch;
  double i, sigma;
  std::array<double, 6> cosines{};
};

std::vector<HklLine> read_hkl(const std::filesystem::path& file) {
  std::vector<HklLine> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    line.resize(80, ' ');
    HklLine r{std::stoi(line.substr(0, 4)),  std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4)), 0,
              std::stod(line.substr(12, 8)), std::stod(line.substr(20, 8))};
    if (r.h == 0 && r.k == 0 && r.l == 0) break;
    r.batch = std::stoi(line.substr(28, 4));
    for (int c = 0; c < 6; ++c) {
      const std::string f = line.substr(32 + 8 * c, 8);
      r.cosines[c] = f.find_first_not_of(' ') == std::string::npos ? 0 : std::stod(f);
    }
    out.push_back(r);
  }
  return out;
}

// The matrix as the CIF lists it: UB_ij holds row j of the matrix whose columns are a*, b*, c*.
xtalmath::Mat3 ub_from_cif(const std::filesystem::path& cif) {
  xtalmath::Mat3 m{};
  std::ifstream in(cif);
  std::string name;
  double value = 0;
  while (in >> name) {
    if (name.rfind("_diffrn_orient_matrix_UB_", 0) != 0) continue;
    in >> value;
    const int i = name[25] - '0', j = name[26] - '0';
    xtalmath::el(m, j, i) = value;
  }
  return m;
}

class KappaccdImport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    source_ = new import_files::SourceStructure(import_files::read_source(
        orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"), 3000));
  }
  static void TearDownTestSuite() { delete source_; }

  void SetUp() override {
    STRUCTURE_MODEL.reset();
    CRYSTAL_INFO = CrystalInfo{};
  }

  std::filesystem::path make_cif(const import_files::KappaccdOptions& options = {}) {
    return make_cif_of(*source_, options);
  }
  std::filesystem::path make_cif_of(const import_files::SourceStructure& source,
                                    const import_files::KappaccdOptions& options = {}) {
    std::ofstream out(folder_ / "import.cif");
    import_files::write_kappaccd_cif(source, options, out);
    return folder_ / "import.cif";
  }

  KappaccdFiles files() const {
    return {folder_ / "import.cif", folder_ / "import_hkl.unimerge", folder_ / "sucrose.hkl", folder_ / "dreduc.cif",
            folder_};
  }

  KappaccdResult run(std::vector<std::string>* log = nullptr) {
    KappaccdReport report;
    if (log) {
      report.mode = 0;
      report.log = [log](const std::string& line) { log->push_back(line); };
    }
    return import_kappaccd(files(), "sucrose", report);
  }

  static import_files::SourceStructure* source_;
  const orvex_test::TempFolder scratch_{"orvex-kappaccd"};
  const std::filesystem::path folder_ = scratch_.path();
};

import_files::SourceStructure* KappaccdImport::source_ = nullptr;

TEST_F(KappaccdImport, SucroseGivesItsReflectionsWithCosinesOfTheBeamGeometry) {
  for (auto layout : {import_files::CosineLayout::by_name, import_files::CosineLayout::interleaved_values}) {
    import_files::KappaccdOptions options;
    options.cosines = layout;
    const auto cif = make_cif(options);
    EXPECT_EQ(scan_kappaccd_order(cif).cosines, layout == import_files::CosineLayout::by_name ? 0 : 1);
    const KappaccdResult result = run();
    ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
    const auto hkl = read_hkl(folder_ / "sucrose.hkl");
    ASSERT_EQ(hkl.size(), source_->reflections.size());
    EXPECT_EQ(result.reflections, static_cast<long>(hkl.size()));
    const auto ub = ub_from_cif(cif);
    double worst = 0;
    int largest_batch = 0;
    for (std::size_t n = 0; n < hkl.size(); ++n) {
      const auto& s = source_->reflections[n];
      const auto& r = hkl[n];
      ASSERT_EQ(std::tie(r.h, r.k, r.l, r.batch), std::tie(s.h, s.k, s.l, s.batch)) << n;
      EXPECT_NEAR(r.i, s.intensity, std::max(0.006, 5e-7 * std::abs(s.intensity))) << n;
      EXPECT_NEAR(r.sigma, s.sigma, std::max(0.006, 5e-7 * s.sigma)) << n;
      const auto [c0, c1] = test::expected_cosines(ub, 0.71073, s.h, s.k, s.l);
      const double expected[6] = {c0[0], c1[0], c0[1], c1[1], c0[2], c1[2]};
      for (int c = 0; c < 6; ++c) worst = std::max(worst, std::abs(r.cosines[c] - expected[c]));
      largest_batch = std::max(largest_batch, s.batch);
    }
    EXPECT_LT(worst, 1e-4);
    EXPECT_TRUE(result.cosines);
    EXPECT_EQ(result.bad_cosines, 0);
    EXPECT_LT(result.largest_vector_deviation, 0.01);
    EXPECT_LT(result.largest_theta_deviation, 0.01);
    EXPECT_EQ(result.largest_frame, largest_batch);
    EXPECT_EQ(result.status[0], "Import KappaCCD finished");
    EXPECT_EQ(result.status[3], "Direction cosines written to output files");

    // The UNIMERGE file: one decimal for I and sigma, the cosines grouped by beam.
    std::ifstream unimerge(folder_ / "import_hkl.unimerge");
    std::string first;
    std::getline(unimerge, first);
    ASSERT_EQ(first.size(), 94u);
    const auto& s = source_->reflections[0];
    EXPECT_NEAR(std::stod(first.substr(15, 10)), s.intensity, 0.051);
    EXPECT_NEAR(std::stod(first.substr(49, 9)), hkl[0].cosines[2], 1e-5);  // incident b*
    EXPECT_NEAR(std::stod(first.substr(67, 9)), hkl[0].cosines[1], 1e-5);  // diffracted a*
  }
}

TEST_F(KappaccdImport, SetsTheModelAndWritesTheCrystalFiles) {
  make_cif();
  const KappaccdResult result = run();
  ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
  // Published cell of sucrose (its CIF): 7.716(3) 8.664(2) 10.812(4), beta 102.982(9); Mo 0.71073.
  const std::array<double, 6> published{7.716, 8.664, 10.812, 90, 102.982, 90};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(STRUCTURE_MODEL.cell.parameters()[i], published[i], 1e-4) << i;
    EXPECT_NEAR(result.cell_from_ub.parameters()[i], published[i], 1e-4) << i;
  }
  EXPECT_NEAR(STRUCTURE_MODEL.cell_su[4], 0.009, 1e-6);
  EXPECT_NEAR(STRUCTURE_MODEL.wavelength, 0.71073, 1e-6);
  EXPECT_EQ(CRYSTAL_INFO.formula, "C12 H22 O11");
  EXPECT_EQ(CRYSTAL_INFO.space_group, "unknown");  // the sucrose CIF gives only the Hall symbol

  const std::string dreduc = orvex_test::read_file(folder_ / "dreduc.cif");
  for (const char* expected : {"data_sucrose", "_diffrn_radiation_type", "Mok\\a", "_cell_length_a", "7.7160(30)",
                               "_diffrn_reflns_limit_k_max", "_diffrn_reflns_theta_max",
                               "_exptl_crystal_face_perp_dist", "_diffrn_reflns_av_unetI/netI"})
    EXPECT_NE(dreduc.find(expected), std::string::npos) << expected;

  const std::string faces = orvex_test::read_file(folder_ / "faces.def");
  EXPECT_EQ(
      faces.rfind(
          "TITL  written by ImportKappaCCD\nCELL    0.71073   7.7160   8.6640  10.8120  90.000 102.982  90.000\n", 0),
      0u)
      << faces;
  EXPECT_NE(faces.find("FACE      1    0    0   0.150\nFACE     -1    0    0   0.150\n"), std::string::npos) << faces;
  EXPECT_NE(faces.find("\nABSC  "), std::string::npos);

  std::istringstream ccdpanel(orvex_test::read_file(folder_ / "ccdpanel.ins"));
  std::string line;
  std::getline(ccdpanel, line);
  EXPECT_EQ(line, "   7.7160   8.6640  10.8120   90.000  102.982   90.000");
  std::getline(ccdpanel, line);
  std::getline(ccdpanel, line);
  EXPECT_EQ(std::stoi(line), result.largest_frame);

  // The P21/c structure names its group: "P 21/c" as the import keeps it.
  const auto p21c = import_files::read_source(orvex_test::structure_file("p21c", "cif"),
                                              orvex_test::structure_file("p21c", "hkl"), 50);
  make_cif_of(p21c);
  ASSERT_EQ(run().outcome, KappaccdOutcome::finished);
  EXPECT_EQ(CRYSTAL_INFO.space_group, "P 21/c");
  EXPECT_EQ(CRYSTAL_INFO.formula, p21c.formula);
  EXPECT_NEAR(STRUCTURE_MODEL.cell.parameters()[1], 20.9035, 1e-4);
}

// The published values of sucrose and of the P21/c structure, read back from STRUCT.CIF with gemmi.
TEST_F(KappaccdImport, CarriesTheCrystalDataIntoStructCif) {
  ASSERT_EQ(load_sginfo(orvex_test::data_file("sginfo.dat").string(), SPACEGROUP_TABLE), SginfoStatus::ok);
  make_cif();
  const std::string earlier =
      "data_sucrose\n_exptl_crystal_colour             colourless\n_cell_length_a                    7.5\n";
  std::ofstream(folder_ / "struct.cif") << earlier;
  KappaccdResult result = run();
  ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
  EXPECT_TRUE(result.struct_cif_updated);
  {
    gemmi::cif::Document doc = gemmi::cif::read_file((folder_ / "struct.cif").string());
    gemmi::cif::Block& b = doc.sole_block();
    auto item = [&](const char* name) {
      const std::string* raw = b.find_value(name);
      return raw ? gemmi::cif::as_string(*raw) : std::string("(missing)");
    };
    // 7.716(3) 8.664(2) 10.812(4) 90 102.982(9) 90, Mo K-alpha, 100 K, C12 H22 O11.
    EXPECT_EQ(item("_exptl_crystal_colour"), "colourless");
    const char* cell[6][2] = {{"_cell_length_a", "7.7160(30)"},     {"_cell_length_b", "8.6640(20)"},
                              {"_cell_length_c", "10.8120(40)"},    {"_cell_angle_alpha", "90"},
                              {"_cell_angle_beta", "102.9820(90)"}, {"_cell_angle_gamma", "90"}};
    for (const auto& [name, expected] : cell) {
      const std::string text = item(name);
      // The values as the import CIF gave them (four decimals); the s.u. in those decimals.
      EXPECT_NEAR(gemmi::cif::as_number(text), std::stod(expected), 1e-9) << name;
      const auto su = [](const std::string& t) {
        const auto open = t.find('('), point = t.find('.');
        if (open == std::string::npos) return 0.0;
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(open - point - 1);
        return std::stod(t.substr(open + 1)) * std::pow(10.0, -decimals);
      };
      EXPECT_NEAR(su(text), su(expected), 1e-12) << name << " " << text;
    }
    EXPECT_NEAR(gemmi::cif::as_number(item("_cell_measurement_wavelength")), 0.71073, 1e-7);
    EXPECT_NEAR(gemmi::cif::as_number(item("_cell_measurement_temperature")), 100, 1e-9);
    EXPECT_EQ(item("_chemical_formula_sum"), "C12 H22 O11");
    EXPECT_EQ(item("_symmetry_space_group_name_H-M"), "(missing)");  // sucrose's CIF gives only the Hall symbol
    gemmi::cif::Table faces = b.find("_exptl_crystal_face_", {"index_h", "index_k", "index_l", "perp_dist"});
    ASSERT_EQ(faces.length(), 6u);
    // The crystal of the generator: 0.30 x 0.22 x 0.16 mm between {100}, {010} and {001}.
    const double half[3] = {0.15, 0.11, 0.08};
    for (std::size_t f = 0; f < 6; ++f) {
      const int axis = static_cast<int>(f / 2), sign = f % 2 == 0 ? 1 : -1;
      for (int j = 0; j < 3; ++j)
        EXPECT_EQ(gemmi::cif::as_number(faces[f][static_cast<std::size_t>(j)]), j == axis ? sign : 0) << f;
      EXPECT_NEAR(gemmi::cif::as_number(faces[f][3]), half[axis], 1e-6) << f;
    }
  }

  // The P21/c structure's group goes in with its Hall symbol and number, under the file's names.
  const auto p21c = import_files::read_source(orvex_test::structure_file("p21c", "cif"),
                                              orvex_test::structure_file("p21c", "hkl"), 50);
  make_cif_of(p21c);
  result = run();
  ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
  gemmi::cif::Document doc = gemmi::cif::read_file((folder_ / "struct.cif").string());
  gemmi::cif::Block& b = doc.sole_block();
  EXPECT_EQ(gemmi::cif::as_string(*b.find_value("_symmetry_space_group_name_H-M")), "P 21/c");
  EXPECT_EQ(gemmi::cif::as_string(*b.find_value("_symmetry_space_group_name_Hall")), "-P 2ybc");
  EXPECT_EQ(gemmi::cif::as_number(*b.find_value("_symmetry_Int_Tables_number")), 14);
  EXPECT_EQ(gemmi::cif::as_string(*b.find_value("_symmetry_cell_setting")), "monoclinic");
  EXPECT_NEAR(gemmi::cif::as_number(*b.find_value("_cell_length_b")), 20.9035, 1e-4);
  EXPECT_EQ(gemmi::cif::as_string(*b.find_value("_exptl_crystal_colour")), "colourless");
  SPACEGROUP_TABLE = SpaceGroupTable{};
}

// The reflection loop is read past the toolbox: its values are CIF tokens however written, and what
// follows the loop is still the toolbox's, with the file's line numbers.
TEST_F(KappaccdImport, ReflectionRowsAreReadAsCifTokens) {
  const std::string plain = orvex_test::read_file(make_cif());
  ASSERT_EQ(run().outcome, KappaccdOutcome::finished);
  const std::string expected = orvex_test::read_file(folder_ / "sucrose.hkl");

  const std::size_t first_row = plain.find('\n', plain.find("_refln_nonius_diffracted_cos_cstar")) + 1;
  std::vector<std::string> rows;
  {
    std::istringstream in(plain.substr(first_row));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
  }
  auto words = [](const std::string& row) {
    std::vector<std::string> w;
    std::istringstream in(row);
    for (std::string x; in >> x;) w.push_back(x);
    return w;
  };
  // Row 1 spread over lines with a comment, its sigma in a folded text field; row 2 with quoted indices
  // and its scale-group code unknown; the last row followed on its line by the next item.
  auto r1 = words(rows[0]), r2 = words(rows[1]);
  const std::string sigma = r1[4];
  rows[0] = r1[0] + " " + r1[1] + "\n  " + r1[2] + " " + r1[3] + "   # the intensity\n;\\\n" + sigma.substr(0, 2) +
            "\\\n" + sigma.substr(2) + "\n;\n";
  for (std::size_t c = 5; c < r1.size(); ++c) rows[0] += " " + r1[c];
  rows[1] = "'" + r2[0] + "' \"" + r2[1] + "\" " + r2[2] + " " + r2[3] + " " + r2[4] + " ?";
  for (std::size_t c = 6; c < r2.size(); ++c) rows[1] += " " + r2[c];
  rows.back() += " _exptl_crystal_colour colourless";
  std::string text = plain.substr(0, first_row);
  for (const auto& row : rows) text += row + "\n";
  text += "_exptl_crystal_description  'a plate'\n";
  std::ofstream(folder_ / "import.cif") << text;
  const KappaccdResult result = run();
  ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
  // Row 2's unknown code keeps the batch of row 1.
  std::string want = expected;
  const std::size_t second = want.find('\n') + 1;
  want.replace(second + 28, 4, expected.substr(28, 4));
  EXPECT_EQ(orvex_test::read_file(folder_ / "sucrose.hkl"), want);

  // A data name without its value after the loop: the toolbox's error names the file's line.
  const long lines = static_cast<long>(std::count(text.begin(), text.end(), '\n'));
  std::ofstream(folder_ / "import.cif") << text << "_exptl_crystal_size_max\n";
  const KappaccdResult broken = run();
  EXPECT_EQ(broken.outcome, KappaccdOutcome::toolbox_error);
  EXPECT_NE(broken.error.find("import.cif, line " + std::to_string(lines + 1)), std::string::npos) << broken.error;
}

// A loop of several megabytes in every token form, read through the reader's window: it gives what the
// same rows written plainly give, wherever the window's edges fall.
TEST_F(KappaccdImport, LongLoopsInEveryTokenFormReadAsPlainOnes) {
  const std::string plain = orvex_test::read_file(make_cif());
  const std::size_t first_row = plain.find('\n', plain.find("_refln_nonius_diffracted_cos_cstar")) + 1;
  std::vector<std::string> rows;
  {
    std::istringstream in(plain.substr(first_row));
    for (std::string line; std::getline(in, line);) rows.push_back(line);
  }
  std::string plain_text = plain.substr(0, first_row), fancy_text = plain_text;
  std::size_t count = 0;
  for (int copy = 0; copy < 12; ++copy)
    for (std::size_t n = 0; n < rows.size(); ++n, ++count) {
      plain_text += rows[n] + "\n";
      std::vector<std::string> w;
      std::istringstream in(rows[n]);
      for (std::string x; in >> x;) w.push_back(x);
      std::string row;
      switch (count % 6) {
      case 0: row = w[0] + " " + w[1] + "  # a comment that runs on\n " + w[2]; break;
      case 1:
        row = w[0] + " " + w[1] + " " + w[2] + " " + w[3] + "\n;\\\n" + w[4].substr(0, 1) + "\\\n" + w[4].substr(1) +
              "\n;\n";
        break;
      case 2: row = "'" + w[0] + "'\t\"" + w[1] + "\"\t" + w[2]; break;
      case 3: row = w[0] + "\n\n#\n" + w[1] + " " + w[2]; break;
      default: row = w[0] + " " + w[1] + " " + w[2]; break;
      }
      for (std::size_t c = count % 6 == 1 ? 5 : 3; c < w.size(); ++c) row += " " + w[c];
      fancy_text += row + "\n";
    }
  ASSERT_GT(fancy_text.size(), 2u << 20);  // beyond two windows
  std::ofstream(folder_ / "import.cif") << plain_text;
  KappaccdResult result = run();
  ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
  EXPECT_EQ(result.reflections, static_cast<long>(count));
  const std::string expected = orvex_test::read_file(folder_ / "sucrose.hkl");
  std::ofstream(folder_ / "import.cif") << fancy_text;
  result = run();
  ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
  EXPECT_EQ(result.reflections, static_cast<long>(count));
  EXPECT_TRUE(orvex_test::read_file(folder_ / "sucrose.hkl") == expected);
}

TEST_F(KappaccdImport, DamagedFilesNameTheLineAndKeepTheEarlierFiles) {
  const std::string good = orvex_test::read_file(make_cif());
  const auto loop = good.find("_refln_index_h");
  const auto first_row = good.find('\n', good.find("_refln_nonius_diffracted_cos_cstar")) + 1;
  const long first_row_line = std::count(good.begin(), good.begin() + static_cast<long>(first_row), '\n') + 1;
  std::string missing_column = good;
  // The sigma values go with their name, so the loop is well formed but lacks the column.
  missing_column.replace(missing_column.find("_refln_F_squared_sigma\n"), 23, "");
  struct Case {
    const char* name;
    std::string text;
    std::string expected;  // in the error
  } cases[] = {
      {"truncated inside a row", good.substr(0, good.size() - 30), "import.cif, line"},
      {"a value that is not a number",
       good.substr(0, first_row + good.substr(first_row).find(' ') + 1) + "x" +
           good.substr(first_row + good.substr(first_row).find(' ') + 1),
       "import.cif, line " + std::to_string(first_row_line) + ": _refln_index_k 'x"},
      {"a name without its column of values", missing_column, "import.cif, line"},
      {"an index beyond the whole numbers of an int",
       good.substr(0, first_row) + "3e9 " + good.substr(first_row + good.substr(first_row).find(' ') + 1),
       "import.cif, line " + std::to_string(first_row_line) +
           ": _refln_index_h 3000000000 is not a whole number from -2147483648 to 2147483647"},
  };
  ASSERT_NE(loop, std::string::npos);
  for (const auto& c : cases) {
    std::ofstream(folder_ / "import.cif") << c.text;
    std::ofstream(folder_ / "sucrose.hkl") << "earlier\n";
    std::ofstream(folder_ / "import_hkl.unimerge") << "earlier\n";
    std::ofstream(folder_ / "faces.def") << "earlier\n";
    const KappaccdResult result = run();
    EXPECT_NE(result.outcome, KappaccdOutcome::finished) << c.name;
    EXPECT_NE(result.error.find(c.expected), std::string::npos) << c.name << ": " << result.error;
    EXPECT_EQ(orvex_test::read_file(folder_ / "sucrose.hkl"), "earlier\n") << c.name;
    EXPECT_EQ(orvex_test::read_file(folder_ / "import_hkl.unimerge"), "earlier\n") << c.name;
    // The faces of a failed import are not the project's: its faces.def stays.
    EXPECT_EQ(orvex_test::read_file(folder_ / "faces.def"), "earlier\n") << c.name;
    for (const auto& entry : std::filesystem::directory_iterator(folder_))
      EXPECT_NE(entry.path().extension(), ".part") << c.name << ": " << entry.path();
  }
}

TEST_F(KappaccdImport, RefusesOtherBlocksAndCountsCosinesThatDoNotFit) {
  import_files::KappaccdOptions options;
  options.block = "mystructure";
  make_cif(options);
  EXPECT_EQ(run().outcome, KappaccdOutcome::not_kappaccd);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "dreduc.cif"));

  // A cell in the header 5 degrees off the one the cosines were measured with: the cosines no longer fit.
  std::string text = orvex_test::read_file(make_cif());
  const auto beta = text.find("_cell_angle_beta");
  text.replace(beta, text.find('\n', beta) - beta, "_cell_angle_beta 107.982");
  std::ofstream(folder_ / "import.cif") << text;
  std::vector<std::string> log;
  const KappaccdResult result = run(&log);
  ASSERT_EQ(result.outcome, KappaccdOutcome::finished) << result.error;
  EXPECT_GT(result.bad_cosines, static_cast<long>(source_->reflections.size()) / 2);
  EXPECT_EQ(result.status[4], std::to_string(result.bad_cosines) + " bad direction cosines");
  EXPECT_NE(std::find(log.begin(), log.end(), " Cell constants : "), log.end());
  EXPECT_EQ(log.back(), " Import KappaCCD finished");
}

TEST(KappaccdProgress, StepFollowsTheFileSize) {
  EXPECT_EQ(kappaccd_progress_step(900'000), 500);
  EXPECT_EQ(kappaccd_progress_step(5'000'000), 1000);
  EXPECT_EQ(kappaccd_progress_step(20'000'000), 10000);
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// A cubic cell of 10 A and 1 0 0 at theta = 30 degrees: the reversed incident and the diffracted beam lie
// at 60 degrees from H on either side of it, in the a*b* plane (worked by hand).
TEST(Checkdircos, ExactBeamsFitAndATurnedBeamDoesNot) {
  const xtalmath::Cell cubic{10, 10, 10, 0, 0, 0};
  xtalmath::Cell rcell{};
  xtalmath::Mat3 g{}, gs{};
  double v = 0, vi = 0;
  xtalmath::LIB1_AB(cubic, rcell, g, gs, v, vi);
  const double s = 0.5, c = std::sqrt(3.0) / 2;
  double dev1 = 1, dev2 = 1;
  CHECKDIRCOS({s, c, 0}, {s, -c, 0}, {1, 0, 0}, rcell, g, gs, dev1, dev2);
  EXPECT_NEAR(dev1, 0, 1e-12);
  EXPECT_NEAR(dev2, 0, 1e-9);
  // The diffracted beam 10 degrees off: theta from the beams 35, from the incident 30, from the diffracted 40.
  const double s40 = std::sin(40 * 3.14159265358979 / 180), c40 = std::cos(40 * 3.14159265358979 / 180);
  CHECKDIRCOS({s, c, 0}, {s40, -c40, 0}, {1, 0, 0}, rcell, g, gs, dev1, dev2);
  EXPECT_NEAR(dev1, 0.1 * (s40 - s), 1e-12);
  EXPECT_NEAR(dev2, 10, 1e-9);
  // An index of five digits along the same direction: its square, beyond an int, is taken in reals; the
  // beams fit it as they fit 1 0 0 (the fuzz target found the square overflowing).
  CHECKDIRCOS({s, c, 0}, {s, -c, 0}, {49584, 0, 0}, rcell, g, gs, dev1, dev2);
  EXPECT_NEAR(dev1, 0, 1e-9);
  EXPECT_NEAR(dev2, 0, 1e-6);
}

}  // namespace
}  // namespace orvex
