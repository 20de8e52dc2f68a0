// Yields, pending keys, the program's end, text windows and the screen.
#include "window_fixture.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/app.hpp"
#include "gui/messaging.hpp"
#include "gui/output_window.hpp"
#include "winkit/winkit.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QTimer>
#include <QWidget>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace winkit;
using namespace winkit_test;

namespace {

using Events = WindowTest;

TEST_F(Events, YieldWorksAtMostEveryFiftyMilliseconds) {
  gui::ensure_application();
  // Longer than the fifty milliseconds, so the first yield below is sure to do its work even if an
  // earlier test has just yielded.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  int fired = 0;
  TEMP_YIELD();  // works through whatever is pending
  QTimer::singleShot(0, QCoreApplication::instance(), [&] { ++fired; });
  TEMP_YIELD();  // too soon: returns at once
  EXPECT_EQ(fired, 0);
  // Once the pause is over the waiting timer is worked through, and being a single shot it counts
  // once.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  TEMP_YIELD();
  EXPECT_EQ(fired, 1);
}

TEST_F(Events, KeysWaitUntilTaken) {
  int result = 0, ctl = 0, window = 0;
  dlgkit::OVXOPENDIALOGBOXW("Keys");
  dlgkit::OVXWINDOWHANDLEW(window);
  dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
  // Empties the queue of keys that earlier tests may have left, since the codes below are compared
  // from the first one on.
  while (GTKY1() != 0) {}
  QWidget* w = gui::window_widget(window);
  ASSERT_NE(w, nullptr);
  // A key with text gives the code of its character, so the same Qt key gives 97 or 65; a key
  // without text has a code of its own. The function keys are no single run: F10 is 315 + 9, but
  // F12 is 390.
  struct Key {
    int key;
    QString text;
    int code;
  };
  const Key keys[] = {
      {Qt::Key_A, "a", 97},         {Qt::Key_A, "A", 65},         {Qt::Key_Return, "\r", 13},
      {Qt::Key_Escape, "\x1b", 27}, {Qt::Key_F1, "", 315},        {Qt::Key_F10, "", 324},
      {Qt::Key_F12, "", 390},       {Qt::Key_Up, "", 328},        {Qt::Key_PageDown, "", 337},
      {Qt::Key_Delete, "", 339},    {Qt::Key_Backspace, "\b", 8},
  };
  for (const Key& k : keys) {
    QKeyEvent e(QEvent::KeyPress, k.key, Qt::NoModifier, k.text);
    QApplication::sendEvent(w, &e);  // ignored by the window and passed on: still one key
    // Releases are sent as well to show that they add nothing: the eleven presses must give
    // exactly eleven codes and then 0.
    QKeyEvent up(QEvent::KeyRelease, k.key, Qt::NoModifier, k.text);
    QApplication::sendEvent(w, &up);
  }
  QKeyEvent shift(QEvent::KeyPress, Qt::Key_Shift, Qt::ShiftModifier);
  QApplication::sendEvent(w, &shift);  // no character, no code: not a key press to report
  // The keys come out in the order they were pressed, one at each call.
  for (const Key& k : keys) EXPECT_EQ(GTKY1(), k.code) << k.code;
  EXPECT_EQ(GTKY1(), 0);
  for (int i = 0; i < 100; ++i) {
    QKeyEvent e(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, "x");
    QApplication::sendEvent(w, &e);
  }
  int waiting = 0;
  while (GTKY1() != 0) ++waiting;
  // Of the 100 presses 64 are held and the rest are dropped without an error.
  EXPECT_EQ(waiting, 64);
  ctl = 0;
  WINDOWUPDATEINT(ctl);
  pump(10);
}

TEST_F(Events, TextWindowsByHandle) {
  int h = CREATECLEARWINWINDOW("SHELXS-97  - Output Window   ", 0, 40, 600, 300);
  ASSERT_GT(h, 0);
  gui::OutputWindow* w = gui::find_output_window(h);
  ASSERT_NE(w, nullptr);
  // Trailing blanks are cut from the title, but the two blanks inside it stay.
  EXPECT_EQ(w->widget()->windowTitle().toStdString(), "SHELXS-97  - Output Window");
  EXPECT_EQ(w->maximum_lines(), 1000);
  w->set_echo(false);
  SETDEFAULTWINDOW(h);
  EXPECT_EQ(gui::default_output_window_handle(), h);
  for (int i = 1; i <= 5; ++i) gui::default_output_window()->write_line("line " + std::to_string(i));
  // The limit is set after five lines are already there, so the oldest two must go and the newest
  // three stay.
  SETMAXIMUMLINES(h, 3);
  UPDATETEXTWINDOW(h);
  EXPECT_EQ(w->lines(), (std::vector<std::string>{"line 3", "line 4", "line 5"}));
  DELETEWINDOW(h);
  EXPECT_EQ(gui::find_output_window(h), nullptr);
  // Deleting the default window leaves no default at all; no other window steps in.
  EXPECT_EQ(gui::default_output_window(), nullptr);
  DELETEWINDOW(h);        // gone: nothing happens
  SETMAXIMUMLINES(h, 5);  // nor here
  UPDATETEXTWINDOW(h);
}

TEST_F(Events, ScreenWindowPlaceAndFonts) {
  int w = 0, h = 0;
  GETWINDOWSIZE(w, h);
  EXPECT_GT(w, 0);
  EXPECT_GT(h, 0);
  // The fill values show which entries were written: the first four must change and the -7 must
  // survive.
  std::array<int, 5> sizes = {-1, -1, -1, -1, -7};
  GETWINDOWSIZES(sizes);
  EXPECT_EQ(sizes[0], w);
  EXPECT_EQ(sizes[1], h);
  EXPECT_GT(sizes[2], 0);
  EXPECT_GT(sizes[3], 0);
  EXPECT_EQ(sizes[4], -7);  // past the four values: untouched

  int result = 0, ctl = 0, window = 0;
  dlgkit::OVXOPENDIALOGBOXW("Placed");
  dlgkit::OVXWINDOWHANDLEW(window);
  dlgkit::OVXSETPOSITIONW(50, 60);
  dlgkit::OVXWINDOWSIZEW(300, 200);
  dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
  pump(20);
  int x, y, ww, wh;
  GETWINDOWLOCATION(window, x, y, ww, wh);
  EXPECT_EQ(x, 50);
  EXPECT_EQ(y, 60);
  EXPECT_GE(ww, 300);
  EXPECT_GE(wh, 200);
  EXPECT_GE(GETSCREENCOLOURDEPTH(window), 8);
  ctl = 0;
  WINDOWUPDATEINT(ctl);
  pump(10);
  // The handle of a closed window gives four zeros, not the place it last had.
  GETWINDOWLOCATION(window, x, y, ww, wh);
  EXPECT_EQ(std::make_tuple(x, y, ww, wh), std::make_tuple(0, 0, 0, 0));
  EXPECT_GE(GETSCREENCOLOURDEPTH(), 8);

  // GETFONTNAME counts from 1 and gui::font_name from 0; number 0 has no font and gives an empty
  // name.
  EXPECT_EQ(GETFONTNAME(1), gui::font_name(0));
  EXPECT_FALSE(GETFONTNAME(1).empty());
  EXPECT_EQ(GETFONTNAME(0), "");
  int n = 1;
  while (!GETFONTNAME(n).empty()) ++n;
  EXPECT_EQ(GETFONTNAME(n + 5), "");
  // Left uninitialised, so all 40 characters must be written by the call: past the last font that
  // means blanks, with no closing zero.
  std::array<char, 40> name;
  GETFONTNAME(n, name);
  EXPECT_EQ(std::string(name.data(), name.size()), std::string(40, ' '));
  // rfind from position 0 can match only at the start, so this asks for a prefix and leaves the
  // rest of the version open.
  EXPECT_EQ(GETCLEARWINVERSION().rfind("Qt 6.", 0), 0u);
}

TEST(EndDeathTest, AbortEndsAtOnceAndExitRunsTheExitHandlers) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto with_handler = [](bool abort) {
    // The handler writes to stderr, the stream the death test matches. The first pattern is
    // anchored at both ends, so any word from the handler after an abort would fail it.
    std::atexit([] { std::fputs("exit handler ran\n", stderr); });
    std::fputs("ending\n", stderr);
    if (abort) ABORTPROGRAM(4);
    // Reached only when abort is false, since ABORTPROGRAM does not return.
    EXITPROGRAM(5);
  };
  EXPECT_EXIT(with_handler(true), ::testing::ExitedWithCode(4), "^ending\n$");
  EXPECT_EXIT(with_handler(false), ::testing::ExitedWithCode(5), "ending\nexit handler ran");
}

