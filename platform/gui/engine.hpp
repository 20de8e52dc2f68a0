// Inside the window engine: windows under construction and open, their controls and callbacks.
#pragma once

#include "flow_layout.hpp"
#include "format.hpp"
#include "gui/app.hpp"
#include "gui/winio.hpp"

#include <QColor>
#include <QDialog>
#include <QFont>
#include <QKeySequence>
#include <QList>
#include <QElapsedTimer>
#include <QPointer>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QEventLoop;
class QMenuBar;
class QMenu;
class QAction;
class QLabel;
class QTextBrowser;
class QTimer;
class QButtonGroup;
class QScreen;

namespace gui::detail {

struct Window;

// What stands in a callback position: a function, or a standard callback with its own values.
struct CallbackSpec {
  enum class Type { None, Function, Exit, Plus, FileOpen, Help, PreviousText, PrinterOpen, Beep, Unknown };
  Type type = Type::None;
  Callback fn;
  std::string arg;  // dialog title, help file, beep kind, unknown name
  TextRef file;     // the file variable of FILE_OPENR
  int printer_handle = 0;
  std::vector<CallbackSpec> next;  // "+": two; FILE_OPENR and PRINTER_OPEN1: the one run afterwards
  std::vector<std::pair<std::string, std::string>> filters;  // FILE_OPENR: name and pattern
  int default_filter = -1;
  bool is_set() const { return type != Type::None; }
};

// The event that a callback is run for, as the named state shows it.
struct Event {
  std::string reason;
  std::map<std::string, int> ints;
  std::map<std::string, std::string> texts;
};

// One element of a window that shows bound variables or that the driver can act on.
class Control {
 public:
  enum class Kind { Label, Button, IntField, RealField, TextField, Toggle, List, Slider, Progress, Region, Other };

  Control(Window& window, Kind kind) : window(&window), kind(kind) {}
  virtual ~Control() = default;
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  // Shows the bound variables' current values (and the grey state).
  virtual void refresh() { apply_grey(); }
  void apply_grey();
  void bind(const void* address);

  Window* window;
  Kind kind;
  QPointer<QWidget> widget;
  std::string caption;  // button and toggle captions, label texts
  int* grey = nullptr;
  std::string help;
  std::vector<const void*> addresses;
};

// The top-level widget of a window.
class Host : public QDialog {
 public:
  explicit Host(Window& window);
  Window* window;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override {}
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
};

// A box being filled: a plain box, or the current cell of a grid box.
struct Container {
  QWidget* widget = nullptr;
  FlowLayout* layout = nullptr;
  QWidget* grid = nullptr;  // the grid box when this is one of its cells
  int cell = 0, cols = 0, rows = 0;
  std::string style;
};

// Formatting state that applies to the elements that follow.
struct Style {
  QFont font;
  std::optional<QColor> text_colour, control_background, button_colour;
  bool data_border = true;
};

struct Window : std::enable_shared_from_this<Window> {
  Window();
  ~Window();

  // -- building
  QPointer<Host> host;
  QWidget* root = nullptr;
  std::vector<Container> boxes;  // boxes[0] is the window's own area
  Style style;
  QMenuBar* menu_bar = nullptr;
  std::vector<QMenu*> menu_levels;  // menu_levels[d] = the last menu opened at depth d+1
  int pending_shift = 0;
  bool pending_pivot = false, pending_focus = false, pending_join = false;
  std::optional<double> pending_step;
  std::optional<std::pair<double, double>> pending_limits;
  std::vector<std::pair<std::string, std::string>> file_filters;
  int default_filter = -1;
  std::vector<std::pair<int*, int*>> position_requests;  // %gp: filled once the window is laid out
  std::vector<std::pair<QWidget*, std::pair<int*, int*>>> positions;

  // -- attributes
  std::string caption;
  std::string class_name;
  std::vector<std::string> properties;  // %ww options and %sy styles
  CallbackSpec message_cb, start_cb, close_cb;
  std::vector<CallbackSpec> start_extra;  // a second starting callback (the opening beep)
  int* handle_out = nullptr;
  std::optional<QSize> size;
  std::optional<QPoint> position;
  int* tooltip_switch = nullptr;
  bool has_tooltip_code = false;
  QLabel* help_line = nullptr;
  int* page_handle = nullptr;  // a property-sheet page: completing stores it instead of showing it
  QWidget* focus_widget = nullptr;
  QTextBrowser* hypertext = nullptr;
  struct Accelerator {
    std::string key;
    QList<QKeySequence> keys;
    CallbackSpec cb;
  };
  std::vector<Accelerator> accelerators;

  // -- controls
  std::vector<std::unique_ptr<Control>> controls;
  std::vector<Control*> buttons;         // push buttons in build order; ordinals start at 1
  std::vector<QPointer<QWidget>> pages;  // property-sheet pages shown inside this window

  // -- running
  int handle = 0;
  int mode = 0;  // 0 modal, 2 modeless with a control variable
  int* control_var = nullptr;
  QEventLoop* loop = nullptr;
  bool shown = false, closed = false, host_deleting = false;
  int seq = 0;  // order in which windows came to the front, for the driver
  Window* parent_window = nullptr;
  int result = 0;
  int callbacks_running = 0;

  Container& box() { return boxes.back(); }
  void place(QWidget* w);  // into the open box, with the pending shift, pivot and focus
  void move(FlowLayout::Move m);
  void apply_style(QWidget* w, bool input, bool button);

