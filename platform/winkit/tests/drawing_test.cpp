// Drawing into graphics regions: exact pixels, a picture that outlives covering and resizing, mouse
// callbacks and selections, pictures as files and on the clipboard.
#include "window_fixture.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/region.hpp"
#include "orvex_test/temp_folder.hpp"
#include "winkit/winkit.hpp"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
using namespace winkit;
using namespace winkit_test;

namespace {

// Its alpha is 255, so a pixel read straight from a picture is compared with it only after |
// 0xFF000000u.
const QRgb kWhite = qRgb(255, 255, 255);

// A modeless window holding one region; closed when it goes out of scope.
struct RegionWindow {
  int handle;
  int ctl = 0, result = 0;
  // A kind other than 0 picks the EX call, the only one of the two that is handed cb1 and cb2;
  // with kind 0 both callbacks are dropped. The option text goes through unread, so "white" is
  // merely the default background here.
  RegionWindow(int h, int width, int height, std::string_view options = "white", bool pivot = false,
               gui::Callback cb1 = nullptr, gui::Callback cb2 = nullptr, int kind = 0)
      : handle(h) {
    dlgkit::OVXOPENDIALOGBOXW("Region");
    if (pivot) dlgkit::OVXADDPIVOTW();
    if (kind)
      dlgkit::OVXOPENGRAPHICSWINDOWEXW(width, height, options, handle, kind, cb1, cb2);
    else
      dlgkit::OVXOPENGRAPHICSWINDOWW(width, height, options, handle);
    // Called with 2 the window stays open after the return, so a test can go on drawing; the
    // colour chooser test passes 0 instead and goes on only once its dialog has ended.
    dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
    pump(20);
  }
  // Putting 0 in ctl and handing it to WINDOWUPDATEINT is what closes the window; tests that open
  // a window without this struct do the same two steps by hand. The pump then lets Qt work through
  // the events of closing.
  ~RegionWindow() {
    ctl = 0;
    WINDOWUPDATEINT(ctl);
    pump(10);
  }
  // Looked up afresh at each call, so after a resize it gives the picture as it is now. The
  // pointer is not tested for null: the region must still be open.
  QImage& image() const { return *gui::region_image(handle); }
  // The alpha byte is forced to 255 so that comparing with a qRgb() value rests on red, green and
  // blue alone.
  QRgb at(int x, int y) const { return image().pixel(x, y) | 0xFF000000u; }
};

// The event goes straight to the region's widget and has been handled when this returns, so no
// pump is needed before looking at its effect. held means the buttons down after the event: a
// press passes LeftButton, a release NoButton. A move has no button of its own, only held ones.
void mouse(int region, QEvent::Type type, int x, int y, Qt::MouseButtons held) {
  QWidget* w = gui::region_widget(region);
  // In a helper a failed ASSERT leaves the helper only; the test that called it carries on.
  ASSERT_NE(w, nullptr);
  Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
  QMouseEvent e(type, QPointF(x, y), w->mapToGlobal(QPointF(x, y)), button, held, Qt::NoModifier);
  QApplication::sendEvent(w, &e);
}

// Both ends count, so a solid line from 0 to 99 gives 100.
int count_in_row(const RegionWindow& r, int y, int x0, int x1, QRgb colour) {
  int n = 0;
  for (int x = x0; x <= x1; ++x) n += r.at(x, y) == colour;
  return n;
}

// True when some pixel of the box (inclusive) is not white.
bool inked(const QImage& image, int x0, int y0, int x1, int y1) {
  // The box is cut to the picture first, so it may reach over an edge; a box wholly outside gives
  // false.
  for (int y = std::max(0, y0); y <= std::min(image.height() - 1, y1); ++y)
    for (int x = std::max(0, x0); x <= std::min(image.width() - 1, x1); ++x)
      if ((image.pixel(x, y) | 0xFF000000u) != kWhite) return true;
  return false;
}

class Drawing : public WindowTest {
 protected:
  // The line and text settings are made by calls that name no region, so what one test leaves,
  // such as a width of 5 or bold italic text, could reach the next one in the same program. Each
  // test therefore starts from these values.
  void SetUp() override {
    WindowTest::SetUp();
    SETLINESOLID();
    SETLINEWIDTH(1);
    SETTEXTATTRIBUTE(1, 1.0, 0, 0);
    BOLDFONT(0);
  }
};

TEST(Colours, PackedAsRedPlus256GreenPlus65536Blue) {
  // Worked out for the fourth row: 195 + 49920 + 12779520 = 12829635. In the last row 300 becomes
  // 255 and -5 becomes 0, which leaves 255 + 8388608 = 8388863.
  const std::array<std::tuple<int, int, int, int>, 6> cases = {{
      {255, 0, 0, 255},
      {0, 255, 0, 65280},
      {0, 0, 255, 16711680},
      {195, 195, 195, 195 + 195 * 256 + 195 * 65536},
      {255, 255, 255, 16777215},
      {300, -5, 128, 255 + 128 * 65536},  // components clamped into 0-255
  }};
  for (auto [r, g, b, v] : cases) {
    EXPECT_EQ(RGB(r, g, b), v) << r << ' ' << g << ' ' << b;
    int rr, gg, bb;
    EXTRGB(v, rr, gg, bb);
    // Unpacking gives back the clamped components, not the ones passed in: 300, -5, 128 returns as
    // 255, 0, 128.
    EXPECT_EQ(rr, std::clamp(r, 0, 255));
    EXPECT_EQ(gg, std::clamp(g, 0, 255));
    EXPECT_EQ(bb, std::clamp(b, 0, 255));
  }
}

// Inks that read on their background: the WCAG contrast ratio (relative luminance of sRGB, worked out here
// on its own) of at least 4.5:1, reached by darkening on a light background and lightening on a dark one,
// with the hue kept; a colour that reads already stays as it is.
TEST(Colours, ReadableInkStandsOutFromItsBackground) {
  // Each component is scaled to 0-1, taken off the sRGB curve and weighted; the weights add up to
  // 1, so black gives 0 and white 1. Grey 195 comes to about 0.546.
  const auto luminance = [](int colour) {
    int rgb[3];
    EXTRGB(colour, rgb[0], rgb[1], rgb[2]);
    double l[3];
    for (int i = 0; i < 3; ++i) {
      const double v = rgb[i] / 255.0;
      l[i] = v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    }
    return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
  };
  // The lighter colour always goes on top of the fraction, so the order of the arguments does not
  // matter. On grey 195, white reaches only 1.05 / 0.596, about 1.8, while black reaches 0.596 /
  // 0.05, about 11.9.
  const auto contrast = [&](int a, int b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
  };
  const int grey = RGB(195, 195, 195), black = RGB(0, 0, 0), white = RGB(255, 255, 255);
  // kept marks a colour that already reaches wanted and must come back unchanged. Rows that leave
  // wanted out are held to 4.5.
  struct Case {
    int colour, background;
    bool kept;
    double wanted = 4.5;
  };
  // The last row is kept only because its limit is 3: grey 100 on grey 195 has a contrast of about
  // 3.4, which would fall short of 4.5.
  const Case cases[] = {
      {white, grey, false},             // CONTOUR's older default text on its background
      {RGB(255, 255, 0), grey, false},  // its older positive contours and their key
      {black, grey, true},
      {RGB(0, 0, 255), grey, true},            // its older negative contours
      {RGB(0, 0, 128), black, false},          // navy on black
      {white, RGB(0, 128, 128), true},         // white spots on a teal
      {RGB(150, 150, 150), grey, false, 3.0},  // a dotted grid, a guide line
      {RGB(100, 100, 100), grey, true, 3.0},
  };
  for (const Case& c : cases) {
    const int ink = readable_ink(c.colour, c.background, c.wanted);
    EXPECT_GE(contrast(ink, c.background), c.wanted) << c.colour;
    // A kept colour skips the tightness check below, which it need not meet: black on grey is far
    // above 4.5 + 0.2.
    if (c.kept) {
      EXPECT_EQ(ink, c.colour);
      continue;
    }
    // As little as it takes: a little less change would not read.
    EXPECT_LT(contrast(ink, c.background), c.wanted + 0.2) << c.colour;
    int r0, g0, b0, r1, g1, b1;
    EXTRGB(c.colour, r0, g0, b0);
    EXTRGB(ink, r1, g1, b1);
    // Equal red and green must stay equal, give or take one step of rounding. That covers white,
    // the greys, yellow and navy, whose red and green are both 0.
    if (r0 == g0) {
      EXPECT_NEAR(r1, g1, 1) << c.colour;  // grey stays grey, yellow yellow
    }
    // Among the changed colours only yellow has no blue; darkening it must not bring any in.
    if (b0 == 0) {
      EXPECT_EQ(b1, 0) << c.colour;
    }
  }
}

// Every shape has a patch of the region to itself, so a wrong pixel points at one call. The table
// then pairs pixels on a shape's edge with the neighbours just past it, which catches a size that
// is off by one.
TEST_F(Drawing, ShapesCoverExactlyTheirPixels) {
  RegionWindow r(21, 160, 120);
  ASSERT_EQ(SELECTGRAPHICSOBJECT(21), 1);
  const int red = RGB(255, 0, 0), blue = RGB(0, 0, 255), green = RGB(0, 200, 0), black = RGB(0, 0, 0);
  // Both corners belong to the rectangle: it fills columns 10 to 19 and rows 10 to 19, ten by ten
  // pixels.
  FILLRECTANGLE(19, 14, 10, 10, red);  // corners in either order
  RECTANGLE(30, 10, 39, 19, blue);
  SETPIXEL(50, 5, green);
  SETPIXEL(-1, 5, green);  // outside: ignored
  DRAWLINE(60, 30, 70, 30, black);
  DRAWFILLEDELLIPSE(100, 50, 10, 6, red);
  // The triangle narrows downwards. At row 28 it spans only columns 129 to 131, so (122, 28) is
  // inside its bounding box yet must stay white.
  const std::array<int, 3> px = {120, 140, 130}, py = {10, 10, 30};
  DRAWFILLEDPOLYGON(px, py, 3, blue);
  CLEARSCREENAREA(0, 60, 9, 69, green);
  const std::array<int, 4> lx = {20, 40, 40, 60}, ly = {100, 100, 80, 80};
  DRAWPOLYLINE(lx, ly, 3, black);  // the fourth point is not taken
  DRAWELLIPSE(130, 90, 12, 8, blue);

  struct Pixel {
    int x, y;
    QRgb want;
    const char* what;
  };
  const Pixel pixels[] = {
      {10, 10, qRgb(255, 0, 0), "fill: first corner"},
      {19, 14, qRgb(255, 0, 0), "fill: last corner is included"},
      {20, 14, kWhite, "fill: one past x2"},
      {19, 15, kWhite, "fill: one past y2"},
      {9, 10, kWhite, "fill: one before x1"},
      {30, 10, qRgb(0, 0, 255), "outline: top left"},
      {39, 19, qRgb(0, 0, 255), "outline: bottom right"},
      {39, 10, qRgb(0, 0, 255), "outline: top right"},
      {40, 19, kWhite, "outline: one past the corner"},
      {35, 15, kWhite, "outline: inside is left alone"},
      {50, 5, qRgb(0, 200, 0), "pixel"},
      {51, 5, kWhite, "pixel: its neighbour"},
      {60, 30, qRgb(0, 0, 0), "line: start"},
      {70, 30, qRgb(0, 0, 0), "line: end point is drawn"},
      {71, 30, kWhite, "line: one past the end"},
      {59, 30, kWhite, "line: one before the start"},
      {65, 31, kWhite, "line: one pixel thick"},
      {100, 50, qRgb(255, 0, 0), "ellipse: centre"},
      {108, 50, qRgb(255, 0, 0), "ellipse: inside along a"},
      {112, 50, kWhite, "ellipse: beyond a"},
      {100, 58, kWhite, "ellipse: beyond b"},
      {130, 15, qRgb(0, 0, 255), "polygon: inside"},
      {122, 28, kWhite, "polygon: outside a slanted edge"},
      {0, 60, qRgb(0, 200, 0), "area: corner"},
      {9, 69, qRgb(0, 200, 0), "area: far corner"},
      {10, 69, kWhite, "area: one past"},
      {30, 100, qRgb(0, 0, 0), "polyline: first segment"},
      {40, 90, qRgb(0, 0, 0), "polyline: second segment"},
      {50, 80, kWhite, "polyline: only n points"},
      {142, 90, qRgb(0, 0, 255), "ellipse outline: end of a"},
      {130, 82, qRgb(0, 0, 255), "ellipse outline: end of b"},
      {130, 90, kWhite, "ellipse outline: inside is left alone"},
  };
  for (const Pixel& p : pixels) {
    EXPECT_EQ(r.at(p.x, p.y), p.want) << p.what << " at " << p.x << ',' << p.y;
  }
  int w = 0, h = 0;
  // The call names no region; the size it gives is that of the region selected above.
  GETGRAPHICALRESOLUTION(w, h);
  EXPECT_EQ(w, 160);
  EXPECT_EQ(h, 120);
}

TEST_F(Drawing, LineWidthAndStyle) {
  RegionWindow r(22, 120, 100);
  const QRgb black = qRgb(0, 0, 0);
  SETLINEDOTTED();
  DRAWLINE(0, 10, 99, 10, 0);
  // The bounds are wide on purpose: they ask for both ink and gaps along the 100 pixels without
  // fixing the dot pattern.
  const int dotted = count_in_row(r, 10, 0, 99, black);
  EXPECT_GT(dotted, 20);
  EXPECT_LT(dotted, 80);
  SETLINESOLID();
  DRAWLINE(0, 20, 99, 20, 0);
  EXPECT_EQ(count_in_row(r, 20, 0, 99, black), 100);
  // Five pixels centred on row 50 cover rows 48 to 52. Rows 47 and 53 are not looked at, which
  // leaves room for rounding at the edges.
  SETLINEWIDTH(5);
  DRAWLINE(10, 50, 60, 50, 0);
  for (int y = 48; y <= 52; ++y) EXPECT_EQ(r.at(30, y), black) << "row " << y;
  EXPECT_EQ(r.at(30, 46), kWhite);
  EXPECT_EQ(r.at(30, 54), kWhite);
}

TEST_F(Drawing, TextStandsOnItsBaselineAndTurns) {
  RegionWindow r(23, 200, 160);
  SCALEFONT(2.0);  // 26-pixel text
  // The point given is the left end of the baseline, not the top of the text, so the letters lie
  // above row 60. The check below it starts at row 62, leaving a row of leeway.
  DRAWSTRING("HHH   ", 20, 60, RGB(0, 0, 0));
  EXPECT_TRUE(inked(r.image(), 20, 60 - 26, 80, 60));  // the letters above the baseline
  EXPECT_FALSE(inked(r.image(), 0, 62, 199, 159));     // nothing below it ("H" has no descender)
  EXPECT_FALSE(inked(r.image(), 0, 0, 199, 60 - 30));  // nor above the text's height
  SETTEXTATTRIBUTE(1, 1.0, 90, 0);                     // upwards from the baseline point
  DRAWSTRING("HHHH", 150, 150, RGB(0, 0, 0));
  // After a quarter turn the text climbs from (150, 150) and the height of its letters runs along
  // x, to the left of column 150. The two checks after this keep the strips on either side of it
  // white.
  EXPECT_TRUE(inked(r.image(), 150 - 14, 150 - 45, 150, 150));
  EXPECT_FALSE(inked(r.image(), 152, 70, 199, 159));
  EXPECT_FALSE(inked(r.image(), 100, 70, 135, 159));
  DRAWSTRING("      ", 5, 5, 0);   // blank: nothing
  SETTEXTATTRIBUTE(0, 1.0, 0, 1);  // family kept, italic
  SELECTFONT("Courier New   ");    // a Windows name: drawn in whatever the system matches it with
  BOLDFONT(1);
  DRAWSTRING("x", 100, 20, RGB(0, 0, 0));
  EXPECT_TRUE(inked(r.image(), 100, 5, 115, 21));
}

TEST_F(Drawing, ClearScreenUsesTheRegionsBackground) {
  RegionWindow r(24, 50, 40, "black");
  EXPECT_EQ(r.at(25, 20), qRgb(0, 0, 0));
  // Yellow covers the whole 50 by 40 region first, so the black found afterwards must come from
  // CLEARSCREEN and not from the opening.
  FILLRECTANGLE(0, 0, 49, 39, RGB(255, 255, 0));
  CLEARSCREEN();
  for (auto [x, y] : {std::pair{0, 0}, {49, 39}, {25, 20}}) EXPECT_EQ(r.at(x, y), qRgb(0, 0, 0));
}

TEST_F(Drawing, DrawingGoesToTheChosenRegionElseTheLatest) {
  {
    int ctl = 0, result = 0, h1 = 31, h2 = 32;
    dlgkit::OVXOPENDIALOGBOXW("Two regions");
    dlgkit::OVXOPENGRAPHICSWINDOWW(40, 30, "white", h1);
    dlgkit::OVXOPENGRAPHICSWINDOWW(40, 30, "white", h2);
    dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
    // Region 32 was opened last, so red in 31 with 32 still white shows that an explicit choice
    // wins over the latest one.
    EXPECT_EQ(SELECTGRAPHICSOBJECT(31), 1);
    FILLRECTANGLE(0, 0, 39, 29, RGB(255, 0, 0));
    EXPECT_EQ(SELECTGRAPHICSOBJECT(99), 0);  // unknown: the choice stays
    SETPIXEL(1, 1, RGB(0, 0, 255));
    EXPECT_EQ(gui::region_image(31)->pixel(1, 1) | 0xFF000000u, qRgb(0, 0, 255));
    EXPECT_EQ(gui::region_image(31)->pixel(20, 20) | 0xFF000000u, qRgb(255, 0, 0));
    EXPECT_EQ(gui::region_image(32)->pixel(20, 20) | 0xFF000000u, kWhite);
    ctl = 0;
    WINDOWUPDATEINT(ctl);
    pump(10);
  }
  RegionWindow later(33, 20, 20);  // the chosen region has gone: the one opened last takes the drawing
  SETPIXEL(3, 3, RGB(0, 0, 255));
  EXPECT_EQ(later.at(3, 3), qRgb(0, 0, 255));
}

TEST_F(Drawing, ClickRunsBothChainedCallbacksWithReasonAndPosition) {
  std::vector<std::tuple<int, std::string, int, int, int>> seen;
  // Makes a callback that notes its number and what it can read while it runs. The number is
  // captured by value because the parameter is gone once the maker returns; seen is captured by
  // reference, so it is declared before the window and outlives it.
  auto cb = [&seen](int which) {
    return [&seen, which] {
      // The y position is asked for in lower case with trailing blanks: neither may matter to the
      // lookup.
      seen.emplace_back(which, CLEARWINSTRING("CALLBACK_REASON"), CLEARWININFO("GRAPHICS_MOUSE_X"),
                        CLEARWININFO("graphics_mouse_y  "), CLEARWININFO("GRAPHICS_MOUSE_FLAGS"));
      return 2;
    };
  };
  // The kind must not be 0 here, or RegionWindow would not pass the callbacks on. The first one
  // returns 2 and the second must still run.
  RegionWindow r(25, 200, 150, "white", false, cb(1), cb(2), 2);
  mouse(25, QEvent::MouseButtonPress, 10, 20, Qt::LeftButton);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], std::make_tuple(1, std::string("MOUSE_LEFT_CLICK"), 10, 20, 1));
  EXPECT_EQ(seen[1], std::make_tuple(2, std::string("MOUSE_LEFT_CLICK"), 10, 20, 1));
  // The reason can still be read after the callbacks have returned, and under this second spelling
  // of its name too.
  EXPECT_EQ(CLEARWINSTRING("CALL_BACK_REASON"), "MOUSE_LEFT_CLICK");
}

