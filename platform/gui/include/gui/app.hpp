// The one Qt application object of a program, made on first use.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace gui {

// Makes the QApplication when none exists yet. Without a display (no DISPLAY or WAYLAND_DISPLAY and
// no QT_QPA_PLATFORM chosen) the offscreen platform is used, so every window also works headless. A display
// that DISPLAY (or WAYLAND_DISPLAY) names and that cannot be reached (a closed ssh connection, a stopped
// virtual screen) is said in a sentence that names it on standard error: the program then ends with status 1,
// or, where it has a way of its own without a screen (WithoutScreen::works), goes on without one.
void ensure_application();

// True when windows are shown on a real screen (not the offscreen or minimal platforms).
bool has_display();

// True when nobody can answer a window: no real screen, and no driver actions waiting to run (a test or
// a driver script answers the windows otherwise). A program then takes the answer a user would most
// likely give, or says on standard error what it would have asked, instead of waiting for ever.
bool unattended();

// A run of orvex32 where nobody sees a screen marks the programs it starts as its own (ORVEX_HEADLESS_RUN, its
// process id, which they inherit): they run headless as it does, their windows offscreen, and end with it.
void mark_headless_run();
// Whether a run of orvex32 without a screen, still running, started this program (or the one that started it).
bool started_by_headless_run();

// Whether anyone can act on this program's windows: a real screen, a driver script of the environment
// (ORVEX_DRIVER_SCRIPT), or a headless run of orvex32 that started it as its own.
bool someone_can_act();

// The first line of what a program is told that nobody could ever answer: "<program>: there is no screen to
// show its windows on (<why>), and no driver script acts on them." The reason is "neither DISPLAY nor
// WAYLAND_DISPLAY is set" or the platform chosen ("QT_QPA_PLATFORM is offscreen").
std::string no_screen_words(std::string_view program, bool no_script = true);

// A windowed program's start (its main, never a test that calls its parts): from here on, where nobody can
// act on its windows (someone_can_act), a window that it waits on (a dialog, a message box, a file, colour or
// print dialog) and that stands with the program idle ends it: the program says on standard error that there
// is no screen, with that window's title and words, and ends with status 1. A window that its own code
// closes, or that stands in front of work, is left alone, and so is a program's own headless way (unattended).
// `works`: the program does its work where nobody sees it (hkl, gaussian), and goes on without a screen where
// the display named cannot be reached.
enum class WithoutScreen { waits, works };
void start_windowed_program(std::string_view program, WithoutScreen without = WithoutScreen::waits);
// What the engine calls before it waits on `window` (titled `caption`; none: a dialog of the system's, which
// always waits), to end the program as said above.
void before_waiting_on(const QWidget* window, std::string_view caption);

// What the window thread is about while the windows take their events, innermost last: waiting for the user
// on a window (a modal window's own loop, a box, a file dialog, a click in a plot, a line to be typed), at work
// of the program's own that lets the windows take events meanwhile (a yield of a calculation, a pause, a
// callback), or waiting for programs it started. A window stands waiting for an answer only while the
// innermost is a wait for the user on it (or nothing: the program's main loop), the window asks for one (a
// button, a field, a list to choose from, or a class name on which it listens for other programs' messages: a
// progress window, or a frame never shown that only runs the program's work, asks nothing) and no worker
// thread or program of its own runs. What the program waits on, not how much processor time it gets, decides,
// so that the answer is the same on a machine at any load.
enum class Activity { user_wait, own_work, program_wait };
class ScopedActivity {
 public:
  // `window`: the window waited on (user_wait), or null.
  explicit ScopedActivity(Activity activity, const QWidget* window = nullptr);
  ~ScopedActivity();
  ScopedActivity(const ScopedActivity&) = delete;
  ScopedActivity& operator=(const ScopedActivity&) = delete;
};

// A program of a run of orvex32 without a screen (started_by_headless_run) whose window waits for an answer
// that nobody in that run gives says so to the run (its program name, the window's title and words), so that
// the run's driver script names it where it would wait out its time. What the run reads of its programs:
struct ProgramWait {
  int pid = 0;
  std::string program, caption, words;
};
// The programs of this run that wait so (still running); empty for a run that started none, or none waiting.
std::vector<ProgramWait> programs_waiting_on_windows();

// The words a window shows, in the order it shows them: its texts, box titles, the contents of its fields
// and lists, and its buttons as "[OK]". What a headless run prints of each window it opens.
std::vector<std::string> window_words(const QWidget* window);

}  // namespace gui
