// Plain text on a line printer's grid, printed through Qt print support (a printer or a PDF file).
#include "gui/app.hpp"
#include "gui/printer.hpp"

#include <QApplication>
#include <QFont>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace gui {

namespace {

constexpr int tab_width = 8;

QString decode(const std::string& line) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8(QByteArrayView(line.data(), static_cast<qsizetype>(line.size())));
  if (utf8.hasError()) return QString::fromLatin1(line.data(), static_cast<qsizetype>(line.size()));
  return text;
}

class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(QCursor(Qt::WaitCursor)); }
  ~BusyCursor() { QApplication::restoreOverrideCursor(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// A fixed-pitch face whose characters advance exactly `pitch` device pixels: no larger than `points`,
// made smaller when its letters are wider than the pitch (a line printer's condensed face is narrower
// than any screen face). Sizes in points, so that the printer's resolution sets the glyphs: letter
// spacing would not do, as the PDF engine takes it in points whatever the painter's scale.
QFont pitched_font(QPaintDevice& device, double pitch, double points) {
  QFont font(QStringLiteral("DejaVu Sans Mono"));
  font.setStyleHint(QFont::TypeWriter);
  font.setFixedPitch(true);
  font.setHintingPreference(QFont::PreferNoHinting);
  constexpr double probe = 100.0;
  font.setPointSizeF(probe);
  const double advance = QFontMetricsF(font, &device).horizontalAdvance(QLatin1Char('M'));
  font.setPointSizeF(advance > 0.0 ? std::min(points, probe * pitch / advance) : points);
  return font;
}

}  // namespace

TextPrintOutcome print_text_lines(const std::vector<std::string>& lines, const TextPrintLayout& layout, QWidget* parent,
                                  std::string* error) {
  ensure_application();
  auto fail = [error](const char* why) {
    if (error) *error = why;
    return TextPrintOutcome::failed;
  };
  if (!(layout.characters_per_inch > 0.0 && layout.point_size > 0.0 && layout.lines_per_inch > 0.0))
    return fail("The print layout has no pitch, size or line spacing.");

  QPrinter printer(QPrinter::HighResolution);
  if (!choose_printer(printer, parent)) return TextPrintOutcome::cancelled;
  // Set after the choice: the text is laid out for portrait pages whatever the dialog held. A quarter
  // inch at the left as on a line printer's page, half an inch at top and bottom.
  printer.setPageOrientation(QPageLayout::Portrait);
  printer.setPageMargins(QMarginsF(18.0, 36.0, 9.0, 36.0), QPageLayout::Point);

  QPainter painter;
  if (!painter.begin(&printer)) return fail("The printer cannot be opened.");
  BusyCursor busy;

  // Device pixels throughout.
  const double dots_per_inch = printer.resolution();
  const QRectF paint = printer.pageLayout().paintRect(QPageLayout::Inch);
  const double page_width = paint.width() * dots_per_inch;
  const double page_height = paint.height() * dots_per_inch;
  const double pitch = dots_per_inch / layout.characters_per_inch;
  const double line_step = dots_per_inch / layout.lines_per_inch;
  const int lines_per_page = std::max(1, static_cast<int>(std::floor(page_height / line_step)));

  const QFont font = pitched_font(printer, pitch, layout.point_size);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.setClipRect(QRectF(0.0, 0.0, page_width, page_height));
  const double ascent = QFontMetricsF(font, &printer).ascent();

  int row = 0;
  auto next_page = [&] {
    printer.newPage();
    painter.setClipRect(QRectF(0.0, 0.0, page_width, page_height));
    row = 0;
  };
  QString run;
  int run_column = 0;
  auto flush = [&] {
    if (run.isEmpty()) return;
    painter.drawText(QPointF(run_column * pitch, row * line_step + ascent), run);
    run.clear();
  };
  for (const std::string& line : lines) {
    if (row >= lines_per_page) next_page();
    const QString text = decode(line);
    int column = 0;
    for (QChar c : text) {
      const char16_t u = c.unicode();
      if (u == u'\f') {
        flush();
        next_page();
        continue;
      }
      if (u == u'\t') {
        flush();
        column = (column / tab_width + 1) * tab_width;
        continue;
      }
      if (u < 32 || u == 127) continue;
      // Each word is set at its own column: the face's advance, rounded to the device's pixels, may
      // differ from the pitch by a little, and that must not add up along a line.
      if (u == u' ') {
        flush();
        ++column;
        continue;
      }
      if (run.isEmpty()) run_column = column;
      run += c;
      ++column;
    }
    flush();
    ++row;
  }
  if (!painter.end() || printer.printerState() == QPrinter::Error)
    return fail("The printed pages could not be written.");
  return TextPrintOutcome::printed;
}

}  // namespace gui
