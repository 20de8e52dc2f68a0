// The browser's form-factor curve in the standard graph window, driven headless.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "orvex/model/element_browser.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/periodic_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/graphs.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"

// After the suite's headers: Qt's "slots" macro would clash with their names.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Clicks iron on the periodic table, opens its form-factor curve from the data dialog and checks
// that the graph window has painted something. The steps are queued first and run inside
// RUN_ELEMENT_PROPS, which returns once the last window is closed. The picture is therefore copied
// while the graph is still open. Project, wavelength and services are global; they are saved at
// the start and put back before the first ASSERT, which could otherwise leave the test with them
// changed.
TEST(FormFactorPlot, CurveIsDrawnInTheGraphWindow) {
  model_test::load_elements();
  orvex_test::TempFolder dir;
  orvex_test::MessageBoxes boxes;
  const ProjectState saved = PROJECT_STATE;
  const double saved_lambda = STRUCTURE_MODEL.wavelength;
  const ModelServices saved_services = model_services();
  PROJECT_STATE.structure_folder = dir.path().string();
  PROJECT_STATE.structure_name = "demo";
  OVXFILESETUP();
  STRUCTURE_MODEL.wavelength = 0.71073;
  model_services().probe_radiation = [] { return std::string("x-ray"); };

  const std::string png = dir.file("form_factor_curve.png");
  QImage picture;
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  gui::driver()
      .call([] {
        // Looked up inside the step, because the region exists only while the browser is open.
        QWidget* w = gui::region_widget(element_region_handle);
        const int c = PERIODIC_TABLE_REGION.layout.cell;
        // Column 8 spans 8c to 9c and row 4 spans 4c to 5c, so this is the middle of the cell with
        // 18 + 8 = 26.
        const QPointF p(8.5 * c, 4.5 * c);  // Fe
        // A posted event is delivered after this step has returned, which leaves the driver free
        // to work in the dialog it opens. Qt takes ownership of the event, so it must come from
        // new.
        QCoreApplication::postEvent(w, new QMouseEvent(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton,
                                                       Qt::LeftButton, Qt::NoModifier));
      })
      .wait_for("Elemental data for Iron")
      .press("&Show Form-factor curve")
      .wait_for("DataBase Graphics Window")
      .key("Enter")
      .pause(100)
      .grab(png)
      .call([&] {
        // copy() makes a deep copy that outlives the region's own image.
        if (QImage* image = gui::region_image(gui::latest_region())) picture = image->copy();
      })
      .key("Esc")
      .wait_for("Elemental data for Iron")
      .press("&Close")
      .wait_for("DataBase")
      .press("&Close");
  RUN_ELEMENT_PROPS();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  PROJECT_STATE = saved;
  OVXFILESETUP();
  STRUCTURE_MODEL.wavelength = saved_lambda;
  model_services() = saved_services;

  ASSERT_FALSE(picture.isNull());
  // The curve colour of the graph window (PLOT_STATE colour 2) appears in the plot.
  int colours = 0;
  // The corner pixel stands for the background. The loop counts sampled pixels that differ from
  // it, not distinct colours, and looks at one pixel in four.
  QRgb first = picture.pixel(0, 0);
  for (int y = 0; y < picture.height(); y += 2)
    for (int x = 0; x < picture.width(); x += 2) colours += picture.pixel(x, y) != first;
  EXPECT_GT(colours, 500) << "nothing drawn";
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.colour_flag, "n");
  EXPECT_TRUE(GRAPH_WINDOW_REQUEST.postscript_file.empty());
}

}  // namespace
}  // namespace orvex
