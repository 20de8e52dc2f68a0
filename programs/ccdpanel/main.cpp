// ccdpanel PROJECT: the control panel of the KappaCCD processing chain, started by orvex32 in the
// structure folder after it wrote ccdpanel.ins.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "ccdpanel/start_file.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/error.hpp"
#include "syskit/folders.hpp"
#include "windows/panel_window.hpp"

int main(int argc, char** argv) {
  gui::ensure_application();
  namespace fs = std::filesystem;
  const fs::path folder = fs::current_path();
  // FRAMESRV, gaussian and FACEPREP are installed beside the panel.
  try {
    orvex::PROJECT_STATE.programs_folder = syskit::program_folder().string() + "/";
  } catch (const syskit::SystemError&) {}
  ccdpanel::CcdPanelSettings s = ccdpanel::initial_settings(argc > 1 ? argv[1] : "");
  // Every start of the panel begins without excluded reflections.
  std::error_code ec;
  fs::remove(folder / "rejections.unimerge", ec);
  if (ccdpanel::read_unimerge_dat(folder, s) == ccdpanel::ReadResult::unreadable)
    gui::message_box("Orvex Message", "Unexpected end in UNIMERGE file", gui::Icon::information, gui::Buttons::ok);
  const char* home = std::getenv("ORVEXDIR");
  ccdpanel::apply_suite_settings(home ? fs::path(home) : fs::path(), s);
  ccdpanel::run_panel_window(s, folder);
  return 0;
}
