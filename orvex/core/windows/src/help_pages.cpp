/*
 * Looks up one topic in a sectioned text file of help and shows its lines in a dialog. Both dialog
 * functions first have read_help_page collect the section, give up early if it comes back empty,
 * and otherwise let place_lines lay the lines out at a common width before the buttons are added.
 * They differ in page limits, styling and buttons, and only OVXINFOPAGE1 reports the user's
 * choice.
 */
#include "orvex/core/help_pages.hpp"

#include "orvex/core/paths.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/dlgkit.hpp"
#include "fortio/lines.hpp"
#include "syskit/file_info.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <cmath>

namespace orvex {

namespace {

constexpr std::string_view header_mark = "HEADER=";
constexpr std::string_view end_mark = "ENDFILE";

// A line shorter than the mark is safe here: substr stops at its end and the comparison is simply
// false.
bool starts_with(std::string_view line, std::string_view mark) { return line.substr(0, mark.size()) == mark; }

// Each line in a text field of the page's width: the nearest whole number to factor x the longest line.
void place_lines(const std::vector<std::string>& lines, double factor) {
  std::size_t longest = 0;
  for (const auto& line : lines) longest = std::max(longest, xtalmath::trim_right(line).size());
  // With factor 0.75 and a longest line of 80 characters this gives 60; the lower bound of 1
  // covers a page of blank lines, where longest is 0.
  const int width = std::max(1, static_cast<int>(std::lround(factor * static_cast<double>(longest))));
  for (const auto& line : lines) {
    dlgkit::OVXWRITESTRINGW(std::string_view(line), width, 0);
    dlgkit::OVXNEWLINEW();
  }
}

}  // namespace

std::string general_info_file() { return FILEPATH("help/general.inf"); }

std::vector<std::string> read_help_page(std::string_view file, std::string_view topic, std::size_t line_length,
                                        std::size_t max_lines) {
  std::vector<std::string> page;
  const std::string_view wanted = xtalmath::trim_right(topic);
  if (wanted.empty() || max_lines == 0) return page;
  const auto found = syskit::resolve_case(std::string(xtalmath::trim(file)));
  if (!found || !syskit::is_file(*found)) return page;
  try {
    fortio::LineReader in(found->string());
    std::string_view line;
    bool in_topic = false;
    while (in.next(line)) {
      // The cut comes before the header test, so with line_length 80 a topic of more than 73
      // characters can never match after the seven of "HEADER=".
      line = line.substr(0, std::min(line.size(), line_length));
      if (!in_topic) {
        if (starts_with(line, header_mark) && !xtalmath::is_blank(line.substr(header_mark.size())) &&
            xtalmath::trim(line.substr(header_mark.size())) == wanted)
          in_topic = true;
        // Until the topic is found other lines are passed over, an ENDFILE line included; it ends
        // the reading only inside the wanted section.
        continue;
      }
      if (starts_with(line, header_mark) || starts_with(line, end_mark)) break;
      if (page.size() == max_lines) break;
      page.emplace_back(line);
    }
  } catch (const std::exception&) {
    // A help file that cannot be read shows no page; the caller goes on without it.
    page.clear();
  }
  return page;
}

void OVXINFOPAGE(std::string_view file, std::string_view topic, int x, int y) {
  const std::vector<std::string> page = read_help_page(file, topic, 80, 20);
  if (page.empty()) return;
  dlgkit::OVXWINDOWCAPTIONW(topic);
  int br = 0, bg = 0, bb = 150;
  dlgkit::OVXBACKGROUNDCOLORW(br, bg, bb);
  int tr = 0, tg = 255, tb = 255;
  dlgkit::OVXTEXTCOLORW(tr, tg, tb);
  // The position is set only when both coordinates are positive; passing 0 for either leaves
  // placement to dlgkit.
  if (x > 0 && y > 0) dlgkit::OVXSETPOSITIONW(x, y);
  place_lines(page, 0.75);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXSTANDARDFONTW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

int OVXINFOPAGE1(std::string_view file, std::string_view topic, int x, int y) {
  const std::vector<std::string> page = read_help_page(file, topic, 255, 40);
  // A missing page yields 4, the place of &Cancel in the row of four buttons below.
  if (page.empty()) return 4;
  dlgkit::OVXOPENDIALOGBOXW(topic);
  if (x > 0 && y > 0) dlgkit::OVXSETPOSITIONW(x, y);
  dlgkit::OVXOPENBOXW("depressed", "");
  place_lines(page, 0.58);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRIGHTJUSTIFYW();
  dlgkit::OVXBUTTONW("&Select", 10, 0);
  dlgkit::OVXSPACEW();
  dlgkit::OVXBUTTONW("&Reindex", 10, 0);
  dlgkit::OVXSPACEW();
  dlgkit::OVXBUTTONW("&Overlap", 10, 0);
  dlgkit::OVXSPACEW();
  dlgkit::OVXBUTTONW("&Cancel", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return result;
}

}  // namespace orvex
