// The crystal-data property sheet over CRYSTAL_DATA_SHEET (crystal_data.hpp) and the menu job that
// shows it.
#pragma once

namespace orvex {

// Model > "Initialise Files" (mode 0) and "Edit STRUCT.CIF" (mode 1): run_crystal_data_job with the
// sheet as its editor. 0 when it ran to its end, -1 when cancelled.
int F_CREATEINS(int mode);

// The pages of the sheet (each returns 1) and the two buttons of page 2 (each returns 2).
int F_PAGEIN1();
int F_PAGEIN2();
int F_PAGEIN3();
int F_P2SPGR();
int F_P2ZESTIM();

}  // namespace orvex
