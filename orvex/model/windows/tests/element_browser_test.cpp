// The element-properties browser, driven headless: picks on the periodic table, the data dialog in
// X-ray and neutron modes, SFAC entries and radii edits.
#include "orvex/model/element_browser.hpp"

#include <gtest/gtest.h>

#include <gemmi/fprime.hpp>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "fortio/edit.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "orvex/model/fprime.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/periodic_table.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/file_names.hpp"
#include "orvex/core/project_state.hpp"
#include "shelx_test_support.hpp"
#include "table_window_fixture.hpp"

// After the suite's headers: Qt's "slots" macro would clash with their names.
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QWidget>

namespace orvex {
namespace {

namespace fs = std::filesystem;

// Posted, so that the click's dialog opens after the driver's action has returned.
void click_element(int row, int column, Qt::MouseButton button = Qt::LeftButton) {
  // The widget exists only while the browser is open, so this must be called from a driver step. A
  // failed ASSERT leaves just this function; the queued steps go on.
  QWidget* w = gui::region_widget(element_region_handle);
  ASSERT_NE(w, nullptr);
  const auto [x, y] = model_test::table_cell_centre(row, column);
  const QPointF p(x, y);
  QCoreApplication::postEvent(
      w, new QMouseEvent(QEvent::MouseButtonPress, p, w->mapToGlobal(p), button, button, Qt::NoModifier));
}

// What the data dialog shows, read while it is open.
struct Shown {
  // Texts are trimmed and appended, never cleared, so each reading needs a fresh Shown.
  std::vector<std::string> labels;
  bool curve_enabled = false;
  // Tells a dialog that was not open from one that merely lacks a label.
  bool found = false;
  // Compares whole labels, so "c" is not found in "coh b (real)".
  bool has(const std::string& text) const {
    for (const auto& l : labels)
      if (l == text) return true;
    return false;
  }
};

void read_dialog(Shown& shown) {
  for (QWidget* top : QApplication::topLevelWidgets()) {
    // The title ends with the element's name, so only its beginning is compared.
    if (!top->isVisible() || !top->windowTitle().startsWith("Elemental data for")) continue;
    shown.found = true;
    for (QLabel* l : top->findChildren<QLabel*>()) shown.labels.push_back(l->text().trimmed().toStdString());
    for (QPushButton* b : top->findChildren<QPushButton*>())
      if (b->text().contains("Form-factor")) shown.curve_enabled = b->isEnabled();
  }
}

// The tests change the wavelength, the radiation and the element table, all of them global. Each
// is saved in SetUp and put back in TearDown before the base class cleans up.
class Browser : public model_test::TableWindowProject {
 protected:
  void SetUp() override {
    TableWindowProject::SetUp();
    saved_lambda = STRUCTURE_MODEL.wavelength;
    saved_services = model_services();
    // A full copy of the rows, because Update radii edits the table in memory.
    saved_rows = ELEMENT_TABLE.rows;
    STRUCTURE_MODEL.wavelength = 0.71073;
    model_services().probe_radiation = [] { return std::string("x-ray"); };
  }
  void TearDown() override {
    STRUCTURE_MODEL.wavelength = saved_lambda;
    model_services() = saved_services;
    ELEMENT_TABLE.rows = saved_rows;
    TableWindowProject::TearDown();
  }
  double saved_lambda = 0;
  ModelServices saved_services;
  decltype(ELEMENT_TABLE.rows) saved_rows;
};

const char* const data_dialog = "Elemental data for Iron";

TEST_F(Browser, XrayPickWritesSfacEntriesAndUpdatesRadii) {
  // A leftover file, to show that opening the browser removes it before any entry is written.
  dir.write("SFAC.OUT", "SFAC  Xx from an earlier session\n");
  const std::string table_png = dir.file("element_browser.png");
  const std::string dialog_png = dir.file("element_data.png");
  bool fresh_file = false;
  Shown shown;
  // Nothing runs until RUN_ELEMENT_PROPS, so the locals captured by reference are filled during
  // that call. Writing an entry leaves the data dialog open and can be repeated at once; after
  // Update radii the steps wait for the table and click iron again.
  gui::driver()
      .call([&] { fresh_file = !fs::exists(dir / "SFAC.OUT"); })
      .grab(table_png)
      .call([] { click_element(4, 8); })  // Fe
      .wait_for(data_dialog)
      .call([&] { read_dialog(shown); })
      .grab(dialog_png)
      .press("&Write SFAC entry")
      .press("&Write SFAC entry")
      .type_after("Covalent (\u00c5)", "0.75")
      .type_after("Van der Waals (\u00c5)", "1.70")
      .press("&Update radii")
      .wait_for("DataBase")
      .call([] { click_element(4, 8); })  // again, radii of 0 are not stored
      .wait_for(data_dialog)
      .type_after("Covalent (\u00c5)", "0")
      .press("&Update radii")
      .wait_for("DataBase")
      .call([] { click_element(8, 3); })                   // the empty row: nothing opens
      .call([] { click_element(1, 1, Qt::RightButton); })  // another button: nothing opens
      .pause(100)
      .press("&Close");
  RUN_ELEMENT_PROPS();

  EXPECT_TRUE(fresh_file);
  ASSERT_TRUE(shown.found);
  EXPECT_TRUE(shown.has("MoK(alpha)"));
  EXPECT_TRUE(shown.has("Dispersion coefficients and absorption cross-section"));
  EXPECT_TRUE(shown.has("a1") && shown.has("b4") && shown.has("c"));
  EXPECT_TRUE(shown.has("f '") && shown.has("f \"") && shown.has("mu"));
  EXPECT_TRUE(shown.has("Iron"));
  EXPECT_TRUE(shown.has("26"));
  EXPECT_TRUE(shown.has("55.845"));
  EXPECT_TRUE(shown.curve_enabled);

  // Two entries of iron's element.dat values: Mo K-alpha f', f'', mu, covalent radius 1.32,
  // atomic weight 55.845.
  const std::vector<std::string> lines = model_test::lines_of(dir.read("SFAC.OUT"));
  // An entry takes two lines, so two entries make four and the old "Xx" line is gone.
  ASSERT_EQ(lines.size(), 4u) << dir.read("SFAC.OUT");
  EXPECT_EQ(lines[0], "SFAC  Fe      11.76950  4.76110  7.35730  0.30720   3.52220  15.35350 = ");
  // The covalent radius is still 1.320 because both entries were written before the first update.
  EXPECT_EQ(lines[1], "         2.30450  76.88050   1.03690   0.349   0.847  3488.296   1.320  55.845");
  EXPECT_EQ(lines[2], lines[0]);
  EXPECT_EQ(lines[3], lines[1]);

  // The first update reached the table; the second (a radius of 0) changed nothing.
  std::string symbol = "Fe", name;
  int z = 0;
  ElementProperties v{};
  PROP_LOOKUP(symbol, z, name, v);
  // Indices 18 and 19 count from 0 and are the covalent and the van der Waals radius. The 0.75 of
  // the first update has outlived the 0 of the second.
  EXPECT_DOUBLE_EQ(v[18], 0.75);
  EXPECT_DOUBLE_EQ(v[19], 1.70);
  // The radius of 0 is passed over without a message.
  EXPECT_TRUE(boxes.empty()) << boxes;
}

// Runs the browser once per wavelength. The Cu and Ag lines must take f', f'' and mu unchanged
// from the table, while 0.70, which is close to Mo K-alpha but not equal to it, must have them
// calculated.
TEST_F(Browser, WavelengthChoosesTableOrFprimeValues) {
  struct Case {
    double lambda;
    const char* label;
    int first;  // 1-based property of f' in the table, 0 for FPRIME
  } cases[] = {{1.5418, "CuK(alpha)", 10}, {0.5609, "AgK(alpha)", 16}, {0.70, "synchrotron", 0}};
  for (const Case& c : cases) {
    STRUCTURE_MODEL.wavelength = c.lambda;
    Shown shown;
    gui::driver().clear();
    gui::driver()
        .call([] { click_element(4, 8); })
        .wait_for(data_dialog)
        .call([&] { read_dialog(shown); })
        .press("&Close")
        .wait_for("DataBase")
        .press("&Close");
    CREATEELEMENTWINDOW(560, 400);
    EXPECT_TRUE(shown.has(c.label)) << c.lambda;
    // The browser's state outlives its window and can be read after the close.
    const ElementBrowserState& b = ELEMENT_BROWSER;
    if (c.first > 0) {
      const ElementRow& fe = ELEMENT_TABLE.row(26);
      // A first of 10 compares props[9] to props[11].
      for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(b.dispersion[i], fe.props[static_cast<std::size_t>(c.first - 1) + i]) << c.lambda;
    } else {
      double fpp = 0;
      // 12397.64 over the wavelength in Angstrom gives the energy in eV: 0.70 becomes about 17711
      // eV.
      const double fp = gemmi::cromer_liberman(26, 12397.64 / c.lambda, &fpp);
      EXPECT_NEAR(b.dispersion[0], fp, 0.02);
      EXPECT_NEAR(b.dispersion[1], fpp, 0.02);
      // The Mo value scaled by the wavelength to the power 2.7: 3488.3 x 0.960 is about 3348, with
      // 8 % allowed for the rough power law.
      EXPECT_NEAR(b.dispersion[2], 3488.3 * std::pow(0.70 / 0.71073, 2.7), 0.08 * 3488.3);
    }
  }
}

// Writing an entry in neutron mode first asks for the absorption cross-section. The first round
// types a value and the second cancels, so the file holds one entry of each kind.
TEST_F(Browser, NeutronPickOfHydrogenPassesTheCrossSectionDialog) {
  model_services().probe_radiation = [] { return std::string("neutron"); };
  STRUCTURE_MODEL.wavelength = 1.0;
  Shown shown;
  // Starts as true, so that the false expected below proves the step has run.
  bool neutron_curve_enabled = true;
  const std::string png = dir.file("element_neutron.png");
  gui::driver()
      .call([] { click_element(1, 1); })  // H
      .wait_for("Elemental data for Hydrogen")
      .call([&] {
        read_dialog(shown);
        neutron_curve_enabled = shown.curve_enabled;
      })
      .grab(png)
      .press("&Write SFAC entry")
      .wait_for("Absorption cross-section")
      .type_after("Absorption cross-section", "40.5")
      .press("&OK")
      .wait_for("Elemental data for Hydrogen")
      .press("&Write SFAC entry")
      .wait_for("Absorption cross-section")
      .press("&Cancel")
      .wait_for("Elemental data for Hydrogen")
      .toggle("X-ray")  // back to X-ray data: the form-factor button comes back
      .call([&] {
        // A second Shown, since the first still holds the neutron labels. Its findings go back
        // into shown, the label "a1" as a marker text.
        Shown again;
        read_dialog(again);
        shown.curve_enabled = again.curve_enabled;
        shown.labels.push_back(again.has("a1") ? "x-ray labels" : "");
      })
      .press("&Close")
      .wait_for("DataBase")
      .press("&Close");
  RUN_ELEMENT_PROPS();

  ASSERT_TRUE(shown.found);
  EXPECT_FALSE(neutron_curve_enabled);
  EXPECT_TRUE(shown.has("Neutron scattering and absorption cross-sections"));
  EXPECT_TRUE(shown.has("coh b (real)"));
  EXPECT_FALSE(shown.has("a1"));
  EXPECT_TRUE(shown.has("coh b(imag)") && shown.has("incoh Xs") && shown.has("absorb Xs"));
  EXPECT_TRUE(shown.has("x-ray labels"));
  EXPECT_TRUE(shown.curve_enabled);

  // Hydrogen's neutron data (nscat.dat, from the ILL booklet): b = -0.37409e-12 cm, incoherent
  // 80.26 b, absorption 0.3326 b.
  const ElementRow& h = ELEMENT_TABLE.row(1);
  // The tabulated absorption holds at 1.798 A and grows in proportion to the wavelength, here 1.0;
  // the incoherent part is added as it is. That makes 80.26 + 0.185, about 80.445.
  const double mu = 1.0 * h.neutron[3] / 1.798 + h.neutron[2];
  EXPECT_NEAR(mu, 80.26 + 0.3326 / 1.798, 0.05);
  const std::vector<std::string> lines = model_test::lines_of(dir.read("SFAC.OUT"));
  ASSERT_EQ(lines.size(), 4u) << dir.read("SFAC.OUT");
  // In neutron mode the form-factor coefficients are written as zeros.
  EXPECT_EQ(lines[0], "SFAC  H        0.00000  0.00000  0.00000  0.00000   0.00000   0.00000 = ");
  // The -0.37409 is the scattering length, and the typed 40.5 fills the last ten columns compared.
  EXPECT_EQ(lines[1].substr(0, 62), "         0.00000   0.00000  -0.37409   0.000   0.000    40.500");
  // Cancel keeps the computed value.
  std::string expected;
  fortio::append(expected, fortio::F(10, 3), mu);
  // The same ten columns as the 40.500 of the first entry. Cancel drops only the typed value; the
  // entry is written all the same.
  EXPECT_EQ(lines[3].substr(52, 10), expected);
}

}  // namespace
}  // namespace orvex
