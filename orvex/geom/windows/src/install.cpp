/*
 * Ties the menu routine name "RUN_GEOM" to the function that runs the job.
 */
#include "orvex/geom/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/geom/geom_windows.hpp"

namespace orvex {

void install_geom() { set_menu_routine("RUN_GEOM", RUN_GEOM); }

}  // namespace orvex
