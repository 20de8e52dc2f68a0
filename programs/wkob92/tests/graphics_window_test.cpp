// wkob92's graphics window driven headless: the palette and the logical-to-pixel rules; the requests
// checked on the pixels they leave in the region (colours from the palette table, positions from the
// screen layout); the button menus answered by clicks on the region (results, label changes, picked
// positions); the hard copy as a PCX picture (read back by a decoder of the format written here) and as a
// printer page (a PDF); and the status pages of a running and an ended job.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <vector>

#include "graphics.hpp"
#include "graphics_clicks.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "menus.hpp"
#include "orvex_test/scoped_env.hpp"
#include "orvex_test/temp_folder.hpp"
#include "status_pages.hpp"
#include "status_window.hpp"
#include "winkit/drawing.hpp"

namespace wkob92 {
namespace {

namespace fs = std::filesystem;

struct Rgb {
  int r, g, b;
  bool operator==(const Rgb&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Rgb& c) { return o << "(" << c.r << "," << c.g << "," << c.b << ")"; }

// The palette as published for the program: index -> red, green, blue.
const Rgb black{0, 0, 0}, teal{0, 185, 185}, green{0, 255, 0}, cyan{0, 255, 255}, red{255, 0, 0}, yellow{255, 255, 0},
    grey{195, 195, 195}, magenta_bright{255, 0, 255};

using test::click;
using test::click_button;
using test::pixel_x;
using test::pixel_y;

Rgb at(int x, int y) {
  const QImage* image = gui::region_image(shell_scale().region);
  if (image == nullptr) return {-1, -1, -1};
  const QRgb v = image->pixel(pixel_x(x), pixel_y(y));
  return {qRed(v), qGreen(v), qBlue(v)};
}

void keep_png(const std::string& name) {
  if (const char* keep = std::getenv("ORVEX_KEEP_PNG"))
    gui::region_image(shell_scale().region)->save(QString::fromStdString(std::string(keep) + "_" + name + ".png"));
}

class GraphicsWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::ensure_application();
    gui::driver().clear();
    ShellSettings settings;
    settings.help_text = help_.write("xkob92.txt", help_text());
    open_status_window(settings, dir_.path());
    shell_scale().structure_file = "crystal.bin";
  }
  void TearDown() override {
    close_status_window();
    const auto errors = gui::driver().take_errors();
    EXPECT_TRUE(errors.empty()) << errors.front();
    gui::driver().clear();
  }
  static std::string help_text() {
    std::string t;
    for (int i = 1; i <= 45; ++i) t += "help line " + std::to_string(i) + "\n";
    return t;
  }
  orvex_test::TempFolder dir_{"wkob92gfx"};
  orvex_test::TempFolder help_{"wkob92help"};
};

TEST(GraphicsRules, PaletteRoundingFontsAndNames) {
  const Rgb expected[16] = {{0, 0, 0},       {0, 0, 155},   {0, 155, 0},   {0, 185, 185},
                            {155, 0, 135},   {185, 0, 185}, {180, 180, 0}, {195, 195, 195},
                            {100, 100, 100}, {0, 0, 255},   {0, 255, 0},   {0, 255, 255},
                            {255, 0, 0},     {255, 0, 255}, {255, 255, 0}, {255, 255, 255}};
  for (int i = 0; i < 16; ++i) {
    int r = 0, g = 0, b = 0;
    winkit::EXTRGB(SETCOL(i), r, g, b);
    EXPECT_EQ((Rgb{r, g, b}), expected[i]) << i;
  }
  for (int other : {16, -1, 99}) EXPECT_EQ(SETCOL(other), winkit::RGB(0, 0, 0));
  EXPECT_EQ(nearest(2.5), 3);
  EXPECT_EQ(nearest(-2.5), -3);
  EXPECT_EQ(nearest(2.49), 2);
  EXPECT_EQ(nearest(-0.4), 0);
  EXPECT_EQ(font_height(640), 13);
  EXPECT_EQ(font_height(800), 15);
  EXPECT_EQ(font_height(1024), 20);
  EXPECT_EQ(font_height(1280), 27);
  EXPECT_EQ(font_height(1920), 38);
  EXPECT_EQ(pcx_name("crystal.bin"), "crystal.pcx");
  EXPECT_EQ(pcx_name("struct"), ".pcx");
  EXPECT_EQ(pcx_name("abcdefghi.bin"), "abcdefghi.pc");
  EXPECT_EQ(LUNG("abc   "), 3);
  EXPECT_EQ(LUNG("    "), 0);
}

TEST(GraphicsRules, HelpPagesOfAFileOf45Lines) {
  // Lines are counted from 1 here as a reader counts them: 2-22, 23-43, 44-45, then 2 again.
  struct Page {
    std::size_t first_line, last_line;
  } expected[] = {{2, 22}, {23, 43}, {44, 45}, {2, 22}};
  std::size_t from = 1;
  for (const Page& e : expected) {
    const HelpPage page = help_page(45, from);
    EXPECT_EQ(page.first + 1, e.first_line);
    EXPECT_EQ(page.end, e.last_line);
    from = page.next;
  }
  // A file whose last page is full: the next page is empty and the one after starts again.
  const HelpPage full = help_page(22, 1);
  EXPECT_EQ(full.end, 22u);
  const HelpPage empty = help_page(22, full.next);
  EXPECT_EQ(empty.end - empty.first, 0u);
  EXPECT_EQ(empty.next, 1u);
}

TEST(GraphicsRules, HitTestsOfButtonsAndLegend) {
  xwin() = XwinState{};
  struct Case {
    int x, y, choice;
  } main_menu[] = {{40, 10, 0},     // Quit
                   {40, 30, -1},    // the caption "Plot Style"
                   {20, 50, 1},     // " 1"
                   {75, 70, 6},     // " 6"
                   {600, 10, 30},   // HCopy
                   {40, 390, 31},   // Geometry
                   {300, 300, -1},  // the drawing area
                   {0, 10, -1}};    // on the edge: the bounds are exclusive
  for (const Case& c : main_menu) EXPECT_EQ(KEBOX(c.x, c.y), c.choice) << c.x << "," << c.y;
  XwinState& s = xwin();
  s.first_button = 42;
  s.last_button = 46;
  EXPECT_EQ(KEBOX(230, 470), 33);  // To hide
  EXPECT_EQ(KEBOX(40, 10), -1);    // Quit is not in this menu
  // Legend entry k spans 300 + 35k .. +25 on the bottom line.
  EXPECT_EQ(KESPEC(340, 460, 3), 1);
  EXPECT_EQ(KESPEC(410, 460, 3), 3);
  EXPECT_EQ(KESPEC(410, 460, 2), -1);
  EXPECT_EQ(KESPEC(340, 450, 3), -1);
  EXPECT_EQ(KESPEC(335, 460, 3), -1);
}

TEST_F(GraphicsWindow, RequestsLeaveTheirColoursWhereTheLayoutPutsThem) {
  int count = 5;
  GRAPHS(points(), count, 1, "SUCROSE", 0);
  EXPECT_EQ(xwin().menu_redraw, 1);
  EXPECT_EQ(at(600, 10), teal);  // the title strip
  EXPECT_EQ(at(60, 17), teal);   // the left box
  EXPECT_EQ(at(300, 300), black);

  // A filled circle of diameter 20 from (200, 200): centred at (210, 210).
  xwin().menu_redraw = 0;
  CERCHIO(210, 210, 10, 0, 1, 12);
  EXPECT_EQ(at(210, 210), red);
  EXPECT_EQ(at(210, 203), red);
  EXPECT_EQ(at(225, 210), black);
  EXPECT_EQ(xwin().menu_redraw, 0);
  LINEA(50, 100, 300, 100, 14);  // into the menu column
  EXPECT_EQ(at(200, 100), yellow);
  EXPECT_EQ(xwin().menu_redraw, 1);

  // A text line with the arrow: the arrow's shaft left of x 90 in the current colour.
  xwin().line_height = 23;
  SETCOLR(10);
  points().x[0] = -10;
  points().y[0] = 100;
  count = 0;
  GRAPHS(points(), count, 9, "ignored", 0);
  EXPECT_EQ(at(68, 108), green);
  EXPECT_EQ(at(200, 100), black);  // the strip of the line was cleared

  // Below the region a text line goes to H - 7; a negative count draws nothing but clears its strip.
  FILLRECTANGLE(300, 470, 350, 478, 12);
  EXPECT_EQ(at(320, 475), red);
  points().x[0] = 10;
  points().y[0] = 600;
  count = -3;
  GRAPHS(points(), count, 9, "not shown", 0);
  EXPECT_EQ(at(320, 475), black);

  // A polygon in the colour argument, then the drawing area cleared; the title bar stays.
  Points& p = points();
  p.x = {};
  p.y = {};
  const int xs[4] = {400, 500, 500, 400}, ys[4] = {300, 300, 400, 400};
  for (int i = 0; i < 4; ++i) {
    p.x[static_cast<std::size_t>(i)] = xs[i];
    p.y[static_cast<std::size_t>(i)] = ys[i];
  }
  count = 4;
  GRAPHS(p, count, 14, "", 13);
  EXPECT_EQ(at(450, 350), magenta_bright);
  NEWPAGE();
  EXPECT_EQ(at(450, 350), black);
  EXPECT_EQ(at(210, 210), black);
  EXPECT_EQ(at(600, 10), teal);

  // The bottom status line in the current colour; a negative count draws nothing but clears.
  set_message("R =  12.34%");
  PRINTMESS();
  EXPECT_EQ(xwin().message_pending, 0);
  keep_png("requests");
}

TEST_F(GraphicsWindow, MenusAnswerClicks) {
  int count = 5;
  GRAPHS(points(), count, 1, "SUCROSE", 0);
  click_button(10);
  EXPECT_EQ(GETKEY(0), 0);      // Quit; the main menu drawn first
  EXPECT_EQ(at(75, 66), teal);  // the button " 6" in the main menu's colour
  EXPECT_EQ(at(56, 70), cyan);  // its raised bevel: the upper-left band bright
  keep_png("main_menu");

  // Edges: the label names what the next press does.
  click_button(29);
  EXPECT_EQ(GETKEY(0), 19);
  EXPECT_EQ(button_label(29), "Edges off     ");

  // Select, To hide, three vertices, Close Polygon: the polygon comes closed and ended by -1.
  click_button(33);
  click_button(43);
  click(200, 100);
  click(300, 100);
  click(250, 200);
  click_button(47);
  EXPECT_EQ(GETKEY(0), 23);
  const Points& p = points();
  EXPECT_EQ((std::vector<int>(p.x.begin(), p.x.begin() + 5)), (std::vector<int>{200, 300, 250, 200, -1}));
  EXPECT_EQ((std::vector<int>(p.y.begin(), p.y.begin() + 5)), (std::vector<int>{100, 100, 200, 100, -1}));
  EXPECT_EQ(xwin().first_button, 1);
  EXPECT_EQ(xwin().last_button, 41);

  // A click on a caption is passed over; Geometry, Distances and two atoms.
  click(40, 30);
  click_button(41);
  click_button(62);
  click(320, 240);
  click(340, 250);
  EXPECT_EQ(GETKEY(0), 131);
  EXPECT_EQ((std::vector<int>(p.x.begin(), p.x.begin() + 3)), (std::vector<int>{320, 340, -1}));

  // Angles: only Cancel is offered and the third atom ends the picking.
  click_button(41);
  click_button(63);
  click(300, 200);
  click(320, 210);
  click(340, 200);
  EXPECT_EQ(GETKEY(0), 231);
  EXPECT_EQ((std::vector<int>(p.x.begin(), p.x.begin() + 4)), (std::vector<int>{300, 320, 340, -1}));
  // Delete cancelled goes back to the menu: the next choice answers.
  click_button(32);
  click_button(48);
  click_button(31);
  EXPECT_EQ(GETKEY(0), 21);
  EXPECT_EQ(button_label(31), "Scale on      ");

  // View planes: More... to the second page, Normal to B.
  click_button(34);
  click_button(52);
  click_button(55);
  EXPECT_EQ(GETKEY(0), 38);

  // Relabel: the atom, then the second species of the legend.
  count = 2;
  GRAPHS(points(), count, 16, "C  O ", 0);
  EXPECT_EQ(xwin().legend[1], "O ");
  click_button(35);
  click(250, 250);
  click(300 + 70 + 12, 479 - 15);
  EXPECT_EQ(GETKEY(0), 25);
  EXPECT_EQ(points().x[0], 250);
  EXPECT_EQ(points().y[1], 2);

  // Help: three pages of the 45-line file, then Cancel.
  click_button(39);
  click_button(52);
  click_button(52);
  click_button(53);
  EXPECT_EQ(GETKEY(0), 29);
  EXPECT_TRUE(gui::driver().idle());
}

// A decoder of the run-length-encoded 24-bit PCX pictures that the hard copy writes.
struct Pcx {
  int width = 0, height = 0;
  std::vector<Rgb> pixels;
};
Pcx read_pcx(const fs::path& file) {
  const std::string data = orvex_test::read_file(file);
  Pcx pcx;
  if (data.size() < 128 || data[0] != 10 || data[2] != 1 || data[3] != 8 || data[65] != 3) return pcx;
  const auto u16 = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(data[at])) |
           (static_cast<int>(static_cast<unsigned char>(data[at + 1])) << 8);
  };
  pcx.width = u16(8) - u16(4) + 1;
  pcx.height = u16(10) - u16(6) + 1;
  const int line = u16(66);
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 128; i < data.size();) {
    const auto b = static_cast<std::uint8_t>(data[i++]);
    if ((b & 0xC0) == 0xC0 && i < data.size()) {
      bytes.insert(bytes.end(), b & 0x3F, static_cast<std::uint8_t>(data[i++]));
    } else {
      bytes.push_back(b);
    }
  }
  if (bytes.size() < static_cast<std::size_t>(line) * 3 * static_cast<std::size_t>(pcx.height)) return Pcx{};
  for (int y = 0; y < pcx.height; ++y)
    for (int x = 0; x < pcx.width; ++x) {
      const std::size_t row = static_cast<std::size_t>(y) * 3 * static_cast<std::size_t>(line);
      pcx.pixels.push_back({bytes[row + static_cast<std::size_t>(x)], bytes[row + static_cast<std::size_t>(line + x)],
                            bytes[row + static_cast<std::size_t>(2 * line + x)]});
    }
  return pcx;
}

