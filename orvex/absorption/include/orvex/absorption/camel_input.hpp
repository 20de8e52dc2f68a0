// The input of RUDOD ODUZUV: the Laue-class operator sets, the file camel.ins (title, operators, mu and
// mu R, then the psi-scan reflection lines) and the fixed-column reflection lines, and the run of all
// calculation stages from camel.ins and the main reflection lines to the corrected SHELX file.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "orvex/absorption/camel_fit.hpp"
#include "orvex/reflections/hkl_records.hpp"

namespace orvex {

// "-1", "2/m", ... "m-3m", classes 1 to 14.
const std::array<const char*, 14>& camel_laue_names();
// The complete operator set of a class, identity first; empty outside 1 to 14.
std::vector<xtalmath::SymOp> camel_laue_operators(int laue_class);

// The reflection lines of a file as read: the lines, the reading (what it said of the blank lines passed
// over and of the lines left out: reading.notes()), the file's line end and what follows its end line,
// byte for byte.
struct CamelLines {
  std::vector<CamelLine> lines;
  HklReading reading{"", {}};
  std::string line_end = "\n";
  std::string after_end;
};

// Reflection lines (3I4,5F8.2,F12.2,F10.2) from where `in` stands up to a line whose h field holds 999 or
// the end, read as every reflection file is read: a blank line is passed over (and noted), a line that
// cannot be used (a field that does not read, an index that is no whole number of four columns, a value
// that is no finite number, I or sigma beyond the columns of a SHELX record) is left out, named with `file`
// and its line (the first line read being `first_line`) and counted, and the user is told of both when the
// reading ends. Throws HklLayoutError for a file of another layout (a UNIMERGE file, or a run of lines that
// do not read), fortio::Error when `in` stops being readable.
CamelLines camel_read_lines(std::istream& in, std::string_view file, long first_line = 1);

// The text of camel.ins: the title (72 characters at most), the operators of the class, mu (cm-1) and mu R,
// then every non-blank line of the psi-scan reflection text, cut to 80 characters.
std::string camel_input_text(const std::string& title, int laue_class, double mu_cm, double mu_r,
                             std::istream& psi_lines);

struct CamelInput {
  std::string title;
  std::vector<xtalmath::SymOp> operators;
  double mu = 0, mu_r = 0;
  std::vector<CamelLine> lines;
  std::vector<std::string> notes;         // what the reading of those lines said (HklReading::notes)
  std::string main_name = "CAMELIN.HKL";  // the main reflection file, as messages name it
};
// False with a message when the header of camel.ins cannot be read, or its psi-scan lines are of another
// layout.
bool camel_read_input(std::istream& in, CamelInput& input, std::string& error);

// All stages: the SHELX text of the corrected main reflections in `corrected` (with the main file's line
// ends, what follows its end line after the corrected file's end record) and the listing; false when a
// stage ended the run (its reason is the listing's last line), and then `corrected` is empty. A main file of
// another layout ends the run before the first stage. The lines of camel.ins and of the main file left out
// and the blank lines passed over are named and counted at the head of the listing. `progress` hears those
// lines and the job-window line of each stage as it starts (" Forming design matrix ..." and so on).
bool camel_run(const CamelInput& input, std::istream& main_lines, std::string& corrected, CamelListing& listing,
               CamelScaling& scaling, const std::function<void(const std::string&)>& progress = {});

}  // namespace orvex
