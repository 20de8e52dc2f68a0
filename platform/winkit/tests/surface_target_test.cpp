// Pictures made elsewhere (an off-screen plot) put onto the region that was current when they were
// started, even after another surface has been chosen, and refused once that region has gone.
#include "window_fixture.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/region.hpp"
#include "orvex_test/temp_folder.hpp"
#include "winkit/winkit.hpp"
#include "winkit/surface_target.hpp"

#include <QImage>

#include <filesystem>

#include <tuple>

using namespace winkit;
using namespace winkit_test;

namespace {

using SurfaceTargets = WindowTest;

TEST_F(SurfaceTargets, PictureGoesToTheRegionItWasTakenFromWithItsSize) {
  int ctl = 0, result = 0, h1 = 41, h2 = 42;
  dlgkit::OVXOPENDIALOGBOXW("Two regions");
  dlgkit::OVXOPENGRAPHICSWINDOWW(40, 30, "white", h1);
  dlgkit::OVXOPENGRAPHICSWINDOWW(24, 12, "white", h2);
  dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
  pump(20);

  ASSERT_EQ(SELECTGRAPHICSOBJECT(41), 1);
  const SurfaceTarget first = current_surface_target();
  EXPECT_EQ(first.region, 41);
  EXPECT_EQ(first.printer, 0);
  EXPECT_EQ(first.width, 40);
  EXPECT_EQ(first.height, 30);
  ASSERT_EQ(SELECTGRAPHICSOBJECT(42), 1);
  const SurfaceTarget second = current_surface_target();
  EXPECT_EQ(second.region, 42);
  EXPECT_EQ(second.width, 24);
  EXPECT_EQ(second.height, 12);

  // A 2 x 2 red picture scaled into the 4 x 4 square at (10, 5) of the first region only.
  QImage red(2, 2, QImage::Format_RGB32);
  red.fill(qRgb(255, 0, 0));
  EXPECT_TRUE(draw_picture(first, 10, 5, 4, 4, red));
  const QImage& a = *gui::region_image(41);
  for (auto [x, y, inside] : {std::tuple{10, 5, true}, std::tuple{13, 8, true}, std::tuple{9, 5, false},
                              std::tuple{14, 8, false}, std::tuple{10, 9, false}})
    EXPECT_EQ(a.pixel(x, y) | 0xFF000000u, inside ? qRgb(255, 0, 0) : qRgb(255, 255, 255)) << x << ' ' << y;
  const QImage& b = *gui::region_image(42);
  for (int y = 0; y < b.height(); ++y)
    for (int x = 0; x < b.width(); ++x) ASSERT_EQ(b.pixel(x, y) | 0xFF000000u, qRgb(255, 255, 255));
  EXPECT_FALSE(draw_picture(first, 0, 0, 4, 4, QImage()));

  ctl = 0;
  WINDOWUPDATEINT(ctl);
  pump(10);
  EXPECT_FALSE(draw_picture(first, 0, 0, 4, 4, red));  // the region has gone
  EXPECT_FALSE(current_surface_target());
}

// An open printer is the target while it is open; once closed, a picture meant for its page is refused
// (and the region is the current surface again).
TEST_F(SurfaceTargets, PrinterTargetLastsWhileThePrinterIsOpen) {
  namespace fs = std::filesystem;
  const orvex_test::TempFolder scratch("orvex-surface-target");
  const fs::path pdf = scratch / "page.pdf";
  SurfaceTarget page, after;
  int width = 0, height = 0;
  bool drawn = false, refused = false;
  gui::driver().file(pdf.string()).press("Print").press("Close");
  int result = 0, ctl = 0, grey = 1, region = 43;
  dlgkit::OVXOPENDIALOGBOXW("Plot");
  dlgkit::OVXOPENGRAPHICSWINDOWW(60, 40, "white", region);
  dlgkit::OVXBUTTONEXW("Print", 8, 0, 1, 0, grey, [&] {
    if (OPENGRPRINTER(9) != 1) return 2;
    USERGBCOLOURS(9, 0);
    GETGRAPHICALRESOLUTION(width, height);
    page = current_surface_target();
    QImage blue(8, 8, QImage::Format_RGB32);
    blue.fill(qRgb(0, 0, 255));
    drawn = draw_picture(page, 0, 0, width / 2, height / 2, blue);
    CLOSEGRPRINTER(9);
    refused = !draw_picture(page, 0, 0, width / 2, height / 2, blue);
    after = current_surface_target();
    return 2;
  });
  dlgkit::OVXBUTTONW("Close", 8, 0);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  EXPECT_EQ(page.printer, 9);
  EXPECT_EQ(page.region, 0);
  EXPECT_EQ(page.width, width);
  EXPECT_EQ(page.height, height);
  EXPECT_GT(width, 1000);  // a printer page, not the 60 x 40 region
  EXPECT_TRUE(page.grey);
  EXPECT_TRUE(drawn);
  EXPECT_TRUE(refused);
  EXPECT_EQ(after.region, 43);
  EXPECT_EQ(after.printer, 0);
  EXPECT_TRUE(fs::exists(pdf));
  fs::remove(pdf);
}

}  // namespace
