// gaussian: numerical absorption correction over the crystal's faces, started by the CCD panel.
#include <filesystem>

#include "gaussian_window.hpp"

int main(int argc, char** argv) {
  return gaussian::run_program(gaussian::command_words(argc, argv), std::filesystem::current_path());
}
