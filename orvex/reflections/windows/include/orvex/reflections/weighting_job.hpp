// Analyse > "WTANAL": the weighting scheme of the last SHELXL refinement judged from the project's LIST 4
// structure-factor file and shelxl.lst, listed in the job's window (and wtanal.lst), and shown as
// fourteen histograms in the standard graph window.
#pragma once

#include "orvex/reflections/weighting.hpp"

namespace orvex {

// RUN_WTANAL: the menu entry (job, checks, options, analysis, graphs).
void RUN_WTANAL();

// DISPLAYWTANALBOX: "Wtanal Options" with the deviation limit for the list of discrepant reflections,
// the listing-file and graphics check boxes; 1 for OK, 2 for Cancel (also for a window closed otherwise).
int DISPLAYWTANALBOX(double& limit, int& listing, int& graphics);

// The results that the graph window shows (those of the last analysis).
WtanalResults& WTANAL_RESULTS();

// The graph window's redraw callback: on Enter the next of the fourteen graphs (after the fourteenth the
// first); for a PostScript file or the printer the graph shown last again. Returns 2.
int F_WTPLOT();
// The print callback: the graph shown last on the printer. Returns 2.
int F_WTPLOTP();
// Draws one histogram of the points of `graph` with its texts.
void WTANLPLOT(const WtanalGraph& graph);

}  // namespace orvex
