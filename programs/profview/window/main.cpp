// PROFVIEW: the averaged spot profiles of a KappaCCD frame from its Denzo log, started by frameview with
// the frame's path.
#include "profview_window.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("profview");
  return profview::MAIN(argc > 1 ? argv[1] : "");
}
