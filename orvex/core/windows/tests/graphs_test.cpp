// The 2-D graph layer: tick labels, plot limits, pixel plots in a region, the graph window with its
// bitmap and PostScript files, and the hand-over of the graph colours to plotkit.
#include "orvex/core/graphs.hpp"

#include "orvex/core/ini_file.hpp"
#include "project_folder_fixture.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "gui/winio.hpp"
#include "plotkit/pgplot.hpp"
#include "winkit/winkit.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QSize>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::ProjectFolder;

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

QRgb qcolour(int rgb) { return qRgb(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

int count_colour(const QImage& image, QRgb c) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) | 0xFF000000u) == c;
  return n;
}

bool near_colour(QRgb a, QRgb b, int tol) {
  return std::abs(qRed(a) - qRed(b)) <= tol && std::abs(qGreen(a) - qGreen(b)) <= tol &&
         std::abs(qBlue(a) - qBlue(b)) <= tol;
}

TEST(Transcribe, TickLabelsByMagnitude) {
  struct Case {
    double v;
    int integer;
    const char* text;  // right-justified in 10 characters
  };
  const Case cases[] = {
      {5.0e-21, 0, "       0.0"},                               // below 1.0E-20: zero with one decimal
      {-5.0e-21, 0, "       0.0"}, {12345.6, 0, "     12346"},  // from 10000 up: the nearest integer
      {12345.6, 1, "     12346"},  {2.5, 1, "         3"},      // halves away from zero
      {-2.5, 1, "        -3"},     {1234.4, 0, "     1234."},   // 0 decimals, Fortran's F10.0 keeps the point
      {123.44, 0, "     123.4"},   {-7.126, 0, "     -7.13"},  {0.0123, 0, "     0.012"}, {0.0042, 0, "    0.0042"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TRANSCRIBE(c.v, c.integer), c.text) << c.v;
  }
  std::string label = "abcdefghijklmno";
  TRANSCRIBE(12345.6, label, 0);
  EXPECT_EQ(label, "     12346klmno");  // only the first 10 characters are written
  std::string shorter;
  TRANSCRIBE(1.5, shorter, 0);
  EXPECT_EQ(shorter, "      1.50");
}

TEST(GraphWindowSize, SeventyPercentOfTheScreen) {
  struct Case {
    int screen, w, h, ww, wh;
  };
  // 0.7 x 1000 = 700, 0.7 x 700 = 490; 1.02 x 700 = 714, 1.02 x 490 = 499.8 -> 500
  for (const Case c : {Case{1000, 700, 490, 714, 500}, Case{1280, 896, 627, 914, 640}, Case{800, 560, 392, 571, 400}}) {
    const GraphWindowSize g = graph_window_size(c.screen);
    EXPECT_EQ(g.region_width, c.w) << c.screen;
    EXPECT_EQ(g.region_height, c.h) << c.screen;
    EXPECT_EQ(g.window_width, c.ww) << c.screen;
    EXPECT_EQ(g.window_height, c.wh) << c.screen;
  }
  int sw = 0, sh = 0;
  winkit::GETWINDOWSIZE(sw, sh);
  SETGRAPHICSWINDOW();
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.width, graph_window_size(sw).region_width);
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.height, graph_window_size(sw).region_height);
}

