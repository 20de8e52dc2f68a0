// orvex32: the main program. Start-up up to the main window, then the window system runs the program.
#include "orvex/model/crystal_data.hpp"
#include "orvex/model/cssr_import.hpp"
#include "orvex/model/element_browser.hpp"
#include "orvex/model/element_table.hpp"
#include "orvex/model/fdat_import.hpp"
#include "orvex/model/fprime_window.hpp"
#include "orvex/model/gx_model.hpp"
#include "orvex/model/model_exports.hpp"
#include "orvex/model/model_load.hpp"
#include "orvex/model/model_summary.hpp"
#include "orvex/model/spacegroups.hpp"
#include "orvex/model/spf_export.hpp"
#include "orvex/model/structure_model.hpp"
#include "orvex/core/fatal.hpp"
#include "orvex/core/ini_file.hpp"
#include "orvex/core/locate.hpp"
#include "orvex/shell/main_window.hpp"
#include "orvex/core/messages.hpp"
#include "orvex/shell/preferences.hpp"
#include "orvex/core/reflection_file_dialog.hpp"
#include "orvex/core/core_windows.hpp"
#include "orvex/core/routines.hpp"
#include "orvex/core/subsystem_services.hpp"
#include "orvex/reflections/estats.hpp"
#include "orvex/reflections/hkl_stats.hpp"
#include "orvex/reflections/sort_merge.hpp"
#include "orvex/core/project_state.hpp"
#include "orvex/shell/projects.hpp"
#include "orvex/shell/startup.hpp"
#include "orvex/solve/run_shelxs.hpp"
#include "orvex/symmetry/assign.hpp"
#include "orvex/symmetry/confirm.hpp"
#include "orvex/symmetry/lepage_job.hpp"

#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "gui/winio.hpp"

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Without a display and with ORVEX_HEADLESS_MESSAGES=stdout the boxes of the program print their caption
// and text and take their default answer, as the window engine's own boxes do, so that a start-up fault
// shows in a terminal or a test log instead of waiting for a click nobody can give.
std::unique_ptr<orvex::ScopedMessageObserver> headless_messages() {
  const char* mode = std::getenv("ORVEX_HEADLESS_MESSAGES");
  if (!mode || std::string_view(mode) != "stdout" || gui::has_display()) return nullptr;
  return std::make_unique<orvex::ScopedMessageObserver>([](char kind, std::string_view text) {
    std::cout << (kind == 'F' ? "Orvex File Check" : "Orvex Message") << '\n'
              << gui::coded_text_to_plain(text) << std::endl;
    return 1;
  });
}

// The one argument: a file of the project to open. It is made absolute here, while the folder the
// program was started in is still the current one.
std::string project_argument(int argc, char** argv) {
  if (argc < 2 || !argv[1] || !*argv[1]) return {};
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(argv[1], ec);
  return ec ? std::string(argv[1]) : path.lexically_normal().string();
}

void connect_subsystems() {
  using namespace orvex;
  ModelStartup model;
  model.reset_crystal_info = [] { CRYSTAL_INFO = CrystalInfo{}; };
  model.load_element_tables = [] { READPROPERTIESFILE(); };
  model.load_space_groups = [] { LOADSGINFO(); };
  model.load_project_model = [] { F_INITIALISE(); };
  model.startup_finished = [] { set_startup_finished(true); };
  set_model_startup(std::move(model));

  set_new_project_dialog([](std::string& folder, std::string& name) {
    return DISPLAYNEWPROJECTBOX("", folder, name);
  });

  ProjectServices& projects = project_services();
  projects.write_init_file = [] { WRITEINITFILE(); };
  projects.load_model = [] { F_INITIALISE(); };
  projects.choose_reflection_file = [](int& status) { SET_REFIL_TYPE(status, 0); };
  projects.show_model_summary = [] { MODELSUMMARY(); };

  main_window_services().read_diffractometer_file = [] { READ_XPRFILE(); };

  // The modules built so far answer their menu items; the others say they are not in this build.
  install_space_group_assignment();
  // The space group that the hkl program sends goes through the confirmation of the symmetry module.
  set_message_routine("UPDATE_SPACE_GROUP", [](std::string_view text) { UPDATE_SPACE_GROUP(text); });
  set_menu_routine("RUN_LEPAGE", RUN_LEPAGE);
  set_menu_routine("RUN_SHELXS", RUN_SHELXS);
  set_menu_routine("RUN_CAM2SX", RUN_CAM2SX);
  set_menu_routine("RUN_XR2SX", RUN_XR2SX);
  set_menu_routine("RUN_WINTOMA", RUN_WINTOMA);
  set_menu_routine("SETSILENT (\"F\"), SX2PLAT1", [] {
    SETSILENT("F");
    SX2PLAT1();
  });
  set_menu_routine("WRITEGAMESSFILE", WRITEGAMESSFILE);
  set_menu_routine("WRITENKAFILE", WRITENKAFILE);
  set_menu_routine("WRITEPROMETHEUSFILE", WRITEPROMETHEUSFILE);
  set_menu_routine("GET_CAD4_ANGLES", GET_CAD4_ANGLES);
  set_menu_routine("ESTATS (0, status)", [] {
    int status = 0;
    ESTATS(0, status);
  });
  set_menu_routine("F_CREATEINS (0)", [] { F_CREATEINS(0); });
  set_menu_routine("F_CREATEINS (1)", [] { F_CREATEINS(1); });
  set_menu_routine("MODELSUMMARY", MODELSUMMARY);
  set_menu_routine("RUN_FPRIME", RUN_FPRIME);
  set_menu_routine("RUN_ELEMENT_PROPS", RUN_ELEMENT_PROPS);
  set_menu_routine("RUN_SORT", RUN_SORT);
  set_menu_routine("HKLSTATS", HKLSTATS);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvex;
  gui::set_command_line(argc, argv);
  gui::ensure_application();
  install_core_windows();
  const auto messages = headless_messages();
  try {
    begin_main_program();
    PROJECT_STATE.command_line = project_argument(argc, argv);
    OVXGETPROGRAMNAME(PROJECT_STATE.program_path);
    connect_subsystems();

    OVXINITIALISE();
    OVXSTARTSOUND();
    locate_outside_programs();
    OVXCHECKWEBUPDATE();
    // What the searches found (and the new LastLoadTime) is kept for the next start.
    WRITEINITFILE();
    return run_main_window();
  } catch (const ProgramEnd& end) {
    return end.code();
  } catch (const std::exception& e) {
    std::cerr << "orvex32: " << e.what() << '\n';
    return 1;
  }
}
