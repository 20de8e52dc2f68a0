// The FFT front end: the control cards as the panel's values give them (the Part's worked defaults, the
// grid limits, F(000) on FSCALE and the scale factor on FZERO), and the chain map -> peak search ->
// listing or map viewer run on the stand-ins as each program ends.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "geometry_tools_project.hpp"
#include "refine_test_text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

TEST(FftCards, ControlFilesFollowThePanel) {
  struct Case {
    const char* what;
    std::function<void(FftSettings&)> change;
    std::string fft_ins;
    std::string search_ins;
  };
  const std::string frej = "FREJ   SIG     3.000 MIN     0.000 MAX     1.500 PHASE     0.500\n";
  const std::string full_search =
      "PEAKS     20\nHOLES     20\nMETAL      0\nDOUT     2.400\nDMIN     1.100\nDMAX     1.950\n"
      "AMIN    85.000\nAMAX   145.000\n";
  // Grid values are held between 0.1 and 10: 0.05 is written as 0.100 and 25 as 10.000. A
  // projection gives an empty search text, whereas a Patterson with its defaults gives a single
  // blank line.
  const Case cases[] = {
      {"defaults", [](FftSettings&) {}, "FMAP  DF   \nFGRID     0.300\n" + frej, full_search},
      {"fine grid", [](FftSettings& s) { s.grid = 0.05; }, "FMAP  DF   \nFGRID     0.100\n" + frej, full_search},
      {"coarse grid", [](FftSettings& s) { s.grid = 25; }, "FMAP  DF   \nFGRID    10.000\n" + frej, full_search},
      {"F(000) and scale",
       [](FftSettings& s) {
         // FSCALE and FZERO stand between the grid and FREJ cards; with the default settings
         // neither is written.
         s.f000 = 452.0;
         s.scale = -1.25;
       },
       "FMAP  DF   \nFGRID     0.300\nFSCALE   452.000\nFZERO    -1.250\n" + frej, full_search},
      {"Fobs Z-projection",
       [](FftSettings& s) {
         s.coefficients = FftCoefficients::fobs;
         s.map = FftMap::z_projection;
       },
       "FMAP  FOBS \nFGRID     0.300\nPROJZ\n" + frej, ""},
      {"Fcalc X-projection",
       [](FftSettings& s) {
         s.coefficients = FftCoefficients::fcalc;
         s.map = FftMap::x_projection;
       },
       "FMAP  FCALC\nFGRID     0.300\nPROJX\n" + frej, ""},
      {"Patterson defaults", [](FftSettings& s) { s.coefficients = FftCoefficients::patterson; },
       "FMAP  FSQ  \nFGRID     0.300\n" + frej, " \n"},
      {"Patterson searched",
       [](FftSettings& s) {
         s.coefficients = FftCoefficients::patterson;
         s.patterson_defaults = 0;
       },
       "FMAP  FSQ  \nFGRID     0.300\n" + frej, full_search},
      {"peak switches",
       [](FftSettings& s) {
         // Each switch moved from its default adds a card after METAL; at the defaults ATOMS, JOIN
         // and NEUTRON are absent.
         s.add_atoms = 0;
         s.interpret = 0;
         s.include_holes = 1;
       },
       "FMAP  DF   \nFGRID     0.300\n" + frej,
       "PEAKS     20\nHOLES     20\nMETAL      0\nATOMS    NO\nJOIN     NO\nNEUTRON  YES\nDOUT     2.400\n"
       "DMIN     1.100\nDMAX     1.950\nAMIN    85.000\nAMAX   145.000\n"},
  };
  for (const Case& c : cases) {
    FftSettings s;
    c.change(s);
    EXPECT_EQ(fft_ins_text(s), c.fft_ins) << c.what;
    EXPECT_EQ(search_ins_text(s), c.search_ins) << c.what;
  }
}

// Puts a panel in place of the dialogue that hands settings_ to RUN_FFT and answers ok_, so a test
// sets both before the call. The .fcf carries list code 3, which the non-Patterson maps demand.
class Fft : public test::GeometryToolsProject {
 protected:
  void SetUp() override {
    // The base set-up comes first: it makes the folder written to next and saves the panel
    // replaced here, which its TearDown puts back. That restoring matters, as the lambda holds
    // this fixture's address.
    GeometryToolsProject::SetUp();
    write(folder_ / "abc.fcf", "data_abc\n_shelx_refln_list_code          3\n");
    fft_panel() = [this](FftSettings& s) {
      s = settings_;
      return ok_;
    };
  }
  FftSettings settings_;
  bool ok_ = true;
};