// On a headless screen of fixed size 1000 x 750 (the offscreen platform's screen configuration), the
// graph window's region is 700 x 490. The platform is chosen when the program starts, so the check
// runs in a second run of this test program.
TEST(GraphWindowSize, RegionOnAThousandPixelScreen) {
  if (std::getenv("ORVEX_GRAPHS_SCREEN_CHILD")) {
    int sw = 0, sh = 0;
    winkit::GETWINDOWSIZE(sw, sh);
    ASSERT_EQ(sw, 1000);
    SETGRAPHICSWINDOW();
    EXPECT_EQ(GRAPH_WINDOW_REQUEST.width, 700);
    EXPECT_EQ(GRAPH_WINDOW_REQUEST.height, 490);
    QSize shown;
    gui::driver().clear();
    gui::driver().call([&] { shown = gui::region_image(gui::latest_region())->size(); }).key("Esc");
    OPENGRAPHICSWINDOW(
        "Graph", [] { return 2; }, [] { return 2; });
    EXPECT_EQ(shown, QSize(700, 490));
    return;
  }
  const orvex_test::TempFolder scratch("orvex-graphs-screen");
  const fs::path& dir = scratch.path();
  const fs::path config = dir / "screen.json";
  std::ofstream(config) << R"({"screens": [{"name": "S1", "x": 0, "y": 0, "width": 1000, "height": 750,)"
                        << R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  const std::string self = fs::read_symlink("/proc/self/exe").string();
  const std::string cmd = "ORVEX_GRAPHS_SCREEN_CHILD=1 QT_QPA_PLATFORM='offscreen:configfile=" + config.string() +
                          "' '" + self + "' --gtest_filter=GraphWindowSize.RegionOnAThousandPixelScreen > '" +
                          (dir / "out.txt").string() + "' 2>&1";
  const int status = std::system(cmd.c_str());
  const std::string out = test::read_file(dir / "out.txt");
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("[  PASSED  ] 1 test"), std::string::npos) << out;
}

TEST(PlotLimits, WidenedAboutTheCentre) {
  const std::vector<double> x{1.0, 3.0, 2.0}, y{-2.0, 6.0, 0.0};
  const std::array<double, 2> widen{1.2, 1.0};
  SETPLOTLIMITS(x, y, 3, widen);
  EXPECT_DOUBLE_EQ(PLOT_STATE.x_minimum, 0.8);  // centre 2, half-range 1.2
  EXPECT_DOUBLE_EQ(PLOT_STATE.x_maximum, 3.2);
  EXPECT_DOUBLE_EQ(PLOT_STATE.y_minimum, -2.0);
  EXPECT_DOUBLE_EQ(PLOT_STATE.y_maximum, 6.0);
}

// Ten round intervals that hold the data: worked out by hand (a step of 1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6
// or 8 times a power of ten, the smallest that covers the range from a multiple of itself).
TEST(PlotLimits, RoundedToTenRoundIntervals) {
  struct Case {
    double lo, hi, low, high;
  };
  const Case cases[] = {
      {0.0, 0.52, 0.0, 0.6},     // step 0.06
      {-1.41, 1.22, -1.5, 1.5},  // step 0.3
      {0.1, 1.0, 0.1, 1.1},      // step 0.1 (0.09 wanted), from the round lower limit itself
      {2.05, 2.37, 2.04, 2.44},  // step 0.04 (0.032 wanted)
      {-7.3, -2.1, -7.8, -1.8},  // step 0.6
      {5.0, 5.0, 5.0, 5.0},      // no range: left alone
  };
  for (const Case& c : cases) {
    const auto [low, high] = round_axis_limits(c.lo, c.hi);
    EXPECT_NEAR(low, c.low, 1e-12) << c.lo << " " << c.hi;
    EXPECT_NEAR(high, c.high, 1e-12) << c.lo << " " << c.hi;
  }
}