  // Runs a callback for `source` and applies its result: 0 closes the window with `closing_code`,
  // 1 redraws every bound control, anything else keeps the window as it is.
  int invoke(const CallbackSpec& cb, const Event& event, int closing_code = 0);
  void close_with(int code);
  void close_box();
  void refresh_all();
  bool tooltips_on() const;
};

// The window being built (null between windows) and the windows shown and not yet closed, oldest first.
std::shared_ptr<Window>& building();
std::vector<std::shared_ptr<Window>>& open_windows();
// Where a window of `size` asked for at `wanted` goes: a window that would cover the program's main
// window (the oldest open window with a menu bar: its menus, tool bar and status lines) moves down to
// just below it, or as far down as the screen has room for, never over the main window's menu bar.
QPoint clear_of_main_window(QPoint wanted, const QWidget* self, QSize size);
// What the window system adds around a window (title bar and borders), as far as it can be known before
// the window shows.
QSize frame_allowance();
// The screen a window opens on: its parent's, the one at the place it asks for, or the primary screen.
QScreen* screen_of(const Window& w);
// The room for a window's inside on a screen: its free area (less the desktop's panels) less the frame.
QSize window_room(const QScreen* screen);
// Makes a window about to show fit the room of its screen (screen_fit.cpp): a size asked for is bounded by
// the room, pictures are shown smaller, and what still does not fit scrolls. `fixed`: the window takes the
// size of its contents.
void fit_to_screen(Window& w, bool fixed);
// A place for a window of that inside size that keeps it, with its frame, on the screen's free area.
QPoint on_screen(const QScreen* screen, QPoint at, QSize size);
// Moves a shown window that reaches past its screen's free area back onto it (and, with bound_size, makes
// one larger than the room no larger): for a window that grows after it was placed. A maximised,
// minimised or full-screen window is left alone.
void keep_on_screen(QWidget* window, bool bound_size);
// Why a shown top-level widget does not lie wholly on its screen's free area; empty when it does.
std::string window_off_screen(const QWidget* window, const std::string& caption);
Window* innermost_modal();
int next_window_seq();
// True while a modal window has closed but its run has not yet returned.
bool modal_unwinding();
// That window (the innermost closed one whose run has not returned), or null.
const Window* unwinding_modal();

// Registry from a bound variable's address to the controls that show it.
void register_binding(const void* address, Control* control);
void unregister_bindings(Control* control);

// Whether the program waits for an answer on `window` now (gui::Activity): the window asks for one, the window
// thread waits for the user on it (or in the main loop), and no worker thread or program of its own runs.
bool waits_for_answer(const QWidget* window);
// Whether a window asks for an answer: a button, a field, a list or a slider of its own that can be used, or,
// shown or not, a class name on which it listens for other programs' messages.
bool asks_for_answer(const QWidget* window);
// The innermost activity of the window thread (user_wait with no window in the main loop), and its window.
Activity current_activity(const QWidget** window = nullptr);
// Whether another thread of this program runs (or waits for the disk): a calculation's workers.
bool worker_threads_run();
// Whether a program it started runs, other than one that says it waits on a window (programs_waiting_on_windows).
bool child_programs_work();

// How long something has stood without a break, looked at as the window thread takes its events: a look that
// comes long after the one before (the thread was held by work that took no events) starts the clock afresh.
class StandingClock {
 public:
  // `standing`: whether it stands now, and `what` it is; the milliseconds it has stood (0: it does not).
  qint64 look(bool standing, const void* what = nullptr);
  void reset() { started_ = false; }

 private:
  bool started_ = false;
  const void* what_ = nullptr;
  QElapsedTimer since_, last_;
};

// A program of a headless run: says to the run what its window waits on (ProgramWait), or that it no longer waits.
void report_wait_to_run(const std::string& program, const std::string& caption, const std::vector<std::string>& words);
void withdraw_wait_report();
// Whether this program says so to a run (started by one, with the run's folder for it, and nobody else acts).
bool reports_waits_to_run();
// A run without a screen makes the folder of its programs' reports as it marks them (mark_headless_run), and
// removes it as it ends (also where the driver ends it without unwinding).
void make_wait_reports_folder();
void remove_wait_reports();

// Without a display and with ORVEX_HEADLESS_MESSAGES=stdout: boxes print and take their default answer.
bool boxes_print();
// A window about to show in a headless run whose boxes print (ORVEX_HEADLESS_MESSAGES=stdout, no display):
// its title and words go to standard output as a box's do, so that what waits there is seen; `hidden`, a
// window that is never shown, says so.
void print_headless_window(const QWidget* window, const std::string& caption, bool hidden);

// Problems in formats: kept for take_format_messages and written to standard error.
void report(const std::string& message);

// Runs a callback and returns its result without applying it.
int run_callback(Window& window, const CallbackSpec& cb);
void set_event(const Event& event);

// Completes the window being built: stores a property-sheet page, or shows the window and, when
// modal, runs it until it closes.
int complete_window(std::shared_ptr<Window> window);

// The widget of a property-sheet page stored under `handle`, taken out of the store (null if none);
// its controls move to the sheet's window `into`.
QWidget* take_page(int handle, Window& into, std::string* caption);

// The key sequences of a key name as the windows give them ("Esc", "ENTER", "F1", "Ctrl+S").
QList<QKeySequence> key_sequences(const std::string& key);

// Font family for a font name of the suite's windows (Windows names map to installed families).
QString font_family(const std::string& name);
QColor colour_from_name(const std::string& name, bool* ok);
QColor colour_from_value(int value);

// Notifies the test driver that the set of windows changed.
void driver_windows_changed();
// A file name the driver has queued for the next file dialog; false when it has none.
bool driver_file_answer(std::string& path, bool& cancel);
bool driver_active();

// Shows a window's elements refreshed from their variables.
void refresh_controls_of(Window& w);
// Shows or hides the help texts as tool tips, as the window's tool-tip switch says.
void apply_tooltips(Window& w);

}  // namespace gui::detail
