// Draws the 24 x 24 tool-bar pictures tbb01.png ... tbb17.png of orvex32 into a folder.
//
// The pictures are our own simple drawings, one per button of the main tool bar, in the order of
// the tool tips: editor, soft interrupt, model editor, graphics viewer, printer, project folder,
// CAMERON, ELLVIEW, RasMol, POV-Ray, PostScript viewer, VRML viewer, Internet, command prompt,
// system applications, exit, and the second command-prompt picture.
//
// Build and run (the pictures are committed in data/bitmaps; the build never runs this):
//   g++ -std=c++20 -fPIC make_toolbar_icons.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_toolbar_icons
//   QT_QPA_PLATFORM=offscreen ./make_toolbar_icons ../../data/bitmaps
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

const QColor ink(40, 40, 40);

void page(QPainter& p) {
  p.setPen(QPen(ink, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(5.5, 2.5, 13, 19));
}

void ball(QPainter& p, QPointF c, double r, QColor colour) {
  QRadialGradient g(c - QPointF(r / 3, r / 3), r * 1.4);
  g.setColorAt(0, Qt::white);
  g.setColorAt(1, colour);
  p.setPen(Qt::NoPen);
  p.setBrush(g);
  p.drawEllipse(c, r, r);
}

void text(QPainter& p, QRectF box, const char* s, int size, QColor colour = ink) {
  QFont f("DejaVu Sans", size);
  f.setBold(true);
  f.setPixelSize(size);
  p.setFont(f);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, s);
}

void terminal(QPainter& p) {
  p.setPen(QPen(ink, 1));
  p.setBrush(QColor(20, 20, 20));
  p.drawRect(QRectF(2.5, 4.5, 19, 15));
  p.setPen(QPen(QColor(220, 220, 220), 1.5));
  p.drawLine(QPointF(6, 9), QPointF(9, 12));
  p.drawLine(QPointF(9, 12), QPointF(6, 15));
  p.drawLine(QPointF(11, 16), QPointF(17, 16));
}

