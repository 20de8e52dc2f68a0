/*
 * Fills the menu's routine table for this part of the program, pairing a text key with the code
 * that the entry runs. Registration itself starts none of the listed programs. A routine that
 * takes a number is entered once per accepted value, with that number in parentheses in the key,
 * so key text and lambda argument have to stay in step. The last two calls pass on to further
 * installers, of which install_kob adds its entries in the same manner.
 */
#include "orvex/refine/install.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/refine/folder_tidy_window.hpp"
#include "orvex/refine/geometry_tools_windows.hpp"
#include "orvex/refine/launchers.hpp"
#include "orvex/refine/rasmol.hpp"
#include "orvex/refine/reflection_programs_windows.hpp"
#include "orvex/refine/shelxl_windows.hpp"
#include "orvex/refine/viewer_launchers.hpp"
#include "orvex/refine/calc_oh_windows.hpp"
#include "orvex/refine/cameron_windows.hpp"
#include "orvex/refine/crystals.hpp"
#include "orvex/refine/dirdif_windows.hpp"
#include "orvex/refine/mogul.hpp"
#include "orvex/refine/parst_windows.hpp"
#include "orvex/refine/tls_windows.hpp"
#include "orvex/refine/kob_windows.hpp"

#include <string>

namespace orvex {

void install_refine() {
  set_menu_routine("RUN_SHELXL97 (0)", [] { RUN_SHELXL97(0); });
  set_menu_routine("RUN_SHELXL97 (1)", [] { RUN_SHELXL97(1); });
  set_menu_routine("RESTOREBACKUP", RESTOREBACKUP);
  // The option is captured by value because the loop variable is gone when the menu calls the
  // lambda; 99 gives the key "RUN_SHELXD (99)".
  for (int option : {1, 2, 3, 4, 99})
    set_menu_routine("RUN_SHELXD (" + std::to_string(option) + ")", [option] { RUN_SHELXD(option); });
  set_menu_routine("RUN_JANA2000", RUN_JANA2000);
  set_menu_routine("RUN_MERCURY", RUN_MERCURY);
  // The table slot is read when the entry runs, not at installation, so the name held at that
  // moment is passed on.
  set_menu_routine("RUN_ENCIFER", [] { RUN_ENCIFER(FILE_NAME_TABLE[file_slot::cif]); });
  set_menu_routine("RUN_EXPLORER", RUN_EXPLORER);
  set_menu_routine("RUN_RASMOL", RUN_RASMOL);
  set_menu_routine("RUN_TIDY", RUN_TIDY);
  for (int option : {1, 2, 3})
    set_menu_routine("RUN_HKLTOOL (" + std::to_string(option) + ")", [option] { RUN_HKLTOOL(option); });
  set_menu_routine("RUN_HKLF5", RUN_HKLF5);
  set_menu_routine("RUN_GAUSSIAN", RUN_GAUSSIAN);
  set_menu_routine("RUN_DIFRAC", RUN_DIFRAC);
  set_menu_routine("RUN_PSVIEW", RUN_PSVIEW);
  set_menu_routine("RUN_WPROCESSOR", RUN_WPROCESSOR);
  set_menu_routine("RUN_VIEWLPS", RUN_VIEWLPS);
  set_menu_routine("RUN_ELLVIEW", RUN_ELLVIEW);
  set_menu_routine("RUN_POLYVIEW", RUN_POLYVIEW);
  set_menu_routine("RUN_RASTEP", RUN_RASTEP);
  set_menu_routine("RUN_POVRAY", RUN_POVRAY);
  set_menu_routine("RUN_SCHAKAL", RUN_SCHAKAL);
  set_menu_routine("RUN_PARST", RUN_PARST);
  set_menu_routine("RUN_HYDROGEN", RUN_HYDROGEN);
  set_menu_routine("RUN_CRYSTALS", RUN_CRYSTALS);
  set_menu_routine("RUN_CAMERON", RUN_CAMERON);
  for (int mode : {11, 14, 0}) set_menu_routine("RUN_THMA (" + std::to_string(mode) + ")", [mode] { RUN_THMA(mode); });
  for (int option : {1, 2})
    set_menu_routine("RUN_MOGUL (" + std::to_string(option) + ")", [option] { RUN_MOGUL(option); });
  // std::to_string keeps the sign, so -1 is registered as "RUN_DIRDIF (-1)".
  for (int option : {0, 1, 2, 3, 4, -1})
    set_menu_routine("RUN_DIRDIF (" + std::to_string(option) + ")", [option] { RUN_DIRDIF(option); });
  install_geometry_tools();
  install_kob();
}

}  // namespace orvex
