#include "orvex/solve/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/solve/run_shelxs.hpp"

namespace orvex {

void install_solve() { set_menu_routine("RUN_SHELXS", RUN_SHELXS); }

}  // namespace orvex
