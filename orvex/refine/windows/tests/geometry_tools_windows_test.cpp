// The panels of FFT, LAZY PULVERIX, ROTAX and VOLCAL driven as a user would, what their choices write,
// and PLATON run from its menu routine with its end collected by the windows' timer.
#include "orvex/refine/geometry_tools_windows.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "gui/driver.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/window_services.hpp"
#include "orvex/refine/install.hpp"
#include "../../tests/geometry_tools_project.hpp"
#include "../../tests/refine_test_text.hpp"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using orvex_test::read_file;

// Each test scripts the window steps on gui::driver() first and only then calls the routine that
// opens the window, because the steps are played while that call runs. The results are read from
// three places: the settings object the panel fills, the argument records and files left in
// folder_ by the started programs, and globals such as MENU_STATE and STRUCTURE_MODEL. Menu
// routines are reached by their label through run(), so their registration is exercised too. A
// step the driver could not carry out fails the test in TearDown.
class GeometryToolsWindows : public test::GeometryToolsProject {
 protected:
  void SetUp() override {
    GeometryToolsProject::SetUp();
    // Must precede any run(), which looks its label up among the registered routines.
    install_refine();
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    const auto errors = gui::driver().take_errors();
    // The streamed part is evaluated only when the expectation fails, so front() is not called on
    // an empty list.
    EXPECT_TRUE(errors.empty()) << errors.front();
    GeometryToolsProject::TearDown();
  }
  // A failed ASSERT leaves only this helper, not the test that called it; the test goes on to its
  // own checks.
  static void run(std::string_view label) {
    const MenuRoutine* routine = find_menu_routine(label);
    ASSERT_NE(routine, nullptr) << label;
    // The call goes through a copy, so it does not depend on the table entry behind the pointer
    // staying unchanged while the routine runs.
    const MenuRoutine copy = *routine;
    copy();
  }
};

TEST_F(GeometryToolsWindows, FftFromItsMenuRunsTheChainOfAProjection) {
  write(folder_ / "abc.fcf", "data_abc\n_shelx_refln_list_code          3\n");
  gui::driver().wait_for("FFT Control Panel").toggle("Fobs").toggle("Y-projection").press("&OK");
  run("RUN_FFT");
  // The chain's programs may still be running when the menu routine returns, so their records are
  // read only after this wait.
  ASSERT_TRUE(settle());
  EXPECT_EQ(test::recorded(folder_ / "fft-args.txt"), (std::vector<std::string>{folder_.string(), "abc.fcf"}));
  EXPECT_NE(read_file(folder_ / "fft-model.txt").find("CELL"), std::string::npos);
  EXPECT_FALSE(started("rhoscope").empty());  // a projection goes to the map viewer
}

TEST_F(GeometryToolsWindows, FftCardsFromThePanel) {
  FftSettings s;
  gui::driver()
      .wait_for("FFT Control Panel")
      .toggle("Fsq-Patterson")
      .toggle("Use defaults for Patterson")
      .type_after("F(000)", "452")
      .type_after("Scale factor", "1.5")
      .press("&OK");
  ASSERT_TRUE(DISPLAYFFTBOX(s));
  EXPECT_EQ(fft_ins_text(s),
            "FMAP  FSQ  \nFGRID     0.300\nFSCALE   452.000\nFZERO     1.500\n"
            "FREJ   SIG     3.000 MIN     0.000 MAX     1.500 PHASE     0.500\n");
  // Only the first card is compared: "PEAKS", five blanks, "20" and the line end make 13
  // characters.
  EXPECT_EQ(search_ins_text(s).substr(0, 13), "PEAKS     20\n");
}

