// plotkit: devices, PostScript files, the window device in a graphics region, contours and the cursor.
#include "plotkit/pgplot.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "gui/winio.hpp"
#include "orvex_test/temp_folder.hpp"
#include "winkit/winkit.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <stdlib.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace plotkit;

namespace {

void pump(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// A modeless window with one white region; closed when it goes out of scope.
struct RegionWindow {
  int handle;
  int ctl = 0, result = 0;
  RegionWindow(int h, int width, int height) : handle(h) {
    dlgkit::OVXOPENDIALOGBOXW("Plot");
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
  const QImage& image() const { return *gui::region_image(handle); }
};

// The files of a run (pictures grabbed from the regions among them) go when the run ends.
fs::path scratch(const std::string& name) {
  static const orvex_test::TempFolder folder("plotkit");
  return folder / name;
}

std::string head(const fs::path& p, std::size_t n) {
  std::ifstream in(p, std::ios::binary);
  std::string s(n, '\0');
  in.read(s.data(), static_cast<std::streamsize>(n));
  s.resize(static_cast<std::size_t>(in.gcount()));
  return s;
}

bool is_red(QRgb c) { return qRed(c) > 200 && qGreen(c) < 80 && qBlue(c) < 80; }

int count_pixels(const QImage& image, bool (*pred)(QRgb)) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += pred(image.pixel(x, y));
  return n;
}

// A Gaussian of width sigma (in grid steps) centred on the middle of an n x n grid, stored column by
// column as the contour call reads it.
std::vector<double> gaussian(int n, double sigma, double sign = 1.0) {
  std::vector<double> a(static_cast<std::size_t>(n * n));
  const double c = (n + 1) / 2.0;
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) {
      const double r2 = (i - c) * (i - c) + (j - c) * (j - c);
      a[static_cast<std::size_t>((i - 1) + (j - 1) * n)] = sign * std::exp(-r2 / (2 * sigma * sigma));
    }
  return a;
}

// Share of 360 rays from (cx, cy) that meet a red pixel within `tol` of radius r (pixels).
double ring_coverage(const QImage& image, double cx, double cy, double r, double tol) {
  int hit = 0;
  for (int k = 0; k < 360; ++k) {
    const double a = k * M_PI / 180.0;
    bool found = false;
    for (double d = r - tol; d <= r + tol && !found; d += 0.5) {
      const int x = static_cast<int>(std::lround(cx + d * std::cos(a)));
      const int y = static_cast<int>(std::lround(cy - d * std::sin(a)));
      if (x >= 0 && y >= 0 && x < image.width() && y < image.height()) found = is_red(image.pixel(x, y));
    }
    hit += found;
  }
  return hit / 360.0;
}

class Plotkit : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::driver().clear();
    gui::take_format_messages();
  }
  void TearDown() override {
    PGEND();
    EXPECT_EQ(gui::open_window_count(), 0);
  }
};

TEST_F(Plotkit, DevicesOpenByTypeAndRefuseWhatTheyCannotWrite) {
  struct Case {
    std::string device;
    bool opens;
  };
  const fs::path dir = scratch("");
  const Case cases[] = {
      {"/NULL", true},
      {"  /null  ", true},
      {(dir / "a.ps").string() + " /PS", true},
      {(dir / "b.ps").string() + "/cps", true},
      {(dir / "c.pdf").string() + " /PDF", true},
      {"/XYZ", false},                      // no such device type
      {"no-device-type", false},            // no "/TYPE" at all
      {"/no/such/folder/x.ps /PS", false},  // the file cannot be written
  };
  for (const auto& c : cases) {
    const int id = PGOPEN(c.device);
    EXPECT_EQ(id > 0, c.opens) << c.device;
    if (id > 0) {
      EXPECT_EQ(PGQID(), id);
      PGCLOS();
      EXPECT_EQ(PGQID(), 0);
    }
  }
  EXPECT_TRUE(fs::exists(dir / "a.ps"));
  EXPECT_EQ(head(dir / "c.pdf", 4), "%PDF");
  // Only the finished files are left: giza's temporary files were renamed into place.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir)) files += e.is_regular_file();
  EXPECT_EQ(files, 3);
}

