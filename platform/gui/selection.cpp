// Rubber-band selection over a graphics region: a box (or a line) dragged with the left button.
#include "gui/region.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRubberBand>
#include <QWidget>

namespace gui {

namespace {

// Follows the left button over one region and shows the rubber band (box or line) while it is dragged.
class Selection : public QObject {
 public:
  explicit Selection(QWidget* region) : QObject(region), region_(region) { region->installEventFilter(this); }
  int mode = 0;
  bool has_area = false;
  QPointF from, to;  // where the mouse went, in the widget

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (mode == 0) return false;
    switch (e->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(e);
      if (m->button() != Qt::LeftButton) break;
      dragging_ = true;
      from = to = m->position();
      has_area = true;
      show_band();
      break;
    }
    case QEvent::MouseMove:
      if (dragging_) {
        to = static_cast<QMouseEvent*>(e)->position();
        show_band();
      }
      break;
    case QEvent::MouseButtonRelease:
      if (dragging_ && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        to = static_cast<QMouseEvent*>(e)->position();
        dragging_ = false;
        hide_band();
      }
      break;
    default: break;
    }
    return false;  // the region's own callbacks see every event too
  }

 private:
  // The line of a line selection, drawn over the region without touching its picture.
  class LineBand : public QWidget {
   public:
    explicit LineBand(QWidget* parent) : QWidget(parent) {
      setAttribute(Qt::WA_TransparentForMouseEvents);
      setAttribute(Qt::WA_NoSystemBackground);
    }
    QPoint a, b;

   protected:
    void paintEvent(QPaintEvent*) override {
      // White under black dashes shows on any picture.
      QPainter p(this);
      p.setPen(QPen(Qt::white, 1));
      p.drawLine(a, b);
      p.setPen(QPen(Qt::black, 1, Qt::DashLine));
      p.drawLine(a, b);
    }
  };

  void show_band() {
    if (!region_) return;
    if (mode == 1) {
      if (!box_) box_ = new QRubberBand(QRubberBand::Rectangle, region_);
      box_->setGeometry(QRect(from.toPoint(), to.toPoint()).normalized());
      box_->show();
    } else if (mode == 2) {
      if (!line_) line_ = new LineBand(region_);
      line_->setGeometry(region_->rect());
      line_->a = from.toPoint();
      line_->b = to.toPoint();
      line_->show();
      line_->update();
    }
  }
  void hide_band() {
    if (box_) box_->hide();
    if (line_) line_->hide();
  }

  QPointer<QWidget> region_;
  QPointer<QRubberBand> box_;
  QPointer<LineBand> line_;
  bool dragging_ = false;
};

// The tracker of a region's widget, made on demand; it lives and dies with the widget.
Selection* selection_of(QWidget* region, bool make) {
  if (!region) return nullptr;
  for (QObject* child : region->children())
    if (auto* s = dynamic_cast<Selection*>(child)) return s;
  return make ? new Selection(region) : nullptr;
}

}  // namespace

void start_box_selection(QWidget* region) {
  if (Selection* s = selection_of(region, true)) s->mode = 1;
}

void set_region_selection(int handle, int mode) {
  Selection* s = selection_of(region_widget(handle), mode != 0);
  if (s) s->mode = mode == 1 || mode == 2 ? mode : 0;
}

bool region_selected_area(int handle, int& x1, int& y1, int& x2, int& y2) {
  QWidget* region = region_widget(handle);
  Selection* s = selection_of(region, false);
  if (!s || !s->has_area) return false;
  // The band is drawn where the mouse went; the program asks in the pixels of its picture.
  const QPoint from = region_pixel(region, s->from), to = region_pixel(region, s->to);
  x1 = from.x();
  y1 = from.y();
  x2 = to.x();
  y2 = to.y();
  return true;
}

}  // namespace gui
