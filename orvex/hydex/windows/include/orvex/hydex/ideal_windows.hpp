// Analyse > "IDEAL": the input-file dialog that writes ideal.ins from two SHELX files, and the job.
#pragma once

namespace orvex {

// Prepares ideal.ins in the structure folder: the current one when the user keeps it, else one written
// from the two SHELX files picked in "IDEAL Input Files". 0 when a usable ideal.ins is there, 1 when the
// job is to stop (cancelled, a file left out, a file without atoms, ideal.ins not writable).
int IDEAL_WRITE();

// The job of Analyse > "IDEAL".
void RUN_IDEAL();

}  // namespace orvex
