// filterbn: the reflections of a file kept by batch number.
#include "filter_program.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("filterbn");
  return hklfilter::run(hklfilter::Kind::batch, argc, argv);
}
