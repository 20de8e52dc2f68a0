// Drawing calls into the current graphics region or printer, and mouse selection in a region.
#include "winkit/drawing.hpp"

#include "surface.hpp"

#include "gui/app.hpp"
#include "gui/region.hpp"

#include <QApplication>
#include <QColorDialog>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPolygon>
#include <QRubberBand>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace winkit {

namespace detail {

// Turns drawing calls in plain integers into QPainter work on one current surface, either an open
// printer's painter or a region's picture. The selected handle, the pen and the text attributes
// are static state shared by the calls, so a setting lasts until it is changed, whichever surface
// is current. Most drawing calls go through paint, which looks the surface up afresh, lends out a
// painter and marks a region for repainting. Colours stay packed integers until ink or colour_of
// converts them.
int& selected_handle() {
  static int h = 0;
  return h;
}

// A selected handle that has no picture, for instance a printer's, falls back to the latest region
// instead of leaving nothing to draw on.
int current_region() {
  int h = selected_handle();
  if (h && gui::region_image(h)) return h;
  return gui::latest_region();
}

// The printer is tried first. Callers tell the cases apart by the fields: painter set for a
// printer, image set for a region, neither when there is nothing to draw on.
Surface current_surface() {
  Surface s;
  if (int h = selected_handle(); h) {
    if (QPainter* p = printer_painter(h, &s.printer, &s.grey)) {
      s.painter = p;
      return s;
    }
  }
  s.region = current_region();
  if (s.region) s.image = gui::region_image(s.region);
  return s;
}

void region_changed(int handle) {
  // Many drawing calls in a row cost one repaint: the first one asks for it, the event loop does it.
  static std::set<int> dirty;
  // Returning before the insert matters: a handle stored without a timer would keep the set
  // non-empty, and no later call would start one.
  if (!QCoreApplication::instance()) return;
  // An empty set means that no timer is pending, so this test has to come before the insert below.
  if (dirty.empty())
    QTimer::singleShot(0, QCoreApplication::instance(), [] {
      for (int h : dirty) gui::update_region(h);
      dirty.clear();
    });
  dirty.insert(handle);
}

// Fills a fixed-width buffer completely: "yes" into five characters becomes "yes" and two blanks,
// while a longer text is cut at the buffer's end.
void put_text(gui::TextRef buffer, std::string_view text) {
  std::size_t n = std::min(buffer.size(), text.size());
  std::copy_n(text.begin(), n, buffer.begin());
  std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), ' ');
}

std::string_view trimmed(std::string_view s) {
  auto a = s.find_first_not_of(' ');
  if (a == std::string_view::npos) return {};
  auto b = s.find_last_not_of(' ');
  return s.substr(a, b - a + 1);
}

}  // namespace detail

