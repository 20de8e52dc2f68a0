/*
 * Binds the menu name RUN_CIFINP to its job.
 */
#include "orvex/cif/build_install.hpp"

#include "orvex/cif/to_shelx_job.hpp"
#include "orvex/core/routines.hpp"

namespace orvex {

void install_cif_builder() { set_menu_routine("RUN_CIFINP", RUN_CIFINP); }

}  // namespace orvex
