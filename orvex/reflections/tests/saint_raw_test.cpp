// SMART-SAINT .raw files: records written here in the SAINT column layout from the sucrose data, read
// back, and converted to UNIMERGE files whose columns are read here by hand.
#include "orvex/reflections/saint_raw.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "estats_project_fixture.hpp"
#include "reflections_fixture.hpp"
#include "saint_raw_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::text_lines;

using test::saint_raw_line;
constexpr const std::array<double, 6>& cos1 = test::saint_cosines;
// Six zero cosines stand for a file without them: the conversion then ends its records after the
// batch column.
constexpr const std::array<double, 6>& no_cos = test::saint_no_cosines;

TEST(SaintRaw, RecordReadsItsFields) {
  const std::string line = saint_raw_line(-3, 4, 5, 1234.5, 23.45, 7, cos1, 311.5, 2.25);
  // The field widths of the format add up to 213 characters; a value too wide for its field would
  // lengthen the line and shift the columns after it.
  ASSERT_EQ(line.size(), 213U);
  SaintReflection r;
  ASSERT_TRUE(read_saint_record(line, r));
  EXPECT_EQ(r.h, -3);
  EXPECT_EQ(r.l, 5);
  EXPECT_DOUBLE_EQ(r.intensity, 1234.5);
  EXPECT_DOUBLE_EQ(r.sigma, 23.45);
  EXPECT_EQ(r.batch, 7);
  EXPECT_DOUBLE_EQ(r.cosines[3], 0.80011);
  EXPECT_DOUBLE_EQ(r.frame, 311.5);
  EXPECT_DOUBLE_EQ(r.time, 2.25);
  // Offset 20 is the first column of the sigma field (offsets 20-27), blank before 23.45; with an
  // x there the field is no number and the whole record is refused.
  EXPECT_FALSE(read_saint_record(line.substr(0, 20) + "x" + line.substr(21), r));
}

TEST(SaintRaw, RecordFormsByTheSizeOfTheValues) {
  SaintReflection r;
  r.h = 1, r.k = -2, r.l = 3, r.intensity = 1234.5, r.sigma = 12.25, r.time = 1.5;
  r.cosines = cos1;
  // The cosines change order on the way out: input positions 0, 2, 4 come first, then 1, 3, 5.
  // They take nine columns each, and the time follows in nine more.
  EXPECT_EQ(saint_unimerge_record(r, 4, true),
            "    1   -2    3   1234.50     12.25    4 -0.61232 -0.38921  0.71235  0.24913  0.80011 -0.54011    1.500");
  EXPECT_EQ(saint_unimerge_record(r, 4, false), "    1   -2    3   1234.50     12.25    4");
  // With two decimals 1500000.00 would fill all ten columns and touch the l index, so one decimal
  // is dropped. Sigma takes the same form as the intensity, 12.25 becoming 12.2.
  r.intensity = 1500000.0;
  EXPECT_EQ(saint_unimerge_record(r, 4, false), "    1   -2    3 1500000.0      12.2    4");
  // One decimal would again fill the ten columns (20000000.4), so both values are written whole.
  r.intensity = 20000000.4;
  EXPECT_EQ(saint_unimerge_record(r, 4, false), "    1   -2    3  20000000        12    4");
  r.intensity = 2.5e10;  // wider than I10: whole, and apart from the l index
  EXPECT_EQ(saint_unimerge_record(r, 4, false), "    1   -2    3 25000000000        12    4");
}

class SaintFiles : public test::ReflectionFolder {
 protected:
  // The first n sucrose reflections from `first`, as a .raw file with times start + step x index.
  void write_raw(const std::string& name, std::size_t first, std::size_t n, double start, double step,
                 const std::array<double, 6>& cosines) {
    for (std::string& s : test::write_sucrose_raw(folder_ / name, first, n, start, step, cosines))
      sucrose_.push_back(std::move(s));
  }
  // Source records of every write_raw call, in call order; a test that converts the files in the
  // same order can compare output line n with entry n.
  std::vector<std::string> sucrose_;
};

