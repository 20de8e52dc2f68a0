// The driver's waits on a loaded machine: the program bound to one CPU that twenty other processes keep busy,
// so that it gets a twentieth of a processor or less. A window in front of the program's own work is still no
// window that waits for an answer, and one that asks with the program idle still ends the wait within seconds.
#include "../dialogs.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/value.hpp"
#include "gui/winio.hpp"
#include "orvex_test/one_cpu.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <functional>
#include <string>
#include <vector>

namespace {

using gui::Value;
using gui::winio;

using gui_test::ok_cancel;
using gui_test::open_dialog;

// A calculation of `ms` milliseconds that lets the windows take their events now and then, as a module's does.
void calculate(int ms) {
  QElapsedTimer t;
  t.start();
  volatile double x = 0;
  while (t.elapsed() < ms) {
    for (int i = 0; i < 20000; ++i) x = x + 1e-9 * i;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
}

class WaitsUnderLoad : public gui_test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    ASSERT_TRUE(one_.bound());
  }
  orvex_test::OnOneCpu one_;
  orvex_test::BusyCpu busy_{orvex_test::first_cpu(), 20};
};

// The program at work behind a window for eight seconds, then the window waited for: behind the frame of a
// program whose start does its work (never shown, with a progress window over it), and behind a dialog that
// asks while its start calculates. The wait goes on to the window.
TEST_F(WaitsUnderLoad, AWaitBehindTheProgramsOwnWorkGoesOn) {
  double fraction = 0;
  struct Case {
    const char* what;
    std::function<void(const std::function<int()>&)> open;
  };
  const std::vector<Case> cases = {
      {"the frame of a program's work, a progress window over it",
       [&](const std::function<int()>& start) {
         winio("%ww[invisible]%sc&", {Value::callback([&, start] {
                 int open = 1;
                 open_dialog("Reading reflection file ....");
                 winio("%40br[left_right,percentage]&", {Value::ref(fraction), Value::integer(0x960000)});
                 winio("%lw", {Value::ref(open)});
                 const int r = start();
                 open = 0;
                 gui::window_update(&open);
                 return r;
               })});
         winio("");
       }},
      {"a dialog that asks, its start calculating",
       [](const std::function<int()>& start) {
         open_dialog("Setup");
         winio("%sc&", {Value::callback(start)});
         winio(ok_cancel);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui::driver().wait_for("Later", 120000).press("&OK");
    QElapsedTimer t;
    t.start();
    c.open([] {
      calculate(8000);
      open_dialog("Later");
      EXPECT_EQ(winio(ok_cancel), 1);
      return 0;
    });
    EXPECT_GE(t.elapsed(), 8000);
    EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{});
    if (gui::open_window_count() > 0) gui::driver().close().run(5000);
  }
}

// A dialog that asks stands in front, the program idle: on the loaded machine too the wait fails within
// seconds, naming it.
TEST_F(WaitsUnderLoad, AWaitBehindAnUnansweredDialogStillFailsWithinSeconds) {
  gui::driver().wait_for("Later", 120000);
  open_dialog("Set HKL File");
  winio("Which reflection file does the project use ?&");
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(winio(ok_cancel), 0);
  EXPECT_GE(t.elapsed(), 2900);
  EXPECT_LT(t.elapsed(), 10000);
  EXPECT_EQ(gui::driver().take_errors(),
            std::vector<std::string>{"driver: wait Later: the program waits on window 'Set HKL File', which the script "
                                     "neither answers nor waits for (it asks: Which reflection file does the project "
                                     "use ? [OK] [Cancel])"});
}

}  // namespace
