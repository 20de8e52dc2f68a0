// The real program's export, driven headless on sucrose's published atoms: the molecular display comes
// up interactively under its own caption with the R of the set on the bottom line, is left from the
// keyboard or by its Quit button and the job goes on to write its files; Refine in the display runs the
// restart and then the export again, which shows the display once more.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <sstream>
#include <string>

#include "graphics.hpp"
#include "graphics_clicks.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "job_helpers.hpp"
#include "menus.hpp"
#include "moldisp_sucrose.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "status_window.hpp"
#include "wkob92/data.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {
namespace {

// Pixels that are not black in the drawing area (right of the menu column, below the title strip).
int drawn_pixels() {
  const QImage* image = gui::region_image(shell_scale().region);
  if (image == nullptr) return 0;
  int n = 0;
  for (int y = image->height() / 20; y < image->height() * 9 / 10; y += 2)
    for (int x = image->width() / 7; x < image->width(); x += 2) {
      const QRgb v = image->pixel(x, y);
      if (qRed(v) + qGreen(v) + qBlue(v) > 0) ++n;
    }
  return n;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// What the display showed while it waited for the user.
struct Seen {
  std::string caption;
  std::string bottom_line;
  int message_pending = -1;
  int pixels = 0;
};

class ExportLook : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensure_application();
    gui::driver().clear();
    home_.write("orvex.ini", "SystemFilesDirectory=" + orvex_test::data_dir().string() + "\nStructureName=Demo\n");
    const auto [status, listing] = run_job(sucrose_data_commands(), dir_, {{cmd_data, DATAKOB}});
    ASSERT_EQ(status, 0) << listing;
    StructureFile file;
    open_existing(file, dir_ / "sucrose.bin");
    AtomSet set = sucrose_atom_set(published_sucrose_atoms(), YFL03(file.SLDL(3)));
    set.recycling.residual = 0.1234f;
    atoms_ = static_cast<int>(set.atoms.size());
    FRM15(file, set);
    dir_.write("kob92.ins", "%structure sucrose\n%export\nshelx out.res\n%end\n");
    // The display waits for the user once its first request has drawn the buttons.
    gui::driver().set_busy_check([] { return xwin().menu_redraw != 0; });
  }
  void TearDown() override {
    gui::driver().set_busy_check(nullptr);
    gui::driver().clear();
  }
  // Waits until the display asks for a button, and notes what it shows then.
  void look(Seen& seen, const std::string& png_name) {
    std::string png = dir_.file(png_name + ".png");
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) png = std::string(keep) + "_" + png_name + ".png";
    gui::driver().wait_for("GYRAVIS Graphics Window", 60000).wait_idle(60000).grab(png).call([&seen] {
      seen.caption = window_caption();
      seen.bottom_line = xwin().message.substr(0, 11);
      seen.message_pending = xwin().message_pending;
      seen.pixels = drawn_pixels();
    });
  }
  AtomSet stored_atoms() {
    StructureFile file;
    open_existing(file, dir_ / "sucrose.bin");
    return SFL15(file);
  }
  orvex_test::TempFolder home_{"wkob92home"};
  orvex_test::TempFolder dir_{"wkob92look"};
  orvex_test::ScopedEnv env_{"ORVEXDIR", home_.path().string()};
  int atoms_ = 0;
};

TEST_F(ExportLook, TheDisplayIsShownAndLeftFromTheKeyboard) {
  Seen seen;
  look(seen, "wkob92_last_look");
  gui::driver().key("Esc").wait_for("KOB92 Status Window").key("Enter").wait_for("KOB92 Reference").press("OK");
  EXPECT_EQ(run_program({}, dir_.path()), 0);
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(seen.caption, "GYRAVIS Graphics Window");
  // 100 x 0.1234, as ' R = ' F5.2 '%', shown on the bottom line before the first request.
  EXPECT_EQ(seen.bottom_line, " R = 12.34%");
  EXPECT_EQ(seen.message_pending, 0);
  EXPECT_GT(seen.pixels, 500);
  const std::string listing = dir_.read("kob92.lst");
  EXPECT_EQ(listing.find("Restart routine"), std::string::npos);
  EXPECT_NE(listing.find("   SHELX-92      out.res"), std::string::npos);
  EXPECT_NE(listing.find(" KOB92 ends OK"), std::string::npos);
  // Leaving wrote the set back with its bonds and the stage 0; the file holds every atom.
  const AtomSet stored = stored_atoms();
  EXPECT_EQ(static_cast<int>(stored.atoms.size()), atoms_);
  EXPECT_TRUE(stored.has_bonds);
  EXPECT_EQ(stored.recycling.stage, 0);
  EXPECT_EQ(count_of(dir_.read("out.res"), "\n"), std::size_t{12} + static_cast<std::size_t>(atoms_) + 2);
}

TEST_F(ExportLook, RefineInTheDisplayRunsTheRestartAndTheExportAgain) {
  ASSERT_EQ(button_label(37).substr(0, 6), "Refine");
  ASSERT_EQ(button_label(10).substr(0, 6), "  Quit");
  Seen first, second;
  look(first, "wkob92_look_refine");
  // Refine marks the buttons for redrawing as the display takes the click; marked at once with the
  // click, the wait below cannot take the first display's request for the second one's.
  gui::driver().call([] {
    const Button& b = button(37);
    QWidget* w = gui::region_widget(shell_scale().region);
    ASSERT_NE(w, nullptr);
    const QPointF p(test::pixel_x(nearest(b.x - 10 + b.width / 2.0)), test::pixel_y(nearest(b.y - 20)));
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
    xwin().menu_redraw = 1;
  });
  look(second, "wkob92_look_again");
  test::click_button(10);
  gui::driver().wait_for("KOB92 Status Window").key("Enter").wait_for("KOB92 Reference").press("OK");
  EXPECT_EQ(run_program({}, dir_.path()), 0);
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(first.caption, "GYRAVIS Graphics Window");
  EXPECT_EQ(second.caption, "GYRAVIS Graphics Window");
  EXPECT_GT(second.pixels, 500);
  const std::string listing = dir_.read("kob92.lst");
  const std::size_t export1 = listing.find("Export routine");
  const std::size_t restart = listing.find("Restart routine");
  ASSERT_NE(export1, std::string::npos);
  ASSERT_NE(restart, std::string::npos);
  const std::size_t export2 = listing.find("Export routine", export1 + 1);
  ASSERT_NE(export2, std::string::npos);
  EXPECT_LT(export1, restart);
  EXPECT_LT(restart, export2);
  EXPECT_EQ(count_of(listing, "   SHELX-92      out.res"), 1u);
  EXPECT_GT(listing.find("   SHELX-92      out.res"), export2);
  EXPECT_NE(listing.find(" KOB92 ends OK"), std::string::npos);
  EXPECT_EQ(stored_atoms().recycling.stage, 0);
}

}  // namespace
}  // namespace wkob92
