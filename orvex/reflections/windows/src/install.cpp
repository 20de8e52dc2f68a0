#include "orvex/reflections/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/estats_dialog.hpp"
#include "orvex/reflections/estats_graphs.hpp"
#include "orvex/reflections/hkl_stats_job.hpp"
#include "orvex/reflections/ranges_dialog.hpp"
#include "orvex/reflections/reciprocal_plot_window.hpp"
#include "orvex/reflections/rtensor_job.hpp"
#include "orvex/reflections/sort_merge_job.hpp"
#include "orvex/reflections/weighting_job.hpp"

namespace orvex {

void install_reflections() {
  set_menu_routine("ESTATS (0, status)", [] {
    int status = 0;
    ESTATS(0, status);
  });
  set_menu_routine("RUN_SORT", RUN_SORT);
  set_menu_routine("HKLSTATS", HKLSTATS);
  set_menu_routine("RUN_WTANAL", RUN_WTANAL);
  set_menu_routine("GETHKL_LIMITS", GETHKL_LIMITS);
  set_menu_routine("F_RLPLOT", [] { F_RLPLOT(); });
  set_menu_routine("RUN_RTENSOR", RUN_RTENSOR);
  estats_windows() = EstatsWindows{ES_COLS, ES_PLOT, DISPLAYESTATSDATABOX};
}

}  // namespace orvex
