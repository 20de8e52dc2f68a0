// Printing graphics, region pictures as files, and the clipboard.
#include "winkit/printing.hpp"

#include "surface.hpp"

#include "gui/app.hpp"
#include "gui/printer.hpp"
#include "gui/region.hpp"
#include "syskit/atomic_file.hpp"
#include "syskit/error.hpp"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <string>

namespace winkit {

namespace {

// An entry reaches the map only after its painter has begun, so an entry found there has both
// pointers set. Members are destroyed in reverse order, so the painter goes before the printer
// that it draws on.
struct OpenPrinter {
  std::unique_ptr<QPrinter> printer;
  std::unique_ptr<QPainter> painter;
  int previous = 0;  // the surface chosen before the printer opened
  bool grey = false;
};

std::map<int, OpenPrinter>& printers() {
  static std::map<int, OpenPrinter> p;
  return p;
}

// Pictures taken by GETSCREENDIB, by number. Each stays in memory until RELEASESCREENDIB erases
// it.
std::map<int, QImage>& copies() {
  static std::map<int, QImage> c;
  return c;
}

// 1 is landscape, 0 portrait. It is read only while a printer opens, so a change leaves pages
// already open as they are.
int& orientation() {
  static int o = 0;
  return o;
}

// Encodes the picture in memory first, so a failed encoding never touches the file. The error is 1
// for an unknown picture or a blank name, 2 when the format is missing or cannot be written, else
// 0 or the system's error number.
void write_picture(int dib, std::string_view file, const char* format, int& error) {
  error = 1;
  auto it = copies().find(dib);
  if (it == copies().end() || it->second.isNull()) return;
  std::string_view name = detail::trimmed(file);
  if (name.empty()) return;
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  const std::string path(name);
  // Without a given format the file's suffix decides: "plot.PNG" gives "png". A name without a
  // suffix leaves this empty and ends in error 2.
  QByteArray fmt = format ? QByteArray(format) : QFileInfo(QString::fromStdString(path)).suffix().toLower().toLatin1();
  // A BMP of 24-bit colours, as picture programs everywhere read it.
  QImage image = it->second.convertToFormat(QImage::Format_RGB888);
  if (fmt.isEmpty() || !image.save(&buffer, fmt.constData())) {
    error = 2;
    return;
  }
  try {
    syskit::write_file_atomic(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    error = 0;
  } catch (const syskit::SystemError& e) {
    // A code of 0 would read as success, so a failure without a positive number is reported as 1.
    error = e.code().value() > 0 ? e.code().value() : 1;
  }
}

}  // namespace

namespace detail {

// The pointers stay owned by the map and dangle once CLOSEGRPRINTER erases the entry. For an
// unknown handle the out arguments are left unwritten.
QPainter* printer_painter(int handle, QPrinter** printer, bool* grey) {
  auto it = printers().find(handle);
  if (it == printers().end()) return nullptr;
  if (printer) *printer = it->second.printer.get();
  if (grey) *grey = it->second.grey;
  return it->second.painter.get();
}

}  // namespace detail

int OPENGRPRINTER(int handle) {
  gui::ensure_application();
  // Finishes the old document and puts the earlier selection back, so the handle is not saved
  // below as its own predecessor. With printer 5 chosen over region 2, previous becomes 2 again,
  // not 5.
  if (printers().count(handle)) CLOSEGRPRINTER(handle);
  OpenPrinter p;
  p.printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
  p.printer->setPageOrientation(orientation() == 1 ? QPageLayout::Landscape : QPageLayout::Portrait);
  // Leaving here or at the next check drops the local printer; nothing is registered and the
  // selection is not switched to it.
  if (!gui::choose_printer(*p.printer, QApplication::activeWindow())) return 0;
  p.painter = std::make_unique<QPainter>();
  if (!p.painter->begin(p.printer.get())) return 0;
  p.previous = detail::selected_handle();
  printers()[handle] = std::move(p);
  detail::selected_handle() = handle;
  return 1;
}

void CLOSEGRPRINTER(int handle) {
  auto it = printers().find(handle);
  if (it == printers().end()) return;
  it->second.painter->end();  // completes the document: the PDF is written or the job goes out
  // Taken out before the erase, which destroys the entry.
  int previous = it->second.previous;
  printers().erase(it);
  // A surface chosen while the printer was open stays chosen.
  if (detail::selected_handle() == handle) detail::selected_handle() = previous;
}

int GETPRINTERORIENTATION() { return orientation(); }

void SETPRINTERORIENTATION(int o) { orientation() = o == 1 ? 1 : 0; }

void USERGBCOLOURS(int handle, int flag) {
  auto it = printers().find(handle);
  if (it == printers().end()) return;
  // The page is already open, where the printer's own colour mode no longer counts: the drawing
  // calls turn their colours grey themselves.
  it->second.grey = flag == 0;
}

void GETGRAPHICALRESOLUTION(int& width, int& height) {
  width = height = 0;
  detail::Surface s = detail::current_surface();
  if (s.painter) {
    width = s.painter->device()->width();
    height = s.painter->device()->height();
  } else if (s.image) {
    width = s.image->width();
    height = s.image->height();
  }
}

// The corners may come in either order and both belong to the picture: (10, 10) and (19, 14) give
// 10 x 5 pixels. Parts outside the region are cut off; 0 means that nothing was copied.
int GETSCREENDIB(int x1, int y1, int x2, int y2) {
  int region = detail::current_region();
  QImage* image = region ? gui::region_image(region) : nullptr;
  if (!image) return 0;
  QRect r = QRect(QPoint(std::min(x1, x2), std::min(y1, y2)), QPoint(std::max(x1, x2), std::max(y1, y2)))
                .intersected(image->rect());
  if (r.isEmpty()) return 0;
  // Numbers start at 1 and are not reused after a release, which keeps 0 free for failure.
  static int next = 0;
  // A copy of the pixels, so later drawing in the region does not change it.
  copies()[++next] = image->copy(r);
  return next;
}

void RELEASESCREENDIB(int dib) { copies().erase(dib); }

void EXPORTBMP(int dib, std::string_view file, int& error) { write_picture(dib, file, "BMP", error); }

void export_picture(int dib, std::string_view file, int& error) { write_picture(dib, file, nullptr, error); }

void COPYGRAPHICSTOCLIPBOARD(int x1, int y1, int x2, int y2) {
  int dib = GETSCREENDIB(x1, y1, x2, y2);
  if (!dib) return;
  // QImage shares its data by reference count, so the clipboard's picture outlives the release
  // below.
  QGuiApplication::clipboard()->setImage(copies()[dib]);
  RELEASESCREENDIB(dib);
}

}  // namespace winkit