// The ten tick labels of an axis share one number of decimals, the fewest that write each tick exactly
// (worked out by hand from lo + j (hi - lo) / 10); a tick at zero has no sign.
TEST(PlotLimits, TickLabelsOfAnAxisShareTheirDecimals) {
  struct Case {
    double lo, hi;
    int integer;
    std::array<const char*, 10> labels;
  };
  const Case cases[] = {
      // A Wilson plot's (sin theta / lambda)^2 after rounding: a step of 0.15.
      {0.0, 1.5, 0, {"0.00", "0.15", "0.30", "0.45", "0.60", "0.75", "0.90", "1.05", "1.20", "1.35"}},
      {0.0, 0.3, 0, {"0.00", "0.03", "0.06", "0.09", "0.12", "0.15", "0.18", "0.21", "0.24", "0.27"}},
      // Its ln(<Fo^2>/sum f^2) below zero, through zero.
      {-3.0, 1.0, 0, {"-3.0", "-2.6", "-2.2", "-1.8", "-1.4", "-1.0", "-0.6", "-0.2", "0.2", "0.6"}},
      {-1.5, 1.5, 0, {"-1.5", "-1.2", "-0.9", "-0.6", "-0.3", "0.0", "0.3", "0.6", "0.9", "1.2"}},
      {0.0, 100.0, 0, {"0", "10", "20", "30", "40", "50", "60", "70", "80", "90"}},
      {0.0, 25.0, 0, {"0.0", "2.5", "5.0", "7.5", "10.0", "12.5", "15.0", "17.5", "20.0", "22.5"}},
      // Limits that were not rounded: one decimal beyond the step's first digit.
      {0.0, 1.234, 0, {"0.00", "0.12", "0.25", "0.37", "0.49", "0.62", "0.74", "0.86", "0.99", "1.11"}},
      {0.0, 50000.0, 0, {"0", "5000", "10000", "15000", "20000", "25000", "30000", "35000", "40000", "45000"}},
      {0.0, 10.0, 1, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
  };
  for (const Case& c : cases) {
    const std::array<std::string, 10> labels = axis_tick_labels(c.lo, c.hi, c.integer);
    for (std::size_t j = 0; j < 10; ++j) EXPECT_EQ(labels[j], c.labels[j]) << c.lo << " " << c.hi << " tick " << j;
  }
}

TEST(Colours, PaletteAndPlotkitHandOver) {
  EXPECT_EQ(R_RGBCOL(1), winkit::RGB(0, 0, 180));
  EXPECT_EQ(R_RGBCOL(6), winkit::RGB(165, 120, 50));
  EXPECT_EQ(R_RGBCOL(16), winkit::RGB(0, 0, 0));
  EXPECT_THROW(R_RGBCOL(17), std::out_of_range);
  double r, g, b;
  RGBCONV(255, 128, 0, r, g, b);
  EXPECT_DOUBLE_EQ(r, 255.0 / 256.0);  // divided by 256, not 255
  EXPECT_DOUBLE_EQ(g, 0.5);
  EXPECT_DOUBLE_EQ(b, 0.0);
  const PlotState saved = PLOT_STATE;
  REMAPCOLOUR(graph_colour::Curve, 12);
  EXPECT_EQ(PLOT_STATE.colour(graph_colour::Curve), winkit::RGB(255, 0, 0));
  PLOT_STATE.colour(graph_colour::Background) = winkit::RGB(195, 195, 195);
  ASSERT_GT(plotkit::PGOPEN("/NULL"), 0);
  for (int mono : {0, 1}) {
    SETPGPLOTCOLOURS(mono);
    plotkit::PGQCR(0, r, g, b);
    EXPECT_NEAR(r, 195.0 / 256.0, 1e-6) << "the background keeps its colour";
    plotkit::PGQCR(2, r, g, b);
    EXPECT_NEAR(r, mono ? 0.0 : 255.0 / 256.0, 1e-6);
  }
  plotkit::PGCLOS();
  PLOT_STATE = saved;
}

// A modeless window with one white region, the current drawing surface; closed when it goes out of scope.
struct RegionWindow {
  int handle;
  int ctl = 0, result = 0;
  RegionWindow(int h, int width, int height) : handle(h) {
    dlgkit::OVXOPENDIALOGBOXW("Pixel plot");
    dlgkit::OVXOPENGRAPHICSWINDOWW(width, height, "white", handle);
    dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
    pump(20);
    winkit::SELECTGRAPHICSOBJECT(handle);
  }
  ~RegionWindow() {
    ctl = 0;
    winkit::WINDOWUPDATEINT(ctl);
    pump(10);
  }
  QRgb at(int x, int y) const { return gui::region_image(handle)->pixel(x, y) | 0xFF000000u; }
  const QImage& image() const { return *gui::region_image(handle); }
};

class PixelPlot : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = PLOT_STATE;
    PLOT_STATE.colour(graph_colour::DataPoints) = winkit::RGB(0, 0, 255);
    PLOT_STATE.colour(graph_colour::Curve) = winkit::RGB(255, 0, 0);
    PLOT_STATE.colour(graph_colour::Axes) = winkit::RGB(0, 128, 0);
    PLOT_STATE.colour(graph_colour::AxisText) = winkit::RGB(0, 0, 0);
    PLOT_STATE.colour(graph_colour::Title) = winkit::RGB(0, 0, 0);
    PLOT_STATE.x_minimum = 0.0;
    PLOT_STATE.x_maximum = 10.0;
    PLOT_STATE.y_minimum = 0.0;
    PLOT_STATE.y_maximum = 5.0;
    winkit::SETLINESOLID();
    winkit::SETLINEWIDTH(1);
  }
  void TearDown() override { PLOT_STATE = saved_; }
  PlotState saved_;
};

