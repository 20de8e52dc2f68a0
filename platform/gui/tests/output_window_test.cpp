/*
 * Exercises a text window that keeps written lines up to a limit, shows them in a QPlainTextEdit
 * and prompts for typed ones. Text goes in through write, write_line or stream, and lines() gives
 * back what is kept. Tests call refresh() before they look at the view itself, or to split the
 * writing into several updates. The answer to read_line comes from a shared queue of typed lines,
 * from the prompt's own field, or from standard input when there is no display. Queue, prompt mode
 * and window handles outlive a single window, so the fixture resets the first two and tests delete
 * the handles they create.
 */
#include "gui/output_window.hpp"

#include "gui/app.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <sstream>
#include <string>

namespace {

// Resets the shared prompt state both before and after a test, so that a line left unread by one
// test cannot answer the prompt of another.
class OutputWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The final 0 leaves a platform already set in the environment alone. Qt reads the variable
    // when the application object is made, so this has to come before ensure_application.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    gui::ensure_application();
    gui::clear_typed_lines();
    gui::set_prompt_input(gui::PromptInput::automatic);
  }
  void TearDown() override {
    gui::clear_typed_lines();
    gui::set_prompt_input(gui::PromptInput::automatic);
  }

  // Echo is off so that listings stay out of the test program's own output. A limit of 0 means no
  // limit.
  static gui::OutputWindowSpec quiet(int max_lines = 1000) {
    gui::OutputWindowSpec spec;
    spec.caption = "Listing";
    spec.max_lines = max_lines;
    spec.echo = gui::OutputWindowSpec::Echo::off;
    return spec;
  }
};

std::string numbered(int k) { return "line " + std::to_string(k); }

// The window must end with the last 1000 lines whether the lines reach it in one burst, in chunks
// that each stay below the limit, or in chunks larger than the limit.
TEST_F(OutputWindowTest, KeepsTheLast1000Of1500Lines) {
  // 0 never refreshes inside the loop, so lines() has to count text not yet shown. 700 refreshes
  // at 700 and 1400 and leaves 100 lines over; 1200 hands over more than the limit at once and
  // leaves 300.
  for (const int refresh_every : {0, 1, 100, 700, 1200}) {
    SCOPED_TRACE(refresh_every);
    gui::OutputWindow w(quiet());
    for (int k = 1; k <= 1500; ++k) {
      w.write_line(numbered(k));
      if (refresh_every > 0 && k % refresh_every == 0) w.refresh();
    }
    const std::vector<std::string> lines = w.lines();
    ASSERT_EQ(lines.size(), 1000u);
    EXPECT_EQ(lines.front(), "line 501");
    EXPECT_EQ(lines[499], "line 1000");
    EXPECT_EQ(lines.back(), "line 1500");
    EXPECT_EQ(w.line_count(), 1000);
  }
}

TEST_F(OutputWindowTest, ALongBurstStaysBoundedAndKeepsItsTail) {
  gui::OutputWindow w(quiet(250));
  for (int k = 1; k <= 100000; ++k) w.write_line(numbered(k));
  const std::vector<std::string> lines = w.lines();
  ASSERT_EQ(lines.size(), 250u);
  // 100000 - 250 + 1 = 99751 is the oldest line left.
  EXPECT_EQ(lines.front(), "line 99751");
  EXPECT_EQ(lines.back(), "line 100000");
}

TEST_F(OutputWindowTest, PartialWritesJoinIntoLines) {
  for (const bool refresh_between : {false, true}) {
    SCOPED_TRACE(refresh_between);
    gui::OutputWindow w(quiet());
    // "ab" and "c" make "abc"; "de", the empty piece and "f" make "def"; the lone newline gives an
    // empty line; "g" loses its carriage return; "h" stays open until " end" completes it.
    // Refreshing in between must not split a line that is still open.
    const char* pieces[] = {"ab", "c\nde", "", "f\n", "\n", "g\r\n", "h"};
    for (const char* p : pieces) {
      w.write(p);
      if (refresh_between) w.refresh();
    }
    w.write_line(" end");
    EXPECT_EQ(w.lines(), (std::vector<std::string>{"abc", "def", "", "g", "h end"}));
  }
}

