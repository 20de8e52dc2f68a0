// The current surface by handle, and pictures put onto it, for code that draws its own pictures.
#include "winkit/surface_target.hpp"

#include "surface.hpp"

#include "gui/region.hpp"

#include <QImage>
#include <QPaintDevice>
#include <QPainter>

namespace winkit {

SurfaceTarget current_surface_target() {
  SurfaceTarget t;
  const detail::Surface s = detail::current_surface();
  if (s.painter) {
    // current_surface gives a printer only when it is the chosen handle.
    t.printer = detail::selected_handle();
    t.width = s.painter->device()->width();
    t.height = s.painter->device()->height();
    t.grey = s.grey;
  } else if (s.image) {
    t.region = s.region;
    t.width = s.image->width();
    t.height = s.image->height();
  }
  return t;
}

bool draw_picture(const SurfaceTarget& target, int x, int y, int width, int height, const QImage& picture) {
  if (picture.isNull()) return false;
  const QRect where(x, y, width, height);
  if (target.printer) {
    QPainter* page = detail::printer_painter(target.printer);
    if (!page) return false;
    page->setRenderHint(QPainter::SmoothPixmapTransform);
    page->drawImage(where, picture);
    return true;
  }
  QImage* image = target.region ? gui::region_image(target.region) : nullptr;
  if (!image) return false;
  {
    QPainter p(image);
    p.drawImage(where, picture);
  }
  gui::update_region(target.region);
  return true;
}

}  // namespace winkit
