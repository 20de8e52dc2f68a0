// The printer opened by the standard callback "PRINTER_OPEN1" while its callback runs, and the choice of
// a printer for programs that print on their own.
#pragma once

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

} // namespace gui
