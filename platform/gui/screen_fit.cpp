// Windows that fit their screen. A window is built at the size its format asks for, which on a small screen
// (a laptop's 1366 x 768) may be more than the screen holds: a plot sized from the screen's full height, a
// long form. Before it shows, a window too big for the free area of its screen gets smaller: a size asked
// for is bounded by the room; pictures (graphics regions) are shown smaller, keeping their own pixels for
// the program; and what is still too big scrolls inside the window. Nothing is cut off.
#include "canvas.hpp"
#include "engine.hpp"
#include "gui/app.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace gui::detail {

namespace {

// Pictures are not shown smaller than this share of their size: below it the window scrolls instead.
constexpr double smallest_scale = 0.5;

bool within(QSize size, QSize room) { return size.width() <= room.width() && size.height() <= room.height(); }

void settle_layout(Window& w) {
  for (QWidget* c = w.root; c; c = c->parentWidget()) {
    if (c->layout()) c->layout()->invalidate();
    if (c == w.host) break;
  }
  w.host->layout()->activate();
}

// The size the window takes when shown as it stands.
QSize wanted_size(Window& w, bool fixed) {
  settle_layout(w);
  if (!fixed && w.size) return w.size->expandedTo(w.host->minimumSizeHint());
  return w.host->sizeHint().expandedTo(w.host->minimumSizeHint());
}

// The pictures of a window shown at one scale, chosen so that the window's width and height come within
// the room, but never below smallest_scale. False when that is not enough.
bool shrink_pictures(Window& w, bool fixed, QSize room) {
  // Canvas has no meta-object of its own: a cast of each widget finds them.
  std::vector<Canvas*> canvases;
  for (QWidget* child : w.host->findChildren<QWidget*>())
    if (auto* c = dynamic_cast<Canvas*>(child)) canvases.push_back(c);
  if (canvases.empty()) return false;
  Canvas* largest = canvases.front();
  for (Canvas* c : canvases)
    if (c->image().width() * c->image().height() > largest->image().width() * largest->image().height()) largest = c;
  QSize need = wanted_size(w, fixed);
  // The rest of the window keeps its size: each round takes the excess off the largest picture.
  for (int round = 0; round < 4 && !within(need, room); ++round) {
    const QSize shown = largest->shown_size(), picture = largest->image().size();
    double scale = largest->scale();
    if (need.width() > room.width())
      scale = std::min(scale, (shown.width() - (need.width() - room.width())) / static_cast<double>(picture.width()));
    if (need.height() > room.height())
      scale =
          std::min(scale, (shown.height() - (need.height() - room.height())) / static_cast<double>(picture.height()));
    scale = std::max(scale, smallest_scale);
    if (scale >= largest->scale() - 1e-9) break;
    for (Canvas* c : canvases) {
      const bool pinned = c->minimumSize() == c->shown_size();  // a pivot element keeps its size as its least
      c->set_scale(scale);
      if (pinned) c->setMinimumSize(c->shown_size());
      if (auto* flow = dynamic_cast<FlowLayout*>(c->parentWidget() ? c->parentWidget()->layout() : nullptr))
        flow->set_natural(c, c->shown_size());
    }
    need = wanted_size(w, fixed);
  }
  return within(need, room);
}

// The window's elements inside a scrolled area, the window as large as the room allows.
void scroll_contents(Window& w, QSize room) {
  const QSize need = wanted_size(w, true);
  auto* outer = static_cast<QVBoxLayout*>(w.host->layout());
  outer->removeWidget(w.root);
  auto* area = new QScrollArea;
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(w.root);
  outer->addWidget(area);
  outer->setSizeConstraint(QLayout::SetDefaultConstraint);
  w.host->setMinimumSize(0, 0);
  w.host->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  const int bar = w.host->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
  const QSize size = (need + QSize(bar, bar)).boundedTo(room);
  w.size = size;
  w.host->resize(size);
}

}  // namespace

QSize frame_allowance() {
  // What the window system adds around a window: a title bar and thin borders. A window manager's real
  // frame is known only after the window has shown; this is what the common ones take.
  const int title = QApplication::style()->pixelMetric(QStyle::PM_TitleBarHeight);
  return QSize(8, std::max(title, 24) + 8);
}

QScreen* screen_of(const Window& w) {
  if (w.parent_window && w.parent_window->host && w.parent_window->host->screen())
    return w.parent_window->host->screen();
  if (w.position)
    if (QScreen* s = QGuiApplication::screenAt(*w.position)) return s;
  return QGuiApplication::primaryScreen();
}

QSize window_room(const QScreen* screen) {
  if (!screen) return QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  return (screen->availableGeometry().size() - frame_allowance()).expandedTo(QSize(200, 150));
}

void fit_to_screen(Window& w, bool fixed) {
  const QSize room = window_room(screen_of(w));
  // A size asked for (a screen-wide strip, a window the user made large last time) is bounded by the room.
  if (!fixed && w.size) *w.size = w.size->boundedTo(room);
  if (within(wanted_size(w, fixed), room)) return;
  if (shrink_pictures(w, fixed, room)) return;
  scroll_contents(w, room);
}

QPoint on_screen(const QScreen* screen, QPoint at, QSize size) {
  if (!screen) return at;
  const QRect free = screen->availableGeometry();
  const QSize outer = size + frame_allowance();
  at.setX(std::clamp(at.x(), free.left(), std::max(free.left(), free.right() + 1 - outer.width())));
  at.setY(std::clamp(at.y(), free.top(), std::max(free.top(), free.bottom() + 1 - outer.height())));
  return at;
}

void keep_on_screen(QWidget* window, bool bound_size) {
  if (!window || !window->isWindow() || !window->isVisible()) return;
  if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  const QScreen* screen = window->screen();
  if (!screen) return;
  // A window grown after it was placed (a listing widened to its longest line, a form whose texts got
  // longer) was placed for its old size: where it now reaches past the free area it goes back onto it.
  if (bound_size) {
    const QSize room = window_room(screen);
    if (!within(window->size(), room)) window->resize(window->size().boundedTo(room));
  }
  const QPoint at = on_screen(screen, window->pos(), window->size());
  if (at != window->pos()) window->move(at);
}

std::string window_off_screen(const QWidget* window, const std::string& caption) {
  if (!window || !window->isVisible()) return {};
  const QScreen* screen = window->screen();
  if (!screen) return {};
  const QRect free = screen->availableGeometry();
  // The frame that the window system drew; where there is none to measure (no window manager), the window
  // itself must lie on the screen and leave room for the frame a window manager would add.
  const QRect frame = window->frameGeometry();
  QSize outer = frame.size();
  if (frame == window->geometry()) outer += frame_allowance();
  auto text = [](QSize s) { return std::to_string(s.width()) + " x " + std::to_string(s.height()); };
  if (!within(outer, free.size()))
    return "window '" + caption + "' (" + text(outer) + " with its frame) is larger than the screen's " +
           text(free.size());
  if (!free.contains(frame))
    return "window '" + caption + "' (" + text(frame.size()) + " at " + std::to_string(frame.x()) + ", " +
           std::to_string(frame.y()) + ") reaches past the screen's " + text(free.size());
  return {};
}

}  // namespace gui::detail

namespace gui {

void window_room(int& width, int& height) {
  ensure_application();
  const QSize room = detail::window_room(QGuiApplication::primaryScreen());
  width = room.width();
  height = room.height();
}

}  // namespace gui