TEST_F(GraphicsWindow, HardCopyToAPictureFileAndToAPrinterPage) {
  int count = 5;
  GRAPHS(points(), count, 1, "SUCROSE", 0);
  CERCHIO(300, 250, 30, 0, 1, 14);
  // A click on the title text writes hcopy.pcx and is not a choice.
  click(200, 10);
  click_button(10);
  EXPECT_EQ(GETKEY(0), 0);
  EXPECT_TRUE(fs::exists(dir_ / "hcopy.pcx"));

  click_button(40);
  click_button(60);
  EXPECT_EQ(GETKEY(0), 30);
  const Pcx pcx = read_pcx(dir_ / "crystal.pcx");
  const QImage* image = gui::region_image(shell_scale().region);
  ASSERT_EQ(pcx.width, image->width());
  ASSERT_EQ(pcx.height, image->height());
  EXPECT_EQ(pcx.pixels[static_cast<std::size_t>(pixel_y(250) * pcx.width + pixel_x(300))], yellow);
  EXPECT_EQ(pcx.pixels[static_cast<std::size_t>(pixel_y(12) * pcx.width + pixel_x(350))], teal);
  EXPECT_EQ(pcx.pixels[static_cast<std::size_t>(pixel_y(400) * pcx.width + pixel_x(500))], black);

  // Printer: the page takes the next drawing; the next request closes it and answers -30 at once.
  const std::string pdf = dir_.file("page.pdf");
  gui::driver().file(pdf);
  click_button(40);
  click_button(59);
  EXPECT_EQ(GETKEY(0), 30);
  EXPECT_EQ(xwin().printer, 1);
  EXPECT_EQ(xwin().width, 959);
  EXPECT_EQ(xwin().height, 575);
  CERCHIO(480, 288, 40, 0, 1, 12);
  LINEA(100, 100, 800, 500, 9);
  EXPECT_EQ(GETKEY(0), -30);
  EXPECT_EQ(xwin().printer, 0);
  EXPECT_EQ(xwin().width, 639);
  EXPECT_EQ(xwin().height, 479);
  const std::string document = orvex_test::read_file(pdf);
  EXPECT_EQ(document.substr(0, 5), "%PDF-");
  EXPECT_NE(document.find("%%EOF"), std::string::npos);
  EXPECT_TRUE(gui::driver().idle());
}

