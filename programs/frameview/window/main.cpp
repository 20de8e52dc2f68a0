// frameview: the KappaCCD frame viewer, started by orvex32 (or by hand) with an optional frame path.
#include "viewer_window.hpp"

#include "gui/app.hpp"
#include "orvex/core/ini_file.hpp"

#include <filesystem>
#include <iostream>

int main(int argc, char** argv) {
  gui::start_windowed_program("frameview");
  // The viewer would wait for a click that cannot come, silent until it was killed.
  if (gui::unattended()) {
    // Started bare, it says how it is started, as the other programs of the suite do.
    std::cerr << "frameview: no display to show the frame viewer on"
              << (argc > 1 ? ""
                           : "; usage: frameview [FRAME.kcd], a KappaCCD frame (s01f0001.kcd of the folder when none "
                             "is named), as Data > Area Detectors > FRAMEVIEW ImageTool starts it")
              << '\n';
    return 1;
  }
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  const auto folders = orvex::installation_folders(ec ? std::string(argv[0]) : self.string());
  frameview::Programs p;
  p.calibration = folders.system_files;
  p.profview = folders.programs + "profview";
  return frameview::MAIN(argc > 1 ? argv[1] : "", p);
}
