// What install_model() hands orvex32: the start-up steps, the steps of a change of project, the
// diffractometer file of the main window and the routines of the model's menu items.
#include "orvex/model/install.hpp"

#include "orvex/core/routines.hpp"
#include "orvex/core/subsystem_services.hpp"
#include "orvex/model/model_services.hpp"
#include "orvex/model/structure_model.hpp"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(InstallModel, BindsTheServicesAndTheMenuItems) {
  const ModelStartup saved_startup = model_startup();
  const ProjectServices saved_projects = project_services();
  const MainWindowServices saved_window = main_window_services();
  const CrystalInfo saved_info = CRYSTAL_INFO;
  project_services() = {};
  model_services().modify_h_absorption = nullptr;
  install_model();

  const ModelStartup& startup = model_startup();
  EXPECT_TRUE(startup.load_element_tables && startup.load_space_groups && startup.load_project_model &&
              startup.startup_finished);
  ASSERT_TRUE(startup.reset_crystal_info);
  CRYSTAL_INFO.space_group = "P21/c";
  CRYSTAL_INFO.centricity = 'c';
  startup.reset_crystal_info();
  EXPECT_EQ(CRYSTAL_INFO.space_group, "unknown");
  EXPECT_EQ(CRYSTAL_INFO.centricity, 'u');
  // The model's own steps of a change of project; the others belong to the shell.
  EXPECT_TRUE(project_services().load_model && project_services().show_model_summary);
  EXPECT_FALSE(project_services().write_init_file || project_services().choose_reflection_file);
  EXPECT_TRUE(main_window_services().read_diffractometer_file);
  // The readers ask for the hydrogen cross-section through the dialog.
  EXPECT_TRUE(model_services().modify_h_absorption);

  const char* const labels[] = {"RUN_CAM2SX",
                                "RUN_XR2SX",
                                "RUN_WINTOMA",
                                "SETSILENT (\"F\"), SX2PLAT1",
                                "SETSILENT (\"F\"), RUN_MATOINS",
                                "WRITEGAMESSFILE",
                                "WRITENKAFILE",
                                "WRITEPROMETHEUSFILE",
                                "GET_CAD4_ANGLES",
                                "F_CREATEINS (0)",
                                "F_CREATEINS (1)",
                                "MODELSUMMARY",
                                "RUN_FPRIME",
                                "RUN_ELEMENT_PROPS"};
  for (const char* label : labels) {
    EXPECT_TRUE(menu_routine_available(label)) << label;
    set_menu_routine(label, nullptr);
  }

  model_services() = default_model_services();
  CRYSTAL_INFO = saved_info;
  main_window_services() = saved_window;
  project_services() = saved_projects;
  set_model_startup(saved_startup);
}

}  // namespace
}  // namespace orvex
