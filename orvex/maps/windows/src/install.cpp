#include "orvex/maps/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/maps/contour_window.hpp"
#include "orvex/maps/fourier_panel.hpp"

namespace orvex {

void install_maps() {
  set_menu_routine("RUN_FOURIER", RUN_FOURIER);
  set_menu_routine("RUN_CONTOR", RUN_CONTOR);
}

}  // namespace orvex
