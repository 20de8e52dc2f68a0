/*
 * Binds the jobs of the reduction subsystem to the text keys of the menu through set_menu_routine.
 */
#include "orvex/reduction/install.hpp"

#include <string>

#include "orvex/core/routines.hpp"
#include "orvex/reduction/cad4hkl_windows.hpp"
#include "orvex/reduction/merak_windows.hpp"
#include "orvex/reduction/profile_viewer_window.hpp"
#include "orvex/reduction/profit_windows.hpp"
#include "orvex/reduction/psicol.hpp"
#include "orvex/reduction/stdanal_windows.hpp"
#include "orvex/reduction/xcad4_windows.hpp"

namespace orvex {

void install_reduction() {
  set_menu_routine("RUN_XCAD4", RUN_XCAD4);
  set_menu_routine("RUN_CAD4HKL", RUN_CAD4HKL);
  set_menu_routine("RUN_PSICOL", RUN_PSICOL);
  set_menu_routine("RUN_STDANAL", RUN_STDANAL);
  // The keys run from "RUN_DREAM (1)" to "RUN_DREAM (11)", with a blank before the bracket. Each
  // lambda copies its code, because the loop variable no longer exists when the menu calls it.
  for (int code = 1; code <= 11; ++code)
    set_menu_routine("RUN_DREAM (" + std::to_string(code) + ")", [code] { RUN_DREAM(code); });
  set_menu_routine("RUN_PROFILES", RUN_PROFILES);
  set_menu_routine("RUN_WPROFIT", RUN_WPROFIT);
}

}  // namespace orvex
