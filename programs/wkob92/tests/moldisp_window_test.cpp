// wkob92's molecular display driven headless on sucrose's published atoms: the picture in each plot
// style (grabbed to PNG to be looked at), a rotation button pressed through the driver turns two atoms
// exactly as the rotation matrix says, a measurement on the bottom line, deletion written back to list
// 15 on Quit, and the hard copy to a printer page as a PDF.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "graphics.hpp"
#include "graphics_clicks.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "job_helpers.hpp"
#include "menus.hpp"
#include "moldisp.hpp"
#include "moldisp_sucrose.hpp"
#include "orvex_test/temp_folder.hpp"
#include "status_window.hpp"
#include "wkob92/data.hpp"
#include "wkob92/lists.hpp"

namespace wkob92 {
namespace {

using test::click;
using test::click_button;

void keep_png(const std::string& name) {
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    gui::region_image(shell_scale().region)->save(QString::fromStdString(std::string(keep) + "_" + name + ".png"));
}

int coloured_pixels() {
  const QImage* image = gui::region_image(shell_scale().region);
  int n = 0;
  for (int y = 0; y < image->height(); y += 2)
    for (int x = image->width() / 7; x < image->width(); x += 2) {
      const QRgb v = image->pixel(x, y);
      if (qRed(v) + qGreen(v) + qBlue(v) > 0) ++n;
    }
  return n;
}

class MoldispWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sucrose's cell, group and content with all its published atoms as list 15.
    const auto [status, listing] = run_job(sucrose_data_commands(), dir_, {{cmd_data, DATAKOB}});
    ASSERT_EQ(status, 0) << listing;
    open_existing(file_, dir_ / "sucrose.bin");
    AtomSet set = sucrose_atom_set(published_sucrose_atoms(), YFL03(file_.SLDL(3)));
    FRM15(file_, set);

    gui::ensure_application();
    gui::driver().clear();
    ShellSettings settings;
    open_status_window(settings, dir_.path());
    shell_scale().structure_file = "sucrose.bin";
    int count = 5;
    GRAPHS(points(), count, 1, "SUCROSE", 0);
  }
  void TearDown() override {
    close_status_window();
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    gui::driver().clear();
  }
  orvex_test::TempFolder dir_{"wkob92mol"};
  StructureFile file_;
  std::ostringstream listing_;
};

TEST_F(MoldispWindow, EveryPlotStyleDrawsTheMolecule) {
  MolecularDisplay display(file_, listing_);
  for (int style : {1, 2}) {
    display.GYRAVI(style);
    EXPECT_GT(coloured_pixels(), 200) << style;
    keep_png("sucrose_style" + std::to_string(style));
  }
  // The ball styles through their buttons " 3" .. " 6", each session left with Quit.
  for (int style = 3; style <= 6; ++style) {
    click_button(10 + style);
    click_button(10);
    display.GYRAVI(3);
    EXPECT_EQ(display.plot_style(), style);
    EXPECT_GT(coloured_pixels(), 2000) << style;
    keep_png("sucrose_style" + std::to_string(style));
  }
  EXPECT_TRUE(gui::driver().idle());
}

constexpr double kPi = 3.14159265358979;

