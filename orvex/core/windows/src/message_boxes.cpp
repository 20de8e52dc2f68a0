// The "Orvex Message" and "Orvex File Check" boxes, built element by element with dlgkit.
#include "boxes.hpp"

#include "orvex/core/messages.hpp"
#include "orvex/core/process.hpp"

#include "dlgkit/buttons.hpp"
#include "dlgkit/frame.hpp"
#include "dlgkit/layout.hpp"
#include "dlgkit/sheets.hpp"
#include "gui/message_box.hpp"

#include <cstddef>
#include <string>

namespace orvex::detail {

namespace {

void text_colour(int r, int g, int b) { dlgkit::OVXTEXTCOLORW(r, g, b); }

// A file's name longer than this goes on a line of its own in the file check box.
constexpr std::size_t long_name = 40;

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
  dlgkit::OVXTEXTW(gui::folded_text(text));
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

void show_file_check_box(bool missing, std::string_view name, std::string_view producer, std::string_view content) {
  dlgkit::OVXOPENDIALOGBOXW("Orvex File Check");
  if (OVXUSERSOUND()) dlgkit::OVXSOUNDW();
  dlgkit::OVXWINDOWPROPERTIESW("topmost,no_sysmenu");
  dlgkit::OVXSTANDARDICONW(3);
  dlgkit::OVXOPENBOXW("invisible", "");
  text_colour(0, 0, 255);
  if (missing && name.empty()) {
    dlgkit::OVXTEXTW("This program requires a file that the project does not name.");
  } else if (missing) {
    dlgkit::OVXTEXTW("This program requires the file");
    // A name with its folder may be longer than the line: it stands whole on a line of its own.
    if (name.size() > long_name)
      dlgkit::OVXNEWLINEW();
    else
      dlgkit::OVXSPACEW();
    text_colour(0, 0, 0);
    dlgkit::OVXBOLDFONTW(1);
    dlgkit::OVXTEXTW(literal_text(name));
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
    if (name.size() > long_name)
      dlgkit::OVXNEWLINEW();
    else
      dlgkit::OVXSPACEW();
    dlgkit::OVXBOLDFONTW(1);
    dlgkit::OVXTEXTW(literal_text(name));
    dlgkit::OVXBOLDFONTW(0);
    dlgkit::OVXNEWLINEW();
    dlgkit::OVXTEXTW("is suspiciously small. Please check" + std::string(content.empty() ? "" : ": ") +
                     std::string(content));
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