namespace {

using detail::Surface;

constexpr int kStandardTextHeight = 13;  // pixels at scale 1

struct Pen {
  int width = 1;
  Qt::PenStyle style = Qt::SolidLine;
};

struct Text {
  QString family;  // empty: the application's font family
  bool bold = false;
  bool italic = false;
  double scale = 1.0;
  int rotation = 0;
};

Pen& pen_state() {
  static Pen p;
  return p;
}

Text& text_state() {
  static Text t;
  return t;
}

// Red sits in the lowest byte, the reverse of Qt's own QRgb order, so a packed value must not be
// passed to QColor directly: 255 is pure red here.
QColor colour_of(int value) { return QColor(value & 0xFF, (value >> 8) & 0xFF, (value >> 16) & 0xFF); }

// The colour as the surface takes it: a grey print gets its luminance.
QColor ink(int value, const Surface& s) {
  QColor c = colour_of(value);
  if (!s.grey) return c;
  int g = qGray(c.rgb());
  return QColor(g, g, g);
}

QPen pen_of(int colour, const Surface& s) {
  QPen p(ink(colour, s));
  p.setWidth(std::max(1, pen_state().width));
  p.setStyle(pen_state().style);
  return p;
}

// Built anew from the text state at each use, so changed attributes need no cache reset. The size
// is rounded and kept at 1 or more, as Qt rejects a pixel size of 0: scale 1.5 gives 19.5, hence
// 20 pixels.
QFont current_font() {
  const Text& t = text_state();
  QFont f = t.family.isEmpty() ? QApplication::font() : QFont(t.family);
  f.setPixelSize(std::max(1, static_cast<int>(std::lround(kStandardTextHeight * t.scale))));
  f.setBold(t.bold);
  f.setItalic(t.italic);
  return f;
}

// Runs f with a painter on the current surface: the open printer's page, or a painter made for the
// region's picture (drawn outside any paint event; the region repaints from the picture later).
template <class F>
void paint(F&& f) {
  Surface s = detail::current_surface();
  if (s.painter) {
    // The printer's painter lives on between calls, so the pen, font or rotation set by f must be
    // undone; a region's painter is new each time.
    s.painter->save();
    f(*s.painter, s);
    s.painter->restore();
    return;
  }
  if (!s.image) return;
  {
    // The inner block ends the painter before the region is reported as changed, so the picture is
    // no longer being painted on by then.
    QPainter p(s.image);
    f(p, s);
  }
  detail::region_changed(s.region);
}

// Takes the corners in any order and includes both: 10 and 5 on an axis span the six pixels 5 to
// 10.
QRect span_rect(int x1, int y1, int x2, int y2) {
  return QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)));
}

// Clamping n guards the array reads: n of 10 with arrays of 5 and 4 gives 4 points, and a negative
// n gives an empty polygon.
QPolygon polygon(std::span<const int> x, std::span<const int> y, int n) {
  const int count = std::clamp(n, 0, static_cast<int>(std::min(x.size(), y.size())));
  QPolygon poly(count);
  for (int i = 0; i < count; ++i) poly.setPoint(i, x[static_cast<std::size_t>(i)], y[static_cast<std::size_t>(i)]);
  return poly;
}

void fill(int x1, int y1, int x2, int y2, int colour) {
  paint([&](QPainter& p, const Surface& s) { p.fillRect(span_rect(x1, y1, x2, y2), ink(colour, s)); });
}

void ellipse(int x, int y, int a, int b, int colour, bool filled) {
  paint([&](QPainter& p, const Surface& s) {
    p.setPen(pen_of(colour, s));
    if (filled) p.setBrush(ink(colour, s));
    p.drawEllipse(QPoint(x, y), std::abs(a), std::abs(b));
  });
}

}  // namespace

int RGB(int r, int g, int b) { return gui::rgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255)); }

// Unpacks by bytes: 33023 gives 255, 128 and 0. Bits above the lowest 24 are ignored.
void EXTRGB(int colour, int& r, int& g, int& b) {
  r = colour & 0xFF;
  g = (colour >> 8) & 0xFF;
  b = (colour >> 16) & 0xFF;
}

