// A whole FOURIER MAP run without windows: from the .hkl and the model, and from a LIST 3 .fcf.
#include "orvex/maps/fourier_job.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "maps_test_support.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"

namespace orvex::maps {
namespace {

// The same request and the same paths are run twice in one folder. The .fcf named in the sources
// does not exist at first, so the first run takes the .hkl. The test then writes that .fcf from
// the reflections already phased in memory, and the second run must prefer it and arrive at the
// same density. The model has to be loaded before either run, because each one is given the global
// STRUCTURE_MODEL.
TEST(FourierJob, FromTheHklAndFromAList3FcfOfTheSameNumbers) {
  const MapInput& alert = maps_test::published("alert");  // also loads the alert model
  orvex_test::TempFolder folder("maps");
  FourierRequest request;
  request.kind = CoefficientKind::observed;
  request.box.minimum = {0, 0, 0};
  request.box.maximum = {1, 1, 0.5};
  request.resolution = {0.4, 0.4, 0.4};
  request.peaks = 5;
  // The .fcf path is filled in although nothing has been written there yet; a missing .fcf is not
  // an error but leads to the .hkl.
  FourierSources sources{folder / "alert.fcf", orvex_test::structure_file("alert", "hkl"), folder.path(), {}, {}, {}};
  FourierResult from_hkl;
  std::string error;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, from_hkl, error)) << error;
  EXPECT_FALSE(from_hkl.from_fcf);
  EXPECT_EQ(from_hkl.map_file, folder / "four001.mpf");
  EXPECT_EQ(from_hkl.peak_file, folder / "four001.pks");
  ASSERT_EQ(from_hkl.peaks.size(), 5u);
  const std::string listing = folder.read("four001.pks");
  EXPECT_NE(listing.find("  Q1  "), std::string::npos);
  EXPECT_NE(listing.find("\nQ5    1  "), std::string::npos);
  // Whole cell along x and y: the grid's own counts, and the box's sections up to z = 1/2.
  EXPECT_EQ(from_hkl.map.nx, from_hkl.grid.nu + 1);
  // Both ends of the box count as sections, hence the one added: with nw = 24, z = 0 to 1/2 would
  // take w = 0 to 12, which is 13 sections.
  EXPECT_EQ(from_hkl.map.nz, from_hkl.grid.nw / 2 + 1);
  const auto back = read_map_file(from_hkl.map_file, error);
  ASSERT_TRUE(back) << error;
  // Exact equality is meant here: the values kept in the result are the ones the binary file
  // holds, with no rounding between them.
  EXPECT_EQ(back->values, from_hkl.map.values);
  EXPECT_EQ(back->atoms.size(), from_hkl.map.atoms.size());

  // The same reflections as SHELXL writes them with LIST 3 (four decimals) give the same map.
  {
    // The stream lives only in this block, so it is flushed and closed before the second run opens
    // the file.
    std::ofstream fcf(folder / "alert.fcf");
    fcf << "data_alert\n_shelx_refln_list_code 3\nloop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n"
           " _refln_F_meas\n _refln_F_sigma\n _refln_A_calc\n _refln_B_calc\n";
    // A line needs 3 x 4 characters for the indices, 4 x 12 for the numbers with their blanks, a
    // newline and the closing null, 62 in all when no field outgrows its width.
    char line[96];
    for (const Reflection& r : alert.reflections) {
      std::snprintf(line, sizeof line, "%4d%4d%4d %11.4f %11.4f %11.4f %11.4f\n", r.hkl[0], r.hkl[1], r.hkl[2], r.fo,
                    r.sigma_fo, r.fc.real(), r.fc.imag());
      fcf << line;
    }
  }
  FourierResult from_fcf;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, from_fcf, error)) << error;
  EXPECT_TRUE(from_fcf.from_fcf);
  // The first run's four001 files are still in the folder, so this run takes the next number.
  EXPECT_EQ(from_fcf.map_file, folder / "four002.mpf");
  // Equal sizes are asserted first because the loop indexes both arrays with the one counter.
  ASSERT_EQ(from_fcf.map.values.size(), from_hkl.map.values.size());
  // Every 97th point is compared, within 0.2 % of the map's maximum, since amplitudes rounded to
  // four decimals cannot give identical sums.
  for (std::size_t i = 0; i < from_hkl.map.values.size(); i += 97)
    EXPECT_NEAR(from_fcf.map.values[i], from_hkl.map.values[i], 2e-3 * from_hkl.map.maximum) << i;
}

