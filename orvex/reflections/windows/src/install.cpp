/*
 * Ties the menu's command texts to the routines that carry them out, and gives the E statistics
 * its window functions. Where a routine needs arguments, the key spells out the call and a lambda
 * supplies the same values, so key and lambda have to be changed together.
 */
#include "orvex/reflections/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/reflections/ccd_chain_job.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/estats_dialog.hpp"
#include "orvex/reflections/estats_graphs.hpp"
#include "orvex/reflections/f2plus_job.hpp"
#include "orvex/reflections/hkl_filters_job.hpp"
#include "orvex/reflections/hkl_stats_job.hpp"
#include "orvex/reflections/kappaccd_job.hpp"
#include "orvex/reflections/ranges_dialog.hpp"
#include "orvex/reflections/reciprocal_plot_window.hpp"
#include "orvex/reflections/rtensor_job.hpp"
#include "orvex/reflections/scalepack_job.hpp"
#include "orvex/reflections/sort_merge_job.hpp"
#include "orvex/reflections/unimerge_job.hpp"
#include "orvex/reflections/user_format_job.hpp"
#include "orvex/reflections/weighting_job.hpp"
#include "orvex/reflections/xd_file_job.hpp"
#include "orvex/reflections/saint_job.hpp"
#include "orvex/reflections/data_plots_window.hpp"

namespace orvex {

void install_reflections() {
  // ESTATS gets a local status, which is dropped when the call ends: the menu entry passes no
  // outcome on.
  set_menu_routine("ESTATS (0, status)", [] {
    int status = 0;
    ESTATS(0, status);
  });
  set_menu_routine("RUN_SORT", RUN_SORT);
  set_menu_routine("HKLSTATS", HKLSTATS);
  set_menu_routine("RUN_STRIP_DCOS (0)", [] { RUN_STRIP_DCOS(0); });
  // Both entries lead to one routine: mode 2 starts filterbn.exe, mode 1 filtersl.exe.
  set_menu_routine("RUN_DATALIMITS (1)", [] { RUN_DATALIMITS(1); });
  set_menu_routine("RUN_DATALIMITS (2)", [] { RUN_DATALIMITS(2); });
  set_menu_routine("WRITEXD_REFLFILE", WRITEXD_REFLFILE);
  set_menu_routine("RUN_DATAIN", RUN_DATAIN);
  set_menu_routine("RUN_IMPORTF2PLUS", RUN_IMPORTF2PLUS);
  set_menu_routine("RUN_FRAMESRV", RUN_FRAMESRV);
  set_menu_routine("RUN_FRAMEVIEWIMAGE", RUN_FRAMEVIEWIMAGE);
  // RUN_KAPPACCD takes its mode by non-const reference, so a literal cannot be passed and a local
  // holds it. Mode 1 opens a progress window, mode 0 reports to the FRAMESRV windows.
  set_menu_routine("RUN_KAPPACCD (1)", [] {
    int mode = 1;
    RUN_KAPPACCD(mode);
  });
  set_menu_routine("RUN_KAPPACCD (0)", [] {
    int mode = 0;
    RUN_KAPPACCD(mode);
  });
  set_menu_routine("READCIFREFLECTIONFILE", READCIFREFLECTIONFILE);
  set_menu_routine("IMPORTUNIMERGEREFLNFILE", IMPORTUNIMERGEREFLNFILE);
  set_menu_routine("RUN_IMPORTSCA", RUN_IMPORTSCA);
  // The quoted blank belongs to the key, hence the escaped quotes.
  set_menu_routine("WRITEUNIMERGEREFLNFILE (0, \" \")", [] { WRITEUNIMERGEREFLNFILE(0, " "); });
  set_menu_routine("RUN_WTANAL", RUN_WTANAL);
  set_menu_routine("GETHKL_LIMITS", GETHKL_LIMITS);
  set_menu_routine("F_RLPLOT", [] { F_RLPLOT(); });
  set_menu_routine("RUN_RTENSOR", RUN_RTENSOR);
  set_menu_routine("RUN_SMART", RUN_SMART);
  set_menu_routine("FCFGRAPH1", FCFGRAPH1);
  // The braces fill the members by position: colours, plot, data box.
  estats_windows() = EstatsWindows{ES_COLS, ES_PLOT, DISPLAYESTATSDATABOX};
}

}  // namespace orvex