TEST_F(Drawing, PictureSurvivesCoveringAndResizingAndIsSavedAsBmpAndPng) {
  std::vector<std::pair<int, int>> sizes;
  // Sizes are noted for the RESIZE reason alone, so a run of the callback for anything else adds
  // nothing to the list.
  auto on_resize = [&sizes] {
    if (CLEARWINSTRING("CALLBACK_REASON") == "RESIZE")
      sizes.emplace_back(CLEARWININFO("GRAPHICS_WIDTH"), CLEARWININFO("GRAPHICS_DEPTH"));
    return 2;
  };
  RegionWindow r(26, 240, 160, "white,user_resize", true, on_resize, nullptr, 1);
  ASSERT_EQ(SELECTGRAPHICSOBJECT(26), 1);
  // Drawn here, in no paint event: the picture holds it.
  SETLINEWIDTH(3);
  DRAWLINE(10, 10, 200, 10, RGB(255, 0, 0));
  DRAWLINE(10, 10, 10, 140, RGB(0, 0, 255));
  SETLINEWIDTH(1);
  FILLRECTANGLE(100, 60, 139, 99, RGB(0, 160, 0));
  DRAWELLIPSE(190, 110, 30, 20, RGB(255, 0, 255));
  SCALEFONT(1.5);
  DRAWSTRING("Orvex", 40, 150, RGB(0, 0, 0));
  pump(30);

  QWidget* view = gui::region_widget(26);
  ASSERT_NE(view, nullptr);
  // Looks at one point on the red line, one on the blue line, one inside the green square and one
  // left blank. The coordinates stay the same after the resize, so the picture must grow to the
  // right and downwards without being scaled or shifted.
  auto check = [](const QImage& img, const char* when) {
    EXPECT_EQ(img.pixel(100, 10) | 0xFF000000u, qRgb(255, 0, 0)) << when;
    EXPECT_EQ(img.pixel(10, 100) | 0xFF000000u, qRgb(0, 0, 255)) << when;
    EXPECT_EQ(img.pixel(120, 80) | 0xFF000000u, qRgb(0, 160, 0)) << when;
    EXPECT_EQ(img.pixel(150, 40) | 0xFF000000u, kWhite) << when;
  };

  // Covered by another window and uncovered: the region repaints from its picture.
  {
    int ctl = 0, result = 0;
    dlgkit::OVXOPENDIALOGBOXW("Cover");
    // Placed at the region window's own position and larger than the region, so that it lies over
    // it.
    dlgkit::OVXSETPOSITIONW(view->window()->x(), view->window()->y());
    dlgkit::OVXWINDOWSIZEW(400, 300);
    dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
    pump(20);
    ctl = 0;
    WINDOWUPDATEINT(ctl);
    pump(20);
  }
  view->repaint();
  // grab() renders the widget, so this tests what is shown, while the check on r.image() tests the
  // stored picture.
  check(view->grab().toImage(), "after covering");

  // Made larger: the picture grows around what was drawn, and the callback hears of the new size.
  QWidget* host = view->window();
  host->resize(host->width() + 120, host->height() + 90);
  // The new size reaches the region through events, so the test spins until the picture has grown
  // both ways.
  ASSERT_TRUE(spin([&] { return r.image().width() > 240 && r.image().height() > 160; }));
  const int w = r.image().width(), h = r.image().height();
  ASSERT_FALSE(sizes.empty());
  // One resize may be reported in several steps; only the last report has to match the picture.
  EXPECT_EQ(sizes.back(), std::make_pair(w, h));
  check(r.image(), "after resizing");
  check(view->grab().toImage(), "shown after resizing");

  const orvex_test::TempFolder scratch("winkit-drawing");
  const fs::path& dir = scratch.path();
  const std::string bmp = (dir / "graph001.bmp").string(), png = (dir / "graph001.png").string();
  // The corners are inclusive, hence w - 1 and h - 1 for a picture of w by h.
  int dib = GETSCREENDIB(0, 0, w - 1, h - 1);
  ASSERT_GT(dib, 0);
  // Starts at -1 so that the 0 expected below can only have been written by the call.
  int error = -1;
  // The trailing blanks must not become part of the file name: the file is read back below under
  // the plain path.
  EXPORTBMP(dib, bmp + "   ", error);
  EXPECT_EQ(error, 0);
  export_picture(dib, png, error);
  EXPECT_EQ(error, 0);
  RELEASESCREENDIB(dib);
  EXPORTBMP(dib, bmp, error);  // released: nothing to write
  EXPECT_GT(error, 0);

  QImage from_bmp(QString::fromStdString(bmp), "BMP"), from_png(QString::fromStdString(png), "PNG");
  ASSERT_EQ(from_bmp.size(), QSize(w, h));
  ASSERT_EQ(from_png.size(), QSize(w, h));
  {
    // The header is read as raw bytes because a loaded QImage need not have the depth of the file.
    // Bytes 28 and 29 hold the depth, low byte first; the casts keep a byte above 127 from turning
    // negative.
    std::ifstream in(bmp, std::ios::binary);
    char header[30] = {};
    in.read(header, sizeof header);
    EXPECT_EQ(std::string(header, 2), "BM");
    EXPECT_EQ(static_cast<unsigned char>(header[28]) | static_cast<unsigned char>(header[29]) << 8,
              24);  // bits per pixel
  }
  check(from_bmp, "in the BMP file");
  check(from_png, "in the PNG file");
  EXPECT_TRUE(inked(from_png, 40, 150 - 20, 110, 150));  // the text

  // A folder that does not exist must be reported through error as a positive number.
  EXPORTBMP(GETSCREENDIB(0, 0, 9, 9), (dir / "no_such_folder" / "x.bmp").string(), error);
  EXPECT_GT(error, 0);
}

