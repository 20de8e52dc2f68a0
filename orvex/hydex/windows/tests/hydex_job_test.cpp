// Maps > "DODUVU" driven headless: instructions loaded on the control panel, the run that writes the
// listing and the .res with the H atom, a contour plot in its own window saved as a bitmap, and the ways
// the job ends without writing anything.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "gui/driver.hpp"
#include "gui/output_window.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/hydex/hydex_windows.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/message_boxes.hpp"
#include "orvex_test/temp_folder.hpp"
#include "orvex_test/test_data.hpp"
#include "project_job_test.hpp"

// Qt last: its keywords would rename members of the headers above.
#include <QApplication>
#include <QTabWidget>
#include <QWidget>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Fe with carbons along +x, -x, +y, -y and +z: the free corner below the iron is the place of its H.
constexpr const char* OCTAHEDRON =
    "TITL octahedron\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT 1\nSFAC C H FE\nUNIT 5 1 1\n"
    "FE1 3 0.5 0.5 0.5 11.0 0.02\nC1 1 0.7 0.5 0.5 11.0 0.02\nC2 1 0.3 0.5 0.5 11.0 0.02\n"
    "C3 1 0.5 0.7 0.5 11.0 0.02\nC4 1 0.5 0.3 0.5 11.0 0.02\nC5 1 0.5 0.5 0.7 11.0 0.02\nHKLF 4\nEND\n";

class HydexJob : public ProjectJobTest {
 protected:
  HydexJob() : ProjectJobTest("orvex-hydex-job", "oct") {}
  void SetUp() override {
    ProjectJobTest::SetUp();
    scratch_.write("oct.ins", OCTAHEDRON);
  }
  static void show_page(int page) {
    gui::driver().call([page] {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().toStdString() == "DODUVU Control Panel")
          if (auto* tabs = w->findChild<QTabWidget*>()) tabs->setCurrentIndex(page - 1);
    });
  }
};

TEST_F(HydexJob, ATerminalSearchLoadedOnThePanelWritesTheListingAndTheRes) {
  scratch_.write("oct.res", "the old result\n");
  gui::driver()
      .wait_for("DODUVU Control Panel")
      .type_after("Bonded Atom Name M", "fe1")
      .press("&Load Instruction")
      .expect_unclipped()
      .grab((folder_ / "hydex_panel.png").string())
      .press("&OK");
  RUN_HYDEX();
  kept("hydex_panel");
  EXPECT_EQ(HYDEX_PANEL_STATE.instructions.size(), 1u);
  EXPECT_EQ(HYDEX_PANEL_STATE.instructions[0].substr(0, 25), "TERM  Fe1   1.60 0.05 250");
  const std::string res = scratch_.read("oct.res");
  const auto h = res.find("\nH1      2   0.50000   0.50000   0.33");
  ASSERT_NE(h, std::string::npos) << res << boxes_;
  EXPECT_LT(h, res.find("HKLF 4"));
  EXPECT_TRUE(fs::exists(folder_ / "oct-hydex001.res"));
  const std::string listing = scratch_.read("doduvu.lst");
  EXPECT_NE(listing.find("DODUVU - Location of H-atoms by Potential Energy Minimisation-"), std::string::npos);
  EXPECT_NE(listing.find(" Minimised potential energy ="), std::string::npos);
  EXPECT_NE(listing.find("H-atom position(s) of suitably low P.E. appended to .RES file"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder_ / "hydex.ins"));
  // The box the run ends with: where the position comes from, and what the search does not see.
  EXPECT_TRUE(
      boxes_.has("DODUVU wrote 1 H atom into oct.res at the minima of its potential alone: check each "
                 "position (its bond length and angles, a difference map) before refining it.%nlSymmetry "
                 "equivalents are not searched: a site's neighbours are the atoms of the model as listed, so "
                 "a ligand that is only a symmetry image of a listed atom (about a metal on a special "
                 "position) is left out."))
      << boxes_;
}

// After a structure solution the instruction file holds the crystal data alone: the search takes the model
// of the newer .res that the solution wrote, and its H atom joins a copy of that model.
TEST_F(HydexJob, AfterASolutionTheSearchReadsTheNewerResult) {
  scratch_.write("oct.ins",
                 "TITL octahedron\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT 1\nSFAC C H FE\n"
                 "UNIT 5 1 1\nPATT\nHKLF 4\nEND\n");
  scratch_.write("oct.res", OCTAHEDRON);
  fs::last_write_time(folder_ / "oct.res", fs::last_write_time(folder_ / "oct.ins") + std::chrono::seconds(1));
  gui::driver()
      .wait_for("DODUVU Control Panel")
      .type_after("Bonded Atom Name M", "fe1")
      .press("&Load Instruction")
      .press("&OK");
  RUN_HYDEX();
  const std::string res = scratch_.read("oct.res");
  EXPECT_NE(res.find("\nH1      2   0.50000   0.50000   0.33"), std::string::npos) << res << boxes_;
  EXPECT_NE(res.find("\nC5 "), std::string::npos) << res;  // the solution's atoms stay
  EXPECT_EQ(scratch_.read("oct-hydex001.res"), OCTAHEDRON);
}

