// twinwriter: makes an HKLF 5 twin reflection file from the project's reflections and a twin law.
#include "twinwriter_window.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("twinwriter");
  return twinwriter::run(argc, argv);
}
