// The CIF reflection import: the published structures' reflection files as their CIFs embed them, and the
// _refln loops of structure-factor CIFs with F or F squared.
#include "orvex/reflections/cif_reflections_import.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

// Reads an HKL file back up to its end record, which is not returned, or to the end of the file. A
// line that cannot be read fails the test but does not stop the loop, so a size check may fail as
// well.
std::vector<HklRecord> records(const std::filesystem::path& file) {
  HklReadOptions options;
  options.fields = HklFields::batch;
  std::vector<HklRecord> out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    HklRecord r;
    if (is_blank_hkl_line(line)) continue;
    EXPECT_TRUE(read_hkl_record(line, r, options)) << file << ": " << line;
    if (r.is_end()) break;
    out.push_back(r);
  }
  return out;
}

class CifReflectionsImport : public ::testing::Test {
 protected:
  CifReflectionsResult import(const std::string& text, std::vector<std::string> accept = {}) {
    // The stream is a temporary: it is closed, and the text flushed, at the end of this statement,
    // before the import opens the file.
    std::ofstream(folder_ / "in.cif") << text;
    return import_cif_reflections(folder_ / "in.cif", folder_, [&](std::string_view block) {
      asked_.emplace_back(block);
      // An empty accept list takes each block offered. The names asked for pile up in asked_ over
      // all imports of a test, as nothing clears it.
      return accept.empty() || std::find(accept.begin(), accept.end(), block) != accept.end();
    });
  }
  // Must be declared before folder_, which is initialised from its path.
  const orvex_test::TempFolder scratch_{"orvex-cifrefl"};
  const std::filesystem::path folder_ = scratch_.path();
  std::vector<std::string> asked_;
};

TEST_F(CifReflectionsImport, PublishedCifsGiveTheReflectionFileTheyCarry) {
  for (const char* structure : {"alert", "p21c", "sucrose"}) {
    // The published CIF as deposited: the refinement's CIF with the reflection file as its text field.
    const auto hkl = orvex_test::structure_file(structure, "hkl");
    // The closing semicolon ends the text field only at the start of a line, so the reflection
    // file has to end with a newline.
    const std::string cif = orvex_test::read_file(orvex_test::structure_file(structure, "cif")) +
                            "\n_shelx_hkl_file\n;\n" + orvex_test::read_file(hkl) + ";\n";
    // Frees the name, so that each structure is written to import01.hkl again.
    std::filesystem::remove(folder_ / "import01.hkl");
    const CifReflectionsResult result = import(cif);
    ASSERT_EQ(result.outcome, CifReflectionsOutcome::written) << structure << ": " << result.error;
    EXPECT_EQ(result.file, folder_ / "import01.hkl");
    const auto expected = records(hkl), got = records(result.file);
    ASSERT_EQ(got.size(), expected.size()) << structure;
    EXPECT_EQ(result.count, static_cast<long>(expected.size()));
    for (std::size_t n = 0; n < got.size(); ++n) {
      const auto& e = expected[n];
      const auto& g = got[n];
      ASSERT_EQ(std::tie(g.h, g.k, g.l, g.batch), std::tie(e.h, e.k, e.l, e.batch)) << structure << " " << n;
      // The absolute bound allows for rounding to two decimals. Above 10200 the relative bound is
      // the larger one: an intensity of 20000 may differ by 0.01.
      ASSERT_NEAR(g.intensity, e.intensity, std::max(0.0051, 5e-7 * std::abs(e.intensity))) << structure << " " << n;
      ASSERT_NEAR(g.sigma, e.sigma, std::max(0.0051, 5e-7 * e.sigma)) << structure << " " << n;
    }
  }
}