// 640 x 480: margin 64, plot 576 across from x = 64, 416 down to y = 416.
TEST_F(PixelPlot, PointsAreClippedMappedAndMarked) {
  RegionWindow w(61, 640, 480);
  std::vector<double> x{-1.0, 5.0, 7.5}, y{2.5, 9.0, 1.0};
  const std::array<std::string, 3> none{"", "", ""};
  WINPLOT(x, y, 3, none, 640, 480, 2, 0, 3);  // filled circles of radius near(4 x 640 / 640) = 4
  pump(10);
  EXPECT_DOUBLE_EQ(x[0], 0.0);  // clipped into the limits, written back
  EXPECT_DOUBLE_EQ(y[1], 5.0);
  const QRgb blue = qRgb(0, 0, 255);
  EXPECT_EQ(w.at(64, 480 - 64 - 208), blue);           // (0, 2.5)
  EXPECT_EQ(w.at(64 + 288, 0), blue);                  // (5, 5): the top edge
  EXPECT_EQ(w.at(64 + 432, 480 - 64 - 83), blue);      // (7.5, 1): 416 x 0.2 = 83.2
  EXPECT_NE(w.at(64 + 432 + 6, 480 - 64 - 83), blue);  // beyond the radius
  // Three blank texts: no axes, no ticks.
  EXPECT_EQ(count_colour(w.image(), qRgb(0, 128, 0)), 0);
}

TEST_F(PixelPlot, AxesTicksAndLabelsOnlyWithTexts) {
  RegionWindow w(62, 640, 480);
  std::vector<double> x{0.0, 10.0}, y{0.0, 5.0};
  WINPLOT(x, y, 2, {"Title", "x label", "y label"}, 640, 480, 1, 0, 1);
  pump(10);
  const QRgb green = qRgb(0, 128, 0), red = qRgb(255, 0, 0);
  EXPECT_EQ(w.at(300, 416), green);           // x axis at y = 480 - 64
  EXPECT_EQ(w.at(64, 220), green);            // y axis at x = 64, between two tick labels
  EXPECT_EQ(w.at(64 + 58, 416 + 5), green);   // tick j = 1 at 64 + near(57.6), 10 long
  EXPECT_EQ(w.at(64 + 288, 416 - 208), red);  // the curve through the middle
}

