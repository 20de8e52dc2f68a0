// The windows of the program-wide services: the message boxes built with dlgkit, the job output
// windows, the window system's painting during waits, and messages between programs over the local
// sockets of the window engine.
#pragma once

namespace orvex {

// Installs these as the program's WindowServices (orvex/core/window_services.hpp). A windowed program
// calls it first, before anything can show a box; they stay installed until set_window_services replaces them.
void install_core_windows();

// The same services without what install_core_windows tells a driver script besides: its wait-idle and
// wait-programs then ask the core's job bracket and the programs started through it. For a program whose
// work runs outside that bracket (wkob92's job loop), which keeps its own answers to them.
void install_core_window_services();

}  // namespace orvex
