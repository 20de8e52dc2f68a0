// The Data menu's Scalepack import: the window that asks for the .sca file and shows the cell, the count and
// the check of the cosines.
#pragma once

namespace orvex {

void RUN_IMPORTSCA();
// The window's starting callback: 2 keeps it open on the results, 0 closes it.
int F_IMPSCA1();

}  // namespace orvex