// Where the axis texts land, on a Wilson plot's range (all y values negative): every x tick label centred
// under its tick, every y tick label right-aligned beside its tick (minus signs and all), the y title
// whole and centred along the axis, nothing cut at the region's edges. 640 x 480: m = 64, x ticks every
// 58 pixels from 64, y ticks every 42 pixels up from 416, tick length 10, label offset 4.
TEST_F(PixelPlot, TickLabelsSitUnderAndBesideTheirTicks) {
  PLOT_STATE.x_minimum = 0.0;
  PLOT_STATE.x_maximum = 0.5;
  PLOT_STATE.y_minimum = -4.33;
  PLOT_STATE.y_maximum = -2.42;
  RegionWindow w(66, 640, 480);
  AXESXY(640, 480, 64, {" ", "(sin(theta)/lambda)**2", "cumulative probability distribution N(z)"}, 0);
  pump(10);
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG")) w.image().save(QString(keep) + "_axes.png");
  struct Extent {
    int x0 = 1 << 20, x1 = -1, y0 = 1 << 20, y1 = -1;
    bool any() const { return x1 >= 0; }
  };
  auto extent = [&](int xa, int xb, int ya, int yb) {
    Extent e;
    for (int y = std::max(ya, 0); y <= std::min(yb, 479); ++y)
      for (int x = std::max(xa, 0); x <= std::min(xb, 639); ++x)
        if (const QRgb c = w.at(x, y); qRed(c) < 100 && qGreen(c) < 100 && qBlue(c) < 100) {  // text, antialiased
          e.x0 = std::min(e.x0, x), e.x1 = std::max(e.x1, x);
          e.y0 = std::min(e.y0, y), e.y1 = std::max(e.y1, y);
        }
    return e;
  };
  // x tick labels: below the ticks (which end at y = 426), above the axis title.
  for (int j = 0; j <= 9; ++j) {
    const int tick = 64 + 58 * j;
    const Extent e = extent(tick - 28, tick + 28, 427, 452);
    ASSERT_TRUE(e.any()) << "x tick " << j;
    EXPECT_LE(std::abs((e.x0 + e.x1) / 2 - tick), 3) << "x tick " << j << " label from " << e.x0 << " to " << e.x1;
  }
  // y tick labels: right-aligned 4 pixels left of the ticks (which start at x = 54), every one drawn.
  int labels_left = 54;
  for (int j = 0; j <= 9; ++j) {
    const int tick = 416 - 42 * j;
    const Extent e = extent(16, 53, tick - 9, tick + 9);
    ASSERT_TRUE(e.any()) << "y tick " << j;
    EXPECT_GE(e.x1, 45) << "y tick " << j;
    EXPECT_LE(e.x1, 50) << "y tick " << j;
    EXPECT_LE(std::abs((e.y0 + e.y1) / 2 - tick), 3) << "y tick " << j;
    labels_left = std::min(labels_left, e.x0);
  }
  // The y title, turned, in the left edge of the margin, clear of the labels: whole and centred on the axis.
  const Extent title = extent(0, labels_left - 1, 0, 479);
  ASSERT_TRUE(title.any());
  EXPECT_GE(labels_left, 16);
  EXPECT_GT(title.y0, 0);
  EXPECT_LT(title.y1, 416);
  EXPECT_LE(std::abs((title.y0 + title.y1) / 2 - 208), 6) << title.y0 << ".." << title.y1;
  EXPECT_GT(title.y1 - title.y0, 200);  // it runs along the axis, not across
  // The x title, centred under the plot and inside the region.
  const Extent x_title = extent(64, 639, 455, 479);
  ASSERT_TRUE(x_title.any());
  EXPECT_LT(x_title.y1, 479);
  EXPECT_LE(std::abs((x_title.x0 + x_title.x1) / 2 - 352), 6);
}

// Text written after the axes runs across in the standard size whichever texts were given: only the
// axis texts are turned and scaled. The reference is the same text drawn with the standard attribute
// on a region where no axes were drawn.
TEST_F(PixelPlot, TextAfterTheAxesIsStandardAndAcross) {
  const int magenta = winkit::RGB(255, 0, 255);
  struct Box {
    int x0 = 640, x1 = -1, y0 = 480, y1 = -1;
  };
  auto ink_of = [&](const RegionWindow& w) {
    Box b;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (w.at(x, y) == qcolour(magenta)) {
          b.x0 = std::min(b.x0, x);
          b.x1 = std::max(b.x1, x);
          b.y0 = std::min(b.y0, y);
          b.y1 = std::max(b.y1, y);
        }
    return b;
  };
  Box reference;
  {
    RegionWindow w(64, 640, 480);
    winkit::SETTEXTATTRIBUTE(1, 1.0, 0, 0);
    winkit::DRAWSTRING("WWWWWWWW", 200, 150, magenta);
    pump(10);
    reference = ink_of(w);
  }
  ASSERT_GT(reference.x1 - reference.x0, 3 * (reference.y1 - reference.y0));  // eight letters across
  const std::array<std::array<std::string, 3>, 4> cases{
      {{" ", "x label", "y label"}, {"Title", "x label", "y label"}, {" ", " ", "y label"}, {"Title", " ", " "}}};
  for (const auto& texts : cases) {
    RegionWindow w(65, 640, 480);
    winkit::SETTEXTATTRIBUTE(2, 3.0, 90, 1);  // whatever the caller had before
    AXESXY(640, 480, 64, texts, 0);
    winkit::DRAWSTRING("WWWWWWWW", 200, 150, magenta);
    pump(10);
    const Box b = ink_of(w);
    EXPECT_EQ(b.x0, reference.x0) << texts[0] << '|' << texts[1] << '|' << texts[2];
    EXPECT_EQ(b.x1, reference.x1) << texts[0] << '|' << texts[1] << '|' << texts[2];
    EXPECT_EQ(b.y0, reference.y0) << texts[0] << '|' << texts[1] << '|' << texts[2];
    EXPECT_EQ(b.y1, reference.y1) << texts[0] << '|' << texts[1] << '|' << texts[2];
  }
}

