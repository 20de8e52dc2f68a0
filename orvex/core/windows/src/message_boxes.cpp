// The "Orvex Message" and "Orvex File Check" boxes, built element by element with dlgkit.
#include "boxes.hpp"

#include "orvex/core/process.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "xtalmath/text.hpp"

#include <algorithm>
#include <string>

namespace orvex::detail {

namespace {

void text_colour(int r, int g, int b) { dlgkit::OVXTEXTCOLORW(r, g, b); }

// A text of the box with its lines (parted by "%nl" or a line end) folded to at most 90 characters: a
// message that names a file, its line and what is wrong there could otherwise run off the screen, and the
// buttons with it.
std::string folded(std::string_view text) {
  std::string out;
  for (std::size_t start = 0;;) {
    const std::size_t code = text.find("%nl", start), newline = text.find('\n', start);
    const std::size_t end = std::min(code, newline);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    bool first = true;
    for (std::string_view piece : xtalmath::fold_at_blanks(line, 90)) {
      if (!first) out += "%nl";
      out += piece;
      first = false;
    }
    if (end == std::string_view::npos) return out;
    const std::size_t after = end == code ? 3 : 1;
    out += text.substr(end, after);
    start = end + after;
  }
}

}  // namespace

int show_message_box(char kind, std::string_view text) {
  dlgkit::OVXOPENDIALOGBOXW("Orvex Message");
  if (OVXUSERSOUND()) dlgkit::OVXSOUNDW();
  text_colour(0, 0, 255);
  dlgkit::OVXOPENBOXW("invisible", "");
  const bool question = kind == 'Q' || kind == 'N';
  dlgkit::OVXSTANDARDICONW(kind == 'E' ? 4 : question ? 2 : 3);
  dlgkit::OVXCLOSEBOXW();
  // The text keeps its layout codes ("%nl", "%cn", "%fn") so that callers can shape it.
  dlgkit::OVXOPENBOXW("invisible", "");
  dlgkit::OVXTEXTW(folded(text));
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  if (question) {
    dlgkit::OVXRIGHTJUSTIFYW();
    dlgkit::OVXBUTTONW("&Yes", 10, kind == 'Q' ? 1 : 0);
    dlgkit::OVXSPACEW();
    dlgkit::OVXBUTTONW("&No", 10, kind == 'N' ? 1 : 0);
    dlgkit::OVXSPACEW();
    dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  } else {
    dlgkit::OVXCENTERW();
    dlgkit::OVXBUTTONW("&OK", 10, 1);
  }
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
  return question ? (result >= 1 && result <= 3 ? result : 0) : result;
}

void show_file_check_box(bool missing, std::string_view name, std::string_view producer) {
  dlgkit::OVXOPENDIALOGBOXW("Orvex File Check");
  if (OVXUSERSOUND()) dlgkit::OVXSOUNDW();
  dlgkit::OVXWINDOWPROPERTIESW("topmost,no_sysmenu");
  dlgkit::OVXSTANDARDICONW(3);
  dlgkit::OVXOPENBOXW("invisible", "");
  text_colour(0, 0, 255);
  if (missing) {
    dlgkit::OVXTEXTW("This program requires the file");
    dlgkit::OVXSPACEW();
    text_colour(0, 0, 0);
    dlgkit::OVXBOLDFONTW(1);
    dlgkit::OVXTEXTW(name);
    dlgkit::OVXBOLDFONTW(0);
    text_colour(0, 0, 255);
    dlgkit::OVXTEXTW(", which is missing.");
    if (!producer.empty()) {
      dlgkit::OVXNEWLINEW();
      dlgkit::OVXTEXTW("Please try again after running");
      dlgkit::OVXSPACEW();
      dlgkit::OVXBOLDFONTW(1);
      dlgkit::OVXTEXTW(producer);
      dlgkit::OVXBOLDFONTW(0);
      dlgkit::OVXSPACEW();
      dlgkit::OVXTEXTW("to create this file.");
    }
  } else {
    dlgkit::OVXTEXTW("The reported size of");
    dlgkit::OVXSPACEW();
    dlgkit::OVXBOLDFONTW(1);
    dlgkit::OVXTEXTW(name);
    dlgkit::OVXBOLDFONTW(0);
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXTEXTW("is suspiciously small. Please check");
  }
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXFORMFEEDW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXBUTTONW("&OK", 10, 1);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

}  // namespace orvex::detail
