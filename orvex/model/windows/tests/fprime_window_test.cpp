// The anomalous-dispersion window, driven headless: clicks on the periodic table, the status line,
// the DISP entries and their insertion into the instruction file after the window closes.
#include "orvex/model/fprime_window.hpp"

#include <gtest/gtest.h>

#include <gemmi/fprime.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/periodic_table.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"
#include "table_window_fixture.hpp"

// After the suite's headers: Qt's "slots" macro would clash with their names.
#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace orvex {
namespace {

namespace fs = std::filesystem;

TEST(FprimeStatus, LineLayout) {
  EXPECT_EQ(fprime_status_line("Iron", 0.30125, 0.8456, 301.24),
            "Iron           f ' =     0.301      f \" =     0.846     cross section (barns/atom) = "
            "     301.2");
}

// A click of the given mouse button on the window's region at (x, y).
void click(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* w = gui::region_widget(fprime_region_handle);
  ASSERT_NE(w, nullptr);
  QMouseEvent e(QEvent::MouseButtonPress, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, button, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// The centre of the cell of the element in (row, column).
void click_cell(int row, int column, Qt::MouseButton button = Qt::LeftButton) {
  const auto [x, y] = model_test::table_cell_centre(row, column);
  click(x, y, button);
}

// gemmi's Cromer-Liberman f', f'' (an independent implementation of the method).
void gemmi_terms(int z, double wavelength, double& fp, double& fpp) {
  fp = gemmi::cromer_liberman(z, 12397.64 / wavelength, &fpp);
}

class FprimeWindow : public model_test::TableWindowProject {};

TEST_F(FprimeWindow, ClicksShowValuesAndWriteDispCardsIntoTheInsFile) {
  dir.write("DISP.OUT", "DISP    Xx   9.00000   9.00000        9.00\n");  // from an earlier session
  dir.write("demo.ins",
            "TITL demo\nCELL 0.71073 10 11 12 90 90 90\nSFAC C FE BR\n"
            "UNIT 40 1 2\nUNIT 40 1 2\nEND\n");
  const std::string png = dir.file("fprime_window.png");
  std::vector<std::string> status;
  auto keep_status = [&] { status.push_back(FPRIME_WINDOW.status); };
  std::string disp_at_open = "?";
  std::pair<double, double> clamped;
  gui::driver()
      .call([&] { disp_at_open = fs::exists(dir / "DISP.OUT") ? "present" : "deleted"; })
      .call([] { click_cell(4, 8); })  // Fe
      .call(keep_status)
      .press("&Write DISP entry")
      .call([] { click_cell(1, 1); })  // H: no data
      .call(keep_status)
      .press("&Write DISP entry")
      .call([] { click_cell(4, 8, Qt::RightButton); })  // the right button picks too
      .call([] { click(3, 3); })                        // outside the table: status blank
      .call(keep_status)
      .type(gui::FieldKind::Real, 1, "0")
      .type(gui::FieldKind::Integer, 1, "7")
      .call([] { click_cell(4, 17); })  // Br, with the wavelength and order replaced
      .call(keep_status)
      .call([&] {
        clamped = {FPRIME_WINDOW.wavelength, double(FPRIME_WINDOW.order)};
      })
      .expect(gui::FieldKind::Integer, 1, "3")
      .type(gui::FieldKind::Integer, 1, "2")
      .call([] { click_cell(4, 17); })  // Br at the order of the other callers
      .grab(png)
      .press("&Write DISP entry")
      .call([] { click_cell(8, 4); })  // the empty row forgets the pick
      .press("&Write DISP entry")
      .press("&Close");
  boxes.answer = 1;
  RUN_FPRIME();

  EXPECT_EQ(disp_at_open, "deleted");
  ASSERT_EQ(status.size(), 4u);
  EXPECT_EQ(clamped.first, 0.71073);
  EXPECT_EQ(clamped.second, 3);

  double fp = 0, fpp = 0;
  gemmi_terms(26, 0.71073, fp, fpp);
  EXPECT_EQ(status[0].substr(0, 20), "Iron           f ' =");
  EXPECT_NEAR(std::stod(status[0].substr(20, 10)), fp, 0.02);
  EXPECT_NEAR(std::stod(status[0].substr(41, 10)), fpp, 0.02);
  EXPECT_EQ(status[1], "Hydrogen       No data for this element");
  EXPECT_EQ(status[2], "");
  EXPECT_EQ(status[3].substr(0, 20), "Bromine        f ' =");

  // The cards stand before the first UNIT card only, Fe's and Br's and nothing for H.
  const std::vector<std::string> lines = model_test::lines_of(dir.read("demo.ins"));
  ASSERT_EQ(lines.size(), 8u) << dir.read("demo.ins");
  EXPECT_EQ(lines[2], "SFAC C FE BR");
  EXPECT_EQ(lines[3].substr(0, 10), "DISP    Fe");
  EXPECT_EQ(lines[4].substr(0, 10), "DISP    Br");
  EXPECT_EQ(lines[5], "UNIT 40 1 2");
  EXPECT_EQ(lines[6], "UNIT 40 1 2");
  double card_fp = 0, card_fpp = 0, card_mu = 0;
  ASSERT_EQ(std::sscanf(lines[3].c_str() + 10, "%lf %lf %lf", &card_fp, &card_fpp, &card_mu), 3);
  EXPECT_NEAR(card_fp, fp, 0.02);
  EXPECT_NEAR(card_fpp, fpp, 0.02);
  // Iron's cross-section at Mo K-alpha in the element table (published tabulated data): 3488 barns.
  EXPECT_NEAR(card_mu, 3488.3, 0.05 * 3488.3);
  gemmi_terms(35, 0.71073, fp, fpp);
  ASSERT_EQ(std::sscanf(lines[4].c_str() + 10, "%lf %lf", &card_fp, &card_fpp), 2);
  EXPECT_NEAR(card_fp, fp, 0.02);
  EXPECT_NEAR(card_fpp, fpp, 0.02);
  EXPECT_EQ(model_test::lines_of(dir.read("DISP.OUT")).size(), 2u);
  EXPECT_TRUE(boxes.has("Insert the DISP entries into the INS file ?")) << boxes;
}

TEST_F(FprimeWindow, NoAnswerLeavesTheInsFileAndDispOut) {
  const std::string ins = "TITL demo\nSFAC C FE\nUNIT 40 1\nEND\n";
  dir.write("demo.ins", ins);
  gui::driver().call([] { click_cell(4, 8); }).press("&Write DISP entry").press("&OK");
  boxes.answer = 2;
  RUN_FPRIME();
  EXPECT_EQ(dir.read("demo.ins"), ins);
  EXPECT_EQ(model_test::lines_of(dir.read("DISP.OUT")).size(), 1u);
  ASSERT_EQ(boxes.size(), 1u) << boxes;
}

TEST_F(FprimeWindow, NothingWrittenMeansNoQuestion) {
  dir.write("demo.ins", "TITL demo\nUNIT 1\nEND\n");
  gui::driver().call([] { click_cell(1, 18); }).press("&Write DISP entry").close();
  RUN_FPRIME();
  EXPECT_TRUE(boxes.empty()) << boxes;
  EXPECT_FALSE(fs::exists(dir / "DISP.OUT"));
  EXPECT_EQ(FPRIME_WINDOW.status, "Helium         No data for this element");
}

}  // namespace
}  // namespace orvex
