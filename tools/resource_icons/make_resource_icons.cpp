// Draws the 32 x 32 icon pictures icon1.png ... icon33.png and ovxico.png into a folder.
//
// The windows name these icons as resources: the rows of the applications property sheet (one per
// outside program: editors, viewers, structure programs, system commands), the boxes of the system
// information page (monitor, disk), the minimised face of the crystal-habit window and "ovxico", the
// program's own icon, shown by every main window. The pictures are our own simple drawings, one a
// number; the numbers without a user today (11, 13, 14) still get a plain picture so that the set
// is whole.
//
// Build and run (the pictures are committed in data/bitmaps; the build never runs this):
//   g++ -std=c++20 -fPIC make_resource_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_resource_icons
//   QT_QPA_PLATFORM=offscreen ./make_resource_icons ../../data/bitmaps
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

const QColor ink(40, 40, 40);
const QColor blue(40, 80, 180);
const QColor red(200, 40, 40);
const QColor green(40, 150, 60);
constexpr double pi = 3.14159265358979;

// A sheet of paper with a folded corner.
void page(QPainter& p, QColor fill = Qt::white) {
  QPainterPath sheet;
  sheet.moveTo(6.5, 2.5);
  sheet.lineTo(20.5, 2.5);
  sheet.lineTo(26.5, 8.5);
  sheet.lineTo(26.5, 29.5);
  sheet.lineTo(6.5, 29.5);
  sheet.closeSubpath();
  p.setPen(QPen(ink, 1));
  p.setBrush(fill);
  p.drawPath(sheet);
  p.setBrush(QColor(210, 210, 210));
  p.drawPolygon(QPolygonF({QPointF(20.5, 2.5), QPointF(20.5, 8.5), QPointF(26.5, 8.5)}));
}

void lines(QPainter& p, double x0, double x1, double y0, double y1, double step, QColor colour = QColor(90, 90, 150)) {
  p.setPen(QPen(colour, 1.2));
  for (double y = y0; y <= y1 + 1e-9; y += step) p.drawLine(QPointF(x0, y), QPointF(x1, y));
}

void ball(QPainter& p, QPointF c, double r, QColor colour) {
  QRadialGradient g(c - QPointF(r / 3, r / 3), r * 1.4);
  g.setColorAt(0, Qt::white);
  g.setColorAt(1, colour);
  p.setPen(QPen(colour.darker(160), 0.6));
  p.setBrush(g);
  p.drawEllipse(c, r, r);
}

void text(QPainter& p, QRectF box, const char* s, int size, QColor colour = ink, bool bold = true) {
  QFont f("DejaVu Sans");
  f.setBold(bold);
  f.setPixelSize(size);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, s);
}

// A command window: dark screen with a title bar and the prompt.
void terminal(QPainter& p, QColor bar, const char* prompt) {
  p.setPen(QPen(ink, 1));
  p.setBrush(bar);
  p.drawRect(QRectF(2.5, 4.5, 27, 5));
  p.setBrush(QColor(15, 15, 15));
  p.drawRect(QRectF(2.5, 9.5, 27, 18));
  QFont f("DejaVu Sans Mono");
  f.setBold(true);
  f.setPixelSize(8);
  p.setFont(f);
  p.setPen(QColor(220, 220, 220));
  p.drawText(QRectF(4, 11, 25, 10), Qt::AlignLeft | Qt::AlignVCenter, prompt);
  p.fillRect(QRectF(5, 22, 5, 2), QColor(220, 220, 220));
}