TEST_F(GeometryToolsWindows, LazyPulverixPanelRotaxPanelAndVolcalPanel) {
  LazyPulverixSettings lazy;
  gui::driver()
      .wait_for("LazyPulverix Control Panel")
      .toggle("Guinier-Haegg camera")
      .toggle("Apply anomalous dispersion correction")
      .type_after("max. :", "35")
      .press("&OK");
  ASSERT_EQ(DISPLAYLAZYPBOX(lazy), 1);
  EXPECT_EQ(lazy.camera, LazyCamera::guinier_haegg);
  // One toggle gives 0, so this box is ticked when the panel opens.
  EXPECT_EQ(lazy.anomalous_dispersion, 0);
  EXPECT_DOUBLE_EQ(lazy.theta_max, 35.0);
  gui::driver().wait_for("LazyPulverix Control Panel").press("&Cancel");
  // The return value is a code, 1 for OK and 2 for Cancel, so a plain truth test would take Cancel
  // for consent.
  EXPECT_EQ(DISPLAYLAZYPBOX(lazy), 2);

  RotaxSettings rotax;
  gui::driver()
      .wait_for("ROTAX Control Panel")
      .toggle("Test for general symmetry axes")
      .toggle("Improper rotation axis")
      .type_after("Rotation angle :", "120")
      .press("&OK");
  ASSERT_TRUE(DISPLAYROTAXBOX(rotax));
  EXPECT_EQ(test::lines_of(rotax_ins_text("abc", rotax)).back(), " 120.000  -1   5.000   2.000    15");

  // The panel offers the atoms of STRUCTURE_MODEL, so the model is loaded first. OK without any
  // choice fills the empty list with all of them.
  test::load_sucrose_model();
  int central = 1;
  std::vector<int> selected;
  gui::driver().wait_for("Volcal Control Panel").press("&OK");
  ASSERT_TRUE(DISPLAYVOLCALBOX(central, selected));
  EXPECT_EQ(selected.size(), static_cast<std::size_t>(STRUCTURE_MODEL.atom_count));
}

TEST_F(GeometryToolsWindows, TwindexStartsByTheButtonOfItsHelpPage) {
  gui::driver().wait_for("About TWINDEX-1.0").press("&Reindex");
  run("RUN_TWINDEX");
  EXPECT_EQ(started("twindex"), (std::vector<std::string>{folder_.string(), "-r", "abc.hkl"}));

  // The record of the first start has to go, or the check after Cancel would find it. settle()
  // then gives a wrongly started program time to show itself.
  fs::remove(folder_ / "twindex-args.txt");
  gui::driver().wait_for("About TWINDEX-1.0").press("&Cancel");
  run("RUN_TWINDEX");
  ASSERT_TRUE(settle());
  EXPECT_FALSE(fs::exists(folder_ / "twindex-args.txt"));
}

TEST_F(GeometryToolsWindows, XtalAutoViewIsTheMenusCheckMark) {
  const int before = MENU_STATE.grey[40];
  RUN_XTAL_ITEM("AutoView ListFile");
  // The first call flips the mark and the second puts it back: 0 becomes 1 and then 0 again, which
  // also leaves the global as the test found it.
  EXPECT_EQ(MENU_STATE.grey[40], before != 0 ? 0 : 1);
  RUN_XTAL_ITEM("AutoView ListFile");
  EXPECT_EQ(MENU_STATE.grey[40], before);
}

TEST_F(GeometryToolsWindows, PlatonFromItsMenuEndsItsJobWhenTheProgramEnds) {
  run("RUN_PLATON (31)");
  EXPECT_NE(active_module_text().find("PLATON - GEOM - started at"), std::string::npos);
  // The windows' timer collects the end while the window system runs: nobody polls here.
  for (int i = 0; i < 250 && (active_module_text() != "none" || !fs::exists(folder_ / "platon.lst")); ++i) {
    // The loop goes on until the module text is "none" and the listing exists, whichever comes
    // last. Its 250 passes sleep 20 ms each, so it waits at least 5 seconds before giving up, and
    // the checks below then report which of the two is lacking.
    window_services().process_events(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_TRUE(fs::exists(folder_ / "platon.lst"));
}

}  // namespace
}  // namespace orvex
