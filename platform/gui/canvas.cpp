/*
 * Keeps a picture in memory behind a widget and lets the program reach it by an integer handle.
 * Code draws on the QImage from region_image and then calls update_region, since drawing alone
 * repaints nothing. In the other direction, mouse and resize events are turned into picture pixels
 * and pass through on_event to the region's control, which hands them to the window's callback as
 * an Event. The handle table and the opening order are shared by the control's constructor and
 * destructor and the free functions at the end, which treat a closed window as no region.
 */
#include "canvas.hpp"

#include "gui/region.hpp"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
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
  // buttons() holds the buttons still down, so a release event lacks the flag of the button just
  // let go. A left drag with Shift held gives 1 + 4 = 5.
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
  // An option that reads as a colour sets the background, and the last such option wins.
  for (const auto& o : options) {
    bool ok = false;
    QColor c = colour_from_name(o, &ok);
    if (ok) background_ = c;
    if (o == "full_mouse_input") setMouseTracking(true);
    if (o == "box_selection") start_box_selection(this);
  }
  image_.fill(background_);
  // Qt then skips erasing the widget before a paint, which avoids flicker; paintEvent must cover
  // the widget itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void Canvas::set_scale(double scale) {
  // The lower bound keeps the divisions by scale_ in to_picture and resizeEvent away from zero.
  scale_ = std::clamp(scale, 0.05, 1.0);
  updateGeometry();
  update();
}

QSize Canvas::shown_size() const {
  if (scale_ >= 1) return image_.size();
  return QSize(std::max(1, static_cast<int>(std::lround(image_.width() * scale_))),
               std::max(1, static_cast<int>(std::lround(image_.height() * scale_))));
}

QPoint Canvas::to_picture(QPointF at) const {
  if (scale_ >= 1) return at.toPoint();
  // The clamp holds the far edge inside the picture: at scale 0.5 a picture 800 wide is 400 on
  // screen, and x = 400 would give 800 where 799 is the last pixel. At full scale nothing is
  // clamped, so a drag that leaves the widget reports points outside the picture.
  return QPoint(std::clamp(static_cast<int>(at.x() / scale_), 0, std::max(0, image_.width() - 1)),
                std::clamp(static_cast<int>(at.y() / scale_), 0, std::max(0, image_.height() - 1)));
}

QPointF Canvas::from_picture(QPoint pixel) const {
  if (scale_ >= 1) return QPointF(pixel);
  // The half aims at the pixel's centre, so that to_picture finds the same pixel again: pixel 3 at
  // scale 0.5 is 1.75, and 1.75 / 0.5 = 3.5 is cut to 3.
  return QPointF((pixel.x() + 0.5) * scale_, (pixel.y() + 0.5) * scale_);
}

void Canvas::paintEvent(QPaintEvent*) {
  QPainter p(this);
  if (scale_ >= 1) {
    p.drawImage(0, 0, image_);
    return;
  }
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(QRect(QPoint(0, 0), size()), image_);
}

void Canvas::send(const char* reason, QMouseEvent* e) {
  if (on_event) on_event(reason, to_picture(e->position()), mouse_flags(e));
}

void Canvas::mousePressEvent(QMouseEvent* e) {
  // A button other than right or middle counts as the left one.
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
// Without mouse tracking Qt sends moves only while a button is held; the option full_mouse_input
// lifts that.
void Canvas::mouseMoveEvent(QMouseEvent* e) { send("MOUSE_MOVE", e); }

void Canvas::resizeEvent(QResizeEvent*) {
  // A widget already at its shown size, as after set_scale and a new layout, leaves the picture
  // alone.
  if (size() == shown_size() || width() <= 0 || height() <= 0) return;
  // The picture follows the room the window gives it, at the scale it is shown.
  const QSize picture = scale_ >= 1 ? size()
                                    : QSize(static_cast<int>(std::lround(width() / scale_)),
                                            static_cast<int>(std::lround(height() / scale_)));
  if (picture == image_.size()) return;
  // The old picture stays at the top left: growing adds background, shrinking cuts off the right
  // and bottom. The QImage object remains the same one, but its pixel storage is replaced.
  QImage grown(picture, QImage::Format_RGB32);
  grown.fill(background_);
  QPainter(&grown).drawImage(0, 0, image_);
  image_ = grown;
  // Sent after the exchange, so that the callback reads the new size and draws on the new picture.
  if (on_event) on_event("RESIZE", QPoint(), 0);
}

RegionControl::RegionControl(Window& w, Canvas* c, int h, CallbackSpec callback)
    : Control(w, Kind::Region), canvas(c), handle(h), cb(std::move(callback)) {
  // Handle 0 stays out of the tables, so such a region cannot be found by handle.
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
  // A later region may have taken over the same handle; its entry must survive the end of the
  // earlier one.
  if (it != regions().end() && it->second == this) {
    regions().erase(it);
    auto& o = region_order();
    o.erase(std::remove(o.begin(), o.end(), handle), o.end());
  }
}

}  // namespace gui::detail

namespace gui {

// The pointer leads to the canvas's own picture: the caller must not free it or keep it beyond the
// region's life. Null means an unknown handle or a closed window.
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
  // -1 stands for no open region.
  if (it == detail::regions().end() || it->second->window->closed) return -1;
  QColor c = it->second->canvas->background();
  return rgb(c.red(), c.green(), c.blue());
}

QPoint region_pixel(QWidget* region, QPointF at) {
  if (auto* canvas = dynamic_cast<detail::Canvas*>(region)) return canvas->to_picture(at);
  return at.toPoint();
}

QPointF region_point(QWidget* region, QPoint pixel) {
  if (auto* canvas = dynamic_cast<detail::Canvas*>(region)) return canvas->from_picture(pixel);
  return QPointF(pixel);
}

int latest_region() {
  const auto& o = detail::region_order();
  // Newest first, passing over regions whose window is closed; 0 when none is left.
  for (auto it = o.rbegin(); it != o.rend(); ++it)
    if (region_image(*it)) return *it;
  return 0;
}

}  // namespace gui
