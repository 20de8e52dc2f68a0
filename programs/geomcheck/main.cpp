// GEOMCHECK: the statistics Mogul found for the bonds, angles and torsions of the structure, from
// mogul.out in the current folder (the structure folder orvex32 starts it in).
#include "viewer.hpp"
#include "gui/app.hpp"

int main() {
  gui::start_windowed_program("geomcheck");
  return geomcheck::GEOMCHECK();
}