// A job read from a command file without running it: the pages are drawn as the job loop draws them.
class StatusPagesTest : public GraphicsWindow {
 protected:
  void SetUp() override {
    GraphicsWindow::SetUp();
    input_.str("%job   sucrose at 100 K\n%structure  sucrose\n%data\n%normal\n%phase\n%fourier\n%export\n%end\n");
    ASSERT_EQ(run_.SPOOLR(), 0) << listing_.str();
    run_.set_display(&pages_);
  }
  void start(std::size_t position) {
    run_.queue().position = position;
    pages_.command_starts(run_.queue().commands[position - 1].code);
  }
  // The y of command line k (1-based) and the colour of its arrow or of its text's start.
  int line_y(int k) const { return 60 + k * xwin().line_height; }
  std::istringstream input_;
  std::ostringstream listing_;
  wkob92::Run run_{input_, listing_, dir_.path()};
  StatusPages pages_{run_};
};

TEST_F(StatusPagesTest, ARunningJobMarksItsCommandAndShowsTheTrials) {
  pages_.job_read(run_.title());
  EXPECT_EQ(xwin().line_height, 23);
  EXPECT_NE(pages_.header().find("KOB92 runs on:  sucrose"), std::string::npos);
  start(1);  // %data
  start(2);  // %normal
  start(3);  // %phase
  EXPECT_EQ(pages_.phasing().count, 1);
  EXPECT_EQ(pages_.cursor(), line_y(3));
  EXPECT_EQ(at(68, line_y(3) + 8), green);  // the arrow at the running command
  EXPECT_EQ(at(68, line_y(2) + 8), black);  // none at the others

  // The trials do not hold the window up: the window serves its events between them and nothing waits.
  bool served = false;
  gui::driver().call([&served] { served = true; });
  QElapsedTimer clock;
  clock.start();
  int trials = 0;
  while (!served && clock.elapsed() < 5000) {
    ++trials;
    pages_.phase_trial(trials, 1000, 0.5f + 0.0001f * trials, 0.9f);
  }
  EXPECT_TRUE(served);
  EXPECT_LT(clock.elapsed(), 2000);
  pages_.phase_trial(17, 100, 0.8123f, -1.0f);
  EXPECT_EQ(pages_.phasing().text[0].substr(0, 48),
            "Trial   17 /  100  CFom = 0.812  (max = 0.000) " + std::string(1, ' '));
  EXPECT_EQ(pages_.phasing().length, 48);
  keep_png("status_running");
}

