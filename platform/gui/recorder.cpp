#include "gui/winio.hpp"

namespace gui {

namespace detail {
Recorder* active_recorder = nullptr;
}

Recorder::Recorder(int completing_result) : completing_result_(completing_result), previous_(detail::active_recorder) {
  detail::active_recorder = this;
}

Recorder::~Recorder() { detail::active_recorder = previous_; }

int Recorder::record(std::string_view format, std::vector<Value> values) {
  formats_.push_back({std::string(format), std::move(values)});
  // The formats of a window carry a trailing "&" (blanks after it mean nothing); the one that
  // completes the window has none.
  auto end = format.find_last_not_of(' ');
  bool continues = end != std::string_view::npos && format[end] == '&';
  return continues ? 0 : completing_result_;
}

}  // namespace gui
