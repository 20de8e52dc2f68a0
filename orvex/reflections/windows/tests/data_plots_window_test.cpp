// Analyse > "Data Plots" as orvex32 runs it on sucrose's LIST 4 structure-factor file: the dialog, the plot
// file, and the plot drawn in the graph window, grabbed and looked at.
#include "orvex/reflections/data_plots_window.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/structure_model.hpp"
#include "weighting_fixture.hpp"
#include "windows_project_fixture.hpp"

// Qt after the project headers: its "slots" keyword would clash with their slot counts.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "gui/region.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class DataPlotsJob : public test::WindowsProject {
 protected:
  void SetUp() override {
    WindowsProject::SetUp();
    project("sucrose", false);
    test::write_sucrose_refinement(folder_, 1200);
    FILE_NAME_TABLE[file_slot::fcf] = path("sucrose.fcf");
    STRUCTURE_MODEL.cell = xtalmath::UnitCell(7.7160, 8.6638, 10.8118, 90.0, 102.982, 90.0);
    STRUCTURE_MODEL.wavelength = 0.71073;
    STRUCTURE_MODEL.title = "sucrose in P2(1)";
  }
  void TearDown() override {
    // The closed graph window is let go while the engine's region table still stands.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    WindowsProject::TearDown();
  }
  void keep(const std::vector<std::string>& pictures) const {
    if (const char* prefix = std::getenv("ORVEX_KEEP_PNG"))
      for (const std::string& png : pictures)
        if (fs::exists(path(png)))
          fs::copy_file(path(png), std::string(prefix) + "_" + png, fs::copy_options::overwrite_existing);
  }
  // Pixels of the region that differ from its corner.
  static int drawn(const QImage& image) {
    const QRgb background = image.pixel(1, 1);
    int count = 0;
    for (int y = 0; y < image.height(); y += 2)
      for (int x = 0; x < image.width(); x += 2) count += image.pixel(x, y) != background ? 1 : 0;
    return count;
  }
  // Queues OK on the dialog (after what `choose` sets in it), Enter in the graph window that then opens, a
  // grab to `png` and Esc; runs the menu routine and returns what the graph's region showed.
  QImage plot(const std::function<void(gui::Driver&)>& choose, const std::string& png) {
    QImage shown;
    gui::Driver& d = gui::driver();
    d.wait_for("Data Plots");
    choose(d);
    d.press("&OK")
        .wait_for("Data Plots Graphics Window")
        .key("Enter")
        .pause(20)
        .call([&] { shown = gui::region_image(gui::latest_region())->copy(); })
        .expect_unclipped()
        .grab(path(png))
        .key("Esc");
    FCFGRAPH1();
    keep({png});
    EXPECT_TRUE(boxes_.empty()) << boxes_;
    EXPECT_GT(drawn(shown), 2000) << png;
    return shown;
  }
  // Fo against Fc worked out from the file's columns, with the default Fcalc limit.
  std::vector<std::pair<double, double>> fo_against_fc() const {
    std::vector<std::pair<double, double>> points;
    std::ifstream in(folder_ / "sucrose.fcf");
    for (std::string line; std::getline(in, line);) {
      int h, k, l;
      double fc2, fo2, s;
      if (line.size() < 46 || std::sscanf(line.c_str(), "%4d%4d%4d%12lf%12lf%10lf", &h, &k, &l, &fc2, &fo2, &s) != 6)
        continue;
      const double fo = std::sqrt(std::fabs(fo2)), fc = std::sqrt(std::fabs(fc2));
      if (fc >= 0.05 && fo >= 0.001) points.emplace_back(fc, fo);
    }
    return points;
  }
};

TEST_F(DataPlotsJob, DefaultsPlotFobsAgainstFcalc) {
  ASSERT_TRUE(menu_routine_available("FCFGRAPH1"));
  plot(
      [this](gui::Driver& d) {
        d.expect(gui::FieldKind::Text, 1, "sucrose in P2(1)")
            .expect(gui::FieldKind::Text, 2, "sucrose.fcf")
            .type(gui::FieldKind::Real, 1, "0.05")  // the limit of an earlier plot stays until the program ends
            .expect_unclipped()
            .grab(path("data_plots_dialog.png"));
      },
      "data_plots_fo_fc.png");
  keep({"data_plots_dialog.png"});

  const auto want = fo_against_fc();
  const std::vector<std::string> file = lines(scratch_.read("dplot00.grf"));
  ASSERT_GT(file.size(), want.size() + 4);
  EXPECT_EQ(file[0], "DPLOT v1.6");
  EXPECT_EQ(file[3], std::to_string(want.size()));
  double lo = 1e6, hi = 0;
  for (std::size_t n = 0; n < want.size(); ++n) {
    double x = 0, y = 0;
    ASSERT_EQ(std::sscanf(file[4 + n].c_str(), "%10lf,%10lf", &x, &y), 2) << file[4 + n];
    EXPECT_NEAR(x, want[n].first, 0.0011);
    EXPECT_NEAR(y, want[n].second, 0.0011);
    lo = std::min(lo, want[n].first);
    hi = std::max(hi, want[n].first);
  }
  // The diagonal from the smallest to 1.01 x the largest Fc.
  double x0, y0, x1, y1;
  ASSERT_EQ(std::sscanf(file[4 + want.size() + 4].c_str(), "%10lf,%10lf", &x0, &y0), 2);
  ASSERT_EQ(std::sscanf(file[4 + want.size() + 5].c_str(), "%10lf,%10lf", &x1, &y1), 2);
  EXPECT_NEAR(x0, lo, 0.0011);
  EXPECT_NEAR(y0, lo, 0.0011);
  EXPECT_NEAR(x1, 1.01 * hi, 0.0011);
  EXPECT_NEAR(y1, 1.01 * hi, 0.0011);
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.x_label, "F(calc)");
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.y_label, "F(obs)");
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.title.rfind("sucrose in P2(1)    nref= " + std::to_string(want.size()), 0), 0u);
}

