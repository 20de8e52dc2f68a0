// What orvex32 installs before its main window opens, in a library of its own so that the tests see the
// main program as it is put together.
#pragma once

namespace orvex {

// The shell's own services and each subsystem's part: service records, menu and message routines. The
// modules that are not installed answer their menu items that they are not in this build.
void install_subsystems();

}  // namespace orvex
