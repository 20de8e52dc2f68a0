// Text output windows: the scrolling plain-text windows that a module's listing output goes to.
//
// A window keeps at most a set number of lines (older lines drop off the top), shows the end of its
// text, and can prompt for one typed line. Writes are collected and shown in batches (at the next
// pass of the event loop, or on refresh()), so thousands of lines cost one update, not one each.
//
// Without a display (the offscreen or minimal platforms) every write is also echoed to standard
// output, and a prompt reads its line from standard input (see PromptInput). Lines queued with queue_typed_line()
// answer prompts first in both cases, which is how tests and the window driver type at a prompt.
#pragma once

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;
class QWidget;

namespace gui {

struct OutputWindowSpec {
  enum class Echo { automatic, on, off };

  std::string caption;
  int x = 0;
  int y = 0;
  int width = 800;
  int height = 500;
  int max_lines = 1000;         // 0 or less: no limit
  std::string font_family;      // empty: the system's fixed-pitch font
  int font_point_size = 0;      // 0: that font's own size
  bool show = true;             // show the window at once
  Echo echo = Echo::automatic;  // automatic: echo to standard output when there is no display
};

class OutputWindow {
 public:
  explicit OutputWindow(const OutputWindowSpec& spec);
  ~OutputWindow();  // closes and destroys the window; a prompt waiting in it returns no line
  OutputWindow(const OutputWindow&) = delete;
  OutputWindow& operator=(const OutputWindow&) = delete;

  // Appends text; each '\n' ends a line, text after the last '\n' stays an open (partial) line
  // that the next write continues.
  void write(std::string_view text);
  // Appends one record: continues an open line, then ends it.
  void write_line(std::string_view line);
  // A stream that writes into the window as write() does.
  std::ostream& stream();

  // Shows everything written so far and repaints at once (for long loops between event passes).
  void refresh();
  void clear();
  void set_maximum_lines(int n);  // 0 or less: no limit; the excess drops off the top at once
  int maximum_lines() const;

  // Shows prompt_text as an open line and waits for one typed line, running a nested event loop
  // (or, without a display, reading standard input). The typed text is added to the prompt line.
  // Returns no value when the window is closed or destroyed meanwhile, or standard input ends.
  std::optional<std::string> read_line(std::string_view prompt_text = " >>");

  // Hides the window (as its close box does). Writes are still kept and echoed; a waiting prompt
  // returns no value.
  void close();
  bool is_open() const;
  bool echoes() const;
  void set_echo(bool on);

  // Lines currently kept (pending writes included), oldest first.
  int line_count();
  std::string line(int index);
  std::vector<std::string> lines();

  QWidget* widget();
  QPlainTextEdit* text_view();

  struct Impl;

 private:
  std::unique_ptr<Impl> d_;
};

// Where a prompt waits for its line when no queued line is there. automatic: standard input
// without a display, the window's input field with one. A test driver that answers prompts from the
// event loop chooses window, so that prompts wait in the window even offscreen.
enum class PromptInput { automatic, window, standard_input };
void set_prompt_input(PromptInput input);
PromptInput prompt_input();

// Typed lines waiting to answer prompts, first in first out. A line queued while a prompt waits
// answers it at once.
void queue_typed_line(std::string line);
void clear_typed_lines();
std::size_t typed_lines_pending();

// Windows by handle, for callers that keep integer handles. Handles start at 1 and are not reused.
int create_output_window(const OutputWindowSpec& spec);
OutputWindow* find_output_window(int handle);
bool delete_output_window(int handle);  // false for an unknown handle
// The window that a module's standard output goes to; 0 / nullptr when there is none (or it was deleted).
void set_default_output_window(int handle);
int default_output_window_handle();
OutputWindow* default_output_window();

}  // namespace gui
