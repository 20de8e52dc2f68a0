// The test driver: actions that run against the windows once they are shown, so that dialogs and
// whole programs run headless (QT_QPA_PLATFORM=offscreen) in tests and demonstrations.
#pragma once

#include <functional>
#include <string>
#include <vector>

class QWidget;

namespace gui {

enum class FieldKind { Integer, Real, Text };

// Actions run in the order queued, each against the window at the front (the one shown last, or the
// one a wait brought forward), as soon as a window is shown and again after each change of windows;
// nested modal windows are driven from inside the callback that opened them. An action whose
// target is not there yet (no window, no such button) is retried until its time runs out.
// Captions match with or without their "&" access marker ("&OK" or "OK"). A modal box that is not
// one of the engine's windows (a message box) is in front while it is open: press, key (Enter),
// close, wait and grab act on it.
class Driver {
 public:
  static Driver& instance();

  Driver& press(std::string caption);                       // a push button (or tool-bar button)
  Driver& type(FieldKind kind, int n, std::string text);    // the n-th integer, real or text field (1-based)
  Driver& type_after(std::string label, std::string text);  // the first field after the label
  Driver& select(int list, int item);                       // item of the list-th list (1-based)
  Driver& double_click(int list, int item);
  Driver& toggle(std::string caption);                            // a click on a check box or radio button
  Driver& menu(std::string path);                                 // "Model > AUTO-START"
  Driver& key(std::string name);                                  // an accelerator key ("Esc", "Enter", "F1")
  Driver& close();                                                // the close box
  Driver& wait_for(std::string caption, int timeout_ms = 10000);  // and bring that window to the front;
                                                                  // "Title for *" matches by its start
  Driver& grab(std::string path);                                 // the front window as a PNG file
  Driver& list_menus(std::string path);                           // its menu items, "A > B > C" a line, greyed marked
  Driver& call(std::function<void()> fn);                         // any code, on the window thread
  Driver& file(std::string path);                                 // answer to the next file, folder or print dialog
  Driver& cancel_file();                                          // the next such dialog is cancelled
  Driver& expect(FieldKind kind, int n, std::string text);        // the field shows this text
  Driver& expect_unclipped();                                     // fails while clipped_texts() finds anything
  // Fails unless the front window lies wholly on its screen's free area, with room for its frame; with `all`,
  // every window shown from here on is held to that as it shows.
  Driver& expect_fits(bool all = false);
  Driver& pause(int ms);
  // Waits until the program has finished the command it runs (a menu item's module, with the
  // commands queued behind it); -1: the driver's timeout. With after_job_ms (not negative), the wait
  // also fails once the command has gone on that long after its job ended (the program's job check).
  Driver& wait_idle(int timeout_ms = -1, int after_job_ms = -1);
  // Waits until the programs it started that end with it (what it waits for, what it started where nobody
  // sees it) have ended, as the program's programs check says; -1: the driver's timeout.
  Driver& wait_programs(int timeout_ms = -1);
  // From here on, whenever a window (or message box) with this caption is open while the script runs,
  // its button is pressed: the answer to a box that a run shows only sometimes.
  Driver& answer(std::string caption, std::string button);
  // Answers whatever the running command shows until it has finished, as a user who takes every
  // default would: a window in front gets its default button (Enter), its close box after the third
  // answer or when it has no default button; a message box gets its default button; a file dialog is
  // cancelled. Done when the program is idle and no modal window waits; fails after timeout_ms (-1: the
  // driver's timeout). The main window (the oldest open one with menus) is left alone, unless `all`: then
  // a program's own main dialog is answered too (its default button is its main action).
  Driver& settle(int timeout_ms = -1, bool all = false);
  Driver& exit(int code);  // ends the program (scripts)

  // Reads actions from a script, one a line ('#' starts a comment line); the action language is
  // described in README.md. False, with the reason, when a line is not understood.
  bool load_script(const std::string& path, std::string* error = nullptr);

  // Runs the window system until every queued action has run; false on timeout. For windows that
  // do not run modally (a modal window runs the actions itself).
  bool run(int timeout_ms = 10000);
  bool idle() const;
  // Whether a script of the environment (ORVEX_DRIVER_SCRIPT) drives this program: nobody watches its run.
  bool runs_script() const;
  // Actions that failed (their target never came, a field was read-only ...), oldest first.
  std::vector<std::string> take_errors();
  void clear();
  // How long an action waits for its target (default 10 s).
  void set_timeout(int ms);
  // On failure, tests go on with the queue cleared and the open windows closed; a script ends the
  // program with exit status 3 after a message on standard error. Every wait of an action ends with its
  // time, so a script always ends: a program that stops taking events (its window thread blocked) while
  // an action waits is ended too, the stall grace after the action's time, with the same status.
  enum class OnFailure { CloseWindows, ExitProgram };
  void set_on_failure(OnFailure f);
  // That grace (default 60 s): a program may take no events for a while, for a long calculation.
  void set_stall_grace(int ms);
  // What wait-idle asks: whether the program still runs a command. Without one it is never busy.
  void set_busy_check(std::function<bool()> busy);
  // What wait-idle's bound after the job asks: whether the command's job still goes on. Without one the
  // job lasts as long as the command.
  void set_job_check(std::function<bool()> working);
  // What wait-programs asks: the process ids of those programs that still run. Without one: none.
  void set_programs_check(std::function<std::vector<int>()> running);
  // What wait and wait-idle ask once the program is idle: why its last commands ended in failure (empty:
  // they did not). A wait for a window that has not come, and a wait-idle, then fail at once, and a script's
  // program ends with status 1 (the program's failure, not the script's) where it would wait out its time.
  void set_failure_check(std::function<std::string()> why);

  struct Action;
  void enqueue(Action a);

 private:
  Driver() = default;
};

inline Driver& driver() { return Driver::instance(); }

// The texts of a window that do not show in full: a field narrower than its text, a label, button,
// check box or box title cut short, a list that needs a horizontal scroll bar, a drop-down list
// narrower than its longest item, a property sheet whose tabs do not fit. Each as "<kind> '<text>'"
// ("field '7.71600008'"); empty when everything shows. Only what is visible counts.
std::vector<std::string> clipped_texts(QWidget* window);

// Saves what a widget shows as a PNG file (works headless). False when it cannot be written.
bool grab_png(QWidget* widget, const std::string& path);
// The same for the window at the front (the driver's target).
bool grab_png(const std::string& path);

}  // namespace gui
