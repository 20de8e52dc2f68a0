// A map from the .hkl through an HKLF card that sends the indices past the limiting sphere: sucrose's
// published model and data with the card's matrix I, 2I, 10I, 100I and 1e30 I. What no wavelength can give
// (d below lambda / 2) refuses the map at once, naming the record, the card and the CELL card, in the words
// hkl uses; the unit matrix gives the map. Each takes well under a second and no memory to speak of (a map of
// 10I once took 26 s and 1.3 GB, of 100I more than 13 GB).
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "syskit/text_file.hpp"

namespace orvex::maps {
namespace {

long peak_kilobytes() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

TEST(LimitingSphere, AnHklfMatrixPastTheSphereRefusesTheMap) {
  maps_test::load_published_model("sucrose");
  ASSERT_EQ(STRUCTURE_MODEL.reader_error, 0);
  const std::string res = syskit::read_text_file(orvex_test::structure_file("sucrose", "res"));
  const std::size_t hklf = res.find("\nHKLF 4\n");
  ASSERT_NE(hklf, std::string::npos);
  // The lines of the CELL and HKLF cards in the published file.
  const auto line_of = [&](std::size_t at) {
    return 2 + std::count(res.begin(), res.begin() + static_cast<long>(at), '\n');
  };
  const long cell_line = line_of(res.find("\nCELL")), hklf_line = line_of(hklf);

  // d of h00 in sucrose's cell is a sin(beta) / h = 7.7160 sin(102.982) / h = 7.51878 / h A (worked out here
  // from the published cell); half the wavelength is 0.355365 A. Through 2I the first record beyond is
  // 11 0 0 (line 73, d of 22 0 0 0.3418 A), through 10I 3 0 0 (line 4, 30 0 0, 0.2506 A), through 100I the
  // file's first record 1 0 0 (100 0 0, 0.0752 A), through 1e30 I the same (7.51878e-30 A).
  struct Case {
    const char* matrix;
    const char* refusal;  // nullptr: the map is made
  };
  const std::string tail =
      " A, less than half the wavelength 0.71073 A of the CELL card, m.res, line " + std::to_string(cell_line) + ")";
  const std::string card = "which the HKLF card of m.res, line " + std::to_string(hklf_line) + " takes to ";
  const std::string refusals[] = {
      "Check wavelength !! -  impossible theta for d  11   0   0 (sucrose.hkl, line 73, " + card +
          "22 0 0: d = 0.3418" + tail,
      "Check wavelength !! -  impossible theta for d   3   0   0 (sucrose.hkl, line 4, " + card + "30 0 0: d = 0.2506" +
          tail,
      "Check wavelength !! -  impossible theta for d   1   0   0 (sucrose.hkl, line 1, " + card +
          "100 0 0: d = 0.0752" + tail,
      "Check wavelength !! -  impossible theta for d   1   0   0 (sucrose.hkl, line 1, " + card +
          "1e+30 0 0: d = 7.51878e-30" + tail,
  };
  const Case cases[] = {
      {"1 1 0 0 0 1 0 0 0 1", nullptr},
      {"1 2 0 0 0 2 0 0 0 2", refusals[0].c_str()},
      {"1 10 0 0 0 10 0 0 0 10", refusals[1].c_str()},
      {"1 100 0 0 0 100 0 0 0 100", refusals[2].c_str()},
      {"1 1e30 0 0 0 1e30 0 0 0 1e30", refusals[3].c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.matrix);
    std::string text = res;
    text.replace(hklf + 1, 6, std::string("HKLF 4 ") + c.matrix);
    DataLimits limits;
    std::string error;
    ASSERT_TRUE(data_limits_of(text, "m.res", limits, error)) << error;
    // The card's numbers as the solver reads them too: 1e30 is 1e30.
    const double m11 = std::stod(std::string(c.matrix).substr(2));
    EXPECT_EQ(limits.hklf.matrix(1, 1), m11);
    const long before = peak_kilobytes();
    const auto start = std::chrono::steady_clock::now();
    const auto input = map_input_from_hkl(STRUCTURE_MODEL, orvex_test::structure_file("sucrose", "hkl"), error, limits);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_LT(peak_kilobytes() - before, 200 * 1024);
    if (!c.refusal) {
      ASSERT_TRUE(input) << error;
      EXPECT_GT(input->reflections.size(), 5000u);
      continue;
    }
    EXPECT_FALSE(input);
    EXPECT_EQ(error, c.refusal);
  }
}

// Without a matrix, a wavelength that no reflection of the file allows refuses the map alike, without
// naming an HKLF card.
TEST(LimitingSphere, AWavelengthTooLongForTheDataRefusesTheMap) {
  maps_test::load_published_model("sucrose");
  StructureModel model = STRUCTURE_MODEL;
  model.wavelength = 2.29;  // Cr: half is 1.145 A, and d of 7 0 0 is 1.0741 A
  std::string error;
  EXPECT_FALSE(map_input_from_hkl(model, orvex_test::structure_file("sucrose", "hkl"), error));
  EXPECT_TRUE(error.starts_with(
      "Check wavelength !! -  impossible theta for d   7   0   0 (sucrose.hkl, line 36: d = 1.0741 A"))
      << error;
  EXPECT_EQ(error.find("HKLF"), std::string::npos) << error;
}

}  // namespace
}  // namespace orvex::maps
