// gaussian: numerical absorption correction over the crystal's faces, started by the CCD panel.
#include <filesystem>

#include "gaussian_window.hpp"
#include "gui/app.hpp"

int main(int argc, char** argv) {
  gui::start_windowed_program("gaussian", gui::WithoutScreen::works);
  return gaussian::run_program(gaussian::command_words(argc, argv), std::filesystem::current_path());
}
