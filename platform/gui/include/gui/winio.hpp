// winio: the format-driven window builder that dlgkit appends to.
#pragma once

#include "gui/value.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace gui {

// Appends one window format with its values to the window being built. A format ending in
// "&" continues the window; one without it completes the window, which is then built and shown.
// For a completed modal window the result is the closing code (the ordinal of the closing push
// button among the window's push buttons in build order, 0 for the close box or a callback
// returning 0); for "%lw" it returns at once.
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

// The names of the installed font families in a stable order; index past the end gives "".
std::string font_name(int index);

// The program's whole command line as it was started (program name and arguments, blank-separated).
std::string command_line();
void set_command_line(int argc, char** argv);

// The folder-browse dialog; returns the chosen folder or "" when cancelled.
std::string browse_for_folder(std::string_view title);

} // namespace gui