// A unit cell in oblique view with atoms at its corners, for the crystal-packing plotters.
void cell(QPainter& p, QColor atom) {
  const QPointF o(5, 24), a(16, 0), b(7, -6), c(0, -14);
  auto at = [&](int i, int j, int k) { return o + a * i + b * j + c * k; };
  p.setPen(QPen(ink, 1));
  for (int j = 0; j < 2; ++j)
    for (int k = 0; k < 2; ++k) {
      p.drawLine(at(0, j, k), at(1, j, k));
      p.drawLine(at(j, 0, k), at(j, 1, k));
      p.drawLine(at(j, k, 0), at(j, k, 1));
    }
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int k = 0; k < 2; ++k) ball(p, at(i, j, k), 2.4, atom);
}

// Ball-and-stick molecule: atoms (position, radius, colour) joined by the bonds (index pairs).
void molecule(QPainter& p, const std::vector<std::pair<QPointF, QColor>>& atoms,
              const std::vector<std::pair<int, int>>& bonds, double r, double bond_width = 2) {
  p.setPen(QPen(QColor(120, 120, 120), bond_width, Qt::SolidLine, Qt::RoundCap));
  for (auto [i, j] : bonds)
    p.drawLine(atoms[static_cast<std::size_t>(i)].first, atoms[static_cast<std::size_t>(j)].first);
  for (const auto& [c, colour] : atoms) ball(p, c, r, colour);
}

// A crystal: hexagonal prism with pointed ends, lit from the upper left.
void crystal(QPainter& p, QColor body) {
  const QPointF top(16, 2), bottom(16, 30);
  const QPointF l1(7, 9), l2(7, 23), m1(14, 11), m2(14, 25), r1(25, 9), r2(25, 23);
  p.setPen(QPen(body.darker(200), 0.8));
  p.setBrush(body.lighter(150));
  p.drawPolygon(QPolygonF({top, l1, m1}));
  p.setBrush(body.lighter(120));
  p.drawPolygon(QPolygonF({top, m1, r1}));
  p.setBrush(body);
  p.drawPolygon(QPolygonF({l1, m1, m2, l2}));
  p.setBrush(body.darker(130));
  p.drawPolygon(QPolygonF({m1, r1, r2, m2}));
  p.setBrush(body.darker(110));
  p.drawPolygon(QPolygonF({l2, m2, bottom}));
  p.setBrush(body.darker(160));
  p.drawPolygon(QPolygonF({m2, r2, bottom}));
}

void axes(QPainter& p) {
  p.setPen(QPen(ink, 1.2));
  p.drawLine(QPointF(4, 28), QPointF(29, 28));
  p.drawLine(QPointF(4, 28), QPointF(4, 3));
}

