// A graphics region: a picture shown at its size (or smaller, when its window must shrink to fit the screen),
// with mouse and resize events for its callback in the picture's own pixels.
#pragma once

#include "engine.hpp"

#include <QImage>
#include <QWidget>

#include <functional>

namespace gui::detail {

class Canvas : public QWidget {
 public:
  Canvas(QSize size, const std::vector<std::string>& options);
  QImage& image() { return image_; }
  QColor background() const { return background_; }
  QSize sizeHint() const override { return shown_size(); }
  QSize minimumSizeHint() const override { return shown_size(); }
  // The share of the picture's size that the screen shows: 1, or less for a window that had to shrink.
  double scale() const { return scale_; }
  void set_scale(double scale);
  QSize shown_size() const;
  // A point of the widget as a pixel of the picture, and the point of the widget that shows a pixel.
  QPoint to_picture(QPointF at) const;
  QPointF from_picture(QPoint pixel) const;
  // Mouse events ("MOUSE_LEFT_CLICK", "MOUSE_MOVE" ...) and "RESIZE" with the pointer position.
  std::function<void(const char* reason, QPoint at, int flags)> on_event;

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void send(const char* reason, QMouseEvent* e);
  QImage image_;
  QColor background_;
  double scale_ = 1;
};

class RegionControl : public Control {
 public:
  RegionControl(Window& w, Canvas* canvas, int handle, CallbackSpec cb);
  ~RegionControl() override;
  Canvas* canvas;
  int handle;
  CallbackSpec cb;
};

}  // namespace gui::detail
