// What the structure-model subsystem gives orvex32: its start-up steps, the project's model at a change of
// project, the diffractometer file the main window reads, and the routines of its menu items.
#pragma once

namespace orvex {

// Fills ModelStartup, the model's steps of project_services() and main_window_services()
// (subsystem_services.hpp), gives the model readers the hydrogen cross-section dialog
// (model_services.hpp), and sets the menu routines of the model's items (routines.hpp).
void install_model();

}  // namespace orvex