TEST_F(DataPlotsJob, SquaredDifferencesOverSigmaAgainstResolution) {
  plot(
      [](gui::Driver& d) {
        d.toggle("(Fobs - Fcalc)/sigFobs")
            .toggle("Sin(theta)/lambda")
            .toggle("Plot with F-squared instead of F")
            .type(gui::FieldKind::Real, 1, "10");
      },
      "data_plots_delta_s.png");
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.x_label, "Sin(theta)/lambda");
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.y_label, "(F\\u2\\do -F\\u2\\dc) / sigF\\u2\\d(obs)");
  EXPECT_EQ(data_plot_view().settings.fcalc_min, 10.0);
  // The Fcalc limit is kept for the next plot; the other choices start afresh.
  gui::driver().wait_for("Data Plots").expect(gui::FieldKind::Real, 1, "10").press("&Cancel");
  FCFGRAPH1();
}

TEST_F(DataPlotsJob, LogarithmicYAxis) {
  plot(
      [](gui::Driver& d) {
        d.toggle("logarithmic scaling")  // the first pair is the y axis's
            .type(gui::FieldKind::Real, 1, "0.05");
      },
      "data_plots_log.png");
  EXPECT_TRUE(data_plot_view().settings.log_y);
  EXPECT_FALSE(data_plot_view().settings.log_x);
  const std::vector<std::string> file = lines(scratch_.read("dplot00.grf"));
  ASSERT_GT(file.size(), 10u);
  EXPECT_EQ(file[file.size() - 15], "     2");  // the scale code: X linear, Y logarithmic
}

TEST_F(DataPlotsJob, BrowseKeepsTheFileNameAlone) {
  fs::create_directories(folder_ / "other");
  write("other/elsewhere.fco", "  1  2  3  400.0  324.0  36.0  0.25\n");
  gui::driver()
      .wait_for("Data Plots")
      .file(path("other/elsewhere.fco"))
      .press("&Browse...")
      .expect(gui::FieldKind::Text, 2, "elsewhere.fco")
      .press("&OK");
  FCFGRAPH1();
  // The name is looked for in the structure folder, where there is no such file.
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot open elsewhere.fco in the structure folder.");
}

TEST_F(DataPlotsJob, RefusalsLeaveNoPlot) {
  // The same quantity on both axes.
  gui::driver().wait_for("Data Plots").toggle("F(obs)").press("&OK");
  FCFGRAPH1();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Not much point in plotting this graph, is there ?");
  EXPECT_FALSE(fs::exists(path("dplot00.grf")));

  // A wavelength whose limiting sphere the data pass: the message, and an earlier plot file goes.
  write("dplot00.grf", "an earlier plot\n");
  STRUCTURE_MODEL.wavelength = 2.5;
  gui::driver().wait_for("Data Plots").press("&OK");
  FCFGRAPH1();
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, "Impossible theta value - have you the right wavelength ?");
  EXPECT_FALSE(fs::exists(path("dplot00.grf")));

  // An Fcalc limit above every Fc: nothing to plot, no plot file.
  STRUCTURE_MODEL.wavelength = 0.71073;
  gui::driver().wait_for("Data Plots").type(gui::FieldKind::Real, 1, "1000000").press("&OK");
  FCFGRAPH1();
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].text, "No reflection of sucrose.fcf passes the limits of this plot.%nlNothing is plotted.");
  EXPECT_FALSE(fs::exists(path("dplot00.grf")));

  // A file name that is not in the structure folder is named.
  gui::driver().wait_for("Data Plots").type(gui::FieldKind::Text, 2, "other.fcf").press("&OK");
  FCFGRAPH1();
  ASSERT_EQ(boxes_.size(), 4u);
  EXPECT_EQ(boxes_[3].text, "Cannot open other.fcf in the structure folder.");
}

}  // namespace
}  // namespace orvex
