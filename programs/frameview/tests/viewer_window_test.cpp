// The frame viewer run headless on a generated frame: the picture and its overlays where the generator
// put the spots, the pixel read-out and the 2-D profile driven by mouse events in the image region, the
// next image passed on to a listening spot-profile viewer, and every text in full. With ORVEX_KEEP_PNG
// set the windows are kept as pictures.
#include "viewer_window.hpp"

#include "frameview/display.hpp"
#include "frameview/measure.hpp"
#include "gui/driver.hpp"
#include "gui/messaging.hpp"
#include "gui/region.hpp"
#include "kcd_frames.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QLabel>
#include <QImage>
#include <QMouseEvent>
#include <QTabWidget>
#include <QWidget>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace frameview {
namespace {

namespace fs = std::filesystem;

// The mouse on a pixel of the frame, wherever the window shows it (smaller on a small screen).
void mouse(QEvent::Type type, int x, int y, Qt::MouseButton button, Qt::MouseButtons buttons) {
  QWidget* w = gui::region_widget(1);
  ASSERT_NE(w, nullptr);
  const QPointF at = gui::region_point(w, QPoint(x, y));
  QMouseEvent e(type, at, w->mapToGlobal(at), button, buttons, Qt::NoModifier);
  QCoreApplication::sendEvent(w, &e);
}

class ViewerWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = fs::current_path();
    fs::create_directories(folder_ / "cal");
    kcd_frames::write_frame_set(folder_.path(), "s01f0001", layout_);
    fs::current_path(folder_.path());
    programs_.calibration = folder_ / "cal";
    gui::driver().clear();
    gui::driver().set_timeout(5000);
  }
  void TearDown() override {
    fs::current_path(old_);
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
  }
  static gui::Driver& shown(const std::string& caption, const std::string& name) {
    gui::Driver& d = gui::driver().wait_for(caption).expect_unclipped();
    if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) d.grab(std::string(keep) + "_" + name + ".png");
    return d;
  }
  std::uint32_t pixel(int x, int y) const {
    const QImage* img = gui::region_image(1);
    return img ? static_cast<std::uint32_t>(img->pixel(x, y)) : 0;
  }
  orvex_test::TempFolder folder_;
  fs::path old_;
  orvex_test::ScopedEnv runtime_{"XDG_RUNTIME_DIR", (folder_ / "run").string()};
  kcd_frames::FrameLayout layout_ = kcd_frames::sample_layout();
  std::vector<std::uint16_t> counts_ = kcd_frames::exposure(layout_);
  Programs programs_;
};

TEST_F(ViewerWindow, FrameAndRingsShowWhereTheSpotsAre) {
  std::uint32_t centre = 0, ring = 0, background = 0;
  shown("FRAMEVIEW ImageTool*", "frameview");
  gui::driver().call([&] {
    centre = pixel(100, 80);
    background = pixel(10, 10);
  });
  gui::driver().menu("Utilities > Denzo Integration Boxes");
  shown("Show Integrations", "show_integrations").press("&OK");
  gui::driver().wait_for("FRAMEVIEW ImageTool*").call([&] { ring = pixel(106, 80); });
  shown("FRAMEVIEW ImageTool*", "frameview_rings").menu("File > Exit");
  EXPECT_EQ(MAIN("", programs_), 0);
  // The spot's count through the start-up levels (Colour Table1, logarithmic, scale 105, dark 100).
  const int count = counts_[80 * 625 + 100] - layout_.background;
  const int level = log_level(static_cast<float>(count), 105);
  EXPECT_EQ(centre, pack(level_colour(level, ColourMode::Table1, 1.0f)));
  EXPECT_EQ(background, pack(level_colour(0, ColourMode::Table1, 1.0f)));
  // The ring of the fully recorded spot at (100, 80), radius 0.6 mm / 0.1 mm, in red.
  EXPECT_EQ(ring, pack({255, 0, 0}));
}

