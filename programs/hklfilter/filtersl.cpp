// filtersl: the reflections of a file kept by sin(theta)/lambda, I/sigma and index ranges.
#include "filter_program.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("filtersl");
  return hklfilter::run(hklfilter::Kind::resolution, argc, argv);
}
