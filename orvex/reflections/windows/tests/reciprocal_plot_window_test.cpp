// Data > "HKL PLOT" on alert: the h0l layer drawn with its lattice rows, the layer stepped with F1, the
// read-out of the reflection under the mouse, and the picture looked at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "orvex/core/file_names.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/reflections/reciprocal_plot_window.hpp"
#include "windows_project_fixture.hpp"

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
  d.wait_for("Reciprocal lattice plot for ALERT")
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
  d.wait_for("Reciprocal lattice plot for ALERT").pause(50).call(take).key("F1").pause(50).call(take).close();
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

}  // namespace
}  // namespace orvex