TEST_F(SaintFiles, ConcatenatedWithABatchPerFile) {
  write_raw("a.raw", 0, 40, 1.0, 0.01, cos1);
  write_raw("b.raw", 40, 30, 2.0, 0.01, no_cos);
  // Two inputs and a single output name: the records of b.raw follow those of a.raw in one file.
  const SaintConversion result = convert_saint_files({{path("a.raw"), 5}, {path("b.raw"), 9}},
                                                     {path("concat_hkl.unimerge")}, SaintBatchRule::per_file, 1.0);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(result.reflections, 70);
  EXPECT_EQ(result.min_batch, 5);
  EXPECT_EQ(result.max_batch, 9);
  EXPECT_DOUBLE_EQ(result.first_tmin, 1.0);
  // The last of the 30 records of b.raw is at 2.0 + 29 x 0.01 = 2.29 hours.
  EXPECT_NEAR(result.last_tmax, 2.29, 1e-9);
  const std::vector<std::string> out = text_lines(scratch_.read("concat_hkl.unimerge"));
  ASSERT_EQ(out.size(), 70U);
  for (std::size_t n = 0; n < 70; ++n) {
    int h, k, l, hx, kx, lx, batch;
    double i, s, ix, sx;
    ASSERT_EQ(std::sscanf(sucrose_[n].c_str(), "%4d%4d%4d%8lf%8lf", &h, &k, &l, &i, &s), 5);
    ASSERT_EQ(std::sscanf(out[n].c_str(), "%5d%5d%5d%10lf%10lf%5d", &hx, &kx, &lx, &ix, &sx, &batch), 6);
    EXPECT_EQ(std::tie(hx, kx, lx), std::tie(h, k, l));
    EXPECT_NEAR(ix, i, 0.051);  // the raw line holds I to 0.1
    EXPECT_NEAR(sx, s, 0.0051);
    EXPECT_EQ(batch, n < 40 ? 5 : 9);
    // With cosines a record has 40 + 54 + 9 = 103 characters; without them the time is left out
    // too.
    EXPECT_EQ(out[n].size(), n < 40 ? 40U + 6 * 9 + 9 : 40U) << n;  // b.raw has no cosines
  }
}

TEST_F(SaintFiles, BatchRulesAndOneFileEach) {
  write_raw("a.raw", 0, 3, 1.0, 0.01, cos1);  // 1.00, 1.01, 1.02 hours
  write_raw("b.raw", 3, 2, 1.5, 0.0, cos1);
  // As many output names as inputs gives each input its own file. The numbers 1 and 2 paired with
  // the inputs do not show in the batches under this rule.
  SaintConversion result = convert_saint_files({{path("a.raw"), 1}, {path("b.raw"), 2}},
                                               {path(saint_individual_name(1)), path(saint_individual_name(2))},
                                               SaintBatchRule::exposure_time, 1.0);
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(saint_individual_name(1), "smart01_hkl.unimerge");
  // The batch stands after three indices of five columns and two values of ten, hence offset 35.
  auto batches = [this](const std::string& file) {
    std::vector<int> b;
    for (const std::string& line : text_lines(scratch_.read(file))) b.push_back(std::stoi(line.substr(35, 5)));
    return b;
  };
  // A bin per minute from the first file's first time: 0 -> 1; 0.6 and 1.2 min round to 1 -> 2; 30 -> 31.
  EXPECT_EQ(batches("smart01_hkl.unimerge"), (std::vector<int>{1, 2, 2}));
  EXPECT_EQ(batches("smart02_hkl.unimerge"), (std::vector<int>{31, 31}));

  result = convert_saint_files({{path("a.raw"), 1}}, {path("orig.unimerge")}, SaintBatchRule::original, 1.0);
  std::vector<int> original;
  // Offset 28 is the batch field of the SHELX source record; the first three entries of sucrose_
  // are those of a.raw.
  for (std::size_t n = 0; n < 3; ++n) original.push_back(std::stoi(sucrose_[n].substr(28, 4)));
  EXPECT_EQ(batches("orig.unimerge"), original);
}

TEST_F(SaintFiles, ADamagedFileWritesNothing) {
  write_raw("a.raw", 0, 3, 1.0, 0.01, cos1);
  std::string text = scratch_.read("a.raw");
  text[213 + 1 + 14] = '?';  // in the intensity of line 2
  write("b.raw", text);
  const SaintConversion result = convert_saint_files({{path("a.raw"), 1}, {path("b.raw"), 2}},
                                                     {path("concat_hkl.unimerge")}, SaintBatchRule::per_file, 1.0);
  // The message starts with the file name without its folder and the line number counted from 1.
  EXPECT_EQ(result.error.rfind("b.raw:2:", 0), 0U) << result.error;
  // The readable a.raw comes first in the list, yet not even its records are left in an output
  // file.
  EXPECT_FALSE(fs::exists(path("concat_hkl.unimerge")));
}

TEST_F(SaintFiles, FilesWithoutReflectionsWriteNothing) {
  // Blank lines and a 0 0 0 record are neither reflections nor read errors, so the conversion gets
  // as far as finding that nothing was read.
  write("empty.raw", "\n" + test::saint_raw_line(0, 0, 0, 0.0, 0.0, 1, cos1, 1.0, 1.0) + "\n\n");
  write("blank.raw", "");
  const SaintConversion result = convert_saint_files({{path("empty.raw"), 1}, {path("blank.raw"), 2}},
                                                     {path("concat_hkl.unimerge")}, SaintBatchRule::per_file, 1.0);
  EXPECT_EQ(result.error, "No reflection was read from the .RAW file(s)");
  EXPECT_FALSE(fs::exists(path("concat_hkl.unimerge")));
}

}  // namespace
}  // namespace orvex
