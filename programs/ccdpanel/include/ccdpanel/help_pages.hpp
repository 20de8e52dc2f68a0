// Topics of the installation's help files (kappaccd.inf, rmerge.inf): a line "HEADER=" and the
// topic's name starts a topic, its text runs to the next such line, a line starting "ENDFILE" or
// the end of the file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ccdpanel {

struct HelpTopic {
  std::vector<std::string> lines;
  int width = 0;  // of each text field, in the dialog's character units
};

struct HelpPageStyle {
  std::size_t line_length;  // characters read of each line
  std::size_t max_lines;
  double width_factor;  // times the longest line's length gives the field width
};
// The plain help page, and the longer one with an OK button.
inline constexpr HelpPageStyle help_page{80, 20, 0.75};
inline constexpr HelpPageStyle long_help_page{100, 40, 0.72};

// Nothing when the file is missing, the topic blank or not there, or its text empty.
std::optional<HelpTopic> read_help_topic(const std::filesystem::path& file, std::string_view topic,
                                         const HelpPageStyle& style);

// A file of the system-files folder.
std::filesystem::path system_file(const std::string& system_folder, std::string_view name);

}  // namespace ccdpanel
