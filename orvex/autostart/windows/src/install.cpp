#include "orvex/autostart/install.hpp"

#include "orvex/autostart/autostart.hpp"
#include "orvex/autostart/model_draw.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/model/crystal_data_sheet.hpp"
#include "orvex/reduction/xcad4_windows.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/kappaccd_job.hpp"
#include "orvex/solve/run_shelxs.hpp"
#include "orvex/symmetry/assign_job.hpp"
#include "orvex/symmetry/centring.hpp"
#include "orvex/symmetry/lepage_job.hpp"
#include "gui/app.hpp"
#include "orvex/core/process.hpp"

namespace orvex {

void install_autostart() {
  AutostartSteps& steps = autostart_steps();
  steps.choose_reflection_file = [](int& status, int mode) { SET_REFIL_TYPE(status, mode); };
  steps.estats = [](int silent, int& ierr) { ESTATS(silent, ierr); };
  steps.lattice_exceptions = [] { automatic_lattice_test(); };
  steps.lepage = [] { RUN_LEPAGE(); };
  steps.laue = [] { RUN_LAUE(); };
  steps.create_ins = [](int mode) { return F_CREATEINS(mode); };
  steps.kappaccd_import = [] {
    int mode = 1;
    RUN_KAPPACCD(mode);
    F_CCD1();
  };
  steps.cad4_reduction = [] { RUN_XCAD4(); };
  steps.solve = [] { RUN_SHELXS(); };
  steps.solve_again = [] { run_integrated_solver(PROJECT_STATE.structure_name, false); };
  steps.draw = [] { RUN_MODELDRAW(); };
  // The pauses give a user time to read each step in the output window; where no screen shows it (no
  // display, the offscreen platform of a headless run) nobody reads, and the run goes straight on.
  steps.pause = [](double seconds) {
    if (gui::has_display()) OVXSLEEP(seconds);
  };
  steps.unseen = nobody_answers_windows;

  set_menu_routine("RUN_AUTOSTART", RUN_AUTOSTART);
  set_menu_routine("RUN_MODELDRAW", RUN_MODELDRAW);
  set_menu_routine("RUN_BABEL", RUN_BABEL);
  set_menu_routine("ABOUTORVEX", ABOUTORVEX);
}

}  // namespace orvex
