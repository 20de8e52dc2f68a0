// The hooks that the shell installs into the core's services reach its job bracket, log and menus.
#include "orvex/shell/main_window.hpp"

#include "orvex/core/file_names.hpp"
#include "orvex/core/hooks.hpp"
#include "orvex/core/jobs.hpp"
#include "orvex/core/routines.hpp"
#include "project_folder_fixture.hpp"

#include <string>

namespace orvex {
namespace {

using test::ProjectFolder;

// The job record and the menu refresh are program-wide: each test leaves them as it found them.
class ShellHooks : public ProjectFolder {
 protected:
  void SetUp() override {
    ProjectFolder::SetUp();
    saved_job_ = JOB_CONTROL;
    JOB_CONTROL = JobControl{};
    saved_refresh_ = set_menu_refresh(nullptr);
    OVXFILESETUP();
  }
  void TearDown() override {
    set_menu_refresh(saved_refresh_);
    JOB_CONTROL = saved_job_;
    ProjectFolder::TearDown();
  }

 private:
  JobControl saved_job_;
  MenuRefresh saved_refresh_;
};

TEST_F(ShellHooks, ReachTheBracketAndTheLog) {
  install_shell_hooks();
  // The shell's own refresh of the menus is installed with the hooks; counted here instead.
  int menu_refreshes = 0;
  const auto shell_refresh = set_menu_refresh([&] { ++menu_refreshes; });
  EXPECT_TRUE(static_cast<bool>(shell_refresh));
  append_to_project_log("#   wR2 = 0.0912");
  OVXSTARTJOB("SHELXL-97", 1);
  end_current_job(0);  // what a program start with mode 2 does after its wait
  EXPECT_EQ(active_module_text(), "none");
  EXPECT_EQ(menu_refreshes, 1);
  // The two header lines of a new log, then the line of the hook.
  const std::string log = test::read_file(folder_ / "orvex.log");
  EXPECT_NE(log.find("\n#\n   wR2 = 0.0912\n"), std::string::npos) << log;
}

TEST_F(ShellHooks, MenuRoutinesOfTheShellCountAsAvailable) {
  install_shell_hooks();
  // Served by the shell itself, set by a subsystem, and neither.
  EXPECT_TRUE(menu_routine_available("F_EDIT"));
  set_menu_routine("RUN_GEOM", [] {});
  EXPECT_TRUE(menu_routine_available("RUN_GEOM"));
  set_menu_routine("RUN_GEOM", nullptr);
  EXPECT_FALSE(menu_routine_available("RUN_GEOM"));
}

}  // namespace
}  // namespace orvex
