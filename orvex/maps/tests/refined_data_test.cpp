// A map from the .hkl takes the reflections as the refinement took them: through the index matrix of the
// model's HKLF card (and as F for HKLF 3), and without the reflections its OMIT h k l cards name. Each
// against the same map made from a reflection file that the test itself put into the model's axes, or from
// which it took those reflections out.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex/maps/fourier_job.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex::maps {
namespace {

using Indices = std::array<int, 3>;

// The records of a reflection file with their indices rewritten (3I4, the rest of each line as it was) and
// the records for which `drop` holds left out; the end record and what follows it are kept.
std::string rewritten(const std::string& text, const std::function<Indices(const Indices&)>& change,
                      const std::function<bool(const Indices&)>& drop = {}) {
  std::istringstream in(text);
  std::string out;
  bool ended = false;
  for (std::string line; std::getline(in, line);) {
    if (!ended && line.size() >= 12) {
      const Indices h{std::stoi(line.substr(0, 4)), std::stoi(line.substr(4, 4)), std::stoi(line.substr(8, 4))};
      ended = h == Indices{0, 0, 0};
      if (!ended) {
        if (drop && drop(h)) continue;
        const Indices n = change(h);
        char head[16];
        std::snprintf(head, sizeof head, "%4d%4d%4d", n[0], n[1], n[2]);
        line.replace(0, 12, head);
      }
    }
    out += line + '\n';
  }
  return out;
}

// The published result file with `cards` before its HKLF card, the HKLF card replaced by `hklf`, and
// the OMIT h k l cards taken out when `omits` is false.
std::string model_file(const std::string& name, const std::string& cards, const std::string& hklf, bool omits = true) {
  std::istringstream in(orvex_test::read_file(orvex_test::structure_file(name, "res")));
  std::string out;
  bool after = false;
  for (std::string line; std::getline(in, line);) {
    if (!after && line.rfind("OMIT", 0) == 0 && !omits) {
      int h = 0, k = 0, l = 0;
      if (std::sscanf(line.c_str(), "OMIT %d %d %d", &h, &k, &l) == 3) continue;
    }
    if (!after && line.rfind("HKLF", 0) == 0) {
      out += cards + hklf + '\n';
      after = true;
      continue;
    }
    out += line + '\n';
  }
  return out;
}

struct MapRun {
  FourierResult result;
  std::string listing;  // the peak list beside the map
};

// A difference map of the whole cell from the folder's .hkl with the model file given, its peaks and holes.
MapRun difference_map(const orvex_test::TempFolder& folder, const std::string& name, const std::string& model_text,
                      const std::string& hkl_text) {
  maps_test::load_published_model(name);
  const std::filesystem::path res = folder.write(name + ".res", model_text);
  const std::filesystem::path hkl = folder.write(name + ".hkl", hkl_text);
  FourierRequest request;
  request.box.maximum = {1, 1, 1};
  request.resolution = {0.4, 0.4, 0.4};
  request.peaks = 10;
  FourierSources sources{{}, hkl, folder.path(), {}, {}, res};
  MapRun run;
  std::string error;
  EXPECT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, run.result, error)) << error;
  run.listing = orvex_test::read_file(run.result.peak_file);
  std::filesystem::remove(run.result.map_file);
  std::filesystem::remove(run.result.peak_file);
  return run;
}

