// The panels of the front ends of PLATON, FFT, LAZY PULVERIX, ROTAX, TWINDEX, XTAL and VOLCAL, and the
// watch over the outside programs that orvex32 starts without waiting.
#pragma once

#include <string_view>
#include <vector>

#include "orvex/refine/fft.hpp"
#include "orvex/refine/lazy_pulverix.hpp"
#include "orvex/refine/symmetry_tools.hpp"

namespace orvex {

// "FFT Control Panel": true for OK.
bool DISPLAYFFTBOX(FftSettings& settings);
// "LazyPulverix Control Panel": 1 for OK, 2 for Cancel or the window closed.
int DISPLAYLAZYPBOX(LazyPulverixSettings& settings);
// "ROTAX Control Panel": true for OK.
bool DISPLAYROTAXBOX(RotaxSettings& settings);
// "Volcal Control Panel" over the model's labels: true for OK.
bool DISPLAYVOLCALBOX(int& central, std::vector<int>& selected);

// The Data menu's key "TWINDEX": the help page "About TWINDEX-1.0" and twindex started by its button.
void RUN_TWINDEX();
// Refine > XTAL: the item chosen; "AutoView ListFile" switches the menu's check mark.
void RUN_XTAL_ITEM(std::string_view item);

// The panels and dialogs given to the front ends, the message routines of "PLATON ENDS", "FFT FINISHED"
// and "SEARCH FINISHED", and a timer that collects the ends of the watched programs while they run.
void install_geometry_tools();

}  // namespace orvex