TEST(EndDeathTest, AbortTakesTheMessageSocketsAway) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The child program runs this test from its start again: it takes the folder its parent made. Below /tmp,
  // not below the tests' temporary folder: the receiver's socket is made in it, and a socket's path may not
  // exceed 107 characters.
  std::string runtime;
  if (const char* made = std::getenv("WINKIT_END_TEST_FOLDER")) {
    runtime = made;
  } else {
    // mkdtemp writes the finished name into this array, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/winkit_end_XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    runtime = pattern;
    ::setenv("WINKIT_END_TEST_FOLDER", pattern, 1);
  }
  const char* before = std::getenv("XDG_RUNTIME_DIR");
  const bool had = before != nullptr;
  // Copied into a string because the text getenv points to may not outlast the setenv below.
  const std::string saved = had ? before : "";
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  auto receive_then_abort = [&runtime] {
    int result = 0, ctl = 0;
    dlgkit::OVXOPENDIALOGBOXW("Receiver");
    dlgkit::OVXDEFINECLASSNAMEW("ENDTEST");
    dlgkit::OVXCLOSEDIALOGBOXW(2, result, ctl);
    // Proves that the socket was there before the abort; otherwise its absence afterwards would
    // show nothing. Status 9 then fails the test, which expects 0.
    if (!fs::is_socket(runtime + "/orvex/ENDTEST")) std::_Exit(9);
    ABORTPROGRAM(0);
  };
  EXPECT_EXIT(receive_then_abort(), ::testing::ExitedWithCode(0), "");
  // The parent looks once the child has gone: the folder for the sockets stays, and only the
  // socket itself is removed.
  EXPECT_TRUE(fs::is_directory(runtime + "/orvex"));
  EXPECT_FALSE(fs::exists(runtime + "/orvex/ENDTEST"));
  // The tests after this one in the same program keep the runtime folder they were given.
  if (had)
    ::setenv("XDG_RUNTIME_DIR", saved.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
  ::unsetenv("WINKIT_END_TEST_FOLDER");
  // Only the parent gets this far, as the child ends inside EXPECT_EXIT.
  fs::remove_all(runtime);
}

}  // namespace