TEST_F(Fft, ThreeDimensionalMapThenPeakSearchThenListing) {
  ASSERT_TRUE(RUN_FFT()) << boxes_;
  // settle() polls until no watched program runs, and so carries the chain to its end before the
  // records are read.
  ASSERT_TRUE(settle());
  EXPECT_EQ(started("fft"), (std::vector<std::string>{folder_.string(), "abc.fcf"}));
  EXPECT_EQ(started("search"), std::vector<std::string>{folder_.string()});
  EXPECT_EQ(started("editor"), (std::vector<std::string>{folder_.string(), (folder_ / "fft.lst").string(), "-f"}));
  EXPECT_EQ(read_file(folder_ / "fft.lst"), "Peak search stand-in\nPEAKS     20\n");  // search.ins was there
  for (const char* scratch : {"fft.ma", "fft.ins", "search.ins", "map.bin"})
    EXPECT_FALSE(fs::exists(folder_ / scratch));
  EXPECT_FALSE(fs::exists(folder_ / "rhoscope-args.txt"));
}

TEST_F(Fft, AProjectionGoesToTheMapViewerAndShowsNoListing) {
  settings_.coefficients = FftCoefficients::fobs;
  settings_.map = FftMap::z_projection;
  // A projection writes no search.ins, so one left by an earlier run must be removed or the search
  // would read it. The check comes before settle(), which shows that RUN_FFT itself removes it and
  // not the clean-up at the end.
  write(folder_ / "search.ins", "from an earlier run\n");
  ASSERT_TRUE(RUN_FFT());
  EXPECT_FALSE(fs::exists(folder_ / "search.ins"));
  ASSERT_TRUE(settle());
  EXPECT_EQ(started("rhoscope"), (std::vector<std::string>{folder_.string(), "fftproj.map"}));
  EXPECT_FALSE(fs::exists(folder_ / "fftmap.dat"));
  // The search step still runs for a projection; what is left out is opening its listing in the
  // editor.
  EXPECT_TRUE(fs::exists(folder_ / "search-args.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "editor-args.txt"));
  EXPECT_FALSE(fs::exists(folder_ / "fft.ins"));
}

TEST_F(Fft, TheModelFileHoldsTheCellAsCosinesAndOnlyTheOverallScale) {
  ASSERT_TRUE(RUN_FFT());
  ASSERT_TRUE(settle());
  // The stand-in keeps the model file it was given as fft-model.txt.
  std::vector<double> cell, scale;
  for (const std::string& line : test::lines_of(read_file(folder_ / "fft-model.txt"))) {
    std::istringstream in(line);
    std::string key;
    in >> key;
    std::vector<double>& into = key == "CELL" ? cell : scale;
    if (key != "CELL" && key != "SCALE") continue;
    for (double v; in >> v;) into.push_back(v);
  }
  ASSERT_EQ(cell.size(), 6u);
  EXPECT_NEAR(cell[0], 7.716, 6e-4);                                       // sucrose.cif
  // The cosine is about -0.2246; with three decimals the file holds -0.225, some 0.0004 away and
  // inside the tolerance.
  EXPECT_NEAR(cell[4], std::cos(102.982 * std::numbers::pi / 180), 6e-4);  // F9.3 in the GX file
  EXPECT_EQ(scale.size(), 1u);
}

TEST_F(Fft, DataChecksAndCancelStartNothing) {
  ok_ = false;
  EXPECT_FALSE(RUN_FFT());
  EXPECT_FALSE(fs::exists(folder_ / "fft.ins"));

  ok_ = true;
  // Code 4 takes the place of the accepted code 3, so the file exists but is refused, before any
  // input is written.
  write(folder_ / "abc.fcf", "data_abc\n_shelx_refln_list_code          4\n");
  EXPECT_FALSE(RUN_FFT());
  EXPECT_TRUE(boxes_.has("Requested option requires a .FCF file written%nlusing the LIST 3 instruction in SHELXL97."))
      << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "fft.ins"));

  // The Patterson reads the reflections, not the .fcf; without them nothing runs.
  settings_.coefficients = FftCoefficients::patterson;
  // The .fcf with code 4 is still there, so a message about reflections shows that its check is
  // passed over for the Patterson.
  fs::remove(folder_ / "abc.hkl");
  EXPECT_FALSE(RUN_FFT());
  EXPECT_TRUE(boxes_.has("Required reflection file not found"));
  EXPECT_FALSE(fs::exists(folder_ / "fft.ins"));
  EXPECT_FALSE(fs::exists(folder_ / "fft.ma"));
  EXPECT_FALSE(fs::exists(folder_ / "fft-args.txt"));
}

TEST_F(Fft, AMessageAfterTheExitRunsNoStepTwice) {
  ASSERT_TRUE(RUN_FFT());
  ASSERT_TRUE(settle());
  // With the record gone, a search started a second time by the late messages would show itself by
  // writing it again; the pause gives such a program time to do so.
  fs::remove(folder_ / "search-args.txt");
  fft_finished_message();
  search_finished_message();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(settle() && fs::exists(folder_ / "search-args.txt"));
}

}  // namespace
}  // namespace orvex
