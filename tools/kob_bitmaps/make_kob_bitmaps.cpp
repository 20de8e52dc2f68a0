// Draws the pictures of the KOB control panel into a folder: "kobware" (KOB92 and KOB97), "koblogo"
// (KOB2002) and "koblogo1" (KOB2004). Each is a banner with the program family's name beside a small
// drawing of a phase triplet (three reflections closing a triangle), our own simple design.
//
// Build and run (the pictures are committed in data/bitmaps; the build never runs this):
//   g++ -std=c++20 -fPIC make_kob_bitmaps.cpp $(pkg-config --cflags --libs Qt6Gui) -o make_kob_bitmaps
//   QT_QPA_PLATFORM=offscreen ./make_kob_bitmaps ../../data/bitmaps
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>

#include <cstdio>

namespace {

void banner(const QString& file, const QString& title, const QString& subtitle, QColor top, QColor bottom) {
  QImage image(232, 56, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 56);
  g.setColorAt(0, top);
  g.setColorAt(1, bottom);
  p.setPen(QPen(bottom.darker(150), 1));
  p.setBrush(g);
  p.drawRoundedRect(QRectF(0.5, 0.5, 231, 55), 8, 8);
  // The triplet: three vectors h, k and -h-k closing a triangle, with a reflection at each corner.
  const QPolygonF triangle({QPointF(14, 44), QPointF(46, 44), QPointF(30, 12)});
  p.setPen(QPen(QColor(255, 255, 255, 220), 2));
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(triangle);
  p.setBrush(QColor(255, 220, 80));
  for (const QPointF& c : triangle) p.drawEllipse(c, 4.5, 4.5);
  QFont big("DejaVu Sans", 17, QFont::Bold);
  p.setFont(big);
  p.setPen(Qt::white);
  p.drawText(QRectF(58, 4, 170, 30), Qt::AlignLeft | Qt::AlignVCenter, title);
  QFont small("DejaVu Sans", 8);
  p.setFont(small);
  p.setPen(QColor(235, 240, 255));
  p.drawText(QRectF(58, 32, 170, 20), Qt::AlignLeft | Qt::AlignVCenter, subtitle);
  p.end();
  if (!image.save(file)) std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString(".");
  banner(folder + "/kobware.png", "KobWare", "direct methods: KOB92, KOB97", QColor(60, 110, 200), QColor(20, 50, 120));
  banner(folder + "/koblogo.png", "KOB2002", "direct methods", QColor(40, 150, 110), QColor(15, 80, 55));
  banner(folder + "/koblogo1.png", "KOB2004", "direct methods", QColor(170, 80, 60), QColor(100, 35, 25));
  return 0;
}