TEST_F(OutputWindowTest, AnOpenLineCountsAgainstTheLimit) {
  gui::OutputWindow w(quiet(3));
  for (int k = 1; k <= 4; ++k) w.write_line(numbered(k));
  w.write("partial");
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"line 3", "line 4", "partial"}));
  w.write_line(" done");
  w.write_line("next");
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"line 4", "partial done", "next"}));
}

TEST_F(OutputWindowTest, StreamWritesIntoTheWindow) {
  gui::OutputWindow w(quiet());
  w.stream() << "R1 = " << 0.0412 << '\n' << "wR2 = " << 0.1;
  // The newline from endl ends the open "wR2" line and adds no empty one after it.
  w.stream() << std::endl;
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"R1 = 0.0412", "wR2 = 0.1"}));
}

TEST_F(OutputWindowTest, ClearAndLoweringTheLimit) {
  gui::OutputWindow w(quiet(0));
  for (int k = 1; k <= 10; ++k) w.write_line(numbered(k));
  EXPECT_EQ(w.line_count(), 10);
  // Lowering the limit trims the lines already held, not just later ones: of ten, the last three
  // remain.
  w.set_maximum_lines(3);
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"line 8", "line 9", "line 10"}));
  w.clear();
  EXPECT_EQ(w.line_count(), 0);
  w.write_line("fresh");
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"fresh"}));
}

