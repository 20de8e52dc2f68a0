// The map's peaks as Q atoms of the project's result file: which lines are peaks, where the new peaks go,
// and a whole run on sucrose that leaves the published atoms as they were and keeps the earlier file.
#include "orvex/maps/result_peaks.hpp"

#include <algorithm>
#include <cstdio>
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
      // Nor is the first continuation line of a card, whatever it holds; a peak over three lines goes whole, and
      // the line after it that begins in column 1 is a card of its own.
      {"C1 1 0.1 0.2 =\nQ7 1 0.3 0.3 0.3 11 0.05 1\nQ1 1 0.5 0.5 =\n 0.5 11 =\n 0.05 0.9\nREM x\n",
       "C1 1 0.1 0.2 =\nQ7 1 0.3 0.3 0.3 11 0.05 1\n" + q1 + "REM x\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(with_map_peaks(c.before, peaks), c.after) << c.before;
  EXPECT_EQ(with_map_peaks("HKLF 4\nQ1 1 0.5 0.5 0.5 11 0.05 0.9\nEND\n", {}), "HKLF 4\nEND\n");
}

TEST(ResultPeaks, TheRemarkSaysWhichMapThePeaksComeFrom) {
  const std::vector<Peak> peaks{{{0.25, 0.5, 0.125}, 3.456}};
  const std::vector<Peak> holes{{{0.5, 0.5, 0.5}, -0.4712}};
  const std::string remark = peaks_remark(CoefficientKind::observed, "/p/four003.mpf", peaks, holes);
  EXPECT_EQ(remark, "REM Q peaks of the Fobs map four003.mpf (FOURIER MAP): highest peak 3.46, deepest hole -0.47");
  EXPECT_EQ(peaks_remark(CoefficientKind::two_fo_fc, "four001.mpf", peaks, {}),
            "REM Q peaks of the 2Fo - Fc map four001.mpf (FOURIER MAP): highest peak 3.46");
  EXPECT_EQ(peaks_remark(CoefficientKind::difference, "four001.mpf", {}, holes),
            "REM Q peaks of the Fo - Fc map four001.mpf (FOURIER MAP): deepest hole -0.47");
  const std::string q1 = "Q1    1  0.2500  0.5000  0.1250 11.000000  0.05    3.46\n";
  const struct {
    const char* before;
    std::string after;
  } cases[] = {
      // SHELXL's words on its difference map give way where they stood.
      {"HKLF 4\nEND\nREM Highest difference peak  0.405,  deepest hole -0.241,  1-sigma level  0.061\n"
       "Q1 1 0.5 0.5 0.5 11 0.05 0.41\n",
       "HKLF 4\nEND\n" + remark + "\n" + q1},
      // An earlier map's remark too, in any case of REM.
      {"HKLF 4\nrem Q peaks of the Fcalc map four001.mpf (FOURIER MAP): highest peak 9.00\nQ1 1 0.5 0.5 0.5 11 0.05 "
       "9\n",
       "HKLF 4\n" + remark + "\n" + q1},
      // Without either, the remark stands before the peaks; other REM lines stay.
      {"REM R1 = 0.0226\nHKLF 4\nQ1 1 0.5 0.5 0.5 11 0.05 9\n", "REM R1 = 0.0226\nHKLF 4\n" + remark + "\n" + q1},
      {"HKLF 4\nEND", "HKLF 4\nEND\n" + remark + "\n" + q1},
  };
  for (const auto& c : cases) EXPECT_EQ(with_map_peaks(c.before, peaks, remark), c.after) << c.before;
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
  // More peaks than the model has atoms (45 with its hydrogens), as many as asked for.
  constexpr std::size_t wanted = 60;
  request.peaks = static_cast<int>(wanted);
  FourierSources sources{{}, orvex_test::structure_file("sucrose", "hkl"), folder.path(), {}, res, {}};
  FourierResult result;
  std::string error;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  ASSERT_TRUE(result.res_error.empty()) << result.res_error;
  EXPECT_EQ(result.res_backup, folder / "sucrose001.res");
  EXPECT_EQ(folder.read("sucrose001.res"), published);
  ASSERT_EQ(STRUCTURE_MODEL.atom_count, 45);
  ASSERT_EQ(result.peaks.size(), wanted);

  // The deepest holes, deepest first: the first lies at or below the lowest grid point of the whole cell's
  // map (the series between the points may go lower), and not far below it.
  ASSERT_EQ(result.holes.size(), 10u);
  EXPECT_LE(result.holes[0].height, result.map.minimum + 1e-4);
  EXPECT_GT(result.holes[0].height, result.map.minimum - 0.5);
  for (std::size_t i = 1; i < result.holes.size(); ++i) EXPECT_LE(result.holes[i - 1].height, result.holes[i].height);
  const std::string listing = folder.read("four001.pks");
  EXPECT_NE(listing.find("\n  Hole       x          y          z        Depth    Nearest atom  Distance\n  Hole1  "),
            std::string::npos)
      << listing;
  EXPECT_NE(listing.find("\n  Hole10 "), std::string::npos) << listing;

  // Every line of the published file that is not a Q peak is still there, in order, SHELXL's words on its
  // difference map replaced by the words on this map; the published Q1 and Q2 are gone and the new peaks
  // stand where they stood.
  const auto before = lines_of(published);
  const auto after = lines_of(folder.read("sucrose.res"));
  char remark[160];
  std::snprintf(remark, sizeof remark,
                "REM Q peaks of the Fobs map four001.mpf (FOURIER MAP): highest peak %.2f, deepest hole %.2f",
                result.peaks[0].height, result.holes[0].height);
  std::vector<std::string> kept;
  std::size_t first_q = 0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (before[i].rfind("Q", 0) == 0)
      first_q = first_q ? first_q : i;
    else
      kept.push_back(before[i].rfind("REM Highest difference peak", 0) == 0 ? std::string(remark) : before[i]);
  }
  ASSERT_EQ(before[first_q].rfind("Q1 ", 0), 0u);
  ASSERT_EQ(after.size(), kept.size() + wanted);
  std::vector<std::string> rest(after.begin(), after.begin() + static_cast<std::ptrdiff_t>(first_q));
  rest.insert(rest.end(), after.begin() + static_cast<std::ptrdiff_t>(first_q + wanted), after.end());
  EXPECT_EQ(rest, kept);
  EXPECT_EQ(after[first_q - 1], remark);

  // The peak records, field by field in their fixed columns: name, type 1, x y z, full occupancy, height.
  for (std::size_t i = 0; i < wanted; ++i) {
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
  std::string second_run = first_run;
  const std::size_t named = second_run.find("four001.mpf");
  ASSERT_NE(named, std::string::npos);
  second_run.replace(named, 11, "four002.mpf");
  EXPECT_EQ(folder.read("sucrose.res"), second_run);
  const std::string& kept_run = second_run;

  // A Patterson map's vectors never become atoms of the model.
  request.kind = CoefficientKind::patterson;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  EXPECT_TRUE(result.res_backup.empty());
  EXPECT_EQ(folder.read("sucrose.res"), kept_run);
}

}  // namespace
}  // namespace orvex::maps
