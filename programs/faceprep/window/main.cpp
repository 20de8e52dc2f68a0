// FACEPREP: faces.def for the gaussian absorption program, started by the CCD panel with the wavelength
// and the absorption coefficient.
#include <filesystem>

#include "faceprep_window.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("faceprep");
  std::error_code ec;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return faceprep::run_program(faceprep::command_words(argc, argv), std::filesystem::current_path(),
                               ec ? std::filesystem::path(argv[0]) : program);
}