// Two runs gave the same map: the same reflections, every grid value and every peak and hole.
void expect_same_map(const MapRun& got, const MapRun& expected, double tolerance) {
  EXPECT_EQ(got.result.reflections, expected.result.reflections);
  ASSERT_EQ(got.result.map.values.size(), expected.result.map.values.size());
  double largest = 0;
  for (std::size_t i = 0; i < got.result.map.values.size(); ++i)
    largest =
        std::max(largest, static_cast<double>(std::abs(got.result.map.values[i] - expected.result.map.values[i])));
  EXPECT_LE(largest, tolerance);
  ASSERT_EQ(got.result.peaks.size(), expected.result.peaks.size());
  ASSERT_EQ(got.result.holes.size(), expected.result.holes.size());
  const SpaceGroupOps group = SpaceGroupOps::from_model(STRUCTURE_MODEL);
  for (std::size_t i = 0; i < got.result.peaks.size(); ++i) {
    EXPECT_NEAR(got.result.peaks[i].height, expected.result.peaks[i].height, tolerance) << "Q" << i + 1;
    // The same site, or one of its images where nearly equal numbers chose another.
    EXPECT_LT(symmetry_distance(got.result.peaks[i].xyz, expected.result.peaks[i].xyz, group, STRUCTURE_MODEL.cell),
              0.005)
        << "Q" << i + 1;
  }
  for (std::size_t i = 0; i < got.result.holes.size(); ++i)
    EXPECT_NEAR(got.result.holes[i].height, expected.result.holes[i].height, tolerance) << "hole " << i + 1;
}

const std::string& sucrose_hkl() {
  static const std::string text = orvex_test::read_file(orvex_test::structure_file("sucrose", "hkl"));
  return text;
}