TEST_F(MoldispWindow, ARotationButtonTurnsTheAtomsAsTheMatrixSaysAndTheToolsMeasureThem) {
  MolecularDisplay display(file_, listing_);
  display.GYRAVI(2);
  const auto before = display.model().display.points;
  const moldisp::Projection projection = display.view().projection;
  const int height = display.view().height;
  // Where O1 (point 1) and C1 (point 2) go under +5 degrees about x, worked out here.
  const double c = std::cos(5.0 * kPi / 180.0), s = std::sin(5.0 * kPi / 180.0);
  std::array<std::array<double, 3>, 2> turned{};
  std::array<std::array<int, 2>, 2> pixel{};
  for (int a = 0; a < 2; ++a) {
    const auto& p = before[static_cast<std::size_t>(a)].xyz;
    turned[static_cast<std::size_t>(a)] = {p[0], c * p[1] - s * p[2], s * p[1] + c * p[2]};
    const auto& t = turned[static_cast<std::size_t>(a)];
    pixel[static_cast<std::size_t>(a)] = {
        static_cast<int>(std::lround((t[0] + projection.ox) * projection.sx)),
        height - 20 - static_cast<int>(std::lround((t[1] + projection.oy) * projection.sy))};
  }
  // Scale off (the window stays), " +" of the X row under "Rotate", Geometry, Distances on the two atoms
  // where they now stand, Cancel of the next picking, Quit.
  click_button(31);
  click_button(18);
  click_button(41);
  click_button(62);
  click(pixel[0][0], pixel[0][1]);
  click(pixel[1][0], pixel[1][1]);
  click_button(48);
  click_button(10);
  display.GYRAVI(3);
  const auto& after = display.model().display.points;
  for (int a = 0; a < 2; ++a) {
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(after[static_cast<std::size_t>(a)].xyz[k],
                  turned[static_cast<std::size_t>(a)][static_cast<std::size_t>(k)], 1e-4);
    EXPECT_EQ(after[static_cast<std::size_t>(a)].px, pixel[static_cast<std::size_t>(a)][0]);
    EXPECT_EQ(after[static_cast<std::size_t>(a)].py, pixel[static_cast<std::size_t>(a)][1]);
  }
  EXPECT_NE(before[0].py, after[0].py);
  // O1-C1 of the published structure: 1.4136(5) Å.
  const std::string message = xwin().message.substr(0, static_cast<std::size_t>(xwin().message_length));
  ASSERT_EQ(message.rfind(" Distance O1- C2 = ", 0), 0u) << message;
  EXPECT_NEAR(std::atof(message.substr(19).c_str()), 1.4136, 0.01);
  EXPECT_EQ(xwin().preset, 0);
  // Quit wrote the set back unchanged, with its bonds and recycling stage 0.
  const AtomSet written = SFL15(file_);
  EXPECT_EQ(written.atoms.size(), 45u);
  EXPECT_TRUE(written.has_bonds);
  EXPECT_EQ(written.bonds.size(), 46u);
  EXPECT_EQ(written.recycling.stage, 0);
  EXPECT_TRUE(gui::driver().idle());
}

TEST_F(MoldispWindow, DeletedAtomsLeaveListFifteenOnRefine) {
  MolecularDisplay display(file_, listing_);
  display.GYRAVI(2);
  const auto& h1 = display.model().display.points[2];  // H1, bonded to C1 only
  ASSERT_EQ(h1.label, "H3");
  click_button(32);
  click(h1.px, h1.py);
  click_button(47);
  click_button(37);
  display.GYRAVI(3);
  EXPECT_EQ(xwin().message.substr(0, 30), "  1 Atom(s) has been deleted !");
  EXPECT_NE(listing_.str().find(" The following Atom(s) has been deleted :\n H3"), std::string::npos) << listing_.str();
  const AtomSet written = SFL15(file_);
  EXPECT_EQ(written.atoms.size(), 44u);
  EXPECT_EQ(written.bonds.size(), 45u);
  EXPECT_EQ(written.recycling.stage, 1);
  EXPECT_EQ(SFL15(file_, 30).atoms.size(), 44u);
  EXPECT_TRUE(gui::driver().idle());
}

TEST_F(MoldispWindow, HardCopyToAPrinterPageWritesAPdf) {
  MolecularDisplay display(file_, listing_);
  const std::string pdf = dir_.file("sucrose.pdf");
  gui::driver().file(pdf);
  click_button(16);
  click_button(40);
  click_button(59);
  click_button(10);
  display.GYRAVI(3);
  EXPECT_EQ(xwin().printer, 0);
  EXPECT_EQ(xwin().width, 639);
  const std::string document = orvex_test::read_file(pdf);
  EXPECT_EQ(document.substr(0, 5), "%PDF-");
  EXPECT_NE(document.find("%%EOF"), std::string::npos);
  // Back on the screen after the page, the picture is drawn again.
  EXPECT_GT(coloured_pixels(), 2000);
  EXPECT_TRUE(gui::driver().idle());
}

TEST_F(MoldispWindow, SymmetryExpansionAndTheHeightsTableAndBarChart) {
  MolecularDisplay display(file_, listing_);
  display.GYRAVI(2);
  const int one_molecule = coloured_pixels();
  // Symm on, then Quit: the picture shows the expansion (several molecules), the set written back and
  // the display are the independent set again.
  click_button(30);
  click_button(10);
  display.GYRAVI(3);
  EXPECT_GT(coloured_pixels(), one_molecule + one_molecule / 2);
  EXPECT_EQ(display.model().display.na, 45);
  keep_png("sucrose_symmetry");
  EXPECT_EQ(SFL15(file_).atoms.size(), 45u);
  EXPECT_EQ(button_label(30), "Symm  off     ");

  // Geometry, More..., Info: the table, its Bar chart button, Cancel; then Quit.
  click_button(41);
  click_button(65);
  click_button(69);
  click_button(75);
  click_button(74);
  click_button(10);
  display.GYRAVI(3);
  EXPECT_EQ(display.model().display.na, 45);
  EXPECT_EQ(button_label(75), "Num. Table    ");
  EXPECT_TRUE(gui::driver().idle());
}

}  // namespace
}  // namespace wkob92
