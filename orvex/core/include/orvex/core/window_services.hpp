// The window side of the program-wide services: what orvex_core asks of a window system, and what a
// program without one gets.
//
// The core's routines keep one body each (OVXINFOMESSAGE, OVXFILECHECK, OVXCREATEIOWINDOW,
// write_to_job_window, OVXSLEEP, OVXSYSCALL's wait, OVXFINDWINDOW, send_program_message ...); where they
// need windows they ask the installed WindowServices. The windowed programs install theirs with
// install_core_windows() (orvex/core/core_windows.hpp) before anything can show a box; a test may install
// one of its own. A message observer (messages.hpp) still comes before any of them for the boxes.
//
// Without one installed (a batch program, a compute test) this class's own members answer, as each one
// says below: boxes print their caption and text to standard error and take the default answer, job
// output goes to standard output, waits simply sleep, window look-ups find nothing and messages to other
// programs get no reply.
#pragma once

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

namespace orvex {

// The "Orvex File Check" notice of OVXFILECHECK.
struct FileCheckNotice {
  bool missing = true;        // false: the file is there but holds 10 bytes or less
  std::string_view name;      // its short name in upper case
  std::string_view producer;  // the program that should have made it, upper case; empty when not named
  std::string_view text;      // the whole notice as one line
  std::string_view content;   // of a file that is there: what it holds ("it is empty", "it holds only 7 bytes")
};

class WindowServices {
 public:
  WindowServices() = default;
  WindowServices(const WindowServices&) = delete;
  WindowServices& operator=(const WindowServices&) = delete;
  virtual ~WindowServices() = default;

  // The "Orvex Message" box of kind 'I' (information), 'E' (error), 'Q' (question) or 'N' (question whose
  // default is No). The text keeps its layout codes ("%nl" ...). Returns the button: 1 for OK; for a
  // question 1 Yes, 2 No, 3 Cancel, 0 when the box was closed otherwise.
  // Without windows: "Orvex Message" and the text as plain lines on standard error; the default answer
  // (1 OK or Yes, 2 No for kind 'N').
  virtual int message_box(char kind, std::string_view text);
  // The "Orvex File Check" box. Without windows: "Orvex File Check" and the notice's text on standard error.
  virtual void file_check_box(const FileCheckNotice& notice);

  // A new job output window titled so (OVXCREATEIOWINDOW), below the main window, made the default
  // output window; returns its handle. Without windows: 0.
  virtual int create_job_window(std::string_view title);
  // Shows what was written so far to the job output window of that handle. Without windows: nothing.
  virtual void refresh_job_window(int handle);
  // One record to the default job output window; false when there is none, and the caller writes it to
  // standard output instead. Without windows: false.
  virtual bool write_job_line(std::string_view line);

  // A value that open windows show (the ACTIVE MODULE text) has changed: they redraw it.
  // Without windows: nothing.
  virtual void value_changed(const void* value);

  // Whether windows must keep painting while the program waits (a program start with waiting, OVXSLEEP).
  // Without windows: false, and a wait simply sleeps.
  virtual bool windows_running();
  // Lets the windows work for at most that long. Without windows: nothing.
  virtual void process_events(std::chrono::milliseconds longest);
  // The same while the program waits for a program it started, which does the work meanwhile. Without
  // windows: nothing.
  virtual void wait_on_programs(std::chrono::milliseconds longest);
  // Whether a person sees the windows (a real display, not the offscreen platform): a browser or a viewer
  // started from here shows nobody anything without one. Without windows: false.
  virtual bool display_visible();
  // Runs `task` once after `delay` while the windows keep working (a look at a program that is still
  // busy). Without windows: nothing runs it.
  virtual void run_later(std::chrono::milliseconds delay, std::function<void()> task);

  // OVXFINDWINDOW: 1 when this program serves a window of that class, 2 when another live program does,
  // 0 when none does. Without windows: 0.
  virtual int find_window(std::string_view window_class);
  // Sends one message to the program whose window has that class and returns its reply
  // ("MESSAGE_RECEIVED"). Without windows: "no reply".
  virtual std::string send_message(std::string_view window_class, std::string_view text);
  // Removes this program's message sockets, before it ends at once. Without windows: nothing.
  virtual void stop_listening();

  // Whether an installed font family has that name (upper case, trimmed; compared without regard to
  // case). Without windows: true, so that the settings naming a font keep it.
  virtual bool font_installed(std::string_view family);
};

// Installs the services the program's routines use (nullptr: none, the behaviour without windows) and
// returns the ones installed before. The caller keeps them alive while they are installed.
WindowServices* set_window_services(WindowServices* services);

// The installed services, else the answers without windows.
WindowServices& window_services();

// What orvex32's main window holds and the subsystems read or change while their items run. The main
// window binds and shows them; a program without it keeps them all the same.

// The release shown in the captions, the About box and the information page.
inline constexpr std::string_view orvex_release = "0.1";

// Grey controls of the menu items and the anchors of the dynamic menu lists. Control k (1..40) enables
// the "~" items bound to it while nonzero; control 40 is the check mark of "AutoView ListFile".
struct MenuState {
  std::array<int, 41> grey{};  // index 0 unused
  // Anchors of the dynamic lists, numbered as the lists: 1 listing files, 2 reference manuals,
  // 3 CIF files, 4 (no anchor in the tree), 5 recent projects. 0 until the tree binds them.
  std::array<int, 6> anchor{};
  std::array<int, 6> item_count{};  // items shown below each anchor (list 5 follows PROJECT_HISTORY)
};

extern MenuState MENU_STATE;

// The text of the menu item whose routine is running (the XTAL front end acts on it); "" between
// commands.
const std::string& chosen_menu_item();

// Makes a text the chosen item while it lives and restores the one before when it goes (also when the
// routine throws): menus run one at a time, but a routine may dispatch another item itself.
class ChosenMenuItem {
 public:
  explicit ChosenMenuItem(std::string text);
  ChosenMenuItem(const ChosenMenuItem&) = delete;
  ChosenMenuItem& operator=(const ChosenMenuItem&) = delete;
  ~ChosenMenuItem();

 private:
  std::string previous_;
};

// The option ActivateBubbleHelp: 1 when dialogs that offer bubble help show it.
int OVXHELPCONTROL();

// The advice box shown when no PostScript viewer is installed.
void POSTSCRIPT_MESSAGE();

}  // namespace orvex