TEST_F(ViewerWindow, MouseGivesReadOutAndLineProfileOfASpot) {
  std::string readout;
  LineProfile profile;
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  gui::driver().wait_for("FRAMEVIEW ImageTool*").call([&] {
    mouse(QEvent::MouseMove, 250, 120, Qt::NoButton, Qt::NoButton);
    readout = running_viewer()->status;
  });
  gui::driver().menu("Utilities > 2D Reflection Profile").call([&] {
    mouse(QEvent::MouseButtonPress, 70, 80, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, 100, 80, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, 129, 80, Qt::NoButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 129, 80, Qt::LeftButton, Qt::NoButton);
  });
  shown("FRAMEVIEW ImageTool - 2D-Profile", "profile").call([&] {
    const Viewer* v = running_viewer();
    x1 = v->tool.x1, y1 = v->tool.y1, x2 = v->tool.x2, y2 = v->tool.y2;
    profile = line_profile(*v, x1, y1, x2, y2);
  });
  gui::driver().close().wait_for("FRAMEVIEW ImageTool*").menu("File > Exit");
  EXPECT_EQ(MAIN(folder_.file("s01f0001.kcd"), programs_), 0);
  // Spot 2 centre: frame pixel (251, 121), its count above the dark frame.
  const int count = counts_[120 * 625 + 250] - layout_.background;
  EXPECT_NE(readout.find("Pixel-v = 120  Pixel-h = 250  Intensity = " +
                         std::to_string(count).insert(0, 5 - std::to_string(count).size(), ' ')),
            std::string::npos)
      << readout;
  EXPECT_EQ(x1, 70);
  EXPECT_EQ(y1, 80);
  EXPECT_EQ(x2, 129);
  EXPECT_EQ(y2, 80);
  // The profile's peak is the spot's centre column 101 with the generator's count there.
  const auto peak = std::max_element(profile.value.begin(), profile.value.end()) - profile.value.begin();
  EXPECT_NEAR(profile.column[static_cast<std::size_t>(peak)], 101.0f, 0.6f);
  const float spot = static_cast<float>(counts_[80 * 625 + 100] - layout_.background);
  EXPECT_NEAR(profile.value_max, spot, 0.05f * spot);
}

TEST_F(ViewerWindow, ReliefAndZoomOfAKnownSpot) {
  std::string message, reflection, box;
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("Utilities > 3D Reflection Profile").call([&] {
    mouse(QEvent::MouseButtonPress, 250, 120, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 250, 120, Qt::LeftButton, Qt::NoButton);
  });
  shown("FRAMEVIEW - Reflection 3D-Profile", "relief").call([&] {
    message = running_viewer()->tool.message[0];
    reflection = running_viewer()->tool.message[1];
    box = running_viewer()->tool.message[2];
  });
  gui::driver().close().wait_for("FRAMEVIEW ImageTool*").menu("Utilities > Zoom Window").call([&] {
    mouse(QEvent::MouseButtonPress, 100, 80, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, 100, 80, Qt::LeftButton, Qt::NoButton);
  });
  shown("FRAMEVIEW ImageTool - Zoom Window", "zoom").close();
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("File > Exit");
  EXPECT_EQ(MAIN("s01f0001.kcd", programs_), 0);
  // Spot 2's brightest pixel is frame pixel (251, 121); the Denzo box is 24 pixels.
  EXPECT_EQ(message, "Maximum intensity at  Pixel-v =  121     Pixel-h =  251     Box = 24");
  // The box of half-width 12 around the click: the sum of the generator's counts above the dark frame.
  long long sum = 0;
  for (int y = 108; y <= 132; ++y)
    for (int x = 238; x <= 262; ++x) sum += counts_[static_cast<std::size_t>(y * 625 + x)] - layout_.background;
  ASSERT_EQ(box.rfind("Box sum = ", 0), 0u) << box;
  EXPECT_EQ(std::stoll(box.substr(10, 10)), sum) << box;
  EXPECT_EQ(reflection.rfind("hkl =     0    2    1     theta = ", 0), 0u) << reflection;
}

