/*
 * Gathers the install entry points of the shell, the system programs and the calculation
 * subsystems behind a single call, so adding one here takes both an include and a call.
 */
#include "orvex/subsystems.hpp"

#include "orvex/absorption/install.hpp"
#include "orvex/autostart/install.hpp"
#include "orvex/cif/install.hpp"
#include "orvex/core/system_programs.hpp"
#include "orvex/geom/install.hpp"
#include "orvex/hydex/install.hpp"
#include "orvex/maps/install.hpp"
#include "orvex/model/install.hpp"
#include "orvex/reduction/install.hpp"
#include "orvex/refine/install.hpp"
#include "orvex/reflections/install.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/solve/install.hpp"
#include "orvex/symmetry/install.hpp"

namespace orvex {

// Runs strictly in the written order, shell first and reduction last; an exception leaving one
// call skips those after it.
void install_subsystems() {
  install_shell();
  install_system_programs();
  install_model();
  install_symmetry();
  install_reflections();
  install_solve();
  install_autostart();
  install_refine();
  install_maps();
  install_geom();
  install_hydex();
  install_cif();
  install_absorption();
  install_reduction();
}

}  // namespace orvex