const std::vector<std::function<void(QPainter&)>> pictures = {
    [](QPainter& p) {  // tbb01 text editor
      page(p);
      p.setPen(QPen(QColor(60, 60, 160), 1));
      for (int y = 7; y <= 17; y += 3) p.drawLine(QPointF(8, y), QPointF(16, y));
    },
    [](QPainter& p) {  // tbb02 soft interrupt
      QPolygonF octagon;
      for (int k = 0; k < 8; ++k) {
        const double a = (22.5 + 45 * k) * 3.14159265 / 180;
        octagon << QPointF(12 + 10 * std::cos(a), 12 + 10 * std::sin(a));
      }
      p.setPen(QPen(Qt::white, 1));
      p.setBrush(QColor(200, 30, 30));
      p.drawPolygon(octagon);
      text(p, QRectF(0, 0, 24, 24), "STOP", 6, Qt::white);
    },
    [](QPainter& p) {  // tbb03 model editor: atoms and bonds
      p.setPen(QPen(ink, 1.5));
      p.drawLine(QPointF(6, 17), QPointF(12, 8));
      p.drawLine(QPointF(12, 8), QPointF(18, 16));
      ball(p, {6, 17}, 3.5, QColor(80, 80, 80));
      ball(p, {12, 8}, 4, QColor(200, 40, 40));
      ball(p, {18, 16}, 3.5, QColor(40, 70, 200));
    },
    [](QPainter& p) {  // tbb04 graphics viewer: a picture with a curve
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(235, 245, 255));
      p.drawRect(QRectF(2.5, 4.5, 19, 15));
      p.setPen(QPen(QColor(200, 40, 40), 1.5));
      QPainterPath c(QPointF(4, 17));
      c.cubicTo(QPointF(9, 2), QPointF(13, 22), QPointF(20, 7));
      p.setBrush(Qt::NoBrush);
      p.drawPath(c);
    },
    [](QPainter& p) {  // tbb05 printer
      p.setPen(QPen(ink, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7.5, 2.5, 9, 7));
      p.setBrush(QColor(160, 160, 160));
      p.drawRect(QRectF(3.5, 9.5, 17, 8));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(7.5, 15.5, 9, 6));
    },
    [](QPainter& p) {  // tbb06 project folder
      p.setPen(QPen(QColor(150, 110, 20), 1));
      p.setBrush(QColor(240, 200, 80));
      QPolygonF f;
      f << QPointF(2.5, 6.5) << QPointF(9.5, 6.5) << QPointF(11.5, 8.5) << QPointF(21.5, 8.5) << QPointF(21.5, 19.5)
        << QPointF(2.5, 19.5);
      p.drawPolygon(f);
    },
    [](QPainter& p) {  // tbb07 CAMERON: an ellipsoid with its principal ellipse
      ball(p, {12, 12}, 8, QColor(60, 140, 60));
      p.setPen(QPen(ink, 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 8, 3);
    },
    [](QPainter& p) {  // tbb08 ELLVIEW: two ellipsoids on a bond
      p.setPen(QPen(ink, 1.5));
      p.drawLine(QPointF(7, 16), QPointF(17, 8));
      p.save();
      p.translate(7, 16);
      p.rotate(-35);
      ball(p, {0, 0}, 4, QColor(200, 120, 40));
      p.restore();
      p.save();
      p.translate(17, 8);
      p.rotate(30);
      ball(p, {0, 0}, 4, QColor(40, 120, 200));
      p.restore();
    },
    [](QPainter& p) {  // tbb09 RasMol: space-filling atoms
      ball(p, {9, 14}, 6, QColor(200, 40, 40));
      ball(p, {16, 10}, 5.5, QColor(120, 120, 120));
      ball(p, {15, 17}, 4, QColor(230, 230, 230));
    },
    [](QPainter& p) {  // tbb10 POV-Ray: a shaded sphere on a floor
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(180, 180, 200));
      p.drawEllipse(QPointF(12, 20), 9, 2.5);
      ball(p, {12, 11}, 8, QColor(30, 60, 170));
    },
    [](QPainter& p) {  // tbb11 PostScript viewer
      page(p);
      text(p, QRectF(5, 2, 14, 20), "PS", 9, QColor(180, 30, 30));
    },
    [](QPainter& p) {  // tbb12 VRML viewer: a cube in perspective
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(120, 170, 230));
      QPolygonF front, top, side;
      front << QPointF(4, 9) << QPointF(15, 9) << QPointF(15, 20) << QPointF(4, 20);
      top << QPointF(4, 9) << QPointF(9, 4) << QPointF(20, 4) << QPointF(15, 9);
      side << QPointF(15, 9) << QPointF(20, 4) << QPointF(20, 15) << QPointF(15, 20);
      p.drawPolygon(front);
      p.setBrush(QColor(170, 205, 245));
      p.drawPolygon(top);
      p.setBrush(QColor(80, 130, 200));
      p.drawPolygon(side);
    },
    [](QPainter& p) {  // tbb13 Internet: a globe
      ball(p, {12, 12}, 9, QColor(40, 110, 200));
      p.setPen(QPen(QColor(230, 240, 255), 1));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QPointF(12, 12), 4, 9);
      p.drawLine(QPointF(3, 12), QPointF(21, 12));
      p.drawLine(QPointF(5, 7.5), QPointF(19, 7.5));
      p.drawLine(QPointF(5, 16.5), QPointF(19, 16.5));
    },
    [](QPainter& p) { terminal(p); },  // tbb14 command prompt
    [](QPainter& p) {                  // tbb15 system applications: a window with a gear-like wheel
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(210, 210, 210));
      p.drawRect(QRectF(2.5, 3.5, 19, 17));
      p.setBrush(QColor(40, 90, 170));
      p.drawRect(QRectF(2.5, 3.5, 19, 4));
      p.setPen(QPen(QColor(90, 90, 90), 3, Qt::SolidLine, Qt::RoundCap));
      for (int k = 0; k < 4; ++k) {
        const double a = k * 3.14159265 / 4;
        p.drawLine(QPointF(12 - 5 * std::cos(a), 14 - 5 * std::sin(a)),
                   QPointF(12 + 5 * std::cos(a), 14 + 5 * std::sin(a)));
      }
      ball(p, {12, 14}, 3, QColor(200, 200, 200));
    },
    [](QPainter& p) {  // tbb16 exit: an open door and an arrow
      p.setPen(QPen(ink, 1));
      p.setBrush(QColor(150, 100, 50));
      p.drawRect(QRectF(3.5, 3.5, 9, 17));
      p.setPen(QPen(QColor(200, 30, 30), 2.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 12), QPointF(21, 12));
      p.drawLine(QPointF(21, 12), QPointF(17, 8));
      p.drawLine(QPointF(21, 12), QPointF(17, 16));
    },
    [](QPainter& p) {  // tbb17 command prompt (the other system family's picture)
      terminal(p);
    },
};

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_toolbar_icons FOLDER\n");
    return 2;
  }
  for (std::size_t k = 0; k < pictures.size(); ++k) {
    QImage image(24, 24, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    pictures[k](p);
    p.end();
    const QString name = QString("%1/tbb%2.png").arg(QString::fromLocal8Bit(argv[1])).arg(k + 1, 2, 10, QChar('0'));
    if (!image.save(name)) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  return 0;
}
