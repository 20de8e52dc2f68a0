// What the reflection-data subsystem gives orvex32: the routines of its menu items.
#pragma once

namespace orvex {

// Sets the menu routines of E statistics, sort and merge and the reflection statistics (routines.hpp).
void install_reflections();

}  // namespace orvex