// The reflection file of a twinned structure (HKLF 5) comes over with every group as it stands; one whose
// data end inside a group is refused with its line, and no file is made.
TEST_F(CifReflectionsImport, AnEmbeddedFileOfTwinGroupsKeepsThemOrIsRefused) {
  const std::string head =
      orvex_test::read_file(orvex_test::structure_file("sucrose", "cif")) + "\n_shelx_hkl_file\n;\n";
  // A negative batch number means that the group goes on: the first two records form one group
  // (-2, 1), the third is a group of its own.
  const std::string groups =
      "   1   0   1  100.00    2.00  -2\n   1   0   0  100.00    2.00   1\n   2   0   0   50.00    1.00   1\n";
  const CifReflectionsResult result = import(head + groups + "   0   0   0    0.00    0.00   0\n;\n");
  ASSERT_EQ(result.outcome, CifReflectionsOutcome::written) << result.error;
  std::vector<int> batches;
  for (const HklRecord& r : records(result.file)) batches.push_back(r.batch);
  EXPECT_EQ(batches, (std::vector<int>{-2, 1, 1}));

  // Without this the check at the end of the test would find the file of the successful import.
  std::filesystem::remove(folder_ / "import01.hkl");
  // The added fourth record opens a group that the end record cuts off. The line numbers in the
  // message count from the start of the embedded text, not of the CIF.
  const CifReflectionsResult open =
      import(head + groups + "   3   0   1   20.00    1.00  -2\n   0   0   0    0.00    0.00   0\n;\n");
  EXPECT_EQ(open.outcome, CifReflectionsOutcome::failed);
  EXPECT_EQ(open.error,
            "in.cif (_shelx_hkl_file) line 4 is a twin component (a negative batch number) whose group no record ends "
            "(one with a batch number of 0 or more) before the end record at line 5: the group cannot be judged");
  EXPECT_FALSE(std::filesystem::exists(folder_ / "import01.hkl"));
}

TEST_F(CifReflectionsImport, LoopsOfAmplitudesOrIntensities) {
  const std::string indices = "loop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n";
  struct Case {
    const char* name;
    std::string text;
    // An amplitude gives I = F^2 and sigma(I) = 2 F sigma(F): F = 10 with 0.5 gives 100 and 10.
    // Without a sigma column an eighth stands in: 10 / 8 = 1.25 gives 2 x 10 x 1.25 = 25, and an
    // F^2 of 400 gives 50. In the last case the (2) after 10.0 does not count as a sigma, hence 25
    // again, and the row 0 0 0 must not be written, since it would read back as the end record.
    float i, sigma;  // of the reflection 1 2 3, worked out by hand
  } cases[] = {
      {"F with its sigma", "data_a\n" + indices + "_refln_F_meas\n_refln_F_sigma\n1 2 3 10.0 0.5\n", 100, 10},
      {"F without sigma: an eighth of F", "data_a\n" + indices + "_refln_F_meas\n1 2 3 10.0\n", 100, 25},
      {"F squared without sigma", "data_a\n" + indices + "_refln_F_squared_meas\n1 2 3 400.0\n", 400, 50},
      {"F wins over F squared",
       "data_a\n" + indices + "_refln_F_squared_meas\n_refln_F_meas\n0 0 0 1 1\n1 2 3 7 10.0(2)\n", 100, 25},
  };
  for (const auto& c : cases) {
    // Empties the folder, so that no case can read the output of the one before.
    for (const auto& e : std::filesystem::directory_iterator(folder_)) std::filesystem::remove(e.path());
    const CifReflectionsResult result = import(c.text);
    ASSERT_EQ(result.outcome, CifReflectionsOutcome::written) << c.name << ": " << result.error;
    const auto got = records(result.file);
    ASSERT_EQ(got.size(), 1u) << c.name;
    // The loops have no batch column; the records get batch number 1.
    EXPECT_EQ(std::tie(got[0].h, got[0].k, got[0].l, got[0].batch), std::make_tuple(1, 2, 3, 1)) << c.name;
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].intensity), c.i) << c.name;
    EXPECT_FLOAT_EQ(static_cast<float>(got[0].sigma), c.sigma) << c.name;
  }
}

