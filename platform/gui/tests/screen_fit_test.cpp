// Windows that fit the screen they open on: a picture too large is shown smaller (the program keeps its
// pixels), a form too tall scrolls, a size asked for is bounded, and the driver says which window does not fit.
#include "gui/driver.hpp"
#include "gui/region.hpp"
#include "gui/value.hpp"
#include "gui/winio.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <string>

namespace {

using gui::Value;
using gui::winio;

class ScreenFit : public ::testing::Test {
 protected:
  void SetUp() override {
    gui::driver().clear();
    gui::driver().set_timeout(5000);
    gui::take_format_messages();
    gui::window_room(room_width_, room_height_);
  }
  void TearDown() override {
    EXPECT_TRUE(gui::driver().idle());
    for (const auto& e : gui::driver().take_errors()) ADD_FAILURE() << e;
    EXPECT_EQ(gui::open_window_count(), 0);
    EXPECT_TRUE(gui::take_format_messages().empty());
  }
  int room_width_ = 0, room_height_ = 0;
};

QWidget* shown(const std::string& caption) {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle().toStdString() == caption) return w;
  return nullptr;
}

// The room is the screen's free area less a window's frame.
TEST_F(ScreenFit, TheRoomIsTheFreeScreenLessTheFrame) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  EXPECT_LT(room_width_, free.width());
  EXPECT_LT(room_height_, free.height());
  EXPECT_GT(room_width_, free.width() - 40);
  EXPECT_GT(room_height_, free.height() - 80);
}

TEST_F(ScreenFit, APictureTooLargeIsShownSmallerAndClicksLandOnItsOwnPixels) {
  const int width = room_width_ + 400, height = room_height_ + 300;
  int clicked_x = -1, clicked_y = -1, picture_width = 0;
  QSize shown_size;
  gui::driver()
      .wait_for("Plot")
      .expect_fits()
      .call([&] {
        QWidget* region = gui::region_widget(11);
        ASSERT_NE(region, nullptr);
        shown_size = region->size();
        // The far corner of what shows is the far corner of the picture.
        const QPointF at(region->width() - 1, region->height() - 1);
        QMouseEvent press(QEvent::MouseButtonPress, at, region->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(region, &press);
      })
      .close();
  winio("%ca[Plot]&");
  winio("%`^gr[white]&", {Value::integer(width), Value::integer(height), Value::integer(11), Value::callback([&] {
                            clicked_x = gui::callback_int("GRAPHICS_MOUSE_X");
                            clicked_y = gui::callback_int("GRAPHICS_MOUSE_Y");
                            picture_width = gui::callback_int("GRAPHICS_WIDTH");
                            return 2;
                          })});
  winio("%ff%20st", {Value::text("Status line")});
  EXPECT_LT(shown_size.width(), width);
  EXPECT_LT(shown_size.height(), height);
  // The same share of both sides: the picture keeps its shape.
  EXPECT_NEAR(static_cast<double>(shown_size.width()) / width, static_cast<double>(shown_size.height()) / height, 0.01);
  EXPECT_EQ(picture_width, width);  // the program draws on the picture's own pixels
  const double per_pixel = static_cast<double>(width) / shown_size.width();
  EXPECT_NEAR(clicked_x, width - 1, per_pixel + 1);
  EXPECT_NEAR(clicked_y, height - 1, per_pixel + 1);
}

TEST_F(ScreenFit, AFormTallerThanTheScreenScrolls) {
  bool scrolls = false;
  gui::driver()
      .wait_for("Form")
      .expect_fits()
      .call([&] {
        QWidget* w = shown("Form");
        ASSERT_NE(w, nullptr);
        const auto* area = w->findChild<QScrollArea*>();
        scrolls = area && area->verticalScrollBar()->maximum() > 0;
      })
      .press("&OK");
  winio("%ca[Form]&");
  const int lines = room_height_ / 10;
  for (int i = 1; i <= lines; ++i) winio("%20st%ff&", {Value::text("Line " + std::to_string(i))});
  EXPECT_EQ(winio("%ff%10bt[&OK]"), 1);
  EXPECT_TRUE(scrolls);
}

TEST_F(ScreenFit, ASizeAskedForIsBoundedByTheRoom) {
  QSize size;
  gui::driver().wait_for("Strip").expect_fits().call([&] { size = shown("Strip")->size(); }).close();
  winio("%ca[Strip]&");
  winio("%sz&", {Value::integer(room_width_ + 500), Value::integer(120)});
  winio("%sp&", {Value::integer(0), Value::integer(0)});
  winio("%20st", {Value::text("ACTIVE MODULE :")});
  EXPECT_EQ(size.width(), room_width_);
}

TEST_F(ScreenFit, TheDriverNamesAWindowThatReachesPastTheScreen) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  gui::driver()
      .wait_for("Dialog")
      .call([&] { shown("Dialog")->move(free.right() - 20, free.top() + 10); })
      .expect_fits();
  winio("%ca[Dialog]&");
  winio("%20st", {Value::text("Off to the right")});
  const auto errors = gui::driver().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("window 'Dialog'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("reaches past the screen"), std::string::npos) << errors[0];
}

// The standing check looks at every window that shows from then on, the engine's or not.
TEST_F(ScreenFit, ExpectFitsAllLooksAtEveryWindowThatShows) {
  gui::driver().expect_fits(true);
  ASSERT_TRUE(gui::driver().run(2000));
  QWidget wide;
  wide.setWindowTitle("Wide");
  wide.resize(room_width_ + 300, 100);
  wide.show();
  gui::driver().pause(100);
  gui::driver().run(2000);
  const auto errors = gui::driver().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("expect-fits all: window 'Wide'"), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find("is larger than the screen"), std::string::npos) << errors[0];
  gui::driver().clear();
}

