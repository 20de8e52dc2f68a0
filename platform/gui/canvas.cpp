#include "canvas.hpp"

#include "gui/region.hpp"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <map>
#include <vector>

namespace gui::detail {

namespace {

// Both tables live to the end of the process: a window still open at exit is freed after the
// program's statics are gone, and its regions take themselves out of the tables then.
std::map<int, RegionControl*>& regions() {
  static auto* r = new std::map<int, RegionControl*>;
  return *r;
}

// Handles in the order their regions were opened, for the region that drawing goes to by default.
std::vector<int>& region_order() {
  static auto* o = new std::vector<int>;
  return *o;
}

// Mouse flags as the region's callbacks read them: 1 left, 2 right, 4 shift, 8 control, 16 middle.
int mouse_flags(QMouseEvent* e) {
  int f = 0;
  if (e->buttons() & Qt::LeftButton) f |= 1;
  if (e->buttons() & Qt::RightButton) f |= 2;
  if (e->modifiers() & Qt::ShiftModifier) f |= 4;
  if (e->modifiers() & Qt::ControlModifier) f |= 8;
  if (e->buttons() & Qt::MiddleButton) f |= 16;
  return f;
}

}  // namespace

Canvas::Canvas(QSize size, const std::vector<std::string>& options)
    : image_(size, QImage::Format_RGB32), background_(Qt::white) {
  for (const auto& o : options) {
    bool ok = false;
    QColor c = colour_from_name(o, &ok);
    if (ok) background_ = c;
    if (o == "full_mouse_input") setMouseTracking(true);
    if (o == "box_selection") start_box_selection(this);
  }
  image_.fill(background_);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void Canvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawImage(0, 0, image_);
}

void Canvas::send(const char* reason, QMouseEvent* e) {
  if (on_event) on_event(reason, e->position().toPoint(), mouse_flags(e));
}

void Canvas::mousePressEvent(QMouseEvent* e) {
  send(e->button() == Qt::RightButton    ? "MOUSE_RIGHT_CLICK"
       : e->button() == Qt::MiddleButton ? "MOUSE_MIDDLE_CLICK"
                                         : "MOUSE_LEFT_CLICK",
       e);
}
void Canvas::mouseReleaseEvent(QMouseEvent* e) {
  send(e->button() == Qt::RightButton    ? "MOUSE_RIGHT_RELEASE"
       : e->button() == Qt::MiddleButton ? "MOUSE_MIDDLE_RELEASE"
                                         : "MOUSE_LEFT_RELEASE",
       e);
}
void Canvas::mouseDoubleClickEvent(QMouseEvent* e) { send("MOUSE_DOUBLE_CLICK", e); }
void Canvas::mouseMoveEvent(QMouseEvent* e) { send("MOUSE_MOVE", e); }

void Canvas::resizeEvent(QResizeEvent*) {
  if (size() == image_.size() || width() <= 0 || height() <= 0) return;
  QImage grown(size(), QImage::Format_RGB32);
  grown.fill(background_);
  QPainter(&grown).drawImage(0, 0, image_);
  image_ = grown;
  if (on_event) on_event("RESIZE", QPoint(), 0);
}

RegionControl::RegionControl(Window& w, Canvas* c, int h, CallbackSpec callback)
    : Control(w, Kind::Region), canvas(c), handle(h), cb(std::move(callback)) {
  if (handle) {
    regions()[handle] = this;
    region_order().push_back(handle);
  }
  canvas->on_event = [this](const char* reason, QPoint at, int flags) {
    if (window->closed || !cb.is_set()) return;
    Event e{reason,
            {{"GRAPHICS_MOUSE_X", at.x()},
             {"GRAPHICS_MOUSE_Y", at.y()},
             {"GRAPHICS_MOUSE_FLAGS", flags},
             {"GRAPHICS_WIDTH", canvas->image().width()},
             {"GRAPHICS_DEPTH", canvas->image().height()}},
            {}};
    window->invoke(cb, e);
  };
}

RegionControl::~RegionControl() {
  auto it = regions().find(handle);
  if (it != regions().end() && it->second == this) {
    regions().erase(it);
    auto& o = region_order();
    o.erase(std::remove(o.begin(), o.end(), handle), o.end());
  }
}

}  // namespace gui::detail

namespace gui {

QImage* region_image(int handle) {
  auto it = detail::regions().find(handle);
  if (it == detail::regions().end() || it->second->window->closed || !it->second->canvas) return nullptr;
  return &it->second->canvas->image();
}

void update_region(int handle) {
  auto it = detail::regions().find(handle);
  if (it != detail::regions().end() && !it->second->window->closed) it->second->canvas->update();
}

QWidget* region_widget(int handle) {
  auto it = detail::regions().find(handle);
  if (it == detail::regions().end() || it->second->window->closed) return nullptr;
  return it->second->canvas;
}

int region_background(int handle) {
  auto it = detail::regions().find(handle);
  if (it == detail::regions().end() || it->second->window->closed) return -1;
  QColor c = it->second->canvas->background();
  return rgb(c.red(), c.green(), c.blue());
}

int latest_region() {
  const auto& o = detail::region_order();
  for (auto it = o.rbegin(); it != o.rend(); ++it)
    if (region_image(*it)) return *it;
  return 0;
}

}  // namespace gui