TEST_F(PixelPlot, MarkerTypesAndBars) {
  RegionWindow w(63, 640, 480);
  const int c = winkit::RGB(255, 0, 0);
  DRAWMARKER(100, 100, 640, 7, c);  // 7 - 5 = 2: the outline of a square of half-size 4
  DRAWMARKER(200, 100, 640, 0, c);  // nothing
  pump(10);
  EXPECT_EQ(w.at(104, 100), qRgb(255, 0, 0));
  EXPECT_EQ(w.at(100, 100), qRgb(255, 255, 255));
  EXPECT_EQ(w.at(200, 100), qRgb(255, 255, 255));
  // Nine points make eight bars; the eighth takes palette entry 1 again.
  std::vector<int> px, py;
  for (int i = 0; i < 9; ++i) {
    px.push_back(100 + 50 * i);
    py.push_back(200);
  }
  PLOTGRAPH(px, py, 9, 0, 0, 3, 640, 480, 0);
  pump(10);
  EXPECT_EQ(w.at(125, 300), qcolour(R_RGBCOL(1)));
  EXPECT_EQ(w.at(425, 300), qcolour(R_RGBCOL(7)));
  EXPECT_EQ(w.at(475, 300), qcolour(R_RGBCOL(1)));
  EXPECT_EQ(w.at(150, 300), qRgb(0, 0, 0));  // outlines in entry 16
}

// The graph window with a module's redraw callback: a Wilson-like plot saved as a bitmap and as colour
// PostScript.
class GraphWindow : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_tables_ = COLOUR_TABLES;
    saved_request_ = GRAPH_WINDOW_REQUEST;
    COLOUR_TABLES.graph = {winkit::RGB(0, 0, 255), winkit::RGB(255, 0, 0), winkit::RGB(255, 255, 255),
                           winkit::RGB(0, 0, 0),   winkit::RGB(0, 0, 0),   winkit::RGB(0, 0, 0)};
    gui::driver().clear();
    gui::driver().set_timeout(8000);
  }
  void TearDown() override {
    COLOUR_TABLES = saved_tables_;
    GRAPH_WINDOW_REQUEST = saved_request_;
    ProjectFolder::TearDown();
  }
  ColourTables saved_tables_;
  GraphWindowRequest saved_request_;
};

// ln(<I>/sum f^2) against (sin theta / lambda)^2: a straight line of slope -2B, with scatter.
int wilson_redraw() {
  GraphWindowRequest& r = GRAPH_WINDOW_REQUEST;
  r.title = "Wilson plot";
  r.x_label = "(sin(theta)/lambda)**2";
  r.y_label = "ln(<I>/sum f**2)";
  int mono = 0;
  if (open_graph_plot(mono) <= 0) return 2;
  std::vector<double> s2, fit, obs;
  for (int i = 0; i <= 20; ++i) {
    const double s = 0.02 * i;
    s2.push_back(s);
    fit.push_back(0.5 - 2.0 * 3.0 * s);
    obs.push_back(fit.back() + 0.08 * std::sin(7.0 * i));
  }
  plotkit::PGSVP(0.1, 0.9, 0.12, 0.9);
  plotkit::PGSWIN(0.0, 0.4, -2.0, 1.0);
  plotkit::PGSLW(r.postscript_file.empty() ? 1 : 4);
  plotkit::PGSCI(4);
  plotkit::PGBOX("BCNST", 0.0, 0, "BCNST", 0.0, 0);
  plotkit::PGSCI(5);
  plotkit::PGSCH(1.2);
  plotkit::PGLAB(r.x_label, r.y_label, r.title);
  plotkit::PGSCI(2);
  plotkit::PGSLW(r.postscript_file.empty() ? 3 : 8);
  plotkit::PGLINE(static_cast<int>(s2.size()), s2, fit);
  plotkit::PGSCI(1);
  plotkit::PGPT(static_cast<int>(s2.size()), s2, obs, 17);
  close_graph_plot();
  return 2;
}