const std::vector<std::function<void(QPainter&)>> pictures = {
    [](QPainter& p) {  // icon1 monitor
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(190, 190, 190));
      p.drawRoundedRect(QRectF(2.5, 3.5, 27, 20), 2, 2);
      QLinearGradient g(0, 6, 0, 21);
      g.setColorAt(0, QColor(90, 150, 230));
      g.setColorAt(1, QColor(20, 50, 130));
      p.setBrush(g);
      p.drawRect(QRectF(5.5, 6.5, 21, 14));
      p.setBrush(QColor(150, 150, 150));
      p.drawRect(QRectF(13.5, 23.5, 5, 3));
      p.drawRect(QRectF(8.5, 26.5, 15, 3));
    },
    [](QPainter& p) {  // icon2 disk drive
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(170, 170, 180));
      p.drawRoundedRect(QRectF(2.5, 10.5, 27, 12), 2, 2);
      p.setBrush(QColor(120, 120, 130));
      p.drawRect(QRectF(5.5, 14.5, 14, 3));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 220, 60));
      p.drawEllipse(QPointF(25, 16.5), 1.6, 1.6);
    },
    [](QPainter& p) {  // icon3 word processor
      page(p);
      text(p, QRectF(7, 4, 14, 10), "W", 10, blue);
      lines(p, 9, 24, 15, 27, 3);
    },
    [](QPainter& p) {  // icon4 PostScript viewer
      page(p);
      text(p, QRectF(6, 9, 21, 14), "PS", 11, red);
      lines(p, 9, 24, 25, 27, 2);
    },
    [](QPainter& p) {  // icon5 HPGL viewer: a pen plotting a curve
      page(p);
      p.setPen(QPen(green, 1.5));
      QPainterPath curve;
      curve.moveTo(9, 24);
      curve.cubicTo(13, 8, 17, 30, 22, 12);
      p.setBrush(Qt::NoBrush);
      p.drawPath(curve);
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(230, 190, 60));
      p.drawPolygon(QPolygonF({QPointF(22, 12), QPointF(26, 4), QPointF(29, 6), QPointF(23.5, 13)}));
    },
    [](QPainter& p) {  // icon6 RasMol: ball and stick
      molecule(p, {{{8, 22}, QColor(70, 70, 70)}, {{16, 12}, red}, {{25, 20}, blue}, {{18, 27}, QColor(70, 70, 70)}},
               {{0, 1}, {1, 2}, {0, 3}, {3, 2}}, 4);
    },
    [](QPainter& p) {  // icon7 ELLVIEW: thermal ellipsoids with their principal ellipses
      for (auto [c, angle, colour] :
           {std::tuple{QPointF(11, 12), 30.0, blue}, std::tuple{QPointF(21, 21), -35.0, red}}) {
        p.save();
        p.translate(c);
        p.rotate(angle);
        QRadialGradient g(QPointF(-2, -2), 10);
        g.setColorAt(0, Qt::white);
        g.setColorAt(1, colour);
        p.setPen(QPen(ink, 0.8));
        p.setBrush(g);
        p.drawEllipse(QPointF(0, 0), 9, 5);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(0, 0), 9, 2);
        p.drawEllipse(QPointF(0, 0), 1.5, 5);
        p.restore();
      }
    },
    [](QPainter& p) {  // icon8 POV-Ray: a shaded sphere and its shadow on a floor
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0, 0, 0, 90));
      p.drawEllipse(QPointF(18, 27), 10, 3);
      ball(p, {15, 14}, 10, QColor(230, 120, 20));
    },
    [](QPainter& p) {  // icon9 DIRDIF: a magnifier over a lattice of peaks
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(80, 80, 200));
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) p.drawEllipse(QPointF(4 + 6.5 * i, 4 + 6.5 * j), 1.5, 1.5);
      p.setPen(QPen(ink, 1.5));
      p.setBrush(QColor(220, 235, 255, 160));
      p.drawEllipse(QPointF(13, 13), 8, 8);
      p.setPen(QPen(QColor(120, 80, 40), 4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(19, 19), QPointF(28, 28));
    },
    [](QPainter& p) {  // icon10 KOB-97: a unit cell
      cell(p, red);
    },
    [](QPainter& p) {  // icon11 clipboard
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(170, 120, 60));
      p.drawRoundedRect(QRectF(5.5, 4.5, 21, 26), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(8.5, 8.5, 15, 19));
      p.setBrush(QColor(180, 180, 180));
      p.drawRoundedRect(QRectF(11.5, 2.5, 9, 5), 1, 1);
      lines(p, 10, 22, 12, 24, 3);
    },
    [](QPainter& p) {  // icon12 graphics viewer: a picture of hills under the sun
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(150, 200, 250));
      p.drawRect(QRectF(2.5, 5.5, 27, 21));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(250, 210, 40));
      p.drawEllipse(QPointF(22, 11), 3, 3);
      p.setBrush(green);
      p.drawPolygon(QPolygonF({QPointF(3, 26), QPointF(11, 14), QPointF(17, 21), QPointF(21, 17), QPointF(29, 26)}));
    },
    [](QPainter& p) {  // icon13 floppy disk
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(50, 70, 140));
      p.drawRect(QRectF(3.5, 3.5, 25, 25));
      p.setBrush(QColor(200, 200, 210));
      p.drawRect(QRectF(9.5, 3.5, 13, 9));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7.5, 17.5, 17, 11));
      p.setBrush(QColor(50, 70, 140));
      p.drawRect(QRectF(17.5, 5.5, 3, 5));
    },
    [](QPainter& p) {  // icon14 help: a book with a question mark
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(30, 110, 170));
      p.drawRoundedRect(QRectF(5.5, 3.5, 21, 26), 2, 2);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(5.5, 26.5, 21, 3));
      text(p, QRectF(5, 3, 22, 23), "?", 18, Qt::white);
    },
    [](QPainter& p) {  // icon15 MS-DOS command prompt
      terminal(p, QColor(40, 40, 160), "C:\\>");
    },
    [](QPainter& p) {  // icon16 FTP: two computers passing files
      for (double x : {2.5, 19.5}) {
        p.setPen(QPen(ink, 1));
        p.setBrush(QColor(190, 190, 190));
        p.drawRect(QRectF(x, 16.5, 10, 8));
        p.setBrush(QColor(60, 110, 200));
        p.drawRect(QRectF(x + 2, 18.5, 6, 4));
        p.setBrush(QColor(150, 150, 150));
        p.drawRect(QRectF(x + 1, 25.5, 8, 2));
      }
      p.setPen(QPen(green, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(7, 12), QPointF(25, 12));
      p.drawLine(QPointF(25, 12), QPointF(21, 8));
      p.setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(25, 5), QPointF(7, 5));
      p.drawLine(QPointF(7, 5), QPointF(11, 1.5));
    },
    [](QPainter& p) {  // icon17 TELNET: a remote terminal on a line
      terminal(p, QColor(20, 120, 80), ">_");
      p.setPen(QPen(QColor(250, 210, 40), 2));
      p.drawLine(QPointF(16, 27), QPointF(16, 31));
    },
    [](QPainter& p) {  // icon18 e-mail: an envelope
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(250, 245, 220));
      p.drawRect(QRectF(2.5, 7.5, 27, 18));
      p.setBrush(QColor(230, 220, 180));
      p.drawPolygon(QPolygonF({QPointF(2.5, 7.5), QPointF(16, 18), QPointF(29.5, 7.5)}));
      p.fillRect(QRectF(23, 10, 4, 4), red);
    },
    [](QPainter& p) {  // icon19 web browser: a globe
      QRadialGradient g(QPointF(12, 11), 16);
      g.setColorAt(0, QColor(170, 210, 255));
      g.setColorAt(1, QColor(30, 90, 190));
      p.setPen(QPen(QColor(20, 50, 120), 1));
      p.setBrush(g);
      p.drawEllipse(QPointF(16, 16), 13, 13);
      p.setBrush(Qt::NoBrush);
      p.setPen(QPen(QColor(230, 240, 255), 1));
      p.drawEllipse(QPointF(16, 16), 6, 13);
      p.drawLine(QPointF(16, 3), QPointF(16, 29));
      p.drawLine(QPointF(3, 16), QPointF(29, 16));
      p.drawLine(QPointF(5, 9.5), QPointF(27, 9.5));
      p.drawLine(QPointF(5, 22.5), QPointF(27, 22.5));
    },
    [](QPainter& p) {  // icon20 editor: a pencil on a page
      page(p);
      lines(p, 9, 24, 12, 24, 3);
      p.save();
      p.translate(19, 18);
      p.rotate(-45);
      p.setPen(QPen(ink, 0.8));
      p.setBrush(QColor(240, 190, 40));
      p.drawRect(QRectF(-2.5, -12, 5, 16));
      p.setBrush(QColor(240, 200, 160));
      p.drawPolygon(QPolygonF({QPointF(-2.5, 4), QPointF(2.5, 4), QPointF(0, 9)}));
      p.setBrush(QColor(230, 120, 140));
      p.drawRect(QRectF(-2.5, -14, 5, 2));
      p.restore();
    },
    [](QPainter& p) {  // icon21 SCHAKAL: a molecule drawn with shaded spheres of different sizes
      molecule(p,
               {{{9, 10}, QColor(90, 90, 90)},
                {{22, 9}, green},
                {{16, 20}, red},
                {{7, 25}, blue},
                {{26, 25}, QColor(90, 90, 90)}},
               {{0, 2}, {1, 2}, {2, 3}, {2, 4}}, 4.2, 3);
    },
    [](QPainter& p) {  // icon22 POLYVIEW: a coordination octahedron
      const QPointF top(16, 2), bottom(16, 30), w(4, 16), e(28, 16), n(20, 12), s(12, 20);
      p.setPen(QPen(QColor(20, 60, 20), 0.8));
      p.setBrush(QColor(120, 200, 120));
      p.drawPolygon(QPolygonF({top, w, s}));
      p.setBrush(QColor(80, 170, 80));
      p.drawPolygon(QPolygonF({top, s, e}));
      p.setBrush(QColor(50, 130, 50));
      p.drawPolygon(QPolygonF({bottom, w, s}));
      p.setBrush(QColor(30, 100, 30));
      p.drawPolygon(QPolygonF({bottom, s, e}));
      p.setPen(QPen(QColor(20, 60, 20), 0.6, Qt::DashLine));
      p.drawLine(top, n);
      p.drawLine(w, n);
      ball(p, {16, 16}, 2.5, red);
    },
    [](QPainter& p) {  // icon23 crystal faces (the habit window)
      crystal(p, QColor(90, 170, 220));
    },
    [](QPainter& p) {  // icon24 NT command prompt
      terminal(p, QColor(100, 100, 110), "C:\\>_");
    },
    [](QPainter& p) {  // icon25 CRYSTALS
      crystal(p, QColor(160, 110, 200));
      text(p, QRectF(0, 8, 32, 16), "C", 13, Qt::white);
    },
    [](QPainter& p) {  // icon26 DPLOT: a graph
      p.fillRect(QRectF(0, 0, 32, 32), Qt::white);
      axes(p);
      p.setPen(QPen(blue, 1.5));
      QPolygonF curve;
      for (int x = 5; x <= 29; ++x) curve << QPointF(x, 26 - 20 * std::exp(-std::pow((x - 16) / 6.0, 2)));
      p.drawPolyline(curve);
      p.setPen(Qt::NoPen);
      p.setBrush(red);
      for (auto pt : {QPointF(8, 24), QPointF(13, 12), QPointF(16, 7), QPointF(20, 11), QPointF(25, 22)})
        p.drawEllipse(pt, 1.5, 1.5);
    },
    [](QPainter& p) {  // icon27 Mercury: a silvery drop with "Hg"
      QPainterPath drop;
      drop.moveTo(16, 2);
      drop.cubicTo(22, 12, 28, 16, 28, 21);
      drop.cubicTo(28, 28, 22, 31, 16, 31);
      drop.cubicTo(10, 31, 4, 28, 4, 21);
      drop.cubicTo(4, 16, 10, 12, 16, 2);
      QRadialGradient g(QPointF(12, 16), 16);
      g.setColorAt(0, Qt::white);
      g.setColorAt(1, QColor(110, 115, 130));
      p.setPen(QPen(QColor(70, 70, 80), 1));
      p.setBrush(g);
      p.drawPath(drop);
      text(p, QRectF(4, 15, 24, 13), "Hg", 10, QColor(40, 40, 90));
    },
    [](QPainter& p) {  // icon28 Jana: a modulated wave over a row of atoms
      p.setPen(QPen(blue, 1.5));
      QPolygonF wave;
      for (int x = 2; x <= 30; ++x) wave << QPointF(x, 10 + 6 * std::sin((x - 2) * 2 * pi / 14));
      p.drawPolyline(wave);
      for (int k = 0; k < 5; ++k) {
        const double x = 4 + 6 * k;
        ball(p, {x, 24 + 3 * std::sin((x - 2) * 2 * pi / 14)}, 2.6, red);
      }
    },
    [](QPainter& p) {  // icon29 XTAL: an X over a lattice
      p.setPen(QPen(QColor(150, 150, 150), 1));
      for (int k = 0; k <= 4; ++k) {
        p.drawLine(QPointF(4 + 6 * k, 4), QPointF(4 + 6 * k, 28));
        p.drawLine(QPointF(4, 4 + 6 * k), QPointF(28, 4 + 6 * k));
      }
      text(p, QRectF(0, 0, 32, 32), "X", 24, red);
    },
    [](QPainter& p) {  // icon30 KOB-2002
      cell(p, green);
      text(p, QRectF(14, 20, 18, 12), "02", 9, ink);
    },
    [](QPainter& p) {  // icon31 enCIFer: a checked CIF
      page(p);
      text(p, QRectF(6, 5, 21, 11), "CIF", 8, blue);
      lines(p, 9, 18, 18, 27, 3);
      p.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.drawPolyline(QPolygonF({QPointF(16, 22), QPointF(20, 27), QPointF(29, 14)}));
    },
    [](QPainter& p) {  // icon32 KOB-2004
      cell(p, blue);
      text(p, QRectF(14, 20, 18, 12), "04", 9, ink);
    },
    [](QPainter& p) {  // icon33 Mogul: a histogram of bond lengths with the query value marked
      p.fillRect(QRectF(0, 0, 32, 32), Qt::white);
      axes(p);
      p.setPen(QPen(QColor(20, 60, 120), 0.6));
      p.setBrush(QColor(90, 150, 220));
      const int heights[] = {3, 7, 14, 21, 17, 9, 4, 2};
      for (int k = 0; k < 8; ++k) p.drawRect(QRectF(5.5 + 3 * k, 27.5 - heights[k], 3, heights[k]));
      p.setPen(QPen(red, 1.5));
      p.drawLine(QPointF(22, 3), QPointF(22, 28));
    },
};

