// Printing a text file of the structure folder (a listing, an instruction file, a CIF ...) in the two
// formats of a line printer: the standard page of 80 characters a line and the 132-column listing.
#pragma once

#include "gui/printer.hpp"

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

enum class PrintFormat {
  standard,      // "Standard - 80 character per line": 12 characters per inch, 10 point, 6 lines per inch
  line_printer,  // "Line Printer - 132 characters per line": 16.66 per inch, 8.5 point, 9.6 lines per inch
};

// Blanks in front of every printed line: 10 in the standard format, none in the line-printer format.
int print_margin(PrintFormat format);
// Pitch, type size and line spacing of the format.
gui::TextPrintLayout print_layout(PrintFormat format);

// The printed lines of a text file's bytes. Every line starts with `margin` blanks and holds at most 131
// positions (margin included): from the 131st on, each further character replaces the 131st. CR bytes
// are dropped, trailing blanks are dropped, an empty line is the margin alone, a last line without LF
// is still printed, and a Ctrl-Z (byte 26) skips what is left of its 4096-byte block of the file (an
// end-of-file mark of old editors, followed by block padding). progress is told count / size after
// every 100th byte.
std::vector<std::string> printer_lines(std::string_view bytes, int margin,
                                       const std::function<void(double)>& progress = {});

// Tool-bar button "Print text files": the print dialog over every "*.*" file of the structure folder,
// titled "Select Print File".
void WIN_PRINT();
// The print dialog over the files of the structure folder matching the pattern (at most 100, sorted by
// name). The file and the format are chosen there and "&Print" prints, as often as wanted, until
// "&Cancel" or the close box. No file matching: "No files in work folder", the pattern is made blank
// and no dialog opens.
void PRINTFILEBOX(std::string& pattern, std::string_view title);
// The "&Print" button of that dialog: prints the selected file in the chosen format on the printer the
// user picks (a printer or a PDF file). Returns 2: the dialog stays open.
int F_WINPRINT();

}  // namespace orvex