TEST_F(Drawing, BoxAndLineSelectionsFollowTheDrag) {
  RegionWindow r(27, 120, 100);
  int x1, y1, x2, y2;
  GETGRAPHICSSELECTEDAREA(x1, y1, x2, y2);
  EXPECT_EQ(std::make_tuple(x1, y1, x2, y2), std::make_tuple(0, 0, 0, 0));
  SETGRAPHICSSELECTION(1);
  // The press sets the first corner and the later positions move the second, so the drag gives 5,
  // 6, 30, 40.
  mouse(27, QEvent::MouseButtonPress, 5, 6, Qt::LeftButton);
  mouse(27, QEvent::MouseMove, 20, 25, Qt::LeftButton);
  mouse(27, QEvent::MouseMove, 30, 40, Qt::LeftButton);
  mouse(27, QEvent::MouseButtonRelease, 30, 40, Qt::NoButton);
  GETGRAPHICSSELECTEDAREA(x1, y1, x2, y2);
  EXPECT_EQ(std::make_tuple(x1, y1, x2, y2), std::make_tuple(5, 6, 30, 40));

  SETGRAPHICSSELECTION(2);
  // Dragged up and to the left, so the ends would come back swapped if they were sorted; a line
  // keeps its start first.
  mouse(27, QEvent::MouseButtonPress, 60, 50, Qt::LeftButton);
  mouse(27, QEvent::MouseMove, 40, 10, Qt::LeftButton);
  mouse(27, QEvent::MouseButtonRelease, 40, 10, Qt::NoButton);
  GETGRAPHICSSELECTEDAREA(x1, y1, x2, y2);
  EXPECT_EQ(std::make_tuple(x1, y1, x2, y2), std::make_tuple(60, 50, 40, 10));  // the line's two ends
  // (50, 30) is the midpoint of the line from (60, 50) to (40, 10), just where a band drawn into
  // the picture would show.
  EXPECT_EQ(r.at(50, 30), kWhite);  // the rubber band never touches the picture

  // With selection off a press and release change nothing, and the last line selected can still be
  // read.
  SETGRAPHICSSELECTION(0);
  mouse(27, QEvent::MouseButtonPress, 1, 2, Qt::LeftButton);
  mouse(27, QEvent::MouseButtonRelease, 3, 4, Qt::NoButton);
  GETGRAPHICSSELECTEDAREA(x1, y1, x2, y2);
  EXPECT_EQ(std::make_tuple(x1, y1, x2, y2), std::make_tuple(60, 50, 40, 10));
}