// A LIST 3 file whose data turn to garbage after eleven reflections: the map is made of those eleven and
// says so, and the project's result file keeps its own peaks byte for byte.
TEST(FourierJob, AnFcfWithUnreadableLinesLeavesTheResultFileAlone) {
  const MapInput& alert = maps_test::published("alert");
  orvex_test::TempFolder folder("maps");
  std::string fcf =
      "data_alert\n_shelx_refln_list_code 3\nloop_\n _refln_index_h\n _refln_index_k\n _refln_index_l\n"
      " _refln_F_meas\n _refln_F_sigma\n _refln_A_calc\n _refln_B_calc\n";
  char line[96];
  for (std::size_t k = 0; k < 11; ++k) {
    const Reflection& r = alert.reflections[k];
    std::snprintf(line, sizeof line, "%4d%4d%4d %11.4f %11.4f %11.4f %11.4f\n", r.hkl[0], r.hkl[1], r.hkl[2], r.fo,
                  r.sigma_fo, r.fc.real(), r.fc.imag());
    fcf += line;
  }
  for (int k = 0; k < 40; ++k) fcf += "x@!& garbage " + std::to_string(k * 7919) + " \x01\x7f\n";
  folder.write("alert.fcf", fcf);
  // The text is kept in memory as well as copied into the folder, so that the file can be compared
  // with it after the run.
  const std::string res = orvex_test::read_file(orvex_test::structure_file("alert", "res"));
  folder.write("alert.res", res);
  FourierRequest request;
  request.box.maximum = {0.5, 0.5, 0.5};
  FourierSources sources{
      folder / "alert.fcf", orvex_test::structure_file("alert", "hkl"), folder.path(), {}, folder / "alert.res", {}};
  FourierResult result;
  std::string error;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  EXPECT_TRUE(result.from_fcf);
  EXPECT_EQ(result.reflections, 11);
  EXPECT_EQ(result.input_note,
            "40 lines of alert.fcf could not be read (the first is line 22): the map is made "
            "from the 11 reflections that were read.");
  // rfind with position 0 can match only at the start, so this checks the beginning of the message
  // and leaves the reason after it free.
  EXPECT_EQ(result.res_error.rfind("The peaks are not written into alert.res, which keeps its Q peaks: ", 0), 0u)
      << result.res_error;
  EXPECT_TRUE(result.res_backup.empty());
  EXPECT_EQ(folder.read("alert.res"), res);
}

// A box of three cells along x at 0.1 A: the rows are brought down to 200 points by coarser steps along x,
// and the status line says so; a box of a thousand cells along the section axis is refused.
TEST(FourierJob, TheGridOfTheMapFileIsKeptWithinItsLimits) {
  // Called for its side effect: it leaves alert in STRUCTURE_MODEL, which another test may have
  // filled with sucrose.
  maps_test::published("alert");
  orvex_test::TempFolder folder("maps");
  FourierRequest request;
  request.kind = CoefficientKind::observed;
  request.box.minimum = {0, 0, 0};
  request.box.maximum = {3, 0.2, 0.1};
  request.resolution = {0.1, 0.1, 0.5};
  request.peaks = 3;
  const FourierSources sources{{}, orvex_test::structure_file("alert", "hkl"), folder.path(), {}, {}, {}};
  std::vector<std::string> lines;
  // Returning true lets the run go on; only the first of the two status lines is kept.
  auto listen = [&](const std::string& line1, const std::string&, double) {
    lines.push_back(line1);
    return true;
  };
  FourierResult result;
  std::string error;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error, listen)) << error;
  EXPECT_LE(result.map.nx, max_row_points);
  EXPECT_GT(result.map.nx, 150);  // reduced by the 1 % steps, not far below the limit
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Reducing no. of grid points along x axis..."), lines.end());
  // The y range is short enough at this resolution, so only the axis over its limit may be made
  // coarser.
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Reducing no. of grid points along y axis..."), lines.end());

  // Even a single step per cell would give 1001 sections over a thousand cells, so this box is
  // past the limit whatever the grid.
  request.box.maximum = {0.2, 0.2, 1000};
  FourierResult refused;
  EXPECT_FALSE(run_fourier_map(STRUCTURE_MODEL, request, sources, refused, error));
  EXPECT_NE(error.find("sections; at most 1000 are made"), std::string::npos) << error;
  EXPECT_TRUE(refused.map_file.empty());
  // The run above used four001, so a file left by the refused run would be four002.
  EXPECT_FALSE(std::filesystem::exists(folder / "four002.mpf"));
}

