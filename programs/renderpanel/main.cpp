// renderpanel: the Raster3D control panel, started by orvex32 in the structure folder once ellview has
// written the scene raster3d.dat there.
#include "panel.hpp"
#include "gui/app.hpp"

int main() {
  gui::start_windowed_program("renderpanel");
  return renderpanel::MAIN();
}