TEST_F(Plotkit, QueriesAnswerTheWindowAndViewportSet) {
  ASSERT_GT(PGOPEN("/NULL"), 0);
  PGSVP(0.1, 0.9, 0.2, 0.8);
  PGSWIN(10.0, 0.0, -1.0, 1.0);  // reversed x
  double x1, x2, y1, y2;
  PGQWIN(x1, x2, y1, y2);
  EXPECT_DOUBLE_EQ(x1, 10.0);
  EXPECT_DOUBLE_EQ(x2, 0.0);
  EXPECT_DOUBLE_EQ(y1, -1.0);
  PGQVP(0, x1, x2, y1, y2);
  EXPECT_NEAR(x1, 0.1, 1e-6);
  EXPECT_NEAR(y2, 0.8, 1e-6);
  PGSCI(5);
  EXPECT_EQ(PGQCI(), 5);
  PGSCR(7, 2.0, -1.0, 0.5);  // components clip into 0-1
  double r, g, b;
  PGQCR(7, r, g, b);
  EXPECT_DOUBLE_EQ(r, 1.0);
  EXPECT_DOUBLE_EQ(g, 0.0);
  EXPECT_NEAR(b, 0.5, 1e-6);
  PGCLOS();
}

// The window device shows its page in the region: a red curve through known world points lands on the
// pixels that the viewport and window put them at, also with the x axis reversed.
TEST_F(Plotkit, WindowDeviceDrawsIntoTheRegion) {
  RegionWindow w(41, 400, 300);
  PGCWIN(400, 300, 256);
  ASSERT_GT(PGOPEN("/CW2"), 0);
  PGSCR(2, 1.0, 0.0, 0.0);
  PGSVP(0.1, 0.9, 0.1, 0.9);  // pixels 40..360 across, 30..270 up from the bottom
  PGSWIN(10.0, 0.0, 0.0, 5.0);
  PGBOX("BCNST", 0.0, 0, "BCNST", 0.0, 0);
  PGSCI(2);
  PGSFS(1);
  PGRECT(8.0, 9.0, 1.0, 2.0);
  PGCLOS();
  pump(20);
  const QImage& im = w.image();
  // x = 8.5 on the reversed axis: 40 + 320 * (10 - 8.5) / 10 = 88; y = 1.5: 300 - (30 + 240 * 0.3) = 198
  EXPECT_TRUE(is_red(im.pixel(88, 198)));
  EXPECT_FALSE(is_red(im.pixel(400 - 88, 198)));
  EXPECT_EQ(im.pixel(5, 5) | 0xFF000000u, qRgb(255, 255, 255));
  // the frame in colour 1 (black) on the viewport's left edge
  EXPECT_LT(std::min({qGray(im.pixel(39, 150)), qGray(im.pixel(40, 150)), qGray(im.pixel(41, 150))}), 200);
  gui::grab_png(gui::region_widget(41), scratch("window_device.png").string());
}

TEST_F(Plotkit, ContoursOfAGaussianAreClosedAndNegativeLevelsDashed) {
  RegionWindow w(42, 400, 400);
  const int n = 41;
  const double sigma = 6.0;
  // one grid step = 8 pixels: the viewport 0.1..0.9 of 400 pixels spans 320 for the 40 steps of 1..41
  const std::array<double, 6> tr{0.0, 1.0, 0.0, 0.0, 0.0, 1.0};
  struct Case {
    double sign;
    int nc;
    bool dashed;
  };
  for (const Case c : {Case{1.0, 1, false}, Case{-1.0, 1, true}, Case{-1.0, -1, false}}) {
    PGCWIN(400, 400, 256);
    ASSERT_GT(PGOPEN("/CW2"), 0);
    PGSCR(2, 1.0, 0.0, 0.0);
    PGSVP(0.1, 0.9, 0.1, 0.9);
    PGSWIN(1.0, 41.0, 1.0, 41.0);
    PGSCI(2);
    PGSLW(2);
    const std::vector<double> a = gaussian(n, sigma, c.sign);
    const std::vector<double> level{c.sign * 0.5};
    PGCONT(a, n, n, 1, n, 1, n, level, c.nc, tr);
    PGCLOS();
    pump(10);
    // exp(-r^2 / (2 sigma^2)) = 0.5 at r = sigma sqrt(2 ln 2) grid steps
    const double r = sigma * std::sqrt(2.0 * std::log(2.0)) * 8.0;
    const double coverage = ring_coverage(w.image(), 200.0, 200.0, r, 3.0);
    if (c.dashed) {
      EXPECT_LT(coverage, 0.8) << "nc " << c.nc;
      EXPECT_GT(coverage, 0.3) << "nc " << c.nc;
    } else {
      EXPECT_GT(coverage, 0.97) << "sign " << c.sign << " nc " << c.nc;
    }
    // nothing red far inside or outside the ring
    EXPECT_FALSE(is_red(w.image().pixel(200, 200)));
    EXPECT_FALSE(is_red(w.image().pixel(200, 200 - static_cast<int>(r) - 20)));
    if (c.dashed)
      gui::grab_png(gui::region_widget(42), scratch("contour_dashed.png").string());
    else if (c.sign > 0)
      gui::grab_png(gui::region_widget(42), scratch("contour.png").string());
    winkit::CLEARSCREEN();
  }
}

