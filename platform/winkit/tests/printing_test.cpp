// Printing graphics: the page becomes the drawing surface between OPENGRPRINTER and CLOSEGRPRINTER.
#include "window_fixture.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/region.hpp"
#include "orvex_test/temp_folder.hpp"
#include "syskit/process.hpp"
#include "winkit/winkit.hpp"

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QtEndian>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace winkit;
using namespace winkit_test;

namespace {

// The decompressed content streams of a PDF (Qt writes them with FlateDecode).
std::vector<QByteArray> page_streams(const QByteArray& pdf) {
  std::vector<QByteArray> out;
  qsizetype from = 0;
  while (true) {
    qsizetype s = pdf.indexOf("stream\n", from);
    if (s < 0) break;
    qsizetype begin = s + 7;
    qsizetype end = pdf.indexOf("endstream", begin);
    if (end < 0) break;
    QByteArray raw = pdf.mid(begin, end - begin);
    // qUncompress wants the size of the result first; an upper bound will do.
    QByteArray sized(4, '\0');
    qToBigEndian<quint32>(static_cast<quint32>(raw.size() * 50 + 1024), sized.data());
    QByteArray plain = qUncompress(sized + raw);
    out.push_back(plain.isEmpty() ? raw : plain);
    from = end + 9;
  }
  return out;
}

class Printing : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    SETLINESOLID();
    SETLINEWIDTH(1);
    SETPRINTERORIENTATION(0);
  }
  const orvex_test::TempFolder scratch_{"winkit-printing"};
  const fs::path dir_ = scratch_.path();
};

TEST_F(Printing, PdfHoldsWhatWasDrawnOnThePage) {
  const std::string pdf = (dir_ / "plot.pdf").string();
  int opened = -1, w = 0, h = 0;
  gui::driver().file(pdf).press("Print").press("Close");
  int result = 0, ctl = 0, grey = 1, region = 41;
  dlgkit::OVXOPENDIALOGBOXW("Plot");
  dlgkit::OVXOPENGRAPHICSWINDOWW(120, 90, "white", region);
  dlgkit::OVXBUTTONEXW("Print", 8, 0, 1, 0, grey, [&] {
    opened = OPENGRPRINTER(7);
    if (opened != 1) return 2;
    USERGBCOLOURS(7, 1);
    GETGRAPHICALRESOLUTION(w, h);
    SETLINEWIDTH(std::max(1, w / 100));
    DRAWLINE(w / 10, h / 10, w - w / 10, h / 10, RGB(255, 0, 0));
    FILLRECTANGLE(w / 4, h / 4, w / 2, h / 2, RGB(0, 0, 255));
    SCALEFONT(8.0);
    DRAWSTRING("Orvex print", w / 10, h - h / 10, RGB(0, 0, 0));
    CLOSEGRPRINTER(7);
    SETPIXEL(5, 5, RGB(0, 255, 0));  // the region is the surface again
    return 2;
  });
  dlgkit::OVXBUTTONW("Close", 8, 0);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);

  EXPECT_EQ(opened, 1);
  // A4 portrait at the printer's resolution, less the margins: taller than wide, some 8 inches across.
  EXPECT_GT(h, w);
  EXPECT_GT(w, 8000);
  EXPECT_LT(w, 10000);

  QFile f(QString::fromStdString(pdf));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray bytes = f.readAll();
  ASSERT_TRUE(bytes.startsWith("%PDF-"));
  EXPECT_TRUE(bytes.trimmed().endsWith("%%EOF"));
  QByteArray content;
  for (const QByteArray& s : page_streams(bytes)) content += s + "\n";
  // In page pixels: the red line from (w/10, h/10) to (w - w/10, h/10), the blue box from (w/4, h/4) over
  // w/2 - w/4 + 1 by h/2 - h/4 + 1 pixels, and the text as a text object.
  auto num = [](int v) { return QByteArray::number(v); };
  const QByteArray line = num(w / 10) + " " + num(h / 10) + " m\n" + num(w - w / 10) + " " + num(h / 10) + " l\nS";
  const QByteArray box =
      num(w / 4) + " " + num(h / 4) + " " + num(w / 2 - w / 4 + 1) + " " + num(h / 2 - h / 4 + 1) + " re\nf";
  EXPECT_TRUE(content.contains("1 0 0 SCN\n" + num(std::max(1, w / 100)) + " w")) << "red stroke of the set width";
  EXPECT_TRUE(content.contains(line)) << line.toStdString();
  EXPECT_TRUE(content.contains("0 0 1 scn")) << "blue fill";
  EXPECT_TRUE(content.contains(box)) << box.toStdString();
  EXPECT_TRUE(content.contains("BT") && content.contains("Tj") && content.contains("ET")) << "no text";

  // With poppler's renderer at hand, the page itself is looked at.
  if (auto pdftoppm = syskit::search_path("pdftoppm")) {
    const std::string stem = (dir_ / "page").string();
    auto st = syskit::run_process(syskit::Command(pdftoppm->string(), {"-r", "50", "-png", pdf, stem}));
    ASSERT_TRUE(st.success());
    QImage page(QString::fromStdString(stem + "-1.png"));
    ASSERT_FALSE(page.isNull());
    auto at = [&](double fx, double fy) {
      return page.pixelColor(static_cast<int>(fx * page.width()), static_cast<int>(fy * page.height()));
    };
    // The box covers a quarter to a half of the printable area, which sits inside the paper's margins.
    QColor box = at(0.38, 0.38);
    EXPECT_LT(box.red(), 60);
    EXPECT_GT(box.blue(), 200);
    QColor corner = at(0.95, 0.5);
    EXPECT_GT(corner.red(), 240);
    EXPECT_GT(corner.green(), 240);
    bool red_line = false;
    for (int y = 0; y < page.height() / 5; ++y) {
      QColor c = page.pixelColor(page.width() / 2, y);
      red_line = red_line || (c.red() > 200 && c.green() < 80 && c.blue() < 80);
    }
    EXPECT_TRUE(red_line);
  }
}

