// The panel window run headless: every page shown, grabbed and checked for clipped texts, and the
// names of the main window's boxes for each program.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/winio.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "windows/panel_window.hpp"

// Qt last: its keyword macros would clash with names in the headers above.
#include <QApplication>
#include <QTabWidget>
#include <QWidget>

namespace ccdpanel {
namespace {

void show_page(int index) {
  gui::driver().call([index] {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->windowTitle() == "CCD Data Processing")
        if (auto* tabs = w->findChild<QTabWidget*>()) tabs->setCurrentIndex(index);
  });
}

TEST(PanelWindow, EveryPageShowsInFull) {
  orvex_test::TempFolder dir;
  orvex_test::TempFolder runtime;
  orvex_test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  gui::ensure_application();
  gui::driver().clear();
  gui::driver().set_timeout(5000);
  CcdPanelSettings s = initial_settings("sucrose");
  s.cell = Cell{7.716, 8.664, 10.812, 90, 102.982, 90};
  const char* pages[] = {"main", "framesrv", "unimerge", "scaling", "absorption", "merging", "output", "results"};
  for (const char* f : {"s01f0001.x", "s01f0002.x", "s02f0001.x"}) dir.write(f, "");
  dir.write("cell.rmat", "RMAT\n0.1 0 0\n0 0.05 0\n0 0 0.025\n");
  gui::driver().wait_for("CCD Data Processing");
  gui::driver().file(dir.file("cell.rmat")).press("Load cell from RMAT file");
  show_page(1);
  gui::driver().file(dir.file("s01f0001.x")).press("&Select ...");
  for (int i = 0; i < 8; ++i) {
    show_page(i);
    gui::driver().expect_unclipped();
    gui::driver().grab(dir.file(std::string("ccdpanel_") + pages[i] + ".png"));
  }
  // The chain's messages reach the panel by its window class.
  gui::driver().call([] { gui::deliver_message("FRAMESRVGUI", "NSCALE 45"); });
  // mu of sucrose from its cell contents at Mo K-alpha.
  show_page(4);
  gui::driver().press("Calculate Linear Abs. Coefficient").wait_for("Calculate Mu");
  gui::driver().type(gui::FieldKind::Text, 1, "C24 H44 O22").press("&OK").wait_for("CCD Data Processing");
  gui::driver().press("&Close");
  dir.write("unmerged.hkl", "x");
  s.system_folder = orvex_test::data_dir().string();
  s.unimerge.remove_unmerged_on_exit = true;
  run_panel_window(s, dir.path());
  EXPECT_EQ(s.unimerge.scale_factor_count, 45);
  // The orientation matrix diag(1/10, 1/20, 1/40) is that of an orthogonal 10 x 20 x 40 cell.
  EXPECT_DOUBLE_EQ(s.cell.b, 20.0);
  EXPECT_DOUBLE_EQ(s.cell.gamma, 90.0);
  // Cross-sections of International Tables Vol. C (C 11.5, H 0.624, O 32.5 barns), volume 10 x 20 x 40.
  const double hand = (24 * 11.5 + 44 * 0.624 + 22 * 32.5) * 0.1 / 8000.0;
  EXPECT_NEAR(s.unimerge.mu, hand, hand * 0.005);
  EXPECT_EQ(s.denzo_folder, dir.path().string() + "/");
  ASSERT_EQ(s.scan_sets.size(), 2u);
  EXPECT_EQ(s.scan_sets[1].name, "s02f###");
  EXPECT_FALSE(std::filesystem::exists(dir / "unmerged.hkl"));
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
  // Showing a page of the merging program chooses it.
  EXPECT_EQ(s.program, Program::merging);
  EXPECT_EQ(s.run.current_page, 5);  // the Emp. Absorption page, shown last
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    for (const char* p : pages)
      std::filesystem::copy_file(dir / (std::string("ccdpanel_") + p + ".png"),
                                 std::filesystem::path(keep) / (std::string("ccdpanel_") + p + ".png"),
                                 std::filesystem::copy_options::overwrite_existing);
}

TEST(PanelWindow, DisplayedNamesFollowTheProgram) {
  CcdPanelSettings s = initial_settings("x");
  s.conversion_output = "conv_hkl.unimerge";
  s.program = Program::conversion;
  DisplayedNames n = displayed_names(s);
  EXPECT_EQ(n.primary, "Denzo X files from KappaCCD");
  EXPECT_EQ(n.shelx_output, "framesrv.sad");
  EXPECT_EQ(n.unimerge_output, "conv_hkl.unimerge");
  s.program = Program::import;
  EXPECT_EQ(displayed_names(s).unimerge_output, "import_hkl.unimerge");
  s.program = Program::merging;
  n = displayed_names(s);
  EXPECT_EQ(n.unimerge_input, "conv_hkl.unimerge");
  EXPECT_EQ(n.shelx_output, "unimerge.hkl");
  s.unimerge.source = InputSource::user_file;
  s.unimerge_file = "";
  EXPECT_EQ(displayed_names(s).unimerge_input, "undefined");
  s.program = Program::none;
  EXPECT_EQ(displayed_names(s).primary, "");
}

}  // namespace
}  // namespace ccdpanel