TEST_F(StatusPagesTest, TheEndPageIsRedAndWaitsForQuit) {
  pages_.job_read(run_.title());
  for (std::size_t k = 1; k <= run_.queue().commands.size(); ++k) start(k);
  StatusDisplay::Cycle cycle;
  cycle.set = 3;
  cycle.cycle = 2;
  cycle.r = 0.2534f;
  cycle.r_previous = 0.3012f;
  cycle.residual = 0.1875f;
  pages_.recycling_cycle(cycle);
  EXPECT_EQ(pages_.fourier().text[0], " Final R =  30.12%  ");
  bool waited = false;
  pages_.on_end_page = [&waited] { waited = true; };
  click_button(10);
  pages_.run_ends(" KOB92 ends OK", false);
  EXPECT_TRUE(waited);
  const int end_line_y = line_y(static_cast<int>(run_.queue().commands.size()));
  EXPECT_EQ(at(68, end_line_y + 8), red);  // the arrow at %end
  EXPECT_EQ(at(68, line_y(3) + 8), black);
  keep_png("status_ended");
  EXPECT_TRUE(gui::driver().idle());
}

TEST(StatusTexts, TrialCycleAndEndLines) {
  EXPECT_EQ(trial_text(5, 250, 0.95f, 1.2344f),
            "Trial    5 /  250  CFom = 0.950  (max = 1.234) " + std::string(1, ' '));
  StatusDisplay::Cycle first;
  first.set = 3;
  first.cycle = 1;
  first.mode = 1;
  first.r = 0.2534f;
  EXPECT_EQ(cycle_message(first), "Set #   3     Cycle  1(FFT) R =  25.34%" + std::string(23, ' '));
  StatusDisplay::Cycle later = first;
  later.cycle = 12;
  later.mode = 2;
  later.r_previous = 0.3;
  EXPECT_EQ(cycle_message(later), "Set #   3     Cycle 12(LsQ) R =  25.34%  (previous =  30.00%)");
  EXPECT_EQ(cycle_message(later).size(), 61u);
  EXPECT_EQ(final_r_text(25.34f), " Final R =  25.34%  ");
  EXPECT_EQ(end_line(0.1234f), "Final R =  12.34%   Press Quit button again to finish !");
  EXPECT_EQ(end_line(0.0f), std::string(21, ' ') + "Press Quit button again to finish !");
}

}  // namespace
}  // namespace wkob92
