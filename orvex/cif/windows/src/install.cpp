/*
 * Binds the names of seven menu routines to the CIF jobs. The names are looked up as text:
 * RUN_VOVERI finds the archive job as "RUN_CIF_ARCHIVE", so a renamed entry must be changed there
 * too.
 */
#include "orvex/cif/install.hpp"

#include "orvex/cif/build_job.hpp"
#include "orvex/cif/check_job.hpp"
#include "orvex/cif/syntax_job.hpp"
#include "orvex/cif/tables_panel.hpp"
#include "orvex/cif/to_shelx_job.hpp"
#include "orvex/core/routines.hpp"

namespace orvex {

void install_cif() {
  set_menu_routine("RUN_CIFINP", RUN_CIFINP);
  set_menu_routine("RUN_CIF_ARCHIVE", RUN_CIF_ARCHIVE);
  set_menu_routine("RUN_CIF_DOC", RUN_CIF_DOC);
  set_menu_routine("RUN_CIF_DEP", RUN_CIF_DEP);
  set_menu_routine("RUN_CIF_CHECKER", RUN_CIF_CHECKER);
  set_menu_routine("RUN_IUCRVAL", RUN_IUCRVAL);
  set_menu_routine("RUN_VOVERI", RUN_VOVERI);
}

}  // namespace orvex
