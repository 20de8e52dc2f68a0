// Graphics > CAMERON and tool-bar button 7: CAMERON's start files from the instruction or result file
// (the user chooses when both exist), then CAMERON started.
#pragma once

namespace orvex {

void RUN_CAMERON();
// The choice of the model file and the three start files.
void SXCAMINI();

}  // namespace orvex