TEST_F(ViewerWindow, NextImageIsSentToTheSpotProfileViewer) {
  kcd_frames::write_frame_set(folder_.path(), "s01f0002", layout_);
  std::string caption;
  gui::driver().wait_for("FRAMEVIEW ImageTool*").press("Next image");
  gui::driver().wait_for("FRAMEVIEW ImageTool*").call([&] { caption = running_viewer()->caption; });
  gui::driver().press("Next image").call([&] { caption += "|" + running_viewer()->status; });
  gui::driver().menu("File > Exit");
  EXPECT_EQ(MAIN("s01f0001.kcd", programs_), 0);
  EXPECT_EQ(caption, "FRAMEVIEW ImageTool - s01f0002.kcd|Next image does not exist");
}

// A gzip-compressed frame given on the command line is shown as the plain frame would be, and Next image
// goes on to the next compressed frame; a broken one chosen afterwards leaves the picture, says so and
// names the reason in the status line.
TEST_F(ViewerWindow, CompressedFramesAreUnpackedPrivately) {
  fs::create_directories(folder_ / "tmp");
  orvex_test::ScopedEnv tmpdir("TMPDIR", (folder_ / "tmp").string());
  syskit::Command gz("gzip", {"-c", "-n", folder_.file("s01f0001.kcd")});
  gz.output_file = folder_ / "s01f0001.kcd.gz";
  ASSERT_TRUE(syskit::run_process(gz).success());
  fs::remove(folder_ / "s01f0001.kcd");
  kcd_frames::write_frame_set(folder_.path(), "s01f0002", layout_);
  gz.args = {"-n", folder_.file("s01f0002.kcd")};  // gzip replaces it by s01f0002.kcd.gz
  gz.output_file.clear();
  ASSERT_TRUE(syskit::run_process(gz).success());
  std::ofstream(folder_ / "broken.kcd.Z", std::ios::binary) << "not a compressed frame";
  std::uint32_t centre = 0;
  bool loaded = false, next_loaded = false;
  std::string caption, next_caption, status;
  shown("FRAMEVIEW ImageTool*", "frameview_gz").call([&] {
    centre = pixel(100, 80);
    loaded = running_viewer()->frame_loaded;
    caption = running_viewer()->caption;
  });
  gui::driver().press("Next image").wait_for("FRAMEVIEW ImageTool*").call([&] {
    next_loaded = running_viewer()->frame_loaded;
    next_caption = running_viewer()->caption;
  });
  gui::driver().file(folder_.file("broken.kcd.Z")).menu("File > Open KCD File ...");
  gui::driver().wait_for("Orvex Message").press("OK");
  gui::driver().wait_for("FRAMEVIEW ImageTool*").call([&] { status = running_viewer()->status; }).menu("File > Exit");
  EXPECT_EQ(MAIN(folder_.file("s01f0001.kcd.gz"), programs_), 0);
  EXPECT_TRUE(loaded);
  EXPECT_EQ(caption, "FRAMEVIEW ImageTool - " + folder_.file("s01f0001.kcd.gz"));
  EXPECT_TRUE(next_loaded);
  EXPECT_EQ(next_caption, "FRAMEVIEW ImageTool - " + folder_.file("s01f0002.kcd.gz"));
  // The spot's count through the start-up levels, dark frame subtracted, as for the plain frame.
  const int count = counts_[80 * 625 + 100] - layout_.background;
  EXPECT_EQ(centre, pack(level_colour(log_level(static_cast<float>(count), 105), ColourMode::Table1, 1.0f)));
  EXPECT_EQ(status, "gzip could not unpack " + folder_.file("broken.kcd.Z"));
  EXPECT_TRUE(fs::is_empty(folder_ / "tmp"));
  EXPECT_EQ(orvex_test::read_file(folder_ / "broken.kcd.Z"), "not a compressed frame");
}

// Every text of a window lies inside the window, each label as wide as its longest line: a label that is
// wide enough itself can still run past the window's edge and be cut there.
std::vector<std::string> texts_beyond_window(QWidget* window) {
  std::vector<std::string> cut;
  for (auto* l : window->findChildren<QLabel*>()) {
    if (!l->isVisibleTo(window) || l->text().isEmpty()) continue;
    const QRect r(l->mapTo(window, QPoint(0, 0)), l->size());
    int longest = 0;
    for (const QString& line : l->text().split('\n'))
      longest = std::max(longest, QFontMetrics(l->font()).horizontalAdvance(line));
    if (longest > l->contentsRect().width() || !window->rect().contains(r)) cut.push_back(l->text().toStdString());
  }
  return cut;
}