// A status text bound to a variable takes a text longer than its field (a job title in ACTIVE MODULE):
// the field widens and shows it whole.
TEST_F(ScreenFit, ABoundTextLongerThanItsFieldWidensIt) {
  std::string module = "none";
  std::vector<std::string> cut;
  gui::driver()
      .wait_for("Main")
      .call([&] {
        module = "CONTOUR - Display Contoured Fourier Map - started at 10:15:02 on 21/03/2024";
        gui::window_update(&module);
        cut = gui::clipped_texts(shown("Main"));
      })
      .expect_fits()
      .close();
  winio("%ca[Main]&");
  winio("%ob[status,raised]&");
  winio("%15st&", {Value::text("ACTIVE MODULE :")});
  winio("%10st&", {Value::ref(module)});
  winio("%cb");
  EXPECT_TRUE(cut.empty()) << cut.front();
}

// Whole on the screen's free area, with room for the frame that a window manager adds.
std::string off_screen(const QWidget* w) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  const QRect outer(w->pos(), w->size() + QSize(8, 32));
  if (free.contains(outer)) return {};
  return "at " + std::to_string(outer.x()) + ", " + std::to_string(outer.y()) + ", " + std::to_string(outer.width()) +
         " x " + std::to_string(outer.height()) + " with its frame, on a free area of " + std::to_string(free.width()) +
         " x " + std::to_string(free.height());
}

// A window placed near the screen's right edge whose text then grows (a job title in a status field) widens
// to the right: it moves left rather than reach past the edge.
TEST_F(ScreenFit, AWindowThatGrowsAfterItShowedStaysOnTheScreen) {
  std::string module = "none";
  std::string before, after;
  int width = 0, grew = 0;
  gui::driver()
      .wait_for("Placed")
      .call([&] {
        QWidget* w = shown("Placed");
        before = off_screen(w);
        width = w->width();
        module = "CONTOUR - Display Contoured Fourier Map - started at 10:15:02 on 21/03/2024";
        gui::window_update(&module);
      })
      .pause(100)
      .call([&] {
        QWidget* w = shown("Placed");
        grew = w->width() - width;
        after = off_screen(w);
      })
      .close();
  winio("%ca[Placed]&");
  winio("%sp&", {Value::integer(room_width_ - 260), Value::integer(40)});
  winio("%15st&", {Value::text("ACTIVE MODULE :")});
  winio("%10st", {Value::ref(module)});
  EXPECT_EQ(before, "");
  EXPECT_GT(grew, 200);
  EXPECT_EQ(after, "");
}

// The grave form of a static text is a label like any other: it must not look disabled.
TEST_F(ScreenFit, TheGraveFormOfAStaticTextIsNotGreyed) {
  bool enabled = false;
  gui::driver()
      .wait_for("Labels")
      .call([&] {
        for (QLabel* l : shown("Labels")->findChildren<QLabel*>())
          if (l->text() == "Index") enabled = l->isEnabled();
      })
      .close();
  winio("%ca[Labels]&");
  winio("%`20st", {Value::text("Index")});
  EXPECT_TRUE(enabled);
}

// The cells of a grid box: one element each, every close ending its cell and the last one the box.
TEST_F(ScreenFit, AGridBoxClosedCellByCellLeavesNothingOpen) {
  gui::driver().wait_for("Grid").close();
  winio("%ca[Grid]&");
  winio("%4.2ob[invisible]&");
  for (int i = 1; i <= 8; ++i) winio("%5bt[B" + std::to_string(i) + "]%cb&");
  winio("%ff%10st", {Value::text("Below")});
}

}  // namespace
