// Data > "HKL PLOT" on alert: the h0l layer drawn with its lattice rows, the layer stepped with F1, the
// read-out of the reflection under the mouse, the caption and the contrast of what is drawn, and the
// picture looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/reflections/reciprocal_plot_window.hpp"
#include "orvex_test/contrast.hpp"
#include "windows_project_fixture.hpp"
#include "winkit/drawing.hpp"

// Qt after the project headers: its "slots" keyword would clash with their slot counts.
#include <QCoreApplication>
#include <QEvent>
#include <QImage>

#include "gui/region.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;

class HklPlot : public test::WindowsProject {};

TEST_F(HklPlot, AlertLayerIsDrawnAndReadOut) {
  project("alert");
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("alert.hkl");
  ASSERT_TRUE(menu_routine_available("F_RLPLOT"));
  QImage picture;
  RlPlotState h0l, upper;
  int shown = 0;
  auto& d = gui::driver();
  d.wait_for("Reciprocal lattice plot for alert")
      .expect_fits()
      .pause(50)
      .call([&] {
        picture = gui::region_image(gui::latest_region())->copy();
        h0l = RL_PLOT_STATE;
        // A press on 3 0 -2 shows it in the read-out.
        const auto p =
            std::find_if(h0l.points.begin(), h0l.points.end(), [](const RlPoint& q) { return q.h == 3 && q.l == -2; });
        if (p != h0l.points.end()) rl_mouse_readout(p->x + 1, p->y);
        shown = RL_PLOT_STATE.shown_point;
      })
      .grab(path("hkl_plot.png"))
      .key("F1")
      .call([&] { upper = RL_PLOT_STATE; })
      .close();
  F_RLPLOT();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The model was loaded from the instruction file for its cell.
  EXPECT_NEAR(STRUCTURE_MODEL.cell.a(), 9.7438, 1e-4);
  EXPECT_EQ(h0l.data.n, 11831);
  EXPECT_EQ(h0l.axis, 2);
  EXPECT_EQ(h0l.layer, 0);
  ASSERT_FALSE(picture.isNull());
  // Each reflection of the layer sits at column index x step + cx, row index x step + cy (alert's reciprocal
  // angles are obtuse: no skew); its symbol is drawn there, away from the background.
  const RlGeometry& g = h0l.geometry;
  const RlLayerFrame f = rl_layer_frame(STRUCTURE_MODEL.cell, g, 2, 0, h0l.limits);
  const QRgb background = picture.pixel(2, picture.height() / 2);
  int checked = 0;
  for (const auto& [h, l] : {std::pair{3, -2}, std::pair{-5, 4}, std::pair{1, 7}}) {
    const auto p =
        std::find_if(h0l.points.begin(), h0l.points.end(), [&](const RlPoint& q) { return q.h == h && q.l == l; });
    ASSERT_NE(p, h0l.points.end());
    EXPECT_EQ(p->x, h * f.horizontal_step + g.cx);
    EXPECT_EQ(p->y, l * f.vertical_step + g.cy);
    EXPECT_NE(picture.pixel(p->x, p->y), background) << h << " 0 " << l;
    ++checked;
  }
  EXPECT_EQ(checked, 3);
  ASSERT_GT(shown, 0);
  EXPECT_EQ(h0l.points[static_cast<std::size_t>(shown - 1)].h, 3);
  EXPECT_EQ(upper.layer, 1);
  EXPECT_FALSE(upper.points.empty());
  for (const RlPoint& p : upper.points) EXPECT_EQ(p.k, 1);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(path("hkl_plot.png"), std::string(keep) + "_hkl_plot.png", fs::copy_options::overwrite_existing);
}

// The spots that the read-out finds are those the picture shows, each whole: none hidden under the texts
// (their centre keeps its colour, not the background of a text's patch), none cut by the frame. Spots are
// drawn only away from the texts, so that the words of a line and the key stand clear.
TEST_F(HklPlot, EverySpotOfTheReadOutIsSeenWhole) {
  project("alert");
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path("alert.hkl");
  std::vector<std::pair<QImage, RlPlotState>> layers;
  auto& d = gui::driver();
  const auto take = [&] { layers.emplace_back(gui::region_image(gui::latest_region())->copy(), RL_PLOT_STATE); };
  d.wait_for("Reciprocal lattice plot for alert").pause(50).call(take).key("F1").pause(50).call(take).close();
  F_RLPLOT();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(layers.size(), 2u);
  for (const auto& [picture, state] : layers) {
    SCOPED_TRACE("layer " + std::to_string(state.layer));
    ASSERT_FALSE(picture.isNull());
    ASSERT_GT(state.points.size(), 100u);
    const QRgb background = picture.pixel(2, picture.height() / 2);
    const RlGeometry& g = state.geometry;
    int hidden = 0, cut = 0;
    for (const RlPoint& p : state.points) {
      const int value_class = rl_value_class(state.data, p.value);
      const int r = value_class >= 6 ? std::max(static_cast<int>(std::lround((value_class - 5) * g.kx)), 1)
                                     : std::max(static_cast<int>(std::lround(g.width / 639.0)), 1);
      hidden += picture.pixel(p.x, p.y) == background;
      cut += p.x - r < 1 || p.y - r < 1 || p.x + r > g.width - 1 || p.y + r > g.height - 1;
    }
    EXPECT_EQ(hidden, 0);
    EXPECT_EQ(cut, 0);
  }
}

orvex_test::Rgb rgb_of(QRgb p) { return {qRed(p), qGreen(p), qBlue(p)}; }