TEST_F(ViewerWindow, FoundReflectionShowsEveryColumnOfItsIntegrationLines) {
  // Long names and a second frame, so that the lines are as long as the search makes them.
  kcd_frames::write_frame_set(folder_.path(), "s01f0002", layout_);
  std::vector<std::string> beyond, lines;
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("Utilities > Find Denzo HKL");
  gui::driver().wait_for("Find HKL from Denzo files").type(gui::FieldKind::Text, 1, "0 2 1").press("&OK");
  shown("Find HKL from Denzo files", "find_hkl_found").call([&] {
    QWidget* w = QApplication::activeModalWidget();
    ASSERT_NE(w, nullptr);
    beyond = texts_beyond_window(w);
    for (auto* l : w->findChildren<QLabel*>())
      if (l->text().contains("s01f000")) lines.push_back(l->text().toStdString());
  });
  gui::driver().press("&Cancel").wait_for("FRAMEVIEW ImageTool*").menu("File > Exit");
  EXPECT_EQ(MAIN("", programs_), 0);
  EXPECT_TRUE(beyond.empty()) << beyond.front();
  // Both hits, each ending in the last column of its reflection line (columns 70-77, "     0.0").
  ASSERT_EQ(lines.size(), 2u);
  for (const std::string& l : lines) EXPECT_TRUE(l.ends_with(" 0.0")) << l;
}

TEST_F(ViewerWindow, HeaderPagesShowTheirLongestLinesInFull) {
  // A trailer line Denzo writes as it stands, the full 80 characters a header line holds.
  const std::string long_line = "profile fitting radius  12.000 minimum  0.200 maximum  1.600 weighting  0.50 abc";
  ASSERT_EQ(long_line.size(), 80u);
  std::ofstream(folder_ / "s01f0001.x", std::ios::app) << long_line << "\n";
  std::vector<std::string> beyond;
  bool seen = false;
  gui::driver().wait_for("FRAMEVIEW ImageTool*").call([&] {
    QWidget* w = QApplication::activeWindow();
    for (auto* top : QApplication::topLevelWidgets())
      if (top->isVisible() && top->windowTitle().startsWith("FRAMEVIEW ImageTool")) w = top;
    ASSERT_NE(w, nullptr);
    auto* tabs = w->findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    for (int i = 1; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      QCoreApplication::processEvents();
      for (const std::string& t : texts_beyond_window(tabs->currentWidget())) beyond.push_back(t);
      for (auto* l : tabs->currentWidget()->findChildren<QLabel*>())
        seen = seen || l->text().toStdString() == long_line;
      if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
        w->grab().save(QString::fromStdString(std::string(keep) + "_header_page" + std::to_string(i) + ".png"));
    }
    tabs->setCurrentIndex(0);
  });
  gui::driver().menu("File > Exit");
  EXPECT_EQ(MAIN("", programs_), 0);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(beyond.empty()) << beyond.front();
}

TEST_F(ViewerWindow, PagesAndDialogsShowTheirTextsInFull) {
  fs::remove(folder_ / "s01f0001.kcd");
  std::ofstream(folder_ / "cal" / "detalign.vic") << "detzeroy 0.25\n";
  kcd_frames::write_frame_set(folder_.path(), "s01f0003", layout_);
  shown("FRAMEVIEW ImageTool*", "frameview_empty");
  gui::driver().file(folder_.file("s01f0003.kcd")).menu("File > Open KCD File ...");
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("Utilities > Image Info ...");
  shown("FRAMEVIEW ImageTool - Image Info", "image_info").close();
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("Utilities > CCD Calibration");
  shown("CCD Calibration", "calibration").press("&Cancel");
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("Display > Colour Intensity ...");
  shown("Set Colour Intensity", "colour_intensity").press("&Cancel");
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("Help > About FRAMEVIEW ImageTool ...");
  shown("About FRAMEVIEW ImageTool", "about").press("OK");
  gui::driver().wait_for("FRAMEVIEW ImageTool*").menu("File > Exit");
  EXPECT_EQ(MAIN("", programs_), 0);
}

}  // namespace
}  // namespace frameview
