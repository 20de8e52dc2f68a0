// Data > Area Detectors: "&Process Data" starts the CCD processing panel ccdpanel with the crystal data
// in ccdpanel.ins; "&FRAMEVIEW ImageTool" starts the frame viewer.
#pragma once

namespace orvex {

// How often, and how far apart in seconds, a running panel is asked to close before a new one starts.
inline constexpr int ccdpanel_kill_tries = 50;
inline constexpr double ccdpanel_kill_pause = 0.1;

void RUN_FRAMESRV();
void RUN_FRAMEVIEWIMAGE();

}  // namespace orvex
