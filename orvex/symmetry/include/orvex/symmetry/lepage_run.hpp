// The job around the LePage program without its windows: the keyword file lepage.ins written from the
// model and the control panel's answer, the job and its output, the program (listing lepage.lst), and
// lepage.ins removed again.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "xtalmath/api.hpp"

namespace orvex {

// The numbers of the "LEPAGE Control Panel": a, b, c, alpha, beta, gamma, the determinant of the cell
// transformation, the two-fold-axis tolerance (degrees) and the metrical tolerance.
inline constexpr std::size_t lepage_parameter_count = 9;
using LepageParameters = std::array<double, lepage_parameter_count>;

// The keyword file of the run: CELL with the panel's cell, LATT unless the letter is P, CRIT, METR,
// SUB / SUPE with the determinant rounded when asked for, CALC; one record per line. parameters and flags
// as DISPLAYLEPAGEBOX returns them.
std::string lepage_keyword_file(char lattice, const LepageParameters& parameters, const std::array<int, 2>& flags);

// The result dialog of the automatic run ("Alternative Symmetry") that applies an accepted cell:
// conventional cell (7 values, may be regularised in place), system letter, centring letter and the
// matrix from the current cell to it; 1 applied, 2 ignored, 0 closed.
using LepageCellOffer =
    std::function<int(std::array<double, 7>& cell, char system, char centring, const xtalmath::Mat3& m)>;

// What the run asks its user; the windows library answers (RUN_LEPAGE of lepage_job.hpp). A question left
// empty takes the answer given below.
struct LepageQuestions {
  // The "LEPAGE Control Panel" of interactive runs: the lattice letter, the parameters (a, b, c, alpha,
  // beta, gamma, determinant, two-fold-axis and metrical tolerances) and the sub-cell and super-cell flags
  // as DISPLAYLEPAGEBOX takes them; 1 for OK. Without one the values offered stand, as on OK.
  std::function<int(char& lattice, LepageParameters& parameters, std::array<int, 2>& flags)> control_panel;
  // A line typed in the job output window after the prompt; no value when none can come. Without one,
  // keyboard input has ended.
  std::function<std::optional<std::string>(std::string_view prompt)> keyboard;
  // The automatic run's offer of a better cell. Without one the candidate is reported in the output as in
  // the interactive run.
  LepageCellOffer cell_offer;
};

// The lattice letter (P, I, R, F, A, B or C) of the model's centring translations.
char model_lattice_letter();

// The menu and automatic-pipeline run. In the automatic run there is no panel and no window of its own:
// the lattice letter is the one the lattice-centring test suggested, the tolerances the defaults, and a
// candidate cell is offered through ask.cell_offer. A Cancel in the panel ends the job with the stop flag
// set. A stop request that arrives while the run waits for input ends it and is left set, so that the
// pipeline stops.
void run_lepage_job(const LepageQuestions& ask);

}  // namespace orvex
