// The printer opened by the standard callback "PRINTER_OPEN1" while its callback runs, the choice of
// a printer for programs that print on their own, and plain text printed as a line printer prints it.
#pragma once

#include <string>
#include <vector>

class QPrinter;
class QWidget;

namespace gui {

// The open printer, or nullptr outside the callback that "PRINTER_OPEN1" runs.
QPrinter* active_printer();
// The handle that the window format gave the printer.
int active_printer_handle();

// Lets the user choose the printer (the print dialog over `parent`), or takes the output file that the
// test driver queued for the next file or print dialog, which makes the printer write a PDF there.
// False when the choice is cancelled (also when the driver runs and has nothing queued).
bool choose_printer(QPrinter& printer, QWidget* parent = nullptr);

// Plain text set as a line printer sets it: a fixed pitch, a type size and a line spacing.
struct TextPrintLayout {
  double characters_per_inch = 10.0;
  double point_size = 12.0;  // at most this size; smaller when the face would not fit the pitch
  double lines_per_inch = 6.0;
};

enum class TextPrintOutcome { printed, cancelled, failed };

// Prints the lines, one printed line each, in a fixed-pitch face on portrait pages of the printer that
// choose_printer gives (the test driver's PDF file under tests). Every word starts exactly at its column,
// so columns line up as on a line printer; a line wider than the page is cut at its edge. Within a
// line a form feed (byte 12) ends the page and the text after it goes on at the top of the next, a tab
// moves to the next multiple of 8 columns, other control bytes are not shown. Lines in UTF-8 are read
// as such, any other line as Latin-1. The busy cursor shows while the pages are set.
// failed: the printer (or the PDF file) could not be opened or written; `error` then says so.
TextPrintOutcome print_text_lines(const std::vector<std::string>& lines, const TextPrintLayout& layout,
                                  QWidget* parent = nullptr, std::string* error = nullptr);

}  // namespace gui
