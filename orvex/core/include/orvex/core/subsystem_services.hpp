// The services that orvex32's own layers (start-up, the change of project, the main window) ask of the
// subsystems built above them. Each subsystem fills its part in its install_*() function; a service
// left empty is passed over (the shell's own tests run without the subsystems).
#pragma once

#include <functional>

namespace orvex {

// What start-up asks of the structure-model subsystem.
struct ModelStartup {
  std::function<void()> reset_crystal_info;   // CRYSTAL_INFO to "unknown", formula blank
  std::function<void()> load_element_tables;  // element.dat and nscat.dat (fatal when unusable)
  std::function<void()> load_space_groups;    // sginfo.dat (fatal when unusable)
  std::function<void()> load_project_model;   // the project's model, start-up not yet finished
  std::function<void()> startup_finished;     // from now on a project load is a switch of project
};
void set_model_startup(ModelStartup services);
ModelStartup& model_startup();

// What a change of project asks of the layers that own those steps.
struct ProjectServices {
  std::function<void()> write_init_file;                    // WRITEINITFILE: orvex.ini rewritten from memory
  std::function<void()> load_model;                         // F_INITIALISE: the project's structure model
  std::function<void()> show_model_summary;                 // MODELSUMMARY
  std::function<void(int& status)> choose_reflection_file;  // SET_REFIL_TYPE with mode 0
};
ProjectServices& project_services();

// What the main window asks of layers built later.
struct MainWindowServices {
  std::function<void()> read_diffractometer_file;  // READ_XPRFILE, when the project's .xpr exists
  std::function<void()> refresh_manuals_menu;      // UPDATEMANUALSMENU
};
MainWindowServices& main_window_services();

}  // namespace orvex
