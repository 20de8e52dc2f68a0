// What the reflection-data subsystem gives orvex32: the routines of its menu items and the windows of
// its E statistics.
#pragma once

namespace orvex {

// Sets the menu routines of E statistics, sort and merge and the reflection statistics (routines.hpp),
// and the graphs and the crystal-data dialog that ESTATS shows (estats_windows()).
void install_reflections();

}  // namespace orvex