TEST_F(OutputWindowTest, ViewFollowsTheEnd) {
  gui::OutputWindowSpec spec = quiet();
  spec.height = 200;
  gui::OutputWindow w(spec);
  for (int k = 1; k <= 500; ++k) w.write_line(numbered(k));
  w.refresh();
  QPlainTextEdit* view = w.text_view();
  // Makes sure there is something to scroll; otherwise the next check would pass as 0 equal to 0.
  EXPECT_GT(view->verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(OutputWindowTest, PromptReadsAQueuedTypedLine) {
  gui::OutputWindow w(quiet());
  w.write_line("Give the scale factor");
  gui::queue_typed_line("5.5");
  gui::queue_typed_line("second");
  // Each call takes one line from the front of the queue. The answer is written behind the prompt
  // on the same line, " >>" being the prompt when none is given.
  EXPECT_EQ(w.read_line(), std::optional<std::string>("5.5"));
  EXPECT_EQ(gui::typed_lines_pending(), 1u);
  EXPECT_EQ(w.read_line("?"), std::optional<std::string>("second"));
  EXPECT_EQ(w.lines(), (std::vector<std::string>{"Give the scale factor", " >>5.5", "?second"}));
}

TEST_F(OutputWindowTest, WindowPromptIsAnsweredFromTheEventLoop) {
  gui::set_prompt_input(gui::PromptInput::window);
  gui::OutputWindow w(quiet());
  // A zero timer fires only once an event loop runs, so the line is queued while read_line is
  // already waiting.
  QTimer::singleShot(0, [] { gui::queue_typed_line("typed later"); });
  EXPECT_EQ(w.read_line(), std::optional<std::string>("typed later"));
  EXPECT_EQ(w.lines().back(), " >>typed later");
}

TEST_F(OutputWindowTest, WindowPromptTakesTheLineTypedIntoItsField) {
  gui::set_prompt_input(gui::PromptInput::window);
  gui::OutputWindow w(quiet());
  // The field is looked up from the timer because it is visible only while a prompt waits; after
  // the answer it is hidden again.
  QTimer::singleShot(0, [&w] {
    auto* field = w.widget()->findChild<QLineEdit*>("prompt_input");
    ASSERT_NE(field, nullptr);
    ASSERT_TRUE(field->isVisible());
    field->setText("hkl 2");
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(field, &press);
  });
  EXPECT_EQ(w.read_line(), std::optional<std::string>("hkl 2"));
  EXPECT_FALSE(w.widget()->findChild<QLineEdit*>("prompt_input")->isVisible());
  EXPECT_EQ(w.lines().back(), " >>hkl 2");
}

TEST_F(OutputWindowTest, ClosingTheWindowEndsAWaitingPrompt) {
  gui::set_prompt_input(gui::PromptInput::window);
  gui::OutputWindow w(quiet());
  QTimer::singleShot(0, [&w] { w.widget()->close(); });
  EXPECT_EQ(w.read_line(), std::nullopt);
  EXPECT_FALSE(w.is_open());
  // A closed window prompts no more but still keeps what is written.
  EXPECT_EQ(w.read_line(), std::nullopt);
  w.write_line("after");
  // Just one " >>" appears, since the second read_line returned without prompting. The abandoned
  // prompt's line was ended, so "after" starts a line of its own.
  EXPECT_EQ(w.lines(), (std::vector<std::string>{" >>", "after"}));
}

TEST_F(OutputWindowTest, DeletingTheWindowEndsAWaitingPrompt) {
  gui::set_prompt_input(gui::PromptInput::window);
  const int handle = gui::create_output_window(quiet());
  gui::set_default_output_window(handle);
  // Destroys the window while its own read_line is still running, so that call must return without
  // touching the window again. The handle is captured rather than a pointer, and later checks look
  // it up afresh.
  QTimer::singleShot(0, [handle] { EXPECT_TRUE(gui::delete_output_window(handle)); });
  EXPECT_EQ(gui::find_output_window(handle)->read_line(), std::nullopt);
  EXPECT_EQ(gui::find_output_window(handle), nullptr);
  EXPECT_EQ(gui::default_output_window_handle(), 0);
  EXPECT_EQ(gui::default_output_window(), nullptr);
}

TEST_F(OutputWindowTest, HeadlessPromptReadsStandardInput) {
  ASSERT_FALSE(gui::has_display());
  gui::OutputWindow w(quiet());
  std::istringstream typed("first answer\r\nsecond\n");
  // Lends std::cin the buffer of the local stream. It must be given back before that stream is
  // destroyed, or std::cin would be left with a dangling buffer.
  std::streambuf* saved = std::cin.rdbuf(typed.rdbuf());
  const auto a = w.read_line();
  // A queued line goes ahead of standard input, and "second" stays unread in the stream for the
  // next call.
  gui::queue_typed_line("queued wins");
  const auto b = w.read_line();
  const auto c = w.read_line();
  const auto d = w.read_line();
  std::cin.rdbuf(saved);
  std::cin.clear();
  EXPECT_EQ(a, std::optional<std::string>("first answer"));
  EXPECT_EQ(b, std::optional<std::string>("queued wins"));
  EXPECT_EQ(c, std::optional<std::string>("second"));
  EXPECT_EQ(d, std::nullopt);  // end of input
  w.write_line("later");
  EXPECT_EQ(w.lines(), (std::vector<std::string>{" >>first answer", " >>queued wins", " >>second", " >>", "later"}));
}

TEST_F(OutputWindowTest, EchoesToStandardOutputWithoutADisplay) {
  gui::OutputWindowSpec spec = quiet();
  spec.echo = gui::OutputWindowSpec::Echo::automatic;
  // The window is destroyed before the capture is read, so text echoed as late as its destruction
  // is counted too.
  testing::internal::CaptureStdout();
  {
    gui::OutputWindow w(spec);
    EXPECT_TRUE(w.echoes());
    w.write_line("alpha");
    w.write("be");
    w.write_line("ta");
    gui::queue_typed_line("7");
    (void)w.read_line("n =");
    w.refresh();
  }
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "alpha\nbeta\nn =7\n");
}

TEST_F(OutputWindowTest, RegistryHandles) {
  gui::OutputWindowSpec spec = quiet();
  spec.show = false;
  const int a = gui::create_output_window(spec);
  const int b = gui::create_output_window(spec);
  EXPECT_GT(a, 0);
  EXPECT_NE(a, b);
  gui::set_default_output_window(b);
  EXPECT_EQ(gui::default_output_window(), gui::find_output_window(b));
  // A handle that names no window leaves no default at all, rather than keeping b.
  gui::set_default_output_window(12345);
  EXPECT_EQ(gui::default_output_window_handle(), 0);
  EXPECT_TRUE(gui::delete_output_window(a));
  EXPECT_FALSE(gui::delete_output_window(a));
  EXPECT_TRUE(gui::delete_output_window(b));
  const int c = gui::create_output_window(spec);
  EXPECT_GT(c, b);  // handles are not reused
  EXPECT_TRUE(gui::delete_output_window(c));
}

TEST_F(OutputWindowTest, CreatedAtItsPlaceWithCaptionAndFixedPitchFont) {
  gui::OutputWindowSpec spec = quiet();
  spec.caption = "PATSEE";
  spec.x = 10;
  spec.y = 40;
  spec.width = 640;
  spec.height = 300;
  gui::OutputWindow w(spec);
  EXPECT_EQ(w.widget()->windowTitle(), QString("PATSEE"));
  EXPECT_EQ(w.widget()->size(), QSize(640, 300));
  EXPECT_TRUE(w.text_view()->font().fixedPitch());
  EXPECT_TRUE(w.text_view()->isReadOnly());
  EXPECT_TRUE(w.is_open());
}

// A listing placed an eighth of the screen from its left edge and then widened to its longest line, as far as
// the screen allows: it moves left to show whole, scroll bar and all, and one wider than the screen is made
// no wider. The frame a window manager adds is allowed for.
TEST_F(OutputWindowTest, AListingWidenedAfterItWasPlacedStaysOnTheScreen) {
  const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
  // With 800 pixels free, the window starts at x = 100. Widened to 760 it would end at 860, so it
  // must move left to 32 or less, leaving 8 for the frame. Asked for 1100, it is held to 792.
  const struct Case {
    int widened_to;
    int expected_width;
  } cases[] = {{free.width() - 40, free.width() - 40}, {free.width() + 300, free.width() - 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.widened_to);
    gui::OutputWindowSpec spec = quiet();
    spec.x = free.width() / 8;
    spec.y = free.height() / 8;
    spec.width = free.width() * 3 / 4;
    spec.height = free.height() / 2;
    gui::OutputWindow w(spec);
    QWidget* frame = w.widget();
    frame->resize(c.widened_to, frame->height());
    QApplication::processEvents();
    EXPECT_EQ(frame->width(), c.expected_width);
    // The extra 8 pixels stand for the frame, which size() leaves out. QRect::right() is the last
    // column inside, hence the + 1 in the message.
    EXPECT_TRUE(free.contains(QRect(frame->pos(), frame->size() + QSize(8, 0))))
        << frame->x() << " + " << frame->width() << " + 8 past " << free.right() + 1;
  }
}

}  // namespace

