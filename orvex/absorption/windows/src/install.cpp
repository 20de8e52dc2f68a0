#include "orvex/absorption/install.hpp"

#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/core/routines.hpp"

namespace orvex {

void install_absorption() {
  set_menu_routine("RUN_ABS (1)", [] { RUN_ABS(1); });
  set_menu_routine("RUN_ABS (2)", [] { RUN_ABS(2); });
  set_menu_routine("RUN_ABSCYL", RUN_ABSCYL);
  set_menu_routine("RUN_PSIABS", RUN_PSIABS);
  set_menu_routine("RUN_SHELXA", RUN_SHELXA);
}

}  // namespace orvex