TEST(FourierJob, SlantPlaneThroughNamedAtoms) {
  maps_test::published("sucrose");
  orvex_test::TempFolder folder("maps");
  FourierRequest request;
  request.map_kind = MapKind::slant_plane;
  request.kind = CoefficientKind::observed;
  // Four labels exist in sucrose and the last does not, so one unknown name is enough to refuse
  // the whole plane.
  request.plane_atoms = {"O3", "C8", "C9", "C10", "Xx9"};
  FourierSources sources{{}, orvex_test::structure_file("sucrose", "hkl"), folder.path(), {}, {}, {}};
  FourierResult result;
  std::string error;
  EXPECT_FALSE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error));
  EXPECT_EQ(error, "Selected atom Xx9 not found in the .INS file.");
  request.plane_atoms.back() = "C11";
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
  // The refused run used up no number, and slant maps are counted apart from the four files.
  EXPECT_EQ(result.map_file, folder / "slant001.mpf");
  EXPECT_TRUE(result.peak_file.empty());
  const auto file = read_map_file(result.map_file, error);
  ASSERT_TRUE(file) << error;
  EXPECT_EQ(file->kind, MapKind::slant_plane);
  // The default box runs from -3 to 3 A in steps of 0.1 A, which makes 60 steps and 61 points.
  EXPECT_EQ(file->nx, 61);
  EXPECT_EQ(file->nz, 1);
  // The file lists the whole model, not just the five atoms that define the plane.
  EXPECT_EQ(static_cast<int>(file->atoms.size()), STRUCTURE_MODEL.atom_count);
}

TEST(FourierJob, NothingUsableWritesNothing) {
  maps_test::published("alert");
  orvex_test::TempFolder folder("maps");
  FourierRequest request;
  request.rejection.sin_theta_min = 5;  // rejects every reflection
  FourierSources sources{{}, orvex_test::structure_file("alert", "hkl"), folder.path(), {}, {}, {}};
  FourierResult result;
  std::string error;
  EXPECT_FALSE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error));
  EXPECT_EQ(error, "No data read !");
  // The folder must be quite empty, so a temporary file left behind would fail this too.
  EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
  sources.hkl = folder / "none.hkl";
  EXPECT_FALSE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error));
  // The rejection limit is still set, so this message shows that the failure to open the file is
  // reported rather than the lack of usable data.
  EXPECT_NE(error.find("Cannot open"), std::string::npos);
  EXPECT_TRUE(result.map_file.empty());
}

TEST(FourierJob, StagesReportedAndAHaltWritesNothing) {
  maps_test::published("sucrose");  // loads the sucrose model
  orvex_test::TempFolder folder("maps");
  FourierRequest request;
  request.map_kind = MapKind::slant_plane;
  request.kind = CoefficientKind::observed;
  request.plane_atoms.assign(std::begin(maps_test::furanose_ring), std::end(maps_test::furanose_ring));
  request.slant.maximum[2] = 0.2;  // two sections
  request.slant.step[2] = 0.2;
  const FourierSources sources{{}, orvex_test::structure_file("sucrose", "hkl"), folder.path(), {}, {}, {}};
  std::vector<std::string> lines;
  std::vector<double> fractions;
  auto listen = [&](const std::string& line1, const std::string& line2, double fraction) {
    lines.push_back(line1 + "|" + line2);
    fractions.push_back(fraction);
    return true;
  };
  FourierResult result;
  std::string error;
  ASSERT_TRUE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error, listen)) << error;
  // Two calls for the expansion, one for each of the two sections and one for the writing; another
  // section would add a call and shift the last index.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], "Expanding reflection data to full hemi-sphere....|");
  EXPECT_NE(lines[1].find("reflections have been expanded to"), std::string::npos) << lines[1];
  EXPECT_EQ(lines[2], "Calculating Fourier summations ...|Processing section   1 of   2");
  EXPECT_EQ(lines[3], "Calculating Fourier summations ...|Processing section   2 of   2");
  EXPECT_EQ(lines[4],
            "Writing binary mapfile. This may take several minutes....|Number of grid points: nx=   61; "
            "ny=   61; number of sections=    2");
  // Progress may stand still between calls but must not go back.
  EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
  EXPECT_FALSE(result.halted);

  // Halted after the first section: no map, no message, and the next name still free.
  int calls = 0;
  // The first two calls, for the expansion, return true; the third, which announces section 1,
  // returns false and stops the run.
  auto halt = [&](const std::string&, const std::string&, double) { return ++calls < 3; };
  EXPECT_FALSE(run_fourier_map(STRUCTURE_MODEL, request, sources, result, error, halt));
  // A halt and a failure both return false; the flag together with an empty error tells them
  // apart.
  EXPECT_TRUE(result.halted);
  EXPECT_TRUE(error.empty()) << error;
  // The result object still held slant001.mpf from the run before, so the halted run has to clear
  // it.
  EXPECT_TRUE(result.map_file.empty());
  EXPECT_FALSE(std::filesystem::exists(folder / "slant002.mpf"));
}

}  // namespace
}  // namespace orvex::maps
