// Small helpers shared by the sort-merge, E-statistics and reflection-statistics listings: formatted
// records to the job output window and a listing file.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "fortio/format.hpp"

namespace orvex::detail {

using LineSink = std::function<void(std::string_view)>;

// Sends every record of `text` (records separated by '\n') to the window, one call per record.
inline void to_window(const LineSink& window, std::string_view text) {
  if (!window) return;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find('\n', start);
    window(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
}

inline void to_file(std::ostream* file, std::string_view text) {
  if (file) *file << text << '\n';
}

// The records of one formatted write.
template <class... Args>
std::string records(const fortio::Format& format, const Args&... args) {
  return fortio::formatted(format, args...);
}

}  // namespace orvex::detail
