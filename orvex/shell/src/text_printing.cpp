/*
 * Lets the user pick a file from a list and prints it as text in one of two formats. PRINTFILEBOX
 * fills a shared static PrintDialog and builds the window around it; the Print button calls
 * F_WINPRINT, which reads the chosen file, has printer_lines turn the bytes into margined lines
 * and hands them to the print routine. Progress and status travel back through the same shared
 * object, whose fields the window displays.
 */
#include "orvex/shell/text_printing.hpp"

#include "orvex/core/file_utils.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/core/paths.hpp"
#include "xtalmath/text.hpp"

#include "dlgkit/dlgkit.hpp"
#include "gui/winio.hpp"
#include "syskit/resolve.hpp"

#include <algorithm>
#include <array>

namespace orvex {

namespace {

constexpr std::size_t line_positions = 131;
constexpr std::size_t block_size = 4096;
constexpr int most_files = 100;

// What the open print dialog shows; the Print button works on it.
struct PrintDialog {
  std::vector<std::string> files;
  int count = 0;
  // Counts from 1, as the list box does; F_WINPRINT subtracts 1 to index files.
  int selected = 1;
  std::array<int, 2> format{0, 1};  // 80 columns, 132 columns
  double progress = 0.0;
  std::string status;
};

// Static because F_WINPRINT takes no arguments and must find the state that the window's controls
// are bound to.
PrintDialog& dialog() {
  static PrintDialog d;
  return d;
}

// The field's address tells the toolkit which control to redraw, so it must be the same object
// that was given to the progress bar.
void show_progress(double fraction) {
  dialog().progress = fraction;
  gui::window_update(&dialog().progress);
}

void show_status(std::string text) {
  dialog().status = std::move(text);
  gui::window_update(&dialog().status);
}

}  // namespace

// Number of blank columns put before the text. At 12 characters per inch, the standard 10 move it
// about 0.83 inch to the right.
int print_margin(PrintFormat format) { return format == PrintFormat::standard ? 10 : 0; }

// The third value is lines per inch: 48/8 gives 6 for the standard format, and 48/5 gives 9.6 for
// the line printer.
gui::TextPrintLayout print_layout(PrintFormat format) {
  // The line printer's fonts: 12 per inch at 10 point with 8/48 inch between lines, or 16.66 per inch at
  // 8.5 point with 5/48 inch between lines.
  if (format == PrintFormat::standard) return {12.0, 10.0, 48.0 / 8.0};
  return {16.66, 8.5, 48.0 / 5.0};
}

// Splits the bytes into lines, each starting with the margin and ending at its last non-blank
// character. With a margin of 10, "AB  " fills positions 11 to 14 but q stays at 12, so the line
// is ten blanks and "AB". An empty line comes out as the margin alone.
std::vector<std::string> printer_lines(std::string_view bytes, int margin,
                                       const std::function<void(double)>& progress) {
  std::vector<std::string> lines;
  // Leaves at least one position for text: a margin of 200 becomes 130, and a negative one becomes
  // 0.
  const std::size_t first = static_cast<std::size_t>(std::clamp(margin, 0, static_cast<int>(line_positions) - 1));
  std::string buffer(line_positions, ' ');
  std::size_t p = first;  // positions counted from 1: p is the last one filled
  std::size_t q = first;  // the last non-blank one
  const double size = static_cast<double>(bytes.size());
  std::size_t count = 0;
  for (std::size_t block = 0; block < bytes.size(); block += block_size) {
    const std::size_t end = std::min(block + block_size, bytes.size());
    for (std::size_t i = block; i < end; ++i) {
      const char c = bytes[i];
      ++count;
      // Reports after every hundredth byte, carriage returns included. A 250-byte file reports 0.4
      // and 0.8, and one under 100 bytes reports nothing.
      if (count % 100 == 0 && progress) progress(static_cast<double>(count) / size);
      if (c == '\r') continue;
      if (c == '\x1a') break;
      // p stops at the last position, which keeps the write below inside the buffer however long
      // the line is.
      if (p < line_positions) ++p;
      if (c == '\n') {
        lines.emplace_back(buffer, 0, q);
        // The buffer needs no clearing: the next line overwrites every position it counts, blanks
        // included, and the margin is never written to.
        p = q = first;
      } else {
        buffer[p - 1] = c;
        if (c != ' ') q = p;
      }
    }
  }
  // Keeps a last line that has no newline. A file that ends in a newline has q back at first, so
  // it gains no extra line.
  if (q > first) lines.emplace_back(buffer, 0, q);
  return lines;
}

void WIN_PRINT() {
  std::string pattern = "*.*";
  PRINTFILEBOX(pattern, "Select Print File");
}

void PRINTFILEBOX(std::string& pattern, std::string_view title) {
  PrintDialog& d = dialog();
  // Assigns into the same static object, so its address stays valid while choices, progress and
  // status from an earlier use are reset.
  d = PrintDialog{};
  for (const auto& entry : OVXGETFILES(FULLPATH(xtalmath::trim(pattern)), most_files))
    d.files.emplace_back(short_name(entry.name));
  if (d.files.empty()) {
    // An emptied pattern tells the caller that no file was found.
    pattern.clear();
    OVXINFOMESSAGE("No files in work folder");
    return;
  }
  // Names keep their case (Linux names are case-sensitive) but are ordered as the lower-case list was.
  std::stable_sort(d.files.begin(), d.files.end(),
                   [](const std::string& a, const std::string& b) { return xtalmath::lower(a) < xtalmath::lower(b); });
  d.count = static_cast<int>(d.files.size());

  dlgkit::OVXOPENDIALOGBOXW(title);
  dlgkit::OVXOPENBOXW("named_l", "Printer Format");
  dlgkit::OVXRADIOBUTTONW("Standard - 80 character per line", d.format[0]);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXRADIOBUTTONW("Line Printer - 132 characters per line", d.format[1]);
  // Ties the two buttons together so that one choice excludes the other; F_WINPRINT relies on this
  // and tests just the first.
  dlgkit::OVXGANGCONTROLEXW(2, d.format);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXOPENBOXW("invisible", "");
  dlgkit::OVXLISTBOXW(20, 6, d.files, d.count, d.selected);
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXOPENBOXW("invisible", "");
  dlgkit::OVXBUTTONW("&Cancel", 10, 0);
  dlgkit::OVXNEWLINESW(2);
  int no_grey = 0;
  dlgkit::OVXBUTTONEXW("&Print", 10, 1, 1, 0, no_grey, [] { return F_WINPRINT(); });
  dlgkit::OVXCLOSEBOXW();
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  int r = 0, g = 0, b = 255;
  dlgkit::OVXPROGRESSBARW(30, d.progress, r, g, b);
  dlgkit::OVXNEWLINEW();
  dlgkit::OVXCENTERW();
  dlgkit::OVXTEXTCOLORW(r, g, b);
  dlgkit::OVXWRITESTRINGW(d.status, 30, 0);
  int result = 0, ctl = 0;
  dlgkit::OVXCLOSEDIALOGBOXW(0, result, ctl);
}

int F_WINPRINT() {
  PrintDialog& d = dialog();
  // Also protects the clamp below, whose upper bound must not be less than its lower bound of 1.
  if (d.count < 1) return 2;
  const std::string name(xtalmath::trim(d.files[static_cast<std::size_t>(std::clamp(d.selected, 1, d.count) - 1)]));
  const PrintFormat format = d.format[0] == 1 ? PrintFormat::standard : PrintFormat::line_printer;

  // The file is read whole before anything is printed, so that a listing still being written prints as
  // it was when Print was pressed, and nothing is ever written into the structure folder.
  std::string bytes;
  try {
    bytes = syskit::read_whole_file(FULLPATH(name));
  } catch (const std::exception&) {
    OVXINFOMESSAGE("Cannot open printfile. File not found");
    return 2;
  }
  if (bytes.empty()) {
    OVXINFOMESSAGE("File unsuitable - too small");
    return 2;
  }

  show_status("Printing file " + name + ". Please wait....");
  const std::vector<std::string> lines = printer_lines(bytes, print_margin(format), show_progress);
  std::string error;
  const gui::TextPrintOutcome outcome = gui::print_text_lines(lines, print_layout(format), nullptr, &error);
  // Status and progress are reset before the outcome is looked at, so a failed print leaves no
  // stale "Please wait" behind.
  show_status("");
  show_progress(0.0);
  if (outcome == gui::TextPrintOutcome::failed) OVXINFOMESSAGE("Cannot access printer");
  return 2;
}

}  // namespace orvex
