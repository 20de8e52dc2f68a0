// The SHELXL structure-factor file (.fcf, slot 21): the LIST code it was written with, and the copy of
// its LIST 4 records (.ncf, slot 22) that the DIFABS absorption correction reads (CHECK_FCF of the
// windows library makes it for the project).
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "fortio/lines.hpp"
#include "orvex/reflections/hkl_records.hpp"

namespace orvex {

// The LIST code of the project's .fcf, from the first line that holds "_shelx_refln_list_code" (in any
// case): the integer after the item name. -1 when the file is missing or cannot be opened; 0 when no line
// holds the item or no integer follows it.
int FCF_FORMAT();
int fcf_list_code(std::string_view fcf_path);

// Checks that an .fcf was written with LIST `code` and copies its LIST 4 records to the .ncf, ended by a
// 0 0 0 line. On return code is 0 when the copy was written, 1 when the .fcf is unsuitable (the message
// has been shown and the .ncf deleted), -1 when the .fcf is missing or too small (the file check box has
// been shown; nothing else is touched). `before_report` runs before either message of code 1 is shown.
void check_fcf(std::string_view fcf_path, std::string_view ncf_path, int& code,
               const std::function<void()>& before_report = nullptr);

// One LIST 4 record: h, k, l, Fc², Fo², sigma(Fo²) and the flag, in columns 3I4, F12, F12, F10, 1X, A1.
// False for a line that does not read so (a CIF line of the header, say).
struct List4Record {
  int h = 0, k = 0, l = 0;
  double fc2 = 0, fo2 = 0, sigma = 0;
  std::string flag;
};
bool read_list4(std::string_view line, List4Record& record);

// The LIST 4 records of an .fcf, or of the .ncf copied from it, read as every reflection file is read
// (HklReading): the CIF head of an .fcf (its lines up to the names of the reflection loop) passed over, a
// blank line passed over, a line that is no record named, left out and counted, text after the records
// named once, a file that opens with twenty lines that are no records refused (HklLayoutError). `take` gets
// each record, a 0 0 0 record among them; false from it ends the reading. The records end with the file, as
// an .fcf's do: the reading is finished and has told the user (through the notice sink) what it found.
// Throws fortio::Error when the lines stop being readable.
HklReading read_list4_records(fortio::LineSource& lines, const std::function<bool(const List4Record&)>& take);

// The message for an .fcf without LIST `code`, with its "%nl" line breaks.
std::string unsuitable_fcf_message(int code);

}  // namespace orvex