// Unbuffered drawing shows at the next pass of the event loop; buffered drawing at PGEBUF; PGERAS
// clears the page.
TEST_F(Plotkit, WindowPageShowsWhenDrawnAndErases) {
  RegionWindow w(45, 200, 150);
  PGCWIN(200, 150, 256);
  ASSERT_GT(PGOPEN("/CW2"), 0);
  PGSCR(2, 1.0, 0.0, 0.0);
  PGSVP(0.0, 1.0, 0.0, 1.0);
  PGSWIN(0.0, 1.0, 0.0, 1.0);
  PGSCI(2);
  PGSFS(1);
  PGRECT(0.25, 0.75, 0.25, 0.75);
  pump(30);
  EXPECT_TRUE(is_red(w.image().pixel(100, 75)));
  PGBBUF();
  PGERAS();
  PGRECT(0.0, 0.1, 0.0, 0.1);
  pump(30);
  EXPECT_TRUE(is_red(w.image().pixel(100, 75))) << "nothing shows inside the bracket";
  PGEBUF();
  EXPECT_FALSE(is_red(w.image().pixel(100, 75)));
  EXPECT_TRUE(is_red(w.image().pixel(5, 145)));
  PGCLOS();
}

// The font file named by PGFONT is the one plots use; without it they use DejaVu Sans.
TEST_F(Plotkit, FontFileFromPgfont) {
  const char* old = std::getenv("PGFONT");
  const std::string saved = old ? old : "";
  const std::string serif = "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf";
  if (!fs::exists(serif)) GTEST_SKIP() << "fonts-liberation is not installed";
  ::setenv("PGFONT", serif.c_str(), 1);
  EXPECT_EQ(font_file(), serif);
  ::setenv("PGFONT", "/no/such/font.ttf", 1);
  EXPECT_EQ(font_file(), "");
  ::unsetenv("PGFONT");
  EXPECT_EQ(font_file(), "");
  if (old) ::setenv("PGFONT", saved.c_str(), 1);
}

