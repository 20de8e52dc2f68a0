/*
 * Binds the menu name RUN_VOVERI to the tables job.
 */
#include "orvex/cif/tables_install.hpp"

#include "orvex/cif/tables_panel.hpp"
#include "orvex/core/routines.hpp"

namespace orvex {

void install_cif_tables() { set_menu_routine("RUN_VOVERI", RUN_VOVERI); }

}  // namespace orvex
