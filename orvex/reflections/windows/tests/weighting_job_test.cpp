// Analyse > "WTANAL" as orvex32 runs it on sucrose: the options, the listing in the job window and in
// wtanal.lst, and the fourteen graphs stepped through with Enter and looked at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "orvex/core/graphs.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/reflections/weighting_job.hpp"
#include "weighting_fixture.hpp"
#include "windows_project_fixture.hpp"
#include "xtalmath/unit_cell.hpp"

// Qt after the project headers: its "slots" keyword would clash with their slot counts.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "gui/region.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class WtanalJob : public test::WindowsProject {
 protected:
  void sucrose() {
    project("sucrose");
    test::write_sucrose_refinement(folder_, 3000);
    STRUCTURE_MODEL.cell = xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);
    STRUCTURE_MODEL.wavelength = 0.71073;
  }
  std::string window_text() const {
    std::string text;
    if (gui::OutputWindow* window = gui::default_output_window())
      for (const std::string& line : window->lines()) text += line + "\n";
    return text;
  }
};

TEST_F(WtanalJob, MenuRunListsAndShowsTheGraphs) {
  sucrose();
  ASSERT_TRUE(menu_routine_available("RUN_WTANAL"));
  std::vector<QImage> shown;
  std::vector<std::string> titles;
  auto& d = gui::driver();
  d.wait_for("Wtanal Options").expect_unclipped().grab(path("wtanal_options.png")).press("&OK");
  d.wait_for("WTANAL Graphics Window");
  // Enter fourteen times shows graphs 1 to 14; the fifteenth shows graph 1 again.
  for (int g = 1; g <= 15; ++g) {
    d.key("Enter").pause(20).call([&] {
      shown.push_back(gui::region_image(gui::latest_region())->copy());
      titles.push_back(GRAPH_WINDOW_REQUEST.title);
    });
    if (g == 2 || g == 13) d.grab(path("wtanal_graph" + std::to_string(g) + ".png"));
  }
  d.key("Esc");
  RUN_WTANAL();
  // The closed graph window is deleted by the event loop; without one after it (as in orvex32's), it is
  // let go here, while the engine's region table still stands.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(boxes_.empty());

  const std::string text = window_text();
  EXPECT_NE(text.find("       3000 observations\n        224 parameters\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" E.s.d. of electron density distribution  ="), std::string::npos);
  const std::string listing = orvex_test::read_file(folder_ / "wtanal.lst");
  EXPECT_EQ(listing.find("electron density"), std::string::npos);
  EXPECT_NE(listing.find("Analysis as a function of sin theta/lambda"), std::string::npos);
  EXPECT_NE(text.find(listing.substr(listing.find("\n\n\n The folllowing"))), std::string::npos);

  ASSERT_EQ(titles.size(), 15u);
  EXPECT_EQ(titles[0], "Graph #1 -  R1-value versus H-index");
  EXPECT_EQ(titles[13], "Graph #14 - Av DelSq versus sin(theta)/lambda");
  EXPECT_EQ(titles[14], titles[0]);
  // Every graph draws its frame, texts and histogram on the region.
  for (std::size_t g = 0; g < shown.size(); ++g) {
    const QImage& image = shown[g];
    ASSERT_FALSE(image.isNull());
    const QRgb background = image.pixel(1, 1);
    int drawn = 0;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) drawn += image.pixel(x, y) != background ? 1 : 0;
    EXPECT_GT(drawn, 400) << "graph " << g + 1;
  }
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    for (const char* png : {"wtanal_options.png", "wtanal_graph2.png", "wtanal_graph13.png"})
      fs::copy_file(path(png), std::string(keep) + "_" + png, fs::copy_options::overwrite_existing);
}

TEST_F(WtanalJob, CancelledOrWithoutListingFileOrUnsuitableInput) {
  sucrose();
  // Cancelled: no output window text, no listing.
  gui::driver().wait_for("Wtanal Options").press("&Cancel");
  RUN_WTANAL();
  EXPECT_FALSE(fs::exists(folder_ / "wtanal.lst"));

  // The listing box unticked and no graphs: the analysis runs, no wtanal.lst is written.
  gui::driver()
      .wait_for("Wtanal Options")
      .toggle("Write output file wtanal.lst")
      .toggle("Graphical display enabled")
      .press("&OK");
  RUN_WTANAL();
  EXPECT_FALSE(fs::exists(folder_ / "wtanal.lst"));
  EXPECT_NE(window_text().find("Analysis as a function of Fobs"), std::string::npos);

  // A .fcf of another list code stops the job before the options.
  write("sucrose.fcf", "data_x\n_shelx_refln_list_code 3\n");
  RUN_WTANAL();
  ASSERT_FALSE(boxes_.empty());
  EXPECT_EQ(boxes_.back().text, "This program requires a .FCF file written%nlusing a LIST 4 instruction in SHELXL.");

  // shelxl.lst without a parameter count: the analysis stops after its message.
  test::write_sucrose_refinement(folder_, 300);
  write("shelxl.lst", " WGHT 0.1\n A listing that stops before the least-squares cycles\n");
  gui::driver().wait_for("Wtanal Options").press("&OK");
  RUN_WTANAL();
  EXPECT_EQ(boxes_.back().text, "Unsuitable shelxl.lst file. No refined parameters?");
  EXPECT_FALSE(fs::exists(folder_ / "wtanal.lst"));
}

}  // namespace
}  // namespace orvex