TEST_F(CifReflectionsImport, BlocksNamesAndFailures) {
  const std::string two =
      "data_first\n_cell_length_a 5\ndata_second\nloop_\n_refln_index_h\n_refln_index_k\n"
      "_refln_index_l\n_refln_F_squared_meas\n1 0 0 12.5\n";
  // Two names already taken: the import must pass over both and write import03.hkl.
  std::ofstream(folder_ / "import01.hkl") << "x\n";
  std::ofstream(folder_ / "import02.hkl") << "x\n";
  CifReflectionsResult result = import(two, {"second"});
  ASSERT_EQ(result.outcome, CifReflectionsOutcome::written) << result.error;
  // Both blocks are offered, even the first, which has no reflections. This has to be checked
  // before the next import adds names to asked_.
  EXPECT_EQ(asked_, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(result.file.filename(), "import03.hkl");
  // Sigma is 12.5 / 8 = 1.5625, printed as 1.56. The end record carries no batch number.
  EXPECT_EQ(orvex_test::read_file(result.file), "   1   0   0   12.50    1.56   1\n   0   0   0    0.00    0.00\n");

  EXPECT_EQ(import(two, {"none"}).outcome, CifReflectionsOutcome::no_block);
  // An intensity outside a loop, without indices, is no reflection data, though the block itself
  // was accepted.
  EXPECT_EQ(import("data_x\n_refln_F_squared_meas 3\n").outcome, CifReflectionsOutcome::no_data);
  result = import(
      "data_x\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_meas\n"
      "1 0 0 12.5\n2 0 0 abc\n");
  EXPECT_EQ(result.outcome, CifReflectionsOutcome::failed);
  EXPECT_NE(result.error.find("in.cif, line 8: _refln_f_squared_meas 'abc' is not a number"), std::string::npos)
      << result.error;
  // The row before the bad one was good, yet no file with a part of the data may remain.
  EXPECT_FALSE(std::filesystem::exists(folder_ / "import04.hkl"));
  // An index beyond int's range is refused as a value that is no number is, before it is taken as an int.
  result = import(
      "data_x\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n_refln_F_squared_meas\n"
      "1 0 0 12.5\n3e9 0 0 4.0\n");
  EXPECT_EQ(result.outcome, CifReflectionsOutcome::failed);
  EXPECT_NE(result.error.find("in.cif, line 8: _refln_index_h 3000000000 is not a whole number from -2147483648 to "
                              "2147483647"),
            std::string::npos)
      << result.error;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "import04.hkl"));
  // A loop cut inside a row: the file opens, the toolbox says where it stops reading.
  result = import("data_x\nloop_\n_a\n_b\n1\n");
  EXPECT_EQ(result.outcome, CifReflectionsOutcome::toolbox_error);
  // Finding the prefix at position 0 means that the message starts with it; the line number itself
  // is left open.
  EXPECT_EQ(result.error.rfind("in.cif, line ", 0), 0u) << result.error;
  EXPECT_EQ(import_cif_reflections(folder_ / "missing.cif", folder_, [](std::string_view) { return true; }).outcome,
            CifReflectionsOutcome::not_opened);
}

// A structure-factor CIF cut short, as a copy or a download cut off leaves it: inside a row the toolbox
// names the line and nothing is written; at the end of a row the rows there are imported and counted.
TEST_F(CifReflectionsImport, ACutFileNamesItsLineOrCountsTheRowsItHolds) {
  std::string fcf =
      "data_cut\n_shelx_refln_list_code 4\nloop_\n_refln_index_h\n_refln_index_k\n_refln_index_l\n"
      "_refln_F_squared_calc\n_refln_F_squared_meas\n_refln_F_squared_sigma\n_refln_observed_status\n";
  // h runs through 0 to 8 while k and l stay 1 and 2, so no row is 0 0 0, which would be taken for
  // an end record.
  for (int h = 1; h <= 150; ++h) fcf += "   " + std::to_string(h % 9) + "   1   2   110.00   100.00   2.00 o\n";
  // The offset just behind the newline of the 143rd row: 23 is the length of the last column name
  // with its newline, and each step then moves past one row.
  const std::size_t row_143 = [&] {
    std::size_t at = fcf.find("_refln_observed_status\n") + 23;
    for (int k = 0; k < 143; ++k) at = fcf.find('\n', at) + 1;
    return at;
  }();
  // Twenty characters more end within the fourth of the seven values of row 144, "110.0" in place
  // of "110.00".
  const CifReflectionsResult inside = import(fcf.substr(0, row_143 + 20));
  EXPECT_EQ(inside.outcome, CifReflectionsOutcome::toolbox_error);
  EXPECT_EQ(inside.error.rfind("in.cif, line ", 0), 0u) << inside.error;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "import01.hkl"));

  // Cut between two rows the text is a complete, shorter loop. The 7 missing rows cannot be
  // noticed, so the count is what tells the user.
  const CifReflectionsResult at_end = import(fcf.substr(0, row_143));
  ASSERT_EQ(at_end.outcome, CifReflectionsOutcome::written) << at_end.error;
  EXPECT_EQ(at_end.count, 143);
  EXPECT_EQ(records(at_end.file).size(), 143u);
}

}  // namespace
}  // namespace orvex
