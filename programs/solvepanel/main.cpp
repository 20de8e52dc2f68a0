// solvepanel: the SHELXD control panel, started by orvex32 in the structure folder with the project ID.
#include "panel.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("solvepanel");
  return solvepanel::MAIN(argc > 1 ? argv[1] : "");
}