TEST_F(GraphWindow, WilsonPlotOnScreenAsBitmapAndAsColourPostScript) {
  GRAPH_WINDOW_REQUEST.width = 700;
  GRAPH_WINDOW_REQUEST.height = 490;
  const fs::path shot = folder_ / "window.png";
  std::string status_after_ps, file_after_ps, flag_after_ps;
  gui::driver()
      .key("Enter")
      .grab(shot.string())
      .menu("File > Save as BMP file")
      .pause(2300)  // the status shows the file's name for 2 seconds
      .menu("File > Save as PostScript File > Colour")
      .pause(2300)
      .call([&] {
        status_after_ps = GRAPH_WINDOW_REQUEST.status;
        file_after_ps = GRAPH_WINDOW_REQUEST.postscript_file;
        flag_after_ps = GRAPH_WINDOW_REQUEST.colour_flag;
      })
      .key("Esc");
  OPENGRAPHICSWINDOW("Wilson Plot", wilson_redraw, [] { return print_graph(wilson_redraw); });
  for (const auto& e : gui::driver().take_errors()) ADD_FAILURE() << e;

  // the window's colours came from GraphTable
  EXPECT_EQ(PLOT_STATE.colour(graph_colour::Curve), winkit::RGB(255, 0, 0));
  EXPECT_EQ(status_after_ps, std::string(graph_start_text));
  EXPECT_EQ(file_after_ps, "");
  EXPECT_EQ(flag_after_ps, "n");

  QImage bmp(QString::fromStdString((folder_ / "graph001.bmp").string()));
  ASSERT_FALSE(bmp.isNull());
  EXPECT_EQ(bmp.width(), 700);
  EXPECT_EQ(bmp.height(), 490);
  int red = 0, blue = 0;
  for (int y = 0; y < bmp.height(); ++y)
    for (int x = 0; x < bmp.width(); ++x) {
      red += near_colour(bmp.pixel(x, y), qRgb(255, 0, 0), 40);
      blue += near_colour(bmp.pixel(x, y), qRgb(0, 0, 255), 40);
    }
  EXPECT_GT(red, 500) << "the fitted line";
  EXPECT_GT(blue, 100) << "the observed points";
  // the line runs from (0, 0.5) to (0.4, -1.9): its middle (0.2, -0.7) is at pixel x = 70 + 0.5 x 560,
  // y = 490 - (0.12 + 0.78 x 1.3 / 3) x 490
  const int mx = 70 + 280, my = static_cast<int>(std::lround(490 - (0.12 + 0.78 * 1.3 / 3.0) * 490));
  bool on_line = false;
  for (int dy = -3; dy <= 3; ++dy) on_line = on_line || near_colour(bmp.pixel(mx, my + dy), qRgb(255, 0, 0), 60);
  EXPECT_TRUE(on_line);

  const fs::path ps = folder_ / "graph001.ps";
  ASSERT_TRUE(fs::exists(ps));
  EXPECT_EQ(test::read_file(ps).substr(0, 4), "%!PS");
  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "ghostscript is not installed";
  const fs::path png = folder_ / "graph001-ps.png";
  const std::string cmd =
      "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r40 -sOutputFile=" + png.string() + " " + ps.string();
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage page(QString::fromStdString(png.string()));
  ASSERT_FALSE(page.isNull());
  int red_ps = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) red_ps += near_colour(page.pixel(x, y), qRgb(255, 0, 0), 60);
  EXPECT_GT(red_ps, 100) << "the curve in the PostScript page";
}

