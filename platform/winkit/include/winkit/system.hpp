// Environment, clocks and dates, pauses, files, outside handlers and the CD tray.
#pragma once

#include "gui/value.hpp"

#include <span>
#include <string>
#include <string_view>

namespace winkit {

// The variable's value; blank (empty) when it is not set.
std::string GETENV(std::string_view name);
void GETENV(std::string_view name, gui::TextRef value);

// The processor time used by the program, in seconds.
double CLOCK();
void CLOCK(double& seconds);
// Today as "dd/mm/yyyy", "yyyy-mm-dd" (EDATE), the time of day "hh:mm:ss", and the date with the time as
// "Www Mmm dd hh:mm:ss yyyy" (FDATE, English names; the time stands in characters 12 to 19).
std::string DATE();
std::string EDATE();
std::string TIME();
std::string FDATE();
// Waits while the windows go on painting and answering.
void SLEEP(double seconds);

// Deletes a file (its exact name): code 0, or the system's error number (ENOENT for none).
void ERASE(std::string_view file, int& code);
// Renames a file, replacing one of the new name (also across file systems): code 0 or the error number.
void RENAME_FILE(std::string_view from, std::string_view to);
void RENAME_FILE(std::string_view from, std::string_view to, int& code);
// Makes the folder with any missing parents: code 0 (also when it was there) or the error number.
void MAKEDIRECTORY(std::string_view folder, int& code);
// The folder in which the next file-open dialogs start.
void SETOPENDIALOGPATH(std::string_view folder);
// Sorts the first n texts in character order, as blank-padded texts compare (trailing blanks do not
// count); n is cut to the array.
void SORTCHARACTERARRAY(std::span<std::string> texts, int n);
// Opens an address or a document with the desktop's handler (xdg-open, or the program that the
// variable ORVEX_URL_OPENER names), started without a shell and not waited for: 0, or the error number
// when it could not be started (an empty address gives EINVAL).
int USEURL(std::string_view address);

// Opens or closes the tray of the CD drive (/dev/cdrom): 0, or the error number.
int OPENCDTRAY();
int CLOSECDTRAY();

}  // namespace winkit