namespace {

// Relative luminance of an sRGB colour (0 black to 1 white).
double luminance(int colour) {
  const auto linear = [](int c) {
    const double v = c / 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  int r = 0, g = 0, b = 0;
  EXTRGB(colour, r, g, b);
  return 0.2126 * linear(r) + 0.7152 * linear(g) + 0.0722 * linear(b);
}

// The order of the arguments does not matter. The result runs from 1 for equal luminances to 21
// for black and white, 1.05 / 0.05.
double contrast(int a, int b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

}  // namespace

int readable_ink(int colour, int background, double wanted) {
  if (contrast(colour, background) >= wanted) return colour;
  // Towards the end of the scale the background lies farther from: black behind a light background.
  const bool darken = luminance(background) > 0.18;
  int r = 0, g = 0, b = 0;
  EXTRGB(colour, r, g, b);
  const int target = darken ? 0 : 255;
  auto mixed = [&](double t) {
    // Moves a component the fraction t of its way to the target: 200 towards 0 at t = 0.25 gives
    // 150.
    const auto mix = [&](int c) { return static_cast<int>(std::lround(c + (target - c) * t)); };
    return RGB(mix(r), mix(g), mix(b));
  };
  // Bisection works because the starting colour fails: even if contrast first drops on the way to
  // the target, it crosses the wanted value only once. Apart from its starting value 1, hi only
  // takes fractions that passed, which is why hi and not lo is returned.
  double lo = 0, hi = 1;
  for (int step = 0; step < 20; ++step) {
    const double t = (lo + hi) / 2;
    (contrast(mixed(t), background) >= wanted ? hi : lo) = t;
  }
  return mixed(hi);
}

int SELECTGRAPHICSOBJECT(int handle) {
  // The check comes before the assignment, so an unknown handle leaves the selection as it was.
  if (!detail::printer_painter(handle) && !gui::region_image(handle)) return 0;
  detail::selected_handle() = handle;
  return 1;
}

void DRAWLINE(int x1, int y1, int x2, int y2, int colour) {
  paint([&](QPainter& p, const Surface& s) {
    p.setPen(pen_of(colour, s));
    p.drawLine(x1, y1, x2, y2);
  });
}

void DRAWPOLYLINE(std::span<const int> x, std::span<const int> y, int n, int colour) {
  // Built before paint is entered, so an empty polygon does not cause a repaint.
  QPolygon poly = polygon(x, y, n);
  if (poly.isEmpty()) return;
  paint([&](QPainter& p, const Surface& s) {
    p.setPen(pen_of(colour, s));
    p.drawPolyline(poly);
  });
}

void RECTANGLE(int x1, int y1, int x2, int y2, int colour) {
  paint([&](QPainter& p, const Surface& s) {
    p.setPen(pen_of(colour, s));
    p.setBrush(Qt::NoBrush);
    QRect r = span_rect(x1, y1, x2, y2);
    // An outline through the corner pixels: Qt draws a rectangle one pixel wider than its QRect.
    p.drawRect(r.x(), r.y(), r.width() - 1, r.height() - 1);
  });
}

void FILLRECTANGLE(int x1, int y1, int x2, int y2, int colour) { fill(x1, y1, x2, y2, colour); }
void CLEARSCREENAREA(int x1, int y1, int x2, int y2, int colour) { fill(x1, y1, x2, y2, colour); }

void DRAWELLIPSE(int x, int y, int a, int b, int colour) { ellipse(x, y, a, b, colour, false); }
void DRAWFILLEDELLIPSE(int x, int y, int a, int b, int colour) { ellipse(x, y, a, b, colour, true); }

void DRAWFILLEDPOLYGON(std::span<const int> x, std::span<const int> y, int n, int colour) {
  QPolygon poly = polygon(x, y, n);
  if (poly.isEmpty()) return;
  paint([&](QPainter& p, const Surface& s) {
    p.setPen(pen_of(colour, s));
    p.setBrush(ink(colour, s));
    p.drawPolygon(poly);
  });
}

void SETPIXEL(int x, int y, int colour) {
  // This call bypasses paint, so it must itself check the bounds, which setPixel needs, and report
  // the region as changed.
  Surface s = detail::current_surface();
  if (s.painter) {
    s.painter->fillRect(x, y, 1, 1, ink(colour, s));
  } else if (s.image && s.image->rect().contains(x, y)) {
    // A single pixel needs no painter: the hot path of point plots.
    s.image->setPixel(x, y, colour_of(colour).rgb());
    detail::region_changed(s.region);
  }
}

void CLEARSCREEN() {
  paint([](QPainter& p, const Surface& s) {
    if (s.painter) {
      p.fillRect(QRect(0, 0, p.device()->width(), p.device()->height()), Qt::white);
    } else {
      // A negative background value is not a colour and is replaced by white.
      int bg = gui::region_background(s.region);
      p.fillRect(s.image->rect(), bg < 0 ? QColor(Qt::white) : colour_of(bg));
    }
  });
}

void DRAWSTRING(std::string_view text, int x, int y, int colour) {
  // For a blank text npos + 1 wraps round to 0 and t is empty; the next line then returns.
  std::string_view t = text.substr(0, text.find_last_not_of(' ') + 1);
  if (text.find_last_not_of(' ') == std::string_view::npos) return;
  const QString s = QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
  paint([&](QPainter& p, const Surface& sf) {
    p.setPen(ink(colour, sf));
    p.setFont(current_font());
    // Moving the origin first makes the text turn about the start of its baseline. The angle is
    // negated because Qt turns clockwise for positive angles while y grows downwards.
    p.translate(x, y);
    if (text_state().rotation != 0) p.rotate(-text_state().rotation);
    p.drawText(0, 0, s);
  });
}

void GETTEXTSIZE(std::string_view text, int& width, int& ascent, int& descent) {
  // Font metrics need a running QApplication, and this may be called before any window exists.
  gui::ensure_application();
  const std::string_view t = text.substr(0, text.find_last_not_of(' ') + 1);
  const QFontMetrics fm(current_font());
  width = text.find_last_not_of(' ') == std::string_view::npos
              ? 0
              : fm.horizontalAdvance(QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size())));
  ascent = fm.ascent();
  descent = fm.descent();
}

