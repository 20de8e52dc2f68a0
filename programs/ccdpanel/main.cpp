// ccdpanel PROJECT: the control panel of the KappaCCD processing chain, started by orvex32 in the
// structure folder after it wrote ccdpanel.ins.
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "ccdpanel/start_file.hpp"
#include "ccdpanel/unimerge_dat.hpp"
#include "gui/app.hpp"
#include "gui/message_box.hpp"
#include "gui/start_words.hpp"
#include "orvex/core/project_state.hpp"
#include "syskit/error.hpp"
#include "syskit/folders.hpp"
#include "windows/panel_window.hpp"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::current_path();
  const std::string project = argc > 1 ? argv[1] : "";
  if (project.find_first_not_of(' ') == std::string::npos) {
    // Started bare (by hand, from a file manager): no project is open, and a panel of zeros would not say so.
    gui::say_at_start("ccdpanel",
                      "ccdpanel: no project is open (none named); ccdpanel is the control panel of the "
                      "KappaCCD processing chain of Orvex, which Data > Area Detectors > Process Data "
                      "starts in the project's folder; usage: ccdpanel PROJECT, in the folder of "
                      "PROJECT.ins (here " +
                          folder.string() + ")");
    return 1;
  }
  gui::ensure_application();
  if (gui::unattended()) {
    // The panel would wait for a click that cannot come, silent until it was killed.
    std::cerr << "ccdpanel: no display to show the KappaCCD control panel on: nothing is processed\n";
    return 1;
  }
  // FRAMESRV, gaussian and FACEPREP are installed beside the panel.
  try {
    orvex::PROJECT_STATE.programs_folder = syskit::program_folder().string() + "/";
  } catch (const syskit::SystemError&) {}
  ccdpanel::CcdPanelSettings s = ccdpanel::initial_settings(project);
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
