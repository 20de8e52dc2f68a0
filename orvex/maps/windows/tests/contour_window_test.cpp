// Maps > "&CONTOUR" on maps of sucrose: the slant plane of its furanose ring with the ring atoms
// labelled, and a three-dimensional map stepped through, zoomed, set, saved and printed.
#include "orvex/maps/contour_window.hpp"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <vector>

#include <gtest/gtest.h>

#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/maps/fourier_job.hpp"
#include "orvex/model/shelx_reader.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex_test/contrast.hpp"
#include "windows_project_fixture.hpp"
#include "winkit/drawing.hpp"

// Qt's keywords after the project's headers, whose members they would otherwise take for macros.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

namespace orvex {
namespace {

namespace fs = std::filesystem;

const char* const furanose[] = {"O3", "C8", "C9", "C10", "C11"};

class ContourWindow : public test::WindowsProject {
 protected:
  void SetUp() override {
    WindowsProject::SetUp();
    COLOUR_TABLES.set_defaults();
  }

  // A map of the project written by the suite's own job, made the current map.
  fs::path map_of(const maps::FourierRequest& request) {
    project("sucrose");
    int mode = 1;
    SXMDLIN(mode);
    EXPECT_EQ(STRUCTURE_MODEL.reader_error, 0);
    maps::FourierSources sources;
    sources.hkl = folder_ / "sucrose.hkl";
    sources.folder = folder_;
    maps::FourierResult result;
    std::string error;
    EXPECT_TRUE(maps::run_fourier_map(STRUCTURE_MODEL, request, sources, result, error)) << error;
    PROJECT_STATE.current_map_file = result.map_file.string();
    return result.map_file;
  }

  // The slant-plane map of these coefficients through the furanose ring, made the current map.
  fs::path furanose_map(maps::CoefficientKind kind) {
    maps::FourierRequest request;
    request.map_kind = maps::MapKind::slant_plane;
    request.kind = kind;
    request.plane_atoms.assign(std::begin(furanose), std::end(furanose));
    return map_of(request);
  }

