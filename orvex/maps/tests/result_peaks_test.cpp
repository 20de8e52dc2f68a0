// The map's peaks as Q atoms of the project's result file: which lines are peaks, where the new peaks go,
// and a whole run on sucrose that leaves the published atoms as they were and keeps the earlier file.
#include "orvex/maps/result_peaks.hpp"

#include <algorithm>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex/maps/fourier_job.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::maps {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(ResultPeaks, WhichLinesArePeaks) {
  const struct {
    const char* line;
    bool peak;
  } cases[] = {{"Q1    1   0.3382  0.8111  0.2507  11.00000  0.05    0.41", true},
               {"q12 1 0.1 0.2 0.3 11 0.05 1.2", true},
               {"Q999\r", true},
               {"Q", false},
               {"QA1   1   0.1 0.2 0.3", false},
               {"Q1A   1   0.1 0.2 0.3", false},
               {" Q1   1   0.1 0.2 0.3", false},
               {"O1    4   0.1 0.2 0.3  11.00000  0.05", false},
               {"REM Q1 is the highest peak", false},
               {"", false}};
  for (const auto& c : cases) EXPECT_EQ(is_q_peak_line(c.line), c.peak) << c.line;
}

TEST(ResultPeaks, EarlierPeaksGiveWayWhereTheyStood) {
  const std::vector<Peak> peaks{{{0.25, 0.5, 0.125}, 3.456}};
  const std::string q1 = "Q1    1  0.2500  0.5000  0.1250 11.000000  0.05    3.46\n";
  const struct {
    const char* before;
    std::string after;
  } cases[] = {
      // Peaks after END, one of them continued on a second line, the rest kept byte for byte.
      {"C1 1 0.1 0.2 0.3 11 0.05\r\nHKLF 4\r\nEND\r\nQ1 1 0.5 0.5 0.5 11 =\r\n  0.05 0.9\r\nQ2 1 0.1 0.1 0.1 11 0.05 "
       "0.5\r\n"
       "REM tail\r\n",
       "C1 1 0.1 0.2 0.3 11 0.05\r\nHKLF 4\r\nEND\r\n" + q1 + "REM tail\r\n"},
      // No earlier peaks: the new ones close the file, a missing last line end supplied.
      {"C1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND", "C1 1 0.1 0.2 0.3 11 0.05\nHKLF 4\nEND\n" + q1},
      // An atom line continued with "=" is not a peak even when the next line starts like one.
      {"C1 1 0.1 0.2 0.3 11 =\n 0.05\nq7 1 0.3 0.3 0.3 11 0.05 1\n", "C1 1 0.1 0.2 0.3 11 =\n 0.05\n" + q1},
  };
  for (const auto& c : cases) EXPECT_EQ(with_map_peaks(c.before, peaks), c.after) << c.before;
  EXPECT_EQ(with_map_peaks("HKLF 4\nQ1 1 0.5 0.5 0.5 11 0.05 0.9\nEND\n", {}), "HKLF 4\nEND\n");
}

TEST(ResultPeaks, FoMapPeaksReplaceTheQAtomsOfSucrose) {
  const MapInput& input = maps_test::published("sucrose");
  orvex_test::TempFolder folder("maps");
  const std::string published = orvex_test::read_file(orvex_test::structure_file("sucrose", "res"));
  const std::filesystem::path res = folder.write("sucrose.res", published);
  FourierRequest request;
  request.kind = CoefficientKind::observed;
  request.box.maximum = {1, 1, 1};
  request.resolution = {0.3, 0.3, 0.3};
  FourierSources sources{{}, orvex_test::structure_file("sucrose", "hkl"), folder.path(), {}, res};
  FourierResult result;
  std::string error;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  ASSERT_TRUE(result.res_error.empty()) << result.res_error;
  EXPECT_EQ(result.res_backup, folder / "sucrose001.res");
  EXPECT_EQ(folder.read("sucrose001.res"), published);
  ASSERT_EQ(result.peaks.size(), 20u);

  // Every line of the published file that is not a Q peak is still there, in order; the published Q1 and
  // Q2 are gone and the new peaks stand where they stood.
  const auto before = lines_of(published);
  const auto after = lines_of(folder.read("sucrose.res"));
  std::vector<std::string> kept;
  std::size_t first_q = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].rfind("Q", 0) == 0)
      first_q = first_q ? first_q : i;
    else
      kept.push_back(before[i]);
  }
  ASSERT_EQ(before[first_q].rfind("Q1 ", 0), 0u);
  ASSERT_EQ(after.size(), kept.size() + 20);
  std::vector<std::string> rest(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(first_q));
  rest.insert(rest.end(), after.begin() + static_cast<std::ptrdiff_t>(first_q) + 20, after.end());
  EXPECT_EQ(rest, kept);

  // The peak records, field by field in their fixed columns: name, type 1, x y z, full occupancy, height.
  for (std::size_t i = 0; i < 20; ++i) {
    const std::string& line = after[first_q + i];
    ASSERT_EQ(line.size(), 55u) << line;
    EXPECT_EQ(line.substr(0, 4), ("Q" + std::to_string(i + 1) + "   ").substr(0, 4));
    EXPECT_EQ(std::stoi(line.substr(4, 3)), 1);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(std::stod(line.substr(7 + 8 * static_cast<std::size_t>(k), 8)), result.peaks[i].xyz[k], 5.1e-5);
    EXPECT_EQ(line.substr(31, 16), " 11.000000  0.05");
    EXPECT_NEAR(std::stod(line.substr(47, 8)), result.peaks[i].height, 0.0051);
  }
  // The first peak of an Fo map lies on a published non-hydrogen atom.
  double nearest = 1e9;
  for (int a = 0; a < STRUCTURE_MODEL.atom_count; ++a)
    if (STRUCTURE_MODEL.labels[a][0] != 'H')
      nearest =
          std::min(nearest, symmetry_distance(result.peaks[0].xyz, STRUCTURE_MODEL.xyz[a], input.group, input.cell));
  EXPECT_LT(nearest, 0.15);

  // A second run replaces the first run's peaks and keeps that file as the next backup.
  const std::string first_run = folder.read("sucrose.res");
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  EXPECT_EQ(result.res_backup, folder / "sucrose002.res");
  EXPECT_EQ(folder.read("sucrose002.res"), first_run);
  EXPECT_EQ(folder.read("sucrose.res"), first_run);

  // A Patterson map's vectors never become atoms of the model.
  request.kind = CoefficientKind::patterson;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  EXPECT_TRUE(result.res_backup.empty());
  EXPECT_EQ(folder.read("sucrose.res"), first_run);
}

}  // namespace
}  // namespace orvex::maps