// The ink of what is drawn in a rectangle of the picture (the smoothed edges of letters are not their ink).
orvex_test::Rgb ink_in(const QImage& picture, int x1, int y1, int x2, int y2, const orvex_test::Rgb& background) {
  std::vector<orvex_test::Rgb> pixels;
  for (int x = std::max(x1, 0); x <= std::min(x2, picture.width() - 1); ++x)
    for (int y = std::max(y1, 0); y <= std::min(y2, picture.height() - 1); ++y)
      pixels.push_back(rgb_of(picture.pixel(x, y)));
  return orvex_test::ink_among(pixels, background);
}

// A project named with capitals, an underscore and more than eight letters: the caption names it as it is
// spelled. Every text and symbol of the plot, read off the picture, stands out from the background by the
// 4.5:1 text needs: the key's texts and symbols (the crosses of the weakest classes among them), the
// title, the cell, the foot lines, a spot of each class, the resolution circles and the axes; a colour
// chosen from the menu close to the background is drawn as far from it as that.
TEST_F(HklPlot, CaptionAsSpelledAndEverythingDrawnReadsOnTheBackground) {
  project("alert");
  const std::string name = "Alert_Room12b";
  fs::copy_file(path("alert.ins"), path(name + ".ins"));
  fs::copy_file(path("alert.hkl"), path(name + ".hkl"));
  PROJECT_STATE.structure_name = name;
  OVXFILESETUP();
  FILE_NAME_TABLE[file_slot::current_reflection_file] = path(name + ".hkl");
  QImage picture, chosen;
  RlPlotState state;
  gui::driver()
      .wait_for("Reciprocal lattice plot for Alert_Room12b")
      .expect_unclipped()
      .pause(50)
      .call([&] {
        picture = gui::region_image(gui::latest_region())->copy();
        state = RL_PLOT_STATE;
        // The weakest class in the old default blue, and the background in the old teal, as a user may
        // choose them.
        RL_PLOT_STATE.colours.data[6] = winkit::RGB(0, 0, 255);
        RL_PLOT_STATE.colours.background = winkit::RGB(0, 128, 128);
        PLOTRL();
        chosen = gui::region_image(gui::latest_region())->copy();
      })
      .grab(path("hkl_plot_colours.png"))
      .close();
  F_RLPLOT();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(state.name, name);
  const RlGeometry& g = state.geometry;
  const auto near = [](double v) { return static_cast<int>(std::lround(v)); };
  for (const QImage* image : {&picture, &chosen}) {
    SCOPED_TRACE(image == &picture ? "the plot's own colours" : "colours chosen close to the background");
    const orvex_test::Rgb background = rgb_of(image->pixel(2, image->height() / 2));
    const auto readable = [&](const orvex_test::Rgb& ink, const std::string& what) {
      EXPECT_GE(orvex_test::contrast_ratio(ink, background), 4.5)
          << what << ": " << ink.r << "," << ink.g << "," << ink.b << " on " << background.r << "," << background.g
          << "," << background.b;
    };
    // The key: its title, then eleven rows of a symbol and its range, the last "< 1" with the weakest class.
    const int row = near(20 * g.ky), x_text = near(30 * g.ky), top = near(40 * g.ky);
    readable(ink_in(*image, 2, top - row + 4, x_text + 60, top + 2, background), "the key's title");
    for (int k = 1; k <= 11; ++k) {
      const int symbol_y = near(32 * g.ky) + k * row;
      readable(rgb_of(image->pixel(x_text - row, symbol_y)), "key symbol " + std::to_string(k));
      readable(ink_in(*image, x_text, top + k * row - row / 2, x_text + 3 * row, top + k * row + 2, background),
               "key text " + std::to_string(k));
    }
    // The first words of the title, of the cell and of the data line at the foot.
    const int title = near(15 * g.kx), foot = near(0.95 * g.height);
    readable(ink_in(*image, title, title - 10, title + 60, title + 2, background), "the title");
    readable(ink_in(*image, near(0.67 * g.width), title - 10, near(0.67 * g.width) + 30, title + 2, background),
             "the cell");
    readable(ink_in(*image, near(0.02 * g.width), foot - 10, near(0.02 * g.width) + 40, foot + 2, background),
             "the data line");
    // A spot of each class: the centre of its cross or circle.
    std::map<int, int> classes;
    for (const RlPoint& p : state.points) {
      const int value_class = std::min(rl_value_class(state.data, p.value), 6);
      if (classes.contains(value_class)) continue;
      classes[value_class] = 1;
      readable(rgb_of(image->pixel(p.x, p.y)), "a spot of class " + std::to_string(value_class));
    }
    EXPECT_EQ(classes.size(), 7u);
    // The horizontal axis between the spots of its row, and the three circles where they cross it.
    const RlLayerFrame f = rl_layer_frame(STRUCTURE_MODEL.cell, g, state.axis, state.layer, state.limits);
    readable(rgb_of(image->pixel(g.cx + f.horizontal_step / 2, g.cy)), "the axis");
    int circles = 0;
    for (std::size_t i = 0; i < 3; ++i)
      if (f.circle_radius[i] > 0 && g.cx + f.circle_radius[i] + 2 < g.width && ++circles)
        readable(ink_in(*image, g.cx + f.circle_radius[i] - 1, g.cy - 12, g.cx + f.circle_radius[i] + 1, g.cy - 4,
                        background),
                 "circle " + std::to_string(i + 1));
    EXPECT_GE(circles, 2);
  }
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    fs::copy_file(path("hkl_plot_colours.png"), std::string(keep) + "_hkl_plot_colours.png",
                  fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace orvex
