#include "gui/winio.hpp"

#include <stdexcept>

namespace gui {

namespace detail {
extern Recorder* active_recorder;
}

// Placeholder until the Qt engine lands in this folder.
int winio(std::string_view format, std::vector<Value> values) {
  if (detail::active_recorder) return detail::active_recorder->record(format, std::move(values));
  throw std::logic_error("window engine not available");
}

std::string font_name(int) { return {}; }
std::string command_line() { return {}; }
void set_command_line(int, char**) {}
std::string browse_for_folder(std::string_view) { return {}; }

} // namespace gui