TEST_F(HydexJob, APlotOpensAWindowThatSavesItsPicture) {
  gui::driver().wait_for("DODUVU Control Panel");
  show_page(7);
  gui::driver()
      .type_after("Atoms for best-view plane", "Fe1 C1 C3")
      .type_after("Bonded Atom Name(s) M", "Fe1")
      .press("&Load Instruction")
      .expect_unclipped()
      .grab((folder_ / "hydex_panel_plot.png").string())
      .press("&OK");
  RUN_HYDEX();
  kept("hydex_panel_plot");
  ASSERT_EQ(HYDEX_PANEL_STATE.instructions.size(), 2u) << boxes_;
  EXPECT_EQ(HYDEX_PANEL_STATE.instructions[0].substr(0, 20), "PLAN  Fe1  C1   C3  ");
  gui::driver()
      .wait_for("DODUVU Graphics Window")
      .grab((folder_ / "hydex_plot.png").string())
      .menu("Display > Save as BMP File")
      .menu("Display > Save as BMP File");
  ASSERT_TRUE(gui::driver().run());
  kept("hydex_plot");
  EXPECT_TRUE(fs::exists(folder_ / "hydex001.bmp"));
  EXPECT_TRUE(fs::exists(folder_ / "hydex002.bmp"));
  EXPECT_EQ(HYDEX_PLOT_WINDOWS.newest().status2.substr(0, 31), " Written BMP file  hydex002.bmp");
  EXPECT_EQ(HYDEX_PLOT_WINDOWS.newest().status1.substr(0, 5), " TERM");
  gui::driver().wait_for("DODUVU Graphics Window").menu("File > Exit");
  ASSERT_TRUE(gui::driver().run());
}

TEST_F(HydexJob, NamesPickedFromTheModelFillTheFieldsOfThePage) {
  // The second page takes two names: of the three picked, the first two in model order.
  gui::driver().wait_for("DODUVU Control Panel");
  show_page(2);
  gui::driver()
      .press("Browse...")
      .wait_for("Select Atoms")
      .select(1, 3)
      .select(1, 1)
      .select(1, 2)
      .press("&OK")
      .wait_for("DODUVU Control Panel")
      .press("&Load Instruction")
      .press("&Cancel");
  RUN_HYDEX();
  ASSERT_EQ(HYDEX_PANEL_STATE.instructions.size(), 1u) << boxes_;
  EXPECT_EQ(HYDEX_PANEL_STATE.instructions[0].substr(0, 16), "EDGE  Fe1  C1   ");
}

TEST_F(HydexJob, MoreThanTenElementTypesAreRefused) {
  scratch_.write("oct.ins",
                 "TITL many\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT 1\n"
                 "SFAC C H N O F NA MG AL SI P S\nUNIT 1 1 1 1 1 1 1 1 1 1 1\n"
                 "C1 1 0.5 0.5 0.5 11.0 0.02\nHKLF 4\nEND\n");
  RUN_HYDEX();
  EXPECT_TRUE(boxes_.has("DODUVU cannot accept more than 10 element types")) << boxes_;
  EXPECT_FALSE(fs::exists(folder_ / "doduvu.lst"));
}

// An instruction file that gives no model to search in: the job says what it could not read, opens no
// panel and writes nothing; the .ins stays byte for byte.
TEST_F(HydexJob, AnUnreadableModelIsNamedAndNothingIsWritten) {
  std::string garbage;
  for (int i = 0; i < 400; ++i) garbage += static_cast<char>((i * 131 + 7) % 256);
  struct Case {
    std::string ins, reason;
  };
  const Case cases[] = {
      {garbage, "it holds no CELL instruction"},
      {"TITL no atoms\nCELL 0.71073 10 10 10 90 90 90\nZERR 1 0 0 0 0 0 0\nLATT 1\nSFAC C\nUNIT 1\nHKLF 4\nEND\n",
       "it holds no atoms"},
      {"TITL no cell\nLATT 1\nSFAC C\nUNIT 1\nC1 1 0.5 0.5 0.5 11.0 0.02\nHKLF 4\nEND\n",
       "it holds no CELL instruction"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    scratch_.write("oct.ins", c.ins);
    boxes_.clear();
    RUN_HYDEX();
    EXPECT_TRUE(boxes_.has("DODUVU cannot read the structure model of oct.ins:%nl" + c.reason)) << boxes_;
    EXPECT_EQ(scratch_.read("oct.ins"), c.ins);
    for (const char* name : {"doduvu.lst", "hydex.ins", "oct.res"}) EXPECT_FALSE(fs::exists(folder_ / name)) << name;
  }
}

TEST_F(HydexJob, CancelAndAnEmptyOkWriteNothing) {
  scratch_.write("hydex.ins", "TERM Fe1\nGO\n");
  gui::driver().wait_for("DODUVU Control Panel").press("&Cancel");
  RUN_HYDEX();
  EXPECT_FALSE(fs::exists(folder_ / "hydex.ins"));  // an earlier run's file is never read
  EXPECT_FALSE(fs::exists(folder_ / "doduvu.lst"));
  gui::driver().wait_for("DODUVU Control Panel").press("&OK");
  RUN_HYDEX();
  EXPECT_FALSE(fs::exists(folder_ / "doduvu.lst"));
  EXPECT_FALSE(fs::exists(folder_ / "oct.res"));
}

}  // namespace
}  // namespace orvex