// The program's own icon: a crystal in front of the rings of a diffraction pattern.
void ovxico(QPainter& p) {
  QRadialGradient g(QPointF(16, 16), 16);
  g.setColorAt(0, QColor(30, 40, 90));
  g.setColorAt(1, QColor(10, 15, 40));
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(QPointF(16, 16), 15.5, 15.5);
  p.setBrush(Qt::NoBrush);
  for (double r : {8.0, 11.5, 14.0}) {
    p.setPen(QPen(QColor(120, 180, 255, 170), 0.8));
    p.drawEllipse(QPointF(16, 16), r, r);
  }
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(255, 240, 150));
  for (int k = 0; k < 12; ++k) {
    const double a = k * 2 * pi / 12 + 0.2, r = k % 2 ? 11.5 : 14.0;
    p.drawEllipse(QPointF(16 + r * std::cos(a), 16 + r * std::sin(a)), 1.1, 1.1);
  }
  p.save();
  p.translate(16, 16);
  p.scale(0.55, 0.55);
  p.translate(-16, -16);
  crystal(p, QColor(90, 200, 230));
  p.restore();
}

bool save(const QImage& image, const QString& name) {
  if (image.save(name)) return true;
  std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
  return false;
}

QImage draw(const std::function<void(QPainter&)>& picture) {
  QImage image(32, 32, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  picture(p);
  p.end();
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_resource_icons FOLDER\n");
    return 2;
  }
  const QString folder = QString::fromLocal8Bit(argv[1]);
  for (std::size_t k = 0; k < pictures.size(); ++k)
    if (!save(draw(pictures[k]), QString("%1/icon%2.png").arg(folder).arg(k + 1))) return 1;
  if (!save(draw(ovxico), folder + "/ovxico.png")) return 1;
  return 0;
}