// The result line of a run, naming a long path, in a job window narrower than the line: it folds, at its
// blanks and after the path's slashes (or the hyphen of a name), never inside a word, and nothing is read by
// scrolling sideways.
TEST(OutputWindowWrap, ALongResultLineFoldsAndNeverScrollsSideways) {
  // Repeats the fixture's start-up, as this test does not use the fixture.
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  gui::ensure_application();
  gui::OutputWindowSpec spec;
  spec.caption = "AUTO-START";
  spec.width = 600;
  spec.height = 300;
  spec.echo = gui::OutputWindowSpec::Echo::off;
  gui::OutputWindow w(spec);
  const std::string folder =
      "/data/groups/crystallography/2026/december/students/first-year/sucrose-series/"
      "second-crystal-from-ethanol/orvex-projects-2026/sucrose";
  w.write_line(" --->>> AUTO-START result: " + folder + "/sucrose.res (23 sites); listing " + folder +
               "/shelxs.lst: 23 of 23 atoms found");
  // The checks below read the view's document directly, so the text has to be in it first.
  w.refresh();
  QPlainTextEdit* view = w.text_view();
  view->window()->show();
  QApplication::processEvents();
  EXPECT_EQ(view->horizontalScrollBar()->maximum(), 0);
  // Each row the line folds into ends at a blank, after a slash or a hyphen, never inside a word.
  const QTextLayout* layout = view->document()->firstBlock().layout();
  // With a single row the loop below would check nothing and still pass.
  ASSERT_GT(layout->lineCount(), 1);
  const QString text = view->document()->firstBlock().text();
  // The last row is left out because it ends where the text does, in the word "found".
  for (int i = 0; i + 1 < layout->lineCount(); ++i) {
    const QTextLine row = layout->lineAt(i);
    const QChar last = text.at(row.textStart() + row.textLength() - 1);
    EXPECT_TRUE(last == ' ' || last == '/' || last == '-') << text.mid(row.textStart(), row.textLength()).toStdString();
  }
}