TEST_F(Drawing, RegionOpenedWithBoxSelectionSelectsWithoutBeingAsked) {
  // SETGRAPHICSSELECTION is not called here, so the box can only come from the option text.
  RegionWindow r(29, 120, 100, "grey,box_selection,full_mouse_input");
  mouse(29, QEvent::MouseButtonPress, 10, 12, Qt::LeftButton);
  mouse(29, QEvent::MouseMove, 50, 60, Qt::LeftButton);
  mouse(29, QEvent::MouseButtonRelease, 50, 60, Qt::NoButton);
  int x1, y1, x2, y2;
  GETGRAPHICSSELECTEDAREA(x1, y1, x2, y2);
  EXPECT_EQ(std::make_tuple(x1, y1, x2, y2), std::make_tuple(10, 12, 50, 60));
}

TEST_F(Drawing, ClipboardGetsThePixelsOfTheArea) {
  RegionWindow r(28, 60, 40);
  FILLRECTANGLE(0, 0, 4, 4, RGB(0, 0, 255));
  // Columns 0 to 9 and rows 0 to 7, ends included, make 10 by 8 pixels. The blue square ends at 4,
  // so (8, 6) must be white.
  COPYGRAPHICSTOCLIPBOARD(0, 0, 9, 7);
  QImage clip = QGuiApplication::clipboard()->image();
  ASSERT_EQ(clip.size(), QSize(10, 8));
  EXPECT_EQ(clip.pixel(2, 2) | 0xFF000000u, qRgb(0, 0, 255));
  EXPECT_EQ(clip.pixel(8, 6) | 0xFF000000u, kWhite);
}

TEST_F(Drawing, ColourChooserGivesTheColourOrMinusOne) {
  std::vector<int> results;
  // The presses are queued before the dialog opens, because the closing call with 0 does not
  // return until Done has ended it. Their order matters: the first chooser is answered with OK,
  // the second with Cancel.
  gui::driver().press("Choose").press("OK").press("Choose").press("Cancel").press("Done");
  int result = 0, ctl = 0, grey = 1;
  dlgkit::OVXOPENDIALOGBOXW("Colours");
  dlgkit::OVXBUTTONEXW("Choose", 8, 0, 1, 0, grey, [&results] {
    results.push_back(CHOOSE_COLOUR(RGB(10, 20, 30)));
    return 2;
  });
  dlgkit::OVXBUTTONW("Done", 8, 0);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  // OK without a change gives back the colour the chooser was opened with. -1 cannot be mistaken
  // for a colour, since packed colours run from 0 to 16777215.
  EXPECT_EQ(results, (std::vector<int>{RGB(10, 20, 30), -1}));
}

}  // namespace
