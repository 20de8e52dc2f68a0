// The driver's waits all end: a script run against a program that never gives the driver what it waits for
// ends with a message naming what it waited for (a test goes on, a script's program ends with status 3), and
// a box shown inside a window that has already closed is still answered.
#include "dialogs.hpp"
#include "gui/app.hpp"
#include "gui/driver.hpp"
#include "gui/message_box.hpp"
#include "gui/value.hpp"
#include "gui/winio.hpp"
#include "orvex_test/temp_folder.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QWidget>

#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using gui::Driver;
using gui::Value;
using gui::winio;

using gui_test::ok_cancel;
using gui_test::open_dialog;

// Events go on for `ms` milliseconds, or until `until` says so: the code of a module that keeps its windows
// alive while it works.
void work(
    int ms, const std::function<bool()>& until = [] { return false; }) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms && !until()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// The "Setup" dialog, whose Run button starts code that keeps events going (as a module's job does) until the
// driver has closed Setup with OK, and then runs `after`: Setup's run cannot return before `after` has. The
// result of Setup's winio.
int run_setup(const std::function<void()>& after) {
  open_dialog("Setup");
  winio("%cn%^10bt[&Run]&", {Value::callback([after] {
          work(5000, [] { return gui::open_window_count() == 0; });
          after();
          return 2;
        })});
  return winio(ok_cancel);
}

// A message box shown by `after`, answered by the script; a safety closes it should the driver never answer,
// so that a fault fails the test instead of holding it.
int question() {
  const auto open = std::make_shared<bool>(true);
  QTimer::singleShot(20000, qApp, [open] {
    if (QWidget* box = QApplication::activeModalWidget(); box && *open) box->close();
  });
  const int answer = gui::message_box("Question", "Go on ?", gui::Icon::question, gui::Buttons::yes_no);
  *open = false;
  return answer;
}

class DriverWaits : public gui_test::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    gui::driver().set_timeout(5000);
  }
};

// The box stands above the closed Setup on the stack: the script's press reaches it (before, the driver
// waited for Setup to return, which waited for the box: neither ever ended).
TEST_F(DriverWaits, ABoxShownInsideAClosedWindowIsPressed) {
  int answer = -1;
  gui::driver().press("&Run").press("&OK").press("&Yes");
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(run_setup([&] { answer = question(); }), 2);
  EXPECT_EQ(answer, 1);
  EXPECT_LT(t.elapsed(), 5000);
  EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{});
}

// A standing answer is looked for on every turn, also while a closed window returns, and also when the
// front action is one that would wait for it (a press meant for the window that comes after Setup).
TEST_F(DriverWaits, AStandingAnswerReachesABoxShownInsideAClosedWindow) {
  int answer = -1;
  gui::driver().answer("Question", "&No").press("&Run").press("&OK").press("&Cancel");
  EXPECT_EQ(run_setup([&] { answer = question(); }), 2);
  EXPECT_EQ(answer, 2);
  open_dialog("Later");
  EXPECT_EQ(winio(ok_cancel), 2);  // Cancel
  EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{});
}

// Nothing in front to answer: the action waits for Setup to return until its time is out, then says so.
TEST_F(DriverWaits, AClosedWindowThatNeverReturnsEndsTheActionWithItsTime) {
  gui::driver().press("&Run").press("&OK").wait_for("Later", 800);
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(run_setup([] { work(2500); }), 2);
  const std::vector<std::string> errors = gui::driver().take_errors();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0],
            "driver: wait Later: window 'Setup' has closed, but its run has not returned after 800 ms (the code that "
            "runs inside it waits, with nothing in front to answer)");
}

// A script's program: the same wait ends the program with status 3 and the message on standard error.
TEST_F(DriverWaits, AScriptWhoseClosedWindowNeverReturnsEndsTheProgramWithStatus3) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gui::driver().set_on_failure(Driver::OnFailure::ExitProgram);
        gui::driver().press("&Run").press("&OK").wait_for("Later", 500);
        run_setup([] { work(60000); });
        std::exit(0);
      },
      ::testing::ExitedWithCode(3), "wait Later: window 'Setup' has closed, but its run has not returned after 500 ms");
}

// A program whose window thread stops taking events while an action waits cannot be helped by the driver's
// turns: the driver's own thread ends it, the stall grace after the action's time, naming the action.
TEST_F(DriverWaits, AScriptWhoseProgramStopsTakingEventsEndsWithStatus3) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        gui::driver().set_on_failure(Driver::OnFailure::ExitProgram);
        gui::driver().set_stall_grace(500);
        gui::driver().press("&Run").wait_for("Never", 300);
        open_dialog("Setup");
        winio("%cn%^10bt[&Run]&", {Value::callback([] {
                work(100);  // the driver's turn: the wait has begun
                std::this_thread::sleep_for(std::chrono::seconds(60));
                return 2;
              })});
        winio(ok_cancel);
        std::exit(0);
      },
      ::testing::ExitedWithCode(3),
      "wait Never: the program took no events for 500 ms after the action's time ran out \\(its window thread is "
      "blocked\\)");
}

