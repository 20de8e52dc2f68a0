// Model > LEPAGE: the job around the LePage program. It offers the control panel, writes the keyword
// file lepage.ins from the model and the panel, opens the job and its output window, runs the program
// (listing lepage.lst) and removes lepage.ins again.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "xtalmath/api.hpp"

namespace orvex {

// The menu and automatic-pipeline entry. In the automatic run there is no panel and no window of its
// own: the lattice letter is the one the lattice-centring test suggested, the tolerances the defaults,
// and a candidate cell is offered through the installed offer (below). A stop request that arrives
// while the run waits for input ends it and is left set, so that the pipeline stops.
void RUN_LEPAGE();

// The keyword file that RUN_LEPAGE writes: CELL with the panel's cell, LATT unless the letter is P,
// CRIT, METR, SUB / SUPE with the determinant rounded when asked for, CALC; one record per line.
// parameters and flags as DISPLAYLEPAGEBOX returns them.
std::string lepage_keyword_file(char lattice, const std::array<double, 9>& parameters,
                                const std::array<int, 2>& flags);

// The result dialog of the automatic run ("Alternative Symmetry") that applies an accepted cell:
// conventional cell (7 values, may be regularised in place), system letter, centring letter and the
// matrix from the current cell to it; 1 applied, 2 ignored, 0 closed. Until one is installed the
// automatic run reports a candidate in the output window as the interactive run does.
using LepageCellOffer = std::function<int(std::array<double, 7>& cell, char system, char centring,
                                          const xtalmath::Mat3& m)>;
LepageCellOffer set_lepage_cell_offer(LepageCellOffer offer);  // returns the previous one

}  // namespace orvex