void SETLINEWIDTH(int width) { pen_state().width = std::max(1, width); }
void SETLINESOLID() { pen_state().style = Qt::SolidLine; }
void SETLINEDOTTED() { pen_state().style = Qt::DotLine; }

void BOLDFONT(int on) { text_state().bold = on != 0; }

void SCALEFONT(double factor) {
  // Zero, negative, infinite and NaN factors are ignored, and the former scale stays.
  if (factor > 0 && std::isfinite(factor)) text_state().scale = factor;
}

// A blank name leaves the family empty, which current_font takes as the application's font.
void SELECTFONT(std::string_view name) {
  std::string_view n = detail::trimmed(name);
  text_state().family = QString::fromUtf8(n.data(), static_cast<qsizetype>(n.size()));
}

void SETTEXTATTRIBUTE(int font, double size, int rotation, int italic) {
  Text& t = text_state();
  gui::ensure_application();
  switch (font) {
  case 1: t.family.clear(); break;
  case 2: {
    QFont serif;
    serif.setStyleHint(QFont::Serif);
    t.family = serif.defaultFamily();
    break;
  }
  case 3: t.family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family(); break;
  default: break;
  }
  // Going through SCALEFONT means that a size of 0 keeps the present scale, while rotation and
  // italic are always replaced.
  SCALEFONT(size);
  t.rotation = rotation;
  t.italic = italic != 0;
}

void PERFORMGRAPHICSUPDATE() {
  // repaint draws before it returns, whereas region_changed waits for the event loop.
  if (QWidget* w = gui::region_widget(detail::current_region())) w->repaint();
}

void SETGRAPHICSSELECTION(int mode) { gui::set_region_selection(detail::current_region(), mode); }

void GETGRAPHICSSELECTEDAREA(int& x1, int& y1, int& x2, int& y2) {
  // Zeroed first, so the outputs are defined even if the region call stores nothing.
  x1 = y1 = x2 = y2 = 0;
  gui::region_selected_area(detail::current_region(), x1, y1, x2, y2);
}

int CHOOSE_COLOUR(int initial) {
  gui::ensure_application();
  QColorDialog dialog(colour_of(initial), QApplication::activeWindow());
  dialog.setOption(QColorDialog::DontUseNativeDialog);
  gui::before_waiting_on(&dialog, dialog.windowTitle().toStdString());
  {
    // The activity mark lasts only for this block, so it is lifted on both the accepted and the
    // cancelled path.
    const gui::ScopedActivity waiting(gui::Activity::user_wait, &dialog);
    if (dialog.exec() != QDialog::Accepted) return -1;
  }
  QColor c = dialog.selectedColor();
  return gui::rgb(c.red(), c.green(), c.blue());
}

}  // namespace winkit
