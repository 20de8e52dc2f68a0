// Clicks on wkob92's graphics region as a user makes them, queued on the test driver so that they arrive
// while the program waits for them.
#pragma once

#include <QCoreApplication>
#include <QMouseEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include "graphics.hpp"
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "menus.hpp"

namespace wkob92::test {

inline int pixel_x(int x) { return nearest(x * shell_scale().sx); }
inline int pixel_y(int y) { return nearest(y * shell_scale().sy); }

// A left click at a logical position.
inline void click(int x, int y) {
  gui::driver().call([x, y] {
    QWidget* w = gui::region_widget(shell_scale().region);
    ASSERT_NE(w, nullptr);
    const QPointF p(pixel_x(x), pixel_y(y));
    QMouseEvent press(QEvent::MouseButtonPress, p, w->mapToGlobal(p), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &press);
  });
}

// The centre of button k.
inline void click_button(int k) {
  const Button& b = button(k);
  click(nearest(b.x - 10 + b.width / 2.0), nearest(b.y - 20));
}

}  // namespace wkob92::test
