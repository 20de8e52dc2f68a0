// Data > HKL EDIT: the direction cosines cut from a reflection file, and the current reflection file
// filtered by the outside programs filtersl (sin(theta)/lambda) and filterbn (batch number).
#pragma once

namespace orvex {

// "Remove Direction Cosines" (mode 0): a chosen .hkl file cut to its first 32 columns, replaced after
// the question. Runs as a job.
void RUN_STRIP_DCOS(int mode);

// "Filter by Sin(theta)/lambda" (mode 1) and "Filter by Batch Number" (mode 2): filter.ins written, the
// program run on the current reflection file, its filtered.hkl put in place of that file when the user
// agrees. No job bracket.
void RUN_DATALIMITS(int mode);

}  // namespace orvex
