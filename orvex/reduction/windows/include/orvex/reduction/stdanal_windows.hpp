// Data > Serial Detectors > "STDANAL": the analysis of the intensity-control standards in
// its graphics window, with the plot of the standards and the scaling of the reflection file.
#pragma once

#include "orvex/reduction/stdanal_job.hpp"

namespace orvex {

// The job: checks the instruction and standards files, runs the window until it is closed, then makes
// the scaled reflections, if any, the project's original.hkl (asking before replacing one).
void RUN_STDANAL();

// Draws the standards as the job's plot mode asks into the current surface of width x height pixels.
void STPLOT(const stdanal::Job& job, int width, int height, bool reverse, bool points, bool curves, bool grid);

}  // namespace orvex
