// Scalepack files: sucrose unmerged with cosines against the structure it came from, a merged file, and the
// small cases (0 0 0, wide intensities, a missing second line).
#include "orvex/reflections/scalepack_import.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "import_files.hpp"
#include "import_geometry.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex {
namespace {

class ScalepackFiles : public ::testing::Test {
 protected:
  const orvex_test::TempFolder scratch_{"orvex-sca"};
  const std::filesystem::path folder_ = scratch_.path();
};

TEST_F(ScalepackFiles, UnmergedSucroseGivesItsReflectionsAndCosines) {
  const auto source = import_files::read_source(orvex_test::structure_file("sucrose", "cif"),
                                                orvex_test::structure_file("sucrose", "hkl"), 3000);
  const import_files::Orientation orientation;
  {
    std::ofstream out(folder_ / "data.sca");
    import_files::write_scalepack(source, orientation, false, out);
  }
  const ScalepackImport in = import_scalepack(folder_ / "data.sca", folder_);
  ASSERT_TRUE(in.written) << in.error;
  EXPECT_EQ(in.kind, 2);
  EXPECT_NEAR(in.cell.beta(), 102.982, 1e-3);
  const auto got = test::read_records(in.file);
  ASSERT_EQ(got.size(), source.reflections.size());
  const auto ub = import_files::orientation_matrix(source.cell, orientation);
  double worst = 0;
  for (std::size_t n = 0; n < got.size(); ++n) {
    const auto& s = source.reflections[n];
    const auto& g = got[n];
    ASSERT_EQ(std::tie(g.h, g.k, g.l, g.batch), std::tie(s.h, s.k, s.l, s.batch)) << n;
    ASSERT_NEAR(g.intensity, s.intensity, std::max(0.051, 5e-7 * std::abs(s.intensity))) << n;  // F8.1
    ASSERT_NEAR(g.sigma, s.sigma, 0.051) << n;
    const auto [c0, c1] = test::expected_cosines(ub, source.wavelength, s.h, s.k, s.l);
    const double expected[6] = {c0[0], c1[0], c0[1], c1[1], c0[2], c1[2]};
    for (int c = 0; c < 6; ++c) worst = std::max(worst, std::abs(g.cosines[c] - expected[c]));
  }
  EXPECT_LT(worst, 1e-4);
  // The published cell rounded to 3 decimals in the file: the cosines still fit it closely.
  EXPECT_LT(in.largest_vector_deviation, 1e-3);
  EXPECT_LT(in.largest_theta_deviation, 0.05);
}

TEST_F(ScalepackFiles, MergedFilesAndTheSmallCases) {
  const std::string head = "    1\n -987\n    10.000    10.000    10.000    90.000    90.000    90.000 p23\n";
  std::ofstream(folder_ / "import01.hkl") << "earlier\n";
  std::ofstream(folder_ / "m.sca") << head << "   1   0   0  12.500   1.250\n   0   0   0   1.000   1.000\n"
                                   << "   2   0   0 123456789.0 1234.000\n";
  ScalepackImport in = import_scalepack(folder_ / "m.sca", folder_);
  ASSERT_TRUE(in.written) << in.error;
  EXPECT_EQ(in.kind, 1);
  EXPECT_EQ(in.file.filename(), "import02.hkl");
  EXPECT_EQ(in.count, 2);
  // The wide intensity is read whole; the record that cannot hold it is named, not dropped unseen.
  EXPECT_EQ(orvex_test::read_file(in.file), "   1   0   0   12.50    1.25   1\n   0   0   0    0.00    0.00\n");
  EXPECT_NE(in.error.find("import02.hkl"), std::string::npos) << in.error;

  std::ofstream(folder_ / "u.sca") << head << "   1   0   0   1   0   0     3 0 1  0    12.5     1.2\n";
  in = import_scalepack(folder_ / "u.sca", folder_);
  EXPECT_FALSE(in.written);
  EXPECT_EQ(in.kind, 1);  // without its second line the first reflection is no unmerged one
  EXPECT_NE(in.error.find("Failure reading Scalepack file: u.sca, line 4"), std::string::npos) << in.error;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "import03.hkl"));
}

}  // namespace
}  // namespace orvex
