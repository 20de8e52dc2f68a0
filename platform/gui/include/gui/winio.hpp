// winio: the format-driven window builder that dlgkit appends to.
#pragma once

#include "gui/value.hpp"

#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace gui {

// Appends one window format with its values to the window being built. A format ending in
// "&" continues the window; one without it completes the window, which is then built and shown.
// For a completed modal window the result is the closing code: the ordinal of the push button that
// closed it among the window's push buttons in build order (a button without callback, or one whose
// callback returned 0), and 0 when the close box or another element's callback closed it. With
// "%lw" the window stays open and winio returns 0 at once; a property-sheet page ("%sh") is stored,
// not shown. Codes that are not known are skipped (with their values as far as they can be told)
// and reported through take_format_messages.
int winio(std::string_view format, std::vector<Value> values = {});

// Recording mode: while a Recorder lives, winio only records what it is given and builds no
// window; a completing format returns `completing_result`. Used to test dlgkit format by format.
struct RecordedFormat {
  std::string format;
  std::vector<Value> values;
};

class Recorder {
 public:
  explicit Recorder(int completing_result = 0);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  const std::vector<RecordedFormat>& formats() const { return formats_; }
  void clear() { formats_.clear(); }
  // Used by winio.
  int record(std::string_view format, std::vector<Value> values);

 private:
  std::vector<RecordedFormat> formats_;
  int completing_result_;
  Recorder* previous_;
};

// Redraws every control bound to the variable at `address` (an integer, a real, a text buffer, a
// list of items or of selections); a modeless window whose control variable is at `address` and
// now holds 0 closes. Variables are known by address, so pass the bound variable itself.
void window_update(const void* address);

// Redraws every bound control of every open window (what a callback returning 1 asks for).
void redraw_all();

// Named state of the latest window event, as a callback reads it: texts such as "CALLBACK_REASON"
// (also spelt "CALL_BACK_REASON"), "CURRENT_MENU_ITEM", "MESSAGE_TEXT", and integers such as
// "BUTTON_NUMBER", "ROW_NUMBER", "SHEET_NO", "GRAPHICS_MOUSE_X". Unknown names give "" and 0.
std::string callback_string(std::string_view name);
int callback_int(std::string_view name);
void set_callback_string(std::string_view name, std::string_view value);
void set_callback_int(std::string_view name, int value);

// Runs the message callback ("%rm") of the open window whose class name ("%nc") is `class_name`,
// with MESSAGE_TEXT set to `text`. False when no open window has that class name.
bool deliver_message(std::string_view class_name, std::string_view text);

// Dynamic menu lists: an item text ending in "[*]" is an anchor, whose bound variable receives the
// anchor's number. Items added below an anchor report their own text as CURRENT_MENU_ITEM.
bool add_dynamic_menu_item(int anchor, std::string_view text, Callback cb);
// The same, greyed when `enabled` is false and with a check mark when `checked` is true.
bool add_dynamic_menu_item(int anchor, std::string_view text, Callback cb, bool enabled, bool checked);
bool remove_dynamic_menu_item(int anchor);  // the first item below the anchor

// The folder in which the file-open dialogs of "FILE_OPENR" start ("" = the current folder).
void set_file_dialog_folder(std::string_view folder);

// Problems met in formats (unknown codes, values missing or of the wrong kind), oldest first;
// each is also written to standard error. Taking them clears the list.
std::vector<std::string> take_format_messages();

// Windows shown and not yet closed.
int open_window_count();

// The inside size of the largest window that shows whole on the primary screen: its free area (less the
// desktop's panels) less the frame the window system puts around a window. Windows larger than this are
// shown smaller or scrolled.
void window_room(int& width, int& height);

// The top-level widget of the open window with this handle (the one "%hw" reports), or nullptr.
QWidget* window_widget(int handle);

// The names of the installed font families in a stable order; index past the end gives "".
std::string font_name(int index);

// The program's whole command line as it was started (program name and arguments, blank-separated).
std::string command_line();
void set_command_line(int argc, char** argv);

// The folder-browse dialog; returns the chosen folder or "" when cancelled.
std::string browse_for_folder(std::string_view title);

}  // namespace gui
