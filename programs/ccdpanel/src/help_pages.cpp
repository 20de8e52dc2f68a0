/*
 * Cuts one topic out of a help file divided by HEADER= lines, sizing its window from the longest
 * line kept, and builds paths into the system folder.
 */
#include "ccdpanel/help_pages.hpp"

#include <algorithm>
#include <cmath>

#include "text_helpers.hpp"
#include "fortio/lines.hpp"
#include "xtalmath/text.hpp"

namespace ccdpanel {

namespace fs = std::filesystem;

std::optional<HelpTopic> read_help_topic(const fs::path& file, std::string_view topic, const HelpPageStyle& style) {
  const std::string_view wanted = xtalmath::trim(topic);
  if (wanted.empty()) return std::nullopt;
  const auto text = file_text(file);
  if (!text) return std::nullopt;
  fortio::TextLines lines(*text);
  std::string_view raw;
  bool inside = false;
  HelpTopic t;
  std::size_t longest = 0;
  while (lines.next(raw)) {
    const std::string_view line = raw.substr(0, std::min(raw.size(), style.line_length));
    const bool header = line.starts_with("HEADER=");
    if (!inside) {
      // The name after HEADER= must match exactly, case included. The first match is used, since
      // the next header ends the reading.
      inside = header && xtalmath::trim(line.substr(7)) == wanted;
      continue;
    }
    if (header || line.starts_with("ENDFILE") || t.lines.size() >= style.max_lines) break;
    const std::string_view kept = xtalmath::trim_right(line);
    longest = std::max(longest, kept.size());
    t.lines.emplace_back(kept);
  }
  // A topic with no lines is treated like one that does not exist.
  if (t.lines.empty()) return std::nullopt;
  t.width = static_cast<int>(std::lround(static_cast<double>(longest) * style.width_factor));
  return t;
}

// Trailing blanks are cut off the folder, as they would otherwise become part of its name.
fs::path system_file(const std::string& system_folder, std::string_view name) {
  return fs::path(std::string(xtalmath::trim_right(system_folder))) / std::string(name);
}

}  // namespace ccdpanel
