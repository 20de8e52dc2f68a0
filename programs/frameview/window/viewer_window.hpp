// frameview's windows: the main window with the frame, its menus and pages, the tool windows and the
// dialogs.
#pragma once

#include <filesystem>
#include <string>

namespace frameview {

struct Programs {
  std::filesystem::path calibration;  // folder of sensical.kcd, badpixel and detalign.vic
  std::string profview = "profview";  // the spot-profile viewer
  std::string editor = "editor";      // shows the Denzo file
  std::string cbf = "wcbf";           // converts the frame to CBF
  std::string gzip = "gzip";          // unpacks ".kcd.Z" and ".kcd.gz" frames
};

// Runs the viewer on the frame named by `argument` (blank: s01f0001.kcd in the current folder) until
// its window closes; returns the exit code.
int MAIN(const std::string& argument, const Programs& programs);

struct Viewer;
// The records of the running viewer (nullptr when none runs), for scripts and tests that look at what
// the window shows.
const Viewer* running_viewer();

}  // namespace frameview