TEST_F(Printing, LandscapeOrientationAndCancelledChoice) {
  EXPECT_EQ(GETPRINTERORIENTATION(), 0);
  SETPRINTERORIENTATION(1);
  EXPECT_EQ(GETPRINTERORIENTATION(), 1);
  int w = 0, h = 0, cancelled = -1, rw = 0, rh = 0;
  const std::string pdf = (dir_ / "landscape.pdf").string();
  gui::driver().file(pdf).press("Print").cancel_file().press("Print").press("Close");
  int result = 0, ctl = 0, grey = 1, region = 42, round = 0;
  dlgkit::OVXOPENDIALOGBOXW("Plot");
  dlgkit::OVXOPENGRAPHICSWINDOWW(100, 80, "white", region);
  dlgkit::OVXBUTTONEXW("Print", 8, 0, 1, 0, grey, [&] {
    if (round++ == 0) {
      EXPECT_EQ(OPENGRPRINTER(3), 1);
      GETGRAPHICALRESOLUTION(w, h);
      DRAWLINE(0, 0, w, h, 0);
      CLOSEGRPRINTER(3);
    } else {
      cancelled = OPENGRPRINTER(3);
      GETGRAPHICALRESOLUTION(rw, rh);  // still the region
    }
    return 2;
  });
  dlgkit::OVXBUTTONW("Close", 8, 0);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  EXPECT_GT(w, h);
  EXPECT_TRUE(fs::exists(pdf));
  EXPECT_EQ(cancelled, 0);
  EXPECT_EQ(std::make_pair(rw, rh), std::make_pair(100, 80));
  SETPRINTERORIENTATION(7);  // anything but 1 is portrait
  EXPECT_EQ(GETPRINTERORIENTATION(), 0);
}

TEST_F(Printing, GreyPrintsAndUnwritableFiles) {
  const std::string pdf = (dir_ / "grey.pdf").string();
  int opened = -1, unwritable = -1;
  gui::driver()
      .file(pdf)
      .press("Print")
      .file((dir_ / "no_such_folder" / "x.pdf").string())
      .press("Print")
      .press("Close");
  int result = 0, ctl = 0, grey = 1, region = 43, round = 0;
  dlgkit::OVXOPENDIALOGBOXW("Plot");
  dlgkit::OVXOPENGRAPHICSWINDOWW(60, 40, "white", region);
  dlgkit::OVXBUTTONEXW("Print", 8, 0, 1, 0, grey, [&] {
    if (round++ == 0) {
      opened = OPENGRPRINTER(5);
      USERGBCOLOURS(5, 0);
      SETLINEWIDTH(40);
      DRAWLINE(100, 100, 2000, 100, RGB(255, 0, 0));
      CLOSEGRPRINTER(5);
    } else {
      unwritable = OPENGRPRINTER(5);
    }
    return 2;
  });
  dlgkit::OVXBUTTONW("Close", 8, 0);
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(unwritable, 0);
  QFile f(QString::fromStdString(pdf));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  QByteArray content;
  for (const QByteArray& s : page_streams(f.readAll())) content += s + "\n";
  EXPECT_TRUE(content.contains("100 100 m\n2000 100 l")) << "the line is there";
  EXPECT_FALSE(content.contains("1 0 0 SCN")) << "but not in red";
  // Red's grey: the luminance weights 11, 16 and 5 in 32 give 255 * 11 / 32 = 87, that is 87/255.
  EXPECT_TRUE(content.contains("0.34117")) << "in the grey of red";
}

}  // namespace
