// The panel window run headless: every page shown, grabbed and checked for clipped texts, and the
// names of the main window's boxes for each program.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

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
  s.cell = xtalmath::UnitCell(7.716, 8.664, 10.812, 90, 102.982, 90);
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
  EXPECT_DOUBLE_EQ(s.cell.b(), 20.0);
  EXPECT_DOUBLE_EQ(s.cell.gamma(), 90.0);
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

void keep_png(const orvex_test::TempFolder& dir, const std::string& name) {
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    std::filesystem::copy_file(dir / name, std::filesystem::path(keep) / name,
                               std::filesystem::copy_options::overwrite_existing);
}

// Waits up to five seconds for a file to hold the text.
bool file_shows(const std::filesystem::path& file, const std::string& text) {
  for (int i = 0; i < 100; ++i) {
    if (orvex_test::read_file(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

// The chain on a generated project: the conversion goes to the server (a stand-in that answers as the
// server does), the merge to UNIMERGE (the suite's outside stand-in, named in orvex.ini), and a run whose
// input is missing stops with its help topic.
TEST(PanelWindow, RunHandsEachJobToItsProgram) {
  namespace fs = std::filesystem;
  orvex_test::TempFolder dir, runtime, bin, home, system;
  orvex_test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  const char* old_path = std::getenv("PATH");
  orvex_test::ScopedEnv path("PATH", bin.path().string() + ":" + (old_path ? old_path : ""));
  orvex_test::ScopedEnv orvexdir("ORVEXDIR", home.path().string());
  fs::create_symlink(CCDPANEL_FRAMESRV_STANDIN, bin / "framesrv");
  fs::create_symlink(ORVEX_OUTSIDE_STANDIN, bin / "unimerge");
  home.write("orvex.ini", "unimergeprogram=" + (bin / "unimerge").string() + "\n");
  system.write("kappaccd.inf",
               "HEADER=Using Unimerge\nThe input reflection file of UNIMERGE is missing.\n"
               "Choose another source on the Unimerge page.\nENDFILE\n");
  fs::create_directory(dir / "denzo");
  dir.write("denzo/s01f0001.x", "y scale  1.0\n");
  gui::ensure_application();
  gui::driver().clear();
  gui::driver().set_timeout(10000);
  CcdPanelSettings s = initial_settings("ABC12345");
  s.cell = xtalmath::UnitCell(7.716, 8.664, 10.812, 90, 102.982, 90);
  s.denzo_folder = (dir / "denzo").string() + "/";
  s.scan_sets = {{"s01f###", true}, {"s02f###", true}};
  s.system_folder = system.path().string();
  gui::driver().wait_for("CCD Data Processing");
  show_page(1);
  gui::driver().press("&Run").pause(2500).wait_for("CCD Data Processing");
  show_page(2);
  gui::driver().press("&Run").pause(300).wait_for("CCD Data Processing");
  gui::driver().toggle("Concatenated file").press("&Run").wait_for("Using Unimerge");
  gui::driver().expect_unclipped().grab(dir.file("ccdpanel_help.png")).close();
  gui::driver().wait_for("CCD Data Processing").press("&Close");
  run_panel_window(s, dir.path());
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();

  // The server got the conversion, converted both scan sets and was told to end with the panel.
  ASSERT_TRUE(file_shows(dir / "framesrv-standin.log", "KILL_SERVER"));
  EXPECT_EQ(orvex_test::read_file(dir / "framesrv-standin.log"), "started\nFRAMESRV\nconverted 8\nKILL_SERVER\n");
  EXPECT_NE(dir.read("framesrv.ins").find("SCANSET  s02f###\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir / "framesrvdir.dat"));
  // UNIMERGE ran once, on the conversion's output, without merging; the missing input started nothing.
  ASSERT_TRUE(file_shows(dir / "unimerge-args.txt", "NOMERGE"));
  EXPECT_EQ(dir.read("unimerge-args.txt"),
            std::to_string(dir.path().string().size()) + ":" + dir.path().string() + "\n8:ABC12345\n7:NOMERGE\n");
  EXPECT_EQ(s.unimerge.scale_factor_count, 4);
  EXPECT_TRUE(s.run.auto_reject_enabled);
  keep_png(dir, "ccdpanel_help.png");
}

// The utilities of the Main and Output pages: each dialog shown in full, the concatenation written with
// one batch per file, the CIF and listing of the last merge kept under the suggested prefix, and
// rmergea.ins for the chosen file.
TEST(PanelWindow, UtilitiesOpenTheirDialogs) {
  namespace fs = std::filesystem;
  orvex_test::TempFolder dir, runtime, bin, system;
  orvex_test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().string());
  orvex_test::ScopedEnv path("PATH", bin.path().string());
  fs::create_symlink(ORVEX_OUTSIDE_STANDIN, bin / "filtersl");
  fs::create_symlink(ORVEX_OUTSIDE_STANDIN, bin / "editor");
  orvex_test::ScopedEnv visual("VISUAL", (bin / "editor").string());
  system.write("rmerge.inf", "HEADER=Information on Statistical Descriptors\nRmerge = sum |I - <I>| / sum I\n");
  dir.write("framesrv.ins", "DCELL\n");
  dir.write("a_hkl.unimerge", "    1    0    0      5.00      1.00    7\n    9    0    0     50.00      1.00    7\n");
  dir.write("unimerge.cif", "cif");
  dir.write("unimerge.lst", "lst");
  gui::ensure_application();
  gui::driver().clear();
  gui::driver().set_timeout(10000);
  CcdPanelSettings s = initial_settings("ABC12345");
  s.cell = xtalmath::UnitCell(10, 10, 10, 90, 90, 90);
  s.system_folder = system.path().string();
  gui::driver().wait_for("CCD Data Processing").press("Edit Framesrv Input File");
  gui::driver().toggle("Run Unimerge ").press("Filter by Sin(theta)/lambda");
  gui::driver().press("&Concatenate Utility").wait_for("Concatenate Utility");
  gui::driver().type(gui::FieldKind::Text, 1, dir.file("a_hkl.unimerge")).press("&Add to list");
  gui::driver().expect_unclipped().grab(dir.file("ccdpanel_concatenate.png")).press("&OK");
  gui::driver().wait_for("Set Scale Factors").expect_unclipped().grab(dir.file("ccdpanel_scales.png")).press("&OK");
  gui::driver().wait_for("CCD Data Processing").press("&Data Quality").wait_for("Data Quality");
  gui::driver().press("&Info on Statistical Descriptors").wait_for("Information on Statistical Descriptors");
  gui::driver().expect_unclipped().grab(dir.file("ccdpanel_rmerge_info.png")).press("&OK");
  gui::driver().wait_for("Data Quality").expect_unclipped().grab(dir.file("ccdpanel_quality.png")).press("&OK");
  // rmerge is not installed here: the panel says so.
  gui::driver().wait_for("Orvex Message").expect_unclipped().grab(dir.file("ccdpanel_missing.png")).press("&OK");
  gui::driver().wait_for("CCD Data Processing");
  show_page(6);
  gui::driver().press("&Save Unimerge files").wait_for("Saving Unimerge Files");
  gui::driver().expect_unclipped().grab(dir.file("ccdpanel_save.png")).press("&OK");
  gui::driver().wait_for("CCD Data Processing");
  gui::driver().press("&Close");
  run_panel_window(s, dir.path());
  const auto errors = gui::driver().take_errors();
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(s.unimerge_file, "concat_hkl.unimerge");
  EXPECT_EQ(dir.read("concat_hkl.unimerge"),
            "    1    0    0      5.00      1.00    1\n    9    0    0     50.00      1.00    1\n");
  EXPECT_EQ(dir.read("unimerge01.cif"), "cif");
  EXPECT_EQ(dir.read("unimerge01.lst"), "lst");
  EXPECT_EQ(orvex_test::read_file(dir / "rmergea.ins").substr(0, 19), "a_hkl.unimerge     ");
  // The editor gets the file, the filter the UNIMERGE input shown (the conversion's output) and the cell.
  const std::string ins = (dir / "framesrv.ins").string();
  EXPECT_TRUE(file_shows(dir / "editor-args.txt", ins));
  EXPECT_TRUE(file_shows(dir / "filtersl-args.txt", "\n21:framesrv_hkl.unimerge\n"));
  EXPECT_EQ(dir.read("filter.ins"), "   10.0000   10.0000   10.0000   90.0000   90.0000   90.0000\n");
  for (const char* png : {"ccdpanel_concatenate.png", "ccdpanel_scales.png", "ccdpanel_quality.png",
                          "ccdpanel_save.png", "ccdpanel_missing.png", "ccdpanel_rmerge_info.png"})
    keep_png(dir, png);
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