// A dialog that the script neither answers nor waits for stands in front of the window that the script
// waits for, and the program sits idle on it: that window cannot come, and the wait fails within seconds,
// not at the end of its minute, naming the dialog and what it asks.
TEST_F(DriverWaits, AWaitBehindAnUnansweredDialogFailsWithinSeconds) {
  gui::driver().wait_for("Structure Data for *", 60000);
  open_dialog("Set HKL File");
  winio("Which reflection file does the project use ?&");
  QElapsedTimer t;
  t.start();
  EXPECT_EQ(winio(ok_cancel), 0);  // closed by the failure
  EXPECT_GE(t.elapsed(), 2900);
  EXPECT_LT(t.elapsed(), 6000);
  EXPECT_EQ(gui::driver().take_errors(),
            std::vector<std::string>{"driver: wait Structure Data for *: the program waits on window 'Set HKL File', "
                                     "which the script neither answers nor waits for (it asks: Which reflection "
                                     "file does the project use ? [OK] [Cancel])"});
}

// A dialog in front of a calculation is no dialog waiting for an answer; one that a standing answer takes
// is answered. The wait goes on to the window it waits for.
TEST_F(DriverWaits, AWaitBehindABusyOrAnsweredDialogGoesOn) {
  gui::driver().answer("Question", "&Yes").wait_for("Later", 20000).press("&OK");
  open_dialog("Setup");
  winio("%cn%^10bt[&Run]&", {Value::callback([] { return 2; })});
  // The dialog's start: a calculation of four seconds, then the box that the standing answer takes, then
  // the window waited for.
  winio("%sc&", {Value::callback([] {
          QElapsedTimer busy;
          busy.start();
          volatile double x = 0;
          while (busy.elapsed() < 4000) {
            for (int i = 0; i < 100000; ++i) x = x + 1e-9 * i;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
          }
          EXPECT_EQ(question(), 1);
          open_dialog("Later");
          EXPECT_EQ(winio(ok_cancel), 1);
          return 0;
        })});
  winio(ok_cancel);
  EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{});
  if (gui::open_window_count() > 0) gui::driver().close().run(2000);
}

}  // namespace

namespace {

// A window that asks nothing stands in front, the program idle: a progress window (a text and a bar), or the
// frame whose start does a program's work and that is never shown. Neither waits for an answer: the wait is
// not ended for them, and waits out its own time for the window it waits for.
TEST_F(DriverWaits, AWindowThatAsksNothingIsNoWindowThatWaits) {
  struct Case {
    const char* what;
    std::function<void()> open;
  };
  double fraction = 0.4;
  const std::vector<Case> cases = {
      {"a progress window",
       [&] {
         open_dialog("Reading reflection file ....");
         winio("%40br[left_right,percentage]&", {Value::ref(fraction), Value::integer(0x960000)});
       }},
      {"a frame never shown", [] { winio("%ww[invisible]&"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gui::driver().wait_for("Later", 4500);
    c.open();
    QElapsedTimer t;
    t.start();
    winio("");  // closed by the failure
    EXPECT_GE(t.elapsed(), 4400);
    EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{"driver: wait Later: no window 'Later' appeared"});
  }
}

// A child that sleeps until it is ended: a program that this one started, at work or waiting.
class ChildProgram {
 public:
  ChildProgram() : pid_(::fork()) {
    if (pid_ == 0)
      for (;;) ::pause();
  }
  ~ChildProgram() { end(); }
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;
  pid_t pid() const { return pid_; }
  void end() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

// A run without a screen whose program waits on a window that nobody in the run answers (it said so in the
// run's folder): a wait for a window of the run, the run itself idle, fails within seconds naming that
// program's window and what it asks, as for a window of its own; so does a wait for the programs to end. A
// program of its own that still works (one that says nothing) holds that back.
TEST_F(DriverWaits, AWaitBehindAProgramThatWaitsOnAWindowFailsWithinSeconds) {
  orvex_test::TempFolder folder("waits");
  setenv("ORVEX_HEADLESS_WAITS", folder.path().c_str(), 1);
  ChildProgram waiting, working;
  ASSERT_GT(waiting.pid(), 0);
  ASSERT_GT(working.pid(), 0);
  folder.write(std::to_string(waiting.pid()),
               "filterbn\nFilter by Batch Number\nKeep the reflections of batches '1' to '9999' [OK] [Cancel]\n");
  const std::string words = "filterbn (process " + std::to_string(waiting.pid()) +
                            "), a program it started, waits on window 'Filter by Batch Number' (it asks: Keep the "
                            "reflections of batches '1' to '9999' [OK] [Cancel]), which nobody answers in this run";
  QElapsedTimer t;
  t.start();
  gui::driver().wait_for("Later", 4500);
  gui::driver().run(20000);
  EXPECT_GE(t.elapsed(), 4400);
  EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{"driver: wait Later: no window 'Later' appeared"});

  working.end();
  t.start();
  gui::driver().wait_for("Later", 20000);
  gui::driver().run(30000);
  EXPECT_LT(t.elapsed(), 8000);
  EXPECT_EQ(gui::driver().take_errors(), std::vector<std::string>{"driver: wait Later: " + words});

  gui::driver().set_programs_check([&] { return std::vector<int>{waiting.pid()}; });
  t.start();
  gui::driver().wait_programs(20000);
  gui::driver().run(30000);
  EXPECT_LT(t.elapsed(), 8000);
  EXPECT_EQ(gui::driver().take_errors(),
            std::vector<std::string>{"driver: wait-programs: a program it started still runs: filterbn (process " +
                                     std::to_string(waiting.pid()) +
                                     "), waiting on window 'Filter by Batch Number' (it asks: Keep the reflections of "
                                     "batches '1' to '9999' [OK] [Cancel]), which nobody answers in this run"});
  gui::driver().set_programs_check(nullptr);
  unsetenv("ORVEX_HEADLESS_WAITS");
}

}  // namespace
