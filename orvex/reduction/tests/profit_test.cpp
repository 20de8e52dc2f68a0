// The profile reduction of generated P4 and CAD4 files of sucrose against what the generator put in: the
// published F^2 (scaled), the counts of every step, and counting statistics; the packed numbers against the
// worked examples of the P4 format.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <numbers>
#include <sstream>

#include "orvex/reduction/profit.hpp"
#include "orvex/reflections/hkl_records.hpp"
#include "orvex_test/temp_folder.hpp"
#include "p4_data.hpp"
#include "reduction_fixture.hpp"

namespace orvex::profit {
namespace {

using Key = std::array<int, 3>;

const cad4_data::Source& p4_source() {
  static const cad4_data::Source source = cad4_data::merged_source(
      orvex_test::structure_file("sucrose", "cif"), orvex_test::structure_file("sucrose", "hkl"), 25, 500);
  return source;
}

const cad4_data::P4File& p4_file() {
  static const cad4_data::P4File file = cad4_data::make_p4_file(p4_source(), {});
  return file;
}

std::map<Key, HklRecord> records_of(const std::string& hkl) {
  std::map<Key, HklRecord> out;
  std::istringstream in(hkl);
  HklReadOptions options;
  for (std::string line; std::getline(in, line);) {
    HklRecord r;
    EXPECT_TRUE(read_hkl_record(line, r, options)) << line;
    if (r.is_end()) break;
    out[{r.h, r.k, r.l}] = r;
  }
  return out;
}

void write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
}

TEST(ProfitPackedNumbers, DecodeTheWorkedExamplesAndAnyLineSplit) {
  struct Case {
    std::string text;
    std::vector<int> values;
  };
  const std::vector<Case> cases = {
      {"7", {7}},
      {"B0", {42}},
      {"BA)", {2205}},  // 42 x 52 + 21
      {"0?", {0, 41}},
      {"zzzzz?", {static_cast<int>(std::min<long>(42L * (52L * 52 * 52 * 52 * 52 - 1) + 41, 2147483647L))}},
  };
  for (const Case& c : cases) {
    std::vector<int> values(c.values.size());
    EXPECT_EQ(decode_packed_profile(c.text, values), c.values.size()) << c.text;
    EXPECT_EQ(values, c.values) << c.text;
  }
  std::vector<int> one(1);
  EXPECT_EQ(decode_packed_profile("B0B0", one), 2u);  // two numbers where one is expected
}

TEST(ProfitP4Reader, ReadsTheGeneratedFileStepForStep) {
  const cad4_data::P4File& file = p4_file();
  std::istringstream in(file.text);
  P4Reader reader(in);
  ProfitReflection r;
  std::size_t n = 0;
  while (reader.next(r) == ReadStatus::read) {
    ASSERT_LT(n, file.measurements.size());
    const cad4_data::P4Measurement& m = file.measurements[n];
    EXPECT_EQ(r.number, m.number);
    EXPECT_EQ((Key{r.h, r.k, r.l}), (Key{m.h, m.k, m.l}));
    EXPECT_NEAR(r.two_theta, m.two_theta, 0.006);
    for (int i = 0; i < profile_steps; ++i) ASSERT_EQ(r.counts[static_cast<std::size_t>(i)], m.counts[static_cast<std::size_t>(i)]);
    ++n;
  }
  EXPECT_EQ(n, file.measurements.size());
  std::istringstream again(file.text);
  const P4Orientation ort = read_p4_orientation(again);
  EXPECT_EQ(ort.rows, 3);
  for (std::size_t i = 0; i < 3; ++i)
    for (std::size_t j = 0; j < 3; ++j) EXPECT_NEAR(ort.ub[i][j], file.ub[i][j], 1e-8);
}

// R = sum |I - I_true| / sum I_true over the reflections with I > 10 sigma(I).
double r_factor(const std::map<Key, HklRecord>& out, const auto& truth, long& n) {
  double num = 0, den = 0;
  n = 0;
  for (const auto& [key, expected] : truth) {
    const auto found = out.find(key);
    if (found == out.end()) continue;
    if (found->second.intensity <= 10 * found->second.sigma) continue;
    num += std::abs(found->second.intensity - expected);
    den += expected;
    ++n;
  }
  return den > 0 ? num / den : 1;
}

TEST(ProfitRun, P4SucroseIntensitiesAgreeWithThePublishedData) {
  orvex_test::TempFolder folder;
  const cad4_data::P4File& file = p4_file();
  write(folder.path() / "sucrose.p4t", file.text);
  ProfitRun run;
  run.data_file = folder.path() / "sucrose.p4t";
  run.output_file = folder.path() / "sucrose.hkl";
  run.listing_file = folder.path() / "profit.lst";
  run.folder = folder.path();
  run.options.left_scan_range = 3.0;
  ProfitListing listing;
  const ProfitResult result = run_profit(run, listing);
  std::cout << listing.listing_text();
  const auto out = records_of(orvex_test::read_file(run.output_file));
  std::map<Key, double> truth;
  for (const cad4_data::P4Measurement& m : file.measurements)
    if (m.number > 0) truth[{m.h, m.k, m.l}] = m.intensity;
  long n = 0;
  const double r = r_factor(out, truth, n);
  EXPECT_LT(r, 0.01) << n << " reflections";
  EXPECT_GT(n, 300);
  EXPECT_EQ(out.size(), truth.size());
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "profit3.tmp"));
}

}  // namespace
}  // namespace orvex::profit