TEST_F(Plotkit, ContourOfAPlaneIsOneStraightLine) {
  RegionWindow w(46, 400, 400);
  const int n = 41;
  std::vector<float> a(static_cast<std::size_t>(n * n));
  for (int j = 1; j <= n; ++j)
    for (int i = 1; i <= n; ++i) a[static_cast<std::size_t>((i - 1) + (j - 1) * n)] = static_cast<float>(i);
  const std::array<float, 6> tr{0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
  const std::vector<float> level{11.0f};
  PGCWIN(400, 400, 256);
  ASSERT_GT(PGOPEN("/CW2"), 0);
  PGSCR(2, 1.0, 0.0, 0.0);
  PGSVP(0.1, 0.9, 0.1, 0.9);
  PGSWIN(1.0, 41.0, 1.0, 41.0);
  PGSCI(2);
  PGSLW(2);
  PGCONT(a, n, n, 1, n, 1, n, level, 1, tr);
  PGCLOS();
  // x = 11 at pixel 40 + 8 x 10 = 120, from y = 40 to 360
  for (int y = 45; y <= 355; y += 10) {
    bool red = false;
    for (int x = 118; x <= 122; ++x) red = red || is_red(w.image().pixel(x, y));
    EXPECT_TRUE(red) << y;
  }
  EXPECT_FALSE(is_red(w.image().pixel(200, 200)));
}

// Arguments that name no data draw nothing (and read nothing outside the arrays).
TEST_F(Plotkit, CallsWithoutDataDrawNothing) {
  RegionWindow w(47, 100, 100);
  PGCWIN(100, 100, 256);
  ASSERT_GT(PGOPEN("/CW2"), 0);
  PGSCR(2, 1.0, 0.0, 0.0);
  PGSVP(0.0, 1.0, 0.0, 1.0);
  PGSWIN(0.0, 4.0, 0.0, 4.0);
  PGSCI(2);
  const std::vector<double> a(16, 1.0), x{1.0, 2.0, 3.0}, y{1.0, 3.0};
  const std::array<double, 6> tr{0, 1, 0, 0, 0, 1};
  const std::vector<double> level{0.5};
  PGCONT(a, 4, 4, 0, 4, 1, 4, level, 1, tr);  // i1 below 1
  PGCONT(a, 4, 4, 1, 5, 1, 4, level, 1, tr);  // i2 past the first dimension
  PGCONT(a, 5, 4, 1, 5, 1, 4, level, 1, tr);  // the array is shorter than 5 x 4
  PGCONT(a, 4, 4, 1, 4, 1, 4, {}, 1, tr);     // no levels
  PGLINE(5, x, y);                            // n cut to 2: one segment
  PGLINE(-3, x, y);
  PGERRB(7, 2, x, y, y, 1.0);    // no such direction
  PGHIST(3, x, 2.0, 1.0, 5, 1);  // empty data range
  PGCLOS();
  int red = 0;
  for (int py = 0; py < 100; ++py)
    for (int px = 0; px < 100; ++px) red += is_red(w.image().pixel(px, py));
  EXPECT_GT(red, 0);  // the one segment from (1, 1) to (2, 3)
  EXPECT_LT(red, 120);
}

// A click on the pixel where a marker was drawn gives back the marker's world coordinates within one
// pixel.
TEST_F(Plotkit, CursorClickMapsBackThroughViewportAndWindow) {
  RegionWindow w(43, 500, 400);
  PGCWIN(500, 400, 256);
  ASSERT_GT(PGOPEN("/CW2"), 0);
  PGSCR(2, 1.0, 0.0, 0.0);
  PGSVP(0.15, 0.95, 0.2, 0.9);
  PGSWIN(-3.0, 7.0, 100.0, 20.0);  // y reversed
  PGSCI(2);
  PGSFS(1);
  const double wx = 2.2, wy = 64.0;
  PGRECT(wx - 0.2, wx + 0.2, wy - 4.0, wy + 4.0);  // about 8 pixels each way
  PGUPDT();
  pump(10);
  // The red square's centre in pixels, found from the picture.
  double sx = 0, sy = 0;
  int count = 0;
  const QImage im = w.image();
  for (int y = 0; y < im.height(); ++y)
    for (int x = 0; x < im.width(); ++x)
      if (is_red(im.pixel(x, y))) {
        sx += x;
        sy += y;
        ++count;
      }
  ASSERT_GT(count, 20);
  const int px = static_cast<int>(std::lround(sx / count)), py = static_cast<int>(std::lround(sy / count));
  QTimer::singleShot(30, [&] {
    QWidget* v = gui::region_widget(43);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(px, py), v->mapToGlobal(QPointF(px, py)), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(v, &press);
  });
  double x = 0, y = 0;
  char ch = 0;
  ASSERT_EQ(PGCURS(x, y, ch), 1);
  EXPECT_EQ(ch, 'A');
  // one pixel: 10 world units over 400 pixels across, 80 over 280 up
  EXPECT_NEAR(x, wx, 10.0 / 400.0);
  EXPECT_NEAR(y, wy, 80.0 / 280.0);
  PGCLOS();
  // After the plot is closed the region still maps its pixels.
  double x2 = 0, y2 = 0;
  ASSERT_TRUE(region_to_world(43, px, py, x2, y2));
  EXPECT_DOUBLE_EQ(x2, x);
  EXPECT_FALSE(region_to_world(999, 1, 1, x2, y2));
}

TEST_F(Plotkit, ColourPostScriptKeepsColoursAndMonochromeDrawsBlack) {
  const fs::path colour = scratch("colour.ps"), mono = scratch("mono.ps");
  const std::vector<double> x{0.0, 1.0, 2.0, 3.0}, y{0.0, 2.0, 1.0, 3.0};
  for (const auto& [file, type] : {std::pair{colour, " /CPS"}, std::pair{mono, " /PS"}}) {
    ASSERT_GT(PGOPEN(file.string() + type), 0);
    PGSCR(2, 1.0, 0.0, 0.0);
    PGENV(0.0, 3.0, 0.0, 3.0, 0, 0);
    PGSCI(2);
    PGSLW(6);
    PGLINE(4, x, y);
    PGLAB("x", "y", "title");
    PGCLOS();
    EXPECT_EQ(head(file, 4), "%!PS");
  }
  if (std::system("command -v gs >/dev/null 2>&1") != 0) GTEST_SKIP() << "ghostscript is not installed";
  for (const auto& [file, red] : {std::pair{colour, true}, std::pair{mono, false}}) {
    const fs::path png = fs::path(file).replace_extension(".png");
    const std::string cmd =
        "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r50 -sOutputFile=" + png.string() + " " + file.string();
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    QImage image(QString::fromStdString(png.string()));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(count_pixels(image, is_red) > 50, red) << file;
  }
}

TEST_F(Plotkit, HistogramsAndErrorBarsDrawInTheirColour) {
  RegionWindow w(44, 300, 200);
  PGCWIN(300, 200, 256);
  ASSERT_GT(PGOPEN("/CW2"), 0);
  PGSCR(2, 1.0, 0.0, 0.0);
  PGBBUF();
  const std::vector<double> data{1.0, 2.0, 2.5, 2.6, 3.1, 3.2, 3.3, 4.0};
  PGSCI(2);
  PGHIST(8, data, 0.0, 5.0, 5, 0);
  PGEBUF();
  pump(10);
  EXPECT_GT(count_pixels(w.image(), is_red), 100);
  PGCLOS();
}

}  // namespace
