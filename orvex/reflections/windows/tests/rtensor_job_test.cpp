// Analyse > "R-Tensor" on sucrose's structure-factor file: the listing, RT.LST and RT.CIF, and the
// refusal of a file of another list code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "orvex/core/routines.hpp"
#include "orvex/reflections/rtensor_job.hpp"
#include "weighting_fixture.hpp"
#include "windows_project_fixture.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Runs the R-tensor routine on a structure-factor file written by a fixture, then looks for its
// results in the output window and the project folder. A second run on a file with another list
// code must end in a message box.
class RtensorJob : public test::WindowsProject {};

TEST_F(RtensorJob, SucroseListsTheTensorAndWritesItsFiles) {
  project("sucrose");
  // The 3000 asked for here comes back as the number of data in the listing.
  test::write_sucrose_refinement(folder_, 3000);
  ASSERT_TRUE(menu_routine_available("RUN_RTENSOR"));
  RUN_RTENSOR();
  EXPECT_TRUE(boxes_.empty());
  std::string text;
  // Without an output window the text stays empty and the searches below fail in the ordinary way.
  if (gui::OutputWindow* window = gui::default_output_window())
    for (const std::string& line : window->lines()) text += line + "\n";
  EXPECT_NE(text.find(" R-tensor in matrix form : "), std::string::npos) << text;
  EXPECT_NE(text.find(" No. of data  =       3000"), std::string::npos) << text;
  EXPECT_TRUE(fs::exists(folder_ / "RT.LST"));
  EXPECT_NE(orvex_test::read_file(folder_ / "RT.CIF").find("data_sucrose\n"), std::string::npos);
  // The scratch file of the run must be gone once it ends.
  EXPECT_FALSE(fs::exists(folder_ / "rt013.tmp"));

  write("sucrose.fcf", "data_x\n_shelx_refln_list_code 6\n 1 0 0 10.0 1.0 3.0\n");
  RUN_RTENSOR();
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text, "FCF file has incorrect format. Run SHELXL with LIST 4");
}

}  // namespace
}  // namespace orvex