  static void keep_picture(const fs::path& png) {
    if (const char* keep = std::getenv("ORVEX_KEEP_PICTURES"))
      fs::copy_file(png, fs::path(keep) / png.filename(), fs::copy_options::overwrite_existing);
  }
};

void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button) {
  QWidget* w = gui::region_widget(contour_region);
  ASSERT_NE(w, nullptr);
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  const QPointF at = gui::region_point(w, QPoint(x, y));  // the pixel wherever the window shows it
  QMouseEvent e(type, at, w->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

TEST_F(ContourWindow, FuranoseRingOfSucroseContouredRoundItsAtomsAndLabelled) {
  furanose_map(maps::CoefficientKind::observed);
  const fs::path png = folder_ / "furanose.png";
  int near_atoms = 0;
  gui::driver()
      .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
      .expect_unclipped()
      .call([&] {
        // Contour lines in the positive colour pass within 0.4 Å of every ring atom.
        const ContourState& s = CONTOUR_STATE;
        const QImage* image = gui::region_image(contour_region);
        ASSERT_NE(image, nullptr);
        const maps::ContourLayout layout(s.width, s.height, false, s.geometry.extent_x, s.geometry.extent_y,
                                         s.geometry.section_angle);
        // The positive colour as the window draws it on its background.
        int r = 0, g = 0, b = 0;
        winkit::EXTRGB(winkit::readable_ink(s.colours[contour_colour::Positive], s.colours[contour_colour::Background]),
                       r, g, b);
        const int per_aa = layout.corners()[1][0] - layout.corners()[0][0];
        for (const maps::MapFileAtom& atom : s.map.atoms) {
          if (std::find(std::begin(furanose), std::end(furanose), atom.label) == std::end(furanose)) continue;
          const auto p = layout.pixel(s.geometry.extent_x / 2 + atom.xyz[0], s.geometry.extent_y / 2 + atom.xyz[1]);
          const int reach = static_cast<int>(0.4 * per_aa / s.geometry.extent_x);
          bool seen = false;
          for (int dx = -reach; dx <= reach && !seen; ++dx)
            for (int dy = -reach; dy <= reach && !seen; ++dy)
              seen = image->pixel(p[0] + dx, p[1] + dy) == qRgb(r, g, b);
          near_atoms += seen;
        }
      })
      .menu("Options > Label Atoms")
      .wait_for("Atoms for labelling")
      .expect_unclipped()
      .grab((folder_ / "labelling.png").string())
      .type_after("Enter atom names below :", "o3 c8 c9 c10 c11")
      .press("&OK")
      .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
      .grab(png.string())
      .menu("File > Exit");
  RUN_CONTOR();
  EXPECT_EQ(near_atoms, 5);
  EXPECT_EQ(CONTOUR_STATE.label_atoms, 1);
  EXPECT_EQ(CONTOUR_STATE.label_selection, (std::vector<std::string>{"O3", "C8", "C9", "C10", "C11"}));
  EXPECT_EQ(CONTOUR_STATE.map_z1, "Map_Z     0.000 Å");
  ASSERT_TRUE(fs::exists(png));
  keep_picture(png);
  keep_picture(folder_ / "labelling.png");
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

orvex_test::Rgb rgb_of(QRgb p) { return {qRed(p), qGreen(p), qBlue(p)}; }

// What the window draws reads on its background, measured on the pixels drawn: the title, the "+ve" and
// "-ve" of the key, the atom labels and markers at 4.5:1 or more, and the contour lines of both signs.
// So with the colours of a fresh orvex.ini, and with those of an older one (yellow contours and white text
// on the grey), which are drawn only as much darker as reading them takes.
TEST_F(ContourWindow, EverythingDrawnReadsOnTheBackground) {
  furanose_map(maps::CoefficientKind::difference);
  const std::array<int, 6> older{winkit::RGB(255, 255, 0),   winkit::RGB(0, 0, 255), winkit::RGB(195, 195, 195),
                                 winkit::RGB(255, 255, 255), winkit::RGB(255, 0, 0), winkit::RGB(0, 0, 255)};
  for (const bool fresh : {true, false}) {
    SCOPED_TRACE(fresh ? "a fresh orvex.ini" : "an older orvex.ini");
    if (fresh)
      COLOUR_TABLES.set_defaults();
    else
      COLOUR_TABLES.contour = older;
    QImage picture;
    gui::driver()
        .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
        .menu("Options > Label Atoms")
        .wait_for("Atoms for labelling")
        .type_after("Enter atom names below :", "o3 c8 c9 c10 c11")
        .press("&OK")
        .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
        .pause(50)
        .call([&] { picture = gui::region_image(contour_region)->copy(); })
        .grab((folder_ / (fresh ? "fresh.png" : "older.png")).string())
        .menu("File > Exit");
    RUN_CONTOR();
    ASSERT_FALSE(picture.isNull());
    const ContourState& s = CONTOUR_STATE;
    const maps::ContourLayout layout(s.width, s.height, false, s.geometry.extent_x, s.geometry.extent_y,
                                     s.geometry.section_angle);
    const double sc = layout.text_scale();
    const auto at = [](double v) { return static_cast<int>(std::lround(v)); };
    const orvex_test::Rgb background = rgb_of(picture.pixel(2, 2));
    const auto ink_in = [&](int x1, int y1, int x2, int y2) {
      std::vector<orvex_test::Rgb> pixels;
      for (int x = std::max(x1, 0); x <= std::min(x2, picture.width() - 1); ++x)
        for (int y = std::max(y1, 0); y <= std::min(y2, picture.height() - 1); ++y)
          pixels.push_back(rgb_of(picture.pixel(x, y)));
      return orvex_test::ink_among(pixels, background);
    };
    const auto readable = [&](const orvex_test::Rgb& ink, const std::string& what) {
      EXPECT_GE(orvex_test::contrast_ratio(ink, background), 4.5)
          << what << ": " << ink.r << "," << ink.g << "," << ink.b << " on " << background.r << "," << background.g
          << "," << background.b;
    };
    const int line = at(18 * sc);
    readable(ink_in(at(18 * sc), line - at(12 * sc), at(150 * sc), line + 2), "the title");
    const orvex_test::Rgb positive = ink_in(at(510 * sc), line - at(12 * sc), at(540 * sc), line + 2);
    const orvex_test::Rgb negative = ink_in(at(550 * sc), line - at(12 * sc), at(580 * sc), line + 2);
    readable(positive, "+ve");
    readable(negative, "-ve");
    EXPECT_NE(positive, negative);
    // Round each ring atom: its label (in the text colour), its marker and the contours of the map.
    std::map<orvex_test::Rgb, int> drawn;
    for (const maps::MapFileAtom& atom : s.map.atoms) {
      if (std::find(std::begin(furanose), std::end(furanose), atom.label) == std::end(furanose)) continue;
      const auto p = layout.pixel(s.geometry.extent_x / 2 + atom.xyz[0], s.geometry.extent_y / 2 + atom.xyz[1]);
      for (int dx = -at(40 * sc); dx <= at(40 * sc); ++dx)
        for (int dy = -at(40 * sc); dy <= at(40 * sc); ++dy)
          if (p[0] + dx >= 0 && p[1] + dy >= 0 && p[0] + dx < picture.width() && p[1] + dy < picture.height())
            ++drawn[rgb_of(picture.pixel(p[0] + dx, p[1] + dy))];
    }
    // Every colour that covers more than a few pixels there is the background, an ink that reads on it
    // (the contours, the markers and the labels at 4.5:1, the dotted grid at the 3:1 of a guide line), or
    // a blend at the smoothed edge of a letter or line (fewer pixels than its ink).
    int inks = 0;
    for (const auto& [colour, count] : drawn)
      if (count >= 40 && colour != background) {
        EXPECT_GE(orvex_test::contrast_ratio(colour, background), 3.0)
            << colour.r << "," << colour.g << "," << colour.b;
        inks += orvex_test::contrast_ratio(colour, background) >= 4.5;
      }
    EXPECT_GE(inks, 3);  // the two signs of contours and the text
    const auto label_ink = [&](const std::string& label) {
      for (const maps::MapFileAtom& atom : s.map.atoms)
        if (atom.label == label) {
          const auto p =
              layout.pixel(s.geometry.extent_x / 2 + atom.xyz[0] + 0.06, s.geometry.extent_y / 2 + atom.xyz[1] + 0.04);
          return ink_in(p[0], p[1] - at(14 * sc), p[0] + at(30 * sc), p[1] + 1);
        }
      return background;
    };
    for (const char* label : furanose) readable(label_ink(label), std::string("the label ") + label);
    keep_picture(folder_ / (fresh ? "fresh.png" : "older.png"));
  }
}

TEST_F(ContourWindow, SectionsSteppedZoomedSetSavedAndPrinted) {
  maps::FourierRequest request;
  request.kind = maps::CoefficientKind::observed;
  request.box.minimum = {0, 0, 0};
  request.box.maximum = {1, 1, 0.2};
  map_of(request);
  const int nz = CONTOUR_STATE.nz;  // not read yet: checked below from the window
  (void)nz;
  const fs::path pdf = folder_ / "contours.pdf";
  const fs::path png = folder_ / "sections.png";
  std::vector<std::pair<int, int>> frames;
  auto note = [&] { frames.emplace_back(CONTOUR_STATE.frames.current, CONTOUR_STATE.frames.next); };
  maps::GridWindow zoomed;
  int zoom_flag = 0;
  gui::driver()
      .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
      .expect_unclipped()
      .expect_fits()
      .grab(png.string())
      .call(note)
      .press("Frame >>")
      .call(note)
      .press("Frame <<")
      .call(note)
      .menu("Options > Set Frame Number")
      .wait_for("Set Frame Number")
      .expect_unclipped()
      .grab((folder_ / "frame_number.png").string())
      .type(gui::FieldKind::Integer, 1, "3")
      .press("&OK")
      .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
      .call(note)
      .menu("Options > Set Options...")
      .wait_for("CONTOUR Options")
      .expect_unclipped()
      .grab((folder_ / "options.png").string())
      .type_after("Contouring levels (eÅ-3)", "0.5")
      .toggle("Overlay plot")
      .toggle("Monochrome plot")
      .toggle("Draw title")
      .press("&OK")
      .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
      .menu("Display > Save as BMP File")
      .file(pdf.string())
      .menu("Display > Print...")
      .call([&] {
        // A box dragged from a quarter to three quarters of the map's first edge and down its second.
        const ContourState& s = CONTOUR_STATE;
        const maps::ContourLayout layout(s.width, s.height, false, s.geometry.extent_x, s.geometry.extent_y,
                                         s.geometry.section_angle);
        const auto a = layout.pixel(0.25 * s.geometry.extent_x, 0.25 * s.geometry.extent_y);
        const auto b = layout.pixel(0.75 * s.geometry.extent_x, 0.75 * s.geometry.extent_y);
        mouse(QEvent::MouseButtonPress, a[0], a[1], Qt::LeftButton);
        mouse(QEvent::MouseMove, b[0], b[1], Qt::LeftButton);
        mouse(QEvent::MouseButtonRelease, b[0], b[1], Qt::LeftButton);
        zoomed = s.window;
        zoom_flag = s.zoomed;
        mouse(QEvent::MouseButtonPress, b[0], b[1], Qt::RightButton);
        mouse(QEvent::MouseButtonRelease, b[0], b[1], Qt::RightButton);
      })
      .menu("File > Exit");
  RUN_CONTOR();
  const ContourState& s = CONTOUR_STATE;
  ASSERT_GE(s.nz, 3);
  EXPECT_EQ(frames, (std::vector<std::pair<int, int>>{{1, 2}, {2, 3}, {1, 1}, {3, 2}}));
  EXPECT_DOUBLE_EQ(s.interval, 0.5);
  EXPECT_EQ(s.overlay_count, 3);
  EXPECT_EQ(s.colour_plot, 0);  // the choice holds for the next print as well
  EXPECT_EQ(s.draw_title, 1);
  EXPECT_EQ(s.map_z1.substr(0, 7), "Map_Z1 ");
  EXPECT_EQ(s.map_z2.substr(0, 7), "Map_Z2 ");
  EXPECT_TRUE(fs::exists(folder_ / "cont001.bmp"));
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(scratch_.read("contours.pdf").substr(0, 5), "%PDF-");
  EXPECT_EQ(s.status, "");  // the full-scale map after the right click
  EXPECT_EQ(zoom_flag, 1);
  const int qx = (s.nx - 1) / 4 + 1, qy = (s.ny - 1) / 4 + 1;
  EXPECT_NEAR(zoomed.i1, qx, 1);
  EXPECT_NEAR(zoomed.i2, 3 * (s.nx - 1) / 4 + 1, 1);
  EXPECT_NEAR(zoomed.j1, qy, 1);
  EXPECT_EQ(s.window, (maps::GridWindow{1, s.nx, 1, s.ny}));
  EXPECT_EQ(s.zoomed, 0);
  keep_picture(png);
  keep_picture(folder_ / "frame_number.png");
  keep_picture(folder_ / "options.png");
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

TEST_F(ContourWindow, MovieRunsThroughTheSectionsAndColoursAndClipboardKeepTheWindow) {
  maps::FourierRequest request;
  request.map_kind = maps::MapKind::slant_plane;
  request.kind = maps::CoefficientKind::observed;
  request.plane_atoms.assign(std::begin(furanose), std::end(furanose));
  request.slant.maximum[2] = 0.2;  // sections at 0 and 0.2 Å
  request.slant.step[2] = 0.2;
  map_of(request);
  const int positive = COLOUR_TABLES.contour[contour_colour::Positive];
  gui::driver()
      .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
      .menu("Display > Select Colours... > +ve Contours")
      .press("OK")  // the colour chooser, its colour unchanged
      .wait_for("CONTOUR - Graphical Display of Fourier Map for sucrose")
      .menu("Display > Copy to Clipboard")
      .press("Start Movie")
      .menu("File > Exit");
  RUN_CONTOR();
  const ContourState& s = CONTOUR_STATE;
  EXPECT_EQ(s.nz, 2);
  EXPECT_EQ(s.frames.current, 2);
  EXPECT_EQ(s.status, "Movie over");
  EXPECT_EQ(s.movie, 0);
  EXPECT_EQ(s.colours[contour_colour::Positive], positive);
  EXPECT_EQ(s.map_z1, "Map_Z     0.200 Å");
  EXPECT_TRUE(boxes_.empty()) << boxes_;
}

// The drawing area of the screen's size, kept to the room a window has beside its fields and above its
// status line. Values worked out by hand from the formula and the room.
TEST(ContourArea, KeepsToTheRoomOfTheScreen) {
  struct Case {
    int screen_width, screen_height, room_width, room_height;
    std::array<int, 2> area;
  };
  const Case cases[] = {
      // 1366 x 0.86 ln(1366) / 7.15 = 1186 is more than 1358 - 260; 0.85 x 768 = 653 more than 736 - 90.
      {1366, 768, 1358, 736, {1098, 646}},
      // A panel of 40 pixels takes from the height alone.
      {1600, 1000, 1592, 928, {1332, 838}},
      // 2560 x 0.86 ln(2560) / 7.15 = 2416 against 2552 - 260; 0.85 x 1600 = 1360 within the room.
      {2560, 1600, 2552, 1568, {2292, 1360}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contour_area(c.screen_width, c.screen_height, c.room_width, c.room_height), c.area) << c.screen_width;
}

TEST_F(ContourWindow, MissingOrDamagedMapFilesAreNamed) {
  project("sucrose");
  PROJECT_STATE.current_map_file = (folder_ / "four001.mpf").string();
  RUN_CONTOR();
  EXPECT_TRUE(boxes_.contains("running MAPS > FOURIER MAP to create this file")) << boxes_;
  boxes_.clear();
  std::string bytes(64, '\0');
  bytes[0] = 100;  // 100 x 100 points and one section promised, none there
  bytes[4] = 100;
  bytes[8] = 1;
  scratch_.write("four001.mpf", bytes);
  RUN_CONTOR();
  EXPECT_TRUE(boxes_.has("Read error - MapFile corrupted")) << boxes_;
}

}  // namespace
}  // namespace orvex
