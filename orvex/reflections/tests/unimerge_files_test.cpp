// UNIMERGE files: sucrose through the import against the structure it came from, the round trip back, and
// the small cases of the format (cosine order, batch numbers, wide intensities, damaged records).
#include "orvex/reflections/unimerge_files.hpp"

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

class UnimergeFiles : public ::testing::Test {
 protected:
  const orvex_test::TempFolder scratch_{"orvex-unimerge"};
  const std::filesystem::path folder_ = scratch_.path();
};

TEST_F(UnimergeFiles, SucroseImportsWithItsReflectionsAndCosinesAndExportsBack) {
  const auto source = import_files::read_source(orvex_test::structure_file("sucrose", "cif"),
                                                orvex_test::structure_file("sucrose", "hkl"), 5000);
  const import_files::Orientation orientation;
  {
    std::ofstream out(folder_ / "data_hkl.unimerge");
    import_files::write_unimerge(source, orientation, out);
  }
  const UnimergeConversion in = import_unimerge(folder_ / "data_hkl.unimerge", folder_, {});
  ASSERT_TRUE(in.written) << in.error;
  EXPECT_EQ(in.file, folder_ / "import01.hkl");
  const auto got = test::read_records(in.file);
  ASSERT_EQ(got.size(), source.reflections.size());
  EXPECT_EQ(in.count, static_cast<long>(got.size()));
  const auto ub = import_files::orientation_matrix(source.cell, orientation);
  double worst = 0;
  for (std::size_t n = 0; n < got.size(); ++n) {
    const auto& s = source.reflections[n];
    const auto& g = got[n];
    ASSERT_EQ(std::tie(g.h, g.k, g.l, g.batch), std::tie(s.h, s.k, s.l, s.batch)) << n;
    ASSERT_NEAR(g.intensity, s.intensity, std::max(0.0051, 5e-7 * std::abs(s.intensity))) << n;
    ASSERT_NEAR(g.sigma, s.sigma, 0.0051) << n;
    const auto [c0, c1] = test::expected_cosines(ub, source.wavelength, s.h, s.k, s.l);
    const double expected[6] = {c0[0], c1[0], c0[1], c1[1], c0[2], c1[2]};
    for (int c = 0; c < 6; ++c) worst = std::max(worst, std::abs(g.cosines[c] - expected[c]));
  }
  EXPECT_LT(worst, 1e-4);

  const UnimergeConversion out = export_unimerge(in.file, folder_ / "export_hkl.unimerge", {});
  ASSERT_TRUE(out.written) << out.error;
  EXPECT_EQ(out.count, in.count);
  EXPECT_EQ(orvex_test::read_file(folder_ / "export_hkl.unimerge"),
            orvex_test::read_file(folder_ / "data_hkl.unimerge"));
}

TEST_F(UnimergeFiles, TheFormatsSmallCases) {
  // Cosines a1 a2 a3 b1 b2 b3 = 0.1 ... 0.6 give the SHELX order 0.1 0.4 0.2 0.5 0.3 0.6; a batch of 0 gives 1.
  std::ofstream(folder_ / "a_hkl.unimerge")
      << "    1    2    3    100.00      2.00    0  0.10000  0.20000  0.30000  0.40000  0.50000  0.60000\n"
         "    0    0    0      0.00      0.00    1\n"
         "    2    0    0 2000000.0    1000.0    7\n";
  UnimergeConversion in = import_unimerge(folder_ / "a_hkl.unimerge", folder_, {});
  ASSERT_TRUE(in.written) << in.error;
  EXPECT_EQ(in.count, 2);
  EXPECT_EQ(orvex_test::read_file(in.file),
            "   1   2   3  100.00    2.00   1 0.10000 0.40000 0.20000 0.50000 0.30000 0.60000\n"
            "   2   0   02000000.   1000.   7 0.00000 0.00000 0.00000 0.00000 0.00000 0.00000\n"
            "   0   0   0    0.00    0.00\n");
  // The export: a fixed batch of -3 is 1; 2000000 goes out with one decimal beside its neighbour's two.
  UnimergeConversion out = export_unimerge(in.file, folder_ / "export_hkl.unimerge", {false, -3});
  ASSERT_TRUE(out.written) << out.error;
  EXPECT_EQ(orvex_test::read_file(folder_ / "export_hkl.unimerge"),
            "    1    2    3    100.00      2.00    1  0.10000  0.20000  0.30000  0.40000  0.50000  0.60000\n"
            "    2    0    0 2000000.0    1000.0    1  0.00000  0.00000  0.00000  0.00000  0.00000  0.00000\n");
  EXPECT_EQ(import_unimerge(folder_ / "a_hkl.unimerge", folder_, {}).file.filename(), "import02.hkl");

  // A damaged record is named with its file and line and left out, as every reader leaves one out.
  std::ofstream(folder_ / "b_hkl.unimerge") << "    1    2    3    100.00      2.00    1\n    1    x\n"
                                            << "    2    2    3     50.00      1.00    1\n";
  in = import_unimerge(folder_ / "b_hkl.unimerge", folder_, {});
  EXPECT_TRUE(in.written) << in.error;
  EXPECT_EQ(in.count, 2);
  ASSERT_EQ(in.left_out.size(), 2u);
  EXPECT_EQ(in.left_out[0].rfind("b_hkl.unimerge line 2: ", 0), 0u) << in.left_out[0];
  EXPECT_EQ(in.left_out[1], "1 record of b_hkl.unimerge could not be used and was left out");
  EXPECT_EQ(in.file.filename(), "import03.hkl");

  // A SHELX file handed to the import is of another layout: refused, no new file.
  std::ofstream(folder_ / "c.hkl") << "   1   2   3  100.00    2.00   1\n   0   0   0    0.00    0.00   0\n";
  in = import_unimerge(folder_ / "c.hkl", folder_, {});
  EXPECT_FALSE(in.written);
  EXPECT_NE(in.error.find("c.hkl line 1 is a SHELX HKLF 4 record (3I4,2F8.0,I4), not a UNIMERGE record"),
            std::string::npos)
      << in.error;
  EXPECT_FALSE(std::filesystem::exists(folder_ / "import04.hkl"));
}

}  // namespace
}  // namespace orvex
