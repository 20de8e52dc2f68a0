// The input of RUDOD ODUZUV: the Laue-class operator sets, the file camel.ins (title, operators, mu and
// mu R, then the psi-scan reflection lines) and the fixed-column reflection lines, and the run of all
// calculation stages from camel.ins and the main reflection lines to the corrected SHELX file.
#pragma once

#include <array>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

#include "orvex/absorption/camel_fit.hpp"

namespace orvex {

// "-1", "2/m", ... "m-3m", classes 1 to 14.
const std::array<const char*, 14>& camel_laue_names();
// The complete operator set of a class, identity first; empty outside 1 to 14.
std::vector<xtalmath::SymOp> camel_laue_operators(int laue_class);

// Reflection lines (3I4,5F8.2,F12.2,F10.2) up to a line whose h field holds 999, the end or an unreadable line.
std::vector<CamelLine> camel_read_lines(std::istream& in);

// The text of camel.ins: the title (72 characters at most), the operators of the class, mu (cm-1) and mu R,
// then every non-blank line of the psi-scan reflection text, cut to 80 characters.
std::string camel_input_text(const std::string& title, int laue_class, double mu_cm, double mu_r,
                             std::istream& psi_lines);

struct CamelInput {
  std::string title;
  std::vector<xtalmath::SymOp> operators;
  double mu = 0, mu_r = 0;
  std::vector<CamelLine> lines;
};
// False with a message when the header of camel.ins cannot be read.
bool camel_read_input(std::istream& in, CamelInput& input, std::string& error);

// All stages: the SHELX text of the corrected main reflections in `corrected` and the listing; false when a
// stage ended the run (its reason is the listing's last line), and then `corrected` is empty. `progress`
// hears the job-window line of each stage as it starts (" Forming design matrix ..." and so on).
bool camel_run(const CamelInput& input, std::istream& main_lines, std::string& corrected, CamelListing& listing,
               CamelScaling& scaling, const std::function<void(const std::string&)>& progress = {});

}  // namespace orvex
