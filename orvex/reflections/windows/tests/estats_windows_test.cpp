// E statistics as orvex32 runs them: the graphs and the warning of the menu run, and the crystal-data
// dialog with its Z estimate when there is no instruction file.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/estats_dialog.hpp"
#include "windows_project_fixture.hpp"

// Qt after the project headers: its "slots" keyword would clash with their slot counts.
#include <QImage>

#include "gui/region.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class EstatsJob : public test::WindowsProject {};

TEST_F(EstatsJob, MenuRunListsAndWarns) {
  project("alert");
  // The Wilson plot, N(z) and the |E| distribution, each closed with Enter; what each region shows is
  // looked at before it closes.
  std::vector<QImage> shown;
  for (const char* graph : {"wilson.png", "nz.png", "e.png"})
    gui::driver()
        .wait_for("E-STATS Graphics Window")
        .expect_unclipped()
        .call([&] { shown.push_back(gui::region_image(gui::latest_region())->copy()); })
        .grab(path(graph))
        .key("Enter");
  int ierr = -1;
  ESTATS(0, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'c');
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].kind, 'I');
  EXPECT_EQ(boxes_[0].text.rfind("%nl%cn***** WARNING ******%ffThe E-statistics are only a GUIDE", 0), 0u);
  gui::OutputWindow* window = gui::default_output_window();
  ASSERT_NE(window, nullptr);
  std::string text;
  for (const std::string& line : window->lines()) text += line + "\n";
  EXPECT_NE(text.find("E-STATS - Distribution statistics of E values -"), std::string::npos);
  EXPECT_NE(text.find("Average E**2 according to appropriate index group before' rescaling"), std::string::npos);
  EXPECT_NE(text.find("N(z) cumulative probability distribution"), std::string::npos);
  EXPECT_NE(text.find("Distribution of E - number of E's .gt. limit"), std::string::npos);
  EXPECT_NE(text.find("strongly indicate the structure is CENTROSYMMETRIC"), std::string::npos);
  ASSERT_EQ(shown.size(), 3u);
  // Wilson plot: the frame runs from the y axis at x = m to the right edge and from the top down to
  // the x axis at h - m (m = a tenth of the width). Every marker (green) lies inside it, clear of the
  // region's edges; every y tick has its label (yellow) left of the axis, negative values and all.
  const QImage& wilson = shown[0];
  const int w = wilson.width(), h = wilson.height(), m = static_cast<int>(std::lround(w / 10.0)), yb = h - m;
  auto yellow = [](QRgb c) { return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 80; };
  int markers = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      if (wilson.pixel(x, y) == qRgb(0, 255, 0)) {
        ++markers;
        EXPECT_TRUE(x > m && x < w - 1 && y > 0 && y < yb) << "marker pixel at " << x << ", " << y;
      }
  EXPECT_GT(markers, 100);
  const int k = static_cast<int>(std::lround(10.0 * w / 639)), ty = static_cast<int>(std::lround(yb / 10.0));
  for (int j = 0; j <= 9; ++j) {
    int ink = 0;
    for (int y = yb - j * ty - ty / 3; y <= yb - j * ty + ty / 3; ++y)
      for (int x = 0; x < m - k; ++x) ink += yellow(wilson.pixel(x, y)) ? 1 : 0;
    EXPECT_GT(ink, 5) << "no label at y tick " << j;
  }
  // N(z): the experimental curve and its legend in a blue that reads on the dark background.
  int pure_blue = 0, light_blue = 0;
  for (int y = 0; y < shown[1].height(); ++y)
    for (int x = 0; x < shown[1].width(); ++x) {
      pure_blue += shown[1].pixel(x, y) == qRgb(0, 0, 255) ? 1 : 0;
      light_blue += shown[1].pixel(x, y) == qRgb(110, 170, 255) ? 1 : 0;
    }
  EXPECT_EQ(pure_blue, 0);
  EXPECT_GT(light_blue, 50);
  for (const char* graph : {"wilson.png", "nz.png", "e.png"}) {
    EXPECT_TRUE(fs::exists(path(graph))) << graph;
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
      fs::copy_file(path(graph), std::string(keep) + "_" + graph, fs::copy_options::overwrite_existing);
  }
}

TEST_F(EstatsJob, WithoutInstructionFileTheCrystalDataAreAsked) {
  project("alert");
  fs::remove(path("alert.ins"));
  // Cancelled: no statistics, the earlier verdict stays.
  CRYSTAL_INFO.centricity = 'a';
  gui::driver().wait_for("Unit Cell and Crystal Data").press("&Cancel");
  int ierr = 0;
  ESTATS(1, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'a');

  // Cell, formula and Z typed: P-1 is assumed ("CEN", identity only) and the data say centric.
  gui::driver()
      .wait_for("Unit Cell and Crystal Data")
      .type(gui::FieldKind::Real, 1, "9.7438")
      .type(gui::FieldKind::Real, 3, "9.9224")
      .type(gui::FieldKind::Real, 5, "10.984")
      .type(gui::FieldKind::Real, 7, "64.0859")
      .type(gui::FieldKind::Real, 9, "78.3544")
      .type(gui::FieldKind::Real, 11, "63.5035")
      .type(gui::FieldKind::Text, 1, "C22 H23 N")
      .type(gui::FieldKind::Integer, 1, "2")
      .press("&OK");
  ESTATS(1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'c');
  EXPECT_EQ(CRYSTAL_INFO.formula, "C22 H23 N");
  EXPECT_EQ(STRUCTURE_MODEL.unit_counts[0], 44);
}

TEST_F(EstatsJob, CrystalDataDialogEstimatesZ) {
  xtalmath::UnitCell cell(0, 0, 0, 90, 90, 90);
  std::array<double, 6> su{};
  std::string formula = "C6 H12 O6";
  int z = 1;
  gui::driver()
      .wait_for("Unit Cell and Crystal Data")
      .type(gui::FieldKind::Real, 1, "10")
      .type(gui::FieldKind::Real, 3, "10")
      .type(gui::FieldKind::Real, 5, "10")
      .press("&Estimate Z")
      .expect(gui::FieldKind::Integer, 1, "4")
      .grab(path("estats_dialog.png"))
      .press("&OK");
  EXPECT_EQ(DISPLAYESTATSDATABOX(cell, su, formula, z), 2);
  EXPECT_EQ(z, 4);
  EXPECT_DOUBLE_EQ(cell.b(), 10.0);
  EXPECT_EQ(formula, "C6 H12 O6");
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(path("estats_dialog.png"), keep, fs::copy_options::overwrite_existing);

  gui::driver().wait_for("Unit Cell and Crystal Data").close();
  EXPECT_EQ(DISPLAYESTATSDATABOX(cell, su, formula, z), 3);
}

}  // namespace
}  // namespace orvex