// Printing renders the plot at the page's resolution, in black, and puts width, height and the
// printing flag back afterwards.
TEST_F(GraphWindow, PrintRendersThePlotOnThePageInBlack) {
  GRAPH_WINDOW_REQUEST.width = 600;
  GRAPH_WINDOW_REQUEST.height = 420;
  const fs::path pdf = folder_ / "printed.pdf";
  int printing_seen = 0, width_seen = 0;
  auto redraw = [&] {
    printing_seen = std::max(printing_seen, GRAPH_WINDOW_REQUEST.printing);
    width_seen = std::max(width_seen, GRAPH_WINDOW_REQUEST.width);
    return wilson_redraw();
  };
  gui::driver().file(pdf.string()).menu("File > Print Screen").pause(2300).key("Esc");
  OPENGRAPHICSWINDOW("Wilson Plot", redraw, [&] { return print_graph(redraw); });
  for (const auto& e : gui::driver().take_errors()) ADD_FAILURE() << e;
  EXPECT_EQ(printing_seen, 1);
  EXPECT_GT(width_seen, 600);  // the printer's page is larger than the region
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.width, 600);
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.height, 420);
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.printing, 0);
  ASSERT_TRUE(fs::exists(pdf));
  EXPECT_EQ(test::read_file(pdf).substr(0, 4), "%PDF");
  if (std::system("command -v pdftoppm >/dev/null 2>&1") != 0) GTEST_SKIP() << "poppler-utils are not installed";
  const std::string cmd =
      "pdftoppm -r 30 -png -singlefile '" + pdf.string() + "' '" + (folder_ / "printed").string() + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  QImage page(QString::fromStdString((folder_ / "printed.png").string()));
  ASSERT_FALSE(page.isNull());
  int dark = 0, red = 0;
  for (int y = 0; y < page.height(); ++y)
    for (int x = 0; x < page.width(); ++x) {
      dark += qGray(page.pixel(x, y)) < 80;
      red += near_colour(page.pixel(x, y), qRgb(255, 0, 0), 80);
    }
  EXPECT_GT(dark, 100);
  EXPECT_EQ(red, 0);
}

TEST_F(GraphWindow, GraphFileNamesTakeTheFirstFreeNumber) {
  write(folder_ / "graph001.ps", "x");
  write(folder_ / "graph002.ps", "x");
  std::string name;
  GRFILE(name);
  EXPECT_EQ(name, (folder_ / "graph003.ps").string());
  EXPECT_EQ(next_graph_file(".bmp"), (folder_ / "graph001.bmp").string());
  // All 999 taken: no name, and the next redraw draws on the screen.
  for (int i = 3; i <= 999; ++i) {
    std::string number = std::to_string(i);
    number.insert(0, 3 - number.size(), '0');
    write(folder_ / ("graph" + number + ".ps"), "");
  }
  GRFILE(name);
  EXPECT_EQ(name, "");
  EXPECT_EQ(F_GRPS2(), 2);
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.postscript_file, "");
  EXPECT_EQ(GRAPH_WINDOW_REQUEST.status, "Cannot write more than 999 PS files!");
}

// A colour chosen in the Display menu goes into PLOT_STATE and GraphTable, and the plot is redrawn.
TEST_F(GraphWindow, DisplayColourChangesGraphColourAndGraphTable) {
  GRAPH_WINDOW_REQUEST.width = 300;
  GRAPH_WINDOW_REQUEST.height = 200;
  int redraws = 0;
  auto redraw = [&] {
    ++redraws;
    return 2;
  };
  gui::driver()
      .menu("Display > Colours > Curve")
      .call([] {
        auto* dialog = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        dialog->setCurrentColor(QColor(0, 200, 0));
        dialog->accept();
      })
      .key("Esc");
  OPENGRAPHICSWINDOW("Colours", redraw, [] { return 2; });
  for (const auto& e : gui::driver().take_errors()) ADD_FAILURE() << e;
  EXPECT_EQ(PLOT_STATE.colour(graph_colour::Curve), winkit::RGB(0, 200, 0));
  EXPECT_EQ(COLOUR_TABLES.graph[1], winkit::RGB(0, 200, 0));
  EXPECT_EQ(COLOUR_TABLES.graph[0], winkit::RGB(0, 0, 255)) << "the other colours stay";
  EXPECT_GE(redraws, 1);
}

}  // namespace
}  // namespace orvex
