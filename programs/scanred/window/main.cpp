// SCANRED: background and Lorentz-polarisation correction of the MERAK step-scan profiles in the
// current folder.
#include <filesystem>

#include "scanred_window.hpp"
#include "gui/app.hpp"

int main() {
  gui::start_windowed_program("scanred");
  return scanred::run_program(std::filesystem::current_path());
}
