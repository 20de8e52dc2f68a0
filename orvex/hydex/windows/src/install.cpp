/*
 * Ties the routine names RUN_IDEAL and RUN_HYDEX to the functions that run those jobs.
 */
#include "orvex/hydex/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/hydex/hydex_windows.hpp"
#include "orvex/hydex/ideal_windows.hpp"

namespace orvex {

void install_hydex() {
  set_menu_routine("RUN_IDEAL", RUN_IDEAL);
  set_menu_routine("RUN_HYDEX", RUN_HYDEX);
}

}  // namespace orvex