TEST(RefinedData, ReindexedReflectionsAreTakenBackThroughTheHklfMatrix) {
  orvex_test::TempFolder folder("maps-hklf");
  const MapRun published = difference_map(folder, "sucrose", model_file("sucrose", "", "HKLF 4"), sucrose_hkl());
  EXPECT_TRUE(published.result.limits_note.empty()) << published.result.limits_note;
  // The Fo - Fc map of the published refinement: its highest peak and deepest hole well under an electron.
  EXPECT_LT(published.result.peaks[0].height, 0.6);
  EXPECT_GT(published.result.holes[0].height, -0.6);

  const struct {
    const char* what;
    std::string hklf;  // the card that takes the file's indices back to the model's
    std::function<Indices(const Indices&)> file_indices;
    std::function<bool(const Indices&)> drop;
  } cases[] = {
      // (l, -k, h), its own inverse, as a refinement in another setting leaves it.
      {"l -k h",
       "HKLF 4 1 0 0 1 0 -1 0 1 0 0",
       [](const Indices& h) {
         return Indices{h[2], -h[1], h[0]};
       },
       {}},
      // A cyclic change of axes, whose inverse is its transpose; a comment after the numbers.
      {"k l h",
       "HKLF 4 1 0 0 1 1 0 0 0 1 0 ! from k l h",
       [](const Indices& h) {
         return Indices{h[1], h[2], h[0]};
       },
       {}},
      // A cell doubled along a: the file's h twice the model's.
      {"2h k l",
       "HKLF 4 1 0.5 0 0 0 1 0 0 0 1",
       [](const Indices& h) {
         return Indices{2 * h[0], h[1], h[2]};
       },
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MapRun run =
        difference_map(folder, "sucrose", model_file("sucrose", "", c.hklf), rewritten(sucrose_hkl(), c.file_indices));
    expect_same_map(run, published, 1e-9);
    EXPECT_NE(run.result.limits_note.find(" unique reflections of sucrose.hkl taken through the HKLF matrix of "
                                          "sucrose.res, the data the model was refined on."),
              std::string::npos)
        << run.result.limits_note;
  }

  // Records that fall between the model's reciprocal lattice points through the matrix are no reflections of
  // the model: the doubled cell's odd h, said once with their count.
  std::string doubled = rewritten(sucrose_hkl(), [](const Indices& h) { return Indices{2 * h[0], h[1], h[2]}; });
  doubled.insert(0, "   1   2   3  100.00    1.00\n   3  -1   0   50.00    1.00\n");
  const MapRun between =
      difference_map(folder, "sucrose", model_file("sucrose", "", "HKLF 4 1 .5 0 0 0 1 0 0 0 1"), doubled);
  expect_same_map(between, published, 1e-9);
  EXPECT_NE(between.result.limits_note.find(" 2 records of sucrose.hkl give no whole indices through the matrix and "
                                            "are left out."),
            std::string::npos)
      << between.result.limits_note;

  // HKLF 3: the file's numbers are F and sigma(F). Written from the same F as an HKLF 4 file of F^2, the
  // map is the same to the rounding of the file's columns.
  std::string amplitudes, squares;
  {
    std::istringstream in(sucrose_hkl());
    char line[64];
    for (std::string record; std::getline(in, record);) {
      if (record.rfind("   0   0   0", 0) == 0) break;
      const double i = std::stod(record.substr(12, 8)), s = std::stod(record.substr(20, 8));
      const double f = std::sqrt(std::max(i, 0.0)), sf = f > 0 ? s / (2 * f) : std::sqrt(s);
      std::snprintf(line, sizeof line, "%s%8.3f%8.3f\n", record.substr(0, 12).c_str(), f, sf);
      amplitudes += line;
      const double f3 = std::stod(std::string(line + 12, 8)), s3 = std::stod(std::string(line + 20, 8));
      std::snprintf(line, sizeof line, "%s%8.2f%8.2f\n", record.substr(0, 12).c_str(), f3 * f3, 2 * f3 * s3);
      squares += line;
    }
  }
  const MapRun as_f = difference_map(folder, "sucrose", model_file("sucrose", "", "HKLF 3"), amplitudes);
  const MapRun as_f2 = difference_map(folder, "sucrose", model_file("sucrose", "", "HKLF 4"), squares);
  expect_same_map(as_f, as_f2, 1e-3);

  // The data limits of the cards stand in the model's axes: an OMIT h k l of the model's reflection leaves
  // out the file's record of it through the matrix.
  const MapRun omitted_here =
      difference_map(folder, "sucrose", model_file("sucrose", "OMIT 1 2 3\n", "HKLF 4"), sucrose_hkl());
  const MapRun omitted_there =
      difference_map(folder, "sucrose", model_file("sucrose", "OMIT 1 2 3\n", "HKLF 4 1 0 0 1 0 -1 0 1 0 0"),
                     rewritten(sucrose_hkl(), [](const Indices& h) {
                       return Indices{h[2], -h[1], h[0]};
                     }));
  EXPECT_EQ(omitted_here.result.reflections, published.result.reflections - 1);
  expect_same_map(omitted_there, omitted_here, 1e-9);
}

// alert (P-1) was refined without 1 0 0, 0 1 0 and 0 0 1 (OMIT cards of its .res): the map leaves them out,
// as a map from a file without their records (and their Friedel mates) does.
TEST(RefinedData, TheReflectionsOfOmitCardsAreLeftOut) {
  orvex_test::TempFolder folder("maps-omit");
  const std::string hkl = orvex_test::read_file(orvex_test::structure_file("alert", "hkl"));
  const auto same = [](const Indices& h) { return h; };
  const MapRun with_cards = difference_map(folder, "alert", model_file("alert", "", "HKLF 4"), hkl);
  const auto named = [](const Indices& h) {
    const int zeros = (h[0] == 0) + (h[1] == 0) + (h[2] == 0);
    return zeros == 2 && std::abs(h[0] + h[1] + h[2]) == 1;
  };
  const MapRun without_records =
      difference_map(folder, "alert", model_file("alert", "", "HKLF 4", false), rewritten(hkl, same, named));
  const MapRun whole = difference_map(folder, "alert", model_file("alert", "", "HKLF 4", false), hkl);
  expect_same_map(with_cards, without_records, 1e-9);
  EXPECT_EQ(with_cards.result.reflections, whole.result.reflections - 3);
  EXPECT_EQ(with_cards.result.limits_note,
            "The map is made from the " + std::to_string(with_cards.result.reflections) +
                " unique reflections of alert.hkl without the 3 that the OMIT h k l cards of alert.res name, the "
                "data the model was refined on.");
  EXPECT_TRUE(whole.result.limits_note.empty());
  // The three strong low-angle reflections, left in, raise the map's extremes.
  EXPECT_GT(whole.result.peaks[0].height - with_cards.result.peaks[0].height, 0.02);
  EXPECT_LT(whole.result.holes[0].height - with_cards.result.holes[0].height, -0.02);
}

}  // namespace
}  // namespace orvex::maps
