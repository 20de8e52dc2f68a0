#include "orvex/absorption/install.hpp"

#include "orvex/absorption/absorb_cif.hpp"
#include "orvex/absorption/absorption_windows.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/refine/platon.hpp"

namespace orvex {

void install_absorption() {
  set_menu_routine("RUN_ABS (1)", [] { RUN_ABS(1); });
  set_menu_routine("RUN_ABS (2)", [] { RUN_ABS(2); });
  set_menu_routine("RUN_ABSCYL", RUN_ABSCYL);
  set_menu_routine("RUN_PSIABS", RUN_PSIABS);
  set_menu_routine("RUN_CAMEL_JOCKEY", RUN_CAMEL_JOCKEY);
  set_menu_routine("RUN_SHELXA", RUN_SHELXA);
  set_menu_routine("RUN_DIFABS", RUN_DIFABS);
  set_menu_routine("RUN_XABS2", RUN_XABS2);
  set_menu_routine("RUN_FACES, OVXENDJOB (1)", [] {
    RUN_FACES();
    OVXENDJOB(1);
  });
  // PLATON's Gaussian, analytical and multi-scan corrections read the input made here and leave the
  // listing from which absorb.cif is written.
  PlatonFrontEnd& platon = platon_front_end();
  platon.prepare_absorption_file = PREPAREABSFILE;
  platon.write_absorption_cif = [](std::string_view structure_name, std::string_view folder) {
    write_platon_absorb_cif(std::filesystem::path(folder), structure_name);
  };
}

}  // namespace orvex
