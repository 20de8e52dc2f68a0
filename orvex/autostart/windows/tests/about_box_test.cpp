// The About box, grabbed as the user sees it, and the routines that install_autostart() hands orvex32.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>
#include <string>

#include "gui/driver.hpp"
#include "orvex/autostart/autostart.hpp"
#include "orvex/autostart/install.hpp"
#include "orvex/core/routines.hpp"
#include "orvex_test/temp_folder.hpp"

namespace orvex {
namespace {

const char* const labels[] = {"RUN_AUTOSTART", "RUN_MODELDRAW", "RUN_BABEL", "ABOUTORVEX"};

TEST(AboutBox, ShowsThePictureAndTheVersionAndClosesWithOK) {
  const orvex_test::TempFolder scratch("orvex-about");
  const std::string png = (scratch.path() / "about.png").string();
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  gui::driver().wait_for("About Orvex").grab(png).press("&OK");
  ABOUTORVEX();
  EXPECT_TRUE(gui::driver().take_errors().empty());
  ASSERT_TRUE(std::filesystem::exists(png));
  const QImage image(QString::fromStdString(png));
  // The picture (180 x 180) beside the text, and the button below them.
  EXPECT_GT(image.width(), 180 + 200);
  EXPECT_GT(image.height(), 180);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    std::filesystem::copy_file(png, std::string(keep) + "/about.png",
                               std::filesystem::copy_options::overwrite_existing);
}

TEST(InstallAutostart, SetsTheMenuRoutinesAndEveryStepOfTheRun) {
  const AutostartSteps saved = autostart_steps();
  autostart_steps() = AutostartSteps{};
  install_autostart();
  for (const char* label : labels) {
    EXPECT_NE(find_menu_routine(label), nullptr) << label;
    set_menu_routine(label, nullptr);
  }
  const AutostartSteps& s = autostart_steps();
  EXPECT_TRUE(s.choose_reflection_file && s.estats && s.lattice_exceptions && s.lepage && s.laue && s.create_ins &&
              s.solve && s.solve_again && s.draw && s.kappaccd_import && s.cad4_reduction);
  autostart_steps() = saved;
}

}  // namespace
}  // namespace orvex
